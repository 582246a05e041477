/*
 * Reads the session's environment and picks a window-system plugin from it, treating an unset
 * variable like an empty one.
 */
#include "shell/SessionPlatform.h"

#include <cstdlib>

namespace orvel {

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

SessionEnvironment SessionEnvironment::current() {
    return {env("QT_QPA_PLATFORM"), env("XDG_SESSION_TYPE"), env("WAYLAND_DISPLAY"),
            env("DISPLAY")};
}

std::optional<std::string> preferredPlatform(const SessionEnvironment& e) {
    if (!e.qpaPlatform.empty()) return std::nullopt;
    const bool wayland = e.sessionType == "wayland" || !e.waylandDisplay.empty();
    // With wayland-0 and :0 set the answer is xcb; with wayland-0 alone it is absent.
    if (wayland && !e.x11Display.empty()) return "xcb";
    return std::nullopt;
}

}  // namespace orvel
