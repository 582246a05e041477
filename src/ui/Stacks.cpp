// Stacks: children side by side or on top of each other, sharing the space.
#include "ui/Damage.h"
#include "ui/Nodes.h"
#include "ui/SpaceSharing.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvel::ui {

using namespace detail;

namespace {

// These helpers let the layout code speak of main and cross lengths and be written once for both
// axes. An unset length stays unset, so "unspecified" survives the mapping.
std::optional<qreal> orientedMain(const Proposal& p, Axis a) {
    return a == Axis::horizontal ? p.width : p.height;
}
std::optional<qreal> orientedCross(const Proposal& p, Axis a) {
    return a == Axis::horizontal ? p.height : p.width;
}
// The inverse of orientedMain and orientedCross; the three must keep agreeing on which side is
// which.
Proposal makeProposal(Axis a, std::optional<qreal> main, std::optional<qreal> cross) {
    return a == Axis::horizontal ? Proposal{main, cross} : Proposal{cross, main};
}
qreal mainOf(QSizeF s, Axis a) {
    return a == Axis::horizontal ? s.width() : s.height();
}
qreal crossOf(QSizeF s, Axis a) {
    return a == Axis::horizontal ? s.height() : s.width();
}
QSizeF makeSize(Axis a, qreal main, qreal cross) {
    return a == Axis::horizontal ? QSizeF(main, cross) : QSizeF(cross, main);
}

// Sizing and placing both go through compute, so a stack is placed by the same rules that gave its
// size. sizeThatFits throws the solution away, while placeChildren needs the per-child sizes and
// gets them from solve.
class StackNode final : public Node {
  public:
    StackNode(Axis axis, HAlign ha, VAlign va, std::optional<qreal> spacing, Views children)
        : axis_(axis), ha_(ha), va_(va), spacing_(spacing.value_or(kDefaultSpacing)) {
        for (auto& c : children) {
            // Dropped here rather than skipped later, because every kept child counts for a gap:
            // two views and an empty one must get one gap, not two.
            if (c.node()->role() == NodeRole::empty) continue;
            // divider() makes a horizontal line; between children side by side it has to stand
            // upright, so a vertical one replaces it.
            if (c.node()->role() == NodeRole::divider && axis == Axis::horizontal)
                c = View(std::make_shared<DividerNode>(Axis::vertical));
            children_.push_back(std::move(c));
        }
    }

    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        // A pass keeps sizes, so this runs once for each proposal, most of them only asked how
        // flexible the stack is; the solution is kept only for the one it is placed with.
        if (auto m = c.memo(this, env, p)) return static_cast<const Solution*>(m.get())->size;
        Solution s;
        compute(s, p, c, env);
        return s.size;
    }

    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        const Solution& s = solve(p, c, env);
        // Content centred along the main axis when given more room than it takes.
        qreal pos = (mainOf(r.size(), axis_) - mainOf(s.size, axis_)) / 2;
        // Content longer than the rect starts at its leading edge and overflows at the far end.
        // With 100 to fill, content of 60 starts at 20, while content of 120 would give -10 and
        // starts at 0.
        if (pos < 0) pos = 0;
        const qreal crossSpace = crossOf(r.size(), axis_);
        out.reserve(out.size() + children_.size());
        for (size_t i = 0; i < children_.size(); ++i) {
            const Item& it = s.items[i];
            const QSizeF cs = it.size;
            qreal cross;
            if (axis_ == Axis::horizontal) {
                if (isBaseline()) {
                    // The block of size s is centred as a whole, then each child is lowered until
                    // its baseline meets the shared one: with above at 20, a child whose baseline
                    // is at 12 moves down by 8.
                    cross = (crossSpace - crossOf(s.size, axis_)) / 2 + (s.above - it.baseline);
                } else {
                    cross = vOffset(va_, crossSpace, cs.height());
                }
            } else {
                cross = alignOffset(ha_, crossSpace, cs.width());
            }
            QPointF o = axis_ == Axis::horizontal ? QPointF(pos, cross) : QPointF(cross, pos);
            // The child goes out with the proposal its size was measured for, not the stack's own.
            out.push_back({children_[i], QRectF(r.topLeft() + o, cs), env, it.proposal});
            pos += mainOf(cs, axis_) + spacing_;
        }
    }

  private:
    // Everything a solution keeps per child, in one allocation.
    struct Item {
        QSizeF size;
        Proposal proposal;
        qreal baseline = 0;
        // Filled only when the main length is specified; otherwise nothing is shared and both stay
        // 0.
        qreal min = 0, max = 0;  // main-axis lengths at zero and at infinity
        bool spacer = false;
    };
    struct Solution {
        QSizeF size;
        std::vector<Item> items;
        // Distance from the top of the block to the shared baseline; set only for baseline
        // alignment.
        qreal above = 0;
    };
    bool isBaseline() const {
        return axis_ == Axis::horizontal &&
               (va_ == VAlign::firstTextBaseline || va_ == VAlign::lastTextBaseline);
    }

    // Spacers are answered here without asking their node: they take any offer above their
    // minimum, even an infinite one, and have no cross length, so they never thicken the stack.
    QSizeF measureChild(size_t i, std::optional<qreal> main, std::optional<qreal> cross,
                        LayoutContext& c, const Environment& env) const {
        const View& v = children_[i];
        if (v.node()->role() == NodeRole::spacer) {
            const qreal mn = nodeAs<SpacerNode>(v.node())->minLength();
            qreal m = main ? std::max(mn, *main) : mn;
            return makeSize(axis_, m, 0);
        }
        return c.measure(v, makeProposal(axis_, main, cross), env);
    }

    const Solution& solve(const Proposal& p, LayoutContext& c, const Environment& env) const {
        if (auto m = c.memo(this, env, p)) return *static_cast<const Solution*>(m.get());
        auto s = std::make_shared<Solution>();
        compute(*s, p, c, env);
        // The returned reference outlives the local pointer only through the memo's share, so it
        // must not be kept beyond the memo entry.
        c.storeMemo(this, env, p, s);
        return *s;
    }

    void compute(Solution& s, const Proposal& p, LayoutContext& c, const Environment& env) const {
        const size_t n = children_.size();
        s.items.resize(n);
        // Must come before the gap count: n is unsigned, and n - 1 would wrap around at zero.
        if (n == 0) {
            s.size = QSizeF(0, 0);
            return;
        }
        std::vector<Item>& items = s.items;
        const qreal spacing = spacing_ * qreal(n - 1);
        const auto main = orientedMain(p, axis_);
        const auto cross = orientedCross(p, axis_);
        // With no main length to share, each child takes the length it picks for itself and a
        // spacer shrinks to its minimum.
        if (!main) {
            for (size_t i = 0; i < n; ++i) {
                items[i].size = measureChild(i, std::nullopt, cross, c, env);
                items[i].proposal = makeProposal(axis_, std::nullopt, cross);
            }
        } else {
            for (size_t i = 0; i < n; ++i) {
                Item& it = items[i];
                if (children_[i].node()->role() == NodeRole::spacer) {
                    it.spacer = true;
                    it.min = nodeAs<SpacerNode>(children_[i].node())->minLength();
                    it.max = kInfinity;
                } else {
                    // Two probes, at nothing and at infinity, tell how flexible the child is;
                    // shareSpace serves the smallest difference first.
                    it.min = mainOf(measureChild(i, 0.0, cross, c, env), axis_);
                    it.max = mainOf(measureChild(i, kInfinity, cross, c, env), axis_);
                }
            }
            // For a width of 216 and gaps of 8, 200 is shared. Take a child fixed at 50, one
            // ranging from 20 to 200 and a spacer of at least 8: 122 is free after the minimums.
            // The fixed child is offered 111 and takes 50, the flexible one is offered 142 and
            // takes it, and the spacer keeps 8.
            shareSpace(
                *main - spacing, n, [&](size_t i) { return items[i].min; },
                [&](size_t i) { return items[i].max; },
                [&](size_t i, qreal offer) {
                    // Called in order of flexibility, not of position, so results are stored by
                    // index. The length returned is what the child took, which may differ from the
                    // offer, and the rest is shared on from it.
                    items[i].size = measureChild(i, offer, cross, c, env);
                    items[i].proposal = makeProposal(axis_, offer, cross);
                    return mainOf(items[i].size, axis_);
                },
                [&](size_t i) { return items[i].spacer; });
        }
        qreal total = spacing, crossMax = 0;
        for (const auto& it : items) {
            total += mainOf(it.size, axis_);
            crossMax = std::max(crossMax, crossOf(it.size, axis_));
        }
        if (isBaseline()) {
            qreal above = 0, below = 0;
            for (size_t i = 0; i < n; ++i) {
                Item& it = items[i];
                std::optional<qreal> b = va_ == VAlign::firstTextBaseline
                                             ? c.firstBaseline(children_[i], it.size, env)
                                             : c.lastBaseline(children_[i], it.size, env);
                // A child without text sits on its bottom edge; spacers do not take part.
                const bool spacer = children_[i].node()->role() == NodeRole::spacer;
                it.baseline = spacer ? 0 : b.value_or(it.size.height());
                // The role is asked of the node again because the item's spacer flag is set only
                // when a main length was given.
                if (spacer) continue;
                above = std::max(above, it.baseline);
                below = std::max(below, it.size.height() - it.baseline);
            }
            s.above = above;
            // Can exceed the tallest child: heights 20 and 18 with baselines at 15 and 8 give 15
            // above and 10 below, so 25.
            crossMax = above + below;
        }
        s.size = makeSize(axis_, total, crossMax);
    }

    Axis axis_;
    // Only one of the two alignments is read: this one in vertical stacks, va_ in horizontal ones.
    HAlign ha_;
    VAlign va_;
    qreal spacing_;
    Views children_;
};

// Children share nothing here: each is offered the whole proposal, the largest width and the
// largest height make the size, and each child is then aligned in the rect on its own.
class ZStackNode final : public Node {
  public:
    ZStackNode(Alignment a, Views children) : a_(a) {
        for (auto& c : children)
            if (c.node()->role() != NodeRole::empty) children_.push_back(std::move(c));
    }
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        qreal w = 0, h = 0;
        for (const auto& ch : children_) {
            QSizeF s = c.measure(ch, p, env);
            w = std::max(w, s.width());
            h = std::max(h, s.height());
        }
        return {w, h};
    }
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        for (const auto& ch : children_) {
            // Measured with the same proposal as in sizeThatFits, so the sizes agree with the one
            // the stack reported.
            QSizeF s = c.measure(ch, p, env);
            out.push_back({ch, QRectF(alignIn(r, s, a_), s), env, p});
        }
    }

  private:
    Alignment a_;
    Views children_;
};

}  // namespace

namespace detail {

// Stacks bypass this for their direct children. A missing or infinite length falls back to the
// minimum: with a minimum of 8, offers of 5, 30 and infinity give 8, 30 and 8.
QSizeF SpacerNode::sizeThatFits(const Proposal& p, LayoutContext&, const Environment&) const {
    auto f = [&](std::optional<qreal> v) {
        return v && !std::isinf(*v) ? std::max(min_, *v) : min_;
    };
    return {f(p.width), f(p.height)};
}

// One unit thick whatever is offered, and as long as the offer; an unspecified length gives 0.
QSizeF DividerNode::sizeThatFits(const Proposal& p, LayoutContext&, const Environment&) const {
    if (axis_ == Axis::horizontal) return {p.width.value_or(0), 1};
    return {1, p.height.value_or(0)};
}

void DividerNode::draw(QPainter& p, const Placed& self, DrawContext&) const {
    p.fillRect(self.rect, Color::separator.resolve(self.env.colorScheme()));
}

// Covers the resolved colour that draw fills with, so a change of colour scheme changes the value.
// Anything else draw comes to depend on belongs here too.
DrawSignature DividerNode::drawSignature(const Placed& self, const InteractionState&, bool) const {
    return {Signature().add(0xD1u).add(Color::separator.resolve(self.env.colorScheme())).value(), 0,
            0};
}

}  // namespace detail

// The VAlign is a filler that a vertical stack never reads; an unset spacing becomes
// kDefaultSpacing in the constructor.
View vstack(HAlign a, std::optional<qreal> spacing, Views children) {
    return View(std::make_shared<StackNode>(Axis::vertical, a, VAlign::center, spacing,
                                            std::move(children)));
}
View vstack(Views children) {
    return vstack(HAlign::center, std::nullopt, std::move(children));
}
View hstack(VAlign a, std::optional<qreal> spacing, Views children) {
    return View(std::make_shared<StackNode>(Axis::horizontal, HAlign::center, a, spacing,
                                            std::move(children)));
}
View hstack(Views children) {
    return hstack(VAlign::center, std::nullopt, std::move(children));
}
View zstack(Alignment a, Views children) {
    return View(std::make_shared<ZStackNode>(a, std::move(children)));
}
View zstack(Views children) {
    return zstack(Alignment::center(), std::move(children));
}
// Without a minimum the spacer still holds kDefaultSpacing open; pass 0 for one that can collapse.
View spacer(std::optional<qreal> minLength) {
    return View(std::make_shared<SpacerNode>(minLength.value_or(kDefaultSpacing)));
}
// Horizontal even when meant for an hstack, whose constructor swaps it for a vertical one.
View divider() {
    return View(std::make_shared<DividerNode>(Axis::horizontal));
}

}  // namespace orvel::ui
