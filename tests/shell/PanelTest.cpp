// The panel content: layout decisions, the summary tiles, which controls each mode shows and
// the fitting of the dashboard.

#include "../support/Pictures.h"
#include "shell/panel/OrvelPanel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <functional>

#include "../support/TestModel.h"
#include "TemporarySettings.h"
#include "cards/Content.h"
#include "cards/Summary.h"
#include "model/Fmt.h"
#include "shell/panel/ExpandButton.h"
#include "shell/panel/FittedDashboard.h"
#include "ui/Hosting.h"
#include "ui/Layout.h"
#include "ui/Nodes.h"

namespace orvel {
namespace {

using namespace orvel::ui;
using testing::discharging;
using testing::TestModel;

// A fresh settings folder, so the stored theme of the machine running the tests never leaks in.
class PanelTest : public TemporarySettingsTest {};

// The first node that scales its children, with its rectangle and scale in root coordinates.
struct ScaledNode {
    // Root coordinates, but without the node's own child scale: a 394 × 406 column drawn smaller
    // still reports 394 × 406 here.
    QRectF rect;
    qreal scale = 0;
};
// Gives the first scaling node in the order of visit, or nullopt when nothing scales. The visitor
// returns nothing and so can't end the walk; the guard on found keeps a scale nested deeper from
// replacing the first hit.
std::optional<ScaledNode> firstScale(const Placed& root) {
    std::optional<ScaledNode> found;
    visit(root, [&](const Placed& n, const QTransform& toRoot) {
        if (found) return;
        // m11 is the horizontal factor, which stands for the whole scale as long as both axes
        // shrink alike.
        if (auto t = n.node->childTransform(n))
            found = ScaledNode{toRoot.mapRect(n.rect), t->m11()};
    });
    return found;
}

// Tells whether the laid-out tree holds a native control with this identity. The role has to be
// tested first: static_cast checks nothing, so casting another kind of node would be undefined
// behaviour.
bool hasNative(const Placed& root, const QString& identity) {
    bool found = false;
    visit(root, [&](const Placed& n, const QTransform&) {
        if (n.node->role() != NodeRole::native) return;
        found |=
            static_cast<const detail::NativeNode*>(n.node.get())->config().identity == identity;
    });
    return found;
}

TEST_F(PanelTest, WideRuleAndMinimumWidth) {
    struct Case {
        double w, h;
        bool wide;
    };
    // Neighbouring cases pin the limits. At height 2000, 970 is wide and 969 is not. At width 740
    // the shape decides: 740 / 685 = 1.080 is wide, 740 / 686 = 1.079 is not. Below 740 even a
    // very flat window, 739 × 300, stays narrow.
    for (const Case c : {Case{900, 700, true}, Case{850, 1010, false}, Case{1150, 765, true},
                         Case{970, 2000, true}, Case{969, 2000, false}, Case{740, 685, true},
                         Case{740, 686, false}, Case{739, 300, false}}) {
        EXPECT_EQ(isWideLayout(c.w, c.h), c.wide) << c.w << " × " << c.h;
    }
    // The same two minimums are fed to fittedDashboard in the fitting tests below, where a panel
    // narrower than its minimum gets a base scale under 1.
    EXPECT_EQ(dashboardMinimumWidth(true), 1060);
    EXPECT_EQ(dashboardMinimumWidth(false), 680);
}

// Finds the cards by their heading texts, so equal tops mean one row and equal lefts mean one
// column. The model reaches the cards through the environment, not through an argument of
// orvelPanel.
TEST_F(PanelTest, DashboardColumnsFollowTheWindowShape) {
    TestModel m(discharging());
    PanelState state;
    state.expanded.set(true);
    Environment env;
    env.setObject<BatteryModel>(m.model);
    const View panel = orvelPanel(
        state, [] {}, [] {});

    // 1150 × 765: runtime, chart and health side by side.
    {
        auto r = layout(panel, {1150, 765}, ui::ColorScheme::dark, env);
        const auto runtime = frameOf(r.root, "Время работы");
        const auto health = frameOf(r.root, "Здоровье аккумулятора");
        const auto chart = frameOf(r.root, "Расход энергии · 30 мин");
        // The frames are optionals and are dereferenced right below, so a missing heading has to
        // end the test here.
        ASSERT_TRUE(runtime && health && chart);
        EXPECT_NEAR(runtime->top(), health->top(), 0.5);
        EXPECT_NEAR(runtime->top(), chart->top(), 0.5);
        EXPECT_LT(runtime->left(), chart->left());
        EXPECT_LT(chart->left(), health->left());
    }
    // 850 × 1010: two columns, the chart starts the second row.
    {
        auto r = layout(panel, {850, 1010}, ui::ColorScheme::dark, env);
        const auto runtime = frameOf(r.root, "Время работы");
        const auto health = frameOf(r.root, "Здоровье аккумулятора");
        const auto chart = frameOf(r.root, "Расход энергии · 30 мин");
        ASSERT_TRUE(runtime && health && chart);
        EXPECT_NEAR(runtime->top(), health->top(), 0.5);
        // A margin of 20 asks for a real second row; a slight misalignment within one row would
        // not pass.
        EXPECT_GT(chart->top(), runtime->top() + 20);
        EXPECT_NEAR(chart->left(), runtime->left(), 0.5);
    }
}

TEST_F(PanelTest, CompactColumnIsScaledNeverReflowed) {
    TestModel m(discharging());
    PanelState state;
    Environment env;
    env.setObject<BatteryModel>(m.model);
    const View panel = orvelPanel(
        state, [] {}, [] {});

    // The reference picture: at compactPanelSize the column is drawn at scale 1, so its frames can
    // be multiplied by s to predict the small one.
    auto full = layout(panel, compactPanelSize, ui::ColorScheme::dark, env);
    auto small = layout(panel, {380, 300}, ui::ColorScheme::dark, env);
    const auto scaled = firstScale(small.root);
    ASSERT_TRUE(scaled);
    // The tighter side sets the scale: 300 / 406 = 0.739 for the height against 380 / 394 = 0.964
    // for the width.
    const qreal s = 300.0 / 406.0;
    EXPECT_NEAR(scaled->scale, s, 1e-9);
    // The 394 × 406 column scaled about its top-leading corner, its scaled frame at the top
    // of the window, centred across it.
    const qreal left = (380 - 394 * s) / 2;
    // With s = 0.739 the column is 291.1 wide on screen, which leaves (380 - 291.1) / 2 = 44.4 on
    // either side.
    EXPECT_NEAR(scaled->rect.left(), left, 1e-6);
    EXPECT_NEAR(scaled->rect.top(), 0, 1e-6);
    // The size is the unscaled one, since ScaledNode::rect leaves out the node's own scale. A
    // column reflowed to the small window would show other numbers here.
    EXPECT_NEAR(scaled->rect.width(), 394, 1e-6);
    EXPECT_NEAR(scaled->rect.height(), 406, 1e-6);

    // Every text keeps its place, only smaller.
    for (const char* t : {"Orvel", "Тема", "Здоровье батареи", "57%"}) {
        const auto a = frameOf(full.root, t);
        const auto b = frameOf(small.root, t);
        ASSERT_TRUE(a && b) << t;
        // Horizontally the centring offset is added to the scaled position; vertically there is
        // none, as the column hangs from the top edge. Scaled widths also prove that no text was
        // wrapped or shortened anew.
        EXPECT_NEAR(b->left(), left + a->left() * s, 0.01) << t;
        EXPECT_NEAR(b->top(), a->top() * s, 0.01) << t;
        EXPECT_NEAR(b->width(), a->width() * s, 0.01) << t;
    }
    EXPECT_NEAR(frameOf(full.root, "Orvel")->top(), 14, 3) << "inset by 14";
    // The bottom inset shrinks with the column: 14 × 0.739 = 10.3, so the last row has to end by
    // about 289.7.
    EXPECT_LE(frameOf(small.root, "Тема")->bottom(), 300 - 14 * s + 0.01);

    // A window at least as large shows the column at scale 1.
    EXPECT_EQ(panelGeometry({394, 406}, false).scale, 1);
    // Extra room never enlarges the column: the scale stops at 1.
    EXPECT_EQ(panelGeometry({500, 900}, false).scale, 1);
    EXPECT_NEAR(panelGeometry({380, 300}, false).scale, s, 1e-12);
    // Expanded, the base is the window itself rather than a fixed column, so this geometry adds no
    // scaling.
    EXPECT_EQ(panelGeometry({1150, 765}, true).base, QSizeF(1150, 765));
    EXPECT_EQ(panelGeometry({1150, 765}, true).scale, 1);
}

// The devices' line stands between the tiles and the chart, and the compact panel keeps its
// size: everything below it stays where it was.
TEST_F(PanelTest, TheLineOfDevicesFitsTheCompactPanel) {
    TestModel m(discharging());
    PanelState state;
    Environment env;
    env.setObject<BatteryModel>(m.model);
    const View panel = orvelPanel(
        state, [] {}, [] {});
    // Laid out before any device is set, as the reference for the positions compared at the end.
    // The same view is laid out again later, so the second pass has to pick up the devices from
    // the model.
    const auto before = layout(panel, compactPanelSize, ui::ColorScheme::dark, env);
    EXPECT_FALSE(frameOf(before.root, "Мышь 45%"));

    // One device reports a percentage and the other only a level, which covers both wordings of
    // the line: a number for the mouse, a word for the headset.
    DeviceBattery mouse;
    mouse.id = "mouse_dev_1";
    mouse.kind = DeviceKind::mouse;
    mouse.percent = 45;
    DeviceBattery headset;
    headset.id = "headset_dev_2";
    headset.kind = DeviceKind::headset;
    headset.level = ChargeLevel::high;
    m->deviceBatteries.set({{}, {mouse, headset}});
    const auto after = layout(panel, compactPanelSize, ui::ColorScheme::dark, env);
    const auto line = frameOf(after.root, "Мышь 45%");
    const auto tile = frameOf(after.root, "Здоровье батареи");
    const auto chart = frameOf(after.root, "Расход энергии · 30 мин");
    ASSERT_TRUE(line && tile && chart);
    // Strict comparisons on both sides: the line may touch neither the tile above it nor the
    // heading of the chart below it.
    EXPECT_GT(line->top(), tile->bottom());
    EXPECT_LT(line->bottom(), chart->top());
    EXPECT_TRUE(frameOf(after.root, "Гарнитура высокий"));
    for (const char* t : {"57%", "Здоровье батареи", "Тема"}) {
        const auto a = frameOf(before.root, t);
        const auto b = frameOf(after.root, t);
        ASSERT_TRUE(a && b) << t;
        // Texts above the line and the row at the bottom stay put, so the room for the line has to
        // come from the space between them.
        EXPECT_NEAR(a->top(), b->top(), 0.5) << t;
    }
    // The bottom inset of 14 still holds, with half a unit allowed for rounding.
    EXPECT_LE(frameOf(after.root, "Тема")->bottom(), compactPanelSize.height() - 14 + 0.5);
}

TEST_F(PanelTest, EachModeShowsItsOwnControls) {
    TestModel m(discharging());
    PanelState state;
    Environment env;
    env.setObject<BatteryModel>(m.model);
    // The callbacks only count. They don't touch state.expanded, so a click changes no mode by
    // itself and the test switches it by hand further down.
    int expands = 0, closes = 0;
    HostingView host([&] {
        return orvelPanel(
            state, [&] { ++expands; }, [&] { ++closes; });
    });
    host.setEnvironment(env);

    // Collects the names of the buttons as accessibility reports them, read afresh at each call
    // because a rebuild changes the set.
    auto names = [&] {
        QStringList out;
        for (const auto& e : host.accessibleElements())
            if (e.button) out << e.name;
        return out;
    };
    // Looks for the real Qt widget, not a drawn element. A button that is still a child of the
    // host but hidden counts as absent, and since isVisible is false under a hidden parent, the
    // host must be shown before this is called.
    auto expandButton = [&]() -> QPushButton* {
        for (auto* b : host.findChildren<QPushButton*>())
            if (b->accessibleName() == expandTitle && b->isVisible()) return b;
        return nullptr;
    };

    host.resize(394, 406);
    host.show();
    // Builds the tree at once, so the queries below see the current state without running the
    // event loop.
    host.rebuildNow();
    const QStringList compact = names();
    EXPECT_TRUE(compact.contains("Закрыть"));
    EXPECT_FALSE(compact.contains("Свернуть"));
    EXPECT_FALSE(compact.contains("Выйти"));
    ASSERT_NE(expandButton(), nullptr);
    EXPECT_TRUE(hasNative(*host.layoutTree(), "expand-button"));
    EXPECT_TRUE(frameOf(*host.layoutTree(), "Расход энергии · 30 мин")) << "the compact chart";
    EXPECT_FALSE(frameOf(*host.layoutTree(), "Время работы")) << "no dashboard";
    // The button fills the column's width, 40 high.
    EXPECT_EQ(expandButton()->geometry(), QRect(14, expandButton()->geometry().top(), 366, 40));
    expandButton()->click();
    EXPECT_EQ(expands, 1);

    // State and window size change together, then one rebuild applies both; the queries made
    // before this are stale.
    state.expanded.set(true);
    host.resize(1150, 765);
    host.rebuildNow();
    const QStringList expanded = names();
    EXPECT_TRUE(expanded.contains("Свернуть"));
    EXPECT_TRUE(expanded.contains("Выйти"));
    EXPECT_TRUE(expanded.contains("Закрыть"));
    EXPECT_EQ(expandButton(), nullptr);
    EXPECT_FALSE(hasNative(*host.layoutTree(), "expand-button"));
    EXPECT_TRUE(frameOf(*host.layoutTree(), "Время работы")) << "the dashboard";
    EXPECT_TRUE(hasNative(*host.layoutTree(), "theme-switch"));

    // Drawn buttons have no widget to click, so they are activated through the id of their
    // accessible element. Collapsing runs the same callback as expanding, which is why the counter
    // goes from 1 to 2.
    for (const auto& e : host.accessibleElements())
        if (e.button && e.name == "Свернуть") host.activateElement(e.id);
    EXPECT_EQ(expands, 2);
    for (const auto& e : host.accessibleElements())
        if (e.button && e.name == "Закрыть") host.activateElement(e.id);
    EXPECT_EQ(closes, 1);
}

TEST_F(PanelTest, ThemeSetsTheColourSchemeOfTheContent) {
    TestModel m(discharging());
    PanelState state;
    Environment env;
    env.setObject<BatteryModel>(m.model);
    // Lays the compact panel out under a given desktop scheme and returns the scheme that reaches
    // the expand button deep inside it. Nullopt means the button was not found, which fails the
    // comparisons below.
    auto schemeOfButton = [&](OrvelTheme theme, ui::ColorScheme desktop) {
        state.theme.set(theme);
        auto r = layout(orvelPanel(
                            state, [] {}, [] {}),
                        compactPanelSize, desktop, env);
        std::optional<ui::ColorScheme> found;
        visit(r.root, [&](const Placed& n, const QTransform&) {
            if (n.node->role() == NodeRole::native &&
                static_cast<const detail::NativeNode*>(n.node.get())->config().identity ==
                    "expand-button")
                found = n.env.colorScheme();
        });
        return found;
    };
    // A chosen theme is tried against the opposite desktop scheme, so merely inheriting the
    // desktop's would fail. The system theme is tried with both schemes and has to pass each one
    // through.
    EXPECT_EQ(schemeOfButton(OrvelTheme::dark, ui::ColorScheme::light), ui::ColorScheme::dark);
    EXPECT_EQ(schemeOfButton(OrvelTheme::light, ui::ColorScheme::dark), ui::ColorScheme::light);
    EXPECT_EQ(schemeOfButton(OrvelTheme::system, ui::ColorScheme::dark), ui::ColorScheme::dark);
    EXPECT_EQ(schemeOfButton(OrvelTheme::system, ui::ColorScheme::light), ui::ColorScheme::light);
}

TEST_F(PanelTest, NoReadingShowsTheNoticeAndTheCardsThatNeedNone) {
    TestModel m(discharging());
    // An update without a reading makes the model unavailable. The assertion below guards that
    // precondition, as the rest of the test means nothing without it.
    m->update(std::nullopt);
    ASSERT_FALSE(m->available.get());
    PanelState state;
    Environment env;
    env.setObject<BatteryModel>(m.model);

    auto compact = layout(orvelPanel(
                              state, [] {}, [] {}),
                          compactPanelSize, ui::ColorScheme::dark, env);
    EXPECT_TRUE(frameOf(compact.root, noDataNotice));
    // Tiles and chart are left out altogether, not drawn empty.
    EXPECT_FALSE(frameOf(compact.root, "Здоровье батареи"));
    EXPECT_FALSE(frameOf(compact.root, "Расход энергии · 30 мин"));

    state.expanded.set(true);
    auto expanded = layout(orvelPanel(
                               state, [] {}, [] {}),
                           {1150, 765}, ui::ColorScheme::dark, env);
    EXPECT_TRUE(frameOf(expanded.root, noDataNotice));
    const auto apps = frameOf(expanded.root, "Приложения");
    const auto identity = frameOf(expanded.root, "Устройство");
    const auto settings = frameOf(expanded.root, "Энергосбережение");
    ASSERT_TRUE(apps && identity && settings);
    // The cards that need no reading close up: applications and device share a row, and the
    // settings come beneath them.
    EXPECT_NEAR(apps->top(), identity->top(), 0.5);
    EXPECT_GT(settings->top(), apps->top());
    EXPECT_FALSE(frameOf(expanded.root, "Время работы"));
    EXPECT_FALSE(frameOf(expanded.root, "Мощность и ток"));
}

TEST_F(PanelTest, TilesAreDrawnInBothModes) {
    TestModel m(discharging());
    PanelState state;
    Environment env;
    env.setObject<BatteryModel>(m.model);
    for (bool expanded : {false, true}) {
        state.expanded.set(expanded);
        auto r =
            layout(orvelPanel(
                       state, [] {}, [] {}),
                   expanded ? QSizeF(1150, 765) : compactPanelSize, ui::ColorScheme::dark, env);
        // Expected texts come from metricTiles on the same model, so the test follows changes of
        // wording or number format and checks only that the panel draws them in place.
        for (const cards::MetricTile& tile : cards::metricTiles(*m)) {
            const auto title = frameOf(r.root, QString::fromStdString(tile.title));
            const auto value = frameOf(r.root, QString::fromStdString(tile.value));
            ASSERT_TRUE(title && value) << tile.title;
            EXPECT_NEAR(title->left(), value->left(), 0.5) << tile.title;
            // The value stands under its title; the half unit lets the two frames touch.
            EXPECT_LT(title->bottom(), value->top() + 0.5) << tile.title;
        }
        if (!expanded) {
            // Two rows of two in the compact panel.
            const auto a = frameOf(r.root, "Осталось");
            const auto b = frameOf(r.root, "Расход сейчас");
            const auto c = frameOf(r.root, "Здоровье батареи");
            EXPECT_NEAR(a->top(), b->top(), 0.5);
            EXPECT_GT(c->top(), a->top() + 20);
            EXPECT_NEAR(c->left(), a->left(), 0.5);
        } else {
            // One row beside the charge.
            const auto charge = frameOf(r.root, "57%");
            const auto d = frameOf(r.root, "Температура");
            EXPECT_LT(charge->right(), frameOf(r.root, "Осталось")->left());
            EXPECT_NEAR(frameOf(r.root, "Осталось")->top(), d->top(), 0.5);
        }
    }
}

// The open panel through a run of model changes, as its window gets them: each picture painted
// piece by piece equals the panel painted whole, and a change of values repaints only a few
// small places (the passes hand their layout on and unchanged cards stay the same views).
TEST_F(PanelTest, ChangesRepaintOnlyTheirPlacesAndMatchAWholeRender) {
    TestModel m(discharging());
    PanelState state;
    state.expanded.set(true);
    state.theme.set(OrvelTheme::dark);
    Environment env;
    env.setObject<BatteryModel>(m.model);
    const QSizeF size(1150, 765);
    RetainedPicture picture(size, 2.0, ui::ColorScheme::dark, env);
    // Appends a point 10 s after the previous one, with power running 8, 9, 10, 8 and so on.
    // Sample 4, added later as a step, lands at 40 s with 8 + 4 % 3 = 9.
    auto sample = [&](int i) {
        std::vector<PowerSample> h = m->history.get();
        h.push_back({addSeconds(m.now(), 10.0 * i), 8.0 + i % 3, 57});
        m->history.set(std::move(h));
    };
    // The curve exists before the first picture, so the later sample extends a chart instead of
    // creating it.
    for (int i = 0; i < 4; ++i) sample(i);
    struct Step {
        const char* name;
        std::function<void()> change;
        // True when the step may repaint only a small share of the panel; the other steps are
        // checked for equal pixels alone.
        bool valuesOnly;
    };
    // Turns an edit of one field into a step that copies the current snapshot, changes it and sets
    // it whole. The edit is captured by value because the step runs long after this call has
    // returned.
    auto snap = [&](auto edit) {
        return [&m, edit] {
            BatterySnapshot s = m->snap.get();
            edit(s);
            m->snap.set(s);
        };
    };
    // The steps build on each other, so their order matters: the first one fills the empty
    // picture, and the last power change runs under the light theme set just before it.
    const Step steps[] = {
        {"first", [] {}, false},
        {"voltage", snap([](BatterySnapshot& s) { s.voltage = 12.31; }), true},
        {"power", snap([](BatterySnapshot& s) { s.batteryPower = 11.4; }), true},
        {"temperature", snap([](BatterySnapshot& s) { s.temperature = 33.1; }), true},
        {"chart sample", [&] { sample(4); }, false},
        {"charge", snap([](BatterySnapshot& s) { s.percent = 56; }), false},
        {"unchanged", [] {}, true},
        {"theme", [&] { state.theme.set(OrvelTheme::light); }, false},
        {"power again", snap([](BatterySnapshot& s) { s.batteryPower = 9.2; }), true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const View v = orvelPanel(
            state, [] {}, [] {});
        // The whole render takes its scheme from outside, so it has to follow the theme step. The
        // theme is never system in this test, so anything but light means dark.
        const ui::ColorScheme scheme =
            state.theme.get() == OrvelTheme::light ? ui::ColorScheme::light : ui::ColorScheme::dark;
        const std::vector<QRect> painted = picture.show(v);
        const QImage whole = render(v, size, 2.0, scheme, env);
        ASSERT_EQ(picture.image().size(), whole.size());
        // No tolerance: a place that changed but was not repainted shows up as differing pixels.
        EXPECT_EQ(testing::differingPixels(picture.image(), whole), 0);
        if (step.valuesOnly) {
            // Overlapping rectangles are counted twice, so the sum can only overstate the
            // repainted area. The limit of 5% is about 44,000 of the 879,750 square units in 1150
            // × 765.
            double area = 0;
            for (const QRect& r : painted) area += double(r.width()) * r.height();
            // The bridged controls, drawn into the picture, always count as changed.
            EXPECT_LT(area / (size.width() * size.height()), 0.05);
        }
    }
}

// --- Fitting -----------------------------------------------------------------------------

struct Fitted {
    QRectF grid;      // where the content lands, in root coordinates
    qreal scale = 0;  // the drawing scale of the chosen candidate
};

// Lays out a fitted dashboard whose content has a fixed height at whatever width it is offered,
// then reads the place and scale it was given. If the text is not found, the scale stays 0.
Fitted fit(QSizeF panel, qreal minimumWidth, qreal contentHeight) {
    const View v = fittedDashboard(minimumWidth, [contentHeight](qreal w) {
        return text("grid").frame(w, contentHeight, Alignment::topLeading());
    });
    auto r = layout(v, panel);
    Fitted f;
    visit(r.root, [&](const Placed& n, const QTransform& toRoot) {
        if (auto* t = detail::nodeAs<detail::TextNode>(n.node.get()); t && t->string() == "grid") {
            // The text's own rectangle needn't fill the frame. As the text sits at the top leading
            // corner, its origin is that of the content, and the content height is put in by hand;
            // the width of 0 is not meant to be read.
            f.grid = toRoot.mapRect(QRectF(n.rect.topLeft(), QSizeF(0, contentHeight)));
            f.scale = toRoot.m11();
        }
    });
    return f;
}

TEST_F(PanelTest, FittingScales) {
    const qreal base = 960.0 / 1060.0;
    struct Case {
        const char* name;
        qreal height;  // of the content at its logical width
        qreal scale;
    };
    // The base is 960 / 1060 = 0.906, and candidates shrink it until the content is at most 700
    // high. In the second case the height is 857.8: at 0.96 it would take 745.8, at 0.9 it takes
    // 699.2. In the third, 1000 × 0.906 × 0.76 = 688.
    for (const Case& c : {
             Case{"fits at the base scale", 600, base},
             Case{"0.96 too tall, 0.9 fits", 700 / (base * 0.9) - 1, base * 0.9},
             Case{"too tall until 0.76", 1000, base * 0.76},
             Case{"too tall even at 0.45: the last, overflowing", 5000, base * 0.45},
         }) {
        const Fitted f = fit({960, 700}, 1060, c.height);
        EXPECT_NEAR(f.scale, c.scale, 1e-9) << c.name;
        EXPECT_NEAR(f.grid.left(), 0, 1e-6) << c.name;
        EXPECT_NEAR(f.grid.top(), 0, 1e-6) << c.name;
        EXPECT_NEAR(f.grid.height(), c.height * c.scale, 1e-6) << c.name;
    }
    // Content that no candidate can fit is drawn past the bottom edge: 5000 × 0.906 × 0.45 is
    // about 2038.
    EXPECT_GT(fit({960, 700}, 1060, 5000).grid.bottom(), 700);

    // Wide enough: scale 1, the content laid out at the full width.
    EXPECT_NEAR(fit({1150, 765}, 1060, 500).scale, 1, 1e-12);
    // A minimum far beyond the width: never below 0.01.
    EXPECT_NEAR(fit({960, 700}, 1e9, 100).scale, 0.01, 1e-12);
    // The floor applies to the finished product: were only the base held at 0.01, the factor 0.45
    // would bring the result down to 0.0045.
    EXPECT_EQ(fittingScale(960, 1e9, 0.45), 0.01);
    EXPECT_NEAR(fittingScale(960, 1060, 0.96), base * 0.96, 1e-12);
}

TEST_F(PanelTest, FittedContentIsBuiltForTheLogicalWidth) {
    // Content that grows taller when laid out narrower, as the card grid does.
    std::vector<qreal> widths;
    // Records each width asked for. The vector is captured by reference and has to outlive the
    // layout, since the content is built during it.
    const View v = fittedDashboard(680, [&widths](qreal w) {
        widths.push_back(w);
        return text("grid").frame(w, 1e6 / w, Alignment::topLeading());
    });
    auto r = layout(v, {500, 400});
    const qreal base = 500.0 / 680.0;
    // Each candidate's content is built for its logical width, once at most, and only when
    // it is measured.
    ASSERT_FALSE(widths.empty());
    // An upper bound, not an exact count: candidates that were never measured leave no width
    // behind.
    ASSERT_LE(widths.size(), fittingFactors.size());
    for (qreal w : widths)
        EXPECT_TRUE(std::any_of(fittingFactors.begin(), fittingFactors.end(), [&](double f) {
            // The logical width is the panel width divided by the scale, here 680 / f, so smaller
            // factors offer the content more room.
            return std::abs(w - 500 / (base * f)) < 1e-6;
        })) << w;
    // The chosen candidate must be among those built: 680 / 0.55 = 1236.4 wide makes the content
    // 808.8 high, or 327 once scaled by 0.404.
    EXPECT_TRUE(std::any_of(widths.begin(), widths.end(),
                            [&](qreal w) { return std::abs(w - 500 / (base * 0.55)) < 1e-6; }));
    // Scaled height 1e6 / (680 / f) × base × f = 1081 f², within 400 from f = 0.55 on.
    qreal scale = 0;
    visit(r.root, [&](const Placed& n, const QTransform& toRoot) {
        if (auto* t = detail::nodeAs<detail::TextNode>(n.node.get()); t && t->string() == "grid")
            scale = toRoot.m11();
    });
    EXPECT_NEAR(scale, base * 0.55, 1e-9);
}

}  // namespace
}  // namespace orvel
