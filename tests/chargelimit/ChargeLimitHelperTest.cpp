// The privileged helper on a power_supply tree of its own: each test runs as root in a private
// mount namespace with tmpfs over /sys/class/power_supply and /var/lib, so the machine's own
// batteries and state are never touched. Skipped where that is not permitted.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "chargelimit/ChargeLimit.h"

namespace fs = std::filesystem;
using namespace orvel::chargelimit;

namespace {

const fs::path kClass = "/sys/class/power_supply";
const fs::path kState = "/var/lib";

void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string get(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file under the two mounts, links as their targets and FIFOs by kind, so that "nothing
// was written" compares whole trees.
std::map<std::string, std::string> everything() {
    std::map<std::string, std::string> files;
    for (const auto& root : {kClass, kState}) {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const auto status = entry.symlink_status();
            if (fs::is_symlink(status))
                files[entry.path()] = "-> " + fs::read_symlink(entry.path()).string();
            else if (fs::is_fifo(status))
                files[entry.path()] = "fifo";
            else if (fs::is_regular_file(status))
                files[entry.path()] = get(entry.path());
        }
    }
    return files;
}

struct Run {
    int status = -1;
    std::string out;
};

// The installed program's way in: the helper binary with these arguments.
Run helper(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        std::vector<char*> argv{const_cast<char*>(ORVEL_CHARGE_LIMIT_HELPER)};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    Run run;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        run.out.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A laptop's supplies as the kernel lays them out (class entries linking into the device
// tree), and the odd ones a request must not reach.
void buildTree() {
    const fs::path devices = kClass / "devices";
    put(devices / "BAT0/type", "Battery\n");
    put(devices / "BAT0/status", "Not charging\n");
    put(devices / "BAT0/capacity", "80\n");
    put(devices / "BAT0" / kStartFile, "0\n");
    put(devices / "BAT0" / kEndFile, "100\n");
    fs::create_directory_symlink("devices/BAT0", kClass / "BAT0");
    // Only the end threshold, as some makers give.
    put(kClass / "BAT1/type", "Battery\n");
    put(kClass / "BAT1" / kEndFile, "100\n");
    // Mains with threshold-named files.
    put(kClass / "AC/type", "Mains\n");
    put(kClass / "AC/online", "1\n");
    put(kClass / "AC" / kEndFile, "100\n");
    // A mouse's battery.
    put(kClass / "hidpp_battery_0/type", "Battery\n");
    put(kClass / "hidpp_battery_0/scope", "Device\n");
    put(kClass / "hidpp_battery_0" / kEndFile, "100\n");
    // An end threshold linking to another battery's.
    put(kClass / "BATL/type", "Battery\n");
    put(kClass / "BATL" / kStartFile, "0\n");
    fs::create_symlink("../devices/BAT0/" + std::string(kEndFile), kClass / "BATL" / kEndFile);
    // A FIFO in place of the attribute: opening it for writing would wait for a reader.
    put(kClass / "BATF/type", "Battery\n");
    ::mkfifo((kClass / "BATF" / kEndFile).c_str(), 0644);
    // A class entry leading off the class's file system.
    put(kState / "elsewhere/type", "Battery\n");
    put(kState / "elsewhere" / kEndFile, "100\n");
    fs::create_directory_symlink(kState / "elsewhere", kClass / "BATX");
}

class ChargeLimitHelper : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root";
        static const bool isolated = [] {
            return ::unshare(CLONE_NEWNS) == 0 &&
                   ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        }();
        if (!isolated) GTEST_SKIP() << "no private mount namespace here";
        for (const auto& target : {kClass, kState}) {
            ::umount2(target.c_str(), MNT_DETACH);
            if (::mount("orvel-test", target.c_str(), "tmpfs", 0, "mode=0755") != 0)
                GTEST_SKIP() << "cannot mount over " << target;
        }
        buildTree();
    }

    static std::string threshold(const std::string& battery, const char* file) {
        return get(kClass / battery / file);
    }
    static std::string settings() { return get(kState / "orvel" / kSettingsFile); }
};

TEST_F(ChargeLimitHelper, RefusedRequestsWriteNothing) {
    const std::vector<std::vector<std::string>> requests = {
        // Paths and names that are not a class entry.
        {"set", "../BAT0", "75", "80"},
        {"set", "devices/BAT0", "75", "80"},
        {"set", "/sys/class/power_supply/BAT0", "75", "80"},
        {"set", "..", "75", "80"},
        {"set", ".", "80"},
        {"set", "", "80"},
        {"set", "BAT0\n", "80"},
        {"set", "NOPE", "80"},
        {"set", "devices", "80"},
        // Supplies that are not the computer's battery, or not as the kernel makes them.
        {"set", "AC", "80"},
        {"set", "hidpp_battery_0", "80"},
        {"set", "BATL", "75", "80"},
        {"set", "BATF", "80"},
        {"set", "BATX", "80"},
        // A start threshold the battery does not have.
        {"set", "BAT1", "40", "80"},
        // Figures out of range, in the wrong order or not whole numbers.
        {"set", "BAT0", "0", "80"},
        {"set", "BAT0", "75", "101"},
        {"set", "BAT0", "0"},
        {"set", "BAT0", "-5", "80"},
        {"set", "BAT0", "80", "80"},
        {"set", "BAT0", "85", "80"},
        {"set", "BAT0", "75", "80x"},
        {"set", "BAT0", "75", " 80"},
        {"set", "BAT0", "75", "+80"},
        {"set", "BAT0", "75", "99999999999"},
        // Not a request at all.
        {"set"},
        {"set", "BAT0", "1", "2", "3"},
        {"frob", "BAT0", "80"},
        {"off", "AC"},
        {"off", "../BAT0"},
    };
    const auto before = everything();
    for (const auto& request : requests) {
        std::string text;
        for (const auto& arg : request) text += "[" + arg + "]";
        SCOPED_TRACE(text);
        EXPECT_EQ(helper(request).status, 1);
        EXPECT_EQ(everything(), before);
    }
}

TEST_F(ChargeLimitHelper, AcceptedRequestsWriteReadBackAndKeep) {
    struct Case {
        std::vector<std::string> request;
        std::string start, end;  // the files afterwards
        std::string report, kept;
    };
    // In order: each starts from what the one before left.
    const std::vector<Case> cases = {
        {{"set", "BAT0", "75", "80"}, "75\n", "80\n", "start=75\nend=80\n", "BAT0 75 80\n"},
        // A start above the end in force: the end must move first.
        {{"set", "BAT0", "85", "90"}, "85\n", "90\n", "start=85\nend=90\n", "BAT0 85 90\n"},
        {{"set", "BAT0", "40", "60"}, "40\n", "60\n", "start=40\nend=60\n", "BAT0 40 60\n"},
        {{"set", "BAT0", "80"}, "40\n", "80\n", "start=40\nend=80\n", "BAT0 - 80\n"},
        {{"off", "BAT0"}, "0\n", "100\n", "start=0\nend=100\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.back());
        const auto run = helper(c.request);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.report);
        EXPECT_EQ(threshold("BAT0", kStartFile), c.start);
        EXPECT_EQ(threshold("BAT0", kEndFile), c.end);
        EXPECT_EQ(settings(), c.kept);
    }
    const auto endOnly = helper({"set", "BAT1", "60"});
    EXPECT_EQ(endOnly.status, 0);
    EXPECT_EQ(endOnly.out, "start=-\nend=60\n");
    EXPECT_EQ(threshold("BAT1", kEndFile), "60\n");
    EXPECT_EQ(settings(), "BAT1 - 60\n");
    struct stat info {};
    ASSERT_EQ(::stat((kState / "orvel" / kSettingsFile).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(ChargeLimitHelper, ReapplyPutsBackWhatIsKeptAndSkipsWhatNoLongerFits) {
    ASSERT_EQ(helper({"set", "BAT0", "75", "80"}).status, 0);
    ASSERT_EQ(helper({"set", "BAT1", "60"}).status, 0);
    // A reboot: the firmware forgets.
    put(kClass / "devices/BAT0" / kStartFile, "0\n");
    put(kClass / "devices/BAT0" / kEndFile, "100\n");
    put(kClass / "BAT1" / kEndFile, "100\n");
    EXPECT_EQ(helper({"--reapply"}).status, 0);
    EXPECT_EQ(threshold("BAT0", kStartFile), "75\n");
    EXPECT_EQ(threshold("BAT0", kEndFile), "80\n");
    EXPECT_EQ(threshold("BAT1", kEndFile), "60\n");

    // A kept file with a line for the adapter, a malformed line and a path: only BAT0 is
    // touched, and the run says that something was not applied.
    put(kClass / "devices/BAT0" / kEndFile, "100\n");
    put(kState / "orvel" / kSettingsFile, "AC - 80\nBAT0 70 75\n../BAT0 - 50\nBAT1 x\n");
    const auto before = get(kClass / "AC" / kEndFile);
    EXPECT_EQ(helper({"--reapply"}).status, 2);
    EXPECT_EQ(threshold("BAT0", kStartFile), "70\n");
    EXPECT_EQ(threshold("BAT0", kEndFile), "75\n");
    EXPECT_EQ(get(kClass / "AC" / kEndFile), before);
    EXPECT_EQ(threshold("BAT1", kEndFile), "60\n");
}

// A firmware that keeps only multiples of ten, played after each write: the report and the
// kept setting are what it kept, not what was asked.
TEST_F(ChargeLimitHelper, ReportsWhatTheFirmwareKept) {
    const AfterWrite tens = [](int fd, const char*, int value) {
        const std::string kept = std::to_string(value / 10 * 10) + "\n";
        ASSERT_EQ(::ftruncate(fd, 0), 0);
        ASSERT_EQ(::pwrite(fd, kept.data(), kept.size(), 0), static_cast<ssize_t>(kept.size()));
    };
    const int classDir = ::open(kClass.c_str(), O_RDONLY | O_DIRECTORY);
    fs::create_directory(kState / "orvel");
    const int stateDir = ::open((kState / "orvel").c_str(), O_RDONLY | O_DIRECTORY);
    std::string out, err;
    EXPECT_EQ(run({"set", "BAT0", "72", "83"}, classDir, stateDir, out, err, tens), 0) << err;
    EXPECT_EQ(out, "start=70\nend=80\n");
    EXPECT_EQ(settings(), "BAT0 70 80\n");
    ::close(classDir);
    ::close(stateDir);
}

// A driver that refuses the second write: the first is undone and nothing is kept.
TEST_F(ChargeLimitHelper, AFailedWriteIsUndone) {
    const auto end = kClass / "devices/BAT0" / kEndFile;
    ASSERT_EQ(::mount(end.c_str(), end.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(::mount(nullptr, end.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const auto run = helper({"set", "BAT0", "75", "80"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(threshold("BAT0", kStartFile), "0\n");
    EXPECT_EQ(threshold("BAT0", kEndFile), "100\n");
    EXPECT_FALSE(fs::exists(kState / "orvel" / kSettingsFile));
    ::umount2(end.c_str(), MNT_DETACH);
}

TEST(ChargeLimitSettings, KeptLinesParseBackAndBadOnesAreDropped) {
    const std::vector<Limit> limits = {{"BAT0", 75, 80}, {"BAT1", std::nullopt, 60}};
    EXPECT_EQ(parseSettings(formatSettings(limits)), limits);
    EXPECT_EQ(parseSettings("BAT0 80 75\nBAT0 0 80\n/x - 80\nBAT0 - 101\nBAT0 75\nBAT2  50  90\n"),
              (std::vector<Limit>{{"BAT2", 50, 90}}));
}

}  // namespace
