#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <limits>
#include <string>

#include "platform/linux/LinuxSession.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;

struct FakeClocks {
    double suspended = 1000;
    std::string boot = "boot-1";
    // Booted a day before now, which is three hours after the tests' t0.
    double sinceBoot = 86400;
    Date now = Date(std::chrono::seconds(1'800'000'000 + 3 * 3600));
    LinuxSession::Clocks clocks() {
        return {[this] { return suspended; }, [this] { return boot; }, [this] { return sinceBoot; },
                [this] { return now; }};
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

// What cannot be is no session: an unplug outside this boot (before it, after now, at the
// epoch, at the end of time), a sleep drop beyond 0–100 %, more sleep at the unplug than
// since the boot. At the edges of what can be, the session stands.
TEST_F(LinuxSessionTest, ImpossibleValuesInTheFileAreNoSession) {
    const std::int64_t now = 1'800'000'000 + 3 * 3600, boot = now - 86400;
    const std::string max = std::to_string(std::numeric_limits<std::int64_t>::max());
    const std::string min = std::to_string(std::numeric_limits<std::int64_t>::min());
    struct Case {
        std::string unplugged, drop, suspendedAt;
        bool kept;
    } cases[] = {
        {std::to_string(now - 60), "3", "10", true},
        {std::to_string(boot - sessionClockSlack), "100", "0", true},
        {std::to_string(now + sessionClockSlack), "0", "1000", true},
        {"0", "3", "10", false},
        {max, "3", "10", false},
        {min, "3", "10", false},
        {std::to_string(now + 10LL * 365 * 86400), "3", "10", false},
        {std::to_string(boot - sessionClockSlack - 1), "3", "10", false},
        {std::to_string(now + sessionClockSlack + 1), "3", "10", false},
        {std::to_string(now - 60), max, "10", false},
        {std::to_string(now - 60), "101", "10", false},
        {std::to_string(now - 60), "-1", "10", false},
        {std::to_string(now - 60), "3", max, false},
        {std::to_string(now - 60), "3", std::to_string(1000 + sessionClockSlack + 1), false},
    };
    for (const auto& c : cases) {
        const std::string text = "boot boot-1\nunplugged " + c.unplugged +
                                 "\nstart-percent 90\nsuspended-at-unplug " + c.suspendedAt +
                                 "\nsleep-drop " + c.drop + "\n";
        SCOPED_TRACE(text);
        EXPECT_EQ(parseKeptSession(text, fake.clocks()).has_value(), c.kept);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::trunc) << text;
        const auto s = LinuxSession(file, fake.clocks()).current();
        ASSERT_EQ(s.has_value(), c.kept);
        if (!s) continue;
        EXPECT_EQ(s->unpluggedAt, Date(std::chrono::seconds(std::stoll(c.unplugged))));
        EXPECT_EQ(s->sleepPercentDrop, std::stoll(c.drop));
    }
}

// The daemon's history is another program's word: an unplug it names outside this boot, or a
// charge beyond 0–100 %, leaves the session as it was.
TEST_F(LinuxSessionTest, AnImpossibleUnplugFromTheDaemonIsIgnored) {
    LinuxSession session(file, fake.clocks());
    session.reading(t0, true, 80);
    const BatterySession offers[] = {
        {Date(), 97, 0, 0},
        {t0 + std::chrono::hours(24 * 3650), 97, 0, 0},
        {t0 - std::chrono::hours(48), 97, 0, 0},
        {t0 - 1h, 250, 0, 0},
        {t0 - 1h, 97, 0, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& offer : offers) {
        session.offerEarlierUnplug(offer);
        EXPECT_EQ(session.current()->unpluggedAt, t0);
        EXPECT_EQ(session.current()->startPercent, 80);
    }
    // Sleeps add up, but never past the whole battery.
    for (int i = 0; i < 3; ++i) {
        session.reading(t0 + std::chrono::seconds(10 + i), true, 90);
        fake.suspended += 60;
        session.reading(t0 + std::chrono::seconds(100 + i), true, 30);
    }
    EXPECT_EQ(session.current()->sleepPercentDrop, 100);
}

TEST(LinuxSessionClocks, SuspendedTimeIsNeverNegative) {
    EXPECT_GE(suspendedSecondsSinceBoot(), 0);
}

}  // namespace
}  // namespace orvel
