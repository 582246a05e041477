// The layout protocol and the per-pass layout tree.
//
// A render pass: LayoutContext ctx; Placed root = ctx.layoutRoot(view, size, env);
// then draw(painter, root). Sizes are measured with Node::sizeThatFits (cached
// per pass by node, environment and proposal), then each node places its
// children in rectangles (Node::placeChildren). Results form the Placed tree,
// which lives outside the view values. Everything is in floating point; only
// text snaps its baseline to device pixels when drawn.
//
// Custom layouts (customLayout) and bridged widgets (Native.h) plug in here.
#pragma once

#include "ui/View.h"

#include <QRegion>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class QPainter;
class QWidget;

namespace orvel::ui {

class LayoutContext;
struct Placed;
class DrawContext;

struct ChildPlacement {
    View view;
    QRectF rect;
    Environment env;
    // What the child was measured with; unset means exactly the rectangle's size.
    std::optional<Proposal> proposal{};
};

// What kind of node this is, for the few places that look for one kind (the node types
// that have a role name it as kRole; detail::nodeAs reads it).
enum class NodeRole : std::uint8_t {
    plain,
    spacer,
    divider,
    gridRow,
    gridCell,
    button,
    text,
    native,
    info,
    accessibility,
    empty
};

struct InteractionState;

// What a node draws by itself, to tell two frames apart (Damage.h). Equal
// signatures at the same place draw the same pixels.
struct DrawSignature {
    std::uint64_t own = 0;       // its own drawing; 0: it draws nothing itself
    std::uint64_t children = 0;  // what it does to its children's drawing (clip, opacity, ...)
    qreal outset = 0;            // how far its own drawing reaches past its rectangle
    bool everyFrame = false;     // it may draw differently at every frame
};

// Base of every view node. Nodes are immutable; all per-pass state lives in
// the LayoutContext and the Placed tree.
class Node {
  public:
    virtual ~Node() = default;
    virtual QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                                const Environment& env) const = 0;
    // Places the children in `r`; `p` is the proposal this node was measured
    // with (its answer for `p` is r's size unless the parent overrode it).
    virtual void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c,
                               const Environment& env, std::vector<ChildPlacement>& out) const;
    // Baselines from the top of a frame of `size`; nullopt when there is no text.
    virtual std::optional<qreal> firstBaseline(QSizeF size, LayoutContext& c,
                                               const Environment& env) const;
    virtual std::optional<qreal> lastBaseline(QSizeF size, LayoutContext& c,
                                              const Environment& env) const;
    // Draws the node; the default draws the children in order.
    virtual void draw(QPainter& p, const Placed& self, DrawContext& dc) const;
    // Drawing transform applied to the children (scale effects), for hit testing.
    virtual std::optional<QTransform> childTransform(const Placed& self) const;
    virtual NodeRole role() const { return NodeRole::plain; }
    // Whether its size is that of one of its children for every proposal: a pass then keeps
    // the child's size only.
    virtual bool sizedByChild() const { return false; }
    // Every node that overrides draw() says what it draws here; the default
    // draws nothing of its own and leaves its children as they are.
    virtual DrawSignature drawSignature(const Placed& self, const InteractionState& state,
                                        bool paintNativeWidgets) const;
};

// A node placed in a render pass. `rect` is in the layout coordinates of the
// nearest transformed ancestor (the root's when there is none).
struct Placed {
    std::shared_ptr<const Node> node;
    QRectF rect;
    Environment env;
    std::vector<Placed> children;
    std::uint64_t id = 0;  // structural identity: stable across passes for the same tree shape
    Proposal proposal{};   // what `rect` was offered as
    // Bounds of what this node and its subtree draw, in root coordinates; set
    // when a frame is tracked (Damage.h), empty before.
    QRectF ink{};
    // The frame this subtree was last tracked in, under which ancestors, and where its drawing
    // items sit in that frame's list: a subtree a pass kept whole is not walked again.
    std::uint64_t trackedAs = 0;
    std::uint32_t itemsBegin = 0, itemsEnd = 0;
    bool drawsEveryFrame = false;  // something in it does (DrawSignature::everyFrame)
    bool holdsNative = false;      // a bridged widget is placed in it

    void drawChildren(QPainter& p, DrawContext& dc) const;
};

// What one host's successive passes hand on: the sizes, derived environments and views built
// at layout time of the last pass, and the views and environments they were for (kept alive,
// so no new node or environment takes an address a result is filed under). A view that comes
// back as the very same value, in an environment of the same values, is not measured again.
// Environment objects are compared by identity: a reader reads one when its view is first
// laid out, so whoever changes an object has the view built anew (HostingView::invalidate),
// and the new readers read it again.
class LayoutMemory {
  public:
    LayoutMemory();
    ~LayoutMemory();
    LayoutMemory(const LayoutMemory&) = delete;
    LayoutMemory& operator=(const LayoutMemory&) = delete;
    // The next pass starts afresh; the tables are given back.
    void forget();

  private:
    friend class LayoutContext;
    struct Tables;
    std::unique_ptr<Tables> tables_;
};

// One layout pass: measurement cache, derived environments and children built
// at layout time. Keep it alive while the Placed tree it made is in use only
// if you call it again; the tree itself holds what it draws. With a memory, the pass takes
// up what the last pass with it left (one pass at a time per memory).
class LayoutContext {
  public:
    explicit LayoutContext(LayoutMemory* memory = nullptr);
    ~LayoutContext();
    LayoutContext(const LayoutContext&) = delete;
    LayoutContext& operator=(const LayoutContext&) = delete;

    // Proposes `size` exactly to the root and places it, centred, in (0,0,size). `previous`,
    // the tree the last pass of this root made, lends what is placed as it was (the same view
    // in the same environment, place and proposal): such subtrees are moved over from it, not
    // placed again, and `previous` is left in pieces.
    Placed layoutRoot(const View& root, QSizeF size, const Environment& env,
                      Placed* previous = nullptr);

    QSizeF measure(const View& v, const Proposal& p, const Environment& env);
    std::optional<qreal> firstBaseline(const View& v, QSizeF size, const Environment& env);
    std::optional<qreal> lastBaseline(const View& v, QSizeF size, const Environment& env);

    // Memo of an environment derived by a modifier node (stable identity; one of equal values
    // already made is given back).
    Environment derive(const Node* key, const Environment& parent,
                       const std::function<void(Environment&)>& change);
    // Memo of a child built at layout time, keyed by node, environment and a size.
    View built(const Node* key, const Environment& env, QSizeF extra,
               const std::function<View()>& make);

    // Per-pass scratch results of a node for an environment and proposal (a
    // stack's allocation, say); null until stored.
    std::shared_ptr<const void> memo(const Node* key, const Environment& env,
                                     const Proposal& p) const;
    void storeMemo(const Node* key, const Environment& env, const Proposal& p,
                   std::shared_ptr<const void> value);

    // Where bridged widgets come from (null: none; they then measure by their own description).
    class NativeHost* nativeHost = nullptr;

  private:
    Placed place(const View& v, const QRectF& r, const Environment& env, std::uint64_t id,
                 const Proposal& proposal, Placed* previous);
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Gives back the spare tables finished layout passes of this thread keep for the next one
// (a closed window needs none); the next pass allocates afresh, at the size last needed.
void releaseLayoutTables();

// --- Custom layouts ---------------------------------------------------------
// Access to the children of a custom layout during its two callbacks.
class LayoutSubviews {
  public:
    int size() const { return int(views_.size()); }
    QSizeF sizeThatFits(int i, const Proposal& p) const;
    // Places child i with its `anchor` at `at`, at the size it answers for `p`.
    void place(int i, QPointF at, UnitPoint anchor, const Proposal& p);

    LayoutSubviews(const Views& v, LayoutContext& c, const Environment& e,
                   std::vector<ChildPlacement>* out)
        : views_(v), ctx_(c), env_(e), out_(out) {}

  private:
    const Views& views_;
    LayoutContext& ctx_;
    const Environment& env_;
    std::vector<ChildPlacement>* out_;
};

struct CustomLayout {
    std::function<QSizeF(const Proposal&, LayoutSubviews&)> sizeThatFits{};
    // bounds: the rectangle given to the layout; proposal: its size, exactly.
    std::function<void(const QRectF& bounds, const Proposal&, LayoutSubviews&)> placeSubviews{};
};
View customLayout(CustomLayout layout, Views children);

// --- Drawing and interaction -----------------------------------------------
struct InteractionState {
    std::uint64_t hovered = 0;
    std::uint64_t pressed = 0;
    std::uint64_t focused = 0;
    bool operator==(const InteractionState&) const = default;
};

class DrawContext {
  public:
    InteractionState state;
    class NativeHost* nativeHost = nullptr;
    // Bridged widgets are drawn into the picture (render to PNG) rather than
    // shown as live children of a host widget.
    bool paintNativeWidgets = false;
    // When set, only subtrees whose ink meets this area (root coordinates) are
    // drawn; the painter is expected to clip to it.
    std::optional<QRegion> area{};
    // From root coordinates to the device's pixels (set by draw()).
    QTransform rootToDevice{};
};

void draw(QPainter& p, const Placed& root, DrawContext& dc);

// The deepest placed node under `point` (root coordinates) accepted by `want`,
// front-most first; also returns the point in that node's coordinates.
struct Hit {
    const Placed* placed = nullptr;
    QPointF local;
    QTransform toRoot;  // maps the node's coordinates to the root's
};
Hit hitTest(const Placed& root, QPointF point, const std::function<bool(const Placed&)>& want);

// Visits every placed node with the transform to root coordinates.
void visit(const Placed& root, const std::function<void(const Placed&, const QTransform&)>& f);

// Convenience for tests and tools: the placed nodes whose accessibility label
// or text is `s` (first match), with its frame in root coordinates.
std::optional<QRectF> frameOf(const Placed& root, const QString& s);

}  // namespace orvel::ui
