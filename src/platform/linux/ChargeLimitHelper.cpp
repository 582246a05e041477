/*
 * Finds the helper program installed beside the running application, turns a wanted charge limit
 * into its arguments, and runs it through pkexec. The path found by the lookup is what the caller
 * passes back in to run it. Success is judged by the text the helper prints.
 */
#include "platform/linux/ChargeLimitHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <chrono>

#include "sources/Shell.h"

namespace orvel {

namespace {

constexpr const char* kPkexec = "/usr/bin/pkexec";

bool executable(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

}  // namespace

std::optional<std::string> installedChargeLimitHelper() {
    if (!QCoreApplication::instance()) return std::nullopt;
    // The polkit action names the helper by this very path.
    const QString helper = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                           QStringLiteral("/../libexec/orvel/orvel-charge-limit"));
    if (!executable(helper) || !executable(QString::fromLatin1(kPkexec))) return std::nullopt;
    return helper.toStdString();
}

std::vector<std::string> chargeLimitHelperArguments(const ChargeControl& wanted) {
    // A limit of 100 or more limits nothing, so enabled with end 100 gives "off" just as disabled
    // does.
    if (!wanted.enabled || wanted.end >= 100) return {"off", wanted.battery};
    std::vector<std::string> arguments{"set", wanted.battery};
    // A start of 0, or one not below the end, is dropped: start 80 with end 80 gives "set BAT0
    // 80".
    if (wanted.start && *wanted.start > 0 && *wanted.start < wanted.end)
        arguments.push_back(std::to_string(*wanted.start));
    arguments.push_back(std::to_string(wanted.end));
    return arguments;
}

bool runChargeLimitHelper(const std::string& helper, const ChargeControl& wanted) {
    std::vector<std::string> arguments{helper};
    for (auto& argument : chargeLimitHelperArguments(wanted)) arguments.push_back(argument);
    // The helper reports what the firmware kept; the model reads the thresholds again anyway.
    const auto report = Shell::run(kPkexec, arguments, std::chrono::minutes(10));
    return report && report->find("end=") != std::string::npos;
}

}  // namespace orvel
