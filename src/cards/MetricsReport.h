#pragma once

// The current figures in the Prometheus text exposition format, for node_exporter's textfile
// collector: one family per figure under the orvel_ prefix, its unit in the name (seconds,
// volts, amperes, watts, joules, coulombs, celsius, ratio), HELP and TYPE lines, the battery and
// the machine's model as labels. A figure the machine does not give is left out, not written
// as 0.

#include <string>
#include <string_view>

#include "model/BatteryModel.h"

namespace orvel::cards {

std::string metricsReport(const BatteryModel& model);

// A label value as the format writes it between quotes: backslash, quote and line feed
// escaped; invalid UTF-8 becomes U+FFFD and control characters are dropped.
std::string metricsLabelValue(std::string_view text);

}  // namespace orvel::cards
