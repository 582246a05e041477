/*
 * Ties a status item and its panel to the desktop. launch() wires icon clicks, theme changes,
 * battery readings and desktop events to member functions, and from then on these callbacks drive
 * everything. A click shows the panel and starts watching for clicks outside it; hide() ends both.
 * The expanded flag in the panel state decides the panel's size and what a further click on the
 * icon does. The callbacks hold weak references, so launch() needs an object that a shared_ptr
 * already owns, as create() returns it.
 */
#include "shell/StatusController.h"

#include <algorithm>
#include <utility>

namespace orvel {

std::shared_ptr<StatusController> StatusController::create(Desktop& desktop,
                                                           std::unique_ptr<PanelState> state,
                                                           const ModelFactory& makeModel) {
    return std::shared_ptr<StatusController>(
        new StatusController(desktop, std::move(state), makeModel));
}

StatusController::StatusController(Desktop& desktop, std::unique_ptr<PanelState> state,
                                   const ModelFactory& makeModel)
    : desktop_(desktop),
      state_(std::move(state)),
      model_(makeModel()),
      item_(desktop.makeStatusItem()),
      panel_(desktop.makePanel()) {}

// The callback does not keep the controller alive and does nothing once it is gone. While the
// action runs, self holds a reference, so the controller cannot be destroyed in the middle of it.
std::function<void()> StatusController::weakly(void (StatusController::*action)()) {
    return [weak = weak_from_this(), action] {
        if (auto self = weak.lock()) ((*self).*action)();
    };
}

void StatusController::launch() {
    if (!item_) return;

    item_->onClick(weakly(&StatusController::clickIcon));
    item_->setAccessibilityLabel(QStringLiteral("Orvel"));
    item_->setToolTip(QStringLiteral("Orvel"));

    panel_->configure();
    panel_->setDismiss(weakly(&StatusController::hide));
    panel_->host(*state_, *model_, weakly(&StatusController::toggleDetails),
                 weakly(&StatusController::hide));

    std::weak_ptr<StatusController> weak = weak_from_this();
    subscriptions_.push_back(state_->theme.stream().sink([weak](const OrvelTheme& theme) {
        if (auto self = weak.lock()) self->panel_->setTheme(theme);
    }));

    // Holds the status item, not the controller; the token dies before the item does.
    StatusItem* item = item_.get();
    // The item is touched only when the derived value differs, so a new snapshot that yields an
    // equal StatusBattery is dropped here.
    subscriptions_.push_back(
        combineLatest(model_->snap.stream(), model_->available.stream())
            .map([](const std::pair<BatterySnapshot, bool>& latest) {
                return StatusBattery::from(latest.first, latest.second);
            })
            .removeDuplicates()
            .sink([item](const StatusBattery& value) {
                item->setGlyph(value);
                item->setToolTip(value.toolTip());
                item->setAccessibilityValue(value.description());
            }));

    desktop_.onScreenParametersChanged(weakly(&StatusController::screenChanged));
    desktop_.onActiveSpaceChanged(weakly(&StatusController::hide));
}

void StatusController::clickIcon() {
    // Clicks go round three states: hidden, compact, expanded, hidden again.
    if (panel_->isVisible()) {
        if (*state_->expanded)
            hide();
        else
            toggleDetails();
        return;
    }
    // Comes before positionPanel(), which takes the size from this flag; the frame in turn is set
    // before the panel is shown.
    state_->expanded.set(false);
    positionPanel();
    panel_->makeKeyAndOrderFront();
    monitorOutsideClicks();
}

void StatusController::toggleDetails() {
    state_->expanded.set(!*state_->expanded);
    model_->detailsVisible.set(*state_->expanded);
    positionPanel();
}

void StatusController::reopen() {
    // Without a status item nothing was wired and there is no content to show.
    if (!item_) return;
    if (panel_->isVisible())
        panel_->makeKeyAndOrderFront();
    else
        clickIcon();
}

void StatusController::screenChanged() {
    // A hidden panel needs nothing here: clickIcon() positions it afresh when it next opens.
    if (panel_->isVisible()) positionPanel();
}

std::optional<ScreenRect> StatusController::anchor() const {
    if (!item_) return std::nullopt;
    return item_->frame();
}

std::optional<Screen> StatusController::screenFor(const std::optional<ScreenRect>& a) const {
    const std::vector<Screen> screens = desktop_.screens();
    if (screens.empty()) return std::nullopt;
    if (a) {
        const ScreenPoint centre{a->x + a->width / 2, a->y + a->height / 2};
        for (const Screen& s : screens)
            if (s.frame.contains(centre)) return s;
    }
    return screens.front();
}

// Hangs the panel under the icon with right edges aligned; y grows upwards, so the result's y is
// the bottom edge. With v spanning x 6 to 1434 and y 5 to 870, and an icon with maxX 1200 and minY
// 876, the compact panel gets top 870, x 806 and y 464.
ScreenRect StatusController::placement(const ScreenRect& a, const ScreenRect& visibleFrame,
                                       bool expanded) {
    const ScreenRect v = visibleFrame.insetBy(6, 5);
    const double top = std::min(v.maxY(), a.minY() - 4);
    double width = 394;
    double height = 406;
    if (expanded) {
        width = v.width >= 970 ? 1150 : 850;
        height = v.width >= 970 ? 765 : 1010;
    }
    width = std::min(width, v.width);
    height = std::min(height, top - v.minY());
    // The width is already capped at v.width, so keeping the right edge inside v cannot push the
    // left edge out.
    const double x = std::min(v.maxX() - width, std::max(a.maxX() - width, v.minX()));
    return {x, top - height, width, height};
}

void StatusController::positionPanel() {
    const std::optional<ScreenRect> a = anchor();
    if (!a) return;
    const std::optional<Screen> screen = screenFor(a);
    if (!screen) return;
    panel_->setFrame(placement(*a, screen->visibleFrame, *state_->expanded));
}

void StatusController::monitorOutsideClicks() {
    std::weak_ptr<StatusController> weak = weak_from_this();
    localMonitor_ = desktop_.monitorLocalMouseDown([weak](const MouseDown& event) {
        auto self = weak.lock();
        // A click on the icon is left to clickIcon(); hiding here first would make that same click
        // open the panel again.
        if (!self || event.inPanel) return;
        const std::optional<ScreenRect> a = self->anchor();
        if (!a || !event.location || !a->contains(*event.location)) self->hide();
    });
    globalMonitor_ = desktop_.monitorGlobalMouseDown([weak] {
        auto self = weak.lock();
        if (!self) return;
        const std::optional<ScreenRect> a = self->anchor();
        if (!a || !a->contains(self->desktop_.mouseLocation())) self->hide();
    });
}

void StatusController::hide() {
    panel_->orderOut();
    // Moved out first: a monitor may be running the call that removes it.
    if (auto local = std::exchange(localMonitor_, std::nullopt)) local->cancel();
    if (auto global = std::exchange(globalMonitor_, std::nullopt)) global->cancel();
    model_->detailsVisible.set(false);
    state_->expanded.set(false);
}

}  // namespace orvel
