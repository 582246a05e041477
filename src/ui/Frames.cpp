// Frames, padding and fixed size: a child given another size than it would take.
#include "ui/Nodes.h"

#include <algorithm>

namespace orvel::ui {

using namespace detail;

namespace {

// Takes its insets off the proposal before asking the child and adds them back to the answer. With
// 8 on each side, a proposed width of 100 reaches the child as 84, and a child that answers 50
// makes the node 66 wide.
class PaddingNode final : public Node {
  public:
    PaddingNode(View child, EdgeInsets in) : child_(std::move(child)), in_(in) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        QSizeF s = c.measure(child_, inner(p), env);
        return {s.width() + in_.horizontal(), s.height() + in_.vertical()};
    }
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext&, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        // The child fills all of the rectangle left inside the insets, whatever size it measured.
        // Clamping to 0 keeps a rectangle smaller than the insets from giving a negative size.
        QRectF in(r.left() + in_.leading, r.top() + in_.top,
                  std::max<qreal>(0, r.width() - in_.horizontal()),
                  std::max<qreal>(0, r.height() - in_.vertical()));
        out.push_back({child_, in, env, inner(p)});
    }

  private:
    Proposal inner(const Proposal& p) const {
        Proposal q = p;
        // An unspecified axis stays unspecified so the child can still answer with its ideal size,
        // and an infinite one stays infinite after the subtraction.
        if (q.width) q.width = std::max<qreal>(0, *q.width - in_.horizontal());
        if (q.height) q.height = std::max<qreal>(0, *q.height - in_.vertical());
        return q;
    }
    View child_;
    EdgeInsets in_;
};

// Each axis that is set answers with its own length and offers that length to the child; an axis
// left empty passes the parent's proposal down and takes the child's size.
class FixedFrameNode final : public Node {
  public:
    FixedFrameNode(View child, std::optional<qreal> w, std::optional<qreal> h, Alignment a)
        : child_(std::move(child)), w_(w), h_(h), a_(a) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        // With both axes set the answer doesn't depend on the child, so measuring it is skipped.
        if (w_ && h_) return {*w_, *h_};
        QSizeF s = c.measure(child_, childProposal(p), env);
        return {w_.value_or(s.width()), h_.value_or(s.height())};
    }
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        const Proposal cp = childProposal(p);
        QSizeF s = c.measure(child_, cp, env);
        // The child keeps its measured size even when that is larger than the frame: nothing here
        // shrinks or clips it.
        out.push_back({child_, QRectF(alignIn(r, s, a_), s), env, cp});
    }

  private:
    Proposal childProposal(const Proposal& p) const {
        return {w_ ? std::optional<qreal>(*w_) : p.width,
                h_ ? std::optional<qreal>(*h_) : p.height};
    }
    View child_;
    std::optional<qreal> w_, h_;
    Alignment a_;
};

// Bounds work twice: clampAxis limits what the child is offered, then axis combines the proposal,
// the bounds and the child's answer into the frame's own size.
class FlexFrameNode final : public Node {
  public:
    FlexFrameNode(View child, FlexFrame f) : child_(std::move(child)), f_(f) {}

    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        QSizeF child = c.measure(child_, childProposal(p), env);
        return {axis(p.width, f_.minWidth, f_.idealWidth, f_.maxWidth, child.width()),
                axis(p.height, f_.minHeight, f_.idealHeight, f_.maxHeight, child.height())};
    }
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        // The frame's own size is fixed now: what it passes on is clamped from it.
        Proposal cp = childProposal(p);
        // If a parent proposes 300 to a frame with a maximum of 200 but places it at 150, the
        // child is asked again with 150. An axis without a minimum or maximum, or still
        // unspecified, keeps its proposal.
        if (cp.width && (f_.minWidth || f_.maxWidth)) cp.width = r.width();
        if (cp.height && (f_.minHeight || f_.maxHeight)) cp.height = r.height();
        QSizeF s = c.measure(child_, cp, env);
        out.push_back({child_, QRectF(alignIn(r, s, f_.alignment), s), env, cp});
    }

  private:
    static std::optional<qreal> clampAxis(std::optional<qreal> p, std::optional<qreal> mn,
                                          std::optional<qreal> ideal, std::optional<qreal> mx) {
        if (!p) p = ideal;
        if (!p) return std::nullopt;
        qreal v = *p;
        // The minimum is applied last, so it wins over a smaller maximum: 100 and 80 give 100.
        if (mx) v = std::min(v, *mx);
        if (mn) v = std::max(v, *mn);
        return v;
    }
    Proposal childProposal(const Proposal& p) const {
        return {clampAxis(p.width, f_.minWidth, f_.idealWidth, f_.maxWidth),
                clampAxis(p.height, f_.minHeight, f_.idealHeight, f_.maxHeight)};
    }
    static qreal axis(std::optional<qreal> proposed, std::optional<qreal> mn,
                      std::optional<qreal> ideal, std::optional<qreal> mx, qreal child) {
        // Without bounds the ideal counts only when nothing is proposed; otherwise the frame is as
        // large as the child.
        if (!mn && !mx) return (!proposed && ideal) ? *ideal : child;
        std::optional<qreal> p = proposed ? proposed : ideal;
        // With neither a proposal nor an ideal, the child's own size is held within the bounds.
        if (!p) {
            qreal v = child;
            if (mx) v = std::min(v, *mx);
            if (mn) v = std::max(v, *mn);
            return v;
        }
        // A missing bound follows the child: the frame hugs it on that side.
        const qreal lower = mn ? *mn : child;
        const qreal upper = mx ? *mx : child;
        // For a child of 80 and a proposal of 200, a minimum of 50 alone gives 80, since the child
        // is the upper bound, while an infinite maximum alone gives 200.
        return std::max(lower, std::min(upper, *p));
    }
    View child_;
    FlexFrame f_;
};

// Drops the proposal on the chosen axes, so the child answers there with its ideal size however
// little space is offered.
class FixedSizeNode final : public Node {
  public:
    FixedSizeNode(View child, bool h, bool v) : child_(std::move(child)), h_(h), v_(v) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        return c.measure(child_, adjust(p), env);
    }
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        QSizeF s = c.measure(child_, adjust(p), env);
        // The child may be larger than the rectangle, as its size ignores the space on a fixed
        // axis; it is then aligned by its centre.
        out.push_back({child_, QRectF(alignIn(r, s, Alignment::center()), s), env, adjust(p)});
    }

  private:
    Proposal adjust(Proposal p) const {
        if (h_) p.width.reset();
        if (v_) p.height.reset();
        return p;
    }
    View child_;
    bool h_, v_;
};

}  // namespace

View View::padding(qreal all) const {
    return padding(EdgeInsets{all, all, all, all});
}
View View::padding(Edge edges, qreal amount) const {
    return padding(EdgeInsets::of(edges, amount));
}
// Each modifier wraps the view in a new node, so order matters: padding of 8 inside a frame 100
// wide stays 100 in all, while the same padding around that frame makes 116.
View View::padding(EdgeInsets in) const {
    return View(std::make_shared<PaddingNode>(*this, in));
}
View View::frame(std::optional<qreal> w, std::optional<qreal> h, Alignment a) const {
    return View(std::make_shared<FixedFrameNode>(*this, w, h, a));
}
View View::frame(const FlexFrame& f) const {
    return View(std::make_shared<FlexFrameNode>(*this, f));
}
View View::fixedSize(bool h, bool v) const {
    return View(std::make_shared<FixedSizeNode>(*this, h, v));
}

}  // namespace orvel::ui
