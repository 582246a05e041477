#include "platform/Machines.h"

#include <QDBusConnection>
#include <QThread>

#include "model/DaemonHistory.h"
#include "platform/HistoryKeeper.h"
#include "platform/LinuxMachine.h"
#include "platform/MachineRoot.h"
#include "platform/PowerDaemon.h"
#include "platform/SessionEstimate.h"
#include "platform/SimulatedMac.h"
#ifdef __APPLE__
#include "platform/MacMachine.h"
#endif

namespace orvel {

namespace {

// The daemon's charge history reaches this far back for the unplug.
constexpr std::uint32_t kSessionSpan = 2 * 24 * 3600;

PowerDevices currentDevices(const LinuxMachine& sysfs, const PowerDaemon* daemon) {
    if (daemon && daemon->running()) {
        auto devices = daemon->devices();
        if (snapshotFromDevices(devices)) return devices;
    }
    return sysfs.powerDevices();
}

bool onBattery(const PowerDevices& devices) {
    if (devices.onBattery) return *devices.onBattery;
    const auto s = snapshotFromDevices(devices);
    return s && !s->externalConnected;
}

// Deleted on its own thread: a background read may hold the last reference.
template <typename T>
std::shared_ptr<T> onThisThread(T* object) {
    return std::shared_ptr<T>(object, [](T* o) {
        if (QThread::currentThread() == o->thread())
            delete o;
        else
            o->deleteLater();
    });
}

}  // namespace

BatteryModel::Readers linuxReaders(std::shared_ptr<const LinuxMachine> sysfs, std::shared_ptr<PowerDaemon> daemon,
                                   std::shared_ptr<const SessionEstimate> sessionEstimate) {
    BatteryModel::Readers r;
    r.battery = [sysfs, daemon, sessionEstimate](const Machine&) -> std::optional<BatterySnapshot> {
        std::optional<BatterySnapshot> s;
        if (daemon && daemon->running()) s = daemon->snapshot();
        if (!s) s = snapshotFromDevices(sysfs->powerDevices());
        if (s && !s->externalConnected && sessionEstimate) {
            if (const auto seconds = sessionEstimate->seconds()) s->timeToEmpty = *seconds / 60;
        }
        return s;
    };
    r.identity = [sysfs, daemon](const Machine&) {
        return identityFromDevices(currentDevices(*sysfs, daemon.get()), sysfs->hwModel());
    };
    r.session = [daemon](const Machine&) -> std::optional<BatterySession> {
        if (!daemon || !daemon->running()) return std::nullopt;
        return sessionFromChargeHistory(daemon->history(QStringLiteral("charge"), kSessionSpan, 2000),
                                        onBattery(daemon->devices()));
    };
    r.pastSamples = [daemon](const Machine&) -> std::vector<PowerSample> {
        if (!daemon || !daemon->running()) return {};
        const auto span = static_cast<std::uint32_t>(BatteryModel::historyWindow);
        const auto rate = daemon->history(QStringLiteral("rate"), span, 360);
        if (rate.empty()) return {};
        // The charge a little further back, so the first rate point has one before it.
        const auto charge = daemon->history(QStringLiteral("charge"), span * 2, 720);
        return samplesFromDaemonHistory(rate, charge, std::chrono::system_clock::now(),
                                        onBattery(daemon->devices()));
    };
    return r;
}

BatteryModel::Readers withJournal(BatteryModel::Readers readers, const std::filesystem::path& journal) {
    if (journal.empty()) return readers;
    auto fromJournal = journalPastSamples(journal, readers.battery);
    auto fromMachine = readers.pastSamples;
    readers.pastSamples = [fromJournal, fromMachine](const Machine& machine) {
        auto stored = fromJournal(machine);
        if (!fromMachine) return stored;
        return mergePastSamples(stored, fromMachine(machine));
    };
    return readers;
}

ChosenMachine chooseMachine(const MachineChoice& choice) {
    if (choice.machineDir) return {std::make_shared<MachineRoot>(*choice.machineDir), {}};
    if (choice.simulation) return {std::make_shared<SimulatedMac>(*choice.simulation), {}};
#ifdef __APPLE__
    return {std::make_shared<MacMachine>(), {}};
#else
    auto sysfs = std::make_shared<LinuxMachine>("/");
    auto daemon = onThisThread(new PowerDaemon(QDBusConnection::systemBus()));
    auto sessionEstimate = onThisThread(new SessionEstimate(QDBusConnection::sessionBus()));
    return {sysfs, linuxReaders(sysfs, std::move(daemon), std::move(sessionEstimate))};
#endif
}

}  // namespace orvel
