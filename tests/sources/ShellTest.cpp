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
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "sources/Utf8.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;

std::optional<std::string> sh(const std::string& script, std::chrono::milliseconds limit = 60s) {
    return Shell::run("/bin/sh", {"-c", script}, limit);
}

TEST(Shell, MissingOrUnrunnableToolGivesNoOutput) {
    // posix_spawn may report an exec failure as a child that exits at once with nothing.
    EXPECT_EQ(Shell::run("/nonexistent/orvel/tool", {"-g"}).value_or(""), "");
    EXPECT_EQ(Shell::run("/etc/hostname", {}).value_or(""), "");  // not executable
    EXPECT_EQ(Shell::run("/", {}).value_or(""), "");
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
    const std::string out =
        sh("head -c 1048576 /dev/zero | tr '\\000' 'a'; printf end").value_or("");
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

TEST(Shell, ControlCharactersFromTheToolAreDropped) {
    // An OSC title, a colour, NUL, CR, backspace, DEL and a C1 CSI: none reaches a terminal.
    EXPECT_EQ(sh("printf 'a\\033]0;pwned\\007b\\033[31mc\\000d\\r\\be\\177f\\302\\233g\\th\\ni'"),
              "a]0;pwnedb[31mcdefg\th\ni");
}

TEST(Shell, EndlessOutputIsCutAtTheCapAndCountsAsAbsent) {
    // A limit past the test's own: without the cap the run would be stopped by the test's
    // time limit, not pass (a timed assertion would fail on a busy machine instead).
    EXPECT_EQ(sh("exec yes", 3600s), std::nullopt);
    const std::string atCap =
        "head -c " + std::to_string(Shell::kMaxOutput) + " /dev/zero | tr '\\000' a";
    EXPECT_EQ(sh(atCap).value_or("").size(), Shell::kMaxOutput);
    EXPECT_EQ(sh(atCap + "; printf b"), std::nullopt);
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
        {"stray continuation bytes",
         "a\x80\xBF"
         "b",
         "a" + r + r + "b"},
        {"bytes never used", "\xC0\xC1\xF5\xFF", r + r + r + r},
        {"overlong two-byte slash", "\xC0\xAF", r + r},
        {"overlong three-byte", "\xE0\x80\xAF", r + r + r},
        {"overlong four-byte", "\xF0\x80\x80\xAF", r + r + r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"truncated three-byte then ascii",
         "\xE2\x82"
         "x",
         r + "x"},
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

bool goneSoon(pid_t pid) {
    for (int i = 0; i < 2400; ++i) {
        if (goneOrZombie(pid)) return true;
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

// The pid a script wrote to a file of its own, or 0.
struct PidFile {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("orvel-shell-" + std::to_string(::getpid()) + ".pid");
    PidFile() { std::filesystem::remove(path); }
    ~PidFile() { std::filesystem::remove(path); }
    pid_t read() const {
        pid_t pid = 0;
        std::ifstream(path) >> pid;
        return pid;
    }
};

// Each script leaves a sleeper behind in its own way; the run must end within its bound, give
// the stated result, and leave the sleeper dead. Scripts that end by themselves get a limit
// far beyond what they need on a busy machine and far below the sleeper's life: their output
// tells that the run did not wait for the sleeper.
TEST(Shell, NothingOfTheToolOutlivesTheRun) {
    struct Case {
        const char* what;
        std::string script;  // $PIDFILE: where the script writes the sleeper's pid
        std::chrono::milliseconds limit;
        std::optional<std::string> output;
    };
    const Case cases[] = {
        {"over the limit, with a child: partial output is no output",
         "printf partial; sleep 1000 & echo $! > $PIDFILE; sleep 1000", 5s, std::nullopt},
        {"closes its output and runs on past the limit",
         "printf done; echo $$ > $PIDFILE; exec >&-; sleep 1000", 5s, std::nullopt},
        {"exits normally, a child with closed output stays in the group",
         "sleep 1000 >&- & echo $! > $PIDFILE; printf ok", 120s, "ok"},
        {"exits normally, a child in a session of its own holds the output",
         "setsid sleep 1000 & echo $! > $PIDFILE; printf ok", 120s, "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PidFile file;
        std::string script = c.script;
        for (std::size_t at; (at = script.find("$PIDFILE")) != std::string::npos;)
            script.replace(at, 8, "'" + file.path.string() + "'");
        const auto out = sh(script, c.limit);
        EXPECT_EQ(out, c.output);
        const pid_t sleeper = file.read();
        ASSERT_GT(sleeper, 0);
        if (std::string(c.what).find("session") != std::string::npos) {
            // Out of reach of the group by design; the run merely must not wait for it.
            ::kill(sleeper, SIGKILL);
            continue;
        }
        const bool gone = goneSoon(sleeper);
        EXPECT_TRUE(gone) << "pid " << sleeper << " still runs";
        if (!gone) ::kill(sleeper, SIGKILL);
    }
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
    const std::string listing = sh("ls /proc/$$/fd").value_or("");
    std::istringstream in(listing);
    std::set<int> childFds;
    for (int fd; in >> fd;) childFds.insert(fd);
    ASSERT_TRUE(childFds.count(1));
    const auto allowed = inheritableDescriptorsOfThisProcess();
    for (int fd : childFds) EXPECT_TRUE(allowed.count(fd)) << "descriptor " << fd << " leaked";
}
#endif

TEST(Shell, ConcurrentRunsKeepTheirOutputsApart) {
    std::optional<std::string> a, b;
    std::thread t([&] { a = sh("for i in 1 2 3 4 5; do printf a; sleep 0.01; done"); });
    b = sh("for i in 1 2 3 4 5; do printf b; sleep 0.01; done");
    t.join();
    EXPECT_EQ(a, "aaaaa");
    EXPECT_EQ(b, "bbbbb");
}

}  // namespace
}  // namespace orvel
