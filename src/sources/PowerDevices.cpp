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

}  // namespace

std::optional<BatterySnapshot> snapshotFromDevices(const PowerDevices& source) {
    PowerDevices d;
    d.onBattery = source.onBattery;
    d.devices.reserve(source.devices.size());
    for (const auto& device : source.devices) d.devices.push_back(plausible(device));
    if (source.display) d.display = plausible(*source.display);

    std::vector<const PowerDevice*> batteries;
    for (const auto& device : d.devices)
        if (device.isLaptopBattery()) batteries.push_back(&device);
    if (batteries.empty()) return std::nullopt;
    const PowerDevice* display =
        d.display && d.display->present && d.display->kind == PowerDevice::Kind::Battery
            ? &*d.display
            : nullptr;

    // Each battery's energy as far as its learned full charge: a gauge's overshoot is a full
    // battery.
    double energyNow = 0, energyFull = 0;
    bool energies = true;
    for (const PowerDevice* b : batteries) {
        if (!b->energy || !std::isfinite(*b->energy) || *b->energy < 0 ||
            !positive(b->energyFull)) {
            energies = false;
            break;
        }
        energyNow += std::min(*b->energy, *b->energyFull);
        energyFull += *b->energyFull;
    }

    // The daemon's combined figure, else a lone battery's own, else all of them by energy:
    // never an average of percentages.
    std::optional<double> percent;
    if (display && display->percentage) {
        percent = display->percentage;
    } else if (batteries.size() == 1 && batteries.front()->percentage) {
        percent = batteries.front()->percentage;
    } else if (energies) {
        percent = energyNow / energyFull * 100;
    }
    if (!percent || !std::isfinite(*percent)) return std::nullopt;

    BatterySnapshot s;
    s.percent = static_cast<std::int64_t>(std::round(std::clamp(*percent, 0.0, 100.0)));

    auto anyIn = [&](PowerDevice::State state) {
        if (display && display->state == state) return true;
        return std::any_of(batteries.begin(), batteries.end(),
                           [state](auto* b) { return b->state == state; });
    };
    const bool charging = anyIn(PowerDevice::State::Charging);
    const bool discharging = anyIn(PowerDevice::State::Discharging);
    const bool full = display ? display->state == PowerDevice::State::Full
                              : std::all_of(batteries.begin(), batteries.end(), [](auto* b) {
                                    return b->state == PowerDevice::State::Full;
                                });
    bool anyLinePower = false, anyOnline = false;
    const PowerDevice* adapter = nullptr;
    for (const auto& device : d.devices) {
        if (device.kind != PowerDevice::Kind::LinePower) continue;
        anyLinePower = true;
        if (!device.online) continue;
        anyOnline = true;
        const bool describes = positive(device.inputVoltage) || positive(device.maxVoltage) ||
                               positive(device.inputCurrent) || positive(device.maxCurrent);
        if (!adapter && describes) adapter = &device;
    }
    s.isCharging = charging;
    s.fullyCharged = full;
    if (d.onBattery) {
        s.externalConnected = !*d.onBattery;
    } else {
        s.externalConnected =
            anyOnline || charging ||
            (!anyLinePower && !discharging && (full || anyIn(PowerDevice::State::PendingCharge)));
    }

    // Capacities in mAh, each battery at its own voltage, so that mAh × V gives its watt-hours.
    double designMah = 0, fullMah = 0, nowMah = 0;
    for (const PowerDevice* b : batteries) {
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
    if (energies) {
        s.remainingEnergy = energyNow;
        s.fullEnergy = energyFull;
    }
    s.designEnergy = ifAllPositive(batteries, &PowerDevice::energyFullDesign);

    const PowerDevice& first = *batteries.front();
    s.voltage = positive(first.voltage) ? *first.voltage : 0;

    // The draw counts power out of the battery; charging counts negative.
    std::optional<double> draw;
    std::optional<double> amperes;  // into the battery
    for (const PowerDevice* b : batteries) {
        const double sign = b->state == PowerDevice::State::Discharging ? 1
                            : b->state == PowerDevice::State::Charging  ? -1
                                                                        : 0;
        std::optional<double> rate = b->energyRate;
        if (!rate && b->current && positive(b->voltage)) rate = *b->current * *b->voltage;
        if (rate && std::isfinite(*rate)) draw = draw.value_or(0) + sign * std::abs(*rate);
        if (b->current && std::isfinite(*b->current))
            amperes = amperes.value_or(0) - sign * std::abs(*b->current);
    }
    if (!draw && display && display->energyRate && std::isfinite(*display->energyRate)) {
        const double sign = discharging ? 1 : charging ? -1 : 0;
        draw = sign * std::abs(*display->energyRate);
    }
    s.batteryPower = draw.value_or(0);
    if (amperes) {
        s.amperage = *amperes;
    } else if (draw && s.voltage > 0 && std::abs(*draw / s.voltage) <= kMaxAmperes) {
        // 0 − x, not −x: an idle battery's zero draw is a current of 0, never "-0.00 А".
        s.amperage = 0.0 - *draw / s.voltage;
    }

    // What the system draws: the battery's output on battery; on the adapter only where the
    // source says what it delivers.
    if (!s.externalConnected) {
        if (draw) s.systemLoad = std::max(*draw, 0.0);
    } else if (adapter && positive(adapter->inputVoltage) && positive(adapter->inputCurrent) &&
               // A current equal to the contract's maximum is the contract, not a measurement.
               !(positive(adapter->maxCurrent) && *adapter->inputCurrent >= *adapter->maxCurrent)) {
        const double in = *adapter->inputVoltage * *adapter->inputCurrent;
        s.systemPowerIn = in;
        s.systemLoad = std::max(in + draw.value_or(0), 0.0);
    }

    if (first.cycles && *first.cycles > 0) s.cycleCount = first.cycles;
    for (const PowerDevice* b : batteries) {
        if (b->temperature && std::isfinite(*b->temperature) && *b->temperature > -40 &&
            *b->temperature < 150) {
            s.temperature = b->temperature;
            break;
        }
    }

    // The system's own estimate: the combined device's, else a lone battery's.
    const PowerDevice* estimator = display ? display : batteries.size() == 1 ? &first : nullptr;
    if (estimator) {
        using BatteryReader::estimateMinutes;
        auto toEmpty = estimateMinutes(inSeconds(estimator->timeToEmpty));
        auto toFull = estimateMinutes(inSeconds(estimator->timeToFull));
        if (!toEmpty && display && batteries.size() == 1)
            toEmpty = estimateMinutes(inSeconds(first.timeToEmpty));
        if (!toFull && display && batteries.size() == 1)
            toFull = estimateMinutes(inSeconds(first.timeToFull));
        if (!s.externalConnected) s.timeToEmpty = toEmpty;
        if (charging) s.timeToFull = toFull;
    }

    if (adapter) {
        const auto volts =
            positive(adapter->inputVoltage) ? adapter->inputVoltage : adapter->maxVoltage;
        const auto amps =
            positive(adapter->maxCurrent) ? adapter->maxCurrent : adapter->inputCurrent;
        if (positive(volts)) s.adapterVoltage = volts;
        if (positive(amps)) s.adapterCurrent = amps;
        if (positive(volts) && positive(amps)) {
            const double watts = std::round(*volts * *amps);
            if (watts >= 1 && watts < 1e6) s.adapterWatts = static_cast<std::int64_t>(watts);
        }
        if (!adapter->model.empty()) s.adapterName = adapter->model;
    }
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
