/*
 * Drives a StatusController through clicks, presses, screen and space changes and its own
 * destruction, against a fake item, panel and desktop. The controller takes its item and panel
 * from FakeDesktop and leaves its callbacks in them; a test fires those callbacks and reads what
 * the fakes recorded. Battery readings pass from the fixture through a BatteryModel on a
 * ManualRuntime, so time moves when a test advances it. The placement tests need no controller:
 * they check the static placement() against exact frames or limits, and the last test checks the
 * flip between downward and upward coordinates.
 */
#include "shell/tray/StatusController.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStandardPaths>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "model/ManualRuntime.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;

// A 1440 × 900 main screen whose menu bar takes the top 25 points.
constexpr ScreenRect kScreen{0, 0, 1440, 900};
// Coordinates grow upward, so the menu bar is the strip from 875 to 900 that this frame leaves
// out.
constexpr ScreenRect kVisible{0, 0, 1440, 875};
// A status item in the menu bar, its bottom edge on the visible frame's top edge.
constexpr ScreenRect kItem{1200, 875, 33, 25};

// Texts keep their latest value while glyphs are appended, so a test can count redraws. Emptying
// rect stands for an item whose position is unknown.
class FakeItem : public StatusItem {
  public:
    void onClick(std::function<void()> action) override { click = std::move(action); }
    void setAccessibilityLabel(const QString& text) override { label = text; }
    void setAccessibilityValue(const QString& text) override { value = text; }
    void setToolTip(const QString& text) override { toolTip = text; }
    void setGlyph(const StatusBattery& battery) override { glyphs.push_back(battery); }
    std::optional<ScreenRect> frame() const override { return rect; }

    std::function<void()> click;
    QString label, value, toolTip;
    std::vector<StatusBattery> glyphs;
    std::optional<ScreenRect> rect = kItem;
};

// Records requests without showing a window. The counters reveal calls that leave no other trace:
// raising a visible panel changes fronts alone, and placing it where it already stood changes
// frames alone.
class FakePanel : public PanelWindow {
  public:
    void configure() override { ++configured; }
    void setDismiss(std::function<void()> action) override { dismiss = std::move(action); }
    void host(PanelState&, BatteryModel&, std::function<void()> e,
              std::function<void()> c) override {
        expand = std::move(e);
        close = std::move(c);
    }
    void setTheme(OrvelTheme t) override { themes.push_back(t); }
    bool isVisible() const override { return visible; }
    ScreenRect frame() const override { return rect; }
    void setFrame(const ScreenRect& f) override {
        rect = f;
        ++frames;
    }
    void makeKeyAndOrderFront() override {
        visible = true;
        ++fronts;
    }
    void orderOut() override { visible = false; }
    bool placedByWindowSystem() const override { return windowSystemPlaces; }

    int configured = 0, frames = 0, fronts = 0;
    bool visible = false;
    bool windowSystemPlaces = false;
    ScreenRect rect{0, 0, 394, 406};
    std::function<void()> dismiss, expand, close;
    std::vector<OrvelTheme> themes;
};

// Gives ownership of the item and panel to the caller and remembers plain pointers, null until
// they are made and dangling once their owner is gone. It must outlive the subscriptions it
// returns, because ending one writes to its slots.
class FakeDesktop : public Desktop {
  public:
    std::vector<Screen> screens() const override { return screenList; }
    ScreenPoint mouseLocation() const override { return mouse; }
    Subscription monitorLocalMouseDown(std::function<void(const MouseDown&)> fn) override {
        return install(local, std::move(fn));
    }
    Subscription monitorGlobalMouseDown(std::function<void()> fn) override {
        return install(global, std::move(fn));
    }
    void onScreenParametersChanged(std::function<void()> fn) override {
        screensChanged = std::move(fn);
    }
    void onActiveSpaceChanged(std::function<void()> fn) override { spaceChanged = std::move(fn); }
    std::unique_ptr<StatusItem> makeStatusItem() override {
        if (noTray) return nullptr;
        auto made = std::make_unique<FakeItem>();
        item = made.get();
        return made;
    }
    std::unique_ptr<PanelWindow> makePanel() override {
        auto made = std::make_unique<FakePanel>();
        panel = made.get();
        return made;
    }

    void press(ScreenPoint at, bool inPanel = false) {
        if (local) (*local)(MouseDown{inPanel, at});
    }
    // The global callback gets no event, so the point must be in mouse first, where the controller
    // finds it through mouseLocation().
    void pressElsewhere(ScreenPoint at) {
        mouse = at;
        if (global) (*global)();
    }

    std::vector<Screen> screenList{{kScreen, kVisible}};
    ScreenPoint mouse;
    bool noTray = false;
    std::shared_ptr<std::function<void(const MouseDown&)>> local;
    std::shared_ptr<std::function<void()>> global;
    std::function<void()> screensChanged, spaceChanged;
    FakeItem* item = nullptr;
    FakePanel* panel = nullptr;

  private:
    // A subscription's end empties the slot only if it still holds that subscription's own
    // function, so an old one ending after a newer install leaves the newer monitor in place. A
    // non-null slot therefore means that presses are being watched.
    template <class F>
    Subscription install(std::shared_ptr<F>& slot, F fn) {
        auto installed = std::make_shared<F>(std::move(fn));
        slot = installed;
        std::weak_ptr<F> weak = installed;
        return Subscription([&slot, weak] {
            if (weak.lock() == slot) slot.reset();
        });
    }
};

// Fills the Machine argument of BatteryModel::create. The fixture's readers ignore the machine
// they are given, so what they report does not depend on these answers.
class NoMachine : public Machine {
  public:
    std::optional<PropertySet> batteryProperties() const override { return std::nullopt; }
    double timeRemainingEstimate() const override { return -1; }
    std::optional<std::string> hwModel() const override { return std::nullopt; }
    std::string toolPath(std::string_view fixed) const override { return std::string(fixed); }
};

class StatusControllerTest : public ::testing::Test {
  protected:
    // Points Qt's standard writable locations at test directories before the first test, away from
    // the user's own files.
    static void SetUpTestSuite() { QStandardPaths::setTestModeEnabled(true); }

    // Returns a controller not yet launched. The battery reader looks at reading on each call, so
    // a test changes reading and then advances the runtime. The factory refers to the local
    // readers and can run only until make() returns.
    std::shared_ptr<StatusController> make() {
        BatteryModel::Readers readers;
        readers.battery = [this](const Machine&) { return reading; };
        readers.settings = [](const Machine&) { return std::vector<PowerSetting>{}; };
        readers.preventers = [](const Machine&) { return std::vector<std::string>{}; };
        readers.session = [](const Machine&) { return std::optional<BatterySession>{}; };
        readers.apps = [](const Machine&) { return std::vector<AppEnergy>{}; };
        readers.identity = [](const Machine&) { return BatteryIdentity{}; };
        auto controller = StatusController::create(desktop, std::make_unique<PanelState>(), [&] {
            auto model = BatteryModel::create(runtime, std::make_shared<NoMachine>(), readers);
            madeModel = model;
            return model;
        });
        return controller;
    }

    std::shared_ptr<StatusController> launched() {
        auto c = make();
        c->launch();
        return c;
    }

    static BatterySnapshot snapshot(int percent, bool charging, double watts = 5) {
        BatterySnapshot s;
        s.percent = percent;
        s.isCharging = charging;
        s.batteryPower = watts;
        return s;
    }

    // Usable from the time the controller makes its panel until that controller is destroyed;
    // item() also needs a desktop with a tray.
    FakePanel& panel() { return *desktop.panel; }
    FakeItem& item() { return *desktop.item; }
    void click() { item().click(); }

    FakeDesktop desktop;
    std::shared_ptr<ManualRuntime> runtime = std::make_shared<ManualRuntime>();
    std::optional<BatterySnapshot> reading = snapshot(57, false);
    std::weak_ptr<BatteryModel> madeModel;
};

// The runtime is not advanced: launch() itself draws the first reading and sends the current
// theme, hence one glyph and one theme.
TEST_F(StatusControllerTest, LaunchWiresTheItemAndDrawsTheFirstGlyphAtOnce) {
    auto c = launched();
    EXPECT_EQ(item().label, "Orvel");
    EXPECT_EQ(item().toolTip, "Orvel · 57%");
    EXPECT_EQ(item().value, "57%");
    ASSERT_EQ(item().glyphs.size(), 1u);
    EXPECT_EQ(item().glyphs[0], (StatusBattery{57, false}));
    EXPECT_EQ(panel().configured, 1);
    EXPECT_TRUE(panel().dismiss && panel().expand && panel().close);
    EXPECT_EQ(panel().themes, std::vector<OrvelTheme>{*c->state().theme});
}

// Each two-second step lets the model read again. A glyph depends on percentage and charging, so 5
// W becoming 9.5 W leaves the count at 1; charging makes it 2 and the lost reading 3.
TEST_F(StatusControllerTest, GlyphIsRedrawnOnlyWhenItWouldLookDifferent) {
    auto c = launched();
    reading = snapshot(57, false, 9.5);  // power only
    runtime->advanceAndRun(2s);
    EXPECT_EQ(item().glyphs.size(), 1u);

    reading = snapshot(57, true);
    runtime->advanceAndRun(2s);
    ASSERT_EQ(item().glyphs.size(), 2u);
    EXPECT_EQ(item().toolTip, "Orvel · 57% · заряжается");

    reading = std::nullopt;
    runtime->advanceAndRun(2s);
    ASSERT_EQ(item().glyphs.size(), 3u);
    EXPECT_EQ(item().glyphs.back(), (StatusBattery{std::nullopt, false}));
    EXPECT_EQ(item().toolTip, "Orvel · Аккумулятор недоступен");
    EXPECT_EQ(item().value, "Аккумулятор недоступен");
}

// Launch already sent one theme, so the two changes are found at indexes 1 and 2.
TEST_F(StatusControllerTest, ThemeChangesReachThePanel) {
    auto c = launched();
    c->state().theme.set(OrvelTheme::light);
    c->state().theme.set(OrvelTheme::system);
    ASSERT_EQ(panel().themes.size(), 3u);
    EXPECT_EQ(panel().themes[1], OrvelTheme::light);
    EXPECT_EQ(panel().themes[2], OrvelTheme::system);
}

// The fourth click matters: hiding has to reset the expanded mode, or the panel would come back as
// the dashboard.
TEST_F(StatusControllerTest, ClicksCycleHiddenCompactExpandedHidden) {
    auto c = launched();
    auto expect = [&](bool visible, bool expanded, const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(panel().visible, visible);
        EXPECT_EQ(*c->state().expanded, expanded);
        EXPECT_EQ(*c->model().detailsVisible, expanded);
        EXPECT_EQ(c->monitoring(), visible);
    };
    click();
    expect(true, false, "first click: compact");
    EXPECT_EQ(panel().rect.width, 394);
    click();
    expect(true, true, "second click: expanded");
    EXPECT_EQ(panel().rect.width, 1150);
    click();
    expect(false, false, "third click: hidden");
    click();
    expect(true, false, "fourth click: compact again");
    EXPECT_EQ(panel().rect.height, 406);
}

// The expand action is a toggle. After a collapse the next click expands instead of hiding, so the
// cycle follows the panel's current mode and not the number of clicks.
TEST_F(StatusControllerTest, CollapseThenClickExpandsAgain) {
    auto c = launched();
    click();
    panel().expand();  // "Все показатели"
    EXPECT_TRUE(*c->state().expanded);
    panel().expand();  // "Свернуть"
    EXPECT_FALSE(*c->state().expanded);
    EXPECT_FALSE(*c->model().detailsVisible);
    EXPECT_TRUE(panel().visible);
    EXPECT_TRUE(c->monitoring());  // expanding and collapsing keep the monitors

    click();
    EXPECT_TRUE(panel().visible);
    EXPECT_TRUE(*c->state().expanded);
    EXPECT_TRUE(*c->model().detailsVisible);
}

// From hidden, reopening acts like a first click. While the panel is shown it must keep the mode
// and frame, so fronts alone may grow, by 1.
TEST_F(StatusControllerTest, ReopenOpensWhenHiddenAndOnlyRaisesWhenShown) {
    auto c = launched();
    c->reopen();
    EXPECT_TRUE(panel().visible);
    EXPECT_FALSE(*c->state().expanded);
    EXPECT_TRUE(c->monitoring());

    click();  // expanded
    const int fronts = panel().fronts;
    const ScreenRect frame = panel().rect;
    c->reopen();
    EXPECT_EQ(panel().fronts, fronts + 1);
    EXPECT_TRUE(*c->state().expanded);
    EXPECT_EQ(panel().rect, frame);
}

// Placement depends on both screen and item, so both change before the callback runs. The clicks
// place the panel too, which is why frames is read again just before the second change.
TEST_F(StatusControllerTest, ScreenChangeRePlacesOnlyAShownPanel) {
    auto c = launched();
    desktop.screenList = {{{0, 0, 1920, 1200}, {0, 0, 1920, 1175}}};
    desktop.item->rect = ScreenRect{1700, 1175, 33, 25};
    desktop.screensChanged();
    EXPECT_EQ(panel().frames, 0);
    EXPECT_FALSE(panel().visible);

    click();
    click();  // expanded
    desktop.screenList = {{kScreen, kVisible}};
    desktop.item->rect = kItem;
    const int frames = panel().frames;
    desktop.screensChanged();
    EXPECT_EQ(panel().frames, frames + 1);
    EXPECT_TRUE(*c->state().expanded);
    EXPECT_EQ(panel().rect, StatusController::placement(kItem, kVisible, true));
}

// Starts expanded so that the mode and the model's details have something to lose. The empty slots
// show that both subscriptions really ended.
TEST_F(StatusControllerTest, SpaceChangeHidesAndRemovesBothMonitors) {
    auto c = launched();
    click();
    click();
    ASSERT_TRUE(desktop.local && desktop.global);
    desktop.spaceChanged();
    EXPECT_FALSE(panel().visible);
    EXPECT_FALSE(*c->state().expanded);
    EXPECT_FALSE(*c->model().detailsVisible);
    EXPECT_FALSE(desktop.local);
    EXPECT_FALSE(desktop.global);
    EXPECT_FALSE(c->monitoring());
}

// The pointers lead into the live FakePanel, so the controller must keep the same panel
// throughout. Each round starts hidden, and two clicks bring it to expanded.
TEST_F(StatusControllerTest, EscapeAndCloseHideLikeEachOther) {
    auto c = launched();
    for (auto* action : {&panel().dismiss, &panel().close}) {
        click();
        click();
        (*action)();
        EXPECT_FALSE(panel().visible);
        EXPECT_FALSE(*c->state().expanded);
        EXPECT_FALSE(desktop.local);
    }
}

// A press on the item is spared because the click that follows has its own action: hiding on the
// press would make that click open the panel again. The item covers x from 1200 up to but not
// including 1233.
TEST_F(StatusControllerTest, PressesInsideThePanelOrOnTheItemNeverHide) {
    auto c = launched();
    click();
    desktop.press({100, 100}, /*inPanel=*/true);
    EXPECT_TRUE(panel().visible);
    desktop.press({kItem.x, kItem.y});  // the item's minimum corner belongs to it
    EXPECT_TRUE(panel().visible);
    desktop.pressElsewhere({kItem.x + 10, kItem.y + 10});
    EXPECT_TRUE(panel().visible);

    desktop.press({kItem.maxX(), kItem.y + 5});  // the maximum edge does not
    EXPECT_FALSE(panel().visible);
}

TEST_F(StatusControllerTest, PressesOutsideHide) {
    auto c = launched();
    click();
    desktop.press({20, 20});
    EXPECT_FALSE(panel().visible);
    EXPECT_FALSE(c->monitoring());

    click();
    click();
    desktop.pressElsewhere({500, 500});
    EXPECT_FALSE(panel().visible);
    EXPECT_FALSE(*c->model().detailsVisible);
}

// With no item frame there is nothing to place against and nothing to spare: the press at 1201,
// 876 would otherwise count as on the item.
TEST_F(StatusControllerTest, WithoutAnAnchorAnyPressOutsideThePanelHides) {
    auto c = launched();
    item().rect = std::nullopt;
    click();
    EXPECT_TRUE(panel().visible);
    EXPECT_EQ(panel().frames, 0);  // opened at its previous frame
    desktop.press({kItem.x + 1, kItem.y + 1});
    EXPECT_FALSE(panel().visible);
}

// A window the window system places (Wayland) still gets the mode's size without an anchor.
TEST_F(StatusControllerTest, APanelTheWindowSystemPlacesIsSizedWithoutAnAnchor) {
    auto c = launched();
    item().rect = std::nullopt;
    // Set after launch, so the controller has to ask when it opens the panel. Only sizes are
    // compared, since no anchor means no position to expect.
    panel().windowSystemPlaces = true;
    click();
    EXPECT_EQ(panel().rect.width, 394);
    EXPECT_EQ(panel().rect.height, 406);
    click();
    EXPECT_EQ(panel().rect.width, 1150);
    EXPECT_EQ(panel().rect.height, 765);
}

// The panel is still made, which is why panel() can be read here, but it stays unconfigured and
// reopening does nothing.
TEST_F(StatusControllerTest, WithoutAStatusItemNothingIsWired) {
    desktop.noTray = true;
    auto c = launched();
    EXPECT_FALSE(c->hasStatusItem());
    EXPECT_EQ(panel().configured, 0);
    EXPECT_FALSE(desktop.screensChanged);
    c->reopen();
    EXPECT_FALSE(panel().visible);
}

TEST_F(StatusControllerTest, CallbacksDoNothingOnceTheControllerIsGone) {
    auto c = launched();
    click();
    ASSERT_TRUE(desktop.local && desktop.global);
    // Copied first because item() and panel() point at objects handed to the controller and cannot
    // be used after the reset. The copied shared pointer keeps the press function callable once
    // its slot is empty.
    auto dismiss = panel().dismiss;
    auto click = item().click;
    auto space = desktop.spaceChanged;
    auto screens = desktop.screensChanged;
    auto local = desktop.local;
    // Drops the last owner. A stored callback holding the controller by shared pointer would keep
    // it and the model alive, and the checks below would fail.
    c.reset();
    // The model goes with it (no callback the desktop still holds keeps it), and so do the
    // monitors of the open panel.
    EXPECT_TRUE(madeModel.expired());
    EXPECT_FALSE(desktop.local);
    EXPECT_FALSE(desktop.global);

    dismiss();
    click();
    space();
    screens();
    (*local)(MouseDown{false, ScreenPoint{1, 1}});
    runtime->advanceAndRun(std::chrono::minutes(5));
    // A click reaching a live controller would have opened the panel and watched presses again.
    EXPECT_FALSE(desktop.local);
    EXPECT_FALSE(desktop.global);
    EXPECT_TRUE(madeModel.expired());
}

struct PlacementCase {
    const char* name;
    ScreenRect anchor;
    ScreenRect visible;
    bool expanded;
    ScreenRect frame;
};

// A is the anchor and V the visible frame less 6 left and right and 5 top and bottom, here up to
// 1434 and 870. The panel's right edge follows the item's, 1233, and its top is the lower of V's
// top and A.minY − 4: 871 against 870 gives 870. On the other screen V's top is −105 and the item
// gives −154, so y = −154 − 406 = −560.
TEST(StatusControllerPlacement, FollowsTheItemInsideTheVisibleFrame) {
    const PlacementCase cases[] = {
        // The usual menu bar: A.minY − 4 lies above V, so the panel hangs 5 below the bar.
        {"menu bar, compact", kItem, kVisible, false, {1233 - 394, 870 - 406, 394, 406}},
        {"menu bar, expanded", kItem, kVisible, true, {1233 - 1150, 870 - 765, 1150, 765}},
        // Right end: the panel's right edge stays 6 inside the visible frame.
        {"right end", {1420, 875, 33, 25}, kVisible, false, {1434 - 394, 464, 394, 406}},
        // Left end: the left edge stays 6 inside.
        {"left end", {2, 875, 33, 25}, kVisible, true, {6, 105, 1150, 765}},
        // V 948 wide: the narrow dashboard, its height clamped to top − V.minY.
        {"960 wide", {900, 875, 33, 25}, {0, 0, 960, 875}, true, {83, 5, 850, 865}},
        // V exactly 970 wide: the wide dashboard, clamped to 970.
        {"982 wide", {900, 875, 33, 25}, {0, 0, 982, 875}, true, {6, 105, 970, 765}},
        // An item below the top of V: the panel hangs 4 below it.
        {"item inside V", {1200, 600, 33, 22}, kVisible, false, {839, 190, 394, 406}},
        // A second screen to the left of and below the main one.
        {"other screen",
         {-200, -150, 33, 25},
         {-1280, -1124, 1280, 1024},
         false,
         {-561, -560, 394, 406}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusController::placement(c.anchor, c.visible, c.expanded), c.frame);
    }
}

// A 1600 × 1000 screen in upward coordinates, with trays at each of its edges.
TEST(StatusControllerPlacement, OpensTowardTheInsideFromATrayAtAnyEdge) {
    // From the bottom the panel opens upward, standing on the higher of margin and item top + 4:
    // max(45, 34) = 45. Unreserved, max(5, 28) = 28.
    const ScreenRect bottomBar{0, 40, 1600, 960};  // a 40-point bar reserved at the bottom
    // From a side bar the panel's top lines up with the item's: 622 − 406 = 216. Expanded, 622 −
    // 765 is negative, so y rises to the margin, 5.
    const ScreenRect leftBar{48, 0, 1552, 1000};   // a 48-point vertical bar on the left
    // The right edge stops at 1552 − 6 = 1546, giving x 1152 or 396. The icon at 980 ends above
    // the upper margin, 995, so y = 995 − 765 = 230.
    const ScreenRect rightBar{0, 0, 1552, 1000};
    // For an item inside the area the room below decides. From y 100 just 96 − 5 = 91 is left, too
    // little for 406, so the panel stands at 126; from y 500 there is 491, so it hangs at 496 −
    // 406 = 90.
    const ScreenRect unreserved{0, 0, 1600, 1000};  // a tray that reserves no room
    const PlacementCase cases[] = {
        // The icon at y 8–30 of a bottom bar: the panel stands 5 above the work area's edge.
        {"bottom bar, compact", {1500, 8, 22, 22}, bottomBar, false, {1128, 45, 394, 406}},
        {"bottom bar, expanded", {1500, 8, 22, 22}, bottomBar, true, {372, 45, 1150, 765}},
        // A bottom tray over the work area: the panel stands 4 above the icon.
        {"bottom tray, unreserved", {1500, 0, 24, 24}, unreserved, false, {1130, 28, 394, 406}},
        {"left bar", {13, 600, 22, 22}, leftBar, false, {54, 216, 394, 406}},
        // Near the bottom of a vertical bar the panel is pushed up into the work area.
        {"left bar, low icon", {13, 20, 22, 22}, leftBar, false, {54, 5, 394, 406}},
        {"left bar, expanded", {13, 600, 22, 22}, leftBar, true, {54, 5, 1150, 765}},
        {"right bar", {1565, 600, 22, 22}, rightBar, false, {1152, 216, 394, 406}},
        {"right bar, expanded", {1565, 980, 22, 22}, rightBar, true, {396, 230, 1150, 765}},
        // An item low inside the work area opens upward, one with room below drops down.
        {"unreserved, low item", {700, 100, 22, 22}, unreserved, false, {328, 126, 394, 406}},
        {"unreserved, high item", {700, 500, 22, 22}, unreserved, false, {328, 90, 394, 406}},
        // Work areas smaller than the panel: clamped to them, never empty.
        {"small, top", {250, 200, 22, 22}, {0, 0, 300, 200}, false, {6, 5, 288, 190}},
        {"small, bottom", {250, -30, 22, 22}, {0, 0, 300, 200}, true, {6, 5, 288, 190}},
        {"small, left", {-30, 100, 22, 22}, {0, 0, 300, 200}, false, {6, 5, 288, 190}},
        {"smaller than the margins", {0, 8, 10, 10}, {0, 0, 10, 8}, false, {0, 0, 10, 4}},
    };
    // In the last row a 10 × 8 area cannot hold margins of 6 and 5 on two sides, so the panel
    // starts at the bare origin, and the gap of 4 under the item at y 8 leaves a height of 4.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusController::placement(c.anchor, c.visible, c.expanded), c.frame);
    }
}

// Wherever the item is, on or off its screen, the panel has a size and stays inside the
// work area; from an item in a bar outside the work area it never covers the item.
TEST(StatusControllerPlacement, AnyAnchorGivesAPanelInsideTheWorkArea) {
    const ScreenRect works[] = {
        {0, 0, 1600, 1000}, {0, 40, 1600, 935}, {30, 0, 900, 700}, {-1280, -1024, 1280, 1000}};
    for (const ScreenRect& work : works) {
        const ScreenRect v = work.insetBy(6, 5);
        // Runs from 100 outside to 100 past the far side, more than the item's 22, so anchors
        // outside, across an edge and inside come up.
        for (double x = work.minX() - 100; x <= work.maxX() + 100; x += 37) {
            for (double y = work.minY() - 100; y <= work.maxY() + 100; y += 29) {
                for (bool expanded : {false, true}) {
                    const ScreenRect a{x, y, 22, 22};
                    const ScreenRect f = StatusController::placement(a, work, expanded);
                    SCOPED_TRACE(testing::Message() << "anchor " << x << "," << y << " work "
                                                    << work.x << "," << work.y);
                    ASSERT_GE(f.width, 1);
                    ASSERT_GE(f.height, 1);
                    EXPECT_GE(f.minX(), v.minX());
                    EXPECT_LE(f.maxX(), v.maxX());
                    EXPECT_GE(f.minY(), v.minY());
                    EXPECT_LE(f.maxY(), v.maxY());
                    // Sharing an edge counts as outside here and as no overlap below. An item
                    // inside the area may be covered when the panel has no room beside it, so that
                    // case is left open.
                    const bool inBar = a.minX() >= work.maxX() || a.maxX() <= work.minX() ||
                                       a.minY() >= work.maxY() || a.maxY() <= work.minY();
                    const bool overlaps = f.minX() < a.maxX() && a.minX() < f.maxX() &&
                                          f.minY() < a.maxY() && a.minY() < f.maxY();
                    if (inBar) {
                        EXPECT_FALSE(overlaps);
                    }
                }
            }
        }
    }
}

TEST(StatusControllerPlacement, ScreenFlipMapsPixelsAndRectanglesConsistently) {
    // A 1000-high main screen; a 22 × 22 tray icon at the window system's (1500, 0).
    const ScreenFlip flip{1000};
    // Upward, a rectangle's minimum y is its lower edge: 1000 − 0 − 22 = 978. Applied again, 1000
    // − 978 − 22 = 0, so one function converts both ways.
    const ScreenRect icon = flip.rect({1500, 0, 22, 22});
    EXPECT_EQ(icon, (ScreenRect{1500, 978, 22, 22}));
    EXPECT_EQ(flip.rect(icon), (ScreenRect{1500, 0, 22, 22}));
    // The first and last pixel rows and columns of the icon are inside, the next are not.
    EXPECT_TRUE(icon.contains(flip.pixel(1500, 0)));
    // The icon spans y 978 to 1000, so row 21 must land at 978 or higher and row 22 below it; a
    // mapping one row off fails here or at row 0.
    EXPECT_TRUE(icon.contains(flip.pixel(1521, 21)));
    EXPECT_FALSE(icon.contains(flip.pixel(1522, 5)));
    EXPECT_FALSE(icon.contains(flip.pixel(1505, 22)));
}

}  // namespace
}  // namespace orvel
