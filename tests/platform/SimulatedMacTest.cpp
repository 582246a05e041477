#include "platform/simulated/SimulatedMac.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../support/CommaLocale.h"
#include "platform/runtime/TextFile.h"
#include "sources/BatteryIdentity.h"
#include "sources/BatteryReader.h"
#include "sources/EnergyTop.h"
#include "sources/PowerLog.h"
#include "sources/PowerSettings.h"
#include "sources/Shell.h"

namespace orvel {
namespace {

// With the timer off, a test's figures do not depend on how long the test takes to run. A
// plugCycle of zero leaves out the regular switching between battery and adapter.
SimulatedMac::Options quiet(std::chrono::seconds plugCycle = std::chrono::seconds(0)) {
    SimulatedMac::Options options;
    options.seed = 7;
    options.runTimer = false;
    options.plugCycle = plugCycle;
    return options;
}

// ASSERT cannot be used in a function that returns a value, so a failed read is recorded here and
// the test goes on with an empty snapshot.
BatterySnapshot read(const SimulatedMac& mac) {
    auto snapshot = BatteryReader::read(mac);
    EXPECT_TRUE(snapshot);
    return snapshot.value_or(BatterySnapshot{});
}

// A run that fails gives an empty string, the same as a log with nothing in it.
std::string logOf(const SimulatedMac& mac) {
    return Shell::run(mac.toolPath("/usr/bin/pmset"), {"-g", "log"}).value_or("");
}

TEST(SimulatedMac, CreatesAPrivateMachineRootWithExecutableTools) {
    const SimulatedMac mac(quiet());
    const QString root = mac.rootPath();
    ASSERT_FALSE(root.isEmpty());

    struct stat info {};
    ASSERT_EQ(::stat(root.toLocal8Bit().constData(), &info), 0);
    // The mask drops the file type bits that stat also puts in st_mode; 0700 leaves access to the
    // owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    for (const char* file :
         {"ioreg/AppleSmartBattery.plist", "ioreg/time-remaining", "sysctl/hw.model"}) {
        EXPECT_TRUE(QFileInfo(QDir(root).filePath(file)).isFile()) << file;
    }
    for (const char* tool : {"/usr/bin/pmset", "/usr/bin/top", "/usr/sbin/system_profiler"}) {
        const QFileInfo script(QString::fromStdString(mac.toolPath(tool)));
        EXPECT_TRUE(script.isFile() && script.isExecutable()) << tool;
        // toolPath has to lead into the private root, otherwise a reader would start whatever the
        // host has at that path.
        EXPECT_TRUE(script.absoluteFilePath().startsWith(root)) << tool;
    }
    EXPECT_EQ(mac.hwModel(), "MacBookPro18,3");
}

TEST(SimulatedMac, ToolsAnswerExactlyTheFixedArgumentLists) {
    const SimulatedMac mac(quiet());
    const std::string pmset = mac.toolPath("/usr/bin/pmset");
    const std::string top = mac.toolPath("/usr/bin/top");
    const std::string profiler = mac.toolPath("/usr/sbin/system_profiler");
    const std::vector<std::string> topArguments{
        "-l", "2", "-s", "2", "-stats", "pid,power,command", "-o", "power", "-n", "12"};

    EXPECT_NE(Shell::run(pmset, {"-g"}).value_or("").find(" displaysleep "), std::string::npos);
    EXPECT_NE(Shell::run(pmset, {"-g", "log"}).value_or("").find("Using Batt"), std::string::npos);
    EXPECT_NE(
        Shell::run(pmset, {"-g", "assertions"}).value_or("").find("Listed by owning process:"),
        std::string::npos);
    EXPECT_NE(Shell::run(top, topArguments).value_or("").find("PID    POWER COMMAND"),
              std::string::npos);
    EXPECT_NE(Shell::run(profiler, {"SPPowerDataType"}).value_or("").find("Condition: Normal"),
              std::string::npos);

    // Any other argument list must print nothing. value_or makes a failed run and an empty answer
    // look alike, and either is accepted.
    EXPECT_EQ(Shell::run(pmset, {"-g", "batt"}).value_or(""), "");
    EXPECT_EQ(Shell::run(pmset, {}).value_or(""), "");
    EXPECT_EQ(Shell::run(top, {"-l", "1"}).value_or(""), "");
    EXPECT_EQ(Shell::run(profiler, {"SPHardwareDataType"}).value_or(""), "");
}

// The session card has something to show from the first second: an hour and a half on
// battery with one sleep behind it, and every reader finds its data.
TEST(SimulatedMac, StartsOnBatteryWithHistory) {
    const SimulatedMac mac(quiet());
    const auto s = read(mac);
    EXPECT_FALSE(s.externalConnected);
    EXPECT_FALSE(s.isCharging);
    EXPECT_EQ(s.percent, 71);
    EXPECT_EQ(s.cycleCount, 187);
    EXPECT_NEAR(s.healthPercent(), 91.0, 0.1);
    EXPECT_GT(s.batteryPower, 5);
    // Current is negative while discharging and batteryPower positive, hence the minus. With the
    // start figures pinned further down, 11.752 V and -0.847 A give about 9.95 W. A missing
    // current becomes NaN, which fails the comparison.
    EXPECT_NEAR(s.batteryPower, -s.voltage * s.amperage.value_or(std::nan("")), 0.05);
    ASSERT_TRUE(s.timeToEmpty);
    EXPECT_GT(*s.timeToEmpty, 120);
    ASSERT_TRUE(s.temperature);

    const auto session = PowerLog::currentSession(mac);
    ASSERT_TRUE(session);
    // The history seeded at construction began 90 minutes ago and holds one sleep of 25 minutes,
    // the 1500 s below.
    EXPECT_NEAR(secondsBetween(session->unpluggedAt, mac.now()), 5400, 1);
    EXPECT_EQ(session->sleepSeconds, 1500);
    EXPECT_EQ(session->sleepPercentDrop, 1);
    ASSERT_TRUE(session->startPercent);
    EXPECT_GT(*session->startPercent, s.percent);

    const auto apps = EnergyTop::sample(mac);
    EXPECT_GE(apps.size(), 8u);
    for (const auto& app : apps) EXPECT_NE(app.name, "top");
    EXPECT_EQ(PowerSettings::sleepPreventers(mac),
              (std::vector<std::string>{"powerd", "coreaudiod"}));
    for (const auto& row : PowerSettings::read(mac)) EXPECT_NE(row.value, "—") << row.key;
    EXPECT_EQ(BatteryIdentity::read(mac), (BatteryIdentity{"F8Y21470AZ7Q1LXBJ", "bq40z651", "2103",
                                                           "Норма", "MacBookPro18,3"}));
}

// The toolkit sets the user's locale; a Russian one must not put decimal commas into the
// tools' output, which the readers parse as a Mac prints it.
TEST(SimulatedMac, ToolOutputKeepsItsFullStopsUnderACommaLocale) {
    for (const char* name : {"ru_RU.UTF-8", "de_DE.UTF-8"}) {
        CommaLocale locale(name);
        // GTEST_SKIP leaves the whole test, so if the first locale cannot be made the second is
        // not tried either.
        if (!locale.active()) GTEST_SKIP() << name << " cannot be made here";
        // Built while the comma locale is active, since the files are first written during
        // construction.
        const SimulatedMac mac(quiet());
        const auto apps = EnergyTop::sample(mac);
        EXPECT_GE(apps.size(), 8u) << name;
        // Rows alone do not prove that their numbers were understood, so the impacts are added up
        // as well.
        double total = 0;
        for (const auto& app : apps) total += app.impact;
        EXPECT_GT(total, 0) << name;
    }
}

TEST(SimulatedMac, DrainsOnBatteryAndChargesOnTheAdapter) {
    SimulatedMac mac(quiet());
    const auto start = read(mac);

    // Half an hour awake on battery; the pinned run below goes from 71 to 62 percent over the same
    // step.
    mac.step(1800);
    const auto drained = read(mac);
    EXPECT_LT(drained.percent, start.percent - 5);
    EXPECT_LT(drained.remainingCapacity, start.remainingCapacity);
    EXPECT_FALSE(drained.isCharging);

    mac.setExternalConnected(true);
    mac.step(2);
    const auto plugged = read(mac);
    EXPECT_TRUE(plugged.externalConnected);
    EXPECT_TRUE(plugged.isCharging);
    EXPECT_EQ(plugged.adapterWatts, 96);
    EXPECT_LT(plugged.batteryPower, -20);  // charging: power flows into the battery
    // The adapter carries the machine's load and the charging current together.
    EXPECT_GT(plugged.systemPowerIn, plugged.systemLoad);
    EXPECT_EQ(plugged.timeToEmpty, std::nullopt);  // no estimate on the adapter
    EXPECT_TRUE(plugged.timeToFull);

    mac.step(1200);
    const auto charged = read(mac);
    EXPECT_GT(charged.percent, drained.percent + 10);

    // Slower past 80 %, then full and no longer charging.
    mac.step(3 * 3600);
    const auto full = read(mac);
    EXPECT_EQ(full.percent, 100);
    EXPECT_TRUE(full.fullyCharged);
    EXPECT_FALSE(full.isCharging);
    EXPECT_DOUBLE_EQ(full.amperage.value_or(std::nan("")), 0);
}

// The same seed and start give the same battery, figure for figure: a change to how the
// simulation is put together must leave what it simulates alone.
TEST(SimulatedMac, SameSeedGivesTheSameFigures) {
#ifndef __GLIBCXX__
    // The random distributions are each standard library's own: the figures are GNU's.
    GTEST_SKIP() << "figures pinned for the GNU standard library";
#endif
    auto options = quiet();
    // Seed and start time are both fixed, so nothing in the run hangs on the day it is run.
    options.start = Date(std::chrono::seconds(1'700'000'000));
    SimulatedMac mac(options);
    // The figures expected at one stage; an empty toEmpty or toFull means that the reader must
    // give no estimate at all.
    struct Expected {
        const char* stage;
        std::int64_t percent, remainingMah;
        double volts, amps, temperature;
        std::optional<std::int64_t> toEmpty, toFull;
    };
    // Each tolerance is half of the last digit written in the table: 0.0005 for three decimals and
    // 0.005 for two. The whole numbers must match exactly.
    const auto check = [&](const Expected& e) {
        const auto s = read(mac);
        EXPECT_EQ(s.percent, e.percent) << e.stage;
        EXPECT_EQ(s.remainingCapacity, e.remainingMah) << e.stage;
        EXPECT_NEAR(s.voltage, e.volts, 0.0005) << e.stage;
        EXPECT_NEAR(s.amperage.value_or(std::nan("")), e.amps, 0.0005) << e.stage;
        EXPECT_NEAR(s.temperature.value_or(0), e.temperature, 0.005) << e.stage;
        EXPECT_EQ(s.timeToEmpty, e.toEmpty) << e.stage;
        EXPECT_EQ(s.timeToFull, e.toFull) << e.stage;
        EXPECT_EQ(s.cycleCount, 187) << e.stage;
    };
    // The stages run on one machine, each from where the last one ended, so a change in an early
    // step shifts every later row. The percentage is the share of the full 5602 mAh: 3977 / 5602
    // is 71 percent.
    check({"start", 71, 3977, 11.752, -0.847, 31.00, 282, std::nullopt});
    mac.step(1800);
    // The estimate is not just charge over present current: 3486 mAh at 1.231 A would last 170
    // minutes, not 195.
    check({"half an hour on battery", 62, 3486, 11.541, -1.231, 31.43, 195, std::nullopt});
    mac.setExternalConnected(true);
    mac.step(1200);
    // The missing 1149 mAh would take only 24 minutes at 2.9 A; the estimate of 52 fits a charge
    // that slows past 80 %.
    check({"twenty minutes charging", 79, 4453, 12.192, 2.900, 35.07, std::nullopt, 52});
    mac.step(3 * 3600);
    check({"full", 100, 5602, 12.660, 0, 30.81, std::nullopt, std::nullopt});
    mac.setExternalConnected(false);
    // An hour asleep costs 56 mAh (5602 to 5546), against 491 mAh for the first half hour awake.
    mac.sleep(3600);
    check({"an hour asleep on battery", 99, 5546, 12.576, -0.726, 27.00, 458, std::nullopt});
    mac.step(5 * 3600);
    check({"five hours on battery", 13, 755, 10.888, -0.642, 31.14, 50, std::nullopt});
}

TEST(SimulatedMac, PlugAndUnplugAreLogged) {
    SimulatedMac mac(quiet());
    mac.step(600);
    mac.setExternalConnected(true);
    EXPECT_TRUE(mac.externalConnected());
    // No step lies between, so plugging in must update the registry entry by itself.
    EXPECT_TRUE(read(mac).externalConnected);
    // On the adapter there is no current battery session, so the parser returns nothing although
    // the log still holds the earlier stretch.
    EXPECT_EQ(PowerLog::parse(logOf(mac)), std::nullopt);

    mac.step(900);
    // Percent and time are taken before the plug is pulled, as the log entry of that moment is
    // what the session will be measured from.
    const auto atUnplug = read(mac).percent;
    const Date unplugged = mac.now();
    mac.setExternalConnected(false);
    mac.step(60);
    EXPECT_FALSE(read(mac).externalConnected);
    const auto session = PowerLog::parse(logOf(mac));
    ASSERT_TRUE(session);
    EXPECT_NEAR(secondsBetween(unplugged, session->unpluggedAt), 0, 1);
    EXPECT_EQ(session->startPercent, atUnplug);
    // The 1500 s of sleep seeded at the start belong to the earlier stretch and must not leak into
    // the new session.
    EXPECT_EQ(session->sleepSeconds, 0);
}

TEST(SimulatedMac, SleepAddsASleepAndWakePairToTheSession) {
    SimulatedMac mac(quiet());
    const auto before = PowerLog::currentSession(mac);
    ASSERT_TRUE(before);
    mac.sleep(3 * 3600);
    const auto after = PowerLog::currentSession(mac);
    ASSERT_TRUE(after);
    // Sleeping does not start a new session; the unplug time stays and the sleep is added to it,
    // 1500 + 10800 = 12300 s in all.
    EXPECT_EQ(after->unpluggedAt, before->unpluggedAt);
    EXPECT_EQ(after->sleepSeconds, before->sleepSeconds + 3 * 3600);
    // Three hours asleep may cost between 2 and 6 points, a range and not a figure because the
    // drain is simulated.
    EXPECT_GE(after->sleepPercentDrop, before->sleepPercentDrop + 2);
    EXPECT_LE(after->sleepPercentDrop, before->sleepPercentDrop + 6);
}

TEST(SimulatedMac, PlugCycleAlternatesThePowerSource) {
    SimulatedMac mac(quiet(std::chrono::minutes(10)));
    EXPECT_FALSE(mac.externalConnected());
    // One second past the ten-minute mark. The next 600 s lead to 1201 s, just past the second
    // switch at 1200 s.
    mac.step(601);
    EXPECT_TRUE(mac.externalConnected());
    mac.step(600);
    EXPECT_FALSE(mac.externalConnected());
}

TEST(SimulatedMac, StartsItsClockWhereAsked) {
    auto options = quiet();
    const Date start(std::chrono::seconds(1'700'000'000));
    options.start = start;
    SimulatedMac mac(options);
    EXPECT_EQ(mac.now(), start);
    const auto session = PowerLog::currentSession(mac);
    ASSERT_TRUE(session);
    // Exact here, because the clock starts on a whole second; a start taken from the wall clock
    // gets a second of slack elsewhere.
    EXPECT_EQ(secondsBetween(session->unpluggedAt, start), 5400) << "the seeded stretch on battery";
    mac.step(30);
    EXPECT_EQ(mac.now(), start + std::chrono::seconds(30));
}

// The planned plug-in happens once, at that much awake time, whatever steps lead there;
// pulled out again, the Mac stays on battery.
TEST(SimulatedMac, PlannedPlugInHappensOnce) {
    struct Case {
        std::chrono::seconds after;
        std::vector<double> steps;
        std::vector<bool> connectedAfterEach;
    };
    // The cases reach the mark exactly (598 + 2), by fractions that must not be rounded away
    // (599.5 + 0.25 + 0.25), and by one step that overshoots it. An after of 0 means at the first
    // step, not never.
    const Case cases[] = {
        {std::chrono::seconds(600), {598, 2}, {false, true}},
        {std::chrono::seconds(600), {599.5, 0.25, 0.25}, {false, false, true}},
        {std::chrono::seconds(600), {1200}, {true}},
        {std::chrono::seconds(0), {1}, {true}},
    };
    for (const Case& c : cases) {
        auto options = quiet();
        options.plugInAfter = c.after;
        SimulatedMac mac(options);
        // Holds for the zero case too: the plan is acted on by step(), not by the constructor.
        EXPECT_FALSE(mac.externalConnected());
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            mac.step(c.steps[i]);
            EXPECT_EQ(mac.externalConnected(), c.connectedAfterEach[i])
                << c.after.count() << " s, step " << i;
        }
        mac.setExternalConnected(false);
        // 1800 s is longer than any of the planned delays, so a plan that started over after the
        // unplug would show here.
        mac.step(1800);
        EXPECT_FALSE(mac.externalConnected()) << c.after.count() << " s";
    }
}

// Left alone on battery for a day, the Mac stays believable: the load and temperature move
// within a laptop's range, and before running flat the user plugs it in.
TEST(SimulatedMac, StaysPlausibleOverALongRun) {
    SimulatedMac mac(quiet());
    // Set so that the first reading on battery replaces both of them.
    double lowest = 1e9, highest = 0;
    bool plugged = false;
    for (int minute = 0; minute < 24 * 60; ++minute) {
        mac.step(60);
        const auto s = read(mac);
        // ASSERT and not EXPECT: once the battery has run flat, the rest of the 1440 minutes would
        // only repeat the failure.
        ASSERT_GE(s.percent, 4);
        ASSERT_TRUE(s.temperature);
        EXPECT_GT(*s.temperature, 25);
        EXPECT_LT(*s.temperature, 45);
        // Measured on battery only, where the battery supplies the whole load; on the adapter
        // batteryPower turns negative while charging.
        if (!s.externalConnected) {
            lowest = std::min(lowest, s.batteryPower);
            highest = std::max(highest, s.batteryPower);
            EXPECT_NEAR(s.batteryPower, *s.systemLoad, 0.01);
        }
        plugged = plugged || s.externalConnected;
    }
    EXPECT_GE(lowest, 5.9);
    EXPECT_LE(highest, 33);
    EXPECT_GT(highest - lowest, 3);  // it varies
    EXPECT_TRUE(plugged);
}

// A step rewrites only what moved: the registry entry every time, the report when a whole
// percent or a flag changes, the process table every quarter minute, the settings and the
// assertions on a plug. A file the simulation leaves alone keeps the marker put in its place.
TEST(SimulatedMac, RewritesOnlyWhatChanged) {
    SimulatedMac mac(quiet());
    const QDir root(mac.rootPath());
    const std::string marker = "left alone\n";
    // The ASSERT inside leaves only this lambda, not the test, so after a failed open the test
    // still carries on.
    const auto mark = [&](const char* file) {
        QFile out(root.filePath(file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file;
        out.write(marker.data(), static_cast<qint64>(marker.size()));
    };
    // A file that is missing or cannot be read also counts as rewritten, since the empty text
    // differs from the marker.
    const auto rewritten = [&](const char* file) {
        return readTextFile(root.filePath(file).toStdString()).value_or("") != marker;
    };
    const char* const files[] = {"ioreg/AppleSmartBattery.plist", "data/system-profiler-power.txt",
                                 "data/top.txt", "data/pmset-g.txt", "data/pmset-assertions.txt"};

    // Must come before the marking, which destroys the registry entry that read() needs; the step
    // then writes a fresh one for the second read.
    const int percent = read(mac).percent;
    for (const char* file : files) mark(file);
    mac.step(2);
    EXPECT_TRUE(rewritten("ioreg/AppleSmartBattery.plist"));
    const int after = read(mac).percent;
    // Two seconds may or may not cross a whole percent, so the report is held to what the
    // percentage did.
    EXPECT_EQ(rewritten("data/system-profiler-power.txt"), after != percent);
    EXPECT_FALSE(rewritten("data/top.txt"));
    EXPECT_FALSE(rewritten("data/pmset-g.txt"));
    EXPECT_FALSE(rewritten("data/pmset-assertions.txt"));

    // 2 + 13 = 15 s, the quarter minute at which the process table is due again.
    mac.step(13);  // a quarter minute since the last sample
    EXPECT_TRUE(rewritten("data/top.txt"));
    EXPECT_FALSE(EnergyTop::sample(mac).empty());

    for (const char* file : files) mark(file);
    // No step follows: the plug change alone has to write the files.
    mac.setExternalConnected(true);
    for (const char* file : files) {
        // The process table follows the clock and not the plug, so nothing is asked of it here.
        if (std::string_view(file) != "data/top.txt") {
            EXPECT_TRUE(rewritten(file)) << file;
        }
    }
    EXPECT_TRUE(read(mac).externalConnected);
    EXPECT_NE(Shell::run(mac.toolPath("/usr/bin/pmset"), {"-g"})
                  .value_or("")
                  .find(" powernap             1"),
              std::string::npos);
}

// Readers on other threads never catch a file half written.
TEST(SimulatedMac, ReadersNeverSeeAPartialFile) {
    SimulatedMac mac(quiet());
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, failures{0};
    // The thread only counts and leaves the checks to the main thread. Each of the 300 steps
    // replaces the registry entry while it reads.
    std::thread reader([&] {
        while (!done) {
            if (!BatteryReader::read(mac)) ++failures;
            ++reads;
        }
    });
    for (int i = 0; i < 300; ++i) mac.step(1);
    done = true;
    // Joined before the counters are checked and before mac, which the thread uses by reference,
    // is destroyed.
    reader.join();
    // Without this, a reader that never got to run would pass with no failures.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(failures.load(), 0);
}

// Left to its timer, the simulation follows the wall clock.
TEST(SimulatedMac, TimerKeepsTheMachineCurrent) {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "orvel_platform_tests";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);  // lives for the whole test run
    }
    SimulatedMac::Options options;
    // runTimer keeps its default here, unlike in quiet(), as the timer is what is being tested.
    options.seed = 7;
    SimulatedMac mac(options);
    const Date start = mac.now();
    QElapsedTimer waited;
    waited.start();
    // Ends after two simulated seconds, or after a minute of real time if the clock stands still.
    // The timer can fire only inside processEvents.
    while (secondsBetween(start, mac.now()) < 2 && waited.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_GE(secondsBetween(start, mac.now()), 2);
    // Never ahead of the wall clock; how far behind depends on when the busy machine last
    // let the timer run.
    EXPECT_GE(secondsBetween(mac.now(), std::chrono::system_clock::now()), -0.001);
    EXPECT_TRUE(BatteryReader::read(mac));
}

TEST(SimulatedMac, RemovesItsFolderWhenDestroyed) {
    QString root;
    {
        const SimulatedMac mac(quiet());
        root = mac.rootPath();
        // Without this check, a folder that was never created would pass as removed.
        ASSERT_TRUE(QDir(root).exists());
    }
    EXPECT_FALSE(QDir(root).exists());
}

}  // namespace
}  // namespace orvel
