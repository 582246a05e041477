/*
 * Mirrors the power daemon's objects in a path-keyed map and turns them into the device list and
 * battery snapshot that other threads read. When the daemon appears, load() sends its first calls
 * together and counts the replies; the last one, or a timer, ends the load and publishes the
 * result. After that, signals merge changed values or ask for an object again, and a queued
 * rebuild publishes once for a burst. The map and load state belong to the object's own thread,
 * while the published copies are guarded by mutex_. A generation number separates replies to the
 * current load from older ones.
 */
#include "platform/linux/PowerDaemon.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>

#include "platform/runtime/BusService.h"
#include "sources/Utf8.h"

namespace orvel {

namespace {

constexpr char kDaemonPath[] = "/org/freedesktop/UPower";
constexpr char kDaemonInterface[] = "org.freedesktop.UPower";
constexpr char kDeviceInterface[] = "org.freedesktop.UPower.Device";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
// A daemon that does not answer within this is treated as absent for that call.
constexpr int kCallTimeoutMs = PowerDaemon::loadDeadlineMs;
// Limits the names that change signals can add to an object; names it already holds are still
// updated once the limit is reached.
constexpr qsizetype kMaxProperties = 256;

// The property as a number of type T, read by `convert` (QVariant::toDouble, say); absent when
// the daemon gives none or something else.
template <typename T>
std::optional<T> numberOf(const QVariantMap& p, const char* key,
                          T (QVariant::*convert)(bool*) const) {
    const auto it = p.find(QLatin1String(key));
    if (it == p.end()) return std::nullopt;
    bool ok = false;
    const T v = ((*it).*convert)(&ok);
    if (!ok) return std::nullopt;
    return v;
}

std::optional<double> real(const QVariantMap& p, const char* key) {
    return numberOf<double>(p, key, &QVariant::toDouble);
}

// The daemon says 0 for a figure it does not know.
std::optional<double> known(const QVariantMap& p, const char* key) {
    // Percentage and Energy are read with real() instead, because 0 is a possible reading for an
    // empty battery.
    auto v = real(p, key);
    if (!v || *v == 0) return std::nullopt;
    return v;
}

std::optional<std::int64_t> integer(const QVariantMap& p, const char* key) {
    // The template argument is qlonglong to match the return type of QVariant::toLongLong; the
    // result then converts to std::int64_t.
    return numberOf<qlonglong>(p, key, &QVariant::toLongLong);
}

bool flag(const QVariantMap& p, const char* key, bool otherwise) {
    const auto it = p.find(QLatin1String(key));
    // The fallback applies to a missing key alone; a value that is there goes through toBool().
    return it == p.end() ? otherwise : it->toBool();
}

// Enough of the daemon's text for the characters shown: a megabyte of it is not converted.
std::string text(const QVariantMap& p, const char* key) {
    return Utf8::outsideText(
        p.value(QLatin1String(key)).toString().left(8 * Utf8::outsideTextChars).toStdString());
}

// The entry the daemon's code names in a table that starts at code 0, else the first entry
// (the daemon's "unknown").
template <typename T, std::size_t N>
T byCode(const std::array<T, N>& table, std::int64_t code) {
    // The code is tested while still signed, then against the table size: with 7 entries, code 6
    // gives the last one, and both -1 and 7 give entry 0.
    return code >= 0 && static_cast<std::size_t>(code) < N ? table[static_cast<std::size_t>(code)]
                                                           : table[0];
}

PowerDevice::State stateOf(std::int64_t state) {
    using S = PowerDevice::State;
    // The position in the table is the daemon's state code, so the order must stay: 1 is Charging,
    // 5 is PendingCharge.
    static constexpr std::array<S, 7> kStates = {
        S::Unknown, S::Charging,      S::Discharging,      S::Empty,
        S::Full,    S::PendingCharge, S::PendingDischarge,
    };
    return byCode(kStates, state);
}

std::string technologyName(std::int64_t technology) {
    // Indexed by the daemon's technology code in the same way: 2 gives "Li-poly", and 9 falls back
    // to the first entry.
    static constexpr std::array<const char*, 7> kNames = {
        "", "Li-ion", "Li-poly", "LiFePO4", "Pb", "NiCd", "NiMH",
    };
    return byCode(kNames, technology);
}

}  // namespace

PowerDevice powerDeviceFromProperties(const QString& path, const QVariantMap& p) {
    PowerDevice d;
    // The last path segment becomes the name: /org/freedesktop/UPower/devices/battery_BAT0 gives
    // battery_BAT0.
    d.name = path.section(QLatin1Char('/'), -1).toStdString();
    const auto type = integer(p, "Type").value_or(0);
    d.kind = type == 1   ? PowerDevice::Kind::LinePower
             : type == 2 ? PowerDevice::Kind::Battery
                         : PowerDevice::Kind::Other;
    d.powerSupply = flag(p, "PowerSupply", false);
    // A missing IsPresent counts as present, so a device is not dropped just because the property
    // was not sent.
    d.present = flag(p, "IsPresent", true);
    d.online = flag(p, "Online", false);
    d.state = stateOf(integer(p, "State").value_or(0));
    d.percentage = real(p, "Percentage");
    d.energy = real(p, "Energy");
    d.energyFull = known(p, "EnergyFull");
    d.energyFullDesign = known(p, "EnergyFullDesign");
    d.energyRate = real(p, "EnergyRate");
    // The sign is removed because the state carries the direction: -12.5 and 12.5 both become
    // 12.5.
    if (d.energyRate) d.energyRate = std::abs(*d.energyRate);
    d.voltage = known(p, "Voltage");
    d.temperature = known(p, "Temperature");
    // A count of 0 or below is left absent rather than shown as a figure.
    if (auto cycles = integer(p, "ChargeCycles"); cycles && *cycles > 0) d.cycles = cycles;
    d.timeToEmpty = integer(p, "TimeToEmpty");
    d.timeToFull = integer(p, "TimeToFull");
    d.vendor = text(p, "Vendor");
    d.model = text(p, "Model");
    d.serial = text(p, "Serial");
    d.technology = technologyName(integer(p, "Technology").value_or(0));
    // Energy without a full charge to measure it against is no figure.
    if (!d.energyFull && d.energy && *d.energy == 0) d.energy.reset();
    return d;
}

PowerDaemon::PowerDaemon(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    // Every rule names the daemon as sender: the bus then sends us its signals only, not every
    // service's property changes. Its devices' changes are told apart from its own by the
    // interface, the first argument.
    const QString daemon = QString::fromLatin1(service);
    // The signal rules are set up before followService(), so they are already in place when a load
    // starts through appeared().
    bus_.connect(daemon, QString::fromLatin1(kDaemonPath), QString::fromLatin1(kDaemonInterface),
                 QStringLiteral("DeviceAdded"), this, SLOT(deviceAdded(QDBusMessage)));
    bus_.connect(daemon, QString::fromLatin1(kDaemonPath), QString::fromLatin1(kDaemonInterface),
                 QStringLiteral("DeviceRemoved"), this, SLOT(deviceRemoved(QDBusMessage)));
    for (const char* interface : {kDaemonInterface, kDeviceInterface}) {
        // The empty path matches any object of the daemon, since device paths are not known yet.
        // The list in braces filters on the signal's first argument.
        bus_.connect(daemon, QString(), QString::fromLatin1(kProperties),
                     QStringLiteral("PropertiesChanged"), {QString::fromLatin1(interface)},
                     QString(), this,
                     SLOT(propertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));
    }
    followService(
        bus_, daemon, this, [this] { appeared(); }, [this] { vanished(); });
}

PowerDaemon::~PowerDaemon() = default;

bool PowerDaemon::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

bool PowerDaemon::loading() const {
    std::lock_guard lock(mutex_);
    // Reads the locked copy of the flag, because loading_ itself belongs to the object's own
    // thread.
    return loadingShared_;
}

void PowerDaemon::waitForLoad(std::chrono::milliseconds bound) const {
    // Replies are handled by this thread's event loop, so waiting here would hold back the very
    // replies that end the load.
    if (QThread::currentThread() == thread()) return;
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so this returns at once when no load is under way,
    // including when the daemon has not appeared.
    loadEnded_.wait_for(lock, bound, [this] { return !loadingShared_; });
}

PowerDevices PowerDaemon::devices() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock. A rebuild may fall between a call to this and one to
    // snapshot(), so the two can come from different rebuilds.
    return devices_;
}

std::optional<BatterySnapshot> PowerDaemon::snapshot() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

void PowerDaemon::call(QDBusMessage message, int timeoutMs,
                       std::function<void(const QDBusMessage&)> done) {
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, timeoutMs), this);
    // The generation is captured when the call is sent, to be compared when its reply arrives.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, generation = generation_, done = std::move(done)] {
                watcher->deleteLater();
                // A reply from before the latest load() or vanished() is dropped without running
                // done, so it cannot lower the new load's call count or fill its objects.
                if (generation != generation_) return;
                const QDBusMessage reply = watcher->reply();
                // Only a successful reply sets the owner, as an error can come from the bus or
                // from a local timeout instead of the daemon. It is set before done runs.
                if (reply.type() == QDBusMessage::ReplyMessage && owner_.isEmpty())
                    owner_ = reply.service();
                done(reply);
            });
}

void PowerDaemon::appeared() {
    load();
}

void PowerDaemon::load() {
    // Raised before anything is sent, so that replies still out from an earlier load no longer
    // count.
    ++generation_;
    // Clearing the objects also clears their asking flags. A flag left set would make readObject()
    // wait for a reply that the generation check discards, and the object would never be read
    // again.
    objects_.clear();
    displayPath_.clear();
    owner_.clear();
    loading_ = true;
    listed_ = false;
    loadCalls_ = 0;
    loadDeadline_ = QDeadlineTimer(loadDeadlineMs);
    {
        std::lock_guard lock(mutex_);
        // running_ and devices_ are left alone here, so readers keep seeing the previous result
        // until the load ends.
        loadingShared_ = true;
    }
    // What has not answered by the deadline has failed: the load ends then at the latest.
    QTimer::singleShot(loadDeadlineMs + 100, this, [this, generation = generation_] {
        // The timer fires at 2100 ms, a little after the calls' own time limits. The generation
        // check keeps an old timer from ending a newer load.
        if (generation == generation_ && loading_) loadEnded();
    });

    auto callDaemon = [this](const char* method, std::function<void(const QDBusMessage&)> done) {
        ++loadCalls_;
        call(QDBusMessage::createMethodCall(
                 QString::fromLatin1(service), QString::fromLatin1(kDaemonPath),
                 QString::fromLatin1(kDaemonInterface), QString::fromLatin1(method)),
             std::max(1, int(loadDeadline_.remainingTime())),
             [this, done = std::move(done)](const QDBusMessage& reply) {
                 // done runs before the count drops because it may start more reads. With three
                 // calls out, a list of two devices makes it 3 + 2 - 1 = 4; dropping first could
                 // reach zero too early.
                 done(reply);
                 if (--loadCalls_ == 0 && loading_) loadEnded();
             });
    };
    readObject(QString::fromLatin1(kDaemonPath), true);
    callDaemon("EnumerateDevices", [this](const QDBusMessage& reply) {
        // A failed or malformed answer leaves listed_ false, so the daemon does not count as
        // running even if its other calls succeed.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        if (reply.signature() != QLatin1String("ao")) return;
        // Set before looking at the paths: a daemon that lists no devices is still running.
        listed_ = true;
        QList<QDBusObjectPath> paths;
        reply.arguments().first().value<QDBusArgument>() >> paths;
        for (const auto& path : paths) readObject(path.path(), true);
    });
    callDaemon("GetDisplayDevice", [this](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("o"))
            return;
        // Without this answer the path stays empty and rebuild() finds no display device.
        displayPath_ = reply.arguments().first().value<QDBusObjectPath>().path();
        readObject(displayPath_, true);
    });
}

void PowerDaemon::loadEnded() {
    loading_ = false;
    {
        std::lock_guard lock(mutex_);
        loadingShared_ = false;
        running_ = listed_;
    }
    // The rebuild comes before the notification, so waiters are woken once this reading's devices
    // are stored.
    rebuild();
    loadEnded_.notify_all();
}

void PowerDaemon::readObject(const QString& path, bool duringLoad) {
    // Creates the entry at once, so changes signalled while the first GetAll is out find an object
    // to merge into.
    Object& object = objects_[path];
    if (object.asking) {
        // Several requests during one outstanding call collapse into a single follow-up, which
        // objectRead() sends.
        object.askAgain = true;
        return;
    }
    object.asking = true;
    const bool daemon = path == QLatin1String(kDaemonPath);
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(service), path,
                                       QString::fromLatin1(kProperties), QStringLiteral("GetAll"));
    message << QString::fromLatin1(daemon ? kDaemonInterface : kDeviceInterface);
    // Reads of the first load share what is left of its deadline: one sent after 1500 ms gets 500
    // ms. Later reads get the full 2000 ms.
    const int timeout =
        duringLoad ? std::max(1, int(loadDeadline_.remainingTime())) : loadDeadlineMs;
    if (duringLoad) ++loadCalls_;
    call(message, timeout, [this, path, duringLoad](const QDBusMessage& reply) {
        objectRead(path, reply);
        if (duringLoad && --loadCalls_ == 0 && loading_) loadEnded();
    });
}

void PowerDaemon::objectRead(const QString& path, const QDBusMessage& reply) {
    const auto it = objects_.find(path);
    if (it == objects_.end()) return;  // removed meanwhile
    Object& object = it->second;
    // Cleared on failure as well, or the object could not be asked for again. A failed read keeps
    // the properties it had.
    object.asking = false;
    if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String("a{sv}")) {
        QVariantMap map;
        reply.arguments().first().value<QDBusArgument>() >> map;
        // The full set replaces the map, including values merged from signals while the call was
        // out.
        object.properties = std::move(map);
        object.read = true;
        object.dirty = true;
        // During a load nothing is scheduled, because loadEnded() rebuilds from all that has come.
        if (!loading_) scheduleRebuild();
    }
    if (object.askAgain) {
        object.askAgain = false;
        // This follow-up is not counted in loadCalls_, so the load does not wait for it.
        readObject(path, false);
    }
}

void PowerDaemon::scheduleRebuild() {
    if (rebuildPosted_) return;
    rebuildPosted_ = true;
    // After every signal already queued: a burst of them is one rebuild.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the rebuild, so a change that arrives from here on can post a new
            // one.
            rebuildPosted_ = false;
            // A load may have begun since this was posted; its half-filled map is not published,
            // and its end brings a rebuild.
            if (!loading_) rebuild();
        },
        Qt::QueuedConnection);
}

void PowerDaemon::rebuild() {
    PowerDevices devices;
    QString firstBattery;
    devices.devices.reserve(objects_.size());
    // The map is ordered by path, so the first battery does not depend on the order of replies:
    // battery_BAT0 comes before battery_BAT1.
    for (auto& [path, object] : objects_) {
        // An object whose GetAll has not succeeded yet stays out of the result, even if signals
        // have given it some values.
        if (!object.read) continue;
        if (path == QLatin1String(kDaemonPath)) {
            if (const auto it = object.properties.find(QStringLiteral("OnBattery"));
                it != object.properties.end())
                devices.onBattery = it->toBool();
            continue;
        }
        if (object.dirty) {
            object.device = powerDeviceFromProperties(path, object.properties);
            object.dirty = false;
        }
        // The display device is kept apart from the list, so it does not stand beside the
        // batteries as one more device.
        if (path == displayPath_) {
            devices.display = object.device;
            continue;
        }
        if (firstBattery.isEmpty() && object.device.isLaptopBattery()) firstBattery = path;
        devices.devices.push_back(object.device);
    }
    // Formed before the lock is taken, and before devices is moved from below.
    auto snapshot = snapshotFromDevices(devices);
    {
        std::lock_guard lock(mutex_);
        devices_ = std::move(devices);
        snapshot_ = std::move(snapshot);
        firstBatteryPath_ = firstBattery;
    }
    // Emitted after the lock is released: a directly connected slot that calls devices() would
    // otherwise deadlock on the mutex.
    emit changed();
}

void PowerDaemon::vanished() {
    // Replies still on their way from the departed daemon are discarded from here on.
    ++generation_;
    owner_.clear();
    objects_.clear();
    displayPath_.clear();
    loading_ = false;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        loadingShared_ = false;
    }
    // With the objects cleared, this publishes an empty device list and tells listeners.
    rebuild();
    loadEnded_.notify_all();
}

bool PowerDaemon::fromDaemon(const QDBusMessage& message) {
    if (owner_.isEmpty()) {
        // A daemon that did not answer its first reading and speaks now is read again.
        if (!loading_) load();
        return false;
    }
    // A received message carries its sender's unique name, which is compared with the one learned
    // from the daemon's reply.
    return message.service() == owner_;
}

// The device's path, taken from the message: a slot typed on the path would not be connected
// before the path type is registered with the bus layer.
QString PowerDaemon::devicePath(const QDBusMessage& message) {
    // An empty result stands for a foreign sender or an unexpected signature, and both callers
    // then do nothing.
    if (!fromDaemon(message) || message.signature() != QLatin1String("o")) return {};
    return message.arguments().first().value<QDBusObjectPath>().path();
}

void PowerDaemon::deviceAdded(const QDBusMessage& message) {
    const QString path = devicePath(message);
    if (!path.isEmpty()) readObject(path, false);
}

void PowerDaemon::deviceRemoved(const QDBusMessage& message) {
    const QString path = devicePath(message);
    // The daemon's own object must stay, as it holds OnBattery. A GetAll still out for an erased
    // device is ignored when it returns.
    if (!path.isEmpty() && path != QLatin1String(kDaemonPath) && objects_.erase(path) > 0)
        scheduleRebuild();
}

void PowerDaemon::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                    const QStringList& invalidated, const QDBusMessage& message) {
    if (!fromDaemon(message)) return;
    const QString path = message.path();
    const bool daemon = path == QLatin1String(kDaemonPath);
    // The interface has to fit the path, so properties of another interface are not mixed into the
    // object's map.
    if (interface != QLatin1String(daemon ? kDaemonInterface : kDeviceInterface)) return;
    const auto it = objects_.find(path);
    if (it == objects_.end()) return;  // not one of its devices, or one we are told of later
    Object& object = it->second;
    for (auto c = changed.begin(); c != changed.end(); ++c) {
        // A device has a few dozen properties; a daemon that invents new ones without end
        // does not grow us with them.
        if (object.properties.size() < kMaxProperties || object.properties.contains(c.key()))
            object.properties[c.key()] = c.value();
    }
    // The daemon left out the values: they are asked for, once however many signals say so.
    if (!invalidated.isEmpty() || !object.read) readObject(path, false);
    // With nothing but invalidated names there is no new value yet; the GetAll reply marks the
    // object dirty and schedules the rebuild.
    if (changed.isEmpty()) return;
    object.dirty = true;
    if (object.read && !loading_) scheduleRebuild();
}

std::vector<DaemonHistoryPoint> PowerDaemon::history(const QString& kind, std::uint32_t spanSeconds,
                                                     std::uint32_t points) const {
    QString path;
    {
        // The lock covers just the copy of the path. The blocking call below can take up to 2
        // seconds and must not hold up rebuild() or other readers.
        std::lock_guard lock(mutex_);
        if (!running_) return {};
        path = firstBatteryPath_;
    }
    if (path.isEmpty()) return {};
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), path,
                                                       QString::fromLatin1(kDeviceInterface),
                                                       QStringLiteral("GetHistory"));
    call << kind << spanSeconds << points;
    const QDBusMessage reply = callAndWait(bus_, call, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    const QDBusArgument argument = reply.arguments().first().value<QDBusArgument>();
    // The signature is checked before decoding, as the loop below relies on entries of time, value
    // and state in that order.
    if (argument.currentSignature() != QLatin1String("a(udu)")) return {};
    std::vector<DaemonHistoryPoint> result;
    argument.beginArray();
    while (!argument.atEnd()) {
        uint time = 0, state = 0;
        double value = 0;
        argument.beginStructure();
        argument >> time >> value >> state;
        argument.endStructure();
        result.push_back({static_cast<std::int64_t>(time), value, stateOf(state)});
    }
    argument.endArray();
    // The daemon's own order is not relied on. Points with equal times may end up in either order.
    std::sort(result.begin(), result.end(),
              [](const auto& a, const auto& b) { return a.time < b.time; });
    return result;
}

}  // namespace orvel
