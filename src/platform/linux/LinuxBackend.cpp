/*
 * Builds the Backend for a Linux laptop as closures that share their source objects through
 * shared_ptr. The first layer asks the power daemon while it runs and falls back to sysfs for what
 * sysfs can also tell. The second layer wraps the battery and session readers, so that battery
 * readings feed the LinuxSession, which then answers for the session. The function without
 * arguments creates the sources on the calling thread and stacks both layers.
 */
#include "platform/linux/LinuxBackend.h"

#include <QDBusConnection>
#include <QThread>

#include "model/BatteryModel.h"
#include "model/DaemonHistory.h"
#include "platform/linux/ChargeLimitHelper.h"
#include "platform/linux/LinuxApps.h"
#include "platform/linux/LinuxSession.h"
#include "platform/linux/LinuxSleepWatch.h"
#include "platform/linux/LinuxSystem.h"
#include "platform/linux/PowerDaemon.h"
#include "platform/linux/SessionEstimate.h"
#include "platform/linux/SysfsPower.h"

namespace orvel {

namespace {

// A read made once at start waits this long at most for the daemon's first reading.
constexpr std::chrono::milliseconds kDaemonStart(PowerDaemon::loadDeadlineMs * 2);

// The daemon's charge history reaches this far back for the unplug.
constexpr std::uint32_t kSessionSpan = 2 * 24 * 3600;

// Returns one source's list whole, never a mix. A running daemon is not enough: when its list
// yields no battery snapshot, sysfs answers instead.
PowerDevices currentDevices(const SysfsPower& sysfs, const PowerDaemon* daemon) {
    if (daemon && daemon->running()) {
        auto devices = daemon->devices();
        if (snapshotFromDevices(devices)) return devices;
    }
    return sysfs.powerDevices();
}

// The explicit flag wins when there is one; without it the battery snapshot decides, and with
// neither the answer is false.
bool onBattery(const PowerDevices& devices) {
    if (devices.onBattery) return *devices.onBattery;
    const auto s = snapshotFromDevices(devices);
    return s && !s->externalConnected;
}

// Deleted on its own thread: a background read may hold the last reference.
template <typename T>
std::shared_ptr<T> onThisThread(T* object) {
    // The deleter runs on whichever thread drops the last reference. A QObject must not be
    // destroyed while its own thread may be delivering events to it, so from elsewhere the
    // deletion is posted to that thread, whose event loop has to run for it to happen.
    return std::shared_ptr<T>(object, [](T* o) {
        if (QThread::currentThread() == o->thread())
            delete o;
        else
            o->deleteLater();
    });
}

}  // namespace

Backend linuxBackend(std::shared_ptr<const SysfsPower> sysfs, std::shared_ptr<PowerDaemon> daemon,
                     std::shared_ptr<const SessionEstimate> sessionEstimate) {
    Backend r;
    r.platform = Platform::Linux;
    r.battery = [sysfs, daemon, sessionEstimate]() -> std::optional<BatterySnapshot> {
        std::optional<BatterySnapshot> s;
        if (daemon && daemon->running()) s = daemon->snapshot();
        if (!s) s = snapshotFromDevices(sysfs->powerDevices());
        // On external power the estimate is ignored. On battery it replaces timeToEmpty only when
        // both the seconds and their conversion to minutes give a value; otherwise the source's
        // own figure stays.
        if (s && !s->externalConnected && sessionEstimate) {
            if (const auto seconds = sessionEstimate->seconds())
                if (const auto minutes =
                        BatteryReader::estimateMinutes(static_cast<double>(*seconds)))
                    s->timeToEmpty = minutes;
        }
        return s;
    };
    r.deviceBatteries = [sysfs, daemon] {
        // The daemon knows the devices the kernel does not (those on Bluetooth among them),
        // even on a machine without a battery of its own.
        if (daemon && daemon->running()) return deviceBatteriesFromDevices(daemon->devices());
        return deviceBatteriesFromDevices(sysfs->powerDevices());
    };
    r.identity = [sysfs, daemon] {
        // The wait has to come before currentDevices checks whether the daemon is running, or one
        // still loading could be passed over for sysfs.
        if (daemon) daemon->waitForLoad(kDaemonStart);
        return identityFromDevices(currentDevices(*sysfs, daemon.get()), sysfs->computerModel());
    };
    r.session = [daemon]() -> std::optional<BatterySession> {
        if (daemon) daemon->waitForLoad(kDaemonStart);
        // Sysfs is no fallback here: the charge history comes from the daemon alone, so without it
        // there is no session to report.
        if (!daemon || !daemon->running()) return std::nullopt;
        return sessionFromChargeHistory(
            daemon->history(QStringLiteral("charge"), kSessionSpan, 2000),
            onBattery(daemon->devices()));
    };
    r.pastSamples = [daemon]() -> std::vector<PowerSample> {
        if (daemon) daemon->waitForLoad(kDaemonStart);
        if (!daemon || !daemon->running()) return {};
        const auto span = static_cast<std::uint32_t>(BatteryModel::historyWindow);
        const auto rate = daemon->history(QStringLiteral("rate"), span, 360);
        if (rate.empty()) return {};
        // The charge a little further back, so the first rate point has one before it.
        const auto charge = daemon->history(QStringLiteral("charge"), span * 2, 720);
        return samplesFromDaemonHistory(rate, charge, std::chrono::system_clock::now(),
                                        onBattery(daemon->devices()));
    };
    // Whether the helper is installed is known once: the package does not change under us.
    const auto helper = installedChargeLimitHelper();
    r.chargeControl = [sysfs, daemon, helper] {
        // Unlike currentDevices, this hands over both lists, with an empty one in place of a
        // daemon that is not running.
        const PowerDevices fromDaemon =
            daemon && daemon->running() ? daemon->devices() : PowerDevices{};
        return chargeControlFromDevices(fromDaemon, sysfs->powerDevices(), helper.has_value());
    };
    r.setChargeLimit = [daemon, helper](const ChargeControl& wanted) {
        switch (wanted.setter) {
            case ChargeControl::Setter::daemon:
                // Only on or off reaches the daemon; the start and end percentages in `wanted` go
                // no further on this route, while the helper gets them as arguments.
                return daemon && daemon->enableChargeThreshold(wanted.enabled);
            case ChargeControl::Setter::helper:
                return helper && runChargeLimitHelper(*helper, wanted);
            case ChargeControl::Setter::none:
                break;
        }
        return false;
    };
    if (daemon) r.starting = [daemon] { return daemon->loading(); };
    return r;
}

Backend withLinuxSystem(Backend readers, std::shared_ptr<LinuxSession> session,
                        std::shared_ptr<const QObject> keepAlive) {
    // The capture copies the old reader before the assignment replaces it, so battery() calls the
    // wrapped reader and not itself.
    readers.battery = [battery = readers.battery, session] {
        auto s = battery();
        // A failed read notes nothing in the session, so a gap is not taken for a change of power
        // state.
        if (s)
            session->reading(std::chrono::system_clock::now(), !s->externalConnected, s->percent);
        return s;
    };
    // The body never uses keepAlive; capturing it makes the object live as long as this reader or
    // a copy of it.
    readers.session = [fromHistory = readers.session, session, keepAlive] {
        // The earlier unplug is offered on each call, before current() is read, so the same call
        // can already take it into account.
        if (fromHistory)
            if (const auto earlier = fromHistory()) session->offerEarlierUnplug(*earlier);
        return session->current();
    };
    // Blocks its caller for at least two seconds, the pause between the two readings of /proc.
    readers.apps = [] { return LinuxApps::sample(); };
    readers.settings = [] { return LinuxSystem::settings(); };
    readers.preventers = [] { return LinuxSystem::sleepPreventers(); };
    return readers;
}

Backend linuxBackend() {
    auto sysfs = std::make_shared<SysfsPower>("/");
    auto daemon = onThisThread(new PowerDaemon(QDBusConnection::systemBus()));
    auto sessionEstimate = onThisThread(new SessionEstimate(QDBusConnection::sessionBus()));
    auto session = std::make_shared<LinuxSession>(LinuxSession::defaultStateFile());
    // Held for as long as the readers are: its delay lock lets a sleep wait for the charge note.
    std::shared_ptr<const QObject> sleepWatch = onThisThread(new LinuxSleepWatch(
        QDBusConnection::systemBus(), [session] { session->aboutToSleep(); }, {}));
    // The sleep watch's callback holds its own reference to the session, so moving this one away
    // leaves the callback valid.
    return withLinuxSystem(linuxBackend(sysfs, std::move(daemon), std::move(sessionEstimate)),
                           std::move(session), std::move(sleepWatch));
}

}  // namespace orvel
