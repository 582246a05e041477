#include "sources/PowerDevices.h"

#include <algorithm>
#include <cmath>

#include "sources/Utf8.h"

namespace orvel {

namespace {

bool positive(const std::optional<double>& v) {
    return v && std::isfinite(*v) && *v > 0;
}

// What a battery or adapter can be at all, for the daemon's devices and sysfs alike: beyond
// these a figure is a fault of the source, and is no figure.
constexpr double kMaxWattHours = 10'000;
constexpr double kMaxWatts = 10'000;
constexpr double kMaxVolts = 100;
constexpr double kMaxAmperes = 1'000;
constexpr std::int64_t kMaxCycles = 100'000;
constexpr double kMaxMilliampHours = 1'000'000;
constexpr std::int64_t kMaxSeconds = 1'000'000'000;

// The value when it is finite and within [low, high], else none.
std::optional<double> within(std::optional<double> v, double low, double high) {
    if (!v || !std::isfinite(*v) || *v < low || *v > high) return std::nullopt;
    return v;
}

// The flag is tested before the value: an absent count's storage was never written, and
// through value_or the compiler compared it first (a branch on undefined bytes).
std::optional<std::int64_t> countWithin(const std::optional<std::int64_t>& v, std::int64_t low,
                                        std::int64_t high) {
    if (!v.has_value()) return std::nullopt;
    if (*v < low || *v > high) return std::nullopt;
    return v;
}

// The device with every figure it cannot have taken away.
PowerDevice plausible(PowerDevice d) {
    d.percentage = within(d.percentage, 0.0, 100.0);
    d.energy = within(d.energy, 0.0, kMaxWattHours);
    d.energyFull = within(d.energyFull, 0.0, kMaxWattHours);
    d.energyFullDesign = within(d.energyFullDesign, 0.0, kMaxWattHours);
    d.energyRate = within(d.energyRate, -kMaxWatts, kMaxWatts);
    d.current = within(d.current, -kMaxAmperes, kMaxAmperes);
    d.voltage = within(d.voltage, 0.0, kMaxVolts);
    d.capacityVoltage = within(d.capacityVoltage, 0.0, kMaxVolts);
    d.cycles = countWithin(d.cycles, 1, kMaxCycles);
    d.timeToEmpty = countWithin(d.timeToEmpty, 1, kMaxSeconds);
    d.timeToFull = countWithin(d.timeToFull, 1, kMaxSeconds);
    d.inputVoltage = within(d.inputVoltage, 0.0, kMaxVolts);
    d.inputCurrent = within(d.inputCurrent, 0.0, kMaxAmperes);
    d.maxVoltage = within(d.maxVoltage, 0.0, kMaxVolts);
    d.maxCurrent = within(d.maxCurrent, 0.0, kMaxAmperes);
    return d;
}

// A capacity in whole mAh; one no battery can have (a tiny voltage under a large energy) is
// unknown, 0.
std::int64_t capacity(double mah) {
    if (!std::isfinite(mah) || mah < 0 || mah > kMaxMilliampHours) return 0;
    return static_cast<std::int64_t>(std::round(mah));
}

std::optional<double> inSeconds(std::optional<std::int64_t> seconds) {
    if (!seconds) return std::nullopt;
    return static_cast<double>(*seconds);
}

std::optional<double> ifAllPositive(const std::vector<const PowerDevice*>& batteries,
                                    std::optional<double> PowerDevice::*field) {
    double sum = 0;
    for (const PowerDevice* b : batteries) {
        if (!positive(b->*field)) return std::nullopt;
        sum += *(b->*field);
    }
    return sum;
}

std::string joined(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + " " + b;
}

// The devices with every figure they cannot have taken away.
PowerDevices plausible(const PowerDevices& source) {
    PowerDevices d;
    d.onBattery = source.onBattery;
    d.devices.reserve(source.devices.size());
    for (const auto& device : source.devices) d.devices.push_back(plausible(device));
    if (source.display) d.display = plausible(*source.display);
    return d;
}

// The laptop's batteries as one reading forms them: each battery, and the daemon's combined
// device where it has one.
struct Batteries {
    std::vector<const PowerDevice*> each;
    const PowerDevice* combined = nullptr;

    const PowerDevice& first() const { return *each.front(); }
    bool lone() const { return each.size() == 1; }
    bool anyIn(PowerDevice::State state) const {
        if (combined && combined->state == state) return true;
        return std::any_of(each.begin(), each.end(),
                           [state](const PowerDevice* b) { return b->state == state; });
    }
};

Batteries batteriesOf(const PowerDevices& d) {
    Batteries b;
    for (const auto& device : d.devices)
        if (device.isLaptopBattery()) b.each.push_back(&device);
    if (d.display && d.display->present && d.display->kind == PowerDevice::Kind::Battery)
        b.combined = &*d.display;
    return b;
}

struct Energy {
    double now = 0, full = 0;
};

// Each battery's energy as far as its learned full charge: a gauge's overshoot is a full
// battery. Absent unless every battery gives both.
std::optional<Energy> energyOf(const Batteries& batteries) {
    Energy e;
    for (const PowerDevice* b : batteries.each) {
        if (!b->energy || !std::isfinite(*b->energy) || *b->energy < 0 || !positive(b->energyFull))
            return std::nullopt;
        e.now += std::min(*b->energy, *b->energyFull);
        e.full += *b->energyFull;
    }
    return e;
}

// The daemon's combined figure, else a lone battery's own, else all of them by energy: never
// an average of percentages.
std::optional<std::int64_t> chargeOf(const Batteries& batteries,
                                     const std::optional<Energy>& energy) {
    std::optional<double> percent;
    if (batteries.combined && batteries.combined->percentage) {
        percent = batteries.combined->percentage;
    } else if (batteries.lone() && batteries.first().percentage) {
        percent = batteries.first().percentage;
    } else if (energy) {
        percent = energy->now / energy->full * 100;
    }
    if (!percent || !std::isfinite(*percent)) return std::nullopt;
    return static_cast<std::int64_t>(std::round(std::clamp(*percent, 0.0, 100.0)));
}

// The line power nodes: whether there are any, whether one is online, and the first online
// one that says what it delivers.
struct LinePower {
    bool any = false, online = false;
    const PowerDevice* adapter = nullptr;
};

LinePower linePowerOf(const PowerDevices& d) {
    LinePower line;
    for (const auto& device : d.devices) {
        if (device.kind != PowerDevice::Kind::LinePower) continue;
        line.any = true;
        if (!device.online) continue;
        line.online = true;
        const bool describes = positive(device.inputVoltage) || positive(device.maxVoltage) ||
                               positive(device.inputCurrent) || positive(device.maxCurrent);
        if (!line.adapter && describes) line.adapter = &device;
    }
    return line;
}

// Charging, full, and whether the adapter is in: the daemon's word on the source, else an
// online line, a charge, or a battery at rest with no line node to ask.
void formState(BatterySnapshot& s, const Batteries& batteries, const LinePower& line,
               std::optional<bool> onBattery) {
    using State = PowerDevice::State;
    s.isCharging = batteries.anyIn(State::Charging);
    s.fullyCharged =
        batteries.combined
            ? batteries.combined->state == State::Full
            : std::all_of(batteries.each.begin(), batteries.each.end(),
                          [](const PowerDevice* b) { return b->state == State::Full; });
    if (onBattery) {
        s.externalConnected = !*onBattery;
    } else {
        s.externalConnected = line.online || s.isCharging ||
                              (!line.any && !batteries.anyIn(State::Discharging) &&
                               (s.fullyCharged || batteries.anyIn(State::PendingCharge)));
    }
}

// Capacities in mAh, each battery at its own voltage, so that mAh × V gives its watt-hours;
// the energies themselves where every battery gives them.
void formCapacities(BatterySnapshot& s, const Batteries& batteries,
                    const std::optional<Energy>& energy) {
    double designMah = 0, fullMah = 0, nowMah = 0;
    for (const PowerDevice* b : batteries.each) {
        const auto volts = positive(b->capacityVoltage) ? b->capacityVoltage : b->voltage;
        if (!positive(volts)) continue;
        auto mah = [&](std::optional<double> wh) {
            return positive(wh) ? *wh / *volts * 1000 : 0.0;
        };
        designMah += mah(b->energyFullDesign);
        fullMah += mah(b->energyFull);
        nowMah +=
            mah(b->energy ? std::optional(std::min(*b->energy, b->energyFull.value_or(*b->energy)))
                          : std::nullopt);
    }
    s.designCapacity = capacity(designMah);
    s.nominalCapacity = s.fullChargeCapacity = capacity(fullMah);
    s.remainingCapacity = capacity(nowMah);
    if (energy) {
        s.remainingEnergy = energy->now;
        s.fullEnergy = energy->full;
    }
    s.designEnergy = ifAllPositive(batteries.each, &PowerDevice::energyFullDesign);
}

// Which way a battery's unsigned figures count: out of it while discharging, in while charging.
double outward(PowerDevice::State state) {
    return state == PowerDevice::State::Discharging ? 1
           : state == PowerDevice::State::Charging  ? -1
                                                    : 0;
}

// The draw counts power out of the battery; charging counts negative. Each battery's rate (or
// current at its voltage), else the combined device's.
std::optional<double> drawOf(const Batteries& batteries) {
    std::optional<double> draw;
    for (const PowerDevice* b : batteries.each) {
        std::optional<double> rate = b->energyRate;
        if (!rate && b->current && positive(b->voltage)) rate = *b->current * *b->voltage;
        if (rate && std::isfinite(*rate))
            draw = draw.value_or(0) + outward(b->state) * std::abs(*rate);
    }
    const PowerDevice* combined = batteries.combined;
    if (!draw && combined && combined->energyRate && std::isfinite(*combined->energyRate)) {
        // The combined device's rate goes the way it or any battery goes.
        using State = PowerDevice::State;
        const State way = batteries.anyIn(State::Discharging) ? State::Discharging
                          : batteries.anyIn(State::Charging)  ? State::Charging
                                                              : State::Unknown;
        draw = outward(way) * std::abs(*combined->energyRate);
    }
    return draw;
}

// The current into the battery: the batteries' own, else the draw at the first one's voltage.
std::optional<double> currentOf(const Batteries& batteries, const std::optional<double>& draw,
                                double volts) {
    std::optional<double> amperes;
    for (const PowerDevice* b : batteries.each)
        if (b->current && std::isfinite(*b->current))
            amperes = amperes.value_or(0) - outward(b->state) * std::abs(*b->current);
    if (amperes) return amperes;
    // 0 − x, not −x: an idle battery's zero draw is a current of 0, never "-0.00 А".
    if (draw && volts > 0 && std::abs(*draw / volts) <= kMaxAmperes) return 0.0 - *draw / volts;
    return std::nullopt;
}

// The voltage, the current and power through the battery, and what the system draws: the
// battery's output on battery; on the adapter only where the source says what it delivers.
void formPower(BatterySnapshot& s, const Batteries& batteries, const PowerDevice* adapter) {
    const PowerDevice& first = batteries.first();
    s.voltage = positive(first.voltage) ? *first.voltage : 0;
    const auto draw = drawOf(batteries);
    s.batteryPower = draw.value_or(0);
    s.amperage = currentOf(batteries, draw, s.voltage);
    if (!s.externalConnected) {
        if (draw) s.systemLoad = std::max(*draw, 0.0);
    } else if (adapter && positive(adapter->inputVoltage) && positive(adapter->inputCurrent) &&
               // A current equal to the contract's maximum is the contract, not a measurement.
               !(positive(adapter->maxCurrent) && *adapter->inputCurrent >= *adapter->maxCurrent)) {
        const double in = *adapter->inputVoltage * *adapter->inputCurrent;
        s.systemPowerIn = in;
        s.systemLoad = std::max(in + draw.value_or(0), 0.0);
    }
}

// The first battery's cycle count, and the first temperature a cell can have.
void formCondition(BatterySnapshot& s, const Batteries& batteries) {
    const PowerDevice& first = batteries.first();
    if (first.cycles && *first.cycles > 0) s.cycleCount = first.cycles;
    for (const PowerDevice* b : batteries.each) {
        if (b->temperature && std::isfinite(*b->temperature) && *b->temperature > -40 &&
            *b->temperature < 150) {
            s.temperature = b->temperature;
            break;
        }
    }
}

// The system's own estimate: the combined device's, else a lone battery's; the time to empty
// on battery, the time to full while charging.
void formTimes(BatterySnapshot& s, const Batteries& batteries) {
    const PowerDevice* combined = batteries.combined;
    const PowerDevice* estimator = combined           ? combined
                                   : batteries.lone() ? &batteries.first()
                                                      : nullptr;
    if (!estimator) return;
    using BatteryReader::estimateMinutes;
    auto toEmpty = estimateMinutes(inSeconds(estimator->timeToEmpty));
    auto toFull = estimateMinutes(inSeconds(estimator->timeToFull));
    if (!toEmpty && combined && batteries.lone())
        toEmpty = estimateMinutes(inSeconds(batteries.first().timeToEmpty));
    if (!toFull && combined && batteries.lone())
        toFull = estimateMinutes(inSeconds(batteries.first().timeToFull));
    if (!s.externalConnected) s.timeToEmpty = toEmpty;
    if (s.isCharging) s.timeToFull = toFull;
}

// What the adapter delivers: its present voltage else its maximum, its contract's current else
// the present one, and the watts of the two.
void formAdapter(BatterySnapshot& s, const PowerDevice& adapter) {
    const auto volts = positive(adapter.inputVoltage) ? adapter.inputVoltage : adapter.maxVoltage;
    const auto amps = positive(adapter.maxCurrent) ? adapter.maxCurrent : adapter.inputCurrent;
    if (positive(volts)) s.adapterVoltage = volts;
    if (positive(amps)) s.adapterCurrent = amps;
    if (positive(volts) && positive(amps)) {
        const double watts = std::round(*volts * *amps);
        if (watts >= 1 && watts < 1e6) s.adapterWatts = static_cast<std::int64_t>(watts);
    }
    if (!adapter.model.empty()) s.adapterName = adapter.model;
}

}  // namespace

std::optional<BatterySnapshot> snapshotFromDevices(const PowerDevices& source) {
    const PowerDevices d = plausible(source);
    const Batteries batteries = batteriesOf(d);
    if (batteries.each.empty()) return std::nullopt;
    const auto energy = energyOf(batteries);
    const auto charge = chargeOf(batteries, energy);
    if (!charge) return std::nullopt;

    BatterySnapshot s;
    s.percent = *charge;
    const LinePower line = linePowerOf(d);
    formState(s, batteries, line, d.onBattery);
    formCapacities(s, batteries, energy);
    formPower(s, batteries, line.adapter);
    formCondition(s, batteries);
    formTimes(s, batteries);
    if (line.adapter) formAdapter(s, *line.adapter);
    return s;
}

std::optional<BatterySession> sessionFromChargeHistory(
    const std::vector<DaemonHistoryPoint>& charge, bool onBattery) {
    if (!onBattery || charge.empty()) return std::nullopt;
    std::size_t first = charge.size();
    while (first > 0 && charge[first - 1].state == PowerDevice::State::Discharging) --first;
    // No discharging point, or nothing before the run to say when it began.
    if (first == charge.size() || first == 0) return std::nullopt;
    const DaemonHistoryPoint& unplug = charge[first];
    BatterySession session;
    session.unpluggedAt = Date(std::chrono::seconds(unplug.time));
    if (std::isfinite(unplug.value) && unplug.value >= 0 && unplug.value <= 100)
        session.startPercent = static_cast<std::int64_t>(std::round(unplug.value));
    return session;
}

namespace {

const PowerDevice* firstLaptopBattery(const PowerDevices& devices) {
    const PowerDevice* first = nullptr;
    for (const auto& device : devices.devices)
        if (device.isLaptopBattery() && (!first || device.name < first->name)) first = &device;
    return first;
}

std::optional<std::int64_t> percentIn(std::optional<std::int64_t> value, std::int64_t low,
                                      std::int64_t high) {
    if (!value || *value < low || *value > high) return std::nullopt;
    return value;
}

}  // namespace

std::optional<ChargeControl> chargeControlFromDevices(const PowerDevices& daemon,
                                                      const PowerDevices& kernel,
                                                      bool helperInstalled) {
    const PowerDevice* inKernel = firstLaptopBattery(kernel);
    if (const PowerDevice* b = firstLaptopBattery(daemon); b && b->thresholdSupported == true) {
        ChargeControl c;
        c.battery = b->name.starts_with("battery_") ? b->name.substr(8) : b->name;
        c.setter = ChargeControl::Setter::daemon;
        c.enabled = b->thresholdEnabled.value_or(false);
        c.end = percentIn(b->chargeEndThreshold, 1, 100).value_or(100);
        // The daemon says which thresholds its machine has; without the word, a start it
        // reports is taken.
        const bool hasStart = !b->thresholdSettings || (*b->thresholdSettings & 1u) != 0;
        if (hasStart) c.start = percentIn(b->chargeStartThreshold, 0, c.end - 1);
        c.inhibited = inKernel && inKernel->chargeBehaviour == "inhibit-charge";
        return c;
    }
    if (!inKernel) return std::nullopt;
    const auto end = percentIn(inKernel->chargeEndThreshold, 1, 100);
    if (!end) return std::nullopt;
    ChargeControl c;
    c.battery = inKernel->name;
    c.end = *end;
    c.start = percentIn(inKernel->chargeStartThreshold, 0, *end - 1);
    c.enabled = *end < 100;
    c.inhibited = inKernel->chargeBehaviour == "inhibit-charge";
    c.setter = helperInstalled ? ChargeControl::Setter::helper : ChargeControl::Setter::none;
    return c;
}

BatteryIdentity identityFromDevices(const PowerDevices& devices,
                                    std::optional<std::string> computerModel) {
    BatteryIdentity id;
    if (computerModel)
        if (auto model = Utf8::outsideText(*computerModel); !model.empty())
            id.model = std::move(model);
    for (const auto& device : devices.devices) {
        if (!device.isLaptopBattery()) continue;
        if (auto name = joined(device.vendor, device.model); !name.empty()) id.battery = name;
        if (!device.serial.empty()) id.serial = device.serial;
        if (!device.technology.empty()) id.technology = device.technology;
        break;
    }
    return id;
}

}  // namespace orvel
