#pragma once

#include <optional>
#include <string>

namespace orvel {

// What the session offers, from the environment.
struct SessionEnvironment {
    std::string qpaPlatform;  // QT_QPA_PLATFORM
    std::string sessionType;  // XDG_SESSION_TYPE
    std::string waylandDisplay;
    std::string x11Display;

    static SessionEnvironment current();
};

// The window-system plugin the tray application should ask for: in a Wayland session with
// an X display (XWayland) the X11 one, where a window can place itself next to the tray.
// Absent when the default is right or the user chose one (QT_QPA_PLATFORM).
std::optional<std::string> preferredPlatform(const SessionEnvironment& env);

}  // namespace orvel
