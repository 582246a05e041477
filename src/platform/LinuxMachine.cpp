// The kernel's power_supply class mapped onto the battery registry entry of a Mac, so the
// same reader builds the snapshot. Sysfs gives micro-units; the registry wants milli-units.
//
// registry key                 unit     from the battery node (B) / adapter nodes (A)
// CurrentCapacity, MaxCapacity          capacity and 100; else charge_now and charge_full,
//                                       else energy_now and energy_full (now capped at full)
// DesignCapacity               mAh      charge_full_design µAh, else energy_full_design µWh ÷ V
// NominalChargeCapacity,       mAh      charge_full µAh, else energy_full µWh ÷ V
//   AppleRawMaxCapacity
// AppleRawCurrentCapacity      mAh      charge_now µAh, else energy_now µWh ÷ V
//                                       (V = voltage_min_design, else voltage_now)
// Voltage                      mV       voltage_now µV
// InstantAmperage              mA       current_now µA, else power_now µW ÷ voltage_now
// Amperage                     mA       current_avg µA, else as InstantAmperage
// PowerTelemetryData           mW       BatteryPower = power_now µW
// CycleCount                            cycle_count when above 0 (0 means unknown)
// Temperature                  0.01 °C  temp in 0.1 °C
// AvgTimeToEmpty               min      time_to_empty_avg, else time_to_empty_now (s); else,
//                                       while discharging, energy_now ÷ power_now or
//                                       charge_now ÷ current_now
// AvgTimeToFull                min      time_to_full_avg, else time_to_full_now (s); else,
//                                       while charging, the missing charge ÷ the same rate
// IsCharging, FullyCharged              status "Charging", status "Full"
// ExternalConnected                     an online Mains/USB/Wireless node A, or status
//                                       "Charging"; without any A also "Full"/"Not charging"
// AdapterDetails                        the first online A with a voltage or current:
//                                       AdapterVoltage mV (voltage_now, else voltage_max),
//                                       Current mA (current_max, else current_now), Watts,
//                                       Name (model_name)
//
// Signs: many drivers report current and power unsigned. The registry counts the flow into
// the battery as positive, so while discharging both become negative and while charging
// positive; in any other state the driver's sign stays.
//
// The battery is the first node of type Battery, by name, that is not a device's own battery
// (scope Device) and not marked absent (present 0).

#include "platform/LinuxMachine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/TextFile.h"

namespace orvel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAttributes[] = {
    "type", "scope", "present", "status", "online", "capacity",
    "voltage_now", "voltage_min_design", "voltage_max",
    "current_now", "current_avg", "current_max", "power_now",
    "charge_now", "charge_full", "charge_full_design",
    "energy_now", "energy_full", "energy_full_design",
    "cycle_count", "temp",
    "time_to_empty_avg", "time_to_empty_now", "time_to_full_avg", "time_to_full_now",
    "model_name",
};

std::optional<std::string_view> text(const PowerSupplyNode& node, std::string_view key) {
    const auto it = node.attributes.find(key);
    if (it == node.attributes.end()) return std::nullopt;
    return std::string_view(it->second);
}

// Whole decimal numbers only; a driver that prints anything else gives no figure. Kept as
// doubles: the conversions below would overflow 64-bit integers on absurd inputs.
std::optional<double> number(const PowerSupplyNode& node, std::string_view key) {
    const auto value = text(node, key);
    if (!value) return std::nullopt;
    std::int64_t parsed = 0;
    const auto* end = value->data() + value->size();
    const auto [stop, error] = std::from_chars(value->data(), end, parsed);
    if (error != std::errc() || stop != end) return std::nullopt;
    return static_cast<double>(parsed);
}

std::optional<double> firstOf(std::optional<double> a, std::optional<double> b) { return a ? a : b; }

std::int64_t toInt(double value) {
    constexpr double limit = 9223372036854775807.0;
    if (std::isnan(value)) return 0;
    return static_cast<std::int64_t>(std::clamp(value, -limit, limit));
}

bool isAdapter(std::string_view type) {
    return type == "Mains" || type == "Wireless" || type.starts_with("USB");
}

const PowerSupplyNode* systemBattery(const std::vector<PowerSupplyNode>& nodes) {
    for (const auto& node : nodes) {
        if (text(node, "type") != "Battery" || text(node, "scope") == "Device") continue;
        if (const auto present = number(node, "present"); present && *present == 0) continue;
        return &node;
    }
    return nullptr;
}

std::optional<PropertySet> adapterDetails(const PowerSupplyNode& adapter) {
    const auto microvolts = firstOf(number(adapter, "voltage_now"), number(adapter, "voltage_max"));
    const auto microamps = firstOf(number(adapter, "current_max"), number(adapter, "current_now"));
    PropertySet details;
    if (microvolts && *microvolts > 0) details.insert("AdapterVoltage", toInt(*microvolts / 1000));
    if (microamps && *microamps > 0) details.insert("Current", toInt(*microamps / 1000));
    if (microvolts && microamps && *microvolts > 0 && *microamps > 0) {
        details.insert("Watts", toInt(std::round(*microvolts * *microamps / 1e12)));
    }
    if (details.empty()) return std::nullopt;
    if (const auto name = text(adapter, "model_name"); name && !name->empty()) details.insert("Name", std::string(*name));
    return details;
}

}  // namespace

std::vector<PowerSupplyNode> readPowerSupplies(const fs::path& sysfsRoot) {
    std::vector<PowerSupplyNode> nodes;
    std::error_code error;
    fs::directory_iterator it(sysfsRoot / "sys/class/power_supply", error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        PowerSupplyNode node{it->path().filename().string(), {}};
        for (const auto attribute : kAttributes) {
            if (auto value = readTextFile(it->path() / attribute, 4096)) {
                node.attributes.emplace(std::string(attribute), trimmed(*value));
            }
        }
        nodes.push_back(std::move(node));
    }
    std::sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return nodes;
}

std::optional<PropertySet> batteryPropertiesFromSupplies(const std::vector<PowerSupplyNode>& nodes) {
    const PowerSupplyNode* battery = systemBattery(nodes);
    if (!battery) return std::nullopt;
    const PowerSupplyNode& b = *battery;
    auto get = [&b](std::string_view key) { return number(b, key); };

    PropertySet p;
    const auto capacity = get("capacity");
    const auto chargeNow = get("charge_now"), chargeFull = get("charge_full");
    const auto energyNow = get("energy_now"), energyFull = get("energy_full");
    if (capacity) {
        p.insert("CurrentCapacity", toInt(*capacity));
        p.insert("MaxCapacity", 100);
    } else if (auto now = chargeNow ? chargeNow : energyNow, full = chargeNow ? chargeFull : energyFull;
               now && full && *full > 0) {
        // Gauges overshoot the last learned full charge now and then: that is a full battery.
        p.insert("CurrentCapacity", toInt(std::clamp(*now, 0.0, *full)));
        p.insert("MaxCapacity", toInt(*full));
    } else {
        return std::nullopt;
    }

    const std::string_view status = text(b, "status").value_or("");
    const bool charging = status == "Charging";
    const bool discharging = status == "Discharging";
    auto intoBattery = [&](double flow) {
        if (discharging) return -std::abs(flow);
        if (charging) return std::abs(flow);
        return flow;
    };

    const auto voltageNow = get("voltage_now");
    const auto designVoltage = get("voltage_min_design");
    const double conversionVoltage = designVoltage && *designVoltage > 0 ? *designVoltage
                                     : voltageNow && *voltageNow > 0    ? *voltageNow
                                                                        : 0;
    auto milliampHours = [&](std::optional<double> charge, std::optional<double> energy) -> std::optional<double> {
        if (charge) return *charge / 1000;
        if (energy && conversionVoltage > 0) return *energy / conversionVoltage * 1000;
        return std::nullopt;
    };
    if (auto design = milliampHours(get("charge_full_design"), get("energy_full_design"))) {
        p.insert("DesignCapacity", toInt(*design));
    }
    if (auto full = milliampHours(chargeFull, energyFull)) {
        p.insert("NominalChargeCapacity", toInt(*full));
        p.insert("AppleRawMaxCapacity", toInt(*full));
    }
    if (auto now = milliampHours(chargeNow, energyNow)) p.insert("AppleRawCurrentCapacity", toInt(*now));
    if (voltageNow) p.insert("Voltage", toInt(*voltageNow / 1000));

    const auto power = get("power_now");
    std::optional<double> current = get("current_now");
    if (!current && power && voltageNow && *voltageNow > 0) current = *power / *voltageNow * 1e6;
    if (current) p.insert("InstantAmperage", toInt(intoBattery(*current) / 1000));
    if (auto average = firstOf(get("current_avg"), current)) p.insert("Amperage", toInt(intoBattery(*average) / 1000));
    if (power) {
        PropertySet telemetry;
        telemetry.insert("BatteryPower", toInt(intoBattery(*power) / 1000));
        p.insert("PowerTelemetryData", std::move(telemetry));
    }

    if (auto cycles = get("cycle_count"); cycles && *cycles > 0) p.insert("CycleCount", toInt(*cycles));
    if (auto tenths = get("temp")) p.insert("Temperature", toInt(*tenths * 10));

    // Hours until empty or full at the present rate, from whichever family the driver gives.
    auto hoursAtRate = [&](std::optional<double> charge, std::optional<double> energy) -> std::optional<double> {
        if (energy && power && *power != 0) return *energy / std::abs(*power);
        if (charge && current && *current != 0) return *charge / std::abs(*current);
        return std::nullopt;
    };
    auto minutes = [](std::optional<double> seconds, std::optional<double> hours) -> std::optional<std::int64_t> {
        if (seconds && *seconds >= 0) return toInt(*seconds / 60);
        if (hours && std::isfinite(*hours) && *hours >= 0) return toInt(*hours * 60);
        return std::nullopt;
    };
    const auto toEmpty = minutes(firstOf(get("time_to_empty_avg"), get("time_to_empty_now")),
                                 discharging ? hoursAtRate(chargeNow, energyNow) : std::nullopt);
    if (toEmpty) p.insert("AvgTimeToEmpty", *toEmpty);
    std::optional<double> missingCharge, missingEnergy;
    if (chargeNow && chargeFull) missingCharge = std::max(*chargeFull - *chargeNow, 0.0);
    if (energyNow && energyFull) missingEnergy = std::max(*energyFull - *energyNow, 0.0);
    const auto toFull = minutes(firstOf(get("time_to_full_avg"), get("time_to_full_now")),
                                charging ? hoursAtRate(missingCharge, missingEnergy) : std::nullopt);
    if (toFull) p.insert("AvgTimeToFull", *toFull);

    // A laptop often shows a bare ACPI "AC" node beside a USB-C port node that knows the
    // contract, so the details come from the first online node that has any.
    bool anyAdapter = false, anyOnline = false;
    std::optional<PropertySet> details;
    for (const auto& node : nodes) {
        if (!isAdapter(text(node, "type").value_or(""))) continue;
        anyAdapter = true;
        const auto online = number(node, "online");
        if (!online || *online == 0) continue;
        anyOnline = true;
        if (!details) details = adapterDetails(node);
    }
    const bool onExternalPower =
        anyOnline || charging || (!anyAdapter && (status == "Full" || status == "Not charging"));
    p.insert("IsCharging", charging);
    p.insert("FullyCharged", status == "Full");
    p.insert("ExternalConnected", onExternalPower);
    if (details) p.insert("AdapterDetails", std::move(*details));
    return p;
}

std::optional<PropertySet> sysfsBatteryProperties(const std::string& sysfsRoot) {
    return batteryPropertiesFromSupplies(readPowerSupplies(sysfsRoot));
}

LinuxMachine::LinuxMachine(fs::path sysfsRoot) : root_(std::move(sysfsRoot)) {}

std::optional<PropertySet> LinuxMachine::batteryProperties() const { return sysfsBatteryProperties(root_.string()); }

double LinuxMachine::timeRemainingEstimate() const { return -1; }

std::optional<std::string> LinuxMachine::hwModel() const {
    const auto text = readTextFile(root_ / "sys/class/dmi/id/product_name", 4096);
    if (!text) return std::nullopt;
    std::string model = trimmed(*text);
    if (model.empty()) return std::nullopt;
    return model;
}

std::string LinuxMachine::toolPath(std::string_view fixedPath) const {
    while (!fixedPath.empty() && fixedPath.front() == '/') fixedPath.remove_prefix(1);
    return (root_ / fixedPath).string();
}

}  // namespace orvel
