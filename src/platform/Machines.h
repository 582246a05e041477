#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "model/BatteryModel.h"
#include "platform/simulated/SimulatedMac.h"
#include "sources/Machine.h"

class QObject;

namespace orvel {

class LinuxMachine;
class LinuxSession;
class PowerDaemon;
class SessionEstimate;

// A machine and the readers the model reads it through.
struct ChosenMachine {
    std::shared_ptr<const Machine> machine;
    BatteryModel::Readers readers;
    // The same machine when it is the simulated Mac, for running it ahead; else null.
    std::shared_ptr<SimulatedMac> simulated;
};

struct MachineChoice {
    std::optional<std::string> machineDir;            // a folder that stands for a Mac
    std::optional<SimulatedMac::Options> simulation;  // the simulated Mac
};

// The one place that chooses the machine: a folder or the simulated Mac when asked for,
// else the computer Orvel runs on. Call it on the main thread once the application exists.
ChosenMachine chooseMachine(const MachineChoice& choice);

// Where the chosen machine keeps its history: each machine its own journal (this computer,
// the simulated Mac, each replayed folder); empty when no state folder is known.
std::filesystem::path journalFor(const MachineChoice& choice);

// A Linux laptop's readers: the power daemon while it is on the bus (daemon may be null),
// the kernel's power_supply class otherwise, DMI for the computer's model; the session's
// smoothed remaining time, where it offers one, as the system's estimate on battery.
BatteryModel::Readers linuxReaders(
    std::shared_ptr<const LinuxMachine> sysfs, std::shared_ptr<PowerDaemon> daemon,
    std::shared_ptr<const SessionEstimate> sessionEstimate = nullptr);

// The rest of a Linux laptop's readers, from Linux's own sources: the session on battery as
// `session` keeps it (the daemon's charge history only fills in an unplug from before the
// start), the apps from /proc, the energy settings and sleep preventers from the system bus.
BatteryModel::Readers withLinuxSystem(BatteryModel::Readers readers,
                                      std::shared_ptr<LinuxSession> session,
                                      std::shared_ptr<const QObject> keepAlive = nullptr);

// The readers with the history journal at `journal` (none when empty) as the first source of
// earlier samples; the machine's own history fills the journal's gaps.
BatteryModel::Readers withJournal(BatteryModel::Readers readers,
                                  const std::filesystem::path& journal);

}  // namespace orvel
