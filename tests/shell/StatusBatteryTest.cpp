#include "model/Published.h"

#include <climits>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QRect>

#include "shell/tray/StatusBattery.h"

namespace orvel {
namespace {

BatterySnapshot snapshot(std::int64_t percent, bool charging, bool plugged = false) {
    BatterySnapshot s;
    s.percent = percent;
    s.isCharging = charging;
    s.externalConnected = plugged;
    s.voltage = 12.1;
    s.amperage = -0.9;
    s.batteryPower = 10.9;
    s.systemLoad = 10.9;
    s.temperature = 30.5;
    s.timeToEmpty = 240;
    return s;
}

TEST(StatusBatteryDerivation, FromSnapshotAndAvailability) {
    struct Case {
        const char* name;
        BatterySnapshot snap;
        bool available;
        StatusBattery expected;
        bool held = false;  // held at a charge limit, as the model judges it
    };
    const Case cases[] = {
        {"plain", snapshot(57, false), true, {57, false}},
        {"charging", snapshot(57, true, true), true, {57, true}},
        {"above range clamps", snapshot(105, false), true, {100, false}},
        {"below range clamps", snapshot(-3, false), true, {0, false}},
        {"zero", snapshot(0, false), true, {0, false}},
        {"full while charging", snapshot(100, true, true), true, {100, true}},
        {"unavailable drops a stale charging flag",
         snapshot(57, true, true),
         false,
         {std::nullopt, false}},
        {"unavailable", snapshot(80, false), false, {std::nullopt, false}},
        {"held at a limit", snapshot(80, false, true), true, {80, false, true}, true},
        {"charging is never held", snapshot(78, true, true), true, {78, true, false}, true},
        {"unavailable is never held",
         snapshot(80, false, true),
         false,
         {std::nullopt, false},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto value = StatusBattery::from(c.snap, c.available, c.held);
        EXPECT_EQ(value.percent, c.expected.percent);
        EXPECT_EQ(value.charging, c.expected.charging);
        EXPECT_EQ(value.held, c.expected.held);
    }
}

TEST(StatusBatteryDerivation, OnlyChargeChargingAndAvailabilityMakeADifferentValue) {
    const BatterySnapshot base = snapshot(57, false);
    const StatusBattery before = StatusBattery::from(base, true);

    struct Change {
        const char* name;
        std::function<void(BatterySnapshot&)> apply;
        bool available;
        bool differs;
    };
    const Change changes[] = {
        {"power",
         [](BatterySnapshot& s) {
             s.batteryPower = 25.3;
             s.systemLoad = 25.3;
         },
         true, false},
        {"voltage and current",
         [](BatterySnapshot& s) {
             s.voltage = 11.4;
             s.amperage = -2.2;
         },
         true, false},
        {"temperature", [](BatterySnapshot& s) { s.temperature = 41.0; }, true, false},
        {"time estimate", [](BatterySnapshot& s) { s.timeToEmpty = std::nullopt; }, true, false},
        {"capacities", [](BatterySnapshot& s) { s.remainingCapacity = 2000; }, true, false},
        {"percent", [](BatterySnapshot& s) { s.percent = 56; }, true, true},
        {"charging", [](BatterySnapshot& s) { s.isCharging = true; }, true, true},
        {"plugged in and charging",
         [](BatterySnapshot& s) {
             s.externalConnected = true;
             s.isCharging = true;
         },
         true, true},
        {"availability", [](BatterySnapshot&) {}, false, true},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        BatterySnapshot next = base;
        c.apply(next);
        EXPECT_EQ(StatusBattery::from(next, c.available) != before, c.differs);
    }

    // Readings above 100 all show 100.
    EXPECT_EQ(StatusBattery::from(snapshot(101, false), true),
              StatusBattery::from(snapshot(130, false), true));
    // Both absent compare equal whatever the stale snapshot said.
    EXPECT_EQ(StatusBattery::from(snapshot(10, true), false),
              StatusBattery::from(snapshot(90, false), false));
}

// The controller's pipeline: latest snapshot and availability, mapped and de-duplicated.
TEST(StatusBatteryDerivation, PipelineRedrawsOnlyOnAVisibleChange) {
    Signal willChange;
    Published<BatterySnapshot> snap(willChange, snapshot(57, false));
    Published<bool> available(willChange, true);
    std::vector<StatusBattery> applied;
    auto token = combineLatest(snap.stream(), available.stream())
                     .map([](const std::pair<BatterySnapshot, bool>& p) {
                         return StatusBattery::from(p.first, p.second);
                     })
                     .removeDuplicates()
                     .sink([&](const StatusBattery& v) { applied.push_back(v); });
    ASSERT_EQ(applied.size(), 1u);  // the first glyph, at subscription

    for (double watts : {9.0, 12.5, 30.0}) {
        BatterySnapshot s = snap.get();
        s.batteryPower = watts;
        snap.set(s);
    }
    EXPECT_EQ(applied.size(), 1u);

    BatterySnapshot charging = snap.get();
    charging.isCharging = true;
    charging.externalConnected = true;
    snap.set(charging);
    snap.set(charging);
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_EQ(applied.back(), (StatusBattery{57, true}));

    available.set(false);
    ASSERT_EQ(applied.size(), 3u);
    EXPECT_EQ(applied.back(), (StatusBattery{std::nullopt, false}));
}

TEST(StatusBatteryText, DescriptionToolTipAndGlyphText) {
    struct Case {
        StatusBattery value;
        QString description;
        QString glyph;
    };
    const Case cases[] = {
        {{57, true}, QStringLiteral("57% · заряжается"), QStringLiteral("57")},
        {{100, false}, QStringLiteral("100%"), QStringLiteral("100")},
        {{100, true}, QStringLiteral("100% · заряжается"), QStringLiteral("100")},
        {{0, false}, QStringLiteral("0%"), QStringLiteral("0")},
        {{80, false, true}, QStringLiteral("80% · заряд удерживается"), QStringLiteral("80")},
        {{std::nullopt, false}, QStringLiteral("Аккумулятор недоступен"), QStringLiteral("—")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description.toStdString());
        EXPECT_EQ(c.value.description(), c.description);
        EXPECT_EQ(c.value.toolTip(), QStringLiteral("Orvel · ") + c.description);
        EXPECT_EQ(c.value.glyphText(), c.glyph);
    }
    EXPECT_EQ(StatusBattery{}.glyphText(), QString(QChar(0x2014)));
}

// --- Drawing

// Total alpha over a rectangle given in points.
long inkIn(const QImage& image, QRectF points) {
    const qreal dpr = image.devicePixelRatio();
    const QRect pixels(QPoint(int(points.left() * dpr), int(points.top() * dpr)),
                       QPoint(int(points.right() * dpr) - 1, int(points.bottom() * dpr) - 1));
    long sum = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) sum += qAlpha(image.pixel(x, y));
    return sum;
}

// The inked pixel bounds inside a rectangle given in points, back in points.
QRectF inkBounds(const QImage& image, QRectF points) {
    const qreal dpr = image.devicePixelRatio();
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
    for (int y = int(points.top() * dpr); y < int(points.bottom() * dpr); ++y)
        for (int x = int(points.left() * dpr); x < int(points.right() * dpr); ++x)
            if (qAlpha(image.pixel(x, y)) > 64) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0) return {};
    return QRectF(left / dpr, top / dpr, (right + 1 - left) / dpr, (bottom + 1 - top) / dpr);
}

class StatusBatteryImage : public ::testing::TestWithParam<qreal> {
  protected:
};

// Above and below the nub, where only the bolt reaches.
const QRectF kAboveNub(25.0, 2.0, 4.0, 2.0);
const QRectF kBelowNub(25.0, 10.0, 4.0, 2.0);
const QRectF kNubCore(26.0, 5.5, 1.0, 3.0);
// Inside the body's stroke.
const QRectF kTextArea(2.0, 2.0, 21.0, 10.0);

TEST_P(StatusBatteryImage, SizeAndMaskFormat) {
    const qreal dpr = GetParam();
    const QImage image = StatusBattery{64, false}.image(dpr);
    EXPECT_EQ(image.size(), QSize(int(29 * dpr), int(14 * dpr)));
    EXPECT_EQ(image.deviceIndependentSize(), QSizeF(29, 14));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    // A mask: every pixel is black, only its alpha varies.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            ASSERT_EQ(qRed(p) | qGreen(p) | qBlue(p), 0) << x << "," << y;
        }
    // Nothing outside the body and the nub: the right edge column past the nub is empty.
    EXPECT_EQ(inkIn(image, QRectF(28.0, 0.0, 1.0, 14.0)), 0);
}

TEST_P(StatusBatteryImage, NubWhenNotChargingBoltWhenCharging) {
    const qreal dpr = GetParam();
    for (const StatusBattery value : {StatusBattery{64, false}, StatusBattery{100, false},
                                      StatusBattery{std::nullopt, false}}) {
        SCOPED_TRACE(value.description().toStdString());
        const QImage image = value.image(dpr);
        EXPECT_EQ(inkIn(image, kAboveNub), 0);
        EXPECT_EQ(inkIn(image, kBelowNub), 0);
        // The nub's middle is solid.
        EXPECT_EQ(inkIn(image, kNubCore),
                  long(255 * kNubCore.width() * kNubCore.height() * dpr * dpr));
    }
    for (const StatusBattery value : {StatusBattery{45, true}, StatusBattery{100, true}}) {
        SCOPED_TRACE(value.description().toStdString());
        const QImage image = value.image(dpr);
        EXPECT_GT(inkIn(image, kAboveNub), 255 * 0.25 * dpr * dpr);
        EXPECT_GT(inkIn(image, kBelowNub), 255 * 0.25 * dpr * dpr);
        const QRectF bolt = inkBounds(image, QRectF(25.0, 0, 4.0, 14));
        // The tips are thin: at 1x their faint pixels fall under the ink threshold.
        const qreal tolerance = 1.6 / dpr + 0.2;
        EXPECT_NEAR(bolt.left(), 25.1, tolerance);
        EXPECT_NEAR(bolt.top(), 14 - 11.5, tolerance);
        EXPECT_NEAR(bolt.bottom(), 14 - 2.5, tolerance);
    }
}

TEST_P(StatusBatteryImage, BodyStrokeIsCrispAtTheScale) {
    const qreal dpr = GetParam();
    const QImage image = StatusBattery{64, false}.image(dpr);
    // The stroke covers 0.25 … 1.25 pt. At 2x its middle pixel row is solid; at 1x it falls
    // three quarters into the first row and one quarter into the second.
    const int mid = int(12.5 * dpr);
    if (dpr == 2.0) {
        EXPECT_EQ(qAlpha(image.pixel(mid, 1)), 255);
        EXPECT_EQ(qAlpha(image.pixel(1, int(7 * dpr))), 255);
        EXPECT_EQ(qAlpha(image.pixel(mid, image.height() - 2)), 255);
        EXPECT_EQ(qAlpha(image.pixel(mid, 3)), 0);
    } else {
        EXPECT_NEAR(qAlpha(image.pixel(mid, 0)), 191, 16);
        EXPECT_NEAR(qAlpha(image.pixel(mid, 1)), 64, 16);
        EXPECT_EQ(qAlpha(image.pixel(mid, 2)), 0);
    }
    // Rounded corners: the corner pixel itself stays clear.
    EXPECT_LT(qAlpha(image.pixel(0, 0)), 40);
}

TEST_P(StatusBatteryImage, TextIsCentredInTheBody) {
    const qreal dpr = GetParam();
    for (int percent : {5, 64, 100}) {
        SCOPED_TRACE(percent);
        const QImage image = StatusBattery{percent, false}.image(dpr);
        const QRectF text = inkBounds(image, kTextArea);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_NEAR(text.center().x(), 12.5, 0.75);
        EXPECT_NEAR(text.center().y(), 7.0, 0.75);
        // Digits of 10.5 pt semibold: cap height near 7.6 pt.
        EXPECT_NEAR(text.height(), 7.7, 0.8);
    }
    // The dash is a thin bar across the middle, and only that.
    const QImage dash = StatusBattery{}.image(dpr);
    const QRectF bar = inkBounds(dash, kTextArea);
    ASSERT_FALSE(bar.isEmpty());
    EXPECT_LT(bar.height(), 2.0);
    EXPECT_GT(bar.width(), 8.0);
    EXPECT_NEAR(bar.center().x(), 12.5, 0.75);
    EXPECT_NEAR(bar.center().y(), 7.5, 1.0);
}

TEST_P(StatusBatteryImage, DigitsKeepTheirWidthWhateverTheFigure) {
    const qreal dpr = GetParam();
    // With equal cells, "11" and "88" start and end at the same cell boundaries; with
    // proportional digits "11" would be much narrower.
    const QRectF ones = inkBounds(StatusBattery{11, false}.image(dpr), kTextArea);
    const QRectF eights = inkBounds(StatusBattery{88, false}.image(dpr), kTextArea);
    EXPECT_NEAR(ones.center().x(), eights.center().x(), 0.75);
    // A "1" is narrow but sits in a full cell: the gap between the two ones is wide.
    EXPECT_GT(ones.width(), 0.75 * eights.width());
}

INSTANTIATE_TEST_SUITE_P(Scales, StatusBatteryImage, ::testing::Values(1.0, 2.0));

class StatusBatteryTray : public ::testing::Test {
  protected:
};

TEST_F(StatusBatteryTray, SquareTintedAndCentred) {
    const StatusBattery value{64, false};
    for (qreal dpr : {1.0, 2.0}) {
        for (const QColor& color : {QColor(Qt::white), QColor(Qt::black)}) {
            const QImage image = value.trayImage(22, dpr, color);
            ASSERT_EQ(image.size(), QSize(int(22 * dpr), int(22 * dpr)));
            QRect ink;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb p = image.pixel(x, y);
                    // Opaque pixels carry exactly the tint.
                    if (qAlpha(p) == 255) {
                        ASSERT_EQ(QColor(p).rgb(), color.rgb());
                    }
                    if (qAlpha(p) > 96) ink |= QRect(x, y, 1, 1);
                }
            // The glyph spans the width and sits in the vertical middle.
            EXPECT_LE(ink.left(), int(1 * dpr));
            EXPECT_GE(ink.right(), int(20 * dpr));
            EXPECT_NEAR(ink.top(), image.height() - 1 - ink.bottom(), 1.0 * dpr);
            EXPECT_GT(ink.top(), int(4 * dpr));
        }
    }
    const QIcon icon = value.trayIcon(Qt::white);
    const QPixmap small = icon.pixmap(QSize(22, 22), 1.0);
    const QPixmap large = icon.pixmap(QSize(22, 22), 2.0);
    EXPECT_EQ(small.size(), QSize(22, 22));
    EXPECT_EQ(large.size(), QSize(44, 44));
}

// The menu bar's icon: the mask flag is what makes the toolkit hand it over as a template
// image, and both scales must be the glyph itself, not a scaled copy.
TEST_F(StatusBatteryTray, TemplateIconIsTheMaskAtBothScales) {
    const StatusBattery value{57, true};
    const QIcon icon = value.templateIcon();
    EXPECT_TRUE(icon.isMask());
    for (qreal dpr : {1.0, 2.0}) {
        const QImage image = icon.pixmap(QSize(29, 14), dpr)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(image.size(), QSize(int(29 * dpr), int(14 * dpr)));
        QImage expected = value.image(dpr);
        expected.setDevicePixelRatio(image.devicePixelRatio());
        EXPECT_EQ(image, expected) << dpr;
    }
}

TEST_F(StatusBatteryTray, BoltStaysVisibleInASmallSlot) {
    // Right of the body and above the nub: only the bolt reaches there.
    for (qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        const QRectF aboveNub(19.5, 5.0, 2.5, 4.0);
        const long bolt = inkIn(StatusBattery{45, true}.trayImage(22, dpr, Qt::black), aboveNub);
        const long nub = inkIn(StatusBattery{45, false}.trayImage(22, dpr, Qt::black), aboveNub);
        EXPECT_EQ(nub, 0);
        EXPECT_GT(bolt, 255 * 1.2) << bolt;
    }
}

// The inked (more than half covered) device pixels of an image within some of its columns.
struct Ink {
    QRect bounds;
    int pixels = 0;
};
Ink inkInColumns(const QImage& image, int left, int right) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = left; x < right; ++x)
            if (qAlpha(image.pixel(x, y)) > 128) {
                ink.bounds |= QRect(x, y, 1, 1);
                ++ink.pixels;
            }
    return ink;
}

// The separate inked runs along one row between two columns.
int runsInRow(const QImage& image, int y, int left, int right) {
    int runs = 0;
    bool inRun = false;
    for (int x = left; x < right; ++x) {
        const bool inked = qAlpha(image.pixel(x, y)) > 128;
        if (inked && !inRun) ++runs;
        inRun = inked;
    }
    return runs;
}

// Held at a limit on the adapter: a plug where the bolt goes, prongs up and cord down. At the
// tray's sizes it must not pass for the nub: it is bolder and twice as tall, its two prongs
// stand apart where there is room for a gap, and the body and the figure are left as they are.
TEST_F(StatusBatteryTray, HeldShowsAPlugThatReadsAtTraySizes) {
    struct Size {
        int side;
        qreal dpr;
        bool roomForAGap;  // 16 px at 1x leaves two columns beside the body
    };
    const Size sizes[] = {
        {16, 1.0, false}, {22, 1.0, true}, {24, 1.0, true}, {16, 2.0, true}, {22, 2.0, true},
    };
    for (const Size& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.side << " px at " << size.dpr << "x");
        for (int percent : {80, 100}) {
            SCOPED_TRACE(percent);
            const QImage held =
                StatusBattery{percent, false, true}.trayImage(size.side, size.dpr, Qt::black);
            const QImage plain =
                StatusBattery{percent, false}.trayImage(size.side, size.dpr, Qt::black);
            // The first device column mostly right of the body's stroke (24.75 of 29 points).
            const int beside = int(std::lround(24.75 / 29.0 * size.side * size.dpr));
            const Ink plug = inkInColumns(held, beside, held.width());
            const Ink nub = inkInColumns(plain, beside, plain.width());
            ASSERT_GT(nub.pixels, 0);
            EXPECT_GE(plug.pixels, 2 * nub.pixels) << nub.pixels;
            EXPECT_GE(plug.bounds.height(), 14.0 / 29.0 * size.side * size.dpr / 2);
            EXPECT_GE(plug.bounds.height(), 2 * nub.bounds.height()) << nub.bounds.height();
            const int top = plug.bounds.top(), bottom = plug.bounds.bottom();
            EXPECT_EQ(runsInRow(held, top, beside, held.width()), size.roomForAGap ? 2 : 1);
            // The cord: one run, narrower than the plug.
            EXPECT_EQ(runsInRow(held, bottom, beside, held.width()), 1);
            EXPECT_LT(inkInColumns(held.copy(0, bottom, held.width(), 1), beside, held.width())
                          .bounds.width(),
                      plug.bounds.width());
            // Left of the plug, the body and the figure are the plain glyph's.
            EXPECT_EQ(held.copy(0, 0, beside, held.height()),
                      plain.copy(0, 0, beside, plain.height()));
        }
    }
}

TEST_F(StatusBatteryTray, ForegroundContrastsWithTheTray) {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
    QPalette mid;
    mid.setColor(QPalette::Window, QColor(0x60, 0x60, 0x60));
    EXPECT_EQ(trayForeground(dark), QColor(Qt::white));
    EXPECT_EQ(trayForeground(light), QColor(Qt::black));
    EXPECT_EQ(trayForeground(mid), QColor(Qt::white));
}

}  // namespace
}  // namespace orvel
