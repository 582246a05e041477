#include "shell/tray/TrayLook.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QSettings>

#include <algorithm>
#include <vector>

#include "shell/panel/PanelState.h"

#ifdef ORVEL_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace orvel {

namespace {

QColor forTheme(TrayTheme theme) {
    return theme == TrayTheme::dark ? QColor(Qt::white) : QColor(Qt::black);
}

TrayTheme themeOf(const QColor& background) {
    return background.lightnessF() < 0.5 ? TrayTheme::dark : TrayTheme::light;
}

#ifdef ORVEL_HAVE_XCB
xcb_atom_t atom(xcb_connection_t* c, const QByteArray& name) {
    auto cookie = xcb_intern_atom(c, 1, uint16_t(name.size()), name.constData());
    xcb_atom_t result = 0;
    if (auto* reply = xcb_intern_atom_reply(c, cookie, nullptr)) {
        result = reply->atom;
        free(reply);
    }
    return result;
}
#endif

// The foreground of _NET_SYSTEM_TRAY_COLORS on the X11 tray's manager window: twelve
// 16-bit channels (foreground, error, warning, success), of which the first three matter.
std::optional<QColor> xembedHostForeground() {
#ifdef ORVEL_HAVE_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return std::nullopt;
    xcb_connection_t* c = x11->connection();
    const int screen = 0;
    const xcb_atom_t selection = atom(c, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen));
    const xcb_atom_t colors = atom(c, "_NET_SYSTEM_TRAY_COLORS");
    if (!selection || !colors) return std::nullopt;
    xcb_window_t owner = 0;
    if (auto* reply =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr)) {
        owner = reply->owner;
        free(reply);
    }
    if (!owner) return std::nullopt;
    std::optional<QColor> result;
    auto cookie = xcb_get_property(c, 0, owner, colors, XCB_ATOM_CARDINAL, 0, 12);
    if (auto* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        if (reply->format == 32 && xcb_get_property_value_length(reply) >= 12) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            result = QColor::fromRgb(int(std::min<uint32_t>(v[0], 0xffff) >> 8),
                                     int(std::min<uint32_t>(v[1], 0xffff) >> 8),
                                     int(std::min<uint32_t>(v[2], 0xffff) >> 8));
        }
        free(reply);
    }
    return result;
#else
    return std::nullopt;
#endif
}

}  // namespace

std::optional<TrayTheme> storedTrayTheme() {
    const QSettings settings(QString::fromLatin1(settingsOrganisation),
                             QString::fromLatin1(settingsApplication));
    const QString value = settings.value(QLatin1String(trayThemeKey)).toString();
    if (value == QLatin1String("light")) return TrayTheme::light;
    if (value == QLatin1String("dark")) return TrayTheme::dark;
    return std::nullopt;
}

bool desktopHasDarkBar(const QString& currentDesktop) {
    // GNOME Shell's top bar (and Ubuntu's, Pantheon's) is dark in both application themes.
    for (const QString& name : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString n = name.trimmed().toLower();
        if (n == QLatin1String("gnome") || n == QLatin1String("ubuntu") ||
            n == QLatin1String("pantheon"))
            return true;
    }
    return false;
}

std::optional<QColor> backgroundAround(const QImage& image, const QRect& inner) {
    std::vector<int> lightness;
    std::vector<QRgb> colors;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (inner.contains(x, y)) continue;
            const QColor c = image.pixelColor(x, y);
            lightness.push_back(c.lightness());
            colors.push_back(c.rgb());
        }
    if (colors.empty()) return std::nullopt;
    std::vector<std::size_t> order(colors.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::nth_element(order.begin(), order.begin() + order.size() / 2, order.end(),
                     [&](std::size_t a, std::size_t b) { return lightness[a] < lightness[b]; });
    return QColor(colors[order[order.size() / 2]]);
}

QColor glyphColor(const TrayClues& clues) {
    if (clues.forced) return forTheme(*clues.forced);
    if (clues.hostForeground && clues.hostForeground->isValid()) return *clues.hostForeground;
    if (clues.background) return forTheme(themeOf(*clues.background));
    if (desktopHasDarkBar(clues.currentDesktop)) return forTheme(TrayTheme::dark);
    return forTheme(themeOf(clues.paletteWindow));
}

TrayClues currentTrayClues(TrayHost host, const std::optional<QRect>& iconGeometry) {
    TrayClues clues;
    clues.forced = storedTrayTheme();
    clues.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    clues.paletteWindow = QGuiApplication::palette().color(QPalette::Window);
    if (host != TrayHost::xembed || QGuiApplication::platformName() != QLatin1String("xcb"))
        return clues;
    clues.hostForeground = xembedHostForeground();
    if (iconGeometry && iconGeometry->isValid()) {
        // A ring of a few pixels around the icon: the tray's own background.
        constexpr int ring = 3;
        const QRect around = iconGeometry->adjusted(-ring, -ring, ring, ring);
        if (QScreen* screen = QGuiApplication::screenAt(iconGeometry->center())) {
            const QRect local = around.translated(-screen->geometry().topLeft());
            const QImage grabbed =
                screen->grabWindow(0, local.x(), local.y(), local.width(), local.height())
                    .toImage();
            if (!grabbed.isNull() && grabbed.width() == around.width())
                clues.background = backgroundAround(
                    grabbed, QRect(ring, ring, iconGeometry->width(), iconGeometry->height()));
        }
    }
    return clues;
}

QColor trayGlyphColor(TrayHost host, const std::optional<QRect>& iconGeometry) {
    return glyphColor(currentTrayClues(host, iconGeometry));
}

}  // namespace orvel
