// The chart over longer spans: a fixed time domain, breaks where samples are missing, and a
// value axis that need not reach zero.

#include <gtest/gtest.h>

#include <QImage>

#include "ui/Chart.h"
#include "ui/Hosting.h"

namespace orvel::ui {
namespace {

class ChartSpanTest : public ::testing::Test {
  protected:
};

TEST_F(ChartSpanTest, DomainAndZeroOfTheAxes) {
    ChartSpec s;
    s.points = {{1000, 5000}, {2000, 5080}, {3000, 5100}};
    const QRectF bounds(0, 0, 300, 100);
    ChartGeometry g = chartGeometry(s, bounds);
    EXPECT_EQ(g.xMin, 1000);
    EXPECT_EQ(g.xMax, 3000);
    EXPECT_EQ(g.yMin, 0);

    s.xDomain = std::make_pair(0.0, 86400.0);
    s.fromZero = false;
    g = chartGeometry(s, bounds);
    EXPECT_EQ(g.xMin, 0);
    EXPECT_EQ(g.xMax, 86400);
    EXPECT_GT(g.yMin, 4000);
    EXPECT_LE(g.yMin, 5000);
    EXPECT_GE(g.yMax, 5100);
}

// No line runs across a stretch without samples longer than the break.
TEST_F(ChartSpanTest, MarksBreakAtGaps) {
    ChartSpec s;
    s.timeAxis = false;
    s.areaFill = Color();
    s.lineColor = Color::black;
    s.interpolation = Interpolation::linear;
    s.valueLabel = [](double) { return QString(); };
    s.points = {{0, 5}, {100, 5}, {200, 5}, {800, 5}, {900, 5}, {1000, 5}};
    auto inkInMiddleColumn = [](const ChartSpec& drawn) {
        const QImage img = render(chart(drawn), {200, 100}, 1.0);
        // x = 500 of 0..1000 lies in the middle of the plot's width.
        const int column = int(img.width() * 0.45);
        for (int y = 0; y < img.height(); ++y)
            if (qAlpha(img.pixel(column, y)) > 128 && qGray(img.pixel(column, y)) < 80) return true;
        return false;
    };
    EXPECT_TRUE(inkInMiddleColumn(s)) << "joined without a break";
    s.breakAfter = 300;
    EXPECT_FALSE(inkInMiddleColumn(s)) << "a line across the gap";
}

}  // namespace
}  // namespace orvel::ui
