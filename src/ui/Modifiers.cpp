// Modifiers that draw (backgrounds, clipping, opacity, scale) or change the environment, and
// the pass-through nodes that carry help and accessibility text.
#include "ui/Damage.h"
#include "ui/Nodes.h"
#include "ui/Pictures.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvel::ui {

using namespace detail;

namespace {

// Draws a second view behind or in front of the content. The content alone decides size and
// baselines; the decoration is fitted to the rectangle the content was given and never makes the
// view larger.
class DecorationNode final : public Node {
  public:
    enum class Kind : std::uint8_t { background, overlay };
    DecorationNode(View content, View deco, Alignment a, Kind k)
        : content_(std::move(content)), deco_(std::move(deco)), a_(a), k_(k) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        return c.measure(content_, p, env);
    }
    bool sizedByChild() const override { return true; }
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        // The decoration is offered exactly the content's rectangle but may answer with another
        // size, so it is aligned by the size it returned.
        QSizeF s = c.measure(deco_, Proposal::exactly(r.size()), env);
        ChildPlacement deco{deco_, QRectF(alignIn(r, s, a_), s), env};
        ChildPlacement content{content_, r, env, p};
        // Children are painted in list order, so the decoration comes first as a background and
        // last as an overlay.
        if (k_ == Kind::background) {
            out.push_back(std::move(deco));
            out.push_back(std::move(content));
        } else {
            out.push_back(std::move(content));
            out.push_back(std::move(deco));
        }
    }
    // Node's default would ask the children in placement order and could return the baseline of a
    // background. Asking the content directly keeps text aligned with its neighbours whatever
    // decorates it.
    std::optional<qreal> firstBaseline(QSizeF size, LayoutContext& c,
                                       const Environment& env) const override {
        return c.firstBaseline(content_, size, env);
    }
    std::optional<qreal> lastBaseline(QSizeF size, LayoutContext& c,
                                      const Environment& env) const override {
        return c.lastBaseline(content_, size, env);
    }

  private:
    View content_, deco_;
    Alignment a_;
    Kind k_;
};

class ClipNode final : public PassNode {
  public:
    ClipNode(View child, Shape s) : PassNode(std::move(child)), shape_(s) {}
    void draw(QPainter& p, const Placed& self, DrawContext& dc) const override {
        // drawInBands returns false only before it has painted anything, so the plain path clip
        // below can take over the whole job.
        if (drawInBands(p, self, dc)) return;
        p.save();
        p.setClipPath(shape_.path(self.rect), Qt::IntersectClip);
        self.drawChildren(p, dc);
        p.restore();
    }
    // The clip paints nothing itself but changes how its children look, so its values go in the
    // second slot, where AccessibilityNode puts its own ring in the first.
    DrawSignature drawSignature(const Placed&, const InteractionState&, bool) const override {
        return {0,
                Signature()
                    .add(0xC1u)
                    .add(int(shape_.kind()))
                    .add(shape_.radius())
                    .add(int(shape_.style()))
                    .value(),
                0};
    }

  private:
    // Qt's raster engine runs every fill under a clip that is not one rectangle through the
    // clip's spans: a rounded panel's clip cost a third of drawing it. A shape with pixel-aligned
    // straight sides is drawn in bands clipped to single rectangles (the shape there) and its
    // four corners clipped to the outline, each band drawing only the subtrees that reach it.
    bool drawInBands(QPainter& p, const Placed& self, DrawContext& dc) const {
        const std::optional<qreal> curve = shape_.cornerReach(self.rect);
        // The bands are rectangles of device pixels, so only translation and scaling are accepted;
        // under rotation or shear the sides would no longer follow pixel rows and columns.
        const QTransform device = p.deviceTransform();
        // Untracked trees have no ink to tell the subtrees of a band by.
        if (!curve || self.ink.isEmpty() || device.type() > QTransform::TxScale) return false;
        const QRectF d = device.mapRect(self.rect);
        // QRect takes its bottom right corner as the last pixel inside, hence the - 1: edges at 10
        // and 110 give pixels 10 to 109, a width of 100.
        const QRect px(QPoint(int(std::lround(d.left())), int(std::lround(d.top()))),
                       QPoint(int(std::lround(d.right())) - 1, int(std::lround(d.bottom())) - 1));
        auto aligned = [](qreal v) { return std::abs(v - std::round(v)) < 1e-6; };
        // A side that falls within a pixel needs partial coverage there, which a rectangle clip in
        // whole pixels cannot give, so such shapes use the path clip.
        if (!aligned(d.left()) || !aligned(d.top()) || !aligned(d.right()) || !aligned(d.bottom()))
            return false;
        // Side of the corner squares in pixels, rounded up with one to spare so that the whole
        // curve lies inside. A reach of 8 at scale 1.5 gives 12 + 1 = 13, and the shape must then
        // be at least 27 pixels each way to leave a middle band.
        const int c = int(std::ceil(*curve * std::max(device.m11(), device.m22()))) + 1;
        if (px.width() < 2 * c + 1 || px.height() < 2 * c + 1) return false;
        bool invertible = false;
        // Ink rectangles and dc.area are in root coordinates while the bands are in device pixels,
        // so each band has to be mapped back before drawChildren can compare them.
        const QTransform deviceToRoot = dc.rootToDevice.inverted(&invertible);
        if (!invertible) return false;

        // dc is shared with whatever is drawn after this node, so the area narrowed for each band
        // must be put back at the end.
        const auto before = dc.area;
        const QTransform world = p.worldTransform();
        const QTransform toPixels = devicePixels(p);
        auto pass = [&](const QRect& band, bool outline) {
            // Rounding outwards keeps a subtree that only touches the edge of the band. A subtree
            // that reaches several bands is drawn once in each, and the clip limits it to that
            // band's pixels.
            QRegion area(deviceToRoot.mapRect(QRectF(band)).toAlignedRect());
            if (before) area &= *before;
            if (area.isEmpty()) return;
            dc.area = area;
            p.save();
            // The band is set as a clip in pixel coordinates, then the world transform returns so
            // that the children and the outline path are drawn in their usual coordinates. The
            // outline clip must therefore come after the second change.
            p.setWorldTransform(toPixels);
            p.setClipRect(band, Qt::IntersectClip);
            p.setWorldTransform(world);
            if (outline) p.setClipPath(shape_.path(self.rect), Qt::IntersectClip);
            self.drawChildren(p, dc);
            p.restore();
        };
        const int l = px.left(), t = px.top(), w = px.width(), h = px.height();
        // The bands cover the shape without overlapping, so translucent content is not blended
        // twice. For 100 by 60 pixels and c = 13 the middle is 74 by 60, the sides 13 by 34 each
        // and the corners 13 by 13: 4440 + 884 + 676 = 6000 pixels.
        pass(QRect(l + c, t, w - 2 * c, h), false);
        pass(QRect(l, t + c, c, h - 2 * c), false);
        pass(QRect(l + w - c, t + c, c, h - 2 * c), false);
        for (const QPoint& at : {QPoint(l, t), QPoint(l + w - c, t), QPoint(l, t + h - c),
                                 QPoint(l + w - c, t + h - c)})
            pass(QRect(at, QSize(c, c)), true);
        dc.area = before;
        return true;
    }

    Shape shape_;
};

class OpacityNode final : public PassNode {
  public:
    OpacityNode(View child, qreal f) : PassNode(std::move(child)), f_(f) {}
    void draw(QPainter& p, const Placed& self, DrawContext& dc) const override {
        p.save();
        // Multiplying by the painter's current opacity makes nested nodes combine: 0.5 inside 0.5
        // draws at 0.25. Setting the factor alone would discard the outer one.
        p.setOpacity(p.opacity() * std::clamp(f_, 0.0, 1.0));
        self.drawChildren(p, dc);
        p.restore();
    }
    DrawSignature drawSignature(const Placed&, const InteractionState&, bool) const override {
        return {0, Signature().add(0x0Fu).add(f_).value(), 0};
    }

  private:
    qreal f_;
};

class ScaleNode final : public PassNode {
  public:
    ScaleNode(View child, qreal s, UnitPoint a) : PassNode(std::move(child)), s_(s), a_(a) {}
    void draw(QPainter& p, const Placed& self, DrawContext& dc) const override {
        p.save();
        // The flag combines the scale with the transform already on the painter; without it the
        // node would lose its place in the window. Drawing uses childTransform so that both agree
        // on where the children land.
        p.setTransform(*childTransform(self), true);
        self.drawChildren(p, dc);
        p.restore();
    }
    DrawSignature drawSignature(const Placed&, const InteractionState&, bool) const override {
        return {0, Signature().add(0x5Cu).add(s_).add(a_.x).add(a_.y).value(), 0};
    }
    // Scales about a fixed point of the rectangle. The calls act on a point in reverse order: move
    // the origin there, scale, move back. With the fixed point at x = 120 and a scale of 0.5, x =
    // 100 goes to 110 and 140 to 130.
    std::optional<QTransform> childTransform(const Placed& self) const override {
        const QPointF o = a_.in(self.rect);
        QTransform t;
        t.translate(o.x(), o.y());
        t.scale(s_, s_);
        t.translate(-o.x(), -o.y());
        return t;
    }

  private:
    qreal s_;
    UnitPoint a_;
};

// Changes the environment for one subtree. The change is applied both when measuring and when
// placing, so it must give the same result each time; otherwise the child would be placed with,
// say, another font than it was measured with.
class EnvNode final : public Node {
  public:
    EnvNode(View child, std::function<void(Environment&)> f)
        : child_(std::move(child)), f_(std::move(f)) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        return c.measure(child_, p, c.derive(this, env, f_));
    }
    bool sizedByChild() const override { return true; }
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        out.push_back({child_, r, c.derive(this, env, f_), p});
    }

  private:
    View child_;
    std::function<void(Environment&)> f_;
};

}  // namespace

// Each modifier wraps the view built so far, so order matters: a clipShape called after background
// clips the background too, while one called before it leaves the background whole.
View View::background(View v, Alignment a) const {
    return View(
        std::make_shared<DecorationNode>(*this, std::move(v), a, DecorationNode::Kind::background));
}
View View::overlay(View v, Alignment a) const {
    return View(
        std::make_shared<DecorationNode>(*this, std::move(v), a, DecorationNode::Kind::overlay));
}
View View::clipShape(Shape s) const {
    return View(std::make_shared<ClipNode>(*this, s));
}
View View::opacity(qreal f) const {
    return View(std::make_shared<OpacityNode>(*this, f));
}
View View::scaleEffect(qreal s, UnitPoint anchor) const {
    return View(std::make_shared<ScaleNode>(*this, s, anchor));
}
View View::environment(std::function<void(Environment&)> change) const {
    return View(std::make_shared<EnvNode>(*this, std::move(change)));
}
View View::font(const Font& f) const {
    return environment([f](Environment& e) {
        e.setFont(f);
        // The flag is only ever switched on here. A font without it leaves the inherited setting
        // alone, so monospacedDigit() on an outer view survives a font change inside.
        if (f.monospacedDigits) e.setMonospacedDigits(true);
    });
}
View View::foreground(const Color& c) const {
    return environment([c](Environment& e) { e.setForeground(c); });
}
View View::lineLimit(std::optional<int> n) const {
    return environment([n](Environment& e) { e.setLineLimit(n); });
}
View View::multilineTextAlignment(TextAlignment a) const {
    return environment([a](Environment& e) { e.setMultilineTextAlignment(a); });
}
View View::monospacedDigit() const {
    return environment([](Environment& e) { e.setMonospacedDigits(true); });
}
View View::colorScheme(ColorScheme s) const {
    return environment([s](Environment& e) { e.setColorScheme(s); });
}
View View::disabled(bool d) const {
    // disabled(false) adds nothing and does not enable a view again inside a disabled parent.
    if (!d) return *this;
    return environment([](Environment& e) { e.setEnabled(false); });
}
View View::help(const QString& t) const {
    return View(std::make_shared<InfoNode>(*this, InfoNode::Kind::help, t));
}
View View::accessibilityLabel(const QString& s) const {
    return View(std::make_shared<InfoNode>(*this, InfoNode::Kind::label, s));
}
View View::accessibilityValue(const QString& s) const {
    return View(std::make_shared<InfoNode>(*this, InfoNode::Kind::value, s));
}
View View::accessibilityHeading() const {
    return View(std::make_shared<InfoNode>(*this, InfoNode::Kind::heading, QString()));
}
View View::accessibilityHidden() const {
    return View(std::make_shared<InfoNode>(*this, InfoNode::Kind::hidden, QString()));
}

namespace detail {

void AccessibilityNode::draw(QPainter& p, const Placed& self, DrawContext& dc) const {
    self.drawChildren(p, dc);
    if (!takesFocus() || dc.state.focused != self.id) return;
    QColor ring = Color::accent.resolve(self.env.colorScheme());
    ring.setAlphaF(0.55f);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The path runs 2 outside the rectangle and half of the 2.5 pen adds 1.25, so the ring reaches
    // 3.25 beyond it. The 4 in drawSignature covers that and must grow with the ring.
    p.strokePath(roundedRectangle(6).path(self.rect.adjusted(-2, -2, 2, 2)), QPen(ring, 2.5));
    p.restore();
}

DrawSignature AccessibilityNode::drawSignature(const Placed& self, const InteractionState& state,
                                               bool) const {
    // Unfocused it draws nothing of its own.
    if (!takesFocus() || state.focused != self.id) return {};
    Signature own;
    // The accent colour is resolved per colour scheme, so a switch of scheme has to change the
    // signature of a focused node.
    own.add(0xA1u).add(int(self.env.colorScheme()));
    return {own.value(), 0, 4};
}

}  // namespace detail

View View::defaultFocus() const {
    return View(std::make_shared<InfoNode>(*this, InfoNode::Kind::defaultFocus, QString()));
}

View View::accessibilityElement(const QString& label, const QString& value, const QString& hint,
                                AccessibilityRole role) const {
    return View(std::make_shared<AccessibilityNode>(
        *this, AccessibilityNode::Info{label, value, hint, role, false}));
}
View View::accessibilityContainer(const QString& label, AccessibilityRole role) const {
    return View(std::make_shared<AccessibilityNode>(
        *this, AccessibilityNode::Info{label, {}, {}, role, true}));
}

}  // namespace orvel::ui
