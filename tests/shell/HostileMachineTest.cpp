// The application against a machine folder a broken machine or an attacker could give it: each
// case runs "orvel --machine FOLDER --report" as its own process, all cases at once, and must
// end within seconds with absence or a bounded figure, leaving no process behind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kFixture = fs::path(ORVEL_FIXTURES) / "machines" / "discharging-macbook";
const fs::path kOrvel = fs::path(ORVEL_BINARY_DIR) / "src" / "shell" / "orvel";

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void writeFile(const fs::path& path, const std::string& text, bool executable = false) {
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << text;
    if (executable)
        fs::permissions(path,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

std::string registryEntry() {
    return readAll(kFixture / "ioreg" / "AppleSmartBattery.plist");
}

std::string replaced(std::string text, const std::string& pattern, const std::string& with) {
    return std::regex_replace(text, std::regex(pattern), with);
}

std::string nestedArrays(int depth) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    text.reserve(text.size() + static_cast<std::size_t>(depth) * 15 + 16);
    for (int i = 0; i < depth; ++i) text += "<array>";
    for (int i = 0; i < depth; ++i) text += "</array>";
    return text + "</plist>\n";
}

// The battery's entry with that many extra keys before its own.
std::string withExtraKeys(int count) {
    std::string keys;
    for (int i = 0; i < count; ++i)
        keys += "<key>k" + std::to_string(i) + "</key><integer>1</integer>\n";
    std::string entry = registryEntry();
    const auto at = entry.find("<dict>");
    return entry.insert(at + 6, "\n" + keys);
}

// A tool that records its pid in the folder's "pids" file, then does BODY; the real fixture
// tool stays beside it as NAME.real.
std::string tool(const std::string& body) {
    return "#!/bin/sh\nhere=${0%/*}\necho $$ >> \"$here/../../pids\"\n" + body + "\n";
}

const std::string kRealPmset = "exec \"$here/pmset.real\" \"$@\"";

enum class Kind { Text, Fifo, Tool };

struct Change {
    std::string path;  // inside the folder
    Kind kind;
    std::string content;
};

struct Case {
    const char* what;
    std::vector<Change> changes;
    std::vector<std::string> shows;  // texts the report holds
    std::vector<std::string> hides;  // texts it must not hold
};

struct Launch {
    fs::path folder;
    pid_t pid = -1;
    std::chrono::steady_clock::time_point start;
    int status = -1;
};

fs::path makeFolder(const fs::path& base, std::size_t index, const Case& c) {
    const fs::path folder = base / std::to_string(index);
    fs::create_directories(base);
    fs::copy(kFixture, folder, fs::copy_options::recursive);
    fs::copy_file(folder / "usr/bin/pmset", folder / "usr/bin/pmset.real");
    for (const auto& change : c.changes) {
        const fs::path path = folder / change.path;
        switch (change.kind) {
            case Kind::Text:
                writeFile(path, change.content);
                break;
            case Kind::Tool:
                writeFile(path, tool(change.content), true);
                break;
            case Kind::Fifo:
                fs::remove(path);
                EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
                break;
        }
    }
    return folder;
}

// Starts orvel with ARGUMENTS in a process group of its own, its output going to files in
// FOLDER.
pid_t start(const fs::path& folder, const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string report = (folder / "report.txt").string();
    const std::string errors = (folder / "errors.txt").string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, report.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    const std::string program = kOrvel.string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

bool goneOrZombie(pid_t pid) {
#if defined(__linux__)
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    const auto close = content.rfind(')');
    return close != std::string::npos && content.size() > close + 2 && content[close + 2] == 'Z';
#else
    // Without /proc a zombie cannot be told apart; an orphan reaped by init is gone.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
#endif
}

bool groupGone(pid_t group) {
    return ::kill(-group, 0) != 0 && errno == ESRCH;
}

// Waits up to LIMIT for the child to end; its wait status, or -1 after killing its group.
int waitFor(pid_t pid, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = -1;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(20ms);
    }
    return status;
}

// Pids recorded in the file must all be gone (or zombies of init) soon: a killed process
// ends as soon as the busy machine lets it run.
void expectAllGone(const fs::path& pidFile) {
    std::istringstream pids(readAll(pidFile));
    for (pid_t pid; pids >> pid;) {
        bool gone = false;
        for (int wait = 0; wait < 1500 && !(gone = goneOrZombie(pid)); ++wait)
            std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(gone) << "pid " << pid << " outlived the run";
        if (!gone) ::kill(pid, SIGKILL);
    }
}

class HostileMachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() / ("orvel-hostile-" + std::to_string(::getpid()));
        fs::remove_all(base_);
        fs::create_directories(base_);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_CONFIG_HOME", base_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(base_); }

    fs::path base_;
};

TEST_F(HostileMachineTest, EachCaseEndsInSecondsWithAbsenceOrABoundAndLeavesNoProcess) {
    ASSERT_TRUE(fs::exists(kOrvel)) << kOrvel;
    const std::string onBattery = "Работа от аккумулятора";
    const std::string noData = "Данные аккумулятора недоступны";
    const std::string entry = registryEntry();
    const Case cases[] = {
        {"a plist of 200 000 nested arrays",
         {{"ioreg/AppleSmartBattery.plist", Kind::Text, nestedArrays(200000)}},
         {noData},
         {}},
        {"a FIFO as the registry file",
         {{"ioreg/AppleSmartBattery.plist", Kind::Fifo, ""}},
         {noData},
         {}},
        {"a FIFO as the estimate and the model files",
         {{"ioreg/time-remaining", Kind::Fifo, ""}, {"sysctl/hw.model", Kind::Fifo, ""}},
         {onBattery},
         {}},
        {"an entry with 10 000 extra keys parses in linear time",
         {{"ioreg/AppleSmartBattery.plist", Kind::Text, withExtraKeys(10000)}},
         {onBattery, "6249 мА·ч"},
         {}},
        {"a registry file past the size cap is not parsed",
         {{"ioreg/AppleSmartBattery.plist", Kind::Text, withExtraKeys(40000)}},
         {noData},
         {}},
        {"a pmset that prints without end",
         {{"usr/bin/pmset", Kind::Tool, "exec yes"}},
         {onBattery},
         {"\ny\n"}},
        {"a pmset that hangs: the other tools' readings still come",
         {{"usr/bin/pmset", Kind::Tool, "exec sleep 1000"}},
         {"Циклы перезарядки\t187 из 1000"},
         {}},
        {"a pmset that leaves a child with its output closed",
         {{"usr/bin/pmset", Kind::Tool,
           "sleep 1000 >&- 2>&- &\necho $! >> \"$here/../../pids\"\n" + kRealPmset}},
         {"Power Nap"},
         {}},
        {"a power log that is cut at the bound is no session",
         {{"usr/bin/pmset", Kind::Tool,
           "if [ \"$*\" = '-g log' ]; then\n"
           "  printf '2020-01-01 10:00:00 +0000 Sleep Entering Sleep state Using Batt "
           "(Charge:99%%) 60 secs\\n'\n"
           "  exec sleep 1000\nfi\n" +
               kRealPmset}},
         {"Отключён от сети\t—"},
         {"2020", "заряд был 99%"}},
        {"escape sequences and NUL in tool output",
         {{"usr/bin/pmset", Kind::Tool,
           "if [ \"$*\" = '-g assertions' ]; then\n"
           "  printf '   pid 66(\\033]0;owned\\007evil\\033[2J\\000x): [0x1] 00:00:01 "
           "PreventUserIdleSystemSleep named: \"x\"\\n'\n"
           "  exit 0\nfi\n" +
               kRealPmset}},
         {"]0;ownedevil[2Jx"},
         {"\x1b", std::string(1, '\0'), "\a"}},
        {"wrapped and negative figures",
         {{"ioreg/AppleSmartBattery.plist", Kind::Text,
           replaced(replaced(replaced(replaced(entry, "<integer>6249</integer>",
                                               "<integer>18446744073709551615</integer>"),
                                      "<integer>187</integer>", "<integer>-1</integer>"),
                             "<key>Voltage</key>(\\s*)<integer>11614</integer>",
                             "<key>Voltage</key>$1<integer>-11614</integer>"),
                    "<key>BatteryPower</key>", "<key>Unused</key>")},
          {"ioreg/time-remaining", Kind::Text, "1e18\n"}},
         {"Напряжение\t—", "Проектная ёмкость\t0 мА·ч · —", "Циклы перезарядки\t—",
          "макс. ёмкость\t—"},
         {"-1 мА·ч", "-0.0", "-1 из", "Мощность зарядки", "11574074074074"}},
        {"no voltage at all",
         {{"ioreg/AppleSmartBattery.plist", Kind::Text,
           replaced(entry, "<key>Voltage</key>\\s*<integer>11614</integer>", "")}},
         {"Напряжение\t—", "Остаток заряда\t"},
         {"0.00 В", "0.0 Вт·ч"}},
        {"no battery: no power state either",
         {{"ioreg/AppleSmartBattery.plist", Kind::Text, "<plist></plist>"}},
         {noData},
         {onBattery}},
    };

    std::vector<Launch> runs;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Launch run;
        run.folder = makeFolder(base_, i, cases[i]);
        run.start = std::chrono::steady_clock::now();
        run.pid = start(run.folder, {"--machine", run.folder.string(), "--report"});
        runs.push_back(run);
    }
    // A report waits at most 15 s for its readings, however slowly the machine starts it; a
    // hung case would wait for its tools' 1000 s. Everything runs at once on a machine that
    // may be busy and a build that may be sanitized: the bound between the two is generous.
    for (auto& run : runs)
        run.status = waitFor(run.pid, 200s - (std::chrono::steady_clock::now() - run.start));

    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        const Launch& run = runs[i];
        SCOPED_TRACE(c.what);
        const std::string report = readAll(run.folder / "report.txt");
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
            << "status " << run.status << " (-1: still running after 200 s)\n"
            << readAll(run.folder / "errors.txt");
        for (const auto& text : c.shows)
            EXPECT_NE(report.find(text), std::string::npos) << text << "\n" << report;
        for (const auto& text : c.hides)
            EXPECT_EQ(report.find(text), std::string::npos) << text << "\n" << report;

        EXPECT_TRUE(groupGone(run.pid));
        expectAllGone(run.folder / "pids");
    }
}

// A signal to quit ends the tray application as its own quit does: at once, with its running
// tools, its socket and a simulated machine's folder gone.
TEST_F(HostileMachineTest, QuitSignalsEndTheApplicationCleanly) {
    ASSERT_TRUE(fs::exists(kOrvel)) << kOrvel;
    struct Case {
        const char* what;
        int signal;
        bool simulate;
    };
    const Case cases[] = {
        {"SIGTERM while pmset hangs", SIGTERM, false},
        {"SIGINT while pmset hangs", SIGINT, false},
        {"SIGHUP to a simulated Mac", SIGHUP, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const fs::path folder =
            makeFolder(base_ / "signals", i,
                       {c.what, {{"usr/bin/pmset", Kind::Tool, "exec sleep 1000"}}, {}, {}});
        const fs::path runtimeDir = folder / "run", tmp = folder / "tmp";
        fs::create_directories(runtimeDir);
        fs::create_directories(tmp);
        fs::permissions(runtimeDir, fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        const pid_t pid =
            start(folder, c.simulate ? std::vector<std::string>{"--simulate"}
                                     : std::vector<std::string>{"--machine", folder.string()});
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("TMPDIR");
        ASSERT_GT(pid, 0);

        // Up once it listens on its socket, the first thing it does; the signal may come while
        // it still looks for a tray that is not there.
        bool up = false;
        for (int wait = 0; wait < 3000 && !up; ++wait) {
            for (const auto& entry : fs::directory_iterator(runtimeDir))
                up = up || entry.is_socket();
            if (!up) std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(up) << readAll(folder / "errors.txt");
        if (!c.simulate) {
            for (int wait = 0; wait < 3000 && readAll(folder / "pids").empty(); ++wait)
                std::this_thread::sleep_for(20ms);
            ASSERT_FALSE(readAll(folder / "pids").empty());
        }

        ::kill(pid, c.signal);
        const int status = waitFor(pid, 60s);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_TRUE(groupGone(pid));
        expectAllGone(folder / "pids");
        EXPECT_TRUE(fs::is_empty(runtimeDir)) << "the socket is left";
        EXPECT_TRUE(fs::is_empty(tmp)) << "a temporary folder is left";
    }
}

}  // namespace
}  // namespace orvel
