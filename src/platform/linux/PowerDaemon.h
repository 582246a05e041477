#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "sources/PowerDevices.h"

namespace orvel {

// The power daemon (org.freedesktop.UPower) on a bus: its devices, kept current by the
// daemon's property-change and device signals, and followed as it appears and vanishes.
// Nothing here waits on the bus: every call is asynchronous, the first reading has one
// deadline for all its calls, and a burst of signals costs one reading per object and one
// rebuild per event-loop turn. Lives on the thread that created it; the reading methods may
// be called from any thread.
class PowerDaemon : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* service = "org.freedesktop.UPower";
    // The first reading (the daemon's properties, its devices and each one's properties) ends
    // by then; whatever has not answered is left out.
    static constexpr int loadDeadlineMs = 2000;

    explicit PowerDaemon(QDBusConnection bus, QObject* parent = nullptr);
    ~PowerDaemon() override;

    // The daemon is on the bus and has listed its devices.
    bool running() const;
    // The daemon is on the bus and its first reading has not ended yet.
    bool loading() const;
    // Waits, off this object's thread, until the first reading has ended (at most `bound`):
    // a read the model makes once at start asks the daemon, not the kernel in its stead. On
    // this object's thread it does not wait.
    void waitForLoad(std::chrono::milliseconds bound) const;
    PowerDevices devices() const;
    // The battery reading of the devices, formed again only when one of them changed.
    std::optional<BatterySnapshot> snapshot() const;

    // The daemon's history of the first laptop battery ("rate" or "charge") over the last
    // span seconds, oldest first; empty when it keeps none. Blocks: call it off the main thread.
    std::vector<DaemonHistoryPoint> history(const QString& kind, std::uint32_t spanSeconds,
                                            std::uint32_t points) const;

  signals:
    // What devices() and snapshot() give changed, or a reading ended (main thread).
    void changed();

  private slots:
    void deviceAdded(const QDBusMessage& message);
    void deviceRemoved(const QDBusMessage& message);
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated, const QDBusMessage& message);

  private:
    // One object of the daemon as last read: its properties, and the device they make,
    // decoded again at the next rebuild when dirty.
    struct Object {
        QVariantMap properties;
        PowerDevice device;
        bool read = false;      // its properties have come
        bool dirty = true;      // device is older than properties
        bool asking = false;    // a GetAll is out
        bool askAgain = false;  // invalidated again while it was out
    };

    void appeared();
    void vanished();
    void load();
    void loadEnded();
    // Sent by the daemon's own connection: anyone on the bus may send signals with its paths.
    bool fromDaemon(const QDBusMessage& message);
    QString devicePath(const QDBusMessage& message);
    // Calls the daemon; `done` runs on this thread with the reply unless the daemon has come or
    // gone since.
    void call(QDBusMessage message, int timeoutMs, std::function<void(const QDBusMessage&)> done);
    // One GetAll of the object at a time; a second request while it is out is one more after it.
    void readObject(const QString& path, bool duringLoad);
    void objectRead(const QString& path, const QDBusMessage& reply);
    void scheduleRebuild();
    void rebuild();

    QDBusConnection bus_;
    // Main thread only.
    std::map<QString, Object> objects_;  // the daemon's own object and every device
    QString displayPath_;
    QString owner_;                 // the daemon's unique name, from its first answer
    std::uint64_t generation_ = 0;  // one per appearance of the daemon
    bool loading_ = false;
    bool listed_ = false;
    int loadCalls_ = 0;
    QDeadlineTimer loadDeadline_;
    bool rebuildPosted_ = false;

    mutable std::mutex mutex_;
    mutable std::condition_variable loadEnded_;
    bool running_ = false;
    bool loadingShared_ = false;
    PowerDevices devices_;
    std::optional<BatterySnapshot> snapshot_;
    QString firstBatteryPath_;
};

// A device's properties as the daemon gives them, in the devices' own terms.
PowerDevice powerDeviceFromProperties(const QString& path, const QVariantMap& properties);

}  // namespace orvel
