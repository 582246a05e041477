/*
 * Tells the application when the machine is about to sleep and when it has woken, through logind
 * on the system bus. The constructor subscribes to PrepareForSleep and takes a delay inhibitor.
 * The signal with true runs the first callback and drops the inhibitor; with false it takes a new
 * one and runs the second.
 */
#include "platform/linux/LinuxSleepWatch.h"

#include <QDBusMessage>

namespace orvel {
namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");

}  // namespace

LinuxSleepWatch::LinuxSleepWatch(QDBusConnection systemBus, std::function<void()> aboutToSleep,
                                 std::function<void()> woke, QObject* parent)
    : QObject(parent),
      bus_(std::move(systemBus)),
      aboutToSleep_(std::move(aboutToSleep)),
      woke_(std::move(woke)) {
    bus_.connect(login1, login1Path, login1Manager, QStringLiteral("PrepareForSleep"), this,
                 SLOT(prepareForSleep(bool)));
    takeLock();
}

void LinuxSleepWatch::takeLock() {
    QDBusMessage inhibit = QDBusMessage::createMethodCall(login1, login1Path, login1Manager,
                                                          QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("sleep") << QStringLiteral("Orvel")
            << QStringLiteral("Отмечает заряд перед сном") << QStringLiteral("delay");
    // Blocks the calling thread for up to 2 seconds; an error reply leaves an invalid descriptor,
    // which holdsDelayLock reports as false.
    const QDBusMessage reply = bus_.call(inhibit, QDBus::Block, 2000);
    // Without logind (or when it refuses) sleeps are still counted from the clocks.
    lock_ = reply.type() == QDBusMessage::ReplyMessage
                ? reply.arguments().value(0).value<QDBusUnixFileDescriptor>()
                : QDBusUnixFileDescriptor();
}

void LinuxSleepWatch::prepareForSleep(bool sleeping) {
    if (sleeping) {
        // Must run before the lock is dropped, since the machine may sleep the moment it is
        // released.
        if (aboutToSleep_) aboutToSleep_();
        lock_ = QDBusUnixFileDescriptor();  // closing our copy lets the sleep go on
        return;
    }
    takeLock();
    if (woke_) woke_();
}

}  // namespace orvel
