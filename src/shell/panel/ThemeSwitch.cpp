/*
 * Builds the theme switch and keeps it in step with the panel state in both directions. A pick
 * goes from the control's signal through the coordinator into the state's theme, then to storage;
 * each update pushes the state's theme back into the control. Both ways translate through
 * positions in allThemes, so the segments must keep that order.
 */
#include "shell/panel/ThemeSwitch.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "ui/Native.h"

namespace orvel {

std::unique_ptr<SegmentedControl> themeSegments() {
    QStringList labels;
    for (OrvelTheme theme : allThemes) labels.push_back(rawValue(theme));
    return std::make_unique<SegmentedControl>(QStringLiteral("themeSwitch"),
                                              QStringLiteral("Тема оформления"), labels,
                                              SegmentSize{1, 8, 11});
}

void ThemeCoordinator::selectTheme(SegmentedControl* control) {
    if (!control || !state) return;
    const int i = control->selectedSegment();
    // No selection gives -1, which has to be turned away before the cast to size_t makes it a huge
    // index.
    if (i < 0 || i >= int(allThemes.size())) return;
    state->theme.set(allThemes[size_t(i)]);
    storeTheme(allThemes[size_t(i)]);
}

void updateThemeSegments(SegmentedControl& control, OrvelTheme theme) {
    const auto it = std::find(allThemes.begin(), allThemes.end(), theme);
    control.setSelectedSegment(it == allThemes.end() ? 0 : int(it - allThemes.begin()));
}

namespace {

// The switch's size when no widget exists to ask (layout outside a host).
QSizeF estimatedSize() {
    return {196, 22};
}

}  // namespace

ui::View themeSwitch(PanelState& state) {
    PanelState* s = &state;
    ui::NativeSpec config;
    config.identity = QStringLiteral("theme-switch");
    config.makeCoordinator = [s] { return std::make_unique<ThemeCoordinator>(*s); };
    config.make = [](QObject* coordinator) -> QWidget* {
        auto* control = themeSegments().release();
        auto* c = qobject_cast<ThemeCoordinator*>(coordinator);
        // With the coordinator as context, the connection ends when either object is destroyed, so
        // the lambda never runs with a dangling pointer.
        QObject::connect(control, &SegmentedControl::segmentPicked, c,
                         [c, control] { c->selectTheme(control); });
        return control;
    };
    config.update = [s](QWidget* w, const ui::NativeContext& c) {
        auto* control = qobject_cast<SegmentedControl*>(w);
        if (!control) return;
        // Repoints the coordinator so that later picks change the same state whose theme is shown
        // below.
        if (auto* coordinator = qobject_cast<ThemeCoordinator*>(c.coordinator))
            coordinator->state = s;
        control->applyScheme(c.environment.colorScheme(), c.scale);
        updateThemeSegments(*control, s->theme.get());
    };
    config.sizeThatFits = [](const ui::Proposal&, QWidget* w) {
        auto* control = qobject_cast<SegmentedControl*>(w);
        // Layout gets the size at scale 1, even when update has drawn the control at another
        // scale.
        return control ? control->unscaledSize() : estimatedSize();
    };
    return ui::nativeView(std::move(config));
}

}  // namespace orvel
