#pragma once

// Shows the charge notices through the desktop's notification service
// (org.freedesktop.Notifications) and withdraws them when they no longer hold.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ChargeAlerts.h"
#include "model/DeviceAlerts.h"

namespace orvel {

// The power daemon's own warning levels from its configuration ("/etc/UPower/UPower.conf":
// PercentageLow, PercentageCritical), where it warns by percentage; 20 % and 5 % otherwise.
ChargeLevels chargeLevelsFromDaemonConfig(std::string_view config);

class ChargeNotifier : public QObject {
    Q_OBJECT
  public:
    // enabled: the user's choice, asked each time a notice is about to be shown.
    ChargeNotifier(QDBusConnection bus, ChargeLevels levels, std::function<bool()> enabled,
                   QObject* parent = nullptr);

    // One reading of the battery (absent: no battery data); heldAtLimit: held at its charge
    // limit on the adapter.
    void apply(const std::optional<BatterySnapshot>& reading, bool heldAtLimit = false);
    // The devices with batteries of their own as they are now: a notice of its own for each.
    void applyDevices(const std::vector<DeviceBattery>& devices);

    // The ids the service gave the notices now shown; 0 for none (or not answered yet).
    uint warningId() const { return warning_.id; }
    uint chargedId() const { return charged_.id; }
    // The id of the device's notice now shown; 0 for none.
    uint deviceNoticeId(const std::string& device) const;
    // Whether a notice was sent and the service has not answered yet.
    bool waitingForService() const;

  private:
    // One bubble: the low notice is replaced by the critical one.
    struct Shown {
        uint id = 0;
        bool pending = false;
        bool withdrawn = false;  // asked to go before the service answered
    };

    void show(Shown& slot, ChargeNotice notice, std::int64_t percent);
    void send(Shown& slot, const QString& icon, const ChargeNoticeText& text, bool critical);
    void withdraw(Shown& slot);

  private slots:
    void closed(uint id, uint reason);

  private:
    QDBusConnection bus_;
    ChargeAlerts alerts_;
    std::function<bool()> enabled_;
    Shown warning_;
    Shown charged_;
    DeviceAlerts deviceAlerts_;
    // One bubble per device, by its id; kept while a notice of it may be shown.
    std::map<std::string, Shown> devices_;
};

}  // namespace orvel
