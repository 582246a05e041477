#include "shell/tray/StatusController.h"

#include "cards/SummaryView.h"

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
    // The reading and the limit it is judged with: held at the limit shows the plug.
    using Reading = std::pair<BatterySnapshot, bool>;
    using Limited = std::pair<Reading, std::optional<ChargeControl>>;
    const auto limited =
        combineLatest(combineLatest(model_->snap.stream(), model_->available.stream()),
                      model_->chargeControl.stream());
    subscriptions_.push_back(limited
                                 .map([](const Limited& latest) {
                                     const auto& [reading, control] = latest;
                                     return StatusBattery::from(
                                         reading.first, reading.second,
                                         chargeHeldAt(reading.first, control));
                                 })
                                 .removeDuplicates()
                                 .sink([item](const StatusBattery& value) {
                                     item->setGlyph(value);
                                     item->setToolTip(value.toolTip());
                                 }));
    // What a reader reaches on the item: the panel's phrase, the time included. The stream
    // delivers a reading before the model stores it: the model's estimates are those of the
    // reading before, a tick late at worst.
    const BatteryModel* model = model_.get();
    subscriptions_.push_back(
        limited
            .map([model](const Limited& latest) {
                const auto& [reading, control] = latest;
                return trayPhrase(reading.first, reading.second, model->timeLeft(),
                                  model->timeToFull(), control);
            })
            .removeDuplicates()
            .sink([item](const QString& phrase) { item->setAccessibilityValue(phrase); }));

    desktop_.onScreenParametersChanged(weakly(&StatusController::screenChanged));
    desktop_.onActiveSpaceChanged(weakly(&StatusController::hide));
}

QString trayPhrase(const BatterySnapshot& snap, bool available, std::optional<double> timeLeft,
                   std::optional<double> timeToFull, const std::optional<ChargeControl>& limit) {
    if (!available) return StatusBattery{}.description();
    return cards::spokenSummary(snap.percent,
                                BatteryModel::statusText(snap, chargeHeldAt(snap, limit)),
                                cards::timeTile(snap, timeLeft, timeToFull, limit));
}

void StatusController::clickIcon() {
    if (panel_->isVisible()) {
        if (*state_->expanded)
            hide();
        else
            toggleDetails();
        return;
    }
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

namespace {

struct WantedSize {
    double width;
    double height;
};

WantedSize wantedSize(const ScreenRect& v, bool expanded) {
    if (!expanded) return {394, 406};
    return v.width >= 970 ? WantedSize{1150, 765} : WantedSize{850, 1010};
}

// The right edge on the item's right edge, kept inside V.
double alignedX(const ScreenRect& a, const ScreenRect& v, double width) {
    return std::min(v.maxX() - width, std::max(a.maxX() - width, v.minX()));
}

// The top edge on the item's top edge, kept inside V.
double alignedTop(const ScreenRect& a, const ScreenRect& v, double height) {
    return std::min(v.maxY(), std::max(a.maxY(), v.minY() + height));
}

}  // namespace

TrayEdge StatusController::trayEdge(const ScreenRect& a, const ScreenRect& visibleFrame,
                                    bool expanded) {
    const ScreenPoint centre{a.x + a.width / 2, a.y + a.height / 2};
    if (centre.y >= visibleFrame.maxY()) return TrayEdge::top;
    if (centre.y <= visibleFrame.minY()) return TrayEdge::bottom;
    if (centre.x <= visibleFrame.minX()) return TrayEdge::left;
    if (centre.x >= visibleFrame.maxX()) return TrayEdge::right;
    // A tray that reserves no room of its own: drop down unless there is more room above.
    const ScreenRect v = visibleFrame.insetBy(6, 5);
    const double below = a.minY() - 4 - v.minY();
    const double above = v.maxY() - (a.maxY() + 4);
    const double wanted = wantedSize(v, expanded).height;
    return below >= wanted || below >= above ? TrayEdge::top : TrayEdge::bottom;
}

ScreenRect StatusController::placement(const ScreenRect& a, const ScreenRect& visibleFrame,
                                       bool expanded) {
    ScreenRect v = visibleFrame.insetBy(6, 5);
    // A work area too small for the margins still holds a panel of its own size.
    if (v.width <= 0 || v.height <= 0) v = visibleFrame;
    const WantedSize wanted = wantedSize(v, expanded);
    ScreenRect frame;
    switch (trayEdge(a, visibleFrame, expanded)) {
        case TrayEdge::top: {
            const double top = std::min(v.maxY(), a.minY() - 4);
            frame.width = std::min(wanted.width, v.width);
            frame.height = std::min(wanted.height, top - v.minY());
            frame.x = alignedX(a, v, frame.width);
            frame.y = top - frame.height;
            break;
        }
        case TrayEdge::bottom: {
            const double bottom = std::max(v.minY(), a.maxY() + 4);
            frame.width = std::min(wanted.width, v.width);
            frame.height = std::min(wanted.height, v.maxY() - bottom);
            frame.x = alignedX(a, v, frame.width);
            frame.y = bottom;
            break;
        }
        case TrayEdge::left: {
            const double left = std::max(v.minX(), a.maxX() + 4);
            frame.width = std::min(wanted.width, v.maxX() - left);
            frame.height = std::min(wanted.height, v.height);
            frame.x = left;
            frame.y = alignedTop(a, v, frame.height) - frame.height;
            break;
        }
        case TrayEdge::right: {
            const double right = std::min(v.maxX(), a.minX() - 4);
            frame.width = std::min(wanted.width, right - v.minX());
            frame.height = std::min(wanted.height, v.height);
            frame.x = right - frame.width;
            frame.y = alignedTop(a, v, frame.height) - frame.height;
            break;
        }
    }
    // An item outside its own screen's work area leaves no room on its side: the panel
    // then takes the work area's size rather than none.
    if (frame.width < 1) {
        frame.width = std::min(wanted.width, std::max(v.width, 1.0));
        frame.x = alignedX(a, v, frame.width);
    }
    if (frame.height < 1) {
        frame.height = std::min(wanted.height, std::max(v.height, 1.0));
        frame.y = std::max(v.minY(), std::min(a.minY() - frame.height, v.maxY() - frame.height));
    }
    return frame;
}

void StatusController::positionPanel() {
    std::optional<ScreenRect> a = anchor();
    // A window the window system places still needs its size: as if under a top bar.
    if (!a && panel_->placedByWindowSystem()) {
        const std::vector<Screen> screens = desktop_.screens();
        if (!screens.empty()) {
            const ScreenRect v = screens.front().visibleFrame;
            a = ScreenRect{v.x + v.width / 2, v.maxY(), 1, 1};
        }
    }
    if (!a) return;
    const std::optional<Screen> screen = screenFor(a);
    if (!screen) return;
    // An item said to be on no screen (a host may report any point) stands at the nearest
    // edge of the one the panel opens on.
    const ScreenPoint centre{a->x + a->width / 2, a->y + a->height / 2};
    if (!screen->frame.contains(centre)) {
        const ScreenRect& f = screen->frame;
        a->x = std::clamp(a->x, f.minX(), std::max(f.minX(), f.maxX() - a->width));
        a->y = std::clamp(a->y, f.minY(), std::max(f.minY(), f.maxY() - a->height));
    }
    panel_->setFrame(placement(*a, screen->visibleFrame, *state_->expanded));
}

void StatusController::monitorOutsideClicks() {
    std::weak_ptr<StatusController> weak = weak_from_this();
    localMonitor_ = desktop_.monitorLocalMouseDown([weak](const MouseDown& event) {
        auto self = weak.lock();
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
