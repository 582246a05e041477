#include "sources/DeviceBatteries.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "sources/PowerDevices.h"
#include "sources/Utf8.h"

namespace orvel {

namespace {

// A health above this is a fault of the gauge, not a new battery's margin.
constexpr double kMaxHealthPercent = 150;
constexpr std::int64_t kMaxCycles = 100'000;

std::optional<double> percentWithin(std::optional<double> v) {
    if (!v || !std::isfinite(*v) || *v < 0 || *v > 100) return std::nullopt;
    return v;
}

bool positive(const std::optional<double>& v) {
    return v && std::isfinite(*v) && *v > 0;
}

DeviceCharging chargingOf(PowerDevice::State state) {
    using S = PowerDevice::State;
    switch (state) {
        case S::Charging:
            return DeviceCharging::charging;
        case S::Discharging:
        case S::PendingDischarge:
            return DeviceCharging::discharging;
        case S::Full:
            return DeviceCharging::full;
        case S::Empty:
            return DeviceCharging::empty;
        case S::PendingCharge:
            return DeviceCharging::waiting;
        case S::Unknown:
            break;
    }
    return DeviceCharging::unknown;
}

// The name a user knows the device by: its model, else its maker.
std::string nameOf(const PowerDevice& d) {
    return Utf8::outsideText(d.model.empty() ? d.vendor : d.model);
}

DeviceBattery laptopBattery(const PowerDevice& d) {
    DeviceBattery b;
    b.id = d.name;
    b.name = nameOf(d);
    b.charging = chargingOf(d.state);
    b.percent = percentWithin(d.percentage);
    if (!b.percent && d.energy && std::isfinite(*d.energy) && *d.energy >= 0 &&
        positive(d.energyFull))
        b.percent = std::min(*d.energy / *d.energyFull, 1.0) * 100;
    if (positive(d.energyFull) && positive(d.energyFullDesign)) {
        const double health = *d.energyFull / *d.energyFullDesign * 100;
        if (health <= kMaxHealthPercent) b.healthPercent = health;
    }
    if (d.cycles && *d.cycles >= 1 && *d.cycles <= kMaxCycles) b.cycles = d.cycles;
    return b;
}

DeviceBattery peripheral(const PowerDevice& d) {
    DeviceBattery b;
    b.id = d.name;
    b.kind = d.deviceKind;
    b.name = nameOf(d);
    b.charging = chargingOf(d.state);
    b.warning = d.warning;
    b.level = d.level;
    // A coarse level's percentage is the daemon's stand-in for it, not a measurement; and 0 is
    // what it says of a device that tells nothing, unless the device is empty.
    if (!b.level) {
        b.percent = percentWithin(d.percentage);
        if (b.percent == 0.0 && b.charging != DeviceCharging::empty) b.percent.reset();
    }
    return b;
}

}  // namespace

DeviceKind deviceKindFromDaemonType(std::int64_t type) {
    // Types 1 (line power) and 2 (battery) are not kinds of device.
    static constexpr std::array<DeviceKind, 29> kKinds = {
        DeviceKind::unknown,
        DeviceKind::unknown,
        DeviceKind::unknown,
        DeviceKind::ups,
        DeviceKind::monitor,
        DeviceKind::mouse,
        DeviceKind::keyboard,
        DeviceKind::pda,
        DeviceKind::phone,
        DeviceKind::mediaPlayer,
        DeviceKind::tablet,
        DeviceKind::computer,
        DeviceKind::gamingInput,
        DeviceKind::pen,
        DeviceKind::touchpad,
        DeviceKind::modem,
        DeviceKind::network,
        DeviceKind::headset,
        DeviceKind::speakers,
        DeviceKind::headphones,
        DeviceKind::video,
        DeviceKind::otherAudio,
        DeviceKind::remoteControl,
        DeviceKind::printer,
        DeviceKind::scanner,
        DeviceKind::camera,
        DeviceKind::wearable,
        DeviceKind::toy,
        DeviceKind::bluetoothGeneric,
    };
    if (type < 0 || static_cast<std::size_t>(type) >= kKinds.size()) return DeviceKind::unknown;
    return kKinds[static_cast<std::size_t>(type)];
}

std::optional<ChargeLevel> chargeLevelFromDaemon(std::int64_t level) {
    // 0 unknown and 1 none: the device tells a percentage, or nothing.
    switch (level) {
        case 3:
            return ChargeLevel::low;
        case 4:
            return ChargeLevel::critical;
        case 6:
            return ChargeLevel::normal;
        case 7:
            return ChargeLevel::high;
        case 8:
            return ChargeLevel::full;
        default:
            return std::nullopt;
    }
}

std::optional<DeviceWarning> warningFromDaemon(std::int64_t level) {
    switch (level) {
        case 1:
        case 2:  // a UPS on its battery: told by its charge, not yet a warning
            return DeviceWarning::none;
        case 3:
            return DeviceWarning::low;
        case 4:
        case 5:  // the daemon is about to act on it
            return DeviceWarning::critical;
        default:
            return std::nullopt;
    }
}

DeviceBatteries deviceBatteriesFromDevices(const PowerDevices& devices) {
    DeviceBatteries out;
    for (const PowerDevice& d : devices.devices) {
        if (!d.present || d.kind == PowerDevice::Kind::LinePower) continue;
        if (d.isLaptopBattery()) {
            out.laptop.push_back(laptopBattery(d));
            continue;
        }
        // A node of no kind the source could name holds no battery to speak of.
        if (d.kind != PowerDevice::Kind::Battery && d.deviceKind == DeviceKind::unknown) continue;
        out.peripherals.push_back(peripheral(d));
    }
    const auto byId = [](const DeviceBattery& a, const DeviceBattery& b) { return a.id < b.id; };
    std::stable_sort(out.laptop.begin(), out.laptop.end(), byId);
    std::stable_sort(out.peripherals.begin(), out.peripherals.end(), byId);
    return out;
}

}  // namespace orvel
