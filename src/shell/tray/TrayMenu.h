#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "cards/Content.h"

class QAction;

namespace orvel {

// The user's notifications choice: key "notifications" of the user settings, a bool,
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
    // The submenu of ends to choose from, shown where the machine lets them be chosen; one
    // checkable item per end ("80 %"), the one in force checked.
    QAction* chargeLimitEndsAction() const { return chargeLimitEnds_; }

    // Where the charge limit's items come from (read at each refresh; hidden while it gives
    // none) and what choosing them does: turn the limit on or off, or on at a chosen end.
    using SetChargeLimit = std::function<void(bool on, std::optional<std::int64_t> end)>;
    void onChargeLimit(std::function<std::optional<cards::ChargeLimitSwitch>()> read,
                       SetChargeLimit set);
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
    QAction* chargeLimitEnds_ = nullptr;
    QAction* quit_ = nullptr;
    std::function<void()> showPanel_;
    std::function<std::optional<cards::ChargeLimitSwitch>()> readChargeLimit_;
    SetChargeLimit setChargeLimit_;
    // The ends the submenu now offers.
    std::vector<std::int64_t> ends_;

    void showEnds(const std::vector<std::int64_t>& ends);
};

}  // namespace orvel
