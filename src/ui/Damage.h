// What changed between two frames: every node that draws something gives a
// signature of its own drawing (Node::drawSignature); a tree becomes a list of
// (signature, place) items, and two lists differ where an item of one has no
// twin in the other. Only those places are painted again; everything else is
// kept from the last frame.
//
//   DamageTracker damage;
//   auto rects = damage.track(root, state);   // root coordinates, whole points
//   for (QRect r : rects) paintArea(painter, root, dc, r);
#pragma once

#include "ui/Layout.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

namespace orvel::ui {

// Builds a 64-bit signature from the values a node draws with.
class Signature {
  public:
    Signature& add(std::uint64_t v);
    Signature& add(qreal v);
    Signature& add(bool v) { return add(std::uint64_t(v ? 0x9d : 0x3b)); }
    Signature& add(int v) { return add(std::uint64_t(std::int64_t(v))); }
    Signature& add(unsigned v) { return add(std::uint64_t(v)); }
    Signature& add(const QString& s);
    Signature& add(const QColor& c);
    Signature& add(const Color& c);
    Signature& add(const Font& f);
    Signature& add(const Paint& p);
    Signature& add(const QRectF& r);
    Signature& add(const QTransform& t);
    std::uint64_t value() const { return h_ | 1; }  // never 0: 0 means "draws nothing"

  private:
    std::uint64_t h_ = 0x84222325cbf29ce4ULL;
};

namespace detail {
// Something a node draws, by its signature and where it lands.
struct DamageItem {
    std::uint64_t key;
    QRect ink;
};
}  // namespace detail

// Whether two frames of a tree draw the same, and where not.
class DamageTracker {
  public:
    // Records what `root` draws with `state` and sets every node's ink; answers
    // the rectangles where it differs from the tree tracked last (none the first
    // time: see fresh()).
    // `paintNativeWidgets`: bridged widgets are drawn into the picture (and so
    // always count as changed) rather than shown as live widgets.
    std::vector<QRect> track(Placed& root, const InteractionState& state,
                             bool paintNativeWidgets = false);
    // True until the first tree is tracked and after forget(): all of it is new.
    bool fresh() const { return fresh_; }
    // Drops the last frame (the picture it stands for is gone).
    void forget();
    // How many drawing items the last tree had (tests, benchmarks).
    size_t itemCount() const { return items_.size(); }

  private:
    using Item = detail::DamageItem;
    std::vector<Item> items_;
    // The last frame's items in the order its tree was walked, and what they were collected
    // with: a subtree kept from that frame, under the same ancestors, has the same items.
    std::vector<Item> walked_;
    std::uint64_t frame_ = 0;
    InteractionState state_{};
    bool paintNative_ = false;
    bool fresh_ = true;
};

// Draws what of `root` meets `area` (root coordinates): subtrees whose ink
// misses it are skipped. The painter should clip to the area; drawn twice, a
// translucent pixel would darken. Needs a tracked tree.
void drawArea(QPainter& p, const Placed& root, DrawContext& dc, const QRegion& area);

}  // namespace orvel::ui
