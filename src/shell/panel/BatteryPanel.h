#pragma once

#include "shell/panel/OrvelPanel.h"
#include "shell/tray/StatusController.h"
#include "ui/Hosting.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvel {

// The panel's root view: the panel content with the model injected as the environment
// object every card reads.
ui::View panelContent(PanelState& state, const std::shared_ptr<BatteryModel>& model,
                      std::shared_ptr<const PanelActions> actions);

// The floating panel: a frameless, translucent, always-on-top tool window that drops down
// under the status item and shows the panel content at whatever size the controller gives it.
class BatteryPanel : public QWidget, public PanelWindow {
    Q_OBJECT
  public:
    BatteryPanel();
    ~BatteryPanel() override;

    void configure() override;
    void setDismiss(std::function<void()> action) override;
    void host(PanelState& state, BatteryModel& model, std::function<void()> expand,
              std::function<void()> close) override;
    void setTheme(OrvelTheme theme) override;
    bool isVisible() const override;
    ScreenRect frame() const override;
    void setFrame(const ScreenRect& frame) override;
    void makeKeyAndOrderFront() override;
    void orderOut() override;

    // Made when the panel is first shown.
    ui::HostingView* hostingView() const { return hosting_; }
    // How many times the content was rebuilt (benchmarks).
    int rebuilds() const { return rebuilds_; }
    // The room around the panel for its shadow: only where a compositor blends it in (an
    // uncomposited X11 screen would show it black).
    int shadowMargin() const { return margin_; }
    static int shadowMarginFor(bool composited) { return composited ? 12 : 0; }
    // Whether the window system places this window itself (Wayland without XWayland).
    static bool windowSystemPlaces();
    bool placedByWindowSystem() const override { return windowSystemPlaces(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Content, fonts and the native window made ready before the first click.
    void prepare();
    void drawOnceUnseen();
    void makeHost();
    // Text caches cut back to what the content shows now, once the panel is closed.
    void settleAfterClose();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The model, the state or the desktop's appearance is about to change.
    void contentChanged();
    bool applyScheme(ui::HostingView& host);
    void refresh(ui::HostingView& host);

    std::function<void()> dismiss_;
    std::function<ui::View()> build_;
    QPointer<ui::HostingView> hosting_;
    std::optional<OrvelTheme> theme_;
    bool stale_ = false;
    bool awaitingFrame_ = false;
    qint64 shownAt_ = 0;
    int rebuilds_ = 0;
    int margin_ = 0;
    std::vector<Subscription> subscriptions_;
};

// Screen coordinates of the window system converted to upward ones, relative to the main
// screen; identity when there is no screen.
ScreenFlip desktopFlip();

}  // namespace orvel
