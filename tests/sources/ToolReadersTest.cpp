// The readers run their tools through the machine: these tests put small scripts where the
// machine says the tools live and check the exact arguments that reach them.

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sources/BatteryIdentity.h"
#include "sources/EnergyTop.h"
#include "sources/PowerLog.h"
#include "sources/PowerSettings.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// Stands in for the computer: every tool path is moved below a folder of the test's choosing, and
// no battery properties are offered, so what the readers report here has to come from the scripts
// or the given model.
class FolderMachine : public Machine {
  public:
    explicit FolderMachine(fs::path root, std::optional<std::string> model = std::nullopt)
        : root_(std::move(root)), model_(std::move(model)) {}
    std::optional<PropertySet> batteryProperties() const override { return std::nullopt; }
    double timeRemainingEstimate() const override { return -1; }
    std::optional<std::string> hwModel() const override { return model_; }
    std::string toolPath(std::string_view fixedPath) const override {
        // The leading slash has to go first, because joining an absolute path with / would discard
        // root_. With it removed, /usr/bin/top becomes root_/usr/bin/top.
        return (root_ / fs::path(fixedPath).relative_path()).string();
    }

  private:
    fs::path root_;
    std::optional<std::string> model_;
};

// Gives each test a fresh folder, so a script written by one test is never found by another.
class ToolReaders : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, which is why the pattern is a mutable
        // string and is copied to root_ only after the call succeeded.
        std::string pattern = (fs::temp_directory_path() / "orvel-tools-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    // A tool that prints `output` only when called with exactly `arguments`.
    void tool(const std::string& fixedPath, const std::vector<std::string>& arguments,
              const std::string& output) {
        // The same mapping as FolderMachine::toolPath, so the script lands exactly where the
        // reader will look for it.
        const fs::path path = root_ / fs::path(fixedPath).relative_path();
        fs::create_directories(path.parent_path());
        // The output is kept in a file of its own, so it may hold quotes, as the sleep log line
        // does, without any shell escaping.
        const fs::path data = path.string() + ".out";
        std::ofstream(data, std::ios::binary) << output;
        // The argument count leads the string: {"-g", "log"} becomes 2|-g|log. The script builds
        // the same form from what it receives. The arguments go into single quotes there, so they
        // must not contain one.
        std::string expected = std::to_string(arguments.size());
        for (const auto& a : arguments) expected += "|" + a;
        std::ofstream script(path);
        script << "#!/bin/sh\n"
               << "got=\"$#\"; for a; do got=\"$got|$a\"; done\n"
               << "[ \"$got\" = '" << expected << "' ] && exec cat '" << data.string() << "'\n"
               << "echo \"unexpected arguments: $got\" >&2; exit 2\n";
        // Closing flushes the script before it is run; a system may also refuse to execute a file
        // that is still open for writing.
        script.close();
        fs::permissions(path, fs::perms::owner_all);
    }

    fs::path root_;
};

TEST_F(ToolReaders, EachReaderRunsItsToolWithItsArguments) {
    tool("/usr/bin/pmset", {"-g", "log"},
         "2022-11-16 08:16:48 +0100 Sleep               \tEntering Sleep state due to 'Maintenance "
         "Sleep':TCPKeepAlive=disabled Using Batt (Charge:80%) 3603 secs\n");
    FolderMachine machine(root_, "MacBookAir10,1");
    const auto session = PowerLog::currentSession(machine);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->startPercent, 80);
    EXPECT_EQ(session->sleepSeconds, 3603);

    tool("/usr/bin/top",
         {"-l", "2", "-s", "2", "-stats", "pid,power,command", "-o", "power", "-n", "12"},
         "PID   POWER COMMAND\n42    7.5   Safari\n");
    // The columns arrive as pid, power, command, while AppEnergy is filled as pid, name, power.
    EXPECT_EQ(EnergyTop::sample(machine), (std::vector<AppEnergy>{{42, "Safari", 7.5}}));

    tool("/usr/sbin/system_profiler", {"SPPowerDataType"}, "      Condition: Normal\n");
    EXPECT_EQ(BatteryIdentity::read(machine),
              (BatteryIdentity{"—", "—", "—", "Норма", "MacBookAir10,1"}));
}

// tool() writes one script per path for one argument list, so a second call for pmset would
// overwrite the first; a case statement answers both lists instead.
TEST_F(ToolReaders, SettingsAndAssertionsComeFromTwoCallsOfTheSameTool) {
    // One script answering both argument lists.
    const fs::path pmset = root_ / "usr/bin/pmset";
    fs::create_directories(pmset.parent_path());
    std::ofstream(pmset) << "#!/bin/sh\n"
                            "got=\"$#\"; for a; do got=\"$got|$a\"; done\n"
                            "case \"$got\" in\n"
                            "'1|-g') echo ' sleep 10' ;;\n"
                            "'2|-g|assertions') echo '   pid 119(powerd): [0x1] 01:09:14 "
                            "PreventUserIdleSystemSleep' ;;\n"
                            "*) exit 2 ;;\n"
                            "esac\n";
    fs::permissions(pmset, fs::perms::owner_all);
    FolderMachine machine(root_);
    // The row is picked by position, so this check depends on the order in which PowerSettings
    // lists its rows.
    EXPECT_EQ(PowerSettings::read(machine).at(2).value, "10 мин");
    EXPECT_EQ(PowerSettings::sleepPreventers(machine), (std::vector<std::string>{"powerd"}));
}

TEST_F(ToolReaders, MissingToolsGiveTheEmptyResults) {
    FolderMachine machine(root_);
    EXPECT_EQ(PowerLog::currentSession(machine), std::nullopt);
    EXPECT_TRUE(EnergyTop::sample(machine).empty());
    for (const auto& row : PowerSettings::read(machine)) EXPECT_EQ(row.value, "—");
    // The expected result is an empty optional, not an empty list, which keeps "could not be
    // asked" apart from "nothing prevents sleep".
    EXPECT_EQ(PowerSettings::sleepPreventers(machine), std::nullopt);
    EXPECT_EQ(BatteryIdentity::read(machine), BatteryIdentity{});
}

}  // namespace
}  // namespace orvel
