/*
 * Opens the battery page of the desktop's settings: on macOS through a URL handed to the system,
 * elsewhere by starting the first known settings program that can be found.
 */
#include "shell/panel/PowerSettingsLink.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace orvel {

std::optional<SettingsLauncher> powerSettingsLauncher(
    const std::function<QString(const QString&)>& find) {
    static const SettingsLauncher candidates[] = {
        {"gnome-control-center", {"power"}},
        {"systemsettings", {"kcm_powerdevilprofilesconfig"}},
        {"xfce4-power-manager-settings", {}},
        {"mate-power-preferences", {}},
    };
    // The order is the preference. If only xfce4-power-manager-settings resolves, the two before
    // it give empty paths and the result is its path with no arguments.
    for (const auto& c : candidates) {
        const QString path = find(c.program);
        if (!path.isEmpty()) return SettingsLauncher{path, c.arguments};
    }
    return std::nullopt;
}

void openPowerSettings() {
#ifdef Q_OS_MACOS
    const QUrl url(
        QStringLiteral("x-apple.systempreferences:com.apple.Battery-Settings.extension"));
    if (url.isValid()) QDesktopServices::openUrl(url);
#else
    const auto launcher = powerSettingsLauncher(
        [](const QString& program) { return QStandardPaths::findExecutable(program); });
    // Detached, so the settings program outlives the panel; whether it started is not reported.
    if (launcher) QProcess::startDetached(launcher->program, launcher->arguments);
#endif
}

}  // namespace orvel
