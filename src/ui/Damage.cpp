/*
 * Finds the rectangles that differ between successive frames of a placed tree.
 * DamageTracker::track has a Collector turn each node that draws something of its own into an
 * item, a key hashed through Signature plus an ink rectangle, copying the items of subtrees that
 * still carry the last frame's stamp. Items without an equal partner in the last frame become
 * damage, and touching rectangles are merged. The stamps in the nodes belong with the tracker's
 * lists, so both carry over from call to call. drawArea draws the tree with a region set in the
 * DrawContext.
 */
#include "ui/Damage.h"

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>

namespace orvel::ui {

namespace {

// Every step can be undone, so two different inputs never give the same output; collisions come
// only from how values are folded together before it.
std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace

Signature& Signature::add(std::uint64_t v) {
    // The old hash takes part in the new one, so the order of the add calls matters.
    h_ = mix(h_ ^ (v + 0x9E3779B97F4A7C15ULL + (h_ << 6) + (h_ >> 2)));
    return *this;
}

Signature& Signature::add(qreal v) {
    if (v == 0) v = 0;  // -0 draws like 0
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return add(b);
}

Signature& Signature::add(const QString& s) {
    // A fixed seed: the same text hashes alike in every frame of the process.
    return add(std::uint64_t(s.size())).add(std::uint64_t(qHash(QStringView(s), 0)));
}

Signature& Signature::add(const QColor& c) {
    return add(std::uint64_t(c.rgba64()));
}

// Both variants count, so the result does not depend on the scheme; a node whose look does must
// add the scheme itself, as ChartNode does.
Signature& Signature::add(const Color& c) {
    return add(c.resolve(ColorScheme::light)).add(c.resolve(ColorScheme::dark));
}

Signature& Signature::add(const Font& f) {
    return add(f.size).add(int(f.weight)).add(int(f.design)).add(f.monospacedDigits);
}

Signature& Signature::add(const Paint& p) {
    // The kind goes in first: a plain colour and a standard gradient of that colour would
    // otherwise hash alike.
    add(std::uint64_t(p.v.index()));
    if (const auto* c = std::get_if<Color>(&p.v)) return add(*c);
    if (const auto* g = std::get_if<StandardGradient>(&p.v)) return add(g->color);
    const auto& g = std::get<LinearGradient>(p.v);
    for (const auto& s : g.stops) add(s.color).add(s.location);
    return add(g.start.x).add(g.start.y).add(g.end.x).add(g.end.y);
}

Signature& Signature::add(const QRectF& r) {
    return add(r.x()).add(r.y()).add(r.width()).add(r.height());
}

Signature& Signature::add(const QTransform& t) {
    return add(t.m11()).add(t.m12()).add(t.m21()).add(t.m22()).add(t.dx()).add(t.dy());
}

// ---------------------------------------------------------------------------

namespace {

std::uint64_t combine(std::uint64_t a, std::uint64_t b) {
    return mix(a ^ (b + 0x9E3779B97F4A7C15ULL + (a << 6) + (a >> 2)));
}

// Frames are numbered across every tracker, so a subtree stamped by one is never taken for
// one of another's.
std::uint64_t nextFrame() {
    static std::atomic<std::uint64_t> frames{0};
    return ++frames;
}

using Item = detail::DamageItem;

struct Collector {
    const InteractionState& state;
    bool paintNative;
    std::vector<Item>& out;
    // The last frame's walk, when its items still hold (the same interaction state): null
    // otherwise.
    const std::vector<Item>* before;
    std::uint64_t lastFrame, frame;

    // Sets n.ink; `context` stands for what the ancestors do to n's drawing, `placing` for the
    // transform to the root.
    void visit(Placed& n, const QTransform& toRoot, std::uint64_t placing, std::uint64_t context) {
        const std::uint64_t under = combine(placing, context);
        const std::size_t begin = out.size();
        // The stamp matches only if this node was visited in the last frame under the same placing
        // and context. Its items are then copied and its ink stays as it was, so a node must not
        // be altered in place while it keeps its stamp. Descendants of a copied subtree keep older
        // stamps, and are walked afresh if their parent is walked later.
        if (before && !n.drawsEveryFrame && n.trackedAs == combine(lastFrame, under) &&
            n.itemsEnd <= before->size() && n.itemsBegin <= n.itemsEnd) {
            out.insert(out.end(), before->begin() + n.itemsBegin, before->begin() + n.itemsEnd);
        } else {
            walk(n, toRoot, placing, context);
        }
        n.trackedAs = combine(frame, under);
        // Positions in this frame's list, which serves as `before` in the next one.
        n.itemsBegin = std::uint32_t(begin);
        n.itemsEnd = std::uint32_t(out.size());
    }

    void walk(Placed& n, const QTransform& toRoot, std::uint64_t placing, std::uint64_t context) {
        const DrawSignature sig = n.node->drawSignature(n, state, paintNative);
        const QRectF mapped = toRoot.mapRect(n.rect);
        QRectF ink;
        n.drawsEveryFrame = sig.everyFrame;
        if (sig.own) {
            // A point more on every side for antialiased edges.
            const qreal o = sig.outset + 1;
            // The margin is added in the node's own coordinates, so it scales with the transform.
            // A chart with a line width of 2 has an outset of 3 and grows by 4 on each side.
            ink = toRoot.mapRect(n.rect.adjusted(-o, -o, o, o));
            Signature key;
            key.add(sig.own).add(context).add(mapped).add(toRoot);
            out.push_back({key.value(), ink.toAlignedRect()});
        }
        std::uint64_t childContext = context;
        // An effect on the children changes the key of every item below, so all of them count as
        // damaged when it changes. With zero here, a change in this node's own drawing leaves its
        // children's keys alone.
        if (sig.children)
            childContext = Signature().add(context).add(sig.children).add(mapped).value();
        QTransform childToRoot = toRoot;
        std::uint64_t childPlacing = placing;
        if (auto t = n.node->childTransform(n)) {
            // Qt applies the left factor first: from child to this node, then to the root.
            childToRoot = *t * toRoot;
            childPlacing = Signature().add(childToRoot).value();
        }
        for (auto& c : n.children) {
            visit(c, childToRoot, childPlacing, childContext);
            if (!c.ink.isEmpty()) ink = ink.isEmpty() ? c.ink : ink.united(c.ink);
            // Passed up to the ancestors, so that none of them is copied whole while something
            // below must be asked every frame.
            n.drawsEveryFrame = n.drawsEveryFrame || c.drawsEveryFrame;
        }
        n.ink = ink;
    }
};

// Merges rectangles that touch or overlap, so each area is painted once.
std::vector<QRect> merged(std::vector<QRect> rects) {
    // Starts over after each merge, as the grown rectangle may now reach one already passed. The
    // margin of 1 joins neighbours that share no pixel, such as x 0 to 9 and x 10 to 19. Each
    // merge removes a rectangle, so the loop ends.
    bool again = true;
    while (again) {
        again = false;
        for (size_t i = 0; i < rects.size() && !again; ++i)
            for (size_t j = i + 1; j < rects.size(); ++j)
                if (rects[i].adjusted(-1, -1, 1, 1).intersects(rects[j])) {
                    rects[i] = rects[i].united(rects[j]);
                    rects.erase(rects.begin() + std::ptrdiff_t(j));
                    again = true;
                    break;
                }
    }
    return rects;
}

}  // namespace

std::vector<QRect> DamageTracker::track(Placed& root, const InteractionState& state,
                                        bool paintNativeWidgets) {
    // Compared before the members below are overwritten. Any change in the interaction state rules
    // out copying, since drawSignature may depend on it.
    const bool sameConditions = !fresh_ && paintNativeWidgets == paintNative_ && state == state_;
    const std::uint64_t lastFrame = frame_;
    frame_ = nextFrame();
    std::vector<Item> walked;
    walked.reserve(walked_.size());
    Collector{state, paintNativeWidgets, walked, sameConditions ? &walked_ : nullptr, lastFrame,
              frame_}
        .visit(root, QTransform(), Signature().add(QTransform()).value(), 0);
    state_ = state;
    paintNative_ = paintNativeWidgets;
    // Only the copy is sorted: the ranges stored in the nodes index the list in walk order.
    std::vector<Item> next = walked;
    walked_ = std::move(walked);
    auto byKey = [](const Item& a, const Item& b) {
        if (a.key != b.key) return a.key < b.key;
        if (a.ink.x() != b.ink.x()) return a.ink.x() < b.ink.x();
        if (a.ink.y() != b.ink.y()) return a.ink.y() < b.ink.y();
        if (a.ink.width() != b.ink.width()) return a.ink.width() < b.ink.width();
        return a.ink.height() < b.ink.height();
    };
    std::sort(next.begin(), next.end(), byKey);

    std::vector<QRect> damage;
    // With no earlier frame to compare, the result is empty, which here does not mean that nothing
    // needs painting.
    if (!fresh_) {
        // Both lists sorted: a merge walk pairs equal items; the rest changed.
        size_t i = 0, j = 0;
        while (i < items_.size() || j < next.size()) {
            if (j == next.size() || (i < items_.size() && byKey(items_[i], next[j]))) {
                // Only in the last frame, so its old area needs repainting. An item that moved or
                // changed also turns up as a new one below, which returns both its old and its new
                // place.
                damage.push_back(items_[i++].ink);
            } else if (i == items_.size() || byKey(next[j], items_[i])) {
                damage.push_back(next[j++].ink);
            } else {
                ++i;
                ++j;
            }
        }
    }
    fresh_ = false;
    items_ = std::move(next);
    return merged(std::move(damage));
}

void DamageTracker::forget() {
    items_.clear();
    items_.shrink_to_fit();
    walked_.clear();
    walked_.shrink_to_fit();
    // Also stops the next track from copying items out of the list just emptied.
    fresh_ = true;
}

void drawArea(QPainter& p, const Placed& root, DrawContext& dc, const QRegion& area) {
    const auto before = dc.area;
    dc.area = area;
    draw(p, root, dc);
    dc.area = before;
}

}  // namespace orvel::ui
