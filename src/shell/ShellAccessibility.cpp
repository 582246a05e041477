/*
 * Supplies Qt with custom accessible interfaces through one factory, which both public functions
 * install. The factory tells objects apart by a property, a class name or their type, and returns
 * null for the rest so that Qt falls back to its own. The docked tray icon gets a press action
 * that runs a shared callback, and the application object presents that icon as one more child
 * after its windows.
 */
#include "shell/ShellAccessibility.h"

#include "shell/panel/BatteryPanel.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <utility>

namespace orvel {

namespace {

// Shared because Qt creates the interfaces through the factory, which has no other way to hand
// them the action; empty until exposeTrayIcon() runs.
std::function<void()>& readerPress() {
    static std::function<void()> action;
    return action;
}

// The class is private to Qt, so it can be recognised only by its name.
bool isTrayIcon(const QObject* o) {
    return o && o->isWidgetType() && o->inherits("QSystemTrayIconSys");
}

// The docked icon window: a top-level widget that has no top-level window of its own.
QWidget* dockedTrayIcon() {
    // An icon that Qt does list as a top-level window is passed over, so that it is not presented
    // twice.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (isTrayIcon(w) && !QGuiApplication::topLevelWindows().contains(w->windowHandle()))
            return w;
    return nullptr;
}

class TrayIconAccessible final : public QAccessibleWidget {
  public:
    explicit TrayIconAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}

    // The name already says it all; the tool tip would only repeat it.
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Description ? QString() : QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        return QStringList{QAccessibleActionInterface::pressAction()};
    }
    void doAction(const QString& name) override {
        // Without an action the press is ignored, since calling an empty std::function throws.
        if (name == QAccessibleActionInterface::pressAction() && readerPress()) readerPress()();
    }
};

class ApplicationAccessible final : public QAccessibleApplication {
  public:
    int childCount() const override {
        return QAccessibleApplication::childCount() + (dockedTrayIcon() ? 1 : 0);
    }
    QAccessibleInterface* child(int index) const override {
        const int windows = QAccessibleApplication::childCount();
        // With two windows, indexes 0 and 1 go to the base class, 2 is the docked icon and 3 gives
        // null. childCount() and indexOfChild() must keep to the same order.
        if (index < windows) return QAccessibleApplication::child(index);
        QWidget* icon = index == windows ? dockedTrayIcon() : nullptr;
        return icon ? QAccessible::queryAccessibleInterface(icon) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child && child->object() && child->object() == dockedTrayIcon())
            return QAccessibleApplication::childCount();
        return QAccessibleApplication::indexOfChild(child);
    }
};

constexpr char kRadioGroup[] = "orvelRadioGroup";

bool isRadioGroup(const QObject* o) {
    return o && o->property(kRadioGroup).toBool();
}

class SegmentAccessible final : public QAccessibleWidget {
  public:
    explicit SegmentAccessible(QAbstractButton* b)
        : QAccessibleWidget(b, QAccessible::RadioButton) {}
    // The cast holds because the constructor accepts only a QAbstractButton.
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    QString text(QAccessible::Text t) const override {
        // An explicit accessible name wins; otherwise the segment is read by its visible text.
        if (t == QAccessible::Name && button()->accessibleName().isEmpty()) return button()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{QAccessibleActionInterface::pressAction()} +
               QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        // A reader's pick is a click: it runs the control's action as the mouse does.
        if (name == QAccessibleActionInterface::pressAction() ||
            name == QAccessibleActionInterface::toggleAction())
            button()->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* factory(const QString&, QObject* o) {
    // The cast relies on readAsRadioGroup() setting the property on widgets only.
    if (isRadioGroup(o))
        return new QAccessibleWidget(static_cast<QWidget*>(o), QAccessible::Grouping);
    // Only direct children of the marked widget become radio buttons; a button nested deeper does
    // not.
    if (auto* b = qobject_cast<QAbstractButton*>(o); b && isRadioGroup(b->parent()))
        return new SegmentAccessible(b);
    if (o && o == qApp) return new ApplicationAccessible;
    if (isTrayIcon(o)) return new TrayIconAccessible(static_cast<QWidget*>(o));
    if (auto* panel = qobject_cast<BatteryPanel*>(o))
        return new QAccessibleWidget(panel, QAccessible::Window);
    return nullptr;
}

void installFactory() {
    // The static's initialiser runs once, so repeated calls install a single factory.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

}  // namespace

void exposeTrayIcon(std::function<void()> press) {
    readerPress() = std::move(press);
    installFactory();
}

void readAsRadioGroup(QWidget* segments) {
    segments->setProperty(kRadioGroup, true);
    installFactory();
}

}  // namespace orvel
