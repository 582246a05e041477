#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sources/PowerSettings.h"

class QDBusConnection;

namespace orvel {

// What a Linux system says about saving energy, each fact absent when its source is missing
// (no power-profiles-daemon, no logind, a desktop that keeps no readable settings).
struct LinuxPowerFacts {
    std::optional<std::string> powerProfile;         // "power-saver", "balanced", "performance"
    std::optional<std::string> idleAction;           // logind's IdleAction
    std::optional<std::uint64_t> idleActionUsec;     // and its delay
    std::optional<std::string> lidSwitchAction;      // logind's HandleLidSwitch (on battery)
    std::optional<std::string> canHibernate;         // logind's CanHibernate(): "yes", "no", ...
    std::optional<std::int64_t> screenOffSeconds;    // the desktop's; 0 = never
    std::optional<std::int64_t> idleSuspendSeconds;  // the desktop's on battery; 0 = never
};

// One inhibitor lock as logind or the desktop's session manager lists it.
struct Inhibitor {
    std::string what;  // "sleep:idle:shutdown", ...
    std::string who;
    std::string mode;  // "block" or "delay"
};

namespace LinuxSystem {

// The settings card's rows on Linux, always the same seven in the same order; a missing
// fact reads "—". Rows that have no Linux meaning (Power Nap, network in sleep, disk sleep)
// are not among them.
std::vector<PowerSetting> settingsRows(const LinuxPowerFacts& facts);

// Distinct names of those that block sleep or idle, in order of first appearance.
std::vector<std::string> preventerNames(const std::vector<Inhibitor>& inhibitors);

// The facts from the system bus (power-profiles-daemon under either of its names, logind)
// and from the desktop's own settings (GNOME, Plasma), as an ordinary user reads them.
LinuxPowerFacts readPowerFacts(const QDBusConnection& systemBus);
// logind's inhibitors, and GNOME's session inhibitors where that session manager runs; absent
// when logind is missing or does not answer.
std::optional<std::vector<Inhibitor>> readInhibitors(const QDBusConnection& systemBus,
                                                     const QDBusConnection& sessionBus);

// The desktop's screen-off and idle-suspend delays from Plasma's configuration files.
void readPlasmaPowerSettings(const std::string& configHome, LinuxPowerFacts& facts);

// The two readers on the machine's own buses.
std::vector<PowerSetting> settings();
std::optional<std::vector<std::string>> sleepPreventers();

}  // namespace LinuxSystem
}  // namespace orvel
