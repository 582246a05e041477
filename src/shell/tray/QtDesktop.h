#pragma once

#include "shell/tray/StatusController.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSystemTrayIcon>

class QScreen;

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvel {

class BatteryPanel;
class TrayMenu;

// The status item as a system tray icon. The tray tells the icon's geometry on some hosts
// only; elsewhere the item stands at a small square around the pointer of the last click.
class TrayStatusItem : public QObject, public StatusItem {
    Q_OBJECT
  public:
    explicit TrayStatusItem(TrayMenu* menu = nullptr);
    ~TrayStatusItem() override;

    void onClick(std::function<void()> action) override;
    void setAccessibilityLabel(const QString& text) override;
    void setAccessibilityValue(const QString& text) override;
    void setToolTip(const QString& text) override;
    void setGlyph(const StatusBattery& value) override;
    std::optional<ScreenRect> frame() const override;

    QSystemTrayIcon& tray() { return tray_; }

  private:
    void drawIcon();
    void applyAccessibility();

    QSystemTrayIcon tray_;
    std::function<void()> click_;
    std::optional<QPoint> clickedAt_;
    std::optional<StatusBattery> glyph_;
    [[maybe_unused]] bool lookRetried_ = false;  // unread where the menu bar tints the glyph
    QString label_, value_;
    std::vector<Subscription> subscriptions_;
};

// The desktop as Qt shows it: screens, the pointer, the two mouse-down monitors, screen and
// virtual-desktop changes, and the status item and panel made for it.
class QtDesktop : public QObject, public Desktop {
    Q_OBJECT
  public:
    QtDesktop();
    ~QtDesktop() override;

    std::vector<Screen> screens() const override;
    ScreenPoint mouseLocation() const override;
    Subscription monitorLocalMouseDown(std::function<void(const MouseDown&)> fn) override;
    Subscription monitorGlobalMouseDown(std::function<void()> fn) override;
    void onScreenParametersChanged(std::function<void()> fn) override;
    void onActiveSpaceChanged(std::function<void()> fn) override;
    std::unique_ptr<StatusItem> makeStatusItem() override;
    std::unique_ptr<PanelWindow> makePanel() override;

    // What the menu's "Показать панель" does.
    void onShowPanel(std::function<void()> action);
    TrayMenu& menu();

    // Waits up to `timeoutMs` for a system tray to appear, running the event loop meanwhile.
    static bool waitForSystemTray(int timeoutMs);

  private:
    void watchScreen(QScreen* screen);

    QPointer<BatteryPanel> panel_;
    std::unique_ptr<TrayMenu> menu_;
    std::vector<std::function<void()>> screenHandlers_;
    std::unique_ptr<class DesktopSwitchFilter> desktopSwitch_;
};

}  // namespace orvel
