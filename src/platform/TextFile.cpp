/*
 * Opens, reads and trims small text files through POSIX calls. readTextFile gets its descriptor
 * from openRegularFile, has appendFileContent collect the bytes up to a limit, and closes the
 * descriptor itself. An empty file gives an empty string, while a failure gives no value at all.
 */
#include "platform/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace orvel {

bool appendFileContent(int fd, std::size_t maxBytes, std::string& out) {
    const std::size_t start = out.size();
    char buffer[4096];
    std::size_t total = 0;
    while (total < maxBytes) {
        // With maxBytes 5000 the first read asks for 4096 bytes and, once that is filled, the next
        // for 904.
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

int openRegularFile(const char* path) {
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer for ever.
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<std::string> readTextFile(const std::filesystem::path& path, std::size_t maxBytes) {
    const int fd = openRegularFile(path.c_str());
    if (fd < 0) return std::nullopt;
    std::string text;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        // The reported size only saves reallocations; the loop reads on to the end of the file or
        // the limit whatever it says.
        text.reserve(std::min(static_cast<std::size_t>(info.st_size), maxBytes));
    }
    const bool read = appendFileContent(fd, maxBytes, text);
    ::close(fd);
    if (!read) return std::nullopt;
    return text;
}

// The result points into the caller's text and must not outlive it; trimmed() makes a copy. For "
// ab " first is 2 and last is 3, which gives two characters.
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
