#pragma once

// The report as one JSON object for scripts: stable English keys, each figure in the unit its
// key ends with (_w, _wh, _mah, _v, _a, _c, _s, _percent; times in Unix seconds), absent
// figures as null. schemas/orvel-report.schema.json describes it.

#include <string>

#include "model/BatteryModel.h"

namespace orvel::cards {

// Bumped when a key changes meaning or goes; new keys keep the version.
inline constexpr int jsonReportVersion = 1;

struct JsonReportOptions {
    // The apps list is null unless it was sampled (asking for it costs a two-second sample).
    bool apps = false;
    int indent = 2;
};

std::string jsonReport(const BatteryModel& model, const JsonReportOptions& options = {});

}  // namespace orvel::cards
