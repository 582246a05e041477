#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "sources/Machine.h"
#include "sources/PropertySet.h"

namespace orvel {

// One reading of the smart battery. Capacities in mAh, volts, amperes, watts, °C, minutes.
struct BatterySnapshot {
    std::int64_t percent = 0;
    bool isCharging = false;
    bool externalConnected = false;
    bool fullyCharged = false;
    // Absent where the machine does not count them (most Linux batteries say 0).
    std::optional<std::int64_t> cycleCount;
    std::optional<std::int64_t> designCycles;
    std::int64_t designCapacity = 0;
    std::int64_t nominalCapacity = 0;
    std::int64_t fullChargeCapacity = 0;
    std::int64_t remainingCapacity = 0;
    double voltage = 0;
    // Into the battery; absent where the machine gives no current.
    std::optional<double> amperage;
    double batteryPower = 0;
    // Absent where the machine does not measure them (a Linux laptop on its adapter).
    std::optional<double> systemLoad;
    std::optional<double> systemPowerIn;
    std::optional<double> temperature;
    std::optional<std::int64_t> timeToEmpty;
    std::optional<std::int64_t> timeToFull;
    std::optional<std::int64_t> adapterWatts;
    std::optional<std::string> adapterName;
    std::optional<double> adapterVoltage;
    std::optional<double> adapterCurrent;
    // Watt-hours where the machine gives energy itself; otherwise capacity times voltage.
    std::optional<double> remainingEnergy;
    std::optional<double> fullEnergy;
    std::optional<double> designEnergy;

    double healthPercent() const;
    double remainingWh() const;
    double fullWh() const;
    double designWh() const;

    bool operator==(const BatterySnapshot&) const = default;
};

namespace BatteryReader {

// Reads the machine's battery registry entry and remaining-time estimate.
std::optional<BatterySnapshot> read(const Machine& machine);

// The building half: every fallback and unit conversion, from a property set and the
// estimate (asked for only once the charge could be formed).
std::optional<BatterySnapshot> build(const PropertySet& properties,
                                     const std::function<double()>& estimateSeconds);

std::optional<std::int64_t> percent(std::optional<std::int64_t> current,
                                    std::optional<std::int64_t> maximum);

// A time estimate in whole minutes, whoever made it (under a minute is 0); none at or below
// zero, and none beyond the 65534 minutes a battery controller's own averages keep to.
std::optional<std::int64_t> estimateMinutes(std::optional<double> seconds);

}  // namespace BatteryReader

}  // namespace orvel
