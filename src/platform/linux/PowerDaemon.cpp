#include "platform/linux/PowerDaemon.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusVariant>

#include <algorithm>
#include <array>

#include "platform/runtime/BusService.h"

namespace orvel {

namespace {

constexpr char kDaemonPath[] = "/org/freedesktop/UPower";
constexpr char kDaemonInterface[] = "org.freedesktop.UPower";
constexpr char kDeviceInterface[] = "org.freedesktop.UPower.Device";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
// A daemon that does not answer within this is treated as absent for that call.
constexpr int kCallTimeoutMs = 2000;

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
    auto v = real(p, key);
    if (!v || *v == 0) return std::nullopt;
    return v;
}

std::optional<std::int64_t> integer(const QVariantMap& p, const char* key) {
    return numberOf<qlonglong>(p, key, &QVariant::toLongLong);
}

bool flag(const QVariantMap& p, const char* key, bool otherwise) {
    const auto it = p.find(QLatin1String(key));
    return it == p.end() ? otherwise : it->toBool();
}

std::string text(const QVariantMap& p, const char* key) {
    return p.value(QLatin1String(key)).toString().trimmed().toStdString();
}

// The entry the daemon's code names in a table that starts at code 0, else the first entry
// (the daemon's "unknown").
template <typename T, std::size_t N>
T byCode(const std::array<T, N>& table, std::int64_t code) {
    return code >= 0 && static_cast<std::size_t>(code) < N ? table[static_cast<std::size_t>(code)]
                                                           : table[0];
}

PowerDevice::State stateOf(std::int64_t state) {
    using S = PowerDevice::State;
    static constexpr std::array<S, 7> kStates = {
        S::Unknown, S::Charging,      S::Discharging,      S::Empty,
        S::Full,    S::PendingCharge, S::PendingDischarge,
    };
    return byCode(kStates, state);
}

std::string technologyName(std::int64_t technology) {
    static constexpr std::array<const char*, 7> kNames = {
        "", "Li-ion", "Li-poly", "LiFePO4", "Pb", "NiCd", "NiMH",
    };
    return byCode(kNames, technology);
}

}  // namespace

PowerDevice powerDeviceFromProperties(const QString& path, const QVariantMap& p) {
    PowerDevice d;
    d.name = path.section(QLatin1Char('/'), -1).toStdString();
    const auto type = integer(p, "Type").value_or(0);
    d.kind = type == 1   ? PowerDevice::Kind::LinePower
             : type == 2 ? PowerDevice::Kind::Battery
                         : PowerDevice::Kind::Other;
    d.powerSupply = flag(p, "PowerSupply", false);
    d.present = flag(p, "IsPresent", true);
    d.online = flag(p, "Online", false);
    d.state = stateOf(integer(p, "State").value_or(0));
    d.percentage = real(p, "Percentage");
    d.energy = real(p, "Energy");
    d.energyFull = known(p, "EnergyFull");
    d.energyFullDesign = known(p, "EnergyFullDesign");
    d.energyRate = real(p, "EnergyRate");
    if (d.energyRate) d.energyRate = std::abs(*d.energyRate);
    d.voltage = known(p, "Voltage");
    d.temperature = known(p, "Temperature");
    if (auto cycles = integer(p, "ChargeCycles"); cycles && *cycles > 0) d.cycles = cycles;
    d.timeToEmpty = integer(p, "TimeToEmpty");
    d.timeToFull = integer(p, "TimeToFull");
    d.vendor = text(p, "Vendor");
    d.model = text(p, "Model");
    d.serial = text(p, "Serial");
    d.technology = technologyName(integer(p, "Technology").value_or(0));
    d.deviceKind = deviceKindFromDaemonType(type);
    d.level = chargeLevelFromDaemon(integer(p, "BatteryLevel").value_or(0));
    d.warning = warningFromDaemon(integer(p, "WarningLevel").value_or(0));
    // Energy without a full charge to measure it against is no figure.
    if (!d.energyFull && d.energy && *d.energy == 0) d.energy.reset();
    return d;
}

PowerDaemon::PowerDaemon(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    // Matched by path and checked against the daemon's own connection in the slots: a match by
    // its well-known name drops what arrives before Qt has looked the owner up.
    bus_.connect(QString(), QString::fromLatin1(kDaemonPath), QString::fromLatin1(kDaemonInterface),
                 QStringLiteral("DeviceAdded"), this, SLOT(deviceAdded(QDBusMessage)));
    bus_.connect(QString(), QString::fromLatin1(kDaemonPath), QString::fromLatin1(kDaemonInterface),
                 QStringLiteral("DeviceRemoved"), this, SLOT(deviceRemoved(QDBusMessage)));
    // Every object: the daemon itself and each device.
    bus_.connect(QString(), QString(), QString::fromLatin1(kProperties),
                 QStringLiteral("PropertiesChanged"), this,
                 SLOT(propertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));
    followService(
        bus_, QString::fromLatin1(service), this, [this] { appeared(); }, [this] { vanished(); });
}

PowerDaemon::~PowerDaemon() = default;

bool PowerDaemon::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

PowerDevices PowerDaemon::devices() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

std::optional<BatterySnapshot> PowerDaemon::snapshot() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

std::optional<QVariantMap> PowerDaemon::getAll(const QString& path,
                                               const QString& interface) const {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(service), path,
                                       QString::fromLatin1(kProperties), QStringLiteral("GetAll"));
    call << interface;
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    QVariantMap map;
    reply.arguments().first().value<QDBusArgument>() >> map;
    return map;
}

void PowerDaemon::load() {
    properties_.clear();
    displayPath_.clear();
    owner_ = bus_.interface() ? bus_.interface()->serviceOwner(QString::fromLatin1(service)).value()
                              : QString();
    daemonProperties_ =
        getAll(QString::fromLatin1(kDaemonPath), QString::fromLatin1(kDaemonInterface))
            .value_or(QVariantMap());

    auto callDaemon = [this](const char* method) {
        return bus_.call(QDBusMessage::createMethodCall(
                             QString::fromLatin1(service), QString::fromLatin1(kDaemonPath),
                             QString::fromLatin1(kDaemonInterface), QString::fromLatin1(method)),
                         QDBus::Block, kCallTimeoutMs);
    };
    const QDBusMessage listing = callDaemon("EnumerateDevices");
    if (listing.type() != QDBusMessage::ReplyMessage || listing.arguments().isEmpty()) {
        rebuild();
        return;
    }
    QList<QDBusObjectPath> paths;
    listing.arguments().first().value<QDBusArgument>() >> paths;
    for (const auto& path : paths) {
        if (auto p = getAll(path.path(), QString::fromLatin1(kDeviceInterface)))
            properties_[path.path()] = *p;
    }
    const QDBusMessage display = callDaemon("GetDisplayDevice");
    if (display.type() == QDBusMessage::ReplyMessage && !display.arguments().isEmpty()) {
        displayPath_ = display.arguments().first().value<QDBusObjectPath>().path();
        if (auto p = getAll(displayPath_, QString::fromLatin1(kDeviceInterface)))
            properties_[displayPath_] = *p;
    }
    {
        std::lock_guard lock(mutex_);
        running_ = true;
    }
    rebuild();
}

void PowerDaemon::rebuild() {
    PowerDevices devices;
    QString firstBattery;
    for (const auto& [path, p] : properties_) {
        PowerDevice device = powerDeviceFromProperties(path, p);
        if (path == displayPath_) {
            devices.display = std::move(device);
            continue;
        }
        if (firstBattery.isEmpty() && device.isLaptopBattery()) firstBattery = path;
        devices.devices.push_back(std::move(device));
    }
    if (const auto it = daemonProperties_.find(QStringLiteral("OnBattery"));
        it != daemonProperties_.end())
        devices.onBattery = it->toBool();
    auto snapshot = snapshotFromDevices(devices);
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
    snapshot_ = std::move(snapshot);
    firstBatteryPath_ = firstBattery;
}

void PowerDaemon::appeared() {
    load();
}

void PowerDaemon::vanished() {
    owner_.clear();
    properties_.clear();
    daemonProperties_.clear();
    displayPath_.clear();
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    rebuild();
}

bool PowerDaemon::fromDaemon(const QDBusMessage& message) const {
    return running() && !owner_.isEmpty() && message.service() == owner_;
}

// The device's path, taken from the message: a slot typed on the path would not be connected
// before the path type is registered with the bus layer.
QString PowerDaemon::devicePath(const QDBusMessage& message) const {
    if (!fromDaemon(message) || message.arguments().isEmpty()) return {};
    return message.arguments().first().value<QDBusObjectPath>().path();
}

void PowerDaemon::deviceAdded(const QDBusMessage& message) {
    const QString path = devicePath(message);
    if (path.isEmpty()) return;
    if (auto p = getAll(path, QString::fromLatin1(kDeviceInterface))) {
        properties_[path] = *p;
        rebuild();
    }
}

void PowerDaemon::deviceRemoved(const QDBusMessage& message) {
    const QString path = devicePath(message);
    if (!path.isEmpty() && properties_.erase(path) > 0) rebuild();
}

void PowerDaemon::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                    const QStringList& invalidated, const QDBusMessage& message) {
    if (!fromDaemon(message)) return;
    const QString path = message.path();
    if (interface == QLatin1String(kDaemonInterface) && path == QLatin1String(kDaemonPath)) {
        for (auto it = changed.begin(); it != changed.end(); ++it)
            daemonProperties_[it.key()] = it.value();
        if (!invalidated.isEmpty())
            daemonProperties_ = getAll(path, interface).value_or(daemonProperties_);
        rebuild();
        return;
    }
    if (interface != QLatin1String(kDeviceInterface)) return;
    const auto device = properties_.find(path);
    if (device == properties_.end()) return;
    for (auto it = changed.begin(); it != changed.end(); ++it)
        device->second[it.key()] = it.value();
    if (!invalidated.isEmpty()) device->second = getAll(path, interface).value_or(device->second);
    rebuild();
}

std::vector<DaemonHistoryPoint> PowerDaemon::history(const QString& kind, std::uint32_t spanSeconds,
                                                     std::uint32_t points) const {
    QString path;
    {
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
    std::sort(result.begin(), result.end(),
              [](const auto& a, const auto& b) { return a.time < b.time; });
    return result;
}

}  // namespace orvel
