#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The model headers come before any Qt header: Qt defines `emit` as a macro.
#include "model/BatteryModel.h"
#include "model/Published.h"

#include <QString>

#include "shell/panel/PanelState.h"
#include "shell/tray/StatusBattery.h"

namespace orvel {

// Screen coordinates as the placement rules are written: y grows upwards, the origin is the
// bottom-left corner of the main screen. The desktop adapters convert from the window
// system's coordinates once, at the boundary (ScreenFlip).
struct ScreenPoint {
    double x = 0;
    double y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double maxX() const { return x + width; }
    double minY() const { return y; }
    double maxY() const { return y + height; }
    ScreenRect insetBy(double dx, double dy) const {
        return {x + dx, y + dy, width - 2 * dx, height - 2 * dy};
    }
    // The minimum edges belong to the rectangle, the maximum edges do not.
    bool contains(ScreenPoint p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    bool operator==(const ScreenRect&) const = default;
};

// Converts between a window system whose y grows downwards from the top of the main screen
// and ScreenRect's upward coordinates. The conversion is its own inverse.
struct ScreenFlip {
    double mainBottom = 0;  // the main screen's bottom edge in window-system coordinates

    ScreenRect rect(const ScreenRect& r) const {
        return {r.x, mainBottom - r.y - r.height, r.width, r.height};
    }
    // A pixel position stands for the pixel's centre, so containment agrees in both systems.
    ScreenPoint pixel(double x, double y) const { return {x + 0.5, mainBottom - y - 0.5}; }
};

// The screen edge a tray stands at; the panel opens from it toward the inside.
enum class TrayEdge { top, bottom, left, right };

// The status item in the system tray or menu bar.
class StatusItem {
  public:
    virtual ~StatusItem() = default;
    virtual void onClick(std::function<void()> action) = 0;
    virtual void setAccessibilityLabel(const QString& text) = 0;
    // The phrase a reader reaches on the item, after its label (trayPhrase).
    virtual void setAccessibilityValue(const QString& text) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual void setGlyph(const StatusBattery& value) = 0;
    // The item's rectangle on screen, when the window system tells it.
    virtual std::optional<ScreenRect> frame() const = 0;
};

// What the status item tells a reader: the panel's phrase for a reading ("Заряд 57%, работа от
// аккумулятора, осталось 4 ч 43 мин"), "Аккумулятор недоступен" without one.
QString trayPhrase(const BatterySnapshot& snap, bool available, std::optional<double> timeLeft,
                   std::optional<double> timeToFull,
                   const std::optional<ChargeControl>& limit = std::nullopt);

// The floating panel window.
class PanelWindow {
  public:
    virtual ~PanelWindow() = default;
    // The fixed window settings, applied once at launch.
    virtual void configure() = 0;
    // Run on Escape.
    virtual void setDismiss(std::function<void()> action) = 0;
    // Hosts the panel content; it is rebuilt whenever the model or the state is about to
    // change (while the panel is shown).
    virtual void host(PanelState& state, BatteryModel& model, std::function<void()> expand,
                      std::function<void()> close) = 0;
    virtual void setTheme(OrvelTheme theme) = 0;
    virtual bool isVisible() const = 0;
    virtual ScreenRect frame() const = 0;
    virtual void setFrame(const ScreenRect& frame) = 0;
    virtual void makeKeyAndOrderFront() = 0;
    virtual void orderOut() = 0;
    // A window the window system places (and only sizes from the frame given).
    virtual bool placedByWindowSystem() const { return false; }
};

struct Screen {
    ScreenRect frame;
    ScreenRect visibleFrame;  // without the panels and docks of the desktop
};

// A mouse-down seen by this application before it is dispatched.
struct MouseDown {
    bool inPanel = false;
    std::optional<ScreenPoint> location;
};

// What the controller needs of the desktop besides its two windows.
class Desktop {
  public:
    virtual ~Desktop() = default;
    // The main screen first; empty when there is no screen.
    virtual std::vector<Screen> screens() const = 0;
    virtual ScreenPoint mouseLocation() const = 0;
    // Sees this application's mouse-downs; never swallows them. The monitor lives as long
    // as the returned token.
    virtual Subscription monitorLocalMouseDown(std::function<void(const MouseDown&)> fn) = 0;
    // Fires when the user turns to another application while the panel is shown.
    virtual Subscription monitorGlobalMouseDown(std::function<void()> fn) = 0;
    // Registrations that last for the life of the process.
    virtual void onScreenParametersChanged(std::function<void()> fn) = 0;
    virtual void onActiveSpaceChanged(std::function<void()> fn) = 0;
    // Makes the status item; null when there is no status area to put it in.
    virtual std::unique_ptr<StatusItem> makeStatusItem() = 0;
    virtual std::unique_ptr<PanelWindow> makePanel() = 0;
};

// Owns the panel state, the model, the status item and the panel, wires them at launch and
// turns clicks, the content's requests and desktop changes into panel states.
// Main thread only; every callback handed out holds the controller weakly.
class StatusController : public std::enable_shared_from_this<StatusController> {
  public:
    using ModelFactory = std::function<std::shared_ptr<BatteryModel>()>;

    // Makes, in this order, the panel state, the model, the status item and the panel.
    static std::shared_ptr<StatusController> create(Desktop& desktop,
                                                    std::unique_ptr<PanelState> state,
                                                    const ModelFactory& makeModel);

    StatusController(const StatusController&) = delete;
    StatusController& operator=(const StatusController&) = delete;

    // The launch sequence: runs once the event loop is about to start.
    void launch();
    // A second launch of the application asks for the panel.
    void reopen();
    void clickIcon();
    void toggleDetails();
    void hide();
    void screenChanged();

    std::optional<ScreenRect> anchor() const;
    void positionPanel();
    void monitorOutsideClicks();

    // The panel's frame for an anchor, a screen's visible frame and a mode: below a tray at
    // the top, above one at the bottom, beside a vertical one; never empty.
    static ScreenRect placement(const ScreenRect& anchor, const ScreenRect& visibleFrame,
                                bool expanded);
    // Where the anchor's tray stands relative to the visible frame. An item inside the
    // visible frame (a tray that reserves no room) counts as a top tray when the panel fits
    // below it or has more room there, else as a bottom one.
    static TrayEdge trayEdge(const ScreenRect& anchor, const ScreenRect& visibleFrame,
                             bool expanded);

    PanelState& state() { return *state_; }
    BatteryModel& model() { return *model_; }
    bool hasStatusItem() const { return item_ != nullptr; }
    bool monitoring() const { return localMonitor_.has_value() || globalMonitor_.has_value(); }

  private:
    StatusController(Desktop& desktop, std::unique_ptr<PanelState> state,
                     const ModelFactory& makeModel);

    // Wraps a member call in a closure that holds the controller weakly.
    std::function<void()> weakly(void (StatusController::*action)());
    std::optional<Screen> screenFor(const std::optional<ScreenRect>& anchor) const;

    Desktop& desktop_;
    std::unique_ptr<PanelState> state_;
    std::shared_ptr<BatteryModel> model_;
    std::unique_ptr<StatusItem> item_;
    std::unique_ptr<PanelWindow> panel_;
    std::optional<Subscription> localMonitor_;
    std::optional<Subscription> globalMonitor_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvel
