#pragma once

#include <optional>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QSizeF>
#include <QString>

#include "sources/BatteryReader.h"

class QPainter;
class QPalette;
class QSystemTrayIcon;

namespace orvel {

// What the status item shows: the charge and the charging flag, nothing else. Power-only
// changes of the reading give an equal value, so the glyph is redrawn only when it would
// look different.
struct StatusBattery {
    std::optional<int> percent;  // 0 … 100; absent without a reading
    bool charging = false;       // false without a reading
    // On the adapter, held at a charge limit: the glyph shows the plug, not the bolt.
    bool held = false;

    static StatusBattery from(const BatterySnapshot& snap, bool available, bool held = false);

    // "57% · заряжается", "80% · заряд удерживается", "100%", or "Аккумулятор недоступен".
    QString description() const;
    // "Orvel · " followed by the description.
    QString toolTip() const;
    // The text inside the glyph: the percent without a sign, or "—".
    QString glyphText() const;

    // The glyph's size in points.
    static constexpr QSizeF glyphSize{29.0, 14.0};

    // Draws the glyph in `color` into the 29 × 14 point box at the painter's origin
    // (y growing downwards, the box unflipped as seen on screen).
    void paint(QPainter& painter, const QColor& color = Qt::black) const;

    // The glyph as a template image: black with alpha, 29 × 14 points at the given device
    // pixel ratio, drawn as vectors at that ratio.
    QImage image(qreal devicePixelRatio = 1.0) const;

    // A square tray image of `side` points: the glyph across the full width, vertically
    // centred, in `color`.
    QImage trayImage(int side, qreal devicePixelRatio, const QColor& color) const;
    // The square variant at 1x and 2x, for trays that give square slots.
    QIcon trayIcon(const QColor& color, int side = 22) const;

    // The glyph as a template icon at 1x and 2x, for a menu bar that tints it: marked as a
    // mask, black with alpha.
    QIcon templateIcon() const;

    // Sets the icon (tinted for the current tray) and the tool tip.
    void applyTo(QSystemTrayIcon& tray) const;

    bool operator==(const StatusBattery&) const = default;

  private:
    void paintGlyph(QPainter& painter, const QColor& color, bool smallSlot) const;
};

// What a reader says for the status item: its label and value in one phrase, the same one the
// tool tip shows ("Orvel · 57% · заряжается"); the label alone while there is no value.
QString spokenStatus(const QString& label, const QString& value);

// Whether a background colour reads as dark.
bool isDarkColor(const QColor& background);
// The tray glyph's colour for a desktop palette: white on a dark tray, black on a light one.
QColor trayForeground(const QPalette& palette);
// The same for the application's current palette.
QColor trayForeground();

}  // namespace orvel
