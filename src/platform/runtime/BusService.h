#pragma once

#include <QDBusConnection>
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

}  // namespace orvel
