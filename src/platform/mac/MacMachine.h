#pragma once

#ifdef __APPLE__

#include "sources/Machine.h"

namespace orvel {

// The Mac itself: the AppleSmartBattery registry entry through IOKit, the power-source
// services' estimate and the kernel's hw.model.
class MacMachine : public Machine {
  public:
    std::optional<PropertySet> batteryProperties() const override;
    double timeRemainingEstimate() const override;
    std::optional<std::string> hwModel() const override;
    std::string toolPath(std::string_view fixedPath) const override;
};

}  // namespace orvel

#endif
