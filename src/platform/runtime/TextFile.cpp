/*
 * Reads and replaces small files with plain POSIX calls. Reading goes through openRegularFile,
 * which turns away whatever is not a regular file, and appendFileContent, which stops at a byte
 * limit. Replacing writes a second file beside the target and renames it only when each earlier
 * step succeeded.
 */
#include "platform/runtime/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace orvel {

bool appendFileContent(int fd, std::size_t maxBytes, std::string& out) {
    const std::size_t start = out.size();
    char buffer[4096];
    std::size_t total = 0;
    while (total < maxBytes) {
        // Never asks for more than the limit leaves: with maxBytes 5000, the reads ask for at most
        // 4096 and then, after a full one, 904.
        const std::size_t want = std::min(sizeof buffer, maxBytes - total);
        const ssize_t got = ::read(fd, buffer, want);
        if (got < 0 && errno == EINTR) continue;
        // A sysfs attribute whose driver fails the read reports it here, not at open.
        if (got < 0) {
            out.resize(start);
            return false;
        }
        if (got == 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
        total += static_cast<std::size_t>(got);
    }
    return true;
}

int openRegularFile(const char* path, int extraFlags) {
    return openRegularFileAt(AT_FDCWD, path, extraFlags);
}

int openRegularFileAt(int dir, const char* name, int extraFlags) {
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer for ever.
    int fd;
    do {
        fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extraFlags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat info {};
    // Checked on the open descriptor, not the path, so the answer concerns the very file that will
    // be read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        // Set after close, which may change errno itself.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

std::optional<std::string> readTextFile(const std::filesystem::path& path, std::size_t maxBytes) {
    const int fd = openRegularFile(path.c_str());
    if (fd < 0) return std::nullopt;
    std::string text;
    struct stat info {};
    // The size is only a hint for reserving memory; files in /proc report 0 and still have
    // content, so the reading goes on to the end regardless.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        text.reserve(std::min(static_cast<std::size_t>(info.st_size), maxBytes));
    }
    const bool read = appendFileContent(fd, maxBytes, text);
    ::close(fd);
    if (!read) return std::nullopt;
    return text;
}

bool writeFileContent(int fd, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A write may take only part of the bytes; the next round goes on from `done`.
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool replaceFile(const char* path, std::string_view bytes, Replacement how) {
    // The aside path on the stack: the simulated machine replaces its files on every step.
    char aside[PATH_MAX];
    const std::size_t length = std::strlen(path);
    constexpr char suffix[] = ".new";
    // sizeof suffix is 5, as it counts the closing NUL; with a PATH_MAX of 4096 the longest path
    // accepted has 4091 characters.
    if (length + sizeof suffix > sizeof aside) return false;
    std::memcpy(aside, path, length);
    std::memcpy(aside + length, suffix, sizeof suffix);
    // In the same folder, and so normally on the same file system, as rename needs. O_TRUNC
    // empties a leftover of an interrupted run.
    const int fd = ::open(aside, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                          static_cast<mode_t>(how.mode));
    if (fd < 0) return false;
    bool written = writeFileContent(fd, bytes);
    if (written && how.durable && ::fsync(fd) != 0) written = false;
    // Closed even after a failed write, and before the rename, because close can still report a
    // write error.
    if (::close(fd) != 0) written = false;
    if (!written || ::rename(aside, path) != 0) {
        ::unlink(aside);
        return false;
    }
    return true;
}

std::optional<std::string> readTrimmedText(const std::filesystem::path& path,
                                           std::size_t maxBytes) {
    const auto text = readTextFile(path, maxBytes);
    if (!text) return std::nullopt;
    std::string value = trimmed(*text);
    if (value.empty()) return std::nullopt;
    return value;
}

// The result points into `text` and must not outlive it; trimmed() makes a copy. For " a b\n",
// first is 1 and last is 3, giving the three characters "a b".
std::string_view trimmedView(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

std::string trimmed(std::string_view text) {
    return std::string(trimmedView(text));
}

}  // namespace orvel
