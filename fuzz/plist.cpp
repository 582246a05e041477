// Plist bytes as a machine folder would hold them, through the registry conversion and the
// snapshot building.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/replayed/MachineRoot.h"
#include "sources/BatteryReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto properties = orvel::batteryPropertiesFromPlist(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (!properties) return 0;
    for (double estimate :
         {-1.0, 5430.0, std::numeric_limits<double>::infinity(), std::nan(""), 1e300}) {
        if (const auto snapshot =
                orvel::BatteryReader::build(*properties, [estimate] { return estimate; })) {
            (void)snapshot->healthPercent();
            (void)snapshot->remainingWh();
        }
    }
    return 0;
}
