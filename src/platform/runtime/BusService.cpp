/*
 * Turns a service's registrations on a bus into two callbacks: the watch is set up first, then the
 * bus is asked how things stand, so `appeared` may run before followService returns.
 */
#include "platform/runtime/BusService.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QObject>

#include <utility>

namespace orvel {

void followService(const QDBusConnection& bus, const QString& service, QObject* owner,
                   std::function<void()> appeared, std::function<void()> vanished) {
    // As a child of owner, the watcher is deleted with it.
    auto* watcher = new QDBusServiceWatcher(
        service, bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        owner);
    // `appeared` is copied here, not moved, because it is called again below.
    QObject::connect(watcher, &QDBusServiceWatcher::serviceRegistered, owner,
                     [appeared](const QString&) { appeared(); });
    QObject::connect(watcher, &QDBusServiceWatcher::serviceUnregistered, owner,
                     [vanished = std::move(vanished)](const QString&) { vanished(); });
    // Looked at once the watch is on, so an arrival in between is not missed.
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service))
        appeared();
}

}  // namespace orvel
