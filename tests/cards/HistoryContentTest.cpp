/*
 * Checks what the power chart and health cards show once stored history is there, or is missing.
 * Each test builds a model on a replayed clock, publishes a history through the stored property
 * and reads the card content back. The long chart ranges must thin thousands of readings to a
 * bounded number of points without losing peaks, and must stay unchanged until a bucket does. The
 * half-hour range must ignore stored data, and the health trend needs points from more than one
 * day.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include "../support/TestModel.h"
#include "cards/Content.h"

namespace orvel::cards {
namespace {

using orvel::testing::TestModel;

// The adapter flag decides the chart's heading: system consumption when plugged in, energy use on
// battery.
BatterySnapshot battery(bool adapter = false) {
    BatterySnapshot s;
    s.percent = 60;
    s.externalConnected = adapter;
    s.designCapacity = 5200;
    s.nominalCapacity = 5000;
    s.fullChargeCapacity = 4900;
    s.systemLoad = 6;
    return s;
}

// A stored day at one sample per 10 s ending at `end`: 5 W with a 30 W peak six hours ago.
SharedHistory storedDay(Date end) {
    // Oldest first, from 86400 s to 10 s before the end. Index 2160 × 10 s is the six hours of the
    // peak.
    auto h = std::make_shared<StoredHistory>();
    for (int i = 8640; i >= 1; --i)
        h->samples.push_back({addSeconds(end, -10.0 * i), i == 2160 ? 30.0 : 5.0, 60, false});
    return h;
}

TEST(ChartRanges, LongerRangesDrawTheStoredHistoryThinnedWithPeaks) {
    TestModel m(battery());
    m->stored.set(storedDay(m.now()));
    for (ChartRange range : {ChartRange::hours24, ChartRange::days7}) {
        const auto c = powerChartCardContent(*m, range);
        SCOPED_TRACE(std::string(rangeLabel(range)));
        EXPECT_EQ(c.heading.title, "Расход энергии · " + std::string(rangeLabel(range)));
        EXPECT_FALSE(c.placeholder);
        // Two per bucket, its lowest and its highest, which is how a single 30 W reading survives
        // the thinning.
        EXPECT_LE(c.points.size(), std::size_t(2 * chartBuckets));
        EXPECT_GT(c.points.size(), 2u);
        EXPECT_EQ(c.readings, 8640u) << "every stored reading of the day, however thinned";
        const auto peak = std::max_element(c.points.begin(), c.points.end(),
                                           [](auto& a, auto& b) { return a.watts < b.watts; });
        EXPECT_EQ(peak->watts, 30);
        ASSERT_TRUE(c.average);
        // (8639 × 5 + 30) / 8640 = 5.0029, so the peak counts as one reading among the day's.
        EXPECT_NEAR(*c.average, 5.0029, 1e-3);
        EXPECT_EQ(c.until, m.now());
    }
}

// A longer range is drawn from buckets of a fixed grid: a tick, or a sample that is not its
// bucket's lowest or highest, leaves what is drawn as it was; a new highest changes its
// bucket, and the next bucket moves the range.
TEST(ChartRanges, LongerRangesChangeOnlyWithTheirBuckets) {
    for (ChartRange range : {ChartRange::hours24, ChartRange::days7}) {
        SCOPED_TRACE(std::string(rangeLabel(range)));
        TestModel m(battery());
        m->stored.set(storedDay(m.now()));
        // Copies the history and publishes the copy, so the object the model already shares is not
        // changed under its readers.
        auto add = [&m](double watts) {
            auto more = std::make_shared<StoredHistory>(*m->stored.get());
            more->samples.push_back({m.now(), watts, 60, false});
            m->stored.set(more);
        };
        using Drawn = std::tuple<std::vector<PowerSample>, Date, Date, std::optional<double>>;
        // Leaves out the until time, which follows the clock on each tick and would make every
        // step look like a change.
        auto drawn = [&m, range] {
            const auto c = powerChartCardContent(*m, range);
            return Drawn{c.points, c.plotFrom, c.plotTo, c.average};
        };
        const double bucket = rangeSeconds(range) / chartBuckets;
        // The grid counts from the clock's epoch, not from now, so the remainder is how far the
        // current bucket has run.
        const double intoBucket =
            std::fmod(std::chrono::duration<double>(m.now().time_since_epoch()).count(), bucket);
        // The first steps move the clock by 2 + 10 = 12 s. Had the model started close to a
        // bucket's end, they would cross into the next one and the expectations below would not
        // hold.
        ASSERT_LT(intoBucket + 30, bucket) << "the steps below stay in the bucket";
        struct Step {
            const char* name;
            std::function<void()> act;
            bool points, span;  // what changes
        };
        // The steps run in order on one model, each starting from the state the last one left.
        const Step steps[] = {
            {"a tick", [&] { m.runtime->advanceAndRun(std::chrono::seconds(2)); }, false, false},
            {"a sample like the bucket's others",
             [&] {
                 m.runtime->advanceAndRun(std::chrono::seconds(10));
                 add(5);
             },
             false, false},
            {"a sample above the bucket's highest", [&] { add(9); }, true, false},
            {"the next bucket",
             [&] {
                 // The clock is already at least 12 s into its bucket, so losing a fraction of a
                 // second to int() still lands in the next one.
                 m.runtime->advanceAndRun(std::chrono::seconds(int(bucket)));
                 add(5);
             },
             true, true},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            const Drawn before = drawn();
            step.act();
            const Drawn after = drawn();
            // Compares change with expected change, so a redraw too many fails just like a missing
            // one.
            EXPECT_EQ(std::get<0>(before) != std::get<0>(after), step.points);
            EXPECT_EQ(std::get<1>(before) != std::get<1>(after), step.span);
            EXPECT_EQ(std::get<2>(before) != std::get<2>(after), step.span);
            // Holds even for the 9 W sample: new readings in the current bucket must not move the
            // average.
            if (!step.span) {
                EXPECT_EQ(std::get<3>(before), std::get<3>(after)) << "the average";
            }
        }
        EXPECT_EQ(powerChartCardContent(*m, range).until, m.now());
    }
}

TEST(ChartRanges, ThirtyMinutesStaysTheModelsHistory) {
    TestModel m(battery(true));
    m->stored.set(storedDay(m.now()));
    const auto c = powerChartCardContent(*m);
    EXPECT_EQ(c.heading.title, "Потребление системы · 30 мин");
    // The model's own history (one sample so far), never the stored one.
    EXPECT_EQ(c.placeholder, "Собираю данные…");
    // The half hour is also the default range.
    EXPECT_EQ(powerChartCardContent(*m, ChartRange::minutes30).heading.title, c.heading.title);
}

TEST(ChartRanges, LongerRangeWithoutStoredSamplesWaits) {
    TestModel m(battery());
    EXPECT_EQ(powerChartCardContent(*m, ChartRange::hours24).placeholder, "Собираю данные…");
    // 100000 s and 90000 s both exceed a day's 86400 s but lie well within seven days, so the same
    // history leaves one range waiting and fills the other.
    auto old = std::make_shared<StoredHistory>();
    // Only samples older than the day.
    old->samples = {{addSeconds(m.now(), -100000), 5, 60, false},
                    {addSeconds(m.now(), -90000), 5, 60, false}};
    m->stored.set(old);
    EXPECT_EQ(powerChartCardContent(*m, ChartRange::hours24).placeholder, "Собираю данные…");
    EXPECT_EQ(powerChartCardContent(*m, ChartRange::hours24).readings, 0u);
    EXPECT_FALSE(powerChartCardContent(*m, ChartRange::days7).placeholder);
    EXPECT_EQ(powerChartCardContent(*m, ChartRange::days7).readings, 2u);
}

TEST(HealthTrend, ShownFromTwoDaysOfPoints) {
    TestModel m(battery());
    EXPECT_TRUE(healthCardContent(*m).trend.empty());
    auto h = std::make_shared<StoredHistory>();
    // Each point is a time, the maximum capacity and the design capacity.
    h->capacity = {{addSeconds(m.now(), -3 * 86400), 5100, 5200}};
    m->stored.set(h);
    EXPECT_TRUE(healthCardContent(*m).trend.empty()) << "one day is no trend";

    // A new object, because the model already shares the first one.
    auto two = std::make_shared<StoredHistory>(*h);
    two->capacity.push_back({addSeconds(m.now(), -3600), 5000, 5200});
    m->stored.set(two);
    const auto c = healthCardContent(*m);
    ASSERT_EQ(c.trend.size(), 2u);
    EXPECT_EQ(c.trend[1].capacity, 5000);
    EXPECT_EQ(c.trendCaption, "Макс. ёмкость по дням · 5100 → 5000 мА·ч");
    const auto l = listing(c);
    // The text listing closes with the same caption as the card.
    EXPECT_EQ(l.lines.back().title, c.trendCaption);
}

}  // namespace
}  // namespace orvel::cards
