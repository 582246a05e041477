/*
 * Keeps a single remaining-time figure in milliseconds, requested once when the session's power
 * manager appears and then replaced by its change signal. Both routes pass through changed(),
 * which bounds the value, and 0 stands for no estimate. The atomic lets seconds() read it without
 * a lock.
 */
#include "platform/linux/SessionEstimate.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "platform/runtime/BusService.h"

namespace orvel {

namespace {

constexpr char kPath[] = "/org/kde/Solid/PowerManagement";
constexpr char kInterface[] = "org.kde.Solid.PowerManagement";
// More than a month is no estimate.
constexpr std::int64_t kLongest = 45LL * 24 * 3600 * 1000;

}  // namespace

SessionEstimate::SessionEstimate(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    bus_.connect(QString::fromLatin1(service), QString::fromLatin1(kPath),
                 QString::fromLatin1(kInterface), QStringLiteral("batteryRemainingTimeChanged"),
                 this, SLOT(changed(qulonglong)));
    followService(
        bus_, QString::fromLatin1(service), this, [this] { appeared(); }, [this] { vanished(); });
}

std::optional<std::int64_t> SessionEstimate::seconds() const {
    const std::int64_t ms = milliseconds_.load();
    // Anything under a minute is withheld: 59999 gives nothing, while 90500 gives 90 seconds.
    if (ms < 60000) return std::nullopt;
    return ms / 1000;
}

void SessionEstimate::appeared() {
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(service), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
        QStringLiteral("batteryRemainingTime"));
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, 2000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<qulonglong> reply = *w;
        // An error leaves the stored value as it was.
        if (!reply.isError()) changed(reply.value());
        w->deleteLater();
    });
}

void SessionEstimate::vanished() {
    milliseconds_.store(0);
}

void SessionEstimate::changed(qulonglong milliseconds) {
    // Capped while still unsigned, so a huge value cannot turn negative in the cast. At 3888000000
    // ms (45 days) or more, 0 is stored.
    const auto ms = static_cast<std::int64_t>(std::min<qulonglong>(milliseconds, kLongest));
    milliseconds_.store(ms >= kLongest ? 0 : ms);
}

}  // namespace orvel
