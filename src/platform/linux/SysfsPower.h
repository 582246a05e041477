#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The nodes as power devices: every battery and adapter, figures in Wh, V, A.
PowerDevices powerDevicesFromSupplies(const std::vector<PowerSupplyNode>& nodes);

// The computer's maker and model from DMI (world-readable fields only), without the
// placeholders firmware leaves there.
std::optional<std::string> dmiComputerModel(const std::filesystem::path& root);

// The kernel's power_supply class and DMI under a root ("/" for this computer): the power
// devices and the computer's model, read anew at each call; from any thread.
class SysfsPower {
  public:
    explicit SysfsPower(std::filesystem::path root = "/");

    // Every supply of the class, read in one pass.
    PowerDevices powerDevices() const;
    std::optional<std::string> computerModel() const;

  private:
    std::filesystem::path root_;
    std::string powerSupplyClass_;
};

}  // namespace orvel
