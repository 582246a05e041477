#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sources/Machine.h"

namespace orvel {

// The battery and the machine by name; every field is "—" until known.
struct BatteryIdentity {
    std::string serial = "—";
    std::string deviceName = "—";
    std::string firmware = "—";
    std::string condition = "—";
    std::string model = "—";
    // The battery's maker and model, and its chemistry, where the machine names them.
    std::string battery = "—";
    std::string technology = "—";

    bool operator==(const BatteryIdentity&) const = default;

    // Runs the hardware report and asks for "hw.model".
    static BatteryIdentity read(const Machine& machine);

    static BatteryIdentity parse(std::string_view report, std::optional<std::string> hwModel);
};

}  // namespace orvel
