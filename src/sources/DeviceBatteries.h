#pragma once

// Every battery the machine knows one by one: the laptop's own batteries (whose figures are
// also combined into the one reading) and the batteries of the devices around it — mice,
// keyboards, headsets, game controllers, pens, phones.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

struct PowerDevices;

// What a device is, as the power daemon types it.
enum class DeviceKind {
    unknown,
    ups,
    monitor,
    mouse,
    keyboard,
    pda,
    phone,
    mediaPlayer,
    tablet,
    computer,
    gamingInput,
    pen,
    touchpad,
    modem,
    network,
    headset,
    speakers,
    headphones,
    video,
    otherAudio,
    remoteControl,
    printer,
    scanner,
    camera,
    wearable,
    toy,
    bluetoothGeneric,
};

// The coarse charge of a device that tells no percentage.
enum class ChargeLevel { critical, low, normal, high, full };

// How low the daemon judges a device's charge to be.
enum class DeviceWarning { none, low, critical };

enum class DeviceCharging { unknown, charging, discharging, full, empty, waiting };

struct DeviceBattery {
    // The source's own name for it (the daemon's object, the kernel's node): the same while the
    // device stays connected, and again when it comes back.
    std::string id;
    DeviceKind kind = DeviceKind::unknown;
    // Its model, else its maker; empty when neither is known.
    std::string name;
    std::optional<double> percent;     // 0–100
    std::optional<ChargeLevel> level;  // only where there is no percentage
    DeviceCharging charging = DeviceCharging::unknown;
    std::optional<DeviceWarning> warning;  // absent: the source does not judge
    // A laptop battery's own wear and use.
    std::optional<double> healthPercent;
    std::optional<std::int64_t> cycles;
    bool operator==(const DeviceBattery&) const = default;
};

struct DeviceBatteries {
    // The laptop's batteries, in the source's order of names.
    std::vector<DeviceBattery> laptop;
    // The devices with batteries of their own.
    std::vector<DeviceBattery> peripherals;
    bool operator==(const DeviceBatteries&) const = default;
};

// The power daemon's codes: its Type, BatteryLevel and WarningLevel properties.
DeviceKind deviceKindFromDaemonType(std::int64_t type);
std::optional<ChargeLevel> chargeLevelFromDaemon(std::int64_t level);
std::optional<DeviceWarning> warningFromDaemon(std::int64_t level);

// The batteries among the devices, each with only the figures it can have; the combined
// device, line power and what is not present are left out.
DeviceBatteries deviceBatteriesFromDevices(const PowerDevices& devices);

}  // namespace orvel
