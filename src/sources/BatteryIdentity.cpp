/*
 * Turns the text of a system power report into display strings for the battery, and takes the
 * model from a separately supplied value. Reading runs the tool and hands its output to the
 * parser, which looks up each label independently, so the order of labels doesn't matter.
 */
#include "sources/BatteryIdentity.h"

#include "sources/Shell.h"
#include "sources/Text.h"
#include "sources/Utf8.h"

namespace orvel {

namespace {

// The value after "key:" on the first line whose trimmed text begins so; absent when that
// value is empty.
std::optional<std::string> field(std::string_view report, std::string_view key) {
    std::optional<std::string> result;
    bool found = false;
    Text::forEachLine(report, [&](std::string_view line) {
        if (found) return;
        const auto trimmed = Text::trimSpacesAndTabs(line);
        // The size test keeps the index in range. For "Condition: Normal" the colon sits at index
        // 9, the key's length.
        if (trimmed.size() <= key.size() || !trimmed.starts_with(key) || trimmed[key.size()] != ':')
            return;
        // Set before the value is examined, so a later line with the same key can't replace an
        // empty first one.
        found = true;
        const auto value = Text::trimSpacesAndTabs(trimmed.substr(key.size() + 1));
        if (auto text = Utf8::outsideText(value); !text.empty()) result = std::move(text);
    });
    return result;
}

}  // namespace

BatteryIdentity BatteryIdentity::parse(std::string_view report,
                                       std::optional<std::string> hwModel) {
    BatteryIdentity identity;
    if (auto v = field(report, "Serial Number")) identity.serial = std::move(*v);
    if (auto v = field(report, "Device Name")) identity.deviceName = std::move(*v);
    if (auto v = field(report, "Firmware Version")) identity.firmware = std::move(*v);
    // Unrecognised conditions pass through untranslated.
    if (auto v = field(report, "Condition")) {
        if (*v == "Normal")
            identity.condition = "Норма";
        else if (*v == "Service Recommended")
            identity.condition = "Требуется обслуживание";
        else
            identity.condition = std::move(*v);
    }
    if (hwModel)
        if (auto model = Utf8::outsideText(*hwModel); !model.empty())
            identity.model = std::move(model);
    return identity;
}

BatteryIdentity BatteryIdentity::read(const Machine& machine) {
    const auto output =
        Shell::run(machine.toolPath("/usr/sbin/system_profiler"), {"SPPowerDataType"});
    // Without output no label matches, so those fields keep their dash while the model can still
    // be filled.
    return parse(output.value_or(std::string()), machine.hwModel());
}

}  // namespace orvel
