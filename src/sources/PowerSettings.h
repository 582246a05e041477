#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sources/Machine.h"

namespace orvel {

// One energy-saving setting with its Russian title and formatted value.
struct PowerSetting {
    std::string key;
    std::string title;
    std::string value;

    const std::string& id() const { return key; }
    bool operator==(const PowerSetting&) const = default;
};

namespace PowerSettings {

// Always the seven rows, in their fixed order.
std::vector<PowerSetting> read(const Machine& machine);
std::vector<PowerSetting> parse(std::string_view pmsetOutput);

// Distinct names of the processes that keep the machine awake, in order of first appearance;
// absent when the tool gave no output.
std::optional<std::vector<std::string>> sleepPreventers(const Machine& machine);
std::vector<std::string> parsePreventers(std::string_view assertionsOutput);

}  // namespace PowerSettings

}  // namespace orvel
