#include "shell/tray/TrayLook.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "shell/SessionPlatform.h"

namespace orvel {
namespace {

const QColor white(Qt::white), black(Qt::black);
const QColor lightPalette(239, 239, 239), darkPalette(45, 45, 45);

// The strongest clue wins: the user's choice, the tray's own foreground, the tray's pixels,
// the desktop's dark bar, the application palette.
TEST(TrayLook, TheGlyphColourFollowsTheStrongestClue) {
    const struct {
        const char* name;
        TrayClues clues;
        QColor glyph;
    } cases[] = {
        {"light palette only", {{}, {}, {}, "XFCE", lightPalette}, black},
        {"dark palette only", {{}, {}, {}, "KDE", darkPalette}, white},
        // GNOME's top bar is dark in the light application theme.
        {"GNOME, light theme", {{}, {}, {}, "GNOME", lightPalette}, white},
        {"Ubuntu session", {{}, {}, {}, "ubuntu:GNOME", lightPalette}, white},
        {"a dark tray under a light theme",
         {{}, {}, QColor(30, 30, 30), "XFCE", lightPalette},
         white},
        {"a light tray on GNOME", {{}, {}, QColor(240, 240, 240), "GNOME", darkPalette}, black},
        {"the tray names its colour",
         {{}, QColor(200, 200, 40), QColor(240, 240, 240), "MATE", lightPalette},
         QColor(200, 200, 40)},
        {"forced light tray",
         {TrayTheme::light, white, QColor(0, 0, 0), "GNOME", darkPalette},
         black},
        {"forced dark tray",
         {TrayTheme::dark, black, QColor(255, 255, 255), "", lightPalette},
         white},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(glyphColor(c.clues), c.glyph);
    }
}

TEST(TrayLook, DarkBarsAreKnownByTheDesktopsName) {
    EXPECT_TRUE(desktopHasDarkBar("GNOME"));
    EXPECT_TRUE(desktopHasDarkBar("ubuntu:GNOME"));
    EXPECT_TRUE(desktopHasDarkBar("Pantheon"));
    EXPECT_FALSE(desktopHasDarkBar("GNOME-Flashback-Something"));
    EXPECT_FALSE(desktopHasDarkBar("KDE"));
    EXPECT_FALSE(desktopHasDarkBar(""));
}

// The tray's colour is read around the icon: the glyph inside never counts, and a few odd
// pixels (a neighbour's edge) do not sway it.
TEST(TrayLook, TheBackgroundIsTheMedianAroundTheIcon) {
    QImage img(28, 28, QImage::Format_RGB32);
    img.fill(QColor(25, 25, 30));
    QPainter p(&img);
    p.fillRect(QRect(3, 3, 22, 22), Qt::white);  // a white glyph box
    p.fillRect(QRect(0, 0, 2, 28), Qt::white);   // a light neighbour's edge
    p.end();
    const auto around = backgroundAround(img, QRect(3, 3, 22, 22));
    ASSERT_TRUE(around);
    EXPECT_EQ(*around, QColor(25, 25, 30));
    EXPECT_FALSE(backgroundAround(img, img.rect()));
}

TEST(SessionPlatform, WaylandSessionsUseXWaylandUnlessTheUserChose) {
    const struct {
        const char* name;
        SessionEnvironment env;
        std::optional<std::string> platform;
    } cases[] = {
        {"wayland with XWayland", {"", "wayland", "wayland-0", ":0"}, "xcb"},
        {"wayland display only", {"", "", "wayland-0", ":1"}, "xcb"},
        {"the user's choice", {"wayland", "wayland", "wayland-0", ":0"}, std::nullopt},
        {"no X display", {"", "wayland", "wayland-0", ""}, std::nullopt},
        {"X11 session", {"", "x11", "", ":0"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(preferredPlatform(c.env), c.platform);
    }
}

}  // namespace
}  // namespace orvel
