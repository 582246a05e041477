#include "shell/tray/QtDesktop.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

#include "shell/ShellAccessibility.h"
#include "shell/panel/BatteryPanel.h"
#include "shell/tray/StatusNotifier.h"
#include "shell/tray/TrayLook.h"
#include "shell/tray/TrayMenu.h"

#ifdef ORVEL_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif
#ifdef Q_OS_MACOS
#include "platform/runtime/MacWorkspace.h"
#endif

namespace orvel {

namespace {

ScreenRect flipped(const QRect& r) {
    return desktopFlip().rect(
        {double(r.x()), double(r.y()), double(r.width()), double(r.height())});
}

ScreenPoint pixel(const QPointF& p) {
    return desktopFlip().pixel(p.x(), p.y());
}

// Sees every mouse-down of this application on its way to a window; passes it on.
class MouseDownFilter : public QObject {
  public:
    MouseDownFilter(QPointer<BatteryPanel> panel, std::function<void(const MouseDown&)> fn)
        : panel_(std::move(panel)), fn_(std::move(fn)) {}

    void stop() { fn_ = nullptr; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Every press reaches its window first, then its widget: look at the window only.
        if (event->type() != QEvent::MouseButtonPress || !watched->isWindowType() || !fn_)
            return false;
        auto* window = static_cast<QWindow*>(watched);
        const auto* press = static_cast<QMouseEvent*>(event);
        const bool inPanel = panel_ && panel_->windowHandle() == window;
        auto fn = fn_;  // may stop this filter
        fn(MouseDown{inPanel, pixel(press->globalPosition())});
        return false;
    }

  private:
    QPointer<BatteryPanel> panel_;
    std::function<void(const MouseDown&)> fn_;
};

// The panel losing activation: the user turned to another window or application.
class DeactivationFilter : public QObject {
  public:
    explicit DeactivationFilter(std::function<void()> fn) : fn_(std::move(fn)) {}
    void stop() { fn_ = nullptr; }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowDeactivate && fn_) {
            auto fn = fn_;
            fn();
        }
        return false;
    }

  private:
    std::function<void()> fn_;
};

}  // namespace

// A switch of virtual desktop, as the window manager announces it on the X11 root window, or
// a Mac's workspace its change of Space. Elsewhere (Wayland has no such announcement to
// clients) there is nothing to watch.
class DesktopSwitchFilter : public QAbstractNativeEventFilter {
  public:
    explicit DesktopSwitchFilter(std::function<void()> fn) : fn_(std::move(fn)) {
#ifdef Q_OS_MACOS
        spaces_ = std::make_unique<mac::WorkspaceObserver>(
            mac::WorkspaceObserver::Notice::activeSpaceDidChange, [this] {
                if (fn_) fn_();
            });
#endif
#ifdef ORVEL_HAVE_XCB
        auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->connection()) return;
        connection_ = x11->connection();
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        root_ = xcb_setup_roots_iterator(setup).data->root;
        const char name[] = "_NET_CURRENT_DESKTOP";
        auto cookie = xcb_intern_atom(connection_, 0, sizeof name - 1, name);
        if (auto* reply = xcb_intern_atom_reply(connection_, cookie, nullptr)) {
            atom_ = reply->atom;
            free(reply);
        }
        // Add property changes to whatever the toolkit already selects on the root window.
        auto attributes = xcb_get_window_attributes(connection_, root_);
        if (auto* reply = xcb_get_window_attributes_reply(connection_, attributes, nullptr)) {
            const uint32_t mask = reply->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(connection_);
            free(reply);
        }
        qApp->installNativeEventFilter(this);
#endif
    }
    ~DesktopSwitchFilter() override {
        if (qApp) qApp->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
#ifdef ORVEL_HAVE_XCB
        if (atom_ == 0 || type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (change->window == root_ && change->atom == atom_ && fn_) fn_();
#else
        (void)type;
        (void)message;
#endif
        return false;
    }

  private:
    std::function<void()> fn_;
#ifdef Q_OS_MACOS
    std::unique_ptr<mac::WorkspaceObserver> spaces_;
#endif
#ifdef ORVEL_HAVE_XCB
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t atom_ = 0;
#endif
};

// --- TrayStatusItem ---------------------------------------------------------------------

TrayStatusItem::TrayStatusItem(TrayMenu* menu) {
    if (menu) tray_.setContextMenu(&menu->menu());
    connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // A quick second click arrives as a double click; it is a click all the same.
        if (r != QSystemTrayIcon::Trigger && r != QSystemTrayIcon::DoubleClick) return;
        clickedAt_ = QCursor::pos();
        if (click_) click_();
    });
    // The glyph's colour follows the tray's light or dark look.
    subscriptions_.push_back(
        SystemAppearance::instance().onLaterChange(this, [this] { drawIcon(); }));
    QPointer<TrayStatusItem> self(this);
    // A reader's press is a click on the icon; the panel then stands under the icon's geometry.
    exposeTrayIcon([self] {
        if (self && self->click_) self->click_();
    });
}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::onClick(std::function<void()> action) {
    click_ = std::move(action);
}

void TrayStatusItem::setAccessibilityLabel(const QString& text) {
    label_ = text;
    applyAccessibility();
}

void TrayStatusItem::setAccessibilityValue(const QString& text) {
    value_ = text;
    applyAccessibility();
}

void TrayStatusItem::setToolTip(const QString& text) {
    tray_.setToolTip(text);
}

void TrayStatusItem::setGlyph(const StatusBattery& value) {
    glyph_ = value;
    drawIcon();
    if (!tray_.isVisible()) {
        tray_.show();
        applyAccessibility();
    }
}

void TrayStatusItem::drawIcon() {
    if (!glyph_) return;
#ifdef Q_OS_MACOS
    // The menu bar tints a template image itself, its highlight under a click included.
    tray_.setIcon(glyph_->templateIcon());
#else
    const QRect g = tray_.geometry();
    const std::optional<QRect> icon = g.isValid() && !g.isEmpty() ? std::optional(g) : std::nullopt;
    tray_.setIcon(glyph_->trayIcon(trayGlyphColor(TrayHost::xembed, icon)));
    // The tray's background can be read once the icon is docked in it.
    if (!icon && !lookRetried_) {
        lookRetried_ = true;
        QPointer<TrayStatusItem> self(this);
        QTimer::singleShot(1000, this, [self] {
            if (self) self->drawIcon();
        });
    }
#endif
}

void TrayStatusItem::applyAccessibility() {
    // Qt offers no accessibility properties for a tray icon; the X11 tray's own widget
    // takes them where it exists. Its value has nowhere else to go, so the name carries the
    // whole phrase of the tool tip.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->inherits("QSystemTrayIconSys")) continue;
        w->setAccessibleName(spokenStatus(label_, value_));
        w->setAccessibleDescription(QString());
    }
}

std::optional<ScreenRect> TrayStatusItem::frame() const {
    const QRect g = tray_.geometry();
    if (g.isValid() && !g.isEmpty()) return flipped(g);
    if (!clickedAt_) return std::nullopt;
    constexpr int side = 24;
    return flipped(QRect(clickedAt_->x() - side / 2, clickedAt_->y() - side / 2, side, side));
}

// --- QtDesktop --------------------------------------------------------------------------

QtDesktop::QtDesktop() = default;
QtDesktop::~QtDesktop() = default;

std::vector<Screen> QtDesktop::screens() const {
    std::vector<Screen> result;
    QScreen* main = QGuiApplication::primaryScreen();
    if (!main) return result;
    result.push_back({flipped(main->geometry()), flipped(main->availableGeometry())});
    for (QScreen* s : QGuiApplication::screens())
        if (s != main) result.push_back({flipped(s->geometry()), flipped(s->availableGeometry())});
    return result;
}

ScreenPoint QtDesktop::mouseLocation() const {
    return pixel(QCursor::pos());
}

Subscription QtDesktop::monitorLocalMouseDown(std::function<void(const MouseDown&)> fn) {
    QPointer<MouseDownFilter> filter = new MouseDownFilter(panel_, std::move(fn));
    qApp->installEventFilter(filter);
    return Subscription([filter] {
        if (!filter) return;
        filter->stop();
        qApp->removeEventFilter(filter);
        filter->deleteLater();
    });
}

Subscription QtDesktop::monitorGlobalMouseDown(std::function<void()> fn) {
    if (!panel_) return {};
    QPointer<DeactivationFilter> filter = new DeactivationFilter(std::move(fn));
    panel_->installEventFilter(filter);
    QPointer<BatteryPanel> panel = panel_;
    return Subscription([filter, panel] {
        if (!filter) return;
        filter->stop();
        if (panel) panel->removeEventFilter(filter);
        filter->deleteLater();
    });
}

void QtDesktop::watchScreen(QScreen* screen) {
    auto notify = [this] {
        for (const auto& fn : screenHandlers_) fn();
    };
    connect(screen, &QScreen::geometryChanged, this, notify);
    connect(screen, &QScreen::availableGeometryChanged, this, notify);
}

void QtDesktop::onScreenParametersChanged(std::function<void()> fn) {
    if (screenHandlers_.empty()) {
        auto notify = [this] {
            for (const auto& handler : screenHandlers_) handler();
        };
        for (QScreen* s : QGuiApplication::screens()) watchScreen(s);
        connect(qApp, &QGuiApplication::screenAdded, this, [this, notify](QScreen* s) {
            watchScreen(s);
            notify();
        });
        connect(qApp, &QGuiApplication::screenRemoved, this, notify);
        connect(qApp, &QGuiApplication::primaryScreenChanged, this, notify);
    }
    screenHandlers_.push_back(std::move(fn));
}

void QtDesktop::onActiveSpaceChanged(std::function<void()> fn) {
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && platform != QLatin1String("cocoa")) return;
    desktopSwitch_ = std::make_unique<DesktopSwitchFilter>(std::move(fn));
}

std::unique_ptr<StatusItem> QtDesktop::makeStatusItem() {
#ifdef Q_OS_MACOS
    // The menu bar's item, without a menu: one would open on the press that opens the panel.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
    return std::make_unique<TrayStatusItem>(nullptr);
#else
    // A StatusNotifier host tells where it was clicked; an X11 tray tells where the icon is.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (StatusNotifierItem::watcherPresent(bus)) {
        auto item = std::make_unique<StatusNotifierItem>(bus, menu());
        if (item->exported()) return item;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
    return std::make_unique<TrayStatusItem>(&menu());
#endif
}

TrayMenu& QtDesktop::menu() {
    if (!menu_) menu_ = std::make_unique<TrayMenu>();
    return *menu_;
}

void QtDesktop::onShowPanel(std::function<void()> action) {
    menu().onShowPanel(std::move(action));
}

std::unique_ptr<PanelWindow> QtDesktop::makePanel() {
    auto panel = std::make_unique<BatteryPanel>();
    panel_ = panel.get();
    return panel;
}

bool QtDesktop::waitForSystemTray(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // A StatusNotifier watcher takes our own item, whatever the toolkit's tray thinks.
    const auto available = [] {
        return StatusNotifierItem::watcherPresent(QDBusConnection::sessionBus()) ||
               QSystemTrayIcon::isSystemTrayAvailable();
    };
    while (!available()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(100);
    }
    return true;
}

}  // namespace orvel
