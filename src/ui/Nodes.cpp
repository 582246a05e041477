// The layout engine and the core nodes: stacks, frames, padding, modifiers.
#include "ui/Nodes.h"

#include "ui/Damage.h"
#include "ui/TextEngine.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <unordered_map>

namespace orvel::ui {

using namespace detail;

// ---------------------------------------------------------------------------
// Layout context

namespace {

// What a per-pass result is looked up by: a node, an environment and a size
// (a proposal, lowest() standing for unspecified).
struct PassKey {
    // Nodes and environments are told apart by address, so a key is meaningful only while the
    // objects behind both pointers stay alive and keep their addresses.
    const void* node;
    const void* env;
    qreal w, h;
    bool operator==(const PassKey& o) const {
        return node == o.node && env == o.env && w == o.w && h == o.h;
    }
};

std::uint64_t bitsOf(qreal v) {
    // operator== on PassKey compares lengths with ==, which takes -0 and 0 as equal, so their bits
    // must be made equal too. Otherwise two equal keys could hash to different slots and a stored
    // result would be missed.
    if (v == 0) v = 0;  // -0 and 0 are the same length
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

std::uint64_t hashOf(const PassKey& k) {
    std::uint64_t h =
        std::uint64_t(reinterpret_cast<std::uintptr_t>(k.node)) * 0x9E3779B97F4A7C15ULL;
    h ^= std::uint64_t(reinterpret_cast<std::uintptr_t>(k.env)) * 0xC2B2AE3D27D4EB4FULL;
    h ^= bitsOf(k.w) * 0x165667B19E3779F9ULL;
    h ^= bitsOf(k.h) * 0xD6E8FEB86659FD93ULL;
    // The tables pick a slot from the low bits of the hash, so the high bits, where the
    // multiplications mix best, are folded down.
    return h ^ (h >> 29) ^ (h >> 41);
}

// Open addressing with linear probing: a pass stores tens of thousands of
// small results, and a node-based map paid an allocation for each.
template <class V>
class PassMap {
  public:
    // The initial size must be a power of two, because slots are picked by masking with size - 1.
    // Nothing is allocated until the first insert.
    explicit PassMap(size_t initial) : initial_(initial) {}
    // Probing stops at the first free slot. That proves absence because entries are not removed
    // one by one, and it terminates because insert keeps at least half the slots free. The pointer
    // is good until an insert grows the table.
    const V* find(const PassKey& k) const {
        if (slots_.empty()) return nullptr;
        for (size_t i = hashOf(k) & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (!s.value) return nullptr;
            if (s.key == k) return &*s.value;
        }
    }
    V& insert(const PassKey& k, V v) {
        // Grows before the table would be more than half full: with 64 slots the 32nd entry still
        // fits (32 * 2 = 64) and the 33rd doubles the table to 128. An empty table takes this path
        // too, which gives it its first slots.
        if ((count_ + 1) * 2 > slots_.size()) grow();
        for (size_t i = hashOf(k) & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (!s.value) {
                s.key = k;
                s.value.emplace(std::move(v));
                ++count_;
                return *s.value;
            }
            // A repeated key replaces the value in place and leaves count_ alone.
            if (s.key == k) {
                *s.value = std::move(v);
                return *s.value;
            }
        }
    }

  private:
    struct Slot {
        PassKey key{};
        std::optional<V> value{};  // empty: a free slot
    };
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.clear();
        // Doubling keeps the size a power of two. The entries must be rehashed because the mask
        // changes; at most a quarter of the new slots get filled, so the nested insert calls do
        // not grow again.
        slots_.resize(old.empty() ? initial_ : old.size() * 2);
        mask_ = slots_.size() - 1;
        // insert counts the moved entries again, so the count has to start from zero.
        count_ = 0;
        for (auto& s : old)
            if (s.value) insert(s.key, std::move(*s.value));
    }
    std::vector<Slot> slots_;
    size_t initial_;  // a power of two
    size_t mask_ = 0;
    size_t count_ = 0;
};

// The measured sizes of a pass, in a table that outlives it: passes come in
// quick succession and each stores thousands of sizes, so the table is handed
// from one pass to the next and emptied by moving on to a new generation.
class SizeTable {
  public:
    // There is no check for an empty table as in PassMap, since this one starts with 1024 slots. A
    // slot from an older generation counts as free and ends the probe.
    const QSizeF* find(const PassKey& k) const {
        for (size_t i = hashOf(k) & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.gen != gen_) return nullptr;
            if (s.key == k) return &s.size;
        }
    }
    // Stale slots are overwritten as if they were free, so entries left by earlier passes cost
    // nothing to remove. A key already present in this generation gets the new size.
    void insert(const PassKey& k, QSizeF size) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        for (size_t i = hashOf(k) & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.gen != gen_) {
                s = {k, size, gen_};
                ++count_;
                return;
            }
            if (s.key == k) {
                s.size = size;
                return;
            }
        }
    }
    // Constant time in the usual case: raising the generation makes the stored entries stale at
    // once. Generation 0 is reserved for slots that have not been written, so gen_ must not stay
    // there; after 4294967295 the counter wraps, and the slots are reset before it restarts at 1.
    void clear() {
        count_ = 0;
        if (++gen_ == 0) {  // wrapped: no stale slot may pass for a current one
            for (auto& s : slots_) s.gen = 0;
            gen_ = 1;
        }
    }

    // One table per pass alive at a time; passes on the same thread reuse them.
    static std::unique_ptr<SizeTable> acquire() {
        auto& pool = freeTables();
        if (pool.empty()) return std::make_unique<SizeTable>();
        auto t = std::move(pool.back());
        pool.pop_back();
        // Clearing happens on the way out of the pool, so tables waiting there may still hold the
        // sizes of their last pass.
        t->clear();
        return t;
    }
    static void release(std::unique_ptr<SizeTable> t) {
        // Keeps up to four spare tables in the pool of the calling thread; beyond that the table
        // is freed when t goes out of scope. A null pointer is ignored.
        if (t && freeTables().size() < 4) freeTables().push_back(std::move(t));
    }

  private:
    struct Slot {
        PassKey key{};
        QSizeF size{};
        std::uint32_t gen = 0;  // the slot is used when it is the table's generation
    };
    static std::vector<std::unique_ptr<SizeTable>>& freeTables() {
        // The pool is thread-local, so taking and returning tables needs no lock.
        static thread_local std::vector<std::unique_ptr<SizeTable>> pool;
        return pool;
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        // The old generation has to be remembered, because it tells live entries from stale ones
        // once gen_ is reset below. Stale entries are dropped here instead of being copied.
        const std::uint32_t oldGen = gen_;
        slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
        mask_ = slots_.size() - 1;
        count_ = 0;
        // The new slots all carry generation 0, so counting can restart at 1 without any of them
        // looking used.
        gen_ = 1;
        for (const auto& s : old)
            if (s.gen == oldGen) insert(s.key, s.size);
    }
    // The slot count and mask_ below must agree: 1024 slots, mask 1023.
    std::vector<Slot> slots_ = std::vector<Slot>(1024);
    std::uint32_t gen_ = 1;
    size_t mask_ = 1023;
    size_t count_ = 0;
};

// Unspecified is a value no real proposal takes (negative lengths can occur).
qreal enc(const std::optional<qreal>& v) {
    return v ? *v : std::numeric_limits<qreal>::lowest();
}

}  // namespace

// The state of one layout context. Measured sizes sit in a reusable table, while built views,
// derived environments and memos live exactly as long as the context does.
struct LayoutContext::Impl {
    ~Impl() { SizeTable::release(std::move(sizes)); }
    std::unique_ptr<SizeTable> sizes = SizeTable::acquire();
    PassMap<View> built{64};
    PassMap<Environment> envs{1024};
    PassMap<std::shared_ptr<const void>> memos{1024};
    // Keys hold just the identity pointer of an environment. Root environments are held here and
    // derived ones in envs, so an address cannot be reused for another environment while results
    // are still filed under it.
    std::vector<Environment> keep;  // environments stay alive for stable identities
};

LayoutContext::LayoutContext() : d_(std::make_unique<Impl>()) {}
LayoutContext::~LayoutContext() = default;

// Nodes measure children through here and not by calling sizeThatFits directly, since a parent may
// ask for the same child several times while probing, sizing and placing. Without the cache that
// repetition would multiply at each nesting level.
QSizeF LayoutContext::measure(const View& v, const Proposal& p, const Environment& env) {
    const PassKey k{v.node(), env.identity(), enc(p.width), enc(p.height)};
    if (const QSizeF* hit = d_->sizes->find(k)) return *hit;
    QSizeF s = v.node()->sizeThatFits(p, *this, env);
    // The node's own measuring may have inserted many sizes and grown the table, so the key is
    // looked up afresh instead of reusing anything from the earlier find.
    d_->sizes->insert(k, s);
    return s;
}

// Baselines are not cached here: each call goes to the node again, although the sizes it needs on
// the way come from the cache.
std::optional<qreal> LayoutContext::firstBaseline(const View& v, QSizeF size,
                                                  const Environment& env) {
    return v.node()->firstBaseline(size, *this, env);
}
std::optional<qreal> LayoutContext::lastBaseline(const View& v, QSizeF size,
                                                 const Environment& env) {
    return v.node()->lastBaseline(size, *this, env);
}

// Turns the view tree into a tree of placed nodes. The node lists its children with rectangles,
// environments and proposals, then each is placed recursively. Rectangles share one coordinate
// system, not one relative to the parent; transforms are applied later by drawing and hit testing.
Placed LayoutContext::place(const View& v, const QRectF& r, const Environment& env,
                            std::uint64_t id, std::optional<Proposal> proposal) {
    Placed pl;
    pl.node = v.shared();
    pl.rect = r;
    pl.env = env;
    pl.id = id;
    std::vector<ChildPlacement> out;
    // The proposal handed to placeChildren should be the one the node was measured with, so that
    // it finds the same cached results. Without one, the rectangle's own size is proposed.
    v.node()->placeChildren(r, proposal.value_or(Proposal::exactly(r.size())), *this, env, out);
    pl.children.reserve(out.size());
    // A child's id depends on its parent's id and its position in the list, so an unchanged tree
    // gets the same ids in the next pass, and inserting a child shifts the ids of the siblings
    // after it.
    for (size_t i = 0; i < out.size(); ++i)
        pl.children.push_back(
            place(out[i].view, out[i].rect, out[i].env, childId(id, i), out[i].proposal));
    return pl;
}

// Offers the root the whole size and centres what it takes: a root measuring 100 by 50 in 400 by
// 300 lands at (150, 125). A root larger than the space gets a negative origin and overflows
// evenly on both sides.
Placed LayoutContext::layoutRoot(const View& root, QSizeF size, const Environment& env) {
    d_->keep.push_back(env);
    QSizeF s = measure(root, Proposal::exactly(size), env);
    QRectF r((size.width() - s.width()) / 2, (size.height() - s.height()) / 2, s.width(),
             s.height());
    // Passes on the proposal used for measuring, not the measured size, so the root's children are
    // solved exactly as they were during measure.
    return place(root, r, env, 1, Proposal::exactly(size));
}

// The value is untyped: the node that is the key stored it and has to cast it back to the same
// type. Returns null when nothing was stored for this environment and proposal.
std::shared_ptr<const void> LayoutContext::memo(const Node* key, const Environment& env,
                                                const Proposal& p) const {
    const auto* hit = d_->memos.find(PassKey{key, env.identity(), enc(p.width), enc(p.height)});
    return hit ? *hit : nullptr;
}

void LayoutContext::storeMemo(const Node* key, const Environment& env, const Proposal& p,
                              std::shared_ptr<const void> value) {
    d_->memos.insert(PassKey{key, env.identity(), enc(p.width), enc(p.height)}, std::move(value));
}

// Repeated calls with the same node and parent return the stored environment, so measuring and
// placing see the same identity and share cached sizes. A fresh environment each time would make
// those lookups miss. On a hit the change is not run, so it must depend on nothing but the
// environment it is given.
Environment LayoutContext::derive(const Node* key, const Environment& parent,
                                  const std::function<void(Environment&)>& change) {
    const PassKey k{key, parent.identity(), 0, 0};
    if (const Environment* hit = d_->envs.find(k)) return *hit;
    Environment e = parent;
    change(e);
    d_->envs.insert(k, e);
    return e;
}

// Builds a view once per node, environment and extra size. Sizes are filed under the node's
// address, so a view rebuilt for placing would have to be measured again; the stored View also
// keeps that node alive. A caller whose content depends on a size must pass it as extra.
View LayoutContext::built(const Node* key, const Environment& env, QSizeF extra,
                          const std::function<View()>& make) {
    const PassKey k{key, env.identity(), extra.width(), extra.height()};
    if (const View* hit = d_->built.find(k)) return *hit;
    View v = make();
    d_->built.insert(k, v);
    return v;
}

// ---------------------------------------------------------------------------
// Node defaults

void Node::placeChildren(const QRectF&, const Proposal&, LayoutContext&, const Environment&,
                         std::vector<ChildPlacement>&) const {}

// Lays the children out at the origin and takes the first one, in placement order, that has a
// baseline. The result is measured from this node's top: a child at y 8 with its baseline at 12
// gives 20. A node without children has none.
std::optional<qreal> Node::firstBaseline(QSizeF size, LayoutContext& c,
                                         const Environment& env) const {
    std::vector<ChildPlacement> out;
    placeChildren(QRectF(QPointF(0, 0), size), Proposal::exactly(size), c, env, out);
    for (const auto& ch : out)
        if (auto b = c.firstBaseline(ch.view, ch.rect.size(), ch.env)) return ch.rect.top() + *b;
    return std::nullopt;
}

std::optional<qreal> Node::lastBaseline(QSizeF size, LayoutContext& c,
                                        const Environment& env) const {
    std::vector<ChildPlacement> out;
    placeChildren(QRectF(QPointF(0, 0), size), Proposal::exactly(size), c, env, out);
    // Searches from the last placed child backwards, so "last" means placement order, not the
    // lowest position on screen.
    for (auto it = out.rbegin(); it != out.rend(); ++it)
        if (auto b = c.lastBaseline(it->view, it->rect.size(), it->env)) return it->rect.top() + *b;
    return std::nullopt;
}

void Node::draw(QPainter& p, const Placed& self, DrawContext& dc) const {
    self.drawChildren(p, dc);
}

// No transform means the children share this node's coordinates. A node that draws its children
// transformed must override this as well, because hit testing and visiting learn about the
// transform from here.
std::optional<QTransform> Node::childTransform(const Placed&) const {
    return std::nullopt;
}

DrawSignature Node::drawSignature(const Placed&, const InteractionState&, bool) const {
    return {};
}

// Children outside the area being painted are skipped together with their subtrees; with no area
// set, everything is drawn. Ink is rounded outwards to whole pixels, so a child that touches a
// pixel only partly still counts.
void Placed::drawChildren(QPainter& p, DrawContext& dc) const {
    for (const auto& c : children)
        if (!dc.area || dc.area->intersects(c.ink.toAlignedRect())) c.node->draw(p, c, dc);
}

void draw(QPainter& p, const Placed& root, DrawContext& dc) {
    // The root needs its own check, since drawChildren tests children but not the node it is
    // called on.
    if (!dc.area || dc.area->intersects(root.ink.toAlignedRect())) root.node->draw(p, root, dc);
}

namespace detail {

// Mixes parent id and index so that neighbouring positions get unrelated ids. Setting the lowest
// bit in the result means an id is never 0.
std::uint64_t childId(std::uint64_t parent, size_t index) {
    std::uint64_t z = parent * 0x9E3779B97F4A7C15ULL + index + 1;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return (z ^ (z >> 31)) | 1;
}

}  // namespace detail

namespace {

// These helpers let the stack code speak of main and cross lengths for both directions. For a
// horizontal stack main is the width and cross the height; for a vertical one they swap.
std::optional<qreal> orientedMain(const Proposal& p, Axis a) {
    return a == Axis::horizontal ? p.width : p.height;
}
std::optional<qreal> orientedCross(const Proposal& p, Axis a) {
    return a == Axis::horizontal ? p.height : p.width;
}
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

qreal vOffset(VAlign a, qreal space, qreal child) {
    switch (a) {
        case VAlign::top:
            return 0;
        case VAlign::bottom:
            return space - child;
        // Centre and both baseline alignments end up here. Baselines mean something only among
        // siblings, which StackNode handles itself; elsewhere they act as centre. An oversized
        // child gives a negative offset: 40 in 30 is -5 here and -10 for bottom.
        default:
            return (space - child) / 2;
    }
}

QPointF alignIn(const QRectF& r, QSizeF child, Alignment a) {
    return {r.left() + alignOffset(a.h, r.width(), child.width()),
            r.top() + vOffset(a.v, r.height(), child.height())};
}

const std::shared_ptr<const Node>& emptyNode();

// ---------------------------------------------------------------------------

class EmptyNode final : public Node {
  public:
    QSizeF sizeThatFits(const Proposal&, LayoutContext&, const Environment&) const override {
        return {0, 0};
    }
    // Containers look at this role to drop the node from their children.
    NodeRole role() const override { return NodeRole::empty; }
};

const std::shared_ptr<const Node>& emptyNode() {
    // One shared instance serves all empty views; the node has no state of its own, so sharing it
    // is harmless.
    static const std::shared_ptr<const Node> n = std::make_shared<EmptyNode>();
    return n;
}

// ---------------------------------------------------------------------------
// Stacks

class StackNode final : public Node {
  public:
    StackNode(Axis axis, HAlign ha, VAlign va, std::optional<qreal> spacing, Views children)
        : axis_(axis), ha_(ha), va_(va), spacing_(spacing.value_or(kDefaultSpacing)) {
        for (auto& c : children) {
            // Dropped here rather than laid out at zero size, because an empty child would still
            // add a gap of spacing.
            if (c.node()->role() == NodeRole::empty) continue;
            // A divider is created as a horizontal rule, and a row needs an upright one between
            // its children, so it is replaced. A vertical stack keeps the divider as it is.
            if (c.node()->role() == NodeRole::divider && axis == Axis::horizontal)
                c = View(std::make_shared<DividerNode>(Axis::vertical));
            children_.push_back(std::move(c));
        }
    }

    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        return solve(p, c, env).size;
    }

    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        // With the proposal used for measuring this is a memo hit, so the children land exactly as
        // they were measured. A different proposal is solved on the spot.
        const Solution& s = solve(p, c, env);
        // Content centred along the main axis when given more room than it takes.
        qreal pos = (mainOf(r.size(), axis_) - mainOf(s.size, axis_)) / 2;
        // A stack longer than its rectangle starts at the leading edge and overflows at the far
        // end. With 300 available and 260 taken, pos would be 20.
        if (pos < 0) pos = 0;
        const qreal crossSpace = crossOf(r.size(), axis_);
        out.reserve(out.size() + children_.size());
        for (size_t i = 0; i < children_.size(); ++i) {
            const Item& it = s.items[i];
            const QSizeF cs = it.size;
            qreal cross;
            if (axis_ == Axis::horizontal) {
                if (isBaseline()) {
                    // Centres the band spanned by all children, then lowers each child until its
                    // baseline meets the common one: with above at 20 and a child's baseline at
                    // 12, the child moves down by 8.
                    cross = (crossSpace - crossOf(s.size, axis_)) / 2 + (s.above - it.baseline);
                } else {
                    cross = vOffset(va_, crossSpace, cs.height());
                }
            } else {
                cross = alignOffset(ha_, crossSpace, cs.width());
            }
            QPointF o = axis_ == Axis::horizontal ? QPointF(pos, cross) : QPointF(cross, pos);
            // The child receives the proposal that produced its size, so a nested stack finds its
            // own memo instead of solving for another one.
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
        qreal min = 0, max = 0;  // main-axis lengths at zero and at infinity
        bool spacer = false;
    };
    struct Solution {
        QSizeF size;
        std::vector<Item> items;
        // Distance from the top of the content to the shared baseline; it stays 0 unless the stack
        // aligns by baseline.
        qreal above = 0;
    };
    // Baseline alignment applies to rows only; in a vertical stack va_ has no influence.
    bool isBaseline() const {
        return axis_ == Axis::horizontal &&
               (va_ == VAlign::firstTextBaseline || va_ == VAlign::lastTextBaseline);
    }

    QSizeF measureChild(size_t i, std::optional<qreal> main, std::optional<qreal> cross,
                        LayoutContext& c, const Environment& env) const {
        const View& v = children_[i];
        // Spacers are measured here instead of through their node, because SpacerNode grows along
        // both axes. In a stack it must take main-axis length alone, or it would stretch the stack
        // across as well.
        if (v.node()->role() == NodeRole::spacer) {
            const qreal mn = static_cast<const SpacerNode*>(v.node())->minLength();
            qreal m = main ? std::max(mn, *main) : mn;
            return makeSize(axis_, m, 0);
        }
        return c.measure(v, makeProposal(axis_, main, cross), env);
    }

    // Measuring, placing and baseline queries all come through here, so the children are shared
    // out once per proposal and environment. The reference stays valid for the life of the
    // context: the solution is a separate heap object held by the memo table, so growth of that
    // table does not move it.
    const Solution& solve(const Proposal& p, LayoutContext& c, const Environment& env) const {
        if (auto m = c.memo(this, env, p)) return *static_cast<const Solution*>(m.get());
        auto s = std::make_shared<Solution>();
        compute(*s, p, c, env);
        c.storeMemo(this, env, p, s);
        return *s;
    }

    // Sizes the children in up to three steps: find how far each can shrink and stretch, share out
    // the main axis, then work out the cross size, by baselines if asked for.
    void compute(Solution& s, const Proposal& p, LayoutContext& c, const Environment& env) const {
        const size_t n = children_.size();
        s.items.resize(n);
        // Must return before the spacing is computed: n is unsigned, so n - 1 would wrap to a huge
        // number for an empty stack.
        if (n == 0) {
            s.size = QSizeF(0, 0);
            return;
        }
        std::vector<Item>& items = s.items;
        const qreal spacing = spacing_ * qreal(n - 1);
        const auto main = orientedMain(p, axis_);
        const auto cross = orientedCross(p, axis_);
        // With no main length proposed there is nothing to share out, so children take their ideal
        // length and spacers their minimum.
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
                    it.min = static_cast<const SpacerNode*>(children_[i].node())->minLength();
                    it.max = kInfinity;
                } else {
                    // Measuring at zero and at infinity shows how flexible a child is. A fixed
                    // child answers the same length twice, a greedy one answers infinity to the
                    // second.
                    it.min = mainOf(measureChild(i, 0.0, cross, c, env), axis_);
                    it.max = mainOf(measureChild(i, kInfinity, cross, c, env), axis_);
                }
            }
            // The gaps come off first: 300 with three children at spacing 8 leaves 284 to share.
            // The result is negative when the gaps alone exceed the proposal. The offer callback
            // measures the child, records size and proposal, and reports the length actually
            // taken; if a child is offered space again, the later offer replaces the earlier one.
            shareSpace(
                *main - spacing, n, [&](size_t i) { return items[i].min; },
                [&](size_t i) { return items[i].max; },
                [&](size_t i, qreal offer) {
                    items[i].size = measureChild(i, offer, cross, c, env);
                    items[i].proposal = makeProposal(axis_, offer, cross);
                    return mainOf(items[i].size, axis_);
                },
                [&](size_t i) { return items[i].spacer; });
        }
        // Adds up what the children took, not what was proposed, so a stack can come out shorter
        // or longer than its proposal.
        qreal total = spacing, crossMax = 0;
        for (const auto& it : items) {
            total += mainOf(it.size, axis_);
            crossMax = std::max(crossMax, crossOf(it.size, axis_));
        }
        // Aligned children may need more height than the tallest one. Heights 20 and 30 with
        // baselines at 15 and 10 give above 15 and below 20, so the row is 35 high.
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
                if (spacer) continue;
                above = std::max(above, it.baseline);
                below = std::max(below, it.size.height() - it.baseline);
            }
            s.above = above;
            crossMax = above + below;
        }
        s.size = makeSize(axis_, total, crossMax);
    }

    Axis axis_;
    HAlign ha_;
    VAlign va_;
    qreal spacing_;
    Views children_;
};

class ZStackNode final : public Node {
  public:
    ZStackNode(Alignment a, Views children) : a_(a) {
        // Empty views would not change the size, but leaving them out saves measuring and placing
        // them.
        for (auto& c : children)
            if (c.node()->role() != NodeRole::empty) children_.push_back(std::move(c));
    }
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        qreal w = 0, h = 0;
        for (const auto& ch : children_) {
            // Children get the same proposal independently of each other, and the stack takes the
            // largest width and the largest height, which may come from different children.
            QSizeF s = c.measure(ch, p, env);
            w = std::max(w, s.width());
            h = std::max(h, s.height());
        }
        return {w, h};
    }
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        // Placement order is drawing order, so later children cover earlier ones, and hit testing
        // asks them first.
        for (const auto& ch : children_) {
            QSizeF s = c.measure(ch, p, env);
            out.push_back({ch, QRectF(alignIn(r, s, a_), s), env, p});
        }
    }

  private:
    Alignment a_;
    Views children_;
};

// ---------------------------------------------------------------------------
// Frames, padding, fixed size

class PaddingNode final : public Node {
  public:
    PaddingNode(View child, EdgeInsets in) : child_(std::move(child)), in_(in) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        QSizeF s = c.measure(child_, inner(p), env);
        // The insets are added in full even when the proposal was smaller than they are: offered
        // 10 with 16 of horizontal padding, the child is offered 0 and the result is the child's
        // width plus 16.
        return {s.width() + in_.horizontal(), s.height() + in_.vertical()};
    }
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext&, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        QRectF in(r.left() + in_.leading, r.top() + in_.top,
                  std::max<qreal>(0, r.width() - in_.horizontal()),
                  std::max<qreal>(0, r.height() - in_.vertical()));
        out.push_back({child_, in, env, inner(p)});
    }

  private:
    // With 16 of horizontal padding a width of 100 becomes 84 and a width of 10 becomes 0. An
    // unspecified side stays unspecified, so the child can still report its ideal length there.
    Proposal inner(const Proposal& p) const {
        Proposal q = p;
        if (q.width) q.width = std::max<qreal>(0, *q.width - in_.horizontal());
        if (q.height) q.height = std::max<qreal>(0, *q.height - in_.vertical());
        return q;
    }
    View child_;
    EdgeInsets in_;
};

class FixedFrameNode final : public Node {
  public:
    FixedFrameNode(View child, std::optional<qreal> w, std::optional<qreal> h, Alignment a)
        : child_(std::move(child)), w_(w), h_(h), a_(a) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        // With both sides fixed the child has no say in the size, so it is not measured at this
        // point.
        if (w_ && h_) return {*w_, *h_};
        QSizeF s = c.measure(child_, childProposal(p), env);
        return {w_.value_or(s.width()), h_.value_or(s.height())};
    }
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        const Proposal cp = childProposal(p);
        QSizeF s = c.measure(child_, cp, env);
        // The child keeps its own size and is aligned, not stretched or clipped. A child 60 high
        // centred in a frame 40 high starts 10 above it and ends 10 below.
        out.push_back({child_, QRectF(alignIn(r, s, a_), s), env, cp});
    }

  private:
    // A fixed side replaces whatever the parent proposed; an open side passes the parent's
    // proposal through.
    Proposal childProposal(const Proposal& p) const {
        return {w_ ? std::optional<qreal>(*w_) : p.width,
                h_ ? std::optional<qreal>(*h_) : p.height};
    }
    View child_;
    std::optional<qreal> w_, h_;
    Alignment a_;
};

class FlexFrameNode final : public Node {
  public:
    FlexFrameNode(View child, FlexFrame f) : child_(std::move(child)), f_(f) {}

    // The child is measured first with the clamped proposal, because on a side without a bound the
    // frame's own size depends on the child's.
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
        // A side without bounds keeps the proposal from above, and one left unspecified stays so.
        // A bounded side offers the child the length the frame really received.
        if (cp.width && (f_.minWidth || f_.maxWidth)) cp.width = r.width();
        if (cp.height && (f_.minHeight || f_.maxHeight)) cp.height = r.height();
        QSizeF s = c.measure(child_, cp, env);
        out.push_back({child_, QRectF(alignIn(r, s, f_.alignment), s), env, cp});
    }

  private:
    static std::optional<qreal> clampAxis(std::optional<qreal> p, std::optional<qreal> mn,
                                          std::optional<qreal> ideal, std::optional<qreal> mx) {
        // The ideal stands in for a missing proposal. With neither, the child is left to choose
        // its own length.
        if (!p) p = ideal;
        if (!p) return std::nullopt;
        qreal v = *p;
        // The maximum is applied before the minimum, so the minimum wins if they contradict:
        // proposal 40, max 30, min 50 gives 30, then 50.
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
        // Without bounds the frame is as large as its child, except that an ideal length takes
        // over when nothing is proposed.
        if (!mn && !mx) return (!proposed && ideal) ? *ideal : child;
        std::optional<qreal> p = proposed ? proposed : ideal;
        if (!p) {
            qreal v = child;
            if (mx) v = std::min(v, *mx);
            if (mn) v = std::max(v, *mn);
            return v;
        }
        // A missing bound follows the child: the frame hugs it on that side.
        const qreal lower = mn ? *mn : child;
        const qreal upper = mx ? *mx : child;
        // With just a minimum of 100 and a child of 150, a proposal of 300 gives 150 and one of
        // 120 gives 120. With just a maximum of 200 and a child of 80, a proposal of 500 gives
        // 200. As above, the lower limit wins over the upper.
        return std::max(lower, std::min(upper, *p));
    }
    View child_;
    FlexFrame f_;
};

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
        // The child may be larger than the space this node was given; it then sticks out evenly on
        // both sides.
        out.push_back({child_, QRectF(alignIn(r, s, Alignment::center()), s), env, adjust(p)});
    }

  private:
    // Removing the proposal on an axis makes the child report its ideal length there, whatever the
    // parent offers.
    Proposal adjust(Proposal p) const {
        if (h_) p.width.reset();
        if (v_) p.height.reset();
        return p;
    }
    View child_;
    bool h_, v_;
};

// ---------------------------------------------------------------------------
// Drawing modifiers

class DecorationNode final : public Node {
  public:
    enum class Kind : std::uint8_t { background, overlay };
    DecorationNode(View content, View deco, Alignment a, Kind k)
        : content_(std::move(content)), deco_(std::move(deco)), a_(a), k_(k) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        // The decoration has no part in the size; it has to fit the content, not the other way
        // round.
        return c.measure(content_, p, env);
    }
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        // The decoration is offered the size of the placed content, then aligned inside it. If it
        // answers with a larger size it extends beyond the content without moving anything around
        // it.
        QSizeF s = c.measure(deco_, Proposal::exactly(r.size()), env);
        ChildPlacement deco{deco_, QRectF(alignIn(r, s, a_), s), env};
        ChildPlacement content{content_, r, env, p};
        // The order decides what is painted on top and, in reverse, what hit testing asks first:
        // an overlay comes before the content, a background after it.
        if (k_ == Kind::background) {
            out.push_back(std::move(deco));
            out.push_back(std::move(content));
        } else {
            out.push_back(std::move(content));
            out.push_back(std::move(deco));
        }
    }
    // The inherited version asks children in placement order, so text in a background would supply
    // the baseline. The decoration must not affect how the content lines up with its neighbours.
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

// A single child laid out exactly like this node; draws it with a twist.
class PassNode : public Node {
  public:
    explicit PassNode(View child) : child_(std::move(child)) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        return c.measure(child_, p, env);
    }
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext&, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        // Rectangle, environment and proposal go through unchanged, so a subclass can alter
        // drawing without moving anything in the layout.
        out.push_back({child_, r, env, p});
    }

  protected:
    View child_;
};

class ClipNode final : public PassNode {
  public:
    ClipNode(View child, Shape s) : PassNode(std::move(child)), shape_(s) {}
    void draw(QPainter& p, const Placed& self, DrawContext& dc) const override {
        p.save();
        // Intersecting keeps an outer clip in force, so nested clips narrow the visible area
        // instead of replacing it. The save and restore around it stop the clip from reaching
        // siblings drawn later.
        p.setClipPath(shape_.path(self.rect), Qt::IntersectClip);
        self.drawChildren(p, dc);
        p.restore();
    }
    DrawSignature drawSignature(const Placed&, const InteractionState&, bool) const override {
        // Covers the values of the shape that change the picture. The leading constant differs
        // between the node types here, so a clip and an opacity with similar values do not get the
        // same signature.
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
    Shape shape_;
};

class OpacityNode final : public PassNode {
  public:
    OpacityNode(View child, qreal f) : PassNode(std::move(child)), f_(f) {}
    void draw(QPainter& p, const Placed& self, DrawContext& dc) const override {
        p.save();
        // Multiplies with the opacity already set, so nested nodes combine: 0.5 inside 0.5 draws
        // at 0.25. Factors outside 0 to 1 are clamped.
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
        // Passing true combines the scale with the painter's current transform; without it,
        // transforms set by enclosing nodes would be lost. The dereference relies on
        // childTransform of this class returning a value in all cases.
        p.setTransform(*childTransform(self), true);
        self.drawChildren(p, dc);
        p.restore();
    }
    DrawSignature drawSignature(const Placed&, const InteractionState&, bool) const override {
        return {0, Signature().add(0x5Cu).add(s_).add(a_.x).add(a_.y).value(), 0};
    }
    // Drawing, hit testing and visiting all use this one transform, so they agree on where the
    // children appear. The layout does not change: the node keeps the unscaled size of its child.
    std::optional<QTransform> childTransform(const Placed& self) const override {
        const QPointF o = a_.in(self.rect);
        QTransform t;
        // Qt applies the step added last to a point first: move the anchor to the origin, scale,
        // move back. With the anchor at x 100 and scale 2, x 110 becomes 10, then 20, then 120.
        t.translate(o.x(), o.y());
        t.scale(s_, s_);
        t.translate(-o.x(), -o.y());
        return t;
    }

  private:
    qreal s_;
    UnitPoint a_;
};

class EnvNode final : public Node {
  public:
    EnvNode(View child, std::function<void(Environment&)> f)
        : child_(std::move(child)), f_(std::move(f)) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        // Measuring and placing both derive with this node as the key, so the child sees the same
        // environment in both steps and its cached sizes can be found again.
        return c.measure(child_, p, c.derive(this, env, f_));
    }
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        out.push_back({child_, r, c.derive(this, env, f_), p});
    }

  private:
    View child_;
    std::function<void(Environment&)> f_;
};

// ---------------------------------------------------------------------------
// Readers and choices

class GeometryReaderNode final : public Node {
  public:
    explicit GeometryReaderNode(std::function<View(QSizeF)> f) : f_(std::move(f)) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext&, const Environment&) const override {
        // Takes all the space offered and does not build the content here, so the content cannot
        // influence the size. An unspecified side becomes 10.
        return p.replacingUnspecified({10, 10});
    }
    void placeChildren(const QRectF& r, const Proposal&, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        // The size is part of the key, so the same reader placed at two sizes in one pass gets its
        // content built for each of them.
        View v = c.built(this, env, r.size(), [&] { return f_(r.size()); });
        QSizeF s = c.measure(v, Proposal::exactly(r.size()), env);
        // Content goes to the top left corner at its own size; it is not centred as in most
        // single-child nodes here.
        out.push_back({v, QRectF(r.topLeft(), s), env});
    }

  private:
    std::function<View(QSizeF)> f_;
};

class EnvReaderNode final : public Node {
  public:
    explicit EnvReaderNode(std::function<View(const Environment&)> f) : f_(std::move(f)) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        return c.measure(child(c, env), p, env);
    }
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        out.push_back({child(c, env), r, env, p});
    }

  private:
    View child(LayoutContext& c, const Environment& env) const {
        // The extra size is constant because the content depends on the environment alone.
        // Measuring and placing therefore share one built view, and the callback runs once per
        // environment in a context.
        return c.built(this, env, {}, [&] { return f_(env); });
    }
    std::function<View(const Environment&)> f_;
};

class ViewThatFitsNode final : public Node {
  public:
    explicit ViewThatFitsNode(Views v) : v_(std::move(v)) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        if (v_.empty()) return {0, 0};
        return c.measure(v_[choose(p, c, env)], p, env);
    }
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        if (v_.empty()) return;
        // Chooses again with the same proposal as in measuring, which leads to the same candidate;
        // the heights needed for it come from the size cache.
        const View& v = v_[choose(p, c, env)];
        QSizeF s = c.measure(v, p, env);
        out.push_back({v, QRectF(alignIn(r, s, Alignment::center()), s), env, p});
    }

  private:
    // Takes the first candidate whose ideal height at the proposed width fits, so candidates
    // should run from most to least preferred. With 100 available and ideal heights 140, 90 and 40
    // it takes the second. Width is not compared. The list must not be empty, which both callers
    // check.
    size_t choose(const Proposal& p, LayoutContext& c, const Environment& env) const {
        if (!p.height) return 0;
        for (size_t i = 0; i < v_.size(); ++i) {
            const qreal ideal = c.measure(v_[i], {p.width, std::nullopt}, env).height();
            // The small tolerance keeps rounding in summed heights from rejecting a candidate that
            // fits exactly.
            if (ideal <= *p.height + 1e-9) return i;
        }
        // Nothing fits, so the last candidate is used even though it overflows.
        return v_.size() - 1;
    }
    Views v_;
};

class CustomLayoutNode final : public Node {
  public:
    CustomLayoutNode(CustomLayout l, Views v) : l_(std::move(l)), v_(std::move(v)) {}
    QSizeF sizeThatFits(const Proposal& p, LayoutContext& c,
                        const Environment& env) const override {
        // Without an output list the subviews can be measured but not placed:
        // LayoutSubviews::place returns early.
        LayoutSubviews sub(v_, c, env, nullptr);
        return l_.sizeThatFits ? l_.sizeThatFits(p, sub) : p.replacingUnspecified({10, 10});
    }
    void placeChildren(const QRectF& r, const Proposal& p, LayoutContext& c, const Environment& env,
                       std::vector<ChildPlacement>& out) const override {
        LayoutSubviews sub(v_, c, env, &out);
        // Subviews that the callback does not place are missing from the result, and without a
        // callback there are none at all.
        if (l_.placeSubviews) l_.placeSubviews(r, p, sub);
    }

  private:
    CustomLayout l_;
    Views v_;
};

}  // namespace

QSizeF LayoutSubviews::sizeThatFits(int i, const Proposal& p) const {
    return ctx_.measure(views_.at(size_t(i)), p, env_);
}

// Appends to the output list, so the order of calls sets drawing order and child ids, and placing
// a subview twice shows it twice.
void LayoutSubviews::place(int i, QPointF at, UnitPoint anchor, const Proposal& p) {
    if (!out_) return;
    QSizeF s = ctx_.measure(views_.at(size_t(i)), p, env_);
    // The anchor is the point of the subview that lands on at. For a subview of 40 by 20 with
    // anchor (0.5, 0.5) placed at (100, 100), the top left corner is (80, 90).
    QPointF o(at.x() - anchor.x * s.width(), at.y() - anchor.y * s.height());
    out_->push_back({views_.at(size_t(i)), QRectF(o, s), env_, p});
}

// ---------------------------------------------------------------------------
// Spacer, divider, pass-through info

namespace detail {

QSizeF SpacerNode::sizeThatFits(const Proposal& p, LayoutContext&, const Environment&) const {
    auto f = [&](std::optional<qreal> v) {
        // An infinite offer counts as none and gives the minimum, so a spacer measured on its own
        // does not report an endless size. Stacks bypass this function and treat a spacer as
        // unbounded.
        return v && !std::isinf(*v) ? std::max(min_, *v) : min_;
    };
    return {f(p.width), f(p.height)};
}

QSizeF DividerNode::sizeThatFits(const Proposal& p, LayoutContext&, const Environment&) const {
    // One unit thick and as long as proposed. Without a proposal the length is 0, so a divider
    // does not widen a container that is asking for ideal sizes.
    if (axis_ == Axis::horizontal) return {p.width.value_or(0), 1};
    return {1, p.height.value_or(0)};
}

void DividerNode::draw(QPainter& p, const Placed& self, DrawContext&) const {
    p.fillRect(self.rect, Color::separator.resolve(self.env.colorScheme()));
}

DrawSignature DividerNode::drawSignature(const Placed& self, const InteractionState&, bool) const {
    // Uses the resolved colour, so switching the colour scheme changes the signature even though
    // the divider itself stays the same.
    return {Signature().add(0xD1u).add(Color::separator.resolve(self.env.colorScheme())).value(), 0,
            0};
}

// Transparent to layout: the child gets the same proposal, rectangle and environment. The attached
// text is there for code that walks the placed tree, such as frameOf.
QSizeF InfoNode::sizeThatFits(const Proposal& p, LayoutContext& c, const Environment& env) const {
    return c.measure(child_, p, env);
}
void InfoNode::placeChildren(const QRectF& r, const Proposal& p, LayoutContext&,
                             const Environment& env, std::vector<ChildPlacement>& out) const {
    out.push_back({child_, r, env, p});
}

}  // namespace detail

// ---------------------------------------------------------------------------
// View values

View::View() : n_(emptyNode()) {}
// A null pointer turns into the shared empty node, so node() can be dereferenced without a check
// throughout the layout code.
View::View(std::shared_ptr<const Node> n) : n_(n ? std::move(n) : emptyNode()) {}

View View::padding(qreal all) const {
    return padding(EdgeInsets{all, all, all, all});
}
View View::padding(Edge edges, qreal amount) const {
    return padding(EdgeInsets::of(edges, amount));
}
// Like the other modifiers, this wraps the view in a new node and leaves the original untouched.
// The order of calls therefore matters: padding before a background lies inside it, padding after
// it lies outside.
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
View View::gridCellColumns(int n) const {
    // A cell spans at least one column; zero and negative counts become 1.
    return View(std::make_shared<GridCellNode>(*this, std::max(1, n)));
}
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
// Modifiers nearer to the content win. An outer change is applied first on the way down and an
// inner one on top of it, so text with font a and then font b is drawn with a.
View View::environment(std::function<void(Environment&)> change) const {
    return View(std::make_shared<EnvNode>(*this, std::move(change)));
}
View View::font(const Font& f) const {
    return environment([f](Environment& e) {
        e.setFont(f);
        // Turns the setting on but not off, so a font without the flag leaves an enclosing
        // monospacedDigit in effect.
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
    // Passing false does not enable anything: a view inside a disabled parent stays disabled,
    // because the environment is left as inherited.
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

View View::accessibilityElement(const QString& label, const QString& value, const QString& hint,
                                AccessibilityRole role) const {
    return View(std::make_shared<AccessibilityNode>(
        *this, AccessibilityNode::Info{label, value, hint, role, false}));
}
View View::accessibilityContainer(const QString& label, AccessibilityRole role) const {
    // The final flag is what tells a container from the single element created by
    // accessibilityElement.
    return View(std::make_shared<AccessibilityNode>(
        *this, AccessibilityNode::Info{label, {}, {}, role, true}));
}

View emptyView() {
    return View();
}
View text(const QString& s) {
    return View(std::make_shared<TextNode>(s));
}
View vstack(HAlign a, std::optional<qreal> spacing, Views children) {
    // The vertical alignment is a filler, since a vertical stack positions its children across by
    // the horizontal one alone. hstack does the reverse.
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
View spacer(std::optional<qreal> minLength) {
    return View(std::make_shared<SpacerNode>(minLength.value_or(kDefaultSpacing)));
}
View divider() {
    // Starts out horizontal; a row replaces it with a vertical divider when it takes in its
    // children.
    return View(std::make_shared<DividerNode>(Axis::horizontal));
}
View geometryReader(std::function<View(QSizeF)> content) {
    return View(std::make_shared<GeometryReaderNode>(std::move(content)));
}
View environmentReader(std::function<View(const Environment&)> content) {
    return View(std::make_shared<EnvReaderNode>(std::move(content)));
}
View viewThatFits(Views candidates) {
    return View(std::make_shared<ViewThatFitsNode>(std::move(candidates)));
}
View customLayout(CustomLayout layout, Views children) {
    return View(std::make_shared<CustomLayoutNode>(std::move(layout), std::move(children)));
}

// ---------------------------------------------------------------------------
// Hit testing and visiting

namespace {

// The point is in the coordinates n's own rectangle uses, and toRoot maps those back to the root.
// A node's transform affects its children but not its own rectangle, so the children are tested
// with the converted point and the node with the original one.
bool hitRec(const Placed& n, QPointF pt, const QTransform& toRoot,
            const std::function<bool(const Placed&)>& want, Hit& out) {
    QPointF local = pt;
    QTransform childToRoot = toRoot;
    if (auto t = n.node->childTransform(n)) {
        bool ok = false;
        QTransform inv = t->inverted(&ok);
        // A transform that cannot be inverted, such as a scale of 0, leaves nothing visible to
        // hit, so the node and its subtree are skipped.
        if (!ok) return false;
        local = inv.map(pt);
        // Qt multiplies from left to right: a child's point goes through this node's transform
        // first and then on to the root.
        childToRoot = *t * toRoot;
    }
    // Goes backwards through the drawing order, so the child painted on top is asked first.
    // Children are tried even when the point is outside this node's rectangle, because they may
    // overflow it.
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
        if (hitRec(*it, local, childToRoot, want, out)) return true;
    // Comes after the children, so the deepest accepted node wins. A node refused by want does not
    // block the search: its siblings and ancestors are still tried.
    if (n.rect.contains(pt) && want(n)) {
        // Points into the placed tree, so the hit must not be used once that tree is destroyed or
        // changed.
        out.placed = &n;
        out.local = pt;
        out.toRoot = toRoot;
        return true;
    }
    return false;
}

void visitRec(const Placed& n, const QTransform& toRoot,
              const std::function<void(const Placed&, const QTransform&)>& f) {
    // Parents are reported before their children, and children in drawing order. The transform
    // passed is the one for the node's own rectangle, without the node's own childTransform.
    f(n, toRoot);
    QTransform childToRoot = toRoot;
    if (auto t = n.node->childTransform(n)) childToRoot = *t * toRoot;
    for (const auto& c : n.children) visitRec(c, childToRoot, f);
}

}  // namespace

Hit hitTest(const Placed& root, QPointF point, const std::function<bool(const Placed&)>& want) {
    // If nothing accepts the point, the Hit is returned as it was constructed.
    Hit h;
    hitRec(root, point, QTransform(), want, h);
    return h;
}

void visit(const Placed& root, const std::function<void(const Placed&, const QTransform&)>& f) {
    visitRec(root, QTransform(), f);
}

// Finds a text with exactly this string, or a view given it by accessibilityLabel. If several
// match, the first in visiting order is returned, so a parent's label comes before matching text
// inside it.
std::optional<QRectF> frameOf(const Placed& root, const QString& s) {
    std::optional<QRectF> found;
    visit(root, [&](const Placed& n, const QTransform& t) {
        // visit has no way to stop early, so the remaining nodes are passed over once a match is
        // found.
        if (found) return;
        if (auto* tn = dynamic_cast<const TextNode*>(n.node.get()); tn && tn->string() == s)
            found = t.mapRect(n.rect);
        // Help texts, values and headings are InfoNodes as well, so the kind has to be checked.
        // The rectangle is mapped to root coordinates, which includes any scaling by ancestors.
        if (auto* in = dynamic_cast<const InfoNode*>(n.node.get());
            in && in->kind() == InfoNode::Kind::label && in->string() == s)
            found = t.mapRect(n.rect);
    });
    return found;
}

}  // namespace orvel::ui
