/*
 * Turns a choice of machine into a backend and a journal path. A machine folder wins over a
 * simulation, and with neither the platform's own backend is taken; journalFor tests in the same
 * order as chooseMachine, so both mean the same machine. withJournal then wraps the backend's
 * source of past samples.
 */
#include "platform/Machines.h"

#include <QFileInfo>

#include "model/MachineBackend.h"
#include "platform/history/HistoryJournal.h"
#include "platform/history/HistoryKeeper.h"
#include "platform/linux/LinuxBackend.h"
#include "platform/replayed/MachineRoot.h"
#include "platform/simulated/SimulatedMac.h"
#ifdef __APPLE__
#include "platform/mac/MacMachine.h"
#endif

namespace orvel {

Backend withJournal(Backend readers, std::shared_ptr<JournalLoad> journal) {
    if (!journal || journal->path().empty()) return readers;
    auto fromJournal = journalPastSamples(std::move(journal), readers.battery);
    // Saved before the assignment below replaces the field, since the new function still calls it.
    auto fromMachine = readers.pastSamples;
    readers.pastSamples = [fromJournal, fromMachine] {
        auto stored = fromJournal();
        if (!fromMachine) return stored;
        return mergePastSamples(stored, fromMachine());
    };
    return readers;
}

ChosenMachine chooseMachine(const MachineChoice& choice) {
    if (choice.machineDir)
        return {machineBackend(std::make_shared<MachineRoot>(*choice.machineDir)), {}};
    if (choice.simulation) {
        auto mac = std::make_shared<SimulatedMac>(*choice.simulation);
        return {machineBackend(mac), mac};
    }
#ifdef __APPLE__
    return {machineBackend(std::make_shared<MacMachine>()), {}};
#else
    return {linuxBackend(), {}};
#endif
}

std::filesystem::path journalFor(const MachineChoice& choice) {
    std::string key;
    // The absolute path gives one folder the same key however it was spelled.
    if (choice.machineDir)
        key =
            "machine:" +
            QFileInfo(QString::fromStdString(*choice.machineDir)).absoluteFilePath().toStdString();
    else if (choice.simulation)
        key = "simulated";
    return HistoryJournal::pathFor(HistoryJournal::stateDirectory(), key);
}

}  // namespace orvel
