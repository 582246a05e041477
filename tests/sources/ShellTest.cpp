#include "sources/Shell.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "sources/Utf8.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;

std::string sh(const std::string& script, std::chrono::milliseconds limit = 60s) {
    return Shell::run("/bin/sh", {"-c", script}, limit);
}

TEST(Shell, MissingOrUnrunnableToolGivesEmptyText) {
    EXPECT_EQ(Shell::run("/nonexistent/orvel/tool", {"-g"}), "");
    EXPECT_EQ(Shell::run("/etc/hostname", {}), "");  // not executable
    EXPECT_EQ(Shell::run("/", {}), "");
}

TEST(Shell, ArgumentsReachTheToolUnchangedWithoutAShell) {
    EXPECT_EQ(Shell::run("/usr/bin/printf", {"%s|", "a b", "$HOME", "*", "", "\"q\""}),
              "a b|$HOME|*||\"q\"|");
}

TEST(Shell, StandardOutputOnlyWhateverTheExitStatus) {
    EXPECT_EQ(sh("printf out; echo noise >&2; printf more; exit 3"), "outmore");
    EXPECT_EQ(sh("echo only-errors >&2; exit 1"), "");
    EXPECT_EQ(sh("kill -9 $$"), "");
}

TEST(Shell, OutputLargerThanThePipeBufferComesWhole) {
    const std::string out = sh("head -c 1048576 /dev/zero | tr '\\000' 'a'; printf end");
    ASSERT_EQ(out.size(), 1048576u + 3);
    EXPECT_EQ(out.find_first_not_of('a'), 1048576u);
    EXPECT_EQ(out.substr(1048576), "end");
}

TEST(Shell, EnvironmentIsPassedThrough) {
    ::setenv("ORVEL_SHELL_TEST", "привет", 1);
    EXPECT_EQ(sh("printf %s \"$ORVEL_SHELL_TEST\""), "привет");
    ::unsetenv("ORVEL_SHELL_TEST");
}

TEST(Shell, InvalidUtf8FromTheToolIsReplaced) {
    EXPECT_EQ(sh("printf 'ok \\377 \\303\\251 \\342\\202'"), "ok \uFFFD é \uFFFD");
}

struct DecodeCase {
    const char* what;
    std::string bytes;
    std::string text;
};

TEST(Utf8, EachMaximalInvalidSequenceBecomesOneReplacement) {
    const std::string r = "\uFFFD";
    const DecodeCase cases[] = {
        {"empty", "", ""},
        {"ascii", "Using Batt", "Using Batt"},
        {"valid two, three, four bytes", "\xD0\xAF \xE2\x80\x94 \xF0\x9F\x94\x8B", "Я — 🔋"},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"stray continuation bytes", "a\x80\xBF" "b", "a" + r + r + "b"},
        {"bytes never used", "\xC0\xC1\xF5\xFF", r + r + r + r},
        {"overlong two-byte slash", "\xC0\xAF", r + r},
        {"overlong three-byte", "\xE0\x80\xAF", r + r + r},
        {"overlong four-byte", "\xF0\x80\x80\xAF", r + r + r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"truncated three-byte then ascii", "\xE2\x82" "x", r + "x"},
        {"truncated four-byte at end", "\xF0\x9F\x94", r},
        {"lead interrupted by a lead", "\xC3\xC3\xA9", r + "é"},
        {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Utf8::decode(c.bytes), c.text);
    }
}

bool goneOrZombie(pid_t pid) {
#ifdef __linux__
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    const auto close = content.rfind(')');
    return close != std::string::npos && content.size() > close + 2 && content[close + 2] == 'Z';
#else
    // Elsewhere the orphan's new parent reaps it at once.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
#endif
}

TEST(Shell, ToolOverTheLimitIsKilledWithItsChildrenAndPartialOutputReturned) {
    const auto pidFile = std::filesystem::temp_directory_path() /
                         ("orvel-shell-" + std::to_string(::getpid()) + ".pid");
    std::filesystem::remove(pidFile);
    const auto start = std::chrono::steady_clock::now();
    const std::string out =
        sh("printf partial; sleep 1000 & echo $! > '" + pidFile.string() + "'; sleep 1000", 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);  // bounded, not the sleep's 1000 s
    EXPECT_EQ(out, "partial");

    pid_t grandchild = 0;
    std::ifstream(pidFile) >> grandchild;
    std::filesystem::remove(pidFile);
    ASSERT_GT(grandchild, 0);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = goneOrZombie(grandchild);
        if (!gone) std::this_thread::sleep_for(25ms);
    }
    EXPECT_TRUE(gone) << "grandchild " << grandchild << " still runs";
    if (!gone) ::kill(grandchild, SIGKILL);
}

TEST(Shell, ToolThatClosesItsOutputButRunsOnIsBoundedToo) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sh("printf done; exec >&-; sleep 1000", 300ms), "done");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

#ifdef __linux__
// Only Linux lists a process's descriptors for another process to read.
std::set<int> inheritableDescriptorsOfThisProcess() {
    std::set<int> fds{0, 1, 2};
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) fds.insert(fd);
    }
    return fds;
}

TEST(Shell, NoDescriptorLeaksIntoTheTool) {
    // ls runs as the shell's child, so it lists the shell's descriptors, not its own.
    const std::string listing = sh("ls /proc/$$/fd");
    std::istringstream in(listing);
    std::set<int> childFds;
    for (int fd; in >> fd;) childFds.insert(fd);
    ASSERT_TRUE(childFds.count(1));
    const auto allowed = inheritableDescriptorsOfThisProcess();
    for (int fd : childFds) EXPECT_TRUE(allowed.count(fd)) << "descriptor " << fd << " leaked";
}
#endif

TEST(Shell, ConcurrentRunsKeepTheirOutputsApart) {
    std::string a, b;
    std::thread t([&] { a = sh("for i in 1 2 3 4 5; do printf a; sleep 0.01; done"); });
    b = sh("for i in 1 2 3 4 5; do printf b; sleep 0.01; done");
    t.join();
    EXPECT_EQ(a, "aaaaa");
    EXPECT_EQ(b, "bbbbb");
}

}  // namespace
}  // namespace orvel
