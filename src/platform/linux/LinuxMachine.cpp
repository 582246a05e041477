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

// Reading: a tick reads every supply, so each one comes from its uevent file, which holds all
// its properties in one read and one consistent moment. Kernels before the type joined the
// uevent keep it in its own file only. The kernel gives an empty uevent when any property
// fails with anything but "no data", so a supply without a usable uevent is read file by file,
// where only the failing attribute is lost.

#include "platform/linux/LinuxMachine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/runtime/TextFile.h"

namespace orvel {

namespace {

namespace fs = std::filesystem;

enum Attribute : std::size_t {
    kType,
    kScope,
    kPresent,
    kStatus,
    kOnline,
    kCapacity,
    kVoltageNow,
    kVoltageMinDesign,
    kVoltageMax,
    kCurrentNow,
    kCurrentAvg,
    kCurrentMax,
    kPowerNow,
    kChargeNow,
    kChargeFull,
    kChargeFullDesign,
    kEnergyNow,
    kEnergyFull,
    kEnergyFullDesign,
    kCycleCount,
    kTemp,
    kTimeToEmptyAvg,
    kTimeToEmptyNow,
    kTimeToFullAvg,
    kTimeToFullNow,
    kModelName,
    kManufacturer,
    kSerialNumber,
    kTechnology,
    kChargeStartThreshold,
    kChargeEndThreshold,
    kChargeBehaviour,
    kAttributeCount,
};

// Each attribute's file in the supply's folder and its key in the uevent (POWER_SUPPLY_ and the
// name in capitals). File names are literals, so each is also a terminated string for openat.
struct AttributeName {
    std::string_view file;
    std::string_view ueventKey;
};

constexpr std::array<AttributeName, kAttributeCount> kAttributes = {{
    {"type", "TYPE"},
    {"scope", "SCOPE"},
    {"present", "PRESENT"},
    {"status", "STATUS"},
    {"online", "ONLINE"},
    {"capacity", "CAPACITY"},
    {"voltage_now", "VOLTAGE_NOW"},
    {"voltage_min_design", "VOLTAGE_MIN_DESIGN"},
    {"voltage_max", "VOLTAGE_MAX"},
    {"current_now", "CURRENT_NOW"},
    {"current_avg", "CURRENT_AVG"},
    {"current_max", "CURRENT_MAX"},
    {"power_now", "POWER_NOW"},
    {"charge_now", "CHARGE_NOW"},
    {"charge_full", "CHARGE_FULL"},
    {"charge_full_design", "CHARGE_FULL_DESIGN"},
    {"energy_now", "ENERGY_NOW"},
    {"energy_full", "ENERGY_FULL"},
    {"energy_full_design", "ENERGY_FULL_DESIGN"},
    {"cycle_count", "CYCLE_COUNT"},
    {"temp", "TEMP"},
    {"time_to_empty_avg", "TIME_TO_EMPTY_AVG"},
    {"time_to_empty_now", "TIME_TO_EMPTY_NOW"},
    {"time_to_full_avg", "TIME_TO_FULL_AVG"},
    {"time_to_full_now", "TIME_TO_FULL_NOW"},
    {"model_name", "MODEL_NAME"},
    {"manufacturer", "MANUFACTURER"},
    {"serial_number", "SERIAL_NUMBER"},
    {"technology", "TECHNOLOGY"},
    {"charge_control_start_threshold", "CHARGE_CONTROL_START_THRESHOLD"},
    {"charge_control_end_threshold", "CHARGE_CONTROL_END_THRESHOLD"},
    {"charge_behaviour", "CHARGE_BEHAVIOUR"},
}};

constexpr bool ueventKeysMatch() {
    for (const auto& [file, key] : kAttributes) {
        if (file.size() != key.size()) return false;
        for (std::size_t c = 0; c < file.size(); ++c) {
            const char a = file[c];
            if ((a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) != key[c])
                return false;
        }
    }
    return true;
}
static_assert(ueventKeysMatch());

// A sysfs attribute is one page at most; more is no attribute.
constexpr std::size_t kAttributeBytes = 4096;
// The uevent is one page too, and pages reach 64 KiB on some machines.
constexpr std::size_t kUeventBytes = 64 * 1024;

// One supply's attribute texts, as the mapping sees them.
struct Supply {
    std::array<std::optional<std::string_view>, kAttributeCount> values;
};

std::optional<std::string_view> text(const Supply& node, Attribute key) {
    return node.values[key];
}

// Whole decimal numbers only; a driver that prints anything else gives no figure. Kept as
// doubles: the conversions below would overflow 64-bit integers on absurd inputs.
std::optional<double> number(const Supply& node, Attribute key) {
    const auto value = text(node, key);
    if (!value) return std::nullopt;
    std::int64_t parsed = 0;
    const auto* end = value->data() + value->size();
    const auto [stop, error] = std::from_chars(value->data(), end, parsed);
    if (error != std::errc() || stop != end) return std::nullopt;
    return static_cast<double>(parsed);
}

std::optional<double> firstOf(std::optional<double> a, std::optional<double> b) {
    return a ? a : b;
}

std::int64_t toInt(double value) {
    // 2^63 itself is out of range, and it is what INT64_MAX rounds to as a double.
    constexpr double limit = 9223372036854775808.0;
    if (std::isnan(value)) return 0;
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

bool isAdapter(std::string_view type) {
    return type == "Mains" || type == "Wireless" || type.starts_with("USB");
}

const Supply* systemBattery(const std::vector<Supply>& nodes) {
    for (const auto& node : nodes) {
        if (text(node, kType) != "Battery" || text(node, kScope) == "Device") continue;
        if (const auto present = number(node, kPresent); present && *present == 0) continue;
        return &node;
    }
    return nullptr;
}

std::optional<PropertySet> adapterDetails(const Supply& adapter) {
    const auto microvolts = firstOf(number(adapter, kVoltageNow), number(adapter, kVoltageMax));
    const auto microamps = firstOf(number(adapter, kCurrentMax), number(adapter, kCurrentNow));
    PropertySet details;
    if (microvolts && *microvolts > 0) details.insert("AdapterVoltage", toInt(*microvolts / 1000));
    if (microamps && *microamps > 0) details.insert("Current", toInt(*microamps / 1000));
    if (microvolts && microamps && *microvolts > 0 && *microamps > 0) {
        details.insert("Watts", toInt(std::round(*microvolts * *microamps / 1e12)));
    }
    if (details.empty()) return std::nullopt;
    if (const auto name = text(adapter, kModelName); name && !name->empty())
        details.insert("Name", std::string(*name));
    return details;
}

// The battery node's figures the mapping works from, read once.
struct BatteryFigures {
    const Supply& node;
    std::string_view status;
    bool charging, discharging;
    std::optional<double> capacity, chargeNow, chargeFull, energyNow, energyFull;
    std::optional<double> voltageNow, power, current;

    explicit BatteryFigures(const Supply& b)
        : node(b),
          status(text(b, kStatus).value_or("")),
          charging(status == "Charging"),
          discharging(status == "Discharging"),
          capacity(number(b, kCapacity)),
          chargeNow(number(b, kChargeNow)),
          chargeFull(number(b, kChargeFull)),
          energyNow(number(b, kEnergyNow)),
          energyFull(number(b, kEnergyFull)),
          voltageNow(number(b, kVoltageNow)),
          power(number(b, kPowerNow)),
          current(number(b, kCurrentNow)) {
        if (!current && power && voltageNow && *voltageNow > 0)
            current = *power / *voltageNow * 1e6;
    }

    std::optional<double> get(Attribute key) const { return number(node, key); }

    // The registry counts the flow into the battery as positive; many drivers report it
    // unsigned, so the status gives the sign where it knows the direction.
    double intoBattery(double flow) const {
        if (discharging) return -std::abs(flow);
        if (charging) return std::abs(flow);
        return flow;
    }
};

// The gauge: false when the battery gives no charge at all.
bool putCharge(const BatteryFigures& b, PropertySet& p) {
    // A capacity beyond 0–100 is less sure than the charge values; without them, a gauge past
    // 100 % means a full battery.
    if (b.capacity && *b.capacity >= 0 && *b.capacity <= 100) {
        p.insert("CurrentCapacity", toInt(*b.capacity));
        p.insert("MaxCapacity", 100);
        return true;
    }
    const auto now = b.chargeNow ? b.chargeNow : b.energyNow;
    const auto full = b.chargeNow ? b.chargeFull : b.energyFull;
    if (now && full && *full > 0) {
        // Gauges overshoot the last learned full charge now and then: that is a full battery.
        p.insert("CurrentCapacity", toInt(std::clamp(*now, 0.0, *full)));
        p.insert("MaxCapacity", toInt(*full));
        return true;
    }
    if (b.capacity && *b.capacity > 100) {
        p.insert("CurrentCapacity", 100);
        p.insert("MaxCapacity", 100);
        return true;
    }
    return false;
}

// Capacities in mAh, energies converted at the design voltage (else the present one).
void putCapacities(const BatteryFigures& b, PropertySet& p) {
    const auto designVoltage = b.get(kVoltageMinDesign);
    const double conversionVoltage = designVoltage && *designVoltage > 0 ? *designVoltage
                                     : b.voltageNow && *b.voltageNow > 0 ? *b.voltageNow
                                                                         : 0;
    auto milliampHours = [&](std::optional<double> charge,
                             std::optional<double> energy) -> std::optional<double> {
        if (charge) return *charge / 1000;
        if (energy && conversionVoltage > 0) return *energy / conversionVoltage * 1000;
        return std::nullopt;
    };
    if (auto design = milliampHours(b.get(kChargeFullDesign), b.get(kEnergyFullDesign))) {
        p.insert("DesignCapacity", toInt(*design));
    }
    if (auto full = milliampHours(b.chargeFull, b.energyFull)) {
        p.insert("NominalChargeCapacity", toInt(*full));
        p.insert("AppleRawMaxCapacity", toInt(*full));
    }
    if (auto now = milliampHours(b.chargeNow, b.energyNow))
        p.insert("AppleRawCurrentCapacity", toInt(*now));
}

// Voltage, currents and power, signed as the registry counts them; cycles and temperature.
void putElectrical(const BatteryFigures& b, PropertySet& p) {
    if (b.voltageNow) p.insert("Voltage", toInt(*b.voltageNow / 1000));
    if (b.current) p.insert("InstantAmperage", toInt(b.intoBattery(*b.current) / 1000));
    if (auto average = firstOf(b.get(kCurrentAvg), b.current))
        p.insert("Amperage", toInt(b.intoBattery(*average) / 1000));
    if (b.power) {
        PropertySet telemetry;
        telemetry.insert("BatteryPower", toInt(b.intoBattery(*b.power) / 1000));
        p.insert("PowerTelemetryData", std::move(telemetry));
    }
    if (auto cycles = b.get(kCycleCount); cycles && *cycles > 0)
        p.insert("CycleCount", toInt(*cycles));
    if (auto tenths = b.get(kTemp)) p.insert("Temperature", toInt(*tenths * 10));
}

// Hours until empty or full at the present rate, from whichever family the driver gives.
std::optional<double> hoursAtRate(const BatteryFigures& b, std::optional<double> charge,
                                  std::optional<double> energy) {
    if (energy && b.power && *b.power != 0) return *energy / std::abs(*b.power);
    if (charge && b.current && *b.current != 0) return *charge / std::abs(*b.current);
    return std::nullopt;
}

// The driver's own time in seconds, else the hours at the present rate, in minutes.
std::optional<std::int64_t> minutes(std::optional<double> seconds, std::optional<double> hours) {
    if (seconds && *seconds >= 0) return toInt(*seconds / 60);
    if (hours && std::isfinite(*hours) && *hours >= 0) return toInt(*hours * 60);
    return std::nullopt;
}

void putTimes(const BatteryFigures& b, PropertySet& p) {
    const auto toEmpty =
        minutes(firstOf(b.get(kTimeToEmptyAvg), b.get(kTimeToEmptyNow)),
                b.discharging ? hoursAtRate(b, b.chargeNow, b.energyNow) : std::nullopt);
    if (toEmpty) p.insert("AvgTimeToEmpty", *toEmpty);
    std::optional<double> missingCharge, missingEnergy;
    if (b.chargeNow && b.chargeFull) missingCharge = std::max(*b.chargeFull - *b.chargeNow, 0.0);
    if (b.energyNow && b.energyFull) missingEnergy = std::max(*b.energyFull - *b.energyNow, 0.0);
    const auto toFull =
        minutes(firstOf(b.get(kTimeToFullAvg), b.get(kTimeToFullNow)),
                b.charging ? hoursAtRate(b, missingCharge, missingEnergy) : std::nullopt);
    if (toFull) p.insert("AvgTimeToFull", *toFull);
}

// The charging flags, whether external power is on, and the adapter's details.
void putPowerSource(const BatteryFigures& b, const std::vector<Supply>& nodes, PropertySet& p) {
    // A laptop often shows a bare ACPI "AC" node beside a USB-C port node that knows the
    // contract, so the details come from the first online node that has any.
    bool anyAdapter = false, anyOnline = false;
    std::optional<PropertySet> details;
    for (const auto& node : nodes) {
        if (!isAdapter(text(node, kType).value_or(""))) continue;
        anyAdapter = true;
        const auto online = number(node, kOnline);
        if (!online || *online == 0) continue;
        anyOnline = true;
        if (!details) details = adapterDetails(node);
    }
    const bool onExternalPower =
        anyOnline || b.charging ||
        (!anyAdapter && (b.status == "Full" || b.status == "Not charging"));
    p.insert("IsCharging", b.charging);
    p.insert("FullyCharged", b.status == "Full");
    p.insert("ExternalConnected", onExternalPower);
    if (details) p.insert("AdapterDetails", std::move(*details));
}

std::optional<PropertySet> mapSupplies(const std::vector<Supply>& nodes) {
    const Supply* battery = systemBattery(nodes);
    if (!battery) return std::nullopt;
    const BatteryFigures b(*battery);
    PropertySet p;
    if (!putCharge(b, p)) return std::nullopt;
    putCapacities(b, p);
    putElectrical(b, p);
    putTimes(b, p);
    putPowerSource(b, nodes, p);
    return p;
}

// The same nodes as the power devices a Linux machine reads, in watt-hours, volts, amperes.
PowerDevice::State stateOf(std::string_view status) {
    if (status == "Charging") return PowerDevice::State::Charging;
    if (status == "Discharging") return PowerDevice::State::Discharging;
    if (status == "Full") return PowerDevice::State::Full;
    if (status == "Not charging") return PowerDevice::State::PendingCharge;
    return PowerDevice::State::Unknown;
}

std::optional<double> scaled(std::optional<double> micro) {
    if (!micro || !std::isfinite(*micro)) return std::nullopt;
    return *micro / 1e6;
}

std::optional<double> nonNegative(std::optional<double> v) {
    if (!v || *v < 0) return std::nullopt;
    return v;
}

std::string textOf(const Supply& node, Attribute key) {
    return std::string(text(node, key).value_or(""));
}

void fillLinePower(const Supply& node, PowerDevice& d) {
    auto get = [&node](Attribute key) { return number(node, key); };
    d.kind = PowerDevice::Kind::LinePower;
    d.online = get(kOnline).value_or(0) != 0;
    d.inputVoltage = nonNegative(scaled(get(kVoltageNow)));
    d.inputCurrent = nonNegative(scaled(get(kCurrentNow)));
    d.maxVoltage = nonNegative(scaled(get(kVoltageMax)));
    d.maxCurrent = nonNegative(scaled(get(kCurrentMax)));
    d.model = textOf(node, kModelName);
}

// Energies in Wh, charges converted at the design voltage (else the present one); the flow
// unsigned, as many drivers report it: the state tells the direction.
void fillBatteryEnergy(const Supply& node, PowerDevice& d) {
    auto get = [&node](Attribute key) { return number(node, key); };
    d.voltage = nonNegative(scaled(get(kVoltageNow)));
    const auto design = nonNegative(scaled(get(kVoltageMinDesign)));
    d.capacityVoltage = design && *design > 0 ? design : d.voltage;
    const double volts = d.capacityVoltage.value_or(0);
    auto energy = [&](Attribute energyKey, Attribute chargeKey) -> std::optional<double> {
        if (auto wh = nonNegative(scaled(get(energyKey)))) return wh;
        if (auto ah = nonNegative(scaled(get(chargeKey))); ah && volts > 0) return *ah * volts;
        return std::nullopt;
    };
    d.energy = energy(kEnergyNow, kChargeNow);
    d.energyFull = energy(kEnergyFull, kChargeFull);
    d.energyFullDesign = energy(kEnergyFullDesign, kChargeFullDesign);
    if (auto watts = scaled(get(kPowerNow))) d.energyRate = std::abs(*watts);
    if (auto amps = scaled(get(kCurrentNow))) d.current = std::abs(*amps);
}

// The behaviour in force: the attribute file lists every one with the current in brackets
// ("[auto] inhibit-charge"); some uevents give the current alone.
std::string behaviourOf(std::string_view listed) {
    const auto open = listed.find('[');
    const auto close = listed.find(']', open);
    if (open != std::string_view::npos && close != std::string_view::npos)
        return std::string(listed.substr(open + 1, close - open - 1));
    if (listed.find(' ') != std::string_view::npos) return {};
    return std::string(listed);
}

// Percentage, cycles, temperature, times, the charge limit and the battery's identity.
void fillBatteryStatus(const Supply& node, PowerDevice& d) {
    auto get = [&node](Attribute key) { return number(node, key); };
    if (auto capacity = get(kCapacity)) {
        d.percentage = std::clamp(*capacity, 0.0, 100.0);
    } else {
        const auto chargeNow = get(kChargeNow), chargeFull = get(kChargeFull);
        const auto now = chargeNow ? chargeNow : get(kEnergyNow);
        const auto full = chargeNow ? chargeFull : get(kEnergyFull);
        if (now && full && *full > 0) d.percentage = std::clamp(*now / *full * 100, 0.0, 100.0);
    }
    if (auto cycles = get(kCycleCount); cycles && *cycles > 0 && *cycles < 1e6)
        d.cycles = toInt(*cycles);
    if (auto tenths = get(kTemp)) d.temperature = *tenths / 10;
    auto seconds = [](std::optional<double> v) -> std::optional<std::int64_t> {
        if (!v || *v <= 0 || *v > 1e9) return std::nullopt;
        return toInt(*v);
    };
    d.timeToEmpty = seconds(firstOf(get(kTimeToEmptyAvg), get(kTimeToEmptyNow)));
    d.timeToFull = seconds(firstOf(get(kTimeToFullAvg), get(kTimeToFullNow)));
    d.vendor = textOf(node, kManufacturer);
    d.model = textOf(node, kModelName);
    d.serial = textOf(node, kSerialNumber);
    if (const auto technology = textOf(node, kTechnology); technology != "Unknown")
        d.technology = technology;
    if (auto start = get(kChargeStartThreshold)) d.chargeStartThreshold = toInt(*start);
    if (auto end = get(kChargeEndThreshold)) d.chargeEndThreshold = toInt(*end);
    d.chargeBehaviour = behaviourOf(text(node, kChargeBehaviour).value_or(""));
}

PowerDevice deviceOf(const Supply& node, std::string_view name) {
    PowerDevice d;
    d.name = std::string(name);
    const std::string_view type = text(node, kType).value_or("");
    if (isAdapter(type)) {
        fillLinePower(node, d);
        return d;
    }
    if (type != "Battery") return d;
    d.kind = PowerDevice::Kind::Battery;
    d.powerSupply = text(node, kScope) != "Device";
    if (const auto present = number(node, kPresent); present && *present == 0) d.present = false;
    d.state = stateOf(text(node, kStatus).value_or(""));
    fillBatteryEnergy(node, d);
    fillBatteryStatus(node, d);
    return d;
}

// --- Reading -----------------------------------------------------------------------------

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// A supply's folder; its attributes open through openRegularFileAt, which refuses anything but
// a regular file (a FIFO would block the open for ever) and never waits.
int openFolderAt(int dir, const char* name) {
    int fd;
    do {
        fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Where a text lies in the reading's shared buffer.
struct Span {
    std::uint32_t offset = 0, size = 0;
    bool present = false;
};

struct SupplyTexts {
    std::string name;
    std::array<Span, kAttributeCount> spans{};
};

// Every supply's texts, kept in one buffer so a tick allocates little.
struct Reading {
    std::string buffer;
    std::vector<SupplyTexts> supplies;

    std::string_view view(const Span& span) const {
        return std::string_view(buffer).substr(span.offset, span.size);
    }
};

// The attribute a uevent key such as VOLTAGE_NOW names.
std::optional<Attribute> attributeOfKey(std::string_view key) {
    for (std::size_t i = 0; i < kAttributeCount; ++i) {
        if (kAttributes[i].ueventKey == key) return static_cast<Attribute>(i);
    }
    return std::nullopt;
}

// Fills the spans from the uevent text at [start, end) of the buffer; false when it is not a
// complete uevent (the kernel writes the name first on every successful read).
bool parseUevent(Reading& reading, std::size_t start, SupplyTexts& supply) {
    constexpr std::string_view prefix = "POWER_SUPPLY_";
    const std::string_view all = std::string_view(reading.buffer).substr(start);
    bool named = false;
    std::size_t at = 0;
    while (at < all.size()) {
        const std::size_t newline = all.find('\n', at);
        // A uevent ends every line; a last line without one was cut short.
        if (newline == std::string_view::npos) return false;
        const std::string_view line = all.substr(at, newline - at);
        const std::size_t lineStart = start + at;
        at = newline + 1;
        if (!line.starts_with(prefix)) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = line.substr(prefix.size(), equals - prefix.size());
        if (key == "NAME") {
            named = true;
            continue;
        }
        const auto attribute = attributeOfKey(key);
        if (!attribute || supply.spans[*attribute].present) continue;
        const std::string_view raw = line.substr(equals + 1);
        const std::string_view value = trimmedView(raw);
        const std::size_t offset =
            lineStart + equals + 1 + (value.empty() ? 0 : value.data() - raw.data());
        supply.spans[*attribute] = {static_cast<std::uint32_t>(offset),
                                    static_cast<std::uint32_t>(value.size()), true};
    }
    return named;
}

// Reads one attribute file of the supply's folder into the buffer.
void readAttribute(Reading& reading, int dir, Attribute attribute, SupplyTexts& supply) {
    const Fd file(openRegularFileAt(dir, kAttributes[attribute].file.data()));
    if (file.get() < 0) return;
    const std::size_t start = reading.buffer.size();
    if (!appendFileContent(file.get(), kAttributeBytes, reading.buffer)) return;
    const std::string_view raw = std::string_view(reading.buffer).substr(start);
    const std::string_view value = trimmedView(raw);
    const std::size_t offset = start + (value.empty() ? 0 : value.data() - raw.data());
    supply.spans[attribute] = {static_cast<std::uint32_t>(offset),
                               static_cast<std::uint32_t>(value.size()), true};
}

void readSupply(Reading& reading, int classDir, SupplyTexts& supply) {
    const Fd dir(openFolderAt(classDir, supply.name.c_str()));
    if (dir.get() < 0) return;
    {
        const Fd uevent(openRegularFileAt(dir.get(), "uevent"));
        const std::size_t start = reading.buffer.size();
        if (uevent.get() >= 0 && appendFileContent(uevent.get(), kUeventBytes, reading.buffer) &&
            reading.buffer.size() - start < kUeventBytes && parseUevent(reading, start, supply)) {
            if (!supply.spans[kType].present) readAttribute(reading, dir.get(), kType, supply);
            return;
        }
        reading.buffer.resize(start);
        supply.spans = {};
    }
    for (std::size_t i = 0; i < kAttributeCount; ++i) {
        readAttribute(reading, dir.get(), static_cast<Attribute>(i), supply);
    }
}

std::string classFolder(const fs::path& sysfsRoot) {
    return (sysfsRoot / "sys/class/power_supply").string();
}

Reading readSupplies(const std::string& classPath) {
    Reading reading;
    DIR* listing = ::opendir(classPath.c_str());
    if (!listing) return reading;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry) break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        reading.supplies.push_back({std::string(name), {}});
    }
    std::sort(reading.supplies.begin(), reading.supplies.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    reading.buffer.reserve(2048 * std::max<std::size_t>(reading.supplies.size(), 1));
    for (auto& supply : reading.supplies) readSupply(reading, ::dirfd(listing), supply);
    ::closedir(listing);
    // Offsets stored as 32 bits: a buffer past that is no sysfs.
    if (reading.buffer.size() > std::numeric_limits<std::uint32_t>::max()) reading.supplies.clear();
    return reading;
}

std::vector<Supply> views(const Reading& reading) {
    std::vector<Supply> supplies(reading.supplies.size());
    for (std::size_t s = 0; s < supplies.size(); ++s) {
        for (std::size_t i = 0; i < kAttributeCount; ++i) {
            const Span& span = reading.supplies[s].spans[i];
            if (span.present) supplies[s].values[i] = reading.view(span);
        }
    }
    return supplies;
}

// A node's attributes as the mapping sees them; they stay the node's.
Supply supplyOf(const PowerSupplyNode& node) {
    Supply supply;
    for (std::size_t i = 0; i < kAttributeCount; ++i) {
        const auto it = node.attributes.find(kAttributes[i].file);
        if (it != node.attributes.end()) supply.values[i] = std::string_view(it->second);
    }
    return supply;
}

}  // namespace

std::vector<PowerSupplyNode> readPowerSupplies(const fs::path& sysfsRoot) {
    const Reading reading = readSupplies(classFolder(sysfsRoot));
    std::vector<PowerSupplyNode> nodes;
    for (const auto& supply : reading.supplies) {
        PowerSupplyNode node{supply.name, {}};
        for (std::size_t i = 0; i < kAttributeCount; ++i) {
            if (supply.spans[i].present)
                node.attributes.emplace(kAttributes[i].file, reading.view(supply.spans[i]));
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

std::optional<PropertySet> batteryPropertiesFromSupplies(
    const std::vector<PowerSupplyNode>& nodes) {
    std::vector<Supply> supplies;
    supplies.reserve(nodes.size());
    for (const auto& node : nodes) supplies.push_back(supplyOf(node));
    return mapSupplies(supplies);
}

PowerDevices powerDevicesFromSupplies(const std::vector<PowerSupplyNode>& nodes) {
    PowerDevices devices;
    for (const auto& node : nodes) devices.devices.push_back(deviceOf(supplyOf(node), node.name));
    return devices;
}

std::optional<std::string> dmiComputerModel(const fs::path& root) {
    const fs::path folder = root / "sys/class/dmi/id";
    // Placeholders firmware writers leave in the fields.
    static constexpr std::string_view kPlaceholders[] = {
        "None",
        "To be filled by O.E.M.",
        "To Be Filled By O.E.M.",
        "Default string",
        "System Product Name",
        "System Version",
        "System manufacturer",
        "Not Applicable",
        "Not Specified",
        "N/A",
        "0",
        "1.0",
        "x.x",
    };
    auto field = [&](const char* name) -> std::string {
        struct stat info {};
        const fs::path path = folder / name;
        // Only what any user may read: the serial-number fields are root's.
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !(info.st_mode & S_IROTH))
            return {};
        std::string value = readTrimmedText(path, 256).value_or("");
        for (auto placeholder : kPlaceholders)
            if (value == placeholder) return {};
        return value;
    };
    const std::string vendor = field("sys_vendor");
    const std::string product = field("product_name");
    const std::string version = field("product_version");
    std::string model;
    auto add = [&model](const std::string& part) {
        if (part.empty() || model.find(part) != std::string::npos) return;
        if (!model.empty()) model += ' ';
        model += part;
    };
    add(vendor);
    // Some makers put the marketing name in the version and a type number in the product.
    if (!version.empty() &&
        product.find_first_of("abcdefghijklmnopqrstuvwxyz ") == std::string::npos &&
        version.find(' ') != std::string::npos) {
        add(version);
        add(product);
    } else {
        add(product);
        add(version);
    }
    if (model.empty()) return std::nullopt;
    return model;
}

std::optional<PropertySet> sysfsBatteryProperties(const std::string& sysfsRoot) {
    const Reading reading = readSupplies(classFolder(sysfsRoot));
    return mapSupplies(views(reading));
}

LinuxMachine::LinuxMachine(fs::path sysfsRoot)
    : RootedMachine(std::move(sysfsRoot)), powerSupplyClass_(classFolder(root())) {}

std::optional<PropertySet> LinuxMachine::batteryProperties() const {
    const Reading reading = readSupplies(powerSupplyClass_);
    return mapSupplies(views(reading));
}

PowerDevices LinuxMachine::powerDevices() const {
    const Reading reading = readSupplies(powerSupplyClass_);
    PowerDevices devices;
    devices.devices.reserve(reading.supplies.size());
    const auto supplies = views(reading);
    for (std::size_t i = 0; i < supplies.size(); ++i)
        devices.devices.push_back(deviceOf(supplies[i], reading.supplies[i].name));
    return devices;
}

double LinuxMachine::timeRemainingEstimate() const {
    return -1;
}

std::optional<std::string> LinuxMachine::hwModel() const {
    return dmiComputerModel(root());
}

}  // namespace orvel
