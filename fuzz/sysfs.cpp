// Input lines become the attribute values of a battery and an adapter node. Every input is
// mapped and built in memory; one in 256 is also written out as a power_supply tree and read
// back through the files, which must give the very same snapshot.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/linux/LinuxMachine.h"
#include "platform/runtime/TextFile.h"
#include "sources/BatteryReader.h"

namespace fs = std::filesystem;

namespace {

struct Slot {
    std::size_t node;
    std::string_view attribute;
};

constexpr std::string_view kNodes[] = {"AC", "BAT0"};  // sorted, as the reader lists them

constexpr Slot kSlots[] = {
    {1, "type"},
    {1, "status"},
    {1, "capacity"},
    {1, "voltage_now"},
    {1, "current_now"},
    {1, "power_now"},
    {1, "charge_now"},
    {1, "charge_full"},
    {1, "charge_full_design"},
    {1, "energy_now"},
    {1, "energy_full"},
    {1, "energy_full_design"},
    {1, "voltage_min_design"},
    {1, "current_avg"},
    {1, "cycle_count"},
    {1, "temp"},
    {1, "time_to_empty_avg"},
    {1, "time_to_empty_now"},
    {1, "time_to_full_avg"},
    {1, "time_to_full_now"},
    {1, "present"},
    {1, "scope"},
    {0, "type"},
    {0, "online"},
    {0, "voltage_now"},
    {0, "voltage_max"},
    {0, "current_max"},
    {0, "current_now"},
    {0, "model_name"},
};

// A fresh tree for each comparison, gone again before the input ends: a time-limited run
// ends the process without running exit handlers, and shared memory outlives it.
struct Tree {
    fs::path root;
    Tree() {
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        root = base / ("orvel-fuzz-sysfs-" + std::to_string(::getpid()));
        for (const auto name : kNodes)
            fs::create_directories(root / "sys/class/power_supply" / name);
    }
    ~Tree() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

std::optional<orvel::BatterySnapshot> build(const std::optional<orvel::PropertySet>& properties) {
    if (!properties) return std::nullopt;
    return orvel::BatteryReader::build(*properties, [] { return -1.0; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<orvel::PowerSupplyNode> nodes;
    for (const auto name : kNodes) nodes.push_back({std::string(name), {}});
    std::vector<std::optional<std::string_view>> values;  // absent: no such file
    for (const auto& slot : kSlots) {
        if (input.empty()) {
            values.emplace_back();
            continue;
        }
        const auto end = input.find('\n');
        const std::string_view value = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        values.emplace_back(value);
        nodes[slot.node].attributes.insert_or_assign(std::string(slot.attribute),
                                                     orvel::trimmed(value.substr(0, 4096)));
    }
    const auto inMemory = build(orvel::batteryPropertiesFromSupplies(nodes));
    if (inMemory) (void)inMemory->healthPercent();

    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    if (hash % 256 != 0) return 0;

    const Tree tree;
    const fs::path classDir = tree.root / "sys/class/power_supply";
    for (std::size_t i = 0; i < std::size(kSlots); ++i) {
        if (!values[i]) continue;
        const fs::path file = classDir / kNodes[kSlots[i].node] / kSlots[i].attribute;
        std::ofstream(file, std::ios::binary) << *values[i];
    }
    if (build(orvel::sysfsBatteryProperties(tree.root.string())) != inMemory) __builtin_trap();
    return 0;
}
