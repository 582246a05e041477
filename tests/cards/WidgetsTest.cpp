/*
 * Builds cards and their parts without a window and checks where their texts land, along with some
 * rendered pixels, the accessible headings and the symbols. A view goes through layout(), which
 * gives a tree of placed nodes, and frame() then finds a rectangle in it by the text shown. Cards
 * that show battery data take their BatteryModel from an Environment, so those tests put a
 * TestModel's model there before laying out. Fonts have to be loaded first, which the fixture
 * does, since the positions depend on measured text.
 */
#include "cards/Widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "../support/TestModel.h"
#include "cards/Cards.h"
#include "ui/Hosting.h"
#include "ui/Layout.h"

namespace orvel::cards {
namespace {

using namespace orvel::ui;
using orvel::testing::TestModel;

class CardLayout : public ::testing::Test {
  protected:
    void SetUp() override { ensureFonts(); }

    static QRectF frame(const LayoutResult& r, const QString& s) {
        // A missing text is reported without stopping the test, and an empty rectangle is returned
        // so that the caller can go on. The ASSERT macros cannot be used here, as they need a
        // function returning void.
        const auto f = frameOf(r.root, s);
        if (!f) ADD_FAILURE() << "no view shows " << s.toStdString();
        return f.value_or(QRectF());
    }
};

TEST_F(CardLayout, UntitledCardStartsItsContentAtThePadding) {
    const auto r = layout(card(std::nullopt, std::nullopt, text("Содержимое")), {300, 200});
    const QRectF content = frame(r, "Содержимое");
    // The padding is 14 at the sides and 11 at the top.
    EXPECT_DOUBLE_EQ(content.left(), 14);
    EXPECT_DOUBLE_EQ(content.top(), 11);
}

TEST_F(CardLayout, TitledCardPutsTheHeadingAboveTheContent) {
    const auto r = layout(card(QString("Заголовок"), std::nullopt, text("Содержимое")), {300, 200});
    const QRectF heading = frame(r, "Заголовок");
    const QRectF content = frame(r, "Содержимое");
    EXPECT_DOUBLE_EQ(heading.top(), 11);
    EXPECT_DOUBLE_EQ(heading.left(), 14);
    EXPECT_DOUBLE_EQ(content.left(), 14);
    // At least 10 points separate heading and content; the 0.01 absorbs rounding.
    EXPECT_GE(content.top(), heading.bottom() + 10 - 0.01);
}

TEST_F(CardLayout, BackgroundFollowsTheAppearance) {
    struct Case {
        ColorScheme scheme;
        int grey;
    };
    for (const Case c : {Case{ColorScheme::light, 255}, Case{ColorScheme::dark, 40}}) {
        // At scale 1.0 a point is a pixel, so (50, 30) is the centre of the 100 by 60 image, and
        // the empty content leaves only the fill there.
        const QImage image =
            render(card(std::nullopt, std::nullopt, emptyView()), {100, 60}, 1.0, c.scheme);
        const QColor middle = image.pixelColor(50, 30);
        EXPECT_EQ(middle.alpha(), 255);
        EXPECT_NEAR(middle.red(), c.grey, 1);
        EXPECT_EQ(middle.red(), middle.blue());
        // The hairline border sits inside the edge and differs from the fill.
        EXPECT_NE(image.pixelColor(0, 30), middle);
    }
}

TEST_F(CardLayout, HeadingIsAnnouncedAsAHeading) {
    HostingView host([] { return card(QString("Заголовок"), std::nullopt, text("Содержимое")); });
    host.resize(300, 200);
    // The accessible elements are read after a rebuild, which builds the view and places it at the
    // size given before.
    host.rebuildNow();
    const auto& elements = host.accessibleElements();
    const auto heading = std::find_if(elements.begin(), elements.end(),
                                      [](const auto& e) { return e.name == "Заголовок"; });
    // Has to stop the test on failure, because the next line dereferences the iterator.
    ASSERT_NE(heading, elements.end());
    EXPECT_TRUE(heading->heading);
    for (const auto& e : elements) {
        // The content need not be listed as an element of its own, but if it is, it must not count
        // as a heading.
        if (e.name == "Содержимое") {
            EXPECT_FALSE(e.heading);
        }
    }
}

TEST_F(CardLayout, RowValueSitsOnTheTitleBaselineAtTheRightEdge) {
    for (const bool withHint : {false, true}) {
        const auto hint = withHint ? std::optional<QString>("подсказка") : std::nullopt;
        // The spacer takes up the spare height, so the row keeps its own height at the top.
        const auto r = layout(
            vstack(HAlign::leading, 0, {row("Название", "12.5 Вт", hint), spacer()}), {300, 100});
        const QRectF title = frame(r, "Название");
        const QRectF value = frame(r, "12.5 Вт");
        // Same font size on both sides: the same baseline means the same top.
        EXPECT_NEAR(value.top(), title.top(), 0.01) << withHint;
        EXPECT_NEAR(value.right(), 300, 0.01) << withHint;
        if (withHint) {
            const QRectF h = frame(r, "подсказка");
            EXPECT_NEAR(h.top(), title.bottom() + 2, 0.01);
            EXPECT_DOUBLE_EQ(h.left(), 0);
        }
    }
}

// The narrowest rectangle of the bar's height among the placed nodes: the fill.
qreal fillWidth(const Placed& root, qreal height) {
    // Infinity is the result when no rectangle has the height asked for, and the comparison in the
    // test then fails.
    qreal narrowest = std::numeric_limits<qreal>::infinity();
    visit(root, [&](const Placed& p, const QTransform& toRoot) {
        const QRectF r = toRoot.mapRect(p.rect);
        // The track is as high as the fill but spans the whole width, so the smaller width is the
        // fill's. Empty rectangles are passed over, as they would win every time.
        if (std::abs(r.height() - height) < 0.01 && r.width() > 0)
            narrowest = std::min(narrowest, r.width());
    });
    return narrowest;
}

TEST_F(CardLayout, BarFillIsClampedAndNeverNarrowerThanItsHeight) {
    struct Case {
        double fraction;
        qreal width;
    };
    // NaN compares false with everything, so it can slip through an ordinary clamp and gets a case
    // of its own.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case c :
         {Case{-1, 8}, Case{nan, 8}, Case{0, 8}, Case{0.02, 8}, Case{0.5, 100}, Case{1.7, 200}}) {
        // In 200 points, 0.5 fills 100 and 1.7 is cut to the full 200. 0.02 would be 4 points,
        // less than the bar's height, so it is widened to 8, as are zero, the negative fraction
        // and NaN.
        const auto r = layout(
            vstack(HAlign::leading, 0, {bar(c.fraction, Color::red, 8), spacer()}), {200, 50});
        EXPECT_NEAR(fillWidth(r.root, 8), c.width, 0.01) << c.fraction;
    }
}

TEST_F(CardLayout, ChartPlaceholderKeepsTheChartHeight) {
    TestModel m;
    Environment env;
    env.setObject<BatteryModel>(m.model);
    for (const qreal height : {85.0, 110.0}) {
        LayoutContext ctx;  // one pass: its caches hold on to the measured views
        // The open height in the proposal makes the card report its ideal height.
        const QSizeF ideal =
            ctx.measure(powerChartCard(height, false), Proposal{300.0, std::nullopt}, env);
        // The reference is a titled card around an empty view of the chart's height, so equal
        // heights mean the placeholder text adds nothing.
        const QSizeF titled =
            ctx.measure(card(QString("Расход энергии · 30 мин"), QString("chart.xyaxis.line"),
                             emptyView().frame(std::nullopt, height)),
                        Proposal{300.0, std::nullopt}, env);
        EXPECT_NEAR(ideal.height(), titled.height(), 0.01) << height;
    }

    // Filling its row, the placeholder is centred in the grown frame; otherwise in 85 points.
    for (const bool fills : {false, true}) {
        const auto r = layout(powerChartCard(85, fills), {300, 400}, ColorScheme::light, env);
        const QRectF heading = frame(r, "Расход энергии · 30 мин");
        const QRectF placeholder = frame(r, "Собираю данные…");
        const qreal top = heading.bottom() + 10;
        // When filling, the area ends at the bottom padding, 400 - 11 = 389; otherwise it ends 85
        // points below its top.
        const qreal bottom = fills ? 400 - 11 : top + 85;
        EXPECT_NEAR(placeholder.center().y(), (top + bottom) / 2, 1) << fills;
    }
}

TEST_F(CardLayout, AppsFillOneColumnUpToSixAndTwoFromSeven) {
    TestModel m;
    Environment env;
    env.setObject<BatteryModel>(m.model);
    for (const std::size_t n : {6u, 7u}) {
        std::vector<AppEnergy> apps;
        // The energy falls from n to 1, so proc0 is the largest and comes first.
        for (std::size_t i = 0; i < n; ++i)
            apps.push_back({std::int64_t(i), "proc" + std::to_string(i), double(n - i)});
        m->apps.set(apps);
        const auto r = layout(appsCard(), {400, 400}, ColorScheme::light, env);
        const QRectF first = frame(r, "proc0");
        const QRectF second = frame(r, "proc1");
        if (n == 6) {
            EXPECT_DOUBLE_EQ(second.left(), first.left());
            EXPECT_GT(second.top(), first.bottom());
        } else {
            // Past the middle of the 400 points means the second column. With proc2 below proc0,
            // the apps run across the row before going down.
            EXPECT_GT(second.left(), 200);
            EXPECT_NEAR(second.top(), first.top(), 0.01);
            EXPECT_GT(frame(r, "proc2").top(), first.bottom() + 6);
        }
    }
}

TEST_F(CardLayout, SettingsGridWrapsAfterFourLeadingAligned) {
    TestModel m;
    Environment env;
    env.setObject<BatteryModel>(m.model);
    std::vector<PowerSetting> settings;
    for (int i = 0; i < 5; ++i)
        settings.push_back({"k" + std::to_string(i), "Параметр " + std::to_string(i),
                            std::to_string(i * 10) + " мин"});
    m->settings.set(settings);
    const auto r = layout(settingsCard(true, {}), {700, 300}, ColorScheme::light, env);
    const QRectF first = frame(r, "Параметр 0");
    for (int i = 1; i < 4; ++i) {
        const QRectF cell = frame(r, "Параметр " + QString::number(i));
        EXPECT_NEAR(cell.top(), first.top(), 0.01);
        EXPECT_GT(cell.left(), first.left());
    }
    const QRectF fifth = frame(r, "Параметр 4");
    EXPECT_DOUBLE_EQ(fifth.left(), first.left());
    // The gap of 8 is measured from the first cell's value, not from its title.
    EXPECT_GT(fifth.top(), frame(r, "0 мин").bottom() + 8 - 0.01);
    EXPECT_TRUE(frameOf(r.root, "Открыть настройки аккумулятора"));
}

TEST_F(CardLayout, CardsNeedTheModelInTheEnvironment) {
    TestModel m;
    Environment env;
    env.setObject<BatteryModel>(m.model);
    EXPECT_TRUE(
        frameOf(layout(identityCard(), {300, 300}, ColorScheme::light, env).root, "Устройство"));
    // The same card at the same size without the model: it lays out without failing but shows no
    // heading.
    EXPECT_FALSE(frameOf(layout(identityCard(), {300, 300}).root, "Устройство"));
}

TEST(CardIcons, EveryHeadingSymbolIsDrawable) {
    EXPECT_TRUE(hasSymbol("circle"));
    // Catches a table entry whose icon name has no drawing behind it.
    for (const CardEntry& card : cardTable) EXPECT_TRUE(hasSymbol(qs(std::string(card.icon))));
}

// The views are indexed by the table's kinds: each shows the heading of its own entry.
TEST_F(CardLayout, EveryCardOfTheTableDrawsItsOwnHeading) {
    TestModel m;
    Environment env;
    env.setObject<BatteryModel>(m.model);
    for (const CardEntry& entry : cardTable) {
        // The title is read from the same model the view gets through the environment, so a title
        // that depends on the model's state still matches.
        const QString heading = qs(entry.listing(*m).title);
        const auto r = layout(cardView(entry.kind, {}), {400, 500}, ColorScheme::light, env);
        EXPECT_TRUE(frameOf(r.root, heading)) << heading.toStdString();
    }
}

}  // namespace
}  // namespace orvel::cards
