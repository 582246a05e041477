/*
 * Builds a row of exclusive theme buttons and bridges it into the view tree. A click travels from
 * the button group through segmentPicked() to the coordinator, which sets the theme in the panel
 * state and stores it. The update step goes the other way: it reads the state's theme and selects
 * the matching button without triggering the action. Both directions use a button's id as its
 * index in allThemes.
 */
#include "shell/ThemeSwitch.h"

#include "shell/SegmentedStyle.h"

#include <QFont>
#include <QHBoxLayout>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <memory>

#include "shell/ShellAccessibility.h"
#include "ui/Native.h"

namespace orvel {

ThemeSegments::ThemeSegments(QWidget* parent) : QWidget(parent), group_(this) {
    readAsRadioGroup(this);  // before anything asks for its accessible interface
    setObjectName(QStringLiteral("themeSwitch"));
    setAccessibleName(QStringLiteral("Тема оформления"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    group_.setExclusive(true);
    int id = 0;
    for (OrvelTheme theme : allThemes) {
        auto* button = new QToolButton(this);
        button->setText(rawValue(theme));
        button->setAccessibleName(rawValue(theme));
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Explicit ids from 0 make checkedId() an index into allThemes; ids that QButtonGroup
        // assigns itself are negative.
        group_.addButton(button, id++);
        layout->addWidget(button);
    }
    // Only clicks reach the action: selecting in code emits no click.
    connect(&group_, &QButtonGroup::idClicked, this, [this](int) { emit segmentPicked(); });
    applyScheme(ui::ColorScheme::dark);
}

int ThemeSegments::selectedSegment() const {
    return group_.checkedId();
}

void ThemeSegments::setSelectedSegment(int index) {
    // An index without a button leaves the selection as it was. The blocker silences the group's
    // signals only, not the button's own.
    if (QAbstractButton* b = group_.button(index)) {
        if (b->isChecked()) return;
        const QSignalBlocker block(&group_);
        b->setChecked(true);
    }
}

int ThemeSegments::segmentCount() const {
    return int(group_.buttons().size());
}

QAbstractButton* ThemeSegments::segment(int index) const {
    return group_.button(index);
}

void ThemeSegments::applyScheme(ui::ColorScheme scheme, qreal scale) {
    // Zero, negative and NaN scales become 1, since unscaledSize() divides by the stored value.
    scale = scale > 0 ? scale : 1;
    scale_ = scale;
    const SegmentedStyle style =
        segmentedStyle(QStringLiteral("themeSwitch"), scheme, scale, 1, 8, 11);
    // Setting a style sheet makes Qt restyle the widget and its children, so an unchanged one is
    // skipped.
    if (style.sheet != sheet_) {
        sheet_ = style.sheet;
        setStyleSheet(style.sheet);
    }
    for (QAbstractButton* b : group_.buttons())
        if (b->font() != style.font) b->setFont(style.font);
}

QSizeF ThemeSegments::unscaledSize() {
    // The size hint counts the style sheet only after polishing. A hint of 392 by 44 at scale 2
    // gives 196 by 22.
    ensurePolished();
    return QSizeF(sizeHint()) / scale_;
}

void ThemeCoordinator::selectTheme(ThemeSegments* control) {
    if (!control || !state) return;
    const int i = control->selectedSegment();
    // The index is -1 when no button is checked.
    if (i < 0 || i >= int(allThemes.size())) return;
    state->theme.set(allThemes[size_t(i)]);
    storeTheme(allThemes[size_t(i)]);
}

void updateThemeSegments(ThemeSegments& control, OrvelTheme theme) {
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
        auto* control = new ThemeSegments;
        auto* c = qobject_cast<ThemeCoordinator*>(coordinator);
        // With c as the context object, Qt drops the connection when the coordinator is destroyed,
        // so the lambda cannot run with a dangling c.
        QObject::connect(control, &ThemeSegments::segmentPicked, c,
                         [c, control] { c->selectTheme(control); });
        return control;
    };
    config.update = [s](QWidget* w, const ui::NativeContext& c) {
        auto* control = qobject_cast<ThemeSegments*>(w);
        if (!control) return;
        // Points the coordinator at the state this view was built for, in case it was made for an
        // earlier one.
        if (auto* coordinator = qobject_cast<ThemeCoordinator*>(c.coordinator))
            coordinator->state = s;
        control->applyScheme(c.environment.colorScheme(), c.scale);
        updateThemeSegments(*control, s->theme.get());
    };
    config.sizeThatFits = [](const ui::Proposal&, QWidget* w) {
        auto* control = qobject_cast<ThemeSegments*>(w);
        return control ? control->unscaledSize() : estimatedSize();
    };
    return ui::nativeView(std::move(config));
}

}  // namespace orvel
