#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/replayed/RootedMachine.h"
#include "sources/PowerDevices.h"

namespace orvel {

// One node of the kernel's power_supply class: its name and the attributes read from it
// (trimmed text, only those that could be read).
struct PowerSupplyNode {
    std::string name;
    std::map<std::string, std::string, std::less<>> attributes;
};

// The power_supply nodes under ROOT/sys/class/power_supply, sorted by name.
std::vector<PowerSupplyNode> readPowerSupplies(const std::filesystem::path& sysfsRoot);

// The battery registry entry a Mac would give for these nodes, in its keys and units; absent
// without a system battery or when its charge cannot be read.
std::optional<PropertySet> batteryPropertiesFromSupplies(const std::vector<PowerSupplyNode>& nodes);

std::optional<PropertySet> sysfsBatteryProperties(const std::string& sysfsRoot);

// The nodes as power devices: every battery and adapter, figures in Wh, V, A.
PowerDevices powerDevicesFromSupplies(const std::vector<PowerSupplyNode>& nodes);

// The computer's maker and model from DMI (world-readable fields only), without the
// placeholders firmware leaves there.
std::optional<std::string> dmiComputerModel(const std::filesystem::path& root);

// A Linux laptop: the battery from the kernel's power_supply class, the model from DMI. The
// Mac tools do not exist here, so their paths stay as they are and the readers see no output.
class LinuxMachine : public RootedMachine {
  public:
    explicit LinuxMachine(std::filesystem::path sysfsRoot = "/");

    Platform platform() const override { return Platform::Linux; }
    std::optional<PropertySet> batteryProperties() const override;
    // Every supply of the class, read in one pass.
    PowerDevices powerDevices() const;
    double timeRemainingEstimate() const override;
    std::optional<std::string> hwModel() const override;

  private:
    std::string powerSupplyClass_;
};

}  // namespace orvel
