// The kernel's power_supply class as power devices, the same records the power daemon gives,
// so that one rule (snapshotFromDevices) makes the reading from either. Sysfs gives micro-units;
// the devices hold Wh, V, A and seconds.
//
// device field        from the node
// kind                type Mains/USB*/Wireless: line power; Battery: battery (scope Device:
//                     a device's own battery, not the laptop's; present 0: absent)
// state               status Charging, Discharging, Full, "Not charging" (pending charge)
// percentage          capacity, else charge_now ÷ charge_full, else energy_now ÷
//                     energy_full (an overshoot of the full charge is a full battery)
// energy, energyFull, energy_now, energy_full, energy_full_design µWh; else the charge_* µAh
//   energyFullDesign  at the capacity voltage
// capacityVoltage     voltage_min_design, else voltage_now
// voltage             voltage_now µV
// energyRate, current power_now µW, current_now µA, unsigned: the state gives the direction
// cycles, temperature cycle_count above 0, temp in 0.1 °C
// timeToEmpty/Full    time_to_empty_avg, else _now; time_to_full_avg, else _now (s)
// online, input and   line power: online, voltage_now, current_now, voltage_max,
//   max V and A       current_max, model_name
//
// The bounds every figure must keep are applied where the reading is made, for the daemon's
// devices and these alike (sources/PowerDevices.cpp).

// Reading: a tick reads every supply, so each one comes from its uevent file, which holds all
// its properties in one read and one consistent moment. Kernels before the type joined the
// uevent keep it in its own file only. The kernel gives an empty uevent when any property
// fails with anything but "no data", so a supply without a usable uevent is read file by file,
// where only the failing attribute is lost.

#include "platform/linux/SysfsPower.h"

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
#include "sources/Utf8.h"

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
    return Utf8::outsideText(text(node, key).value_or(""));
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

// Percentage, cycles, temperature, times and the battery's identity.
void fillBatteryStatus(const Supply& node, PowerDevice& d) {
    auto get = [&node](Attribute key) { return number(node, key); };
    if (auto capacity = get(kCapacity)) {
        d.percentage = capacity;
    } else {
        const auto chargeNow = get(kChargeNow), chargeFull = get(kChargeFull);
        const auto now = chargeNow ? chargeNow : get(kEnergyNow);
        const auto full = chargeNow ? chargeFull : get(kEnergyFull);
        if (now && full && *full > 0) d.percentage = std::clamp(*now / *full * 100, 0.0, 100.0);
    }
    if (auto cycles = get(kCycleCount)) d.cycles = toInt(*cycles);
    if (auto tenths = get(kTemp)) d.temperature = *tenths / 10;
    auto seconds = [](std::optional<double> v) -> std::optional<std::int64_t> {
        if (!v) return std::nullopt;
        return toInt(*v);
    };
    d.timeToEmpty = seconds(firstOf(get(kTimeToEmptyAvg), get(kTimeToEmptyNow)));
    d.timeToFull = seconds(firstOf(get(kTimeToFullAvg), get(kTimeToFullNow)));
    d.vendor = textOf(node, kManufacturer);
    d.model = textOf(node, kModelName);
    d.serial = textOf(node, kSerialNumber);
    if (const auto technology = textOf(node, kTechnology); technology != "Unknown")
        d.technology = technology;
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
        std::string value = Utf8::outsideText(readTrimmedText(path, 256).value_or(""));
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

SysfsPower::SysfsPower(fs::path root)
    : root_(std::move(root)), powerSupplyClass_(classFolder(root_)) {}

PowerDevices SysfsPower::powerDevices() const {
    const Reading reading = readSupplies(powerSupplyClass_);
    PowerDevices devices;
    devices.devices.reserve(reading.supplies.size());
    const auto supplies = views(reading);
    for (std::size_t i = 0; i < supplies.size(); ++i)
        devices.devices.push_back(deviceOf(supplies[i], reading.supplies[i].name));
    return devices;
}

std::optional<std::string> SysfsPower::computerModel() const {
    return dmiComputerModel(root_);
}

}  // namespace orvel
