#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sources/PropertySet.h"

namespace orvel {

// Where a Mac-shaped backend's battery registry, the system's remaining-time estimate, the
// system tools and the model identifier come from: the real Mac, a folder that stands for a
// Mac, or a simulated one. Every method may be called from any thread.
class Machine {
  public:
    virtual ~Machine() = default;

    // The battery controller's registry properties; absent on a machine without a battery
    // or when the source cannot be read.
    virtual std::optional<PropertySet> batteryProperties() const = 0;

    // The system's estimate of the remaining battery time in seconds; negative when there
    // is none.
    virtual double timeRemainingEstimate() const = 0;

    // The kernel's "hw.model"; absent when it cannot be read.
    virtual std::optional<std::string> hwModel() const = 0;

    // Where one of the fixed system tool paths ("/usr/bin/pmset", ...) lives on this machine.
    virtual std::string toolPath(std::string_view fixedPath) const = 0;
};

}  // namespace orvel
