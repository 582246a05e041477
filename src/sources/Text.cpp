#include "sources/Text.h"

#include <charconv>

namespace orvel::Text {

std::optional<std::int64_t> parseInt(std::string_view s) {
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

std::optional<double> parseDouble(std::string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::size_t splitSpaces(std::string_view line, std::string_view* fields, std::size_t n) {
    std::size_t count = 0;
    std::size_t i = 0;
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

}  // namespace orvel::Text
