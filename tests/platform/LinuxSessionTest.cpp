#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "platform/linux/LinuxSession.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;

struct FakeClocks {
    double suspended = 1000;
    std::string boot = "boot-1";
    LinuxSession::Clocks clocks() {
        return {[this] { return suspended; }, [this] { return boot; }};
    }
};

class LinuxSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("orvel-session-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        file = folder / "orvel" / "session";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder, file;
    FakeClocks fake;
    Date t0 = Date(std::chrono::seconds(1'800'000'000));
};

TEST_F(LinuxSessionTest, SleepBetweenTwoReadingsIsCountedFromTheClocksAlone) {
    LinuxSession session(file, fake.clocks());
    session.reading(t0, false, 100);
    EXPECT_FALSE(session.current());
    session.reading(t0 + 2s, true, 100);  // unplugged
    session.reading(t0 + 4s, true, 99);
    fake.suspended += 3600;  // an hour asleep; no signal came
    session.reading(t0 + 4s + 3602s, true, 95);
    const auto s = session.current();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->unpluggedAt, t0 + 2s);
    EXPECT_EQ(s->startPercent, 100);
    EXPECT_DOUBLE_EQ(s->sleepSeconds, 3600);
    EXPECT_EQ(s->sleepPercentDrop, 4);

    // With the signal, the charge noted before sleeping is the one compared.
    session.reading(t0 + 4000s, true, 94);
    session.aboutToSleep();
    fake.suspended += 60;
    session.reading(t0 + 4064s, true, 93);
    EXPECT_EQ(session.current()->sleepPercentDrop, 5);
    EXPECT_DOUBLE_EQ(session.current()->sleepSeconds, 3660);

    session.reading(t0 + 4066s, false, 93);  // plugged in: the session ends and is forgotten
    EXPECT_FALSE(session.current());
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(LinuxSessionTest, ARestartOnBatteryKeepsTheSessionOfThisBootOnly) {
    {
        LinuxSession first(file, fake.clocks());
        first.reading(t0, false, 90);
        first.reading(t0 + 2s, true, 90);
        fake.suspended += 120;
        first.reading(t0 + 200s, true, 88);
    }
    fake.suspended += 30;
    LinuxSession restarted(file, fake.clocks());
    const auto s = restarted.current();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->unpluggedAt, t0 + 2s);
    EXPECT_EQ(s->startPercent, 90);
    EXPECT_DOUBLE_EQ(s->sleepSeconds, 150);
    EXPECT_EQ(s->sleepPercentDrop, 2);
    restarted.reading(t0 + 300s, true, 87);
    EXPECT_EQ(restarted.current()->unpluggedAt, t0 + 2s);

    fake.boot = "boot-2";
    EXPECT_FALSE(LinuxSession(file, fake.clocks()).current());
}

TEST_F(LinuxSessionTest, AnUnplugBeforeTheStartComesFromTheDaemonsHistory) {
    LinuxSession session(file, fake.clocks());
    session.reading(t0, true, 80);
    EXPECT_EQ(session.current()->unpluggedAt, t0);  // the best known until the daemon answers
    session.offerEarlierUnplug({t0 - 1h, 97, 600, 0});
    EXPECT_EQ(session.current()->unpluggedAt, t0 - 1h);
    EXPECT_EQ(session.current()->startPercent, 97);
    EXPECT_DOUBLE_EQ(session.current()->sleepSeconds, 600);

    // An unplug seen live is not overridden by the daemon's own note of it.
    session.reading(t0 + 10s, false, 80);
    session.reading(t0 + 12s, true, 80);
    session.offerEarlierUnplug({t0 + 60s, 80, 0, 0});
    EXPECT_EQ(session.current()->unpluggedAt, t0 + 12s);

    // A kept session older than the daemon's last unplug was ended by a plug-in meanwhile.
    LinuxSession restarted(file, fake.clocks());
    restarted.reading(t0 + 2h, true, 70);
    EXPECT_EQ(restarted.current()->unpluggedAt, t0 + 12s);
    restarted.offerEarlierUnplug({t0 + 1h, 99, 0, 0});
    EXPECT_EQ(restarted.current()->unpluggedAt, t0 + 1h);
    EXPECT_EQ(restarted.current()->startPercent, 99);
}

TEST_F(LinuxSessionTest, AForeignOrDamagedFileIsNoSession) {
    const char* contents[] = {
        "",
        "garbage\n\x01\x02",
        "boot boot-1\nunplugged 1800000000\nsuspended-at-unplug 10\n",  // no sleep-drop
        ("boot boot-1\nunplugged 1800000000\nstart-percent 250\nsuspended-at-unplug 1\n"
         "sleep-drop 0\n"),
        "boot boot-1\nunplugged x\nsuspended-at-unplug 1\nsleep-drop 0\n",
    };
    for (const char* content : contents) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << content;
        EXPECT_FALSE(LinuxSession(file, fake.clocks()).current()) << content;
    }
}

TEST(LinuxSessionClocks, SuspendedTimeIsNeverNegative) {
    EXPECT_GE(suspendedSecondsSinceBoot(), 0);
}

}  // namespace
}  // namespace orvel
