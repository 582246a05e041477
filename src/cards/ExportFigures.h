#pragma once

// The model's figures for the machine-readable outputs (JSON and metrics), each one either known
// or absent: where the reading holds 0 for "not measured" (a capacity, the voltage), the figure
// here is absent, never a zero. Units as the outputs give them: W, Wh, mAh, V, A, °C, seconds.

#include <cstdint>
#include <optional>
#include <string>

#include "model/BatteryModel.h"

namespace orvel::cards {

// A battery needs attention from this many charge cycles on, or below this share of its design
// capacity.
inline constexpr std::int64_t attentionCycles = 1000;
inline constexpr double attentionHealthPercent = 80;

// Whether the battery needs attention by the rule above; absent when neither figure is known.
std::optional<bool> needsAttention(std::optional<std::int64_t> cycles,
                                   std::optional<double> healthPercent);

struct AdapterFigures {
    std::optional<std::string> name;
    std::optional<double> ratedWatts;
    std::optional<double> volts;
    std::optional<double> amperes;
};

struct SessionFigures {
    Date unpluggedAt;
    std::optional<std::int64_t> startPercent;
    std::optional<double> elapsedSeconds;
    std::optional<double> activeSeconds;
    double sleepSeconds = 0;
    std::int64_t sleepPercentDrop = 0;
    std::optional<std::int64_t> percentUsed;
    std::optional<double> activeDrainPercentPerHour;
};

struct ExportFigures {
    bool available = false;
    // "charging", "discharging", "not_charging" (on the adapter, held) or "full"; absent
    // without a battery reading.
    std::optional<std::string> status;
    std::optional<bool> adapterConnected;
    std::optional<bool> charging;
    std::optional<bool> fullyCharged;
    std::optional<std::int64_t> percent;

    // Positive while the battery gives energy away, negative while it is charged.
    std::optional<double> batteryWatts;
    std::optional<double> systemWatts;
    std::optional<double> inputWatts;
    // The chart's mean over its 30 minutes: the battery's draw on battery, the system's on the
    // adapter.
    std::optional<double> averageWatts;
    std::optional<double> volts;
    // Positive into the battery, as the controller counts it.
    std::optional<double> amperes;
    std::optional<double> celsius;
    std::optional<AdapterFigures> adapter;

    // The time left that the panel shows on battery (the model's own figure).
    std::optional<double> timeLeftSeconds;
    std::optional<double> systemTimeToEmptySeconds;
    std::optional<double> systemTimeToFullSeconds;
    std::optional<double> timeLeftByPowerSeconds;
    std::optional<double> fullChargeRuntimeSeconds;
    // On the adapter: how long the stored energy lasts at a light and a heavy load.
    std::optional<double> runtimeAt8WattsSeconds;
    std::optional<double> runtimeAt20WattsSeconds;

    std::optional<double> remainingWh;
    std::optional<double> fullWh;
    std::optional<double> designWh;

    std::optional<std::int64_t> remainingMah;
    std::optional<std::int64_t> fullChargeMah;
    std::optional<std::int64_t> maximumMah;
    std::optional<std::int64_t> designMah;
    std::optional<std::int64_t> lostMah;
    std::optional<double> healthPercent;
    std::optional<double> wearPerCyclePercent;
    std::optional<std::int64_t> cycles;
    std::optional<std::int64_t> designCycles;
    std::optional<bool> needsAttention;

    std::optional<SessionFigures> session;
};

ExportFigures exportFigures(const BatteryModel& model);

// An identity field, absent while it is "—" or empty.
std::optional<std::string> knownText(const std::string& text);

}  // namespace orvel::cards
