#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

// A read-only descriptor of the regular file at PATH, or -1 when it cannot be opened or is
// anything else (a FIFO, a device, a folder): those could block or never end. extraFlags are
// added to the open's (O_NOFOLLOW, say). On -1, errno tells why (ENOENT: nothing there).
int openRegularFile(const char* path, int extraFlags = 0);
// The same for NAME in the open folder DIR.
int openRegularFileAt(int dir, const char* name, int extraFlags = 0);

// The whole content of a small regular file, or absent when it cannot be opened or read or is
// no regular file. Reads stop at maxBytes so a wrong path to a huge file costs nothing.
std::optional<std::string> readTextFile(const std::filesystem::path& path,
                                        std::size_t maxBytes = 1 << 20);

// The text of a small regular file without leading and trailing white space; absent when it
// cannot be read or holds nothing else.
std::optional<std::string> readTrimmedText(const std::filesystem::path& path, std::size_t maxBytes);

// Appends at most maxBytes of the open file FD to OUT, reading until its end; false (OUT as it
// was) when a read fails. The descriptor stays open.
bool appendFileContent(int fd, std::size_t maxBytes, std::string& out);

// Writes all of BYTES to the open file FD, going on after interrupted or partial writes; false
// when a write fails (some of the bytes may be in the file).
bool writeFileContent(int fd, std::string_view bytes);

// How a replacement reaches the disk.
struct Replacement {
    // Synced before the rename, so a power cut after it keeps the new content; a scratch
    // folder rewritten every few seconds leaves this off.
    bool durable = true;
    // The new file's permissions (before the process's umask).
    unsigned mode = 0600;
};

// Replaces the file at PATH with BYTES so that readers see the old content or the new, never a
// part: written beside it as "<PATH>.new" (never through a link) and renamed over it. False,
// and nothing left beside it, when any step fails.
bool replaceFile(const char* path, std::string_view bytes, Replacement how = {});

// The text without leading and trailing white space.
std::string trimmed(std::string_view text);
std::string_view trimmedView(std::string_view text);

}  // namespace orvel
