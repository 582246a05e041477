/*
 * Strict number parsing, field splitting and list joining for text read from tools. The number
 * parsers accept a text only if all of it is consumed and the result fits, and otherwise return
 * nothing instead of a partial value.
 */
#include "sources/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fast_float/fast_float.h>

namespace orvel::Text {

std::optional<std::int64_t> parseInt(std::string_view s) {
    // from_chars takes a minus but no plus, so the plus is dropped here; without the second check
    // "+-5" would pass as -5.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::optional<double> parseDecimal(std::string_view s) {
    if (s.empty()) return std::nullopt;
    const char* const first = s.data();
    const char* const last = first + s.size();
    double value = 0;
    const auto [end, error] = fast_float::from_chars(first, last, value);
    if (error != std::errc() || end != last) return std::nullopt;
    // The parser rounds a text beyond the range to infinity or zero without saying so.
    const char* const magnitude = first + (*first == '-' ? 1 : 0);
    const bool infinityText = magnitude != last && (*magnitude == 'i' || *magnitude == 'I');
    // "1e999" becomes infinity without being written as one and is refused, while "inf" and "-inf"
    // pass.
    if (std::isinf(value) && !infinityText) return std::nullopt;
    // A zero is genuine only if no digit before the exponent is nonzero: "0e5" stays 0, "1e-999"
    // is refused.
    if (value == 0) {
        for (const char* c = magnitude; c != last && *c != 'e' && *c != 'E'; ++c)
            if (*c >= '1' && *c <= '9') return std::nullopt;
    }
    return value;
}

std::optional<double> parseDouble(std::string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    return parseDecimal(s);
}

std::size_t splitSpaces(std::string_view line, std::string_view* fields, std::size_t n) {
    std::size_t count = 0;
    std::size_t i = 0;
    // Stops one field short of n to leave the last for the remainder, which keeps its own leading
    // spaces: "a  b c" with n = 2 gives "a" and " b c". The caller's array must have room for n
    // views.
    while (count + 1 < n) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i == line.size()) return count;
        const auto end = line.find(' ', i);
        fields[count++] = line.substr(i, end == std::string_view::npos ? end : end - i);
        if (end == std::string_view::npos) return count;
        i = end + 1;
    }
    if (i < line.size()) fields[count++] = line.substr(i);
    return count;
}

std::string joinedCapped(const std::vector<std::string>& items, std::string_view separator,
                         std::size_t maxItems) {
    std::string joined;
    const std::size_t shown = std::min(items.size(), maxItems);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) joined += separator;
        joined += items[i];
    }
    // Five items with maxItems 3 end in " и ещё 2".
    if (items.size() > shown) joined += " и ещё " + std::to_string(items.size() - shown);
    return joined;
}

}  // namespace orvel::Text
