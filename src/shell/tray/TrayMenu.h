#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

#include "cards/Content.h"

class QAction;

namespace orvel {

// The user's notifications choice: QSettings("Orvel", "Orvel"), key "notifications", a bool,
// on unless turned off.
inline constexpr const char* notificationsKey = "notifications";
bool notificationsEnabled();
void setNotificationsEnabled(bool on);

// The status item's menu: show the panel, start at login, notifications, the charge limit
// where the machine has one that can be changed, quit. The same
// menu serves the X11 tray (as its context menu) and the StatusNotifier hosts (exported).
class TrayMenu : public QObject {
    Q_OBJECT
  public:
    explicit TrayMenu(QObject* parent = nullptr);
    ~TrayMenu() override;

    QMenu& menu() { return *menu_; }
    void onShowPanel(std::function<void()> action) { showPanel_ = std::move(action); }

    QAction* showAction() const { return show_; }
    QAction* autostartAction() const { return autostart_; }
    QAction* notificationsAction() const { return notifications_; }
    QAction* chargeLimitAction() const { return chargeLimit_; }

    // Where the charge limit's item comes from (read at each refresh; hidden while it gives
    // none) and what choosing it does (turn the limit on or off).
    void onChargeLimit(std::function<std::optional<cards::ChargeLimitSwitch>()> read,
                       std::function<void(bool on)> set);
    QAction* quitAction() const { return quit_; }

    // Reads the check items' states anew (another program may have changed them).
    void refresh();

  signals:
    // A text, check state or availability of an item changed.
    void changed();

  private:
    QPointer<QMenu> menu_;
    QAction* show_ = nullptr;
    QAction* autostart_ = nullptr;
    QAction* notifications_ = nullptr;
    QAction* chargeLimit_ = nullptr;
    QAction* quit_ = nullptr;
    std::function<void()> showPanel_;
    std::function<std::optional<cards::ChargeLimitSwitch>()> readChargeLimit_;
    std::function<void(bool)> setChargeLimit_;
};

}  // namespace orvel
