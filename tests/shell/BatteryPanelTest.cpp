/*
 * Checks when BatteryPanel builds its content, where its window lands and which theme the content
 * gets. The fixture feeds a BatteryModel with fixed readings, drives it by a ManualRuntime and
 * hosts the panel on it. Model and state changes reach the content through the Qt event loop, so
 * the tests let events run before they compare the rebuild counter. Steps made without letting
 * events run in between count as one turn.
 */
#include "shell/panel/BatteryPanel.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>

#include <memory>

#include "model/ManualRuntime.h"

namespace orvel {
namespace {

// Has nothing to report: the readings come from the readers the fixture passes in, which ignore
// the machine they are given.
class NoBattery : public Machine {
  public:
    std::optional<PropertySet> batteryProperties() const override { return std::nullopt; }
    double timeRemainingEstimate() const override { return -1; }
    std::optional<std::string> hwModel() const override { return std::nullopt; }
    std::string toolPath(std::string_view fixed) const override { return std::string(fixed); }
};

class BatteryPanelTest : public ::testing::Test {
  protected:
    // Moves Qt's standard paths to its test locations before the first panel is made, away from
    // the user's own files.
    static void SetUpTestSuite() { QStandardPaths::setTestModeEnabled(true); }

    BatteryPanelTest() {
        BatteryModel::Readers readers;
        readers.battery = [](const Machine&) {
            BatterySnapshot s;
            s.percent = 64;
            return std::optional<BatterySnapshot>(s);
        };
        readers.settings = [](const Machine&) { return std::vector<PowerSetting>{}; };
        readers.preventers = [](const Machine&) { return std::vector<std::string>{}; };
        readers.session = [](const Machine&) { return std::optional<BatterySession>{}; };
        readers.apps = [](const Machine&) { return std::vector<AppEnergy>{}; };
        readers.identity = [](const Machine&) { return BatteryIdentity{}; };
        model = BatteryModel::create(runtime, std::make_shared<NoBattery>(), readers);
        panel.configure();
        panel.host(
            state, *model, [] {}, [] {});
        // Delivers what the set-up posted, so that it does not mix with the events a test causes.
        QCoreApplication::processEvents();
    }

    // Advances the runtime by two seconds but leaves Qt's events waiting, so several ticks can
    // fall into one turn.
    void tick() { runtime->advanceAndRun(std::chrono::seconds(2)); }

    // The order matters: members are destroyed from the last to the first, so the panel goes
    // before the state and the model it was given.
    std::shared_ptr<ManualRuntime> runtime = std::make_shared<ManualRuntime>();
    std::shared_ptr<BatteryModel> model;
    PanelState state;
    BatteryPanel panel;
};

// The counter goes from 0 while hidden to 1 on showing, 2 after two ticks and a state change in
// one turn, and 3 on closing, where it stays.
TEST_F(BatteryPanelTest, RebuildsOnlyWhileShownAndOncePerTurn) {
    // Content is also made unshown some time after start-up, as the next test checks, so 0 holds
    // only this early.
    const int initial = panel.rebuilds();
    EXPECT_EQ(initial, 0) << "nothing is built before the panel first shows";
    EXPECT_EQ(panel.hostingView(), nullptr);
    for (int i = 0; i < 5; ++i) tick();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.rebuilds(), initial) << "hidden: no rebuild";

    panel.makeKeyAndOrderFront();
    QCoreApplication::processEvents();
    const int shown = panel.rebuilds();
    EXPECT_EQ(shown, initial + 1) << "showing brings the stale content up to date once";

    tick();
    tick();
    state.expanded.set(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.rebuilds(), shown + 1) << "changes in one turn coalesce";

    panel.orderOut();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.rebuilds(), shown + 2) << "closing settles the content once";
    tick();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.rebuilds(), shown + 2) << "hidden: no rebuild";
}

TEST_F(BatteryPanelTest, ContentIsReadyBeforeTheFirstClick) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    panel.setFrame({100, 50, 394, 406});
    // Start-up over: the content is made and laid out without showing the window.
    QElapsedTimer waited;
    // Real time, not the runtime's: no tick is made here, and the event loop alone has to bring
    // the content about.
    waited.start();
    while (waited.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_NE(panel.hostingView(), nullptr);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.rebuilds(), 1);
    EXPECT_NE(panel.hostingView()->layoutTree(), nullptr);
    EXPECT_EQ(panel.hostingView()->size(), QSize(394, 406));
    // Nothing changed since: showing it builds nothing again.
    panel.makeKeyAndOrderFront();
    EXPECT_EQ(panel.rebuilds(), 1);
    EXPECT_TRUE(panel.isVisible());
    // Frames count upwards from the screen's lower edge, Qt downwards from the top.
    // QRect::bottom() is the last row inside, hence the + 1: on a screen 800 high at the origin it
    // is 799, and the window's top is 799 + 1 - 50 - 406 = 344.
    EXPECT_EQ(panel.geometry().topLeft(), QPoint(100, screen.bottom() + 1 - 50 - 406));
}

TEST_F(BatteryPanelTest, FramesAreInUpwardScreenCoordinates) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const ScreenRect frame{100, 50, 394, 406};
    panel.setFrame(frame);
    EXPECT_EQ(panel.geometry(), QRect(100, screen.bottom() + 1 - 50 - 406, 394, 406));
    // The frame has to come back unchanged, so the conversion must be exact both ways.
    EXPECT_EQ(panel.frame(), frame);
    panel.makeKeyAndOrderFront();
    // Already at the window's size for the first build, before any layout pass of the window.
    EXPECT_EQ(panel.hostingView()->size(), QSize(394, 406));
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.hostingView()->size(), QSize(394, 406)) << "the content fills the window";
    panel.orderOut();
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(BatteryPanelTest, TheChosenThemeSetsTheContentsColourScheme) {
    panel.setTheme(OrvelTheme::light);
    panel.makeKeyAndOrderFront();
    EXPECT_EQ(panel.hostingView()->environment().colorScheme(), ui::ColorScheme::light);
    panel.setTheme(OrvelTheme::dark);
    // Read without letting events run: a theme set while the panel shows applies at once.
    EXPECT_EQ(panel.hostingView()->environment().colorScheme(), ui::ColorScheme::dark);

    // A change while hidden reaches the content when it shows again.
    panel.orderOut();
    panel.setTheme(OrvelTheme::light);
    panel.makeKeyAndOrderFront();
    EXPECT_EQ(panel.hostingView()->environment().colorScheme(), ui::ColorScheme::light);
}

}  // namespace
}  // namespace orvel
