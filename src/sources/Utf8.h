#pragma once

#include <string>
#include <string_view>

namespace orvel::Utf8 {

// The bytes as UTF-8 text: every maximal ill-formed subsequence (stray or missing continuation
// bytes, overlong forms, surrogates, code points above U+10FFFF) becomes one U+FFFD.
std::string decode(std::string_view bytes);

// UTF-8 text without the C0 and C1 control characters and DEL, tab and newline excepted: what
// a tool prints must not steer the terminal a report goes to, nor show as boxes.
std::string withoutControls(std::string_view text);

}  // namespace orvel::Utf8
