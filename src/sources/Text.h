#pragma once

// Small scanning helpers shared by the tool-output readers. Everything works on bytes of
// UTF-8 text; the features the readers look for are ASCII.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::Text {

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

inline std::string_view trimSpacesAndTabs(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A whole text as a decimal integer, an optional sign first; absent when it does not fit.
std::optional<std::int64_t> parseInt(std::string_view s);

// A whole text as a decimal floating-point number with an optional minus sign ("2.5",
// "-1e3", "inf", "nan"), in any locale; absent when it is no number or out of the double range.
std::optional<double> parseDecimal(std::string_view s);

// The same with a plus sign also allowed ("+0.1", "+inf").
std::optional<double> parseDouble(std::string_view s);

// Calls f(line) for every non-empty line between newline characters, in order.
template <class F>
void forEachLine(std::string_view text, F&& f) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = text.substr(0, end);
        if (!line.empty()) f(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// Splits at single spaces, skipping runs of them, into at most `n` fields; the last field is
// the rest of the line after the space that ended the one before it. Returns the count.
std::size_t splitSpaces(std::string_view line, std::string_view* fields, std::size_t n);

// The first maxItems items joined by separator, and " и ещё N" for the N left out: a list
// from another program is as long as it likes, a line of the panel is not.
std::string joinedCapped(const std::vector<std::string>& items, std::string_view separator,
                         std::size_t maxItems);

}  // namespace orvel::Text
