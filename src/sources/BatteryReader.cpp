#include "sources/BatteryReader.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sources/Utf8.h"

namespace orvel {

double BatterySnapshot::healthPercent() const {
    if (designCapacity <= 0) return 0;
    return std::min(
        static_cast<double>(nominalCapacity) / static_cast<double>(designCapacity) * 100.0, 100.0);
}

double BatterySnapshot::remainingWh() const {
    return remainingEnergy.value_or(static_cast<double>(remainingCapacity) * voltage / 1000.0);
}
double BatterySnapshot::fullWh() const {
    return fullEnergy.value_or(static_cast<double>(fullChargeCapacity) * voltage / 1000.0);
}
double BatterySnapshot::designWh() const {
    return designEnergy.value_or(static_cast<double>(designCapacity) * voltage / 1000.0);
}

namespace BatteryReader {

namespace {

constexpr double kInt64Limit = 9223372036854775808.0;  // 2^63
constexpr double kMaxEstimateMinutes = 65534;

// Truncates toward zero like the registry's number objects do; NaN has no integer value and
// values beyond the range saturate instead of overflowing.
std::optional<std::int64_t> truncated(double value) {
    if (std::isnan(value)) return std::nullopt;
    if (value >= kInt64Limit) return std::numeric_limits<std::int64_t>::max();
    if (value < -kInt64Limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> intValue(const PropertySet& set, std::string_view key) {
    const PropertyValue* value = set.find(key);
    if (!value) return std::nullopt;
    if (auto i = value->get<std::int64_t>()) return *i;
    if (auto d = value->get<double>()) return truncated(*d);
    if (auto b = value->get<bool>()) return *b ? 1 : 0;
    return std::nullopt;
}

bool boolValue(const PropertySet& set, std::string_view key) {
    const PropertyValue* value = set.find(key);
    if (!value) return false;
    if (auto i = value->get<std::int64_t>()) return *i != 0;
    if (auto d = value->get<double>()) return *d != 0;
    if (auto b = value->get<bool>()) return *b;
    return false;
}

const PropertySet* nestedSet(const PropertySet& set, std::string_view key) {
    const PropertyValue* value = set.find(key);
    return value ? value->get<PropertySet>() : nullptr;
}

const std::string* textValue(const PropertySet& set, std::string_view key) {
    const PropertyValue* value = set.find(key);
    return value ? value->get<std::string>() : nullptr;
}

double thousandths(std::optional<std::int64_t> value) {
    return value ? static_cast<double>(*value) / 1000.0 : 0.0;
}

std::optional<std::int64_t> firstOf(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
    return a ? a : b;
}

// The controller's averages are whole minutes already.
std::optional<std::int64_t> averageMinutes(std::optional<std::int64_t> minutes) {
    if (!minutes) return std::nullopt;
    return estimateMinutes(static_cast<double>(*minutes) * 60);
}

// Figures no battery can have are unknown (0), never facts: a negative or wrapped capacity,
// a voltage at or below zero, a cycle count beyond any cell's life.
constexpr std::int64_t kMaxCapacity = 1'000'000;  // mAh
constexpr std::int64_t kMaxCycles = 100'000;
constexpr double kMaxVolts = 100;

std::int64_t plausible(std::optional<std::int64_t> value, std::int64_t maximum) {
    return value && *value >= 0 && *value <= maximum ? *value : 0;
}

}  // namespace

std::optional<std::int64_t> percent(std::optional<std::int64_t> current,
                                    std::optional<std::int64_t> maximum) {
    if (!current) return std::nullopt;
    const std::int64_t max = maximum.value_or(100);
    if (max <= 0 || *current < 0 || *current > max) return std::nullopt;
    // In floating point: current × 100 would overflow for huge raw counts.
    const double ratio = static_cast<double>(*current) * 100.0 / static_cast<double>(max);
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::round(ratio)), 0, 100);
}

std::optional<std::int64_t> estimateMinutes(std::optional<double> seconds) {
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return std::nullopt;
    const double minutes = std::floor(*seconds / 60);
    if (minutes > kMaxEstimateMinutes) return std::nullopt;
    return static_cast<std::int64_t>(minutes);
}

namespace {

// The charge and the controller's flags; absent without a charge.
std::optional<BatterySnapshot> chargeOf(const PropertySet& p) {
    const auto charge = percent(intValue(p, "CurrentCapacity"), intValue(p, "MaxCapacity"));
    if (!charge) return std::nullopt;
    BatterySnapshot s;
    s.percent = *charge;
    s.isCharging = boolValue(p, "IsCharging");
    s.externalConnected = boolValue(p, "ExternalConnected");
    s.fullyCharged = boolValue(p, "FullyCharged");
    return s;
}

void formCycles(BatterySnapshot& s, const PropertySet& p) {
    if (const auto cycles = intValue(p, "CycleCount");
        cycles && *cycles >= 0 && *cycles <= kMaxCycles)
        s.cycleCount = cycles;
    if (const auto designCycles = intValue(p, "DesignCycleCount9C");
        designCycles && *designCycles > 0 && *designCycles <= kMaxCycles) {
        s.designCycles = *designCycles;
    }
}

// Each capacity from the entry itself, else from its battery data; the full charge falls back
// on the nominal one.
void formCapacities(BatterySnapshot& s, const PropertySet& p, const PropertySet& b) {
    auto capacity = [&](std::string_view own, std::string_view inData) {
        return firstOf(intValue(p, own), intValue(b, inData));
    };
    s.designCapacity = plausible(capacity("DesignCapacity", "DesignCapacity"), kMaxCapacity);
    s.nominalCapacity =
        plausible(capacity("NominalChargeCapacity", "NominalChargeCapacity"), kMaxCapacity);
    const auto fullCharge = capacity("AppleRawMaxCapacity", "FullChargeCapacity");
    s.fullChargeCapacity = fullCharge ? plausible(fullCharge, kMaxCapacity) : s.nominalCapacity;
    s.remainingCapacity =
        plausible(capacity("AppleRawCurrentCapacity", "RemainingCapacity"), kMaxCapacity);
}

// The voltage, the current and power through the battery, and what the system draws.
void formPower(BatterySnapshot& s, const PropertySet& p, const PropertySet& t) {
    if (const double volts = thousandths(intValue(p, "Voltage")); volts > 0 && volts <= kMaxVolts)
        s.voltage = volts;
    if (const auto milliamps = firstOf(intValue(p, "InstantAmperage"), intValue(p, "Amperage")))
        s.amperage = thousandths(milliamps);
    // The controller counts power into the battery as positive; the snapshot counts the draw.
    // Without a voltage the current alone gives no power.
    bool powerKnown = true;
    if (auto power = intValue(t, "BatteryPower")) {
        s.batteryPower = static_cast<double>(*power) / -1000.0;
    } else if (s.voltage > 0 && s.amperage) {
        s.batteryPower = *s.amperage * -s.voltage;
    } else {
        powerKnown = false;
    }
    if (const auto powerIn = intValue(t, "SystemPowerIn")) s.systemPowerIn = thousandths(powerIn);
    // A load of 0 is the controller's "not measured": what the battery gives plus what comes in.
    if (const auto load = intValue(t, "SystemLoad"); load && *load != 0) {
        s.systemLoad = thousandths(load);
    } else if (powerKnown || s.systemPowerIn) {
        s.systemLoad = std::max(s.batteryPower, 0.0) + s.systemPowerIn.value_or(0);
    }
}

std::optional<double> temperatureOf(const PropertySet& p) {
    const auto hundredths = firstOf(intValue(p, "Temperature"), intValue(p, "VirtualTemperature"));
    if (!hundredths || *hundredths <= 0) return std::nullopt;
    return static_cast<double>(*hundredths) / 100.0;
}

// The controller's averages; the system's estimate, where it has one, overrides the time to
// empty.
void formTimes(BatterySnapshot& s, const PropertySet& p,
               const std::function<double()>& estimateSeconds) {
    s.timeToEmpty = averageMinutes(intValue(p, "AvgTimeToEmpty"));
    s.timeToFull = averageMinutes(intValue(p, "AvgTimeToFull"));
    if (estimateSeconds)
        if (const auto minutes = estimateMinutes(estimateSeconds())) s.timeToEmpty = minutes;
}

// The adapter's watts, name (else its description), voltage and current; none of them zero.
void formAdapter(BatterySnapshot& s, const PropertySet& adapter) {
    if (auto watts = intValue(adapter, "Watts"); watts && *watts > 0) s.adapterWatts = watts;
    if (auto name = textValue(adapter, "Name")) {
        s.adapterName = Utf8::outsideText(*name);
    } else if (auto description = textValue(adapter, "Description")) {
        s.adapterName = Utf8::outsideText(*description);
    }
    if (s.adapterName && s.adapterName->empty()) s.adapterName.reset();
    if (auto mv = intValue(adapter, "AdapterVoltage"); mv && *mv > 0)
        s.adapterVoltage = static_cast<double>(*mv) / 1000.0;
    if (auto ma = intValue(adapter, "Current"); ma && *ma > 0)
        s.adapterCurrent = static_cast<double>(*ma) / 1000.0;
}

}  // namespace

std::optional<BatterySnapshot> build(const PropertySet& p,
                                     const std::function<double()>& estimateSeconds) {
    static const PropertySet empty;
    const PropertySet* batteryData = nestedSet(p, "BatteryData");
    const PropertySet* telemetryData = nestedSet(p, "PowerTelemetryData");

    auto s = chargeOf(p);
    if (!s) return std::nullopt;
    formCycles(*s, p);
    formCapacities(*s, p, batteryData ? *batteryData : empty);
    formPower(*s, p, telemetryData ? *telemetryData : empty);
    s->temperature = temperatureOf(p);
    formTimes(*s, p, estimateSeconds);
    if (const PropertySet* adapter = nestedSet(p, "AdapterDetails")) formAdapter(*s, *adapter);
    return s;
}

std::optional<BatterySnapshot> read(const Machine& machine) {
    const auto properties = machine.batteryProperties();
    if (!properties) return std::nullopt;
    return build(*properties, [&machine] { return machine.timeRemainingEstimate(); });
}

}  // namespace BatteryReader

}  // namespace orvel
