#pragma once

#include <optional>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

namespace orvel {

enum class TrayHost { xembed, statusNotifier };
enum class TrayTheme { light, dark };

// The user's choice of the tray's look: QSettings("Orvel", "Orvel"), key "trayTheme",
// "light" or "dark"; anything else lets Orvel find it out.
inline constexpr const char* trayThemeKey = "trayTheme";
std::optional<TrayTheme> storedTrayTheme();

// What is known about the tray the glyph sits in, strongest first.
struct TrayClues {
    std::optional<TrayTheme> forced;       // the user's setting
    std::optional<QColor> hostForeground;  // the colour the tray asks its icons to use
    std::optional<QColor> background;      // the tray's own pixels around the icon
    QString currentDesktop;                // XDG_CURRENT_DESKTOP
    QColor paletteWindow;                  // the application palette's window colour
};

// The glyph's colour for those clues: the tray's own foreground where it names one, else
// white on a dark tray and black on a light one.
QColor glyphColor(const TrayClues& clues);
// Desktops whose top bar is dark whatever the application theme.
bool desktopHasDarkBar(const QString& currentDesktop);
// The median lightness of the pixels in `image` outside `inner`; absent when none.
std::optional<QColor> backgroundAround(const QImage& image, const QRect& inner);

// The clues of this desktop for an icon of a host, at `iconGeometry` when the tray tells it.
TrayClues currentTrayClues(TrayHost host, const std::optional<QRect>& iconGeometry = {});
QColor trayGlyphColor(TrayHost host, const std::optional<QRect>& iconGeometry = {});

}  // namespace orvel
