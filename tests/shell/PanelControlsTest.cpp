// The two bridged controls of the panel: the expand button and the appearance switch.

#include "shell/panel/ExpandButton.h"
#include "shell/panel/ThemeSwitch.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>

#include "TemporarySettings.h"
#include "ui/Hosting.h"
#include "ui/Layout.h"

namespace orvel {
namespace {

using namespace orvel::ui;

// Each helper opens its own short-lived QSettings on the same key, so a test can see what the
// switch left there, or plant another value first to tell a write from no write.
class PanelControlsTest : public TemporarySettingsTest {
  protected:
    // An absent key gives an invalid QVariant, which the tests take as "nothing was written"; a
    // stored empty string would still be valid.
    static QVariant stored() {
        return QSettings(QStringLiteral("Orvel"), QStringLiteral("Orvel"))
            .value(QStringLiteral("appearance"));
    }
    static void store(const QString& text) {
        QSettings(QStringLiteral("Orvel"), QStringLiteral("Orvel"))
            .setValue(QStringLiteral("appearance"), text);
    }
    // The search is recursive, so the control is found however deep the host nests it. The result
    // is null when the host has built no such control, so callers assert on it before use; the
    // host's widget tree keeps the ownership.
    template <class W>
    static W* bridged(HostingView& host) {
        const auto all = host.findChildren<W*>();
        return all.isEmpty() ? nullptr : all.front();
    }
};

TEST_F(PanelControlsTest, ExpandButtonSizeThatFits) {
    const View button = expandButton([] {});
    LayoutContext ctx;
    const Environment env;
    // With no proposal the button is 200 by 40. A proposed width is taken as it is, while a
    // proposed height is ignored: 366 by 100 still gives 366 by 40.
    EXPECT_EQ(ctx.measure(button, Proposal{}, env), QSizeF(200, 40));
    EXPECT_EQ(ctx.measure(button, Proposal{366.0, std::nullopt}, env), QSizeF(366, 40));
    EXPECT_EQ(ctx.measure(button, Proposal{366.0, 100.0}, env), QSizeF(366, 40));
}

// The colour of most pixels of an image (the fill), and whether `text` appears in it.
QColor dominant(const QImage& img) {
    // Pixels are counted by their full ARGB value, so a translucent edge pixel is not added to the
    // solid fill. The image must not be empty, because the largest entry is dereferenced
    // unchecked; on a tie the lower value wins. The returned QColor is opaque whatever alpha was
    // counted.
    std::map<QRgb, int> counts;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) ++counts[img.pixel(x, y)];
    return QColor(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                      return a.second < b.second;
                  })->first);
}
bool contains(const QImage& img, QColor c) {
    // QColor::rgb() carries full alpha, so only an opaque pixel of exactly this colour matches.
    // Blended glyph edges do not count: at least one pixel must be fully covered.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == c.rgb()) return true;
    return false;
}

TEST_F(PanelControlsTest, ExpandButtonIsRecolouredWithTheScheme) {
    ui::ColorScheme scheme = ui::ColorScheme::dark;
    // The builder captures `scheme` by reference and reads it on each run, so assigning it and
    // calling rebuildNow() restyles the button.
    HostingView host([&] { return expandButton([] {}).colorScheme(scheme); });
    host.resize(366, 40);
    host.rebuildNow();
    auto* control = bridged<ExpandControl>(host);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->text(), "Все показатели");
    EXPECT_EQ(control->accessibleName(), "Все показатели");
    EXPECT_EQ(control->font().family(), "Inter");
    EXPECT_EQ(control->font().pixelSize(), 15);
    EXPECT_EQ(control->font().weight(), QFont::DemiBold);

    struct Expect {
        ui::ColorScheme scheme;
        QColor fill, text;
    };
    // Dark comes twice to check the way back from light as well. The control found above is used
    // through all three rebuilds, so a rebuild must recolour that widget and not replace it.
    for (const Expect& e : {Expect{ui::ColorScheme::dark, QColor(130, 232, 186), Qt::black},
                            Expect{ui::ColorScheme::light, QColor(23, 94, 69), Qt::white},
                            Expect{ui::ColorScheme::dark, QColor(130, 232, 186), Qt::black}}) {
        scheme = e.scheme;
        host.rebuildNow();
        // Drawn as the panel draws it, over whatever lies beneath.
        QImage img(control->size(), QImage::Format_ARGB32);
        // A new QImage has undefined contents, and the corner check below needs alpha 0 wherever
        // the button paints nothing. For the same reason render() is given DrawChildren alone,
        // without the window background.
        img.fill(Qt::transparent);
        control->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        ASSERT_EQ(img.size(), QSize(366, 40));
        EXPECT_EQ(dominant(img).rgb(), e.fill.rgb());
        EXPECT_TRUE(contains(img, e.text)) << "the title in the text colour";
        EXPECT_EQ(expandColors(e.scheme).fill.rgb(), e.fill.rgb());
        EXPECT_EQ(expandColors(e.scheme).text.rgb(), e.text.rgb());
        // Rounded corners: nothing drawn in the very corner.
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    }
}

TEST_F(PanelControlsTest, FirstClickOnAnInactiveToolWindowExpands) {
    int expands = 0;
    HostingView host([&] { return expandButton([&] { ++expands; }).frame(366, 40); });
    host.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    host.resize(366, 40);
    host.show();
    host.rebuildNow();
    // Another window takes the activation away from the panel.
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    QApplication::processEvents();
    // The test means something only while the panel is inactive, so a platform that leaves it
    // active stops here.
    ASSERT_FALSE(host.isActiveWindow());

    auto* control = bridged<ExpandControl>(host);
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->isVisible());
    // The events go to the native window, not to the button, so Qt's own dispatch has to find the
    // child under the pointer as for a real click. The handle exists only once the host has been
    // shown.
    QWindow* window = host.windowHandle();
    ASSERT_NE(window, nullptr);
    const QPointF at = QPointF(control->mapTo(&host, QPoint(180, 20)));
    QMouseEvent press(QEvent::MouseButtonPress, at, host.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The buttons argument is the state after the event: the left button is still down in the
    // press and none is down in the release.
    QMouseEvent release(QEvent::MouseButtonRelease, at, host.mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    QApplication::sendEvent(window, &release);
    // Exactly one: the click is neither used up by activating the window nor counted twice.
    EXPECT_EQ(expands, 1);
}

TEST_F(PanelControlsTest, ThemeSwitchSelectsStoresAndFollowsTheState) {
    PanelState state;
    ASSERT_EQ(state.theme.get(), OrvelTheme::dark);
    HostingView host([&] { return themeSwitch(state).fixedSize(); });
    host.resize(300, 40);
    host.rebuildNow();
    auto* control = bridged<SegmentedControl>(host);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->accessibleName(), "Тема оформления");
    ASSERT_EQ(control->segmentCount(), 3);
    EXPECT_EQ(control->segment(0)->text(), "Тёмная");
    EXPECT_EQ(control->segment(1)->text(), "Светлая");
    EXPECT_EQ(control->segment(2)->text(), "Системная");
    EXPECT_EQ(control->selectedSegment(), 0);
    EXPECT_FALSE(stored().isValid()) << "showing the switch writes nothing";

    // One click must do both things: change the shared state and write the theme's name to the
    // settings.
    control->segment(1)->click();
    EXPECT_EQ(state.theme.get(), OrvelTheme::light);
    EXPECT_EQ(stored().toString(), "Светлая");

    // Picking the selected segment again stores it again.
    store(QStringLiteral("Системная"));
    // The setting was just changed behind the switch's back, so "Светлая" can only return through
    // this click, although the theme itself stays the same.
    control->segment(1)->click();
    EXPECT_EQ(state.theme.get(), OrvelTheme::light);
    EXPECT_EQ(stored().toString(), "Светлая");

    // A change from elsewhere selects its segment without running the action.
    store(QStringLiteral("Тёмная"));
    std::vector<OrvelTheme> seen;
    auto sub = state.theme.stream().sink([&](const OrvelTheme& t) { seen.push_back(t); });
    // Subscribing delivers the current theme at once; clearing leaves only what the change below
    // sends.
    seen.clear();
    state.theme.set(OrvelTheme::system);
    host.rebuildNow();
    EXPECT_EQ(control->selectedSegment(), 2);
    EXPECT_EQ(seen, std::vector<OrvelTheme>{OrvelTheme::system});
    // The planted "Тёмная" is still there, so moving the selection from the state did not run the
    // storing action.
    EXPECT_EQ(stored().toString(), "Тёмная");
}

TEST_F(PanelControlsTest, ThemeSwitchSelectsTheFirstSegmentForAnUnknownTheme) {
    const auto control = themeSegments();
    updateThemeSegments(*control, OrvelTheme::light);
    EXPECT_EQ(control->selectedSegment(), 1);
    // The value 42 matches no theme. The control starts from segment 1, so a 0 afterwards shows
    // that the selection was really moved.
    updateThemeSegments(*control, static_cast<OrvelTheme>(42));
    EXPECT_EQ(control->selectedSegment(), 0);

    // Nothing selected: the action does nothing.
    PanelState state;
    // Light is not the first segment's theme, so treating "no selection" as index 0 would show up
    // as a change to dark.
    state.theme.set(OrvelTheme::light);
    ThemeCoordinator coordinator(state);
    const auto none = themeSegments();
    coordinator.selectTheme(none.get());
    EXPECT_EQ(state.theme.get(), OrvelTheme::light);
    EXPECT_FALSE(stored().isValid());
}

TEST_F(PanelControlsTest, ThemeSwitchIsSmallAndKeepsItsSizeWhenScaled) {
    PanelState state;
    qreal scale = 1;
    HostingView host(
        [&] { return themeSwitch(state).fixedSize().scaleEffect(scale, UnitPoint::topLeading()); });
    host.resize(300, 60);
    host.rebuildNow();
    auto* control = bridged<SegmentedControl>(host);
    ASSERT_NE(control, nullptr);
    const QSizeF full = control->unscaledSize();
    // The bounds are loose, since the exact size depends on how the labels are measured.
    EXPECT_LE(full.height(), 26);
    EXPECT_GE(full.height(), 16);
    EXPECT_GE(full.width(), 120);
    EXPECT_LE(full.width(), 260);
    scale = 0.75;
    host.rebuildNow();
    // The second rebuild starts from a control that is already shrunk. If its size were taken from
    // the scaled geometry it would shrink again: 200 wide would become 150, then about 112.
    // Instead the unscaled width must stay near 200 and the geometry near 150.
    host.rebuildNow();
    EXPECT_NEAR(control->unscaledSize().width(), full.width(), 3);
    EXPECT_NEAR(control->geometry().width(), full.width() * 0.75, 3);
}

}  // namespace
}  // namespace orvel
