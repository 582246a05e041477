#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

// A read-only descriptor of the regular file at PATH, or -1 when it cannot be opened or is
// anything else (a FIFO, a device, a folder): those could block or never end.
int openRegularFile(const char* path);

// The whole content of a small regular file, or absent when it cannot be opened or read or is
// no regular file. Reads stop at maxBytes so a wrong path to a huge file costs nothing.
std::optional<std::string> readTextFile(const std::filesystem::path& path,
                                        std::size_t maxBytes = 1 << 20);

// Appends at most maxBytes of the open file FD to OUT, reading until its end; false (OUT as it
// was) when a read fails. The descriptor stays open.
bool appendFileContent(int fd, std::size_t maxBytes, std::string& out);

// The text without leading and trailing white space.
std::string trimmed(std::string_view text);
std::string_view trimmedView(std::string_view text);

}  // namespace orvel
