#include "shell/panel/BatteryPanel.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <utility>

#include "shell/panel/OrvelPanel.h"
#include "ui/Hosting.h"
#include "ui/Pictures.h"

#ifdef ORVEL_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif
#ifdef Q_OS_MACOS
#include "platform/runtime/MacWorkspace.h"
#endif

namespace orvel {

// "orvel.panel.debug=true" in QT_LOGGING_RULES logs when each opened panel has its frame
// painted (bench/idle.sh times the first open with it).
Q_LOGGING_CATEGORY(lcPanel, "orvel.panel", QtWarningMsg)

namespace {

// Whether a compositing manager blends translucent windows: always under Wayland, on X11
// while a manager owns _NET_WM_CM_S0.
bool composited() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("wayland")) return true;
#ifdef ORVEL_HAVE_XCB
    if (platform != QLatin1String("xcb")) return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return false;
    xcb_connection_t* c = x11->connection();
    // An atom stands as long as the display: asked for once (and made if no manager has run
    // yet), not at every open, a round trip to the display on the way to a click's first frame.
    static const xcb_atom_t atom = [c] {
        const char name[] = "_NET_WM_CM_S0";
        xcb_atom_t a = 0;
        if (auto* reply =
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr)) {
            a = reply->atom;
            free(reply);
        }
        return a;
    }();
    if (!atom) return false;
    bool owned = false;
    if (auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom), nullptr)) {
        owned = reply->owner != 0;
        free(reply);
    }
    return owned;
#else
    return false;
#endif
}

// Long enough for start-up to be over, short enough to beat a quick first click.
constexpr int kPrepareDelayMs = 800;

qint64 monotonicMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

}  // namespace

bool BatteryPanel::windowSystemPlaces() {
    return QGuiApplication::platformName() == QLatin1String("wayland");
}

// The one place where the panel content is plugged in.
ui::View panelContent(PanelState& state, const std::shared_ptr<BatteryModel>& model,
                      std::shared_ptr<const PanelActions> actions) {
    return orvelPanel(state, std::move(actions)).environmentObject(model);
}

ScreenFlip desktopFlip() {
    const QScreen* main = QGuiApplication::primaryScreen();
    if (!main) return {};
    const QRect g = main->geometry();
    return {double(g.y()) + g.height()};
}

BatteryPanel::BatteryPanel()
    : QWidget(nullptr, windowSystemPlaces()
                           ? Qt::WindowFlags(Qt::Window)
                           : Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setGeometry(0, 0, 394, 406);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Escape wherever the focus is inside the panel, bridged controls included.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (dismiss_) dismiss_();
    });
}

BatteryPanel::~BatteryPanel() = default;

void BatteryPanel::configure() {
    setWindowTitle(QStringLiteral("Orvel"));
    setFocusPolicy(Qt::StrongFocus);
}

void BatteryPanel::setDismiss(std::function<void()> action) {
    dismiss_ = std::move(action);
}

void BatteryPanel::host(PanelState& state, BatteryModel& model, std::function<void()> expand,
                        std::function<void()> close) {
    std::shared_ptr<BatteryModel> shared = model.shared_from_this();
    // One set of actions for every rebuild, so the parts that hold them can stay as they are.
    auto actions =
        std::make_shared<const PanelActions>(PanelActions{std::move(expand), std::move(close)});
    build_ = [&state, shared, actions, this] {
        ++rebuilds_;
        qCDebug(lcPanel) << "content rebuilt";
        // The host is what has focus as the panel opens: readers say its name, the panel in one
        // phrase.
        if (hosting_) {
            const QString name = spokenSummary(*shared);
            if (hosting_->accessibleName() != name) hosting_->setAccessibleName(name);
        }
        return panelContent(state, shared, actions);
    };
    delete hosting_;
    stale_ = true;

    // Both signals fire before the value is stored; the host rebuilds on a later turn.
    QPointer<BatteryPanel> self(this);
    auto changed = [self] {
        if (self) self->contentChanged();
    };
    subscriptions_.clear();
    subscriptions_.push_back(model.objectWillChange.add(changed));
    subscriptions_.push_back(state.objectWillChange.add(changed));
    subscriptions_.push_back(
        SystemAppearance::instance().scheme.stream().sink([self](const ColorScheme&) {
            // Delivered before it is stored; read it once the assignment is over.
            if (self)
                QMetaObject::invokeMethod(
                    self,
                    [self] {
                        if (self) self->contentChanged();
                    },
                    Qt::QueuedConnection);
        }));
    QTimer::singleShot(kPrepareDelayMs, this, [self] {
        if (self) self->prepare();
    });
}

void BatteryPanel::makeHost() {
    hosting_ = new ui::HostingView(build_, this);
    layout()->addWidget(hosting_);
    // Laid out at the window's size from the first pass, bridged controls included.
    hosting_->setGeometry(rect().adjusted(margin_, margin_, -margin_, -margin_));
    hosting_->installEventFilter(this);
    setFocusProxy(hosting_);
    stale_ = true;
}

void BatteryPanel::prepare() {
    if (!build_ || hosting_ || QWidget::isVisible()) return;
    makeHost();
    applyScheme(*hosting_);
    hosting_->rebuildNow();
    stale_ = false;
    drawOnceUnseen();
    // The native window exists before it is first shown; showing it only maps it.
    winId();
}

void BatteryPanel::drawOnceUnseen() {
    // Glyphs and outlines drawn once into a throwaway picture: the next first frame then draws
    // from warm caches.
    QImage warm(hosting_->size(), QImage::Format_ARGB32_Premultiplied);
    warm.fill(Qt::transparent);
    hosting_->render(&warm, QPoint(), QRegion(), QWidget::DrawChildren);
}

bool BatteryPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == hosting_ && event->type() == QEvent::Paint && awaitingFrame_) {
        awaitingFrame_ = false;
        // Logged once this paint is over and on its way to the screen.
        QTimer::singleShot(0, this, [this] {
            qCDebug(lcPanel).noquote()
                << QStringLiteral("frame painted %1 ms after the request to show, at %2")
                       .arg(monotonicMs() - shownAt_)
                       .arg(QDateTime::currentMSecsSinceEpoch());
        });
    }
    return QWidget::eventFilter(watched, event);
}

void BatteryPanel::contentChanged() {
    if (hosting_ && QWidget::isVisible())
        refresh(*hosting_);
    else
        stale_ = true;
}

void BatteryPanel::setTheme(OrvelTheme theme) {
    theme_ = theme;
    contentChanged();
}

// Sets the colour scheme of the chosen theme (the desktop's for the system theme) on the
// host; true when it changed.
bool BatteryPanel::applyScheme(ui::HostingView& host) {
    const ColorScheme scheme = resolvedScheme(theme_.value_or(OrvelTheme::system));
    const ui::ColorScheme wanted =
        scheme == ColorScheme::dark ? ui::ColorScheme::dark : ui::ColorScheme::light;
    if (host.environment().colorScheme() == wanted) return false;
    ui::Environment env = host.environment();
    env.setColorScheme(wanted);
    host.setEnvironment(env);
    return true;
}

void BatteryPanel::refresh(ui::HostingView& host) {
    if (!applyScheme(host)) host.invalidate();
}

bool BatteryPanel::isVisible() const {
    return QWidget::isVisible();
}

ScreenRect BatteryPanel::frame() const {
    const QRect g = geometry().adjusted(margin_, margin_, -margin_, -margin_);
    return desktopFlip().rect(
        {double(g.x()), double(g.y()), double(g.width()), double(g.height())});
}

void BatteryPanel::setFrame(const ScreenRect& frame) {
    const ScreenRect r = desktopFlip().rect(frame);
    const QRect panel(int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.width)),
                      int(std::lround(r.height)));
    if (windowSystemPlaces()) {
        // A Wayland window cannot place itself: the compositor does, at the panel's size.
        resize(panel.size());
        return;
    }
    margin_ = shadowMarginFor(composited());
    layout()->setContentsMargins(margin_, margin_, margin_, margin_);
    setGeometry(panel.adjusted(-margin_, -margin_, margin_, margin_));
}

void BatteryPanel::paintEvent(QPaintEvent*) {
    if (margin_ <= 0) return;
    // A soft shadow falling a little downwards: rings of the panel's rounded shape, darker
    // toward the panel, under the content's own rounded rectangle.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF panel = QRectF(rect()).adjusted(margin_, margin_, -margin_, -margin_);
    const QPointF drop(0, 2);
    QPainterPath inner;
    inner.addRoundedRect(panel.translated(drop), 13, 13);
    for (int d = 1; d <= margin_; ++d) {
        QPainterPath outer;
        outer.addRoundedRect(panel.translated(drop).adjusted(-d, -d, d, d), 13 + d, 13 + d);
        const double fade = 1.0 - double(d) / (margin_ + 1);
        painter.setBrush(QColor(0, 0, 0, int(std::lround(70 * fade * fade * fade))));
        painter.drawPath(outer.subtracted(inner));
        inner = outer;
    }
}

void BatteryPanel::makeKeyAndOrderFront() {
    const bool wasVisible = QWidget::isVisible();
    if (!wasVisible) {
        shownAt_ = monotonicMs();
        awaitingFrame_ = true;
    }
    // Normally made ready after start-up (prepare); made now when asked for sooner.
    if (build_ && !hosting_) makeHost();
    // Brought up to date before it shows, at the size it is about to show at (a hidden
    // window's layout only catches up with its size when shown).
    const QRect content = rect().adjusted(margin_, margin_, -margin_, -margin_);
    if (hosting_ && hosting_->geometry() != content) {
        hosting_->setGeometry(content);
        stale_ = true;
    }
    if (hosting_ && std::exchange(stale_, false)) {
        applyScheme(*hosting_);
        hosting_->rebuildNow();
    }
#ifdef Q_OS_MACOS
    // A status item's click leaves the application inactive: no keys, no deactivation.
    mac::activateApplication();
#endif
    show();
    raise();
    activateWindow();
    // The first frame painted now, not on a later turn: the window appears with it.
    if (!wasVisible) repaint();
}

void BatteryPanel::orderOut() {
    hide();
    QPointer<BatteryPanel> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->settleAfterClose();
    });
}

void BatteryPanel::settleAfterClose() {
    if (QWidget::isVisible()) return;
    ui::releaseTextCaches();
    ui::releasePictures();
    // Laid out and drawn again now: the caches hold only what the content that opens next
    // shows, and that open is as quick as the first.
    if (hosting_) {
        // It opens compact: at that size now, so the open finds it laid out.
        hosting_->setGeometry(QRect(QPoint(margin_, margin_), compactPanelSize.toSize()));
        applyScheme(*hosting_);
        hosting_->rebuildNow();
        drawOnceUnseen();
        hosting_->releaseLayoutMemory();
        stale_ = false;
    }
    ui::releaseLayoutTables();
#ifdef __GLIBC__
    // The allocator keeps what the expanded panel freed; hand the free pages back, or every
    // open and close leaves the process larger.
    malloc_trim(0);
#endif
}

}  // namespace orvel
