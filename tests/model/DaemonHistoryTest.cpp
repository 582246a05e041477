/*
 * Checks how samplesFromDaemonHistory turns two separate histories, rate and charge, into dated
 * samples. Rate points supply the times, and each one kept is stamped with the charge known at
 * that moment. The table covers which points are dropped and when the result is empty.
 */
#include "model/DaemonHistory.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using State = PowerDevice::State;
using P = DaemonHistoryPoint;

TEST(DaemonHistory, SamplesOfTheCurrentRunOnBatteryWithinTheWindow) {
    const Date now{std::chrono::seconds(100000)};
    // Times are seconds on the same scale as now. A sample takes the latest charge at or before
    // it: 98500 falls between 97000 and 99000 and gets 95, while 99500 gets 90.
    const std::vector<P> charge = {{90000, 70, State::Charging},
                                   {97000, 95, State::Discharging},
                                   {99000, 90, State::Discharging}};
    struct Case {
        const char* what;
        std::vector<P> rate;
        std::vector<P> charge;
        bool onBattery;
        std::vector<std::pair<std::int64_t, std::int64_t>> samples;  // time, percent
    };
    // In the second case 97000 is too old, 100500 lies after now, and 98300 and 98400 fall out for
    // their values of 0 and 1e9, leaving 98500.
    const Case cases[] = {
        {"the run after the last charging point",
         {{97500, 12, State::Charging},
          {98500, 8, State::Discharging},
          {99500, 7, State::Discharging}},
         charge,
         true,
         {{98500, 95}, {99500, 90}}},
        {"older than the window, in the future, or absurd",
         {{97000, 8, State::Discharging},
          {98300, 0, State::Discharging},
          {98400, 1e9, State::Discharging},
          {98500, 6, State::Discharging},
          {100500, 9, State::Discharging}},
         charge,
         true,
         {{98500, 95}}},
        {"on the adapter the rate is the battery's, not the system's",
         {{99500, 7, State::Charging}},
         charge,
         false,
         {}},
        {"no charge to stamp them with", {{99500, 7, State::Discharging}}, {}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::int64_t, std::int64_t>> got;
        // Dates go back to whole seconds so they compare with the table; the rate stored in a
        // sample is not checked.
        for (const auto& s : samplesFromDaemonHistory(c.rate, c.charge, now, c.onBattery))
            got.emplace_back(
                std::chrono::duration_cast<std::chrono::seconds>(s.date.time_since_epoch()).count(),
                s.percent);
        EXPECT_EQ(got, c.samples);
    }
}

}  // namespace
}  // namespace orvel
