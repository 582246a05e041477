#include "shell/BatteryPanel.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

#include "shell/OrvelPanel.h"
#include "ui/Hosting.h"

namespace orvel {

// The one place where the panel content is plugged in.
ui::View panelContent(PanelState& state, const std::shared_ptr<BatteryModel>& model,
                      std::function<void()> expand, std::function<void()> close) {
    return OrvelPanel(state, std::move(expand), std::move(close)).environmentObject(model);
}

ScreenFlip desktopFlip() {
    const QScreen* main = QGuiApplication::primaryScreen();
    if (!main) return {};
    const QRect g = main->geometry();
    return {double(g.y()) + g.height()};
}

BatteryPanel::BatteryPanel()
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint) {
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

void BatteryPanel::setDismiss(std::function<void()> action) { dismiss_ = std::move(action); }

void BatteryPanel::host(PanelState& state, BatteryModel& model, std::function<void()> expand,
                        std::function<void()> close) {
    std::shared_ptr<BatteryModel> shared = model.shared_from_this();
    build_ = [&state, shared, expand = std::move(expand), close = std::move(close), this] {
        ++rebuilds_;
        return panelContent(state, shared, expand, close);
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
                    self, [self] { if (self) self->contentChanged(); }, Qt::QueuedConnection);
        }));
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

bool BatteryPanel::isVisible() const { return QWidget::isVisible(); }

ScreenRect BatteryPanel::frame() const {
    const QRect g = geometry();
    return desktopFlip().rect({double(g.x()), double(g.y()), double(g.width()),
                               double(g.height())});
}

void BatteryPanel::setFrame(const ScreenRect& frame) {
    const ScreenRect r = desktopFlip().rect(frame);
    setGeometry(int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.width)),
                int(std::lround(r.height)));
}

void BatteryPanel::makeKeyAndOrderFront() {
    // The content is made when first shown: a panel never opened costs no fonts or layout.
    if (build_ && !hosting_) {
        hosting_ = new ui::HostingView(build_, this);
        layout()->addWidget(hosting_);
        // Laid out at the window's size from the first pass, bridged controls included.
        hosting_->setGeometry(rect());
        setFocusProxy(hosting_);
        stale_ = true;
    }
    // Brought up to date before it shows, at the size it is about to show at.
    if (hosting_ && std::exchange(stale_, false)) {
        applyScheme(*hosting_);
        hosting_->rebuildNow();
    }
    show();
    raise();
    activateWindow();
}

void BatteryPanel::orderOut() { hide(); }


}  // namespace orvel
