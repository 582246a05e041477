// The expanded chart over a week in a host: painted again only when one of its buckets, or the
// span they cover, changes.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>

#include "../support/TestModel.h"
#include "cards/Cards.h"
#include "cards/Content.h"
#include "ui/Font.h"
#include "ui/Hosting.h"

namespace orvel::cards {
namespace {

using orvel::testing::TestModel;

// The steps share one model and one host, so their order matters: each starts from what the one
// before left painted, and the flag in its row says whether the next rebuild may damage anything.
TEST(PowerChartRepaint, AWeekIsPaintedAgainOnlyWhenABucketChanges) {
    ui::ensureFonts();
    BatterySnapshot s;
    s.percent = 60;
    TestModel m(s);
    // A week at one sample per 10 s: 4 to 9 W, with a 30 W peak a day ago.
    auto week = std::make_shared<StoredHistory>();
    // 60480 samples of 10 s make 604800 s, seven days. Counting down puts the oldest first.
    for (int i = 60480; i >= 1; --i)
        week->samples.push_back({addSeconds(m.now(), -10.0 * i),
                                 i == 8640 ? 30.0 : 4 + 5 * std::abs(std::sin(i / 400.0)), 60,
                                 false});
    m->stored.set(week);
    // Sets a fresh copy with the sample appended, so the history already handed out is left as it
    // was.
    auto add = [&m](double watts) {
        auto more = std::make_shared<StoredHistory>(*m->stored.get());
        more->samples.push_back({m.now(), watts, 60, false});
        m->stored.set(more);
    };
    ui::HostingView host(
        [&m] { return powerChartCardView(powerChartCardContent(*m, ChartRange::days7)); });
    host.resize(480, 220);
    host.rebuildNow();
    // The first build has to paint, or the steps expecting no damage would prove nothing.
    ASSERT_FALSE(host.lastDamage().empty());

    const double bucket = rangeSeconds(ChartRange::days7) / chartBuckets;
    // Buckets are counted from the clock's epoch here. Before the jump to the next bucket the
    // steps use 2 + 10 + 2 = 14 s, well within the 60 s required.
    const double intoBucket =
        std::fmod(std::chrono::duration<double>(m.now().time_since_epoch()).count(), bucket);
    ASSERT_LT(intoBucket + 60, bucket) << "the steps below stay in the bucket";
    const auto tick = [&m] { m.runtime->advanceAndRun(std::chrono::seconds(2)); };
    struct Step {
        const char* name;
        std::function<void()> act;
        bool repainted;
    };
    const Step steps[] = {
        {"a tick", tick, false},
        {"five ticks and a sample within the bucket's lowest and highest",
         [&] {
             for (int i = 0; i < 5; ++i) tick();
             const auto& samples = m->stored.get()->samples;
             // A mean lies between its two samples, so with both in this bucket neither extreme
             // moves.
             add((samples.back().watts + samples[samples.size() - 2].watts) / 2);
         },
         false},
        {"a sample above the bucket's highest", [&] { add(12); }, true},
        {"a tick after it", tick, false},
        {"the next bucket",
         [&] {
             m.runtime->advanceAndRun(std::chrono::seconds(int(bucket)));
             add(5);
         },
         true},
        {"a tick in it", tick, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        host.rebuildNow();
        EXPECT_EQ(!host.lastDamage().empty(), step.repainted);
    }
}

}  // namespace
}  // namespace orvel::cards
