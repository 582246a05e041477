#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace orvel {

// The whole content of a small file, or absent when it cannot be opened or read. Reads stop
// at maxBytes so a wrong path to a huge or endless file costs nothing.
std::optional<std::string> readTextFile(const std::filesystem::path& path, std::size_t maxBytes = 1 << 20);

// The text without leading and trailing white space.
std::string trimmed(std::string_view text);

}  // namespace orvel
