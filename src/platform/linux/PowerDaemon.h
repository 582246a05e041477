#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "sources/PowerDevices.h"

namespace orvel {

// The power daemon (org.freedesktop.UPower) on a bus: its devices, kept current by the
// daemon's property-change and device signals, and followed as it appears and vanishes.
// Lives on the thread that created it; the reading methods may be called from any thread.
class PowerDaemon : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* service = "org.freedesktop.UPower";

    explicit PowerDaemon(QDBusConnection bus, QObject* parent = nullptr);
    ~PowerDaemon() override;

    // The daemon is on the bus and its devices have been read.
    bool running() const;
    PowerDevices devices() const;
    // The battery reading of the devices, formed again only when one of them changed.
    std::optional<BatterySnapshot> snapshot() const;

    // The daemon's history of the first laptop battery ("rate" or "charge") over the last
    // span seconds, oldest first; empty when it keeps none. Blocks: call it off the main thread.
    std::vector<DaemonHistoryPoint> history(const QString& kind, std::uint32_t spanSeconds,
                                            std::uint32_t points) const;

    // Turns the first laptop battery's charge limit on or off through the daemon's switch;
    // false when the daemon refused or is not there. Blocks: call it off the main thread.
    bool enableChargeThreshold(bool enable) const;

  private slots:
    void appeared();
    void vanished();
    void deviceAdded(const QDBusMessage& message);
    void deviceRemoved(const QDBusMessage& message);
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated, const QDBusMessage& message);

  private:
    void load();
    // Sent by the daemon's own connection: anyone on the bus may send signals with its paths.
    bool fromDaemon(const QDBusMessage& message) const;
    QString devicePath(const QDBusMessage& message) const;
    std::optional<QVariantMap> getAll(const QString& path, const QString& interface) const;
    void rebuild();

    QDBusConnection bus_;
    // Main thread only.
    std::map<QString, QVariantMap> properties_;
    QString displayPath_;
    QString owner_;  // the daemon's unique name
    QVariantMap daemonProperties_;

    mutable std::mutex mutex_;
    bool running_ = false;
    PowerDevices devices_;
    std::optional<BatterySnapshot> snapshot_;
    QString firstBatteryPath_;
};

// A device's properties as the daemon gives them, in the devices' own terms.
PowerDevice powerDeviceFromProperties(const QString& path, const QVariantMap& properties);

}  // namespace orvel
