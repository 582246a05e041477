#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvel {

// A battery's charge limit: the thresholds the kernel or the power daemon reports and how it
// can be changed. Absent as a whole where the battery has no such control.
struct ChargeControl {
    // Who can change it: the power daemon's switch (no password for the active user), the
    // helper through pkexec (the administrator's password), or no one.
    enum class Setter { none, daemon, helper };

    std::string battery;  // the kernel's name of the battery ("BAT0")
    // Charging resumes below start (where the battery has one) and stops at end; percent.
    std::optional<std::int64_t> start;
    std::int64_t end = 100;
    // The limit is in force: the daemon's switch is on, or the kernel's end is below 100.
    bool enabled = false;
    // The kernel's charge behaviour keeps the battery from charging at all.
    bool inhibited = false;
    Setter setter = Setter::none;
    // The daemon's switch applies thresholds of its own; the helper writes the ones chosen.
    bool thresholdsChosen() const { return setter == Setter::helper; }

    bool operator==(const ChargeControl&) const = default;
};

// "до 80 %", "75–80 %" or "Нет".
std::string chargeLimitText(const ChargeControl& control);

}  // namespace orvel
