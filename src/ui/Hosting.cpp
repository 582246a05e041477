/*
 * Shows a view tree in a live widget or draws it into an image. The widget builds its view with a
 * callback, lays it out against the previous tree, positions native widgets and then repaints the
 * rectangles the damage tracker reports. Input is answered by hit tests on the placed tree, and
 * requests to rebuild are gathered until the event loop runs, or until a paint needs the tree
 * sooner. Pictures take the same path without a window: one form draws from scratch, the other
 * keeps its tree and image between calls and redraws what changed.
 */
#include "ui/Hosting.h"

#include "ui/Nodes.h"

#include <QAccessible>
#include <QApplication>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

namespace orvel::ui {

using namespace detail;

void installAccessibilityFactory();  // Accessibility.cpp

namespace {

// The cast gives null without an application object, or with one that isn't a QApplication, and
// widgets can't be created then.
bool widgetsAvailable() {
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

// Follows only the branches marked as holding native widgets, gathering transforms on the way
// down, as a widget needs its place in root coordinates.
void positionNatives(const Placed& n, const QTransform& t, NativeHost& host) {
    if (!n.holdsNative) return;
    if (n.node->role() != NodeRole::native) {
        QTransform childToRoot = t;
        if (auto x = n.node->childTransform(n)) childToRoot = *x * t;
        for (const auto& c : n.children) positionNatives(c, childToRoot, host);
        return;
    }
    const auto& config = static_cast<const NativeNode*>(n.node.get())->config();
    auto& e = host.obtain(config);
    if (!e.widget) return;
    // The square root of the area factor gives one scale for the whole transform: doubling both
    // axes has determinant 4 and gives 2, while a pure rotation gives 1.
    const qreal scale = std::sqrt(std::abs(t.determinant()));
    if (config.update) config.update(e.widget, NativeContext{n.env, scale, e.coordinator.get()});
    // Widgets take whole-pixel upright rectangles, so a fractional or rotated frame becomes the
    // aligned box around it.
    e.widget->setGeometry(t.mapRect(n.rect).toAlignedRect());
    if (e.widget->parentWidget() != host.parent()) e.widget->setParent(host.parent());
    // Needed even for a widget shown before, as setParent hides it.
    e.widget->show();
}

}  // namespace

// ---------------------------------------------------------------------------

HostingView::HostingView(std::function<View()> build, QWidget* parent)
    : QWidget(parent), build_(std::move(build)) {
    ensureFonts();
    installAccessibilityFactory();
    natives_ = std::make_unique<NativeHost>(this);
    // Without tracking, moves arrive only while a button is held, and hovering would go unnoticed.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

HostingView::~HostingView() {
    // Interfaces registered with QAccessible live in its own cache, so they are removed by id
    // before the host goes.
    for (const auto& [id, iface] : a11yIds_) QAccessible::deleteAccessibleInterface(iface);
}

void HostingView::setEnvironment(const Environment& env) {
    env_ = env;
    invalidate();
}

// Repeated calls before the event loop runs lead to one rebuild. The timer is bound to this host,
// so it doesn't fire once the host is destroyed.
void HostingView::invalidate() {
    dirtyView_ = true;
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        // A paint or a direct rebuild may have done the work already and cleared the flag.
        if (!pending_) return;
        rebuildNow();
    });
}

void HostingView::rebuildNow() {
    // Cleared before build_ runs, so an invalidate from inside build_ queues a new timer and still
    // gets its rebuild, although the dirty mark is reset below.
    pending_ = false;
    view_ = build_ ? build_() : View();
    dirtyView_ = false;
    relayout();
}

void HostingView::relayout() {
    if (dirtyView_) {
        view_ = build_ ? build_() : View();
        dirtyView_ = false;
    }
    LayoutContext ctx(&memory_);
    ctx.nativeHost = natives_.get();
    laidOut_ = size();
    const bool hadFocus = holdsFocus();
    // The focused element as it was: another element may take its place, and its id, in the
    // new tree (the button that replaced the one pressed).
    std::optional<Element> focusedBefore;
    if (hadFocus && hasFocus() && state_.focused) {
        // Must happen while root_ is still the old tree, since the elements are gathered from it;
        // the copy then survives the next gathering.
        collectIfStale();
        for (const Element& e : elements_)
            if (e.id == state_.focused) focusedBefore = e;
    }
    // Handling native widgets can move the keyboard focus; the flag keeps focusInEvent from taking
    // that for the user tabbing in.
    inPass_ = true;
    natives_->beginPass();
    // The old tree is an input to the new layout and is released only once the new one is
    // complete.
    root_ = std::make_unique<Placed>(ctx.layoutRoot(view_, QSizeF(size()), env_, root_.get()));
    positionNatives(*root_, QTransform(), *natives_);
    natives_->endPass();
    inPass_ = false;
    elementsStale_ = true;
    // Elements are gathered at once only if accessibility is in use or ids were handed out;
    // otherwise collectIfStale does it when they are first needed.
    if (QAccessible::isActive() || !a11yIds_.empty()) collect();
    // Only when focus may have gone: a focused element of ours must be looked up among the new.
    if (hadFocus && (focusLost_ || !holdsFocus() || (hasFocus() && state_.focused)))
        keepFocus(focusedBefore);
    focusLost_ = false;
    repaintChanged();
}

void HostingView::repaintChanged() {
    if (!root_) return;
    // While the host lacks keyboard focus the frame is tracked as if no element had it, matching
    // what paintEvent draws. state_.focused itself is kept, so the element is marked again when
    // focus returns.
    InteractionState s = state_;
    if (!hasFocus()) s.focused = 0;
    const bool fresh = damage_.fresh();
    std::vector<QRect> rects = damage_.track(*root_, s);
    // With no earlier frame to compare against, the whole widget counts as damaged.
    if (fresh) {
        lastDamage_ = {rect()};
        update();
        return;
    }
    lastDamage_.clear();
    for (const QRect& r : rects) {
        const QRect inside = r & rect();
        if (inside.isEmpty()) continue;
        lastDamage_.push_back(inside);
        update(inside);
    }
}

// Returns 0 when there is no tree, no button or a disabled one. The search stops at the topmost
// button, so a disabled button also blocks one beneath it.
std::uint64_t HostingView::buttonAt(QPointF p) const {
    if (!root_) return 0;
    Hit h = hitTest(*root_, p, [](const Placed& n) { return n.node->role() == NodeRole::button; });
    if (!h.placed || !h.placed->env.isEnabled()) return 0;
    return h.placed->id;
}

void HostingView::activateElement(std::uint64_t id) {
    collectIfStale();
    for (const auto& b : buttons_)
        if (b.id == id && b.action) {
            auto action = b.action;  // the action may rebuild the tree
            action();
            // The loop must end here, as the action may have replaced buttons_ while it was being
            // walked.
            return;
        }
}

void HostingView::paintEvent(QPaintEvent* e) {
    // A stale tree is rebuilt now rather than painted, and clearing pending_ turns the queued
    // timer into a no-op.
    if (!root_ || dirtyView_) {
        pending_ = false;
        relayout();
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    DrawContext dc;
    dc.state = state_;
    if (!hasFocus()) dc.state.focused = 0;
    dc.nativeHost = natives_.get();
    // Only what meets the exposed area is drawn; the rest of the window keeps its pixels.
    // Qt clips the painter to the region.
    const QRegion& region = e->region();
    if (region.boundingRect().contains(rect()))
        draw(p, *root_, dc);
    else
        drawArea(p, *root_, dc, region);
}

void HostingView::resizeEvent(QResizeEvent*) {
    // Comes before both paths below, as each of them ends in repaintChanged.
    damage_.forget();
    // A size already laid out for (a hidden window given its size first) needs no new pass.
    if (root_ && !dirtyView_ && laidOut_ == size()) {
        repaintChanged();
        return;
    }
    relayout();
}

void HostingView::mouseMoveEvent(QMouseEvent* e) {
    const auto h = buttonAt(e->position());
    if (h != state_.hovered) {
        state_.hovered = h;
        // Links show the pointing hand, as links do.
        bool link = false;
        if (h && root_) {
            // buttonAt gives only an id, so the node is looked up again for its style.
            Hit hit = hitTest(*root_, e->position(),
                              [](const Placed& n) { return n.node->role() == NodeRole::button; });
            if (hit.placed)
                link = static_cast<const ButtonNode*>(hit.placed->node.get())->style() ==
                       ButtonStyle::link;
        }
        if (link) {
            setCursor(Qt::PointingHandCursor);
        } else {
            unsetCursor();
        }
        repaintChanged();
    }
}

void HostingView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    state_.pressed = buttonAt(e->position());
    repaintChanged();
}

void HostingView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    const auto pressed = state_.pressed;
    // Cleared before the action runs, as the action may rebuild the tree. A button is activated
    // only if press and release meet the same one: pressing 5 and releasing over 7 does nothing,
    // nor does releasing over a button disabled meanwhile.
    state_.pressed = 0;
    repaintChanged();
    if (pressed && pressed == buttonAt(e->position())) activateElement(pressed);
}

void HostingView::leaveEvent(QEvent*) {
    state_.hovered = 0;
    repaintChanged();
}

// With an element focused these keys are consumed even if it has no action; other keys go to
// QWidget.
void HostingView::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        state_.focused) {
        activateElement(state_.focused);
        return;
    }
    QWidget::keyPressEvent(e);
}

bool HostingView::focusNextPrevChild(bool next) {
    return moveFocus(next);
}

void HostingView::focusInEvent(QFocusEvent* e) {
    // Tabbing into the host lands on its first (or, backwards, last) stop.
    if (!state_.focused && !inPass_ &&
        (e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason)) {
        const std::vector<Stop> stops = focusStops();
        // With no stops inside, the host takes the focus itself through the plain path below.
        if (!stops.empty()) {
            QWidget::focusInEvent(e);
            focusStop(e->reason() == Qt::TabFocusReason ? stops.front() : stops.back(),
                      e->reason());
            return;
        }
    }
    repaintChanged();
    QWidget::focusInEvent(e);
}

void HostingView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!QAccessible::isActive()) return;
    // Shown again, every element is on screen again: readers that noted them hidden (flat
    // review skips what is not showing) hear it of each.
    collectIfStale();
    bool bridged = false;
    for (int i = 0; i < int(elements_.size()); ++i) {
        if (QWidget* w = elements_[size_t(i)].widget) {
            // A bridged widget tells only "showing", never "visible" again, and readers keep
            // what they were told: it is met anew, under a fresh accessible object.
            QList<QWidget*> widgets = w->findChildren<QWidget*>();
            // The children are included because each has an accessible object of its own.
            widgets.prepend(w);
            for (QWidget* each : widgets)
                if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(each))
                    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
            bridged = true;
            continue;
        }
        QAccessibleEvent ev(accessibleElement(i), QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&ev);
    }
    if (bridged) {
        QAccessibleEvent ev(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&ev);
    }
}

void HostingView::hideEvent(QHideEvent* e) {
    // Keyboard focus does not outlast the window: shown again, the host is focused with no
    // element chosen, and readers say what the host is, not the control last pressed.
    state_.focused = 0;
    // A native child may hold the focus, which clearing state_.focused doesn't touch, so the host
    // takes it over.
    if (QWidget* last = window()->focusWidget(); last && last != this && isAncestorOf(last))
        setFocus(Qt::OtherFocusReason);
    QWidget::hideEvent(e);
}

void HostingView::focusOutEvent(QFocusEvent* e) {
    repaintChanged();
    QWidget::focusOutEvent(e);
}

bool HostingView::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip && root_) {
        auto* he = static_cast<QHelpEvent*>(e);
        Hit h = hitTest(*root_, he->pos(), [](const Placed& n) {
            auto* i = nodeAs<InfoNode>(n.node.get());
            return i && i->kind() == InfoNode::Kind::help;
        });
        if (h.placed) {
            // The rectangle is in this widget's coordinates, and Qt hides the tip once the pointer
            // leaves it.
            QToolTip::showText(he->globalPos(),
                               static_cast<const InfoNode*>(h.placed->node.get())->string(), this,
                               h.toRoot.mapRect(h.placed->rect).toAlignedRect());
        } else {
            QToolTip::hideText();
            e->ignore();
        }
        return true;
    }
    return QWidget::event(e);
}

// ---------------------------------------------------------------------------

LayoutResult layout(const View& v, QSizeF size, ColorScheme scheme, const Environment& env) {
    // The context is returned with the tree and lives as long as the result.
    LayoutResult r;
    r.context = std::make_unique<LayoutContext>();
    Environment e = env;
    e.setColorScheme(scheme);
    r.root = r.context->layoutRoot(v, size, e);
    return r;
}

QImage render(const View& v, QSizeF size, qreal dpr, ColorScheme scheme, const Environment& env) {
    ensureFonts();
    // Rounded up so that a fractional edge still has pixels: 101 by 50.5 at a ratio of 1.5 gives
    // 152 by 76.
    const QSize px(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr)));
    QImage img(px, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    std::unique_ptr<QWidget> parent;
    std::unique_ptr<NativeHost> host;
    if (widgetsAvailable()) {
        parent = std::make_unique<QWidget>();
        host = std::make_unique<NativeHost>(parent.get());
    }
    LayoutContext ctx;
    ctx.nativeHost = host.get();
    Environment e = env;
    e.setColorScheme(scheme);
    Placed root = ctx.layoutRoot(v, size, e);
    // Tracked like a host's frame: its ink lets drawing skip what a clip band misses, so the
    // picture is the one a host paints.
    DamageTracker().track(root, InteractionState{}, true);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    DrawContext dc;
    dc.nativeHost = host.get();
    // No window shows these widgets, so the drawing has to include them.
    dc.paintNativeWidgets = true;
    draw(p, root, dc);
    p.end();
    // The native host goes while its parent widget still exists.
    host.reset();
    return img;
}

RetainedPicture::RetainedPicture(QSizeF size, qreal dpr, ColorScheme scheme, const Environment& env)
    : size_(size), env_(env) {
    ensureFonts();
    env_.setColorScheme(scheme);
    const QSize px(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr)));
    image_ = QImage(px, QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(dpr);
    image_.fill(Qt::transparent);
    if (widgetsAvailable()) {
        parent_ = std::make_unique<QWidget>();
        natives_ = std::make_unique<NativeHost>(parent_.get());
    }
}

RetainedPicture::~RetainedPicture() {
    // The tree goes first, then the native host, and parent_ last, after this body has run.
    root_.reset();
    natives_.reset();
}

// Returns the areas redrawn by this call; the reference is to a member that the next call
// overwrites.
const std::vector<QRect>& RetainedPicture::show(const View& v) {
    LayoutContext ctx(&memory_);
    ctx.nativeHost = natives_.get();
    root_ = std::make_unique<Placed>(ctx.layoutRoot(v, size_, env_, root_.get()));
    const bool fresh = damage_.fresh();
    std::vector<QRect> rects = damage_.track(*root_, InteractionState{}, true);
    const QRect all(QPoint(0, 0), size_.toSize());
    painted_.clear();
    QPainter p(&image_);
    p.setRenderHint(QPainter::Antialiasing);
    DrawContext dc;
    dc.nativeHost = natives_.get();
    dc.paintNativeWidgets = true;
    if (fresh) {
        image_.fill(Qt::transparent);
        draw(p, *root_, dc);
        painted_ = {all};
        return painted_;
    }
    // The region merges overlapping rectangles, so shared pixels are cleared and copied once,
    // while painted_ lists the rectangles as reported.
    QRegion area;
    for (const QRect& r : rects) {
        const QRect inside = r & all;
        if (inside.isEmpty()) continue;
        area += inside;
        painted_.push_back(inside);
    }
    if (area.isEmpty()) return painted_;
    // Drawn unclipped into a second picture and copied in: a painter clip rounds
    // the coverage of clipped antialiased edges, which would leave the pieces a
    // shade off the whole.
    if (scratch_.size() != image_.size()) {
        scratch_ = QImage(image_.size(), QImage::Format_ARGB32_Premultiplied);
        scratch_.setDevicePixelRatio(image_.devicePixelRatio());
    }
    {
        // Scoped so that this painter has finished before scratch_ is read.
        QPainter s(&scratch_);
        s.setRenderHint(QPainter::Antialiasing);
        // In Source mode a transparent fill erases what an earlier call left; blended over, it
        // would change nothing. The mode must be switched back before drawing.
        s.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& r : area) s.fillRect(r, Qt::transparent);
        s.setCompositionMode(QPainter::CompositionMode_SourceOver);
        drawArea(s, *root_, dc, area);
    }
    // Copies pixels with their alpha; blending would let the old picture show through translucent
    // parts.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const qreal dpr = image_.devicePixelRatio();
    // The source rectangle counts image pixels, not logical units: at a ratio of 2, a 30 by 40
    // area at (10, 20) is read as 60 by 80 at (20, 40).
    for (const QRect& r : area)
        p.drawImage(QRectF(r), scratch_,
                    QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
    return painted_;
}

// Returns false when the image can't be saved.
bool renderToPng(const View& v, QSizeF size, const QString& path, qreal dpr, ColorScheme scheme,
                 const Environment& env) {
    return render(v, size, dpr, scheme, env).save(path, "PNG");
}

}  // namespace orvel::ui
