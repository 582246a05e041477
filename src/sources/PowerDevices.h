#pragma once

// The power devices a Linux machine knows of (the power daemon's devices, or the kernel's
// power_supply nodes read the same way) and how they make one battery reading.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sources/BatteryIdentity.h"
#include "sources/BatteryReader.h"
#include "sources/ChargeControl.h"
#include "sources/DeviceBatteries.h"
#include "sources/PowerLog.h"

namespace orvel {

struct PowerDevice {
    enum class Kind { LinePower, Battery, Other };
    enum class State {
        Unknown,
        Charging,
        Discharging,
        Empty,
        Full,
        PendingCharge,
        PendingDischarge
    };

    std::string name;
    Kind kind = Kind::Other;
    // False for a device's own battery (a mouse, a headset): never part of the laptop's figures.
    bool powerSupply = true;
    bool present = true;
    bool online = false;  // line power
    State state = State::Unknown;

    std::optional<double> percentage;                            // 0–100
    std::optional<double> energy, energyFull, energyFullDesign;  // Wh
    std::optional<double> energyRate;  // W, unsigned: the state says which way
    std::optional<double> current;     // A, unsigned
    std::optional<double> voltage;     // V, present
    // The voltage that turns energy into charge: the design voltage, else the present one.
    std::optional<double> capacityVoltage;
    std::optional<double> temperature;  // °C
    std::optional<std::int64_t> cycles;
    std::optional<std::int64_t> timeToEmpty, timeToFull;  // s

    // Line power that reports what it delivers (a USB-C power-delivery source).
    std::optional<double> inputVoltage, inputCurrent;
    std::optional<double> maxVoltage, maxCurrent;

    std::string vendor, model, serial, technology;

    // The charge limit as the kernel gives it: thresholds in percent, and the charge behaviour
    // ("auto", "inhibit-charge", "force-discharge").
    std::optional<std::int64_t> chargeStartThreshold, chargeEndThreshold;
    std::string chargeBehaviour;
    // The daemon's switch: whether it has one for this battery, whether it is on, and which
    // thresholds it can set (bits: 1 start, 2 end).
    std::optional<bool> thresholdSupported, thresholdEnabled;
    std::optional<std::uint32_t> thresholdSettings;
    // What the daemon says the device is, and its coarse level and warning where it gives them.
    DeviceKind deviceKind = DeviceKind::unknown;
    std::optional<ChargeLevel> level;
    std::optional<DeviceWarning> warning;

    bool isLaptopBattery() const { return kind == Kind::Battery && powerSupply && present; }
};

struct PowerDevices {
    std::vector<PowerDevice> devices;
    // The daemon's combined device, where it has one.
    std::optional<PowerDevice> display;
    // The daemon's own word on the power source, where it has one.
    std::optional<bool> onBattery;
};

// One point of the daemon's history of a device: when, the value, the state then.
struct DaemonHistoryPoint {
    std::int64_t time = 0;  // seconds since the epoch
    double value = 0;
    PowerDevice::State state = PowerDevice::State::Unknown;
};

// The current period on battery as the daemon's charge history (oldest first) shows it: the
// first point of its last unbroken run of discharging, when a point of another state comes
// before that run. Absent while on the adapter or when the history does not reach the unplug.
std::optional<BatterySession> sessionFromChargeHistory(
    const std::vector<DaemonHistoryPoint>& charge, bool onBattery);

// One reading from every laptop battery combined by energy; absent without one or without
// a charge figure.
std::optional<BatterySnapshot> snapshotFromDevices(const PowerDevices& devices);

// The first laptop battery's charge limit: the daemon's switch where it has one for the
// battery, else the kernel's thresholds (set through the helper where helperInstalled); absent
// without either.
std::optional<ChargeControl> chargeControlFromDevices(const PowerDevices& daemon,
                                                      const PowerDevices& kernel,
                                                      bool helperInstalled);

// The first laptop battery by name: maker and model, serial, technology; the computer's model.
BatteryIdentity identityFromDevices(const PowerDevices& devices,
                                    std::optional<std::string> computerModel);

}  // namespace orvel
