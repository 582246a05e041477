#include "shell/tray/StatusBattery.h"

#include <algorithm>
#include <cmath>

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPolygonF>
#include <QRawFont>
#include <QSystemTrayIcon>
#include <QTransform>

namespace orvel {

namespace {

constexpr qreal kTextSize = 10.5;
const QChar kDash(0x2014);

// Glyph outlines of the few characters the glyph can show, taken once from the font at the
// text size (one unit = one point). Plain paths, so nothing holds on to the font engine.
struct GlyphFont {
    qreal ascent = 0;
    qreal lineHeight = 0;
    qreal digitCell = 0;  // the widest digit's advance: every digit gets this cell
    struct Glyph {
        QPainterPath path;
        qreal advance = 0;
    };
    QHash<QChar, Glyph> glyphs;
};

QRawFont loadRawFont() {
    // Inter semibold, straight from its file when the usual package is there; else whatever
    // the font database matches for the family.
    static const char* const files[] = {
        "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf",
        "/usr/share/fonts/truetype/inter/Inter-SemiBold.ttf",
    };
#ifdef Q_OS_MACOS
    // The application bundle carries its fonts.
    const QString bundled = QCoreApplication::applicationDirPath() +
                            QStringLiteral("/../Resources/fonts/Inter-SemiBold.otf");
    if (QFile::exists(bundled)) {
        QRawFont raw(bundled, kTextSize, QFont::PreferNoHinting);
        if (raw.isValid()) return raw;
    }
#endif
    for (const char* file : files) {
        if (!QFile::exists(QString::fromLatin1(file))) continue;
        QRawFont raw(QString::fromLatin1(file), kTextSize, QFont::PreferNoHinting);
        if (raw.isValid()) return raw;
    }
    QFont font(QStringLiteral("Inter"));
    font.setWeight(QFont::DemiBold);
    font.setHintingPreference(QFont::PreferNoHinting);
    QRawFont raw = QRawFont::fromFont(font);
    if (raw.isValid()) raw.setPixelSize(kTextSize);
    return raw;
}

const GlyphFont& glyphFont() {
    // Main thread only. A failed load (no application object yet) is tried again next time.
    static GlyphFont font;
    static bool loaded = false;
    if (!loaded) {
        const QRawFont raw = loadRawFont();
        if (!raw.isValid()) return font;
        loaded = true;
        font.ascent = raw.ascent();
        font.lineHeight = raw.ascent() + raw.descent() + raw.leading();
        const QString chars = QStringLiteral("0123456789") + kDash;
        for (QChar ch : chars) {
            const auto indexes = raw.glyphIndexesForString(QString(ch));
            if (indexes.size() != 1) continue;
            const auto advances = raw.advancesForGlyphIndexes(indexes);
            GlyphFont::Glyph glyph{raw.pathForGlyph(indexes[0]), advances.value(0).x()};
            font.glyphs.insert(ch, glyph);
            if (ch.isDigit()) font.digitCell = std::max(font.digitCell, glyph.advance);
        }
    }
    return font;
}

qreal advanceOf(const GlyphFont& font, QChar ch) {
    if (ch.isDigit()) return font.digitCell;
    return font.glyphs.value(ch).advance;
}

// The glyph's vector shapes in on-screen coordinates (y down). The box is symmetric top to
// bottom, so the rectangles keep their numbers; the bolt's y values are mirrored.
const QRectF kBody(0.75, 0.75, 23.5, 12.5);
constexpr qreal kBodyRadius = 2.75;
const QRectF kNub(25.75, 4.75, 2.0, 4.5);
constexpr qreal kNubRadius = 1.0;
constexpr qreal kHeight = 14.0;

// A plug where the bolt goes while charging, prongs up and cord down: on the adapter, the
// charge held. About as tall as the bolt, so that it cannot pass for the nub.
const QRectF kPlugParts[] = {
    {25.2, 2.6, 1.2, 2.8},  // the prongs
    {27.8, 2.6, 1.2, 2.8},
    {25.2, 5.4, 3.8, 3.8},  // the body
    {26.5, 9.2, 1.2, 2.7},  // the cord
};

// Each part's edges on whole device pixels, a pixel at least: in a tray-sized icon the prongs
// would otherwise blur into one block with the gap between them.
QPainterPath plugPath(const QTransform& device) {
    QPainterPath plug;
    plug.setFillRule(Qt::WindingFill);
    bool invertible = false;
    const QTransform back = device.inverted(&invertible);
    for (const QRectF& part : kPlugParts) {
        if (!invertible) {
            plug.addRect(part);
            continue;
        }
        const QRectF pixels = device.mapRect(part);
        const qreal left = std::round(pixels.left());
        const qreal top = std::round(pixels.top());
        const qreal right = std::max(std::round(pixels.right()), left + 1);
        const qreal bottom = std::max(std::round(pixels.bottom()), top + 1);
        plug.addRect(back.mapRect(QRectF(QPointF(left, top), QPointF(right, bottom))));
    }
    return plug;
}

QPolygonF boltPolygon() {
    const QPointF up[] = {{28.5, 11.5}, {25.1, 6.5}, {26.75, 6.5},
                          {26.0, 2.5},  {29.0, 8.0}, {27.4, 8.0}};
    QPolygonF polygon;
    for (const QPointF& p : up) polygon << QPointF(p.x(), kHeight - p.y());
    return polygon;
}

}  // namespace

StatusBattery StatusBattery::from(const BatterySnapshot& snap, bool available, bool held) {
    if (!available) return {};
    const auto clamped = std::clamp<std::int64_t>(snap.percent, 0, 100);
    return {static_cast<int>(clamped), snap.isCharging, held && !snap.isCharging};
}

QString StatusBattery::description() const {
    if (!percent) return QStringLiteral("Аккумулятор недоступен");
    QString text = QString::number(*percent) + QLatin1Char('%');
    if (charging) text += QStringLiteral(" · заряжается");
    if (held) text += QStringLiteral(" · заряд удерживается");
    return text;
}

QString StatusBattery::toolTip() const {
    return spokenStatus(QStringLiteral("Orvel"), description());
}

QString spokenStatus(const QString& label, const QString& value) {
    return value.isEmpty() ? label : label + QStringLiteral(" · ") + value;
}

QString StatusBattery::glyphText() const {
    return percent ? QString::number(*percent) : QString(kDash);
}

void StatusBattery::paint(QPainter& painter, const QColor& color) const {
    paintGlyph(painter, color, false);
}

void StatusBattery::paintGlyph(QPainter& painter, const QColor& color, bool smallSlot) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);

    QPainterPath body;
    body.addRoundedRect(kBody, kBodyRadius, kBodyRadius);
    painter.strokePath(body, QPen(color, 1.0));

    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    if (charging) {
        // Below about a pixel per point the bolt's thin strokes fade out; a tray icon that
        // small outlines it with a hairline of one device pixel to keep it readable.
        const qreal pixelsPerPoint = std::abs(painter.deviceTransform().m11());
        if (smallSlot && pixelsPerPoint > 0 && pixelsPerPoint < 1.25) {
            QPen hairline(color, 1.0 / pixelsPerPoint);
            hairline.setJoinStyle(Qt::MiterJoin);
            painter.setPen(hairline);
        }
        painter.drawPolygon(boltPolygon());
        painter.setPen(Qt::NoPen);
    } else if (held) {
        painter.fillPath(plugPath(painter.deviceTransform()), color);
    } else {
        QPainterPath nub;
        nub.addRoundedRect(kNub, kNubRadius, kNubRadius);
        painter.fillPath(nub, color);
    }

    // The text's line box is centred on the body's centre (12.5, 7.0).
    const GlyphFont& font = glyphFont();
    const QString text = glyphText();
    qreal width = 0;
    for (QChar ch : text) width += advanceOf(font, ch);
    qreal x = 12.5 - width / 2;
    const qreal baseline = 7.0 - font.lineHeight / 2 + font.ascent;
    QPainterPath textPath;
    for (QChar ch : text) {
        const auto glyph = font.glyphs.value(ch);
        const qreal cell = advanceOf(font, ch);
        // A digit sits in the middle of its cell, as tabular figures do.
        const qreal inset = (cell - glyph.advance) / 2;
        textPath.addPath(glyph.path.translated(x + inset, baseline));
        x += cell;
    }
    painter.fillPath(textPath, color);

    painter.restore();
}

QImage StatusBattery::image(qreal devicePixelRatio) const {
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QImage out(int(std::ceil(glyphSize.width() * dpr)), int(std::ceil(glyphSize.height() * dpr)),
               QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    out.setDevicePixelRatio(dpr);
    QPainter painter(&out);
    paint(painter, Qt::black);
    return out;
}

QImage StatusBattery::trayImage(int side, qreal devicePixelRatio, const QColor& color) const {
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const int pixels = int(std::ceil(side * dpr));
    QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    out.setDevicePixelRatio(dpr);
    const qreal scale = side / glyphSize.width();
    // Centred vertically, then nudged so that the body's left and top strokes run along a
    // pixel row and column of their own: at 1x a sub-pixel stroke would blur into two.
    const auto snap = [dpr](qreal position) {
        const qreal pixels = position * dpr;
        return (std::floor(pixels) + 0.5 - pixels) / dpr;
    };
    const qreal strokeInset = kBody.left() * scale;
    const qreal top = (side - glyphSize.height() * scale) / 2;
    QPainter painter(&out);
    painter.translate(snap(strokeInset), top + snap(top + strokeInset));
    painter.scale(scale, scale);
    paintGlyph(painter, color, true);
    return out;
}

QIcon StatusBattery::trayIcon(const QColor& color, int side) const {
    QIcon icon;
    for (qreal dpr : {1.0, 2.0}) icon.addPixmap(QPixmap::fromImage(trayImage(side, dpr, color)));
    return icon;
}

QIcon StatusBattery::templateIcon() const {
    QIcon icon;
    for (qreal dpr : {1.0, 2.0}) icon.addPixmap(QPixmap::fromImage(image(dpr)));
    icon.setIsMask(true);
    return icon;
}

void StatusBattery::applyTo(QSystemTrayIcon& tray) const {
#ifdef Q_OS_MACOS
    // The menu bar tints a template image itself.
    tray.setIcon(templateIcon());
#else
    tray.setIcon(trayIcon(trayForeground()));
#endif
    tray.setToolTip(toolTip());
}

bool isDarkColor(const QColor& background) {
    return background.lightnessF() < 0.5;
}

QColor trayForeground(const QPalette& palette) {
    return isDarkColor(palette.color(QPalette::Window)) ? QColor(Qt::white) : QColor(Qt::black);
}

QColor trayForeground() {
    return trayForeground(QGuiApplication::palette());
}

}  // namespace orvel
