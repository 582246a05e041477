#pragma once

// `orvel --json` and `orvel --metrics`: the report for scripts and the figures for a
// monitoring system, without a desktop and without the two-second apps sample unless the apps
// are asked for.

#include <QString>

#include <memory>
#include <optional>

#include "model/BatteryModel.h"
#include "shell/Headless.h"

namespace orvel {

enum class MachineFormat { json, metrics };

struct MachineReadableRequest {
    MachineFormat format = MachineFormat::json;
    // The apps list in the JSON: costs one app sample.
    bool apps = false;
    // Written there (replaced whole, readable by others) rather than to standard output.
    std::optional<QString> output;
};

// The text of the request for a settled model.
std::string machineReadableText(const BatteryModel& model, const MachineReadableRequest& request);

// The exit status: 0, or 1 when the output file could not be written.
int runMachineReadable(const ModelSource& source, const MachineReadableRequest& request,
                       bool lastUse = false);
int runMachineReadable(Backend backend, const MachineReadableRequest& request,
                       const HeadlessHistory& history = {}, bool lastUse = false);

}  // namespace orvel
