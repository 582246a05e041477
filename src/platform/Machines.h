#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "model/Backend.h"
#include "platform/history/HistoryKeeper.h"
#include "platform/simulated/SimulatedMac.h"

namespace orvel {

// The backend of the chosen machine.
struct ChosenMachine {
    Backend backend;
    // The machine when it is the simulated Mac, for running it ahead; else null.
    std::shared_ptr<SimulatedMac> simulated;
};

struct MachineChoice {
    std::optional<std::string> machineDir;            // a folder that stands for a Mac
    std::optional<SimulatedMac::Options> simulation;  // the simulated Mac
};

// The one place that chooses the backend: a replayed folder or the simulated Mac when asked
// for, else the computer Orvel runs on (a Mac, or Linux). Call it on the main thread once the
// application exists.
ChosenMachine chooseMachine(const MachineChoice& choice);

// Where the chosen machine keeps its history: each machine its own journal (this computer,
// the simulated Mac, each replayed folder); empty when no state folder is known.
std::filesystem::path journalFor(const MachineChoice& choice);

// The backend with the history journal (none when null or of no path) as the first source of
// earlier samples; the machine's own history fills the journal's gaps. The keeper started on
// the same load reads nothing again.
Backend withJournal(Backend backend, std::shared_ptr<JournalLoad> journal);

}  // namespace orvel
