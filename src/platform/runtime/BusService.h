#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <functional>

class QObject;

namespace orvel {

// Follows a service on a bus: `appeared` runs now when the service is already there and again
// whenever it registers, `vanished` whenever it leaves. The watch lives as long as `owner`,
// and the calls run on owner's thread. Connect to the service's signals before: a signal sent
// between the first look and the connection would be lost.
void followService(const QDBusConnection& bus, const QString& service, QObject* owner,
                   std::function<void()> appeared, std::function<void()> vanished);

// The reply to a method call, waited for on the calling thread (absent an answer within
// timeoutMs: an error reply). Every call off the main thread goes this way: the toolkit's
// blocking call files each reply as its connection's last error, unlocked, so two threads
// calling on one connection at once release the same error strings twice and corrupt the
// heap. A pending call keeps its reply to itself.
QDBusMessage callAndWait(const QDBusConnection& bus, const QDBusMessage& message, int timeoutMs);

}  // namespace orvel
