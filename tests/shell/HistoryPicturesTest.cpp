// The chart card at each range and the health trend, drawn from a stored history.

#include "shell/Headless.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <filesystem>

#include "TemporarySettings.h"
#include "cards/Content.h"
#include "platform/history/HistoryJournal.h"
#include "platform/replayed/MachineRoot.h"
#include "shell/panel/ChartRangeSwitch.h"
#include "shell/panel/OrvelPanel.h"
#include "ui/Hosting.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// A week as a laptop lives it, ending now: asleep from one to eight each night, on the
// adapter from nine to noon, on battery otherwise with a busy spell every afternoon; and a
// month of daily capacity points, slowly falling.
void writeFixtureJournal(const fs::path& path) {
    auto journal = HistoryJournal::open(path, std::chrono::system_clock::now());
    ASSERT_TRUE(journal);
    const Date now = std::chrono::system_clock::now();
    for (int day = 30; day >= 1; --day)
        journal->append(CapacityPoint{addSeconds(now, -day * 86400.0 + 60),
                                      5760 - (30 - day) * 2 - (day % 3), 6249});
    double percent = 80;
    for (double t = -7 * 86400.0; t <= -10; t += 10) {
        const Date at = addSeconds(now, t);
        // The day runs on a clock where now is 14:30, so the last half hour is on battery and
        // awake whatever the hour the tests run at (asleep from 1 to 8 would empty it).
        const double hour = std::fmod(14.5 + t / 3600 + 24 * 8, 24.0);
        if (hour >= 1 && hour < 8) continue;
        const bool adapter = hour >= 9 && hour < 12;
        double watts = 6 + 2.5 * std::sin(t / 1300) + (hour >= 15 && hour < 16 ? 9 : 0);
        if (std::fmod(t, 3600) == 0) watts += 14;  // a short peak every hour
        percent = adapter ? std::min(100.0, percent + 0.05) : std::max(8.0, percent - 0.012);
        journal->append(
            StoredSample{at, adapter ? watts + 3 : watts, std::int64_t(percent), adapter});
    }
}

class HistoryPicturesTest : public TemporarySettingsTest {
  protected:
    void SetUp() override {
        TemporarySettingsTest::SetUp();
        ASSERT_TRUE(state_.isValid());
        journal_ = fs::path(state_.path().toStdString()) / "orvel" / "history.journal";
        writeFixtureJournal(journal_);
    }
    static std::shared_ptr<const Machine> machine() {
        return std::make_shared<MachineRoot>(fs::path(ORVEL_FIXTURES) / "machines" /
                                             "discharging-macbook");
    }

    QTemporaryDir state_;
    fs::path journal_;
};

TEST_F(HistoryPicturesTest, ChartCardAtEachRange) {
    const auto model = settledModel(machine(), true, std::chrono::seconds(15), journal_);
    ASSERT_TRUE(model->stored.get());
    ASSERT_GT(model->stored.get()->samples.size(), 30000u);
    // The journal's last half hour on battery is in the chart at once.
    EXPECT_GT(model->history.get().size(), 100u);

    const QString dir = QStringLiteral(ORVEL_BINARY_DIR "/pictures");
    QDir().mkpath(dir);
    for (ChartRange range : allChartRanges) {
        model->chartRange.set(range);
        const std::string label(rangeLabel(range));
        const auto content = cards::powerChartCardContent(*model, range);
        EXPECT_FALSE(content.placeholder) << label;
        const QString file =
            dir + QStringLiteral("/history-%1.png").arg(int(rangeSeconds(range)) / 60);
        ASSERT_TRUE(renderPanel(model, true, OrvelTheme::dark, {1150, 765}, file)) << label;
        EXPECT_FALSE(QImage(file).isNull());
    }
    // The month of the journal, and today's point from the machine's own reading.
    const auto health = cards::healthCardContent(*model);
    EXPECT_EQ(health.trend.size(), 31u);
    EXPECT_EQ(model->stored.get()->capacity.back().maxCapacity, model->snap.get().nominalCapacity);

    const std::string report = panelReport(*model);
    EXPECT_NE(report.find("== История\n"), std::string::npos);
    EXPECT_NE(report.find("Точек\t" + std::to_string(model->stored.get()->samples.size())),
              std::string::npos);
    EXPECT_NE(report.find("Точек ёмкости\t31"), std::string::npos);
}

// The compact chart keeps its half hour whatever the expanded one shows.
TEST_F(HistoryPicturesTest, CompactPanelIgnoresTheRange) {
    const auto model = settledModel(machine(), false, std::chrono::seconds(15), journal_);
    const QString a = state_.filePath("a.png");
    const QString b = state_.filePath("b.png");
    ASSERT_TRUE(renderPanel(model, false, OrvelTheme::dark, compactPanelSize, a));
    model->chartRange.set(ChartRange::days7);
    ASSERT_TRUE(renderPanel(model, false, OrvelTheme::dark, compactPanelSize, b));
    EXPECT_EQ(QImage(a), QImage(b));
}

TEST_F(HistoryPicturesTest, RangeSwitchSetsTheModelsRange) {
    const auto model = settledModel(machine(), false, std::chrono::seconds(15), journal_);
    ui::HostingView host([model] { return chartRangeSwitch().environmentObject(model); });
    host.resize(200, 30);
    host.rebuildNow();
    const auto all = host.findChildren<SegmentedControl*>();
    ASSERT_EQ(all.size(), 1);
    SegmentedControl* control = all.front();
    EXPECT_EQ(control->selectedSegment(), 0);
    EXPECT_EQ(control->segment(2)->text(), "7 дней");
    control->segment(1)->click();
    EXPECT_EQ(model->chartRange.get(), ChartRange::hours24);
    model->chartRange.set(ChartRange::days7);
    host.rebuildNow();
    EXPECT_EQ(control->selectedSegment(), 2);
}

TEST_F(HistoryPicturesTest, RangeOptionIsOneOfTheLabels) {
    EXPECT_EQ(chartRangeFromLabel("24 ч"), ChartRange::hours24);
    EXPECT_EQ(chartRangeFromLabel("7 дней"), ChartRange::days7);
    EXPECT_EQ(chartRangeFromLabel("30 мин"), ChartRange::minutes30);
    EXPECT_FALSE(chartRangeFromLabel("24ч"));
    EXPECT_EQ(runHeadless(machine(), QString("expanded"), state_.filePath("x.png"), std::nullopt,
                          std::nullopt, false, HeadlessHistory{journal_, QString("год")}),
              2);
}

}  // namespace
}  // namespace orvel
