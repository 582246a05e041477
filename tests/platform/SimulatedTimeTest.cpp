// Simulated time on one manual clock: what the model holds after it is what it read.

#include "platform/simulated/SimulatedTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "sources/BatteryReader.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;

const Date kStart(std::chrono::seconds(1'800'000'000));

std::shared_ptr<SimulatedMac> mac(std::optional<std::chrono::seconds> plugInAfter = std::nullopt) {
    SimulatedMac::Options options;
    options.seed = 11;
    options.runTimer = false;
    options.start = kStart;
    options.plugInAfter = plugInAfter;
    return std::make_shared<SimulatedMac>(options);
}

double since(Date from, Date to) {
    return secondsBetween(from, to);
}

// Half an hour on battery: the chart's whole window, one sample per bucket of ticks, and
// the figures that need a session and an average.
TEST(SimulatedTime, HalfAnHourOnBatteryFillsTheChartWindow) {
    SimulatedTime time(mac());
    time.pass(30min);
    const BatteryModel& model = *time.model();

    EXPECT_EQ(time.now(), kStart + 30min);
    EXPECT_EQ(time.mac().now(), time.now()) << "the machine follows the same clock";
    EXPECT_EQ(model.now.get(), time.now());

    const auto& history = model.history.get();
    // Two samples at once, then one per five ticks of two seconds: 0 s, 2 s, 12 s … 1792 s.
    ASSERT_EQ(history.size(), 181u);
    EXPECT_EQ(history.front().date, kStart);
    EXPECT_EQ(since(history[0].date, history[1].date), 2);
    for (std::size_t i = 2; i < history.size(); ++i)
        ASSERT_EQ(since(history[i - 1].date, history[i].date), 10) << i;
    EXPECT_GE(since(history.front().date, history.back().date), BatteryModel::historyWindow - 10);
    for (const PowerSample& s : history) {
        EXPECT_GT(s.watts, 3) << "a laptop on battery draws power";
        EXPECT_LT(s.watts, 40);
    }
    EXPECT_GT(history.front().percent, history.back().percent) << "it drained";

    ASSERT_TRUE(model.session.get()) << "the session was read from the power log";
    EXPECT_EQ(since(model.session.get()->unpluggedAt, kStart), 5400);
    EXPECT_EQ(model.elapsedOnBattery(), 5400 + 1800);
    ASSERT_TRUE(model.percentUsed());
    EXPECT_GE(*model.percentUsed(), 20);
    EXPECT_TRUE(model.activeDrainPerHour());
    ASSERT_TRUE(model.averageWatts());
    EXPECT_NEAR(*model.averageWatts(), 11, 4);
    EXPECT_TRUE(model.remainingByPower());
    EXPECT_FALSE(model.settings.get().empty());
    EXPECT_FALSE(model.preventers.get().value_or(std::vector<std::string>()).empty());
    EXPECT_TRUE(model.apps.get().empty()) << "apps are sampled only while the details show";

    time.showDetails();
    EXPECT_FALSE(time.model()->apps.get().empty());
}

// Every point is the model's own reading of the machine at that tick: the last sample
// averages the readings the last bucket took, the latest of which is the machine now.
TEST(SimulatedTime, TheLastReadingIsTheMachineNow) {
    SimulatedTime time(mac());
    time.pass(10min + 2s);  // a bucket closes at 592 s; 602 s is the tick after the next
    const auto reading = BatteryReader::read(time.mac());
    ASSERT_TRUE(reading);
    EXPECT_EQ(time.model()->snap.get(), *reading);
    EXPECT_EQ(time.model()->history.get().back().date, kStart + 602s);
}

// Plugged in along the way: the history restarts with the new power state and holds only
// the system's load since then; no session is shown on the adapter.
TEST(SimulatedTime, APlugInRestartsTheChartInTheOtherKind) {
    SimulatedTime time(mac(18min));
    time.pass(30min);
    const BatteryModel& model = *time.model();
    EXPECT_TRUE(model.snap.get().externalConnected);
    EXPECT_FALSE(model.onBattery());
    EXPECT_FALSE(model.session.get());
    const auto& history = model.history.get();
    ASSERT_GE(history.size(), 70u);
    ASSERT_LE(history.size(), 74u);
    EXPECT_GE(history.front().date, kStart + 18min);
    EXPECT_LE(history.front().date, kStart + 18min + 2s);
    EXPECT_LT(history.front().percent, history.back().percent) << "it charged";
    EXPECT_TRUE(model.averageWatts());
}

}  // namespace
}  // namespace orvel
