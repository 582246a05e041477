#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sources/Machine.h"

namespace orvel {

// One process and its energy impact as the process monitor reports it.
struct AppEnergy {
    std::int64_t id = 0;
    std::string name;
    double impact = 0;

    bool operator==(const AppEnergy&) const = default;
};

namespace EnergyTop {

// Runs the process monitor for two samples and reads the second one.
std::vector<AppEnergy> sample(const Machine& machine);

std::vector<AppEnergy> parse(std::string_view output);

}  // namespace EnergyTop

}  // namespace orvel
