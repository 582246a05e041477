#include "platform/TextFile.h"

#include <fstream>

namespace orvel {

std::optional<std::string> readTextFile(const std::filesystem::path& path, std::size_t maxBytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    char buffer[4096];
    while (text.size() < maxBytes && in.read(buffer, sizeof buffer).gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    // A sysfs attribute whose driver fails the read sets badbit, not just eof.
    if (in.bad()) return std::nullopt;
    if (text.size() > maxBytes) text.resize(maxBytes);
    return text;
}

std::string trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace orvel
