#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::Utf8 {

// The bytes as UTF-8 text: every maximal ill-formed subsequence (stray or missing continuation
// bytes, overlong forms, surrogates, code points above U+10FFFF) becomes one U+FFFD.
std::string decode(std::string_view bytes);

// UTF-8 text without the C0 and C1 control characters and DEL, tab and newline excepted: what
// a tool prints must not steer the terminal a report goes to, nor show as boxes.
std::string withoutControls(std::string_view text);

// How many characters of a string from another program or file are shown.
inline constexpr std::size_t outsideTextChars = 80;

// The one rule for a string from another program or file (a daemon's property, a process
// name, a file's field): valid UTF-8 as in decode; control characters, whole terminal escape
// sequences (CSI, OSC, DCS and the like, in their ESC and C1 forms) and the invisible
// direction overrides, isolates and marks removed; line breaks, tabs and runs of spaces one
// space; trimmed; at most maxChars characters, a longer one cut with "…". Only as much of the
// bytes is read as the result needs.
std::string outsideText(std::string_view bytes, std::size_t maxChars = outsideTextChars);

}  // namespace orvel::Utf8
