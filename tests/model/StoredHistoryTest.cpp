/*
 * Checks how stored power samples are picked and thinned, and how two moments are told to lie on
 * different local days. Samples are listed oldest first and placed in seconds around one fixed
 * moment, so no result depends on the clock. Most checks compare only the watts, which serve as
 * labels for the samples that were kept.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "model/BatteryModel.h"
#include "model/StoredHistory.h"

namespace orvel {
namespace {

const Date t0 = Date(std::chrono::seconds(1'800'000'000));

// Negative seconds lie before the fixed moment. The charge level is the same for each sample, as
// no check here turns on it.
StoredSample at(double seconds, double watts, bool external = false) {
    return StoredSample{addSeconds(t0, seconds), watts, 50, external};
}

// Only the samples of the present power state, since its last change, within the window.
TEST(StoredHistory, RecentSamplesStopAtAStateChangeAndTheWindow) {
    // The sample at -1700 s is the only one taken on the adapter. It lies inside the 1800 s
    // window, so in the first row the change of state ends the run, not the window.
    const std::vector<StoredSample> samples{at(-4000, 1), at(-1700, 2, true), at(-1600, 3),
                                            at(-1000, 4), at(-10, 5)};
    struct Case {
        const char* name;
        bool external;
        Date now;
        std::vector<double> watts;
    };
    // With the present moved 400 s on, the window reaches back only to -1400 s, which drops the
    // sample at -1600 s. With it moved to -20 s, the last sample lies 10 s in the future and the
    // whole result is empty.
    const Case cases[] = {
        {"on battery: back to the plug-in", false, t0, {3, 4, 5}},
        {"on the adapter: last sample is of the other state", true, t0, {}},
        {"the window cuts the older ones", false, addSeconds(t0, 400), {4, 5}},
        {"a journal from the future gives nothing", false, addSeconds(t0, -20), {}},
    };
    for (const Case& c : cases) {
        const auto got = recentSamples(samples, c.external, c.now, 1800);
        std::vector<double> watts;
        for (const auto& s : got) watts.push_back(s.watts);
        EXPECT_EQ(watts, c.watts) << c.name;
    }
}

TEST(StoredHistory, MinMaxDownsampleKeepsPeaksInOrderWithinTheBucketCount) {
    std::vector<StoredSample> samples;
    // A day at one sample per 10 s, flat 5 W with one 40 W spike and one 0.5 W dip.
    for (int i = 0; i < 8640; ++i) samples.push_back(at(-86400 + i * 10.0, 5));
    // A hundred buckets over a day are 864 s each, so these two neighbours fall into the same one.
    // Both extremes of that bucket have to survive and come out in the order they were taken, not
    // lowest first.
    samples[4000].watts = 40;
    samples[4001].watts = 0.5;
    const auto out = minMaxDownsample(samples, addSeconds(t0, -86400), t0, 100);
    // Each bucket gives at most its lowest and highest sample, so 100 buckets give no more than
    // 200. None of them is empty here, hence the lower bound of 100.
    EXPECT_LE(out.size(), 200u);
    EXPECT_GE(out.size(), 100u);
    const auto [low, high] = std::minmax_element(
        out.begin(), out.end(), [](const auto& a, const auto& b) { return a.watts < b.watts; });
    EXPECT_EQ(high->watts, 40);
    EXPECT_EQ(low->watts, 0.5);
    // The spike comes before the dip, as it was taken.
    EXPECT_LT(high - out.begin(), low - out.begin());
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end(),
                               [](const auto& a, const auto& b) { return a.date < b.date; }));
}

TEST(StoredHistory, MinMaxDownsampleTakesOnlyTheRange) {
    const std::vector<StoredSample> samples{at(-200, 1), at(-100, 2), at(-50, 3), at(10, 4)};
    const auto out = minMaxDownsample(samples, addSeconds(t0, -120), t0, 10);
    // The two samples inside the range fall into different 12 s buckets. Each is the lowest and
    // the highest of its bucket at once but is given only one time.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].watts, 2);
    EXPECT_EQ(out[1].watts, 3);
    // A range of no length and a bucket count of zero both give an empty result.
    EXPECT_TRUE(minMaxDownsample(samples, t0, t0, 10).empty());
    EXPECT_TRUE(minMaxDownsample(samples, addSeconds(t0, -120), t0, 0).empty());
}

TEST(StoredHistory, NewDayFollowsTheLocalCalendar) {
    const Date midnightUtc = Date(std::chrono::seconds(1'800'057'600));  // a UTC midnight
    // The two moments are in seconds from a UTC midnight, and the offset is the local zone's lead
    // over UTC in seconds. It is added before the days are compared: at three hours, one minute
    // either side of UTC midnight becomes 02:59 and 03:01 of the same day.
    struct Case {
        double last, point;
        std::int64_t offset;
        bool newDay;
    };
    const Case cases[] = {
        {-60, 60, 0, true},          // across UTC midnight
        {-60, 60, 3 * 3600, false},  // 03:00 local on both sides
        {60, 3600, 0, false},
        {-3 * 3600 - 60, -3 * 3600 + 60, 3 * 3600, true},  // local midnight at 21:00 UTC
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            isNewDay(addSeconds(midnightUtc, c.last), addSeconds(midnightUtc, c.point), c.offset),
            c.newDay)
            << c.last << " " << c.point << " " << c.offset;
}

}  // namespace
}  // namespace orvel
