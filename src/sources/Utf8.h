#pragma once

#include <string>
#include <string_view>

namespace orvel::Utf8 {

// The bytes as UTF-8 text: every maximal ill-formed subsequence (stray or missing continuation
// bytes, overlong forms, surrogates, code points above U+10FFFF) becomes one U+FFFD.
std::string decode(std::string_view bytes);

}  // namespace orvel::Utf8
