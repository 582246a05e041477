#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvel {

// A program and its fixed arguments, started without a shell.
struct SettingsLauncher {
    QString program;
    QStringList arguments;
    bool operator==(const SettingsLauncher&) const = default;
};

// The first desktop power-settings program that exists, as `find` resolves a program
// name to a path (empty when absent).
std::optional<SettingsLauncher> powerSettingsLauncher(
    const std::function<QString(const QString&)>& find);

// Opens the desktop's battery settings; does nothing when there is no way to.
void openPowerSettings();

}  // namespace orvel
