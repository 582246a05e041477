#include <gtest/gtest.h>

#include "platform/linux/LinuxApps.h"

#include <unistd.h>

namespace orvel {
namespace {

const std::filesystem::path proc = std::filesystem::path(ORVEL_FIXTURES) / "proc";

// Two readings two seconds apart at 100 ticks a second: a busy compiler, two processes of a
// program whose name has spaces and a parenthesis, one that ends between the readings, one
// that starts, an id taken over by another program, an idle daemon, a broken stat line and a
// busy kernel worker, which is no app.
TEST(LinuxApps, ScoresProgramsBetweenTwoReadings) {
    const auto apps = LinuxApps::score(LinuxApps::readUsage(proc / "before"),
                                       LinuxApps::readUsage(proc / "after"), 2.0, 100);
    struct Expected {
        std::int64_t id;
        const char* name;
        double impact;
    };
    const Expected expected[] = {
        {100, "cc1plus", 100 + 0.05 * 1},          // one core busy, 2 wakeups
        {200, "Web Content (1)", 6 + 30 + 2 + 1},  // both processes, grouped
        {500, "ld", 10 + 0.05 * 2},                // started in between
        {600, "new", 1 + 0.05 * 0.5},              // not the ended "old"
    };
    ASSERT_EQ(apps.size(), std::size(expected));
    for (std::size_t i = 0; i < apps.size(); ++i) {
        EXPECT_EQ(apps[i].id, expected[i].id) << i;
        EXPECT_EQ(apps[i].name, expected[i].name) << i;
        EXPECT_NEAR(apps[i].impact, expected[i].impact, 1e-9) << i;
    }
}

TEST(LinuxApps, LeavesTheSamplersThreadOutOfItsOwnProcess) {
    const auto all = LinuxApps::readUsage(proc / "after");
    const auto self = LinuxApps::readUsage(proc / "after", 200, 201);
    auto find = [](const std::vector<ProcessUsage>& usage, std::int64_t pid) {
        for (const auto& p : usage)
            if (p.pid == pid) return p;
        return ProcessUsage{};
    };
    EXPECT_EQ(find(all, 200).wakeups, 1800u + 900u);
    EXPECT_EQ(find(self, 200).wakeups, 1800u);
    EXPECT_EQ(find(self, 200).cpuTicks, 72u);
    EXPECT_EQ(find(self, 100).cpuTicks, find(all, 100).cpuTicks);
}

TEST(LinuxApps, NothingToScoreGivesAnEmptyList) {
    EXPECT_TRUE(LinuxApps::readUsage(proc / "missing").empty());
    const auto after = LinuxApps::readUsage(proc / "after");
    EXPECT_TRUE(LinuxApps::score(after, after, 2.0, 100).empty());
    EXPECT_TRUE(LinuxApps::score({}, after, 0, 100).empty());
}

// The real /proc, as an ordinary user reads it: this process is in it and busy.
TEST(LinuxApps, ReadsTheRealProcFileSystem) {
    const auto usage = LinuxApps::readUsage("/proc");
    ASSERT_FALSE(usage.empty());
    bool found = false;
    for (const auto& p : usage) found = found || p.pid == ::getpid();
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace orvel
