// The layout pass: measuring, placing, and what a pass remembers.
#include "ui/LayoutCache.h"
#include "ui/Nodes.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace orvel::ui {

using namespace detail;

namespace {

using SizeCache = PassCache<QSizeF>;

// Measured sizes outlive their pass: passes come in quick succession and each stores
// thousands of sizes, so a finished pass hands its table on to the next one.
// Thread rule: one pool per thread, used only by the passes of that thread; a table belongs
// to one pass at a time, so nothing here is shared and nothing needs a lock. A pass made on
// one thread and ended on another leaves its table to the second thread's pool, which is
// harmless. One spare table is kept a thread (passes of a thread seldom overlap), and none
// once released: the size the last pass's table grew to is remembered, so the next table
// starts at that size instead of growing through every smaller one again.
class SizeCachePool {
  public:
    static SizeCachePool& ofThisThread() {
        static thread_local SizeCachePool pool;
        return pool;
    }
    std::unique_ptr<SizeCache> take() {
        if (!spare_) return std::make_unique<SizeCache>(std::max(std::size_t(1024), lastSlots_));
        spare_->clear();
        return std::move(spare_);
    }
    void giveBack(std::unique_ptr<SizeCache> t) {
        if (!t) return;
        lastSlots_ = std::min(t->slotCount(), kMaxSlots);
        if (!spare_ && t->slotCount() <= kMaxSlots) spare_ = std::move(t);
    }
    void release() { spare_.reset(); }

  private:
    // Larger tables (a one-off huge pass) are neither kept nor started at again: 3.7 MB.
    static constexpr std::size_t kMaxSlots = std::size_t(1) << 16;
    std::unique_ptr<SizeCache> spare_;
    std::size_t lastSlots_ = 0;
};

}  // namespace

struct LayoutMemory::Tables {
    explicit Tables(std::unique_ptr<SizeCache> s) : sizes(std::move(s)) {}
    std::unique_ptr<SizeCache> sizes;
    PassCache<View> built{64};
    PassCache<Environment> envs{1024};
    // Environments by their values: a derived environment equal to one already made is that
    // one, so its identity, and every result filed under it, carries over to the next pass.
    PassCache<Environment> byValues{256};
    PassCache<std::shared_ptr<const void>> memos{1024};
    // Baselines, asked of the same views at the same sizes by every stack that aligns them.
    PassCache<std::optional<qreal>> firstBaselines{256}, lastBaselines{256};
    // What this pass's and the last pass's results are filed under, alive until the next pass
    // is over: the roots laid out and every child built at layout time.
    std::vector<View> made, madeBefore;
    std::vector<Environment> rootEnvs, rootEnvsBefore;

    void nextPass() {
        sizes->nextPass();
        built.nextPass();
        envs.nextPass();
        byValues.nextPass();
        memos.nextPass();
        firstBaselines.nextPass();
        lastBaselines.nextPass();
        madeBefore = std::exchange(made, {});
        rootEnvsBefore = std::exchange(rootEnvs, {});
    }
};

LayoutMemory::LayoutMemory() = default;
LayoutMemory::~LayoutMemory() = default;

void LayoutMemory::forget() {
    tables_.reset();
}

struct LayoutContext::Impl {
    explicit Impl(LayoutMemory* memory) {
        if (!memory) {
            own = std::make_unique<LayoutMemory::Tables>(SizeCachePool::ofThisThread().take());
            t = own.get();
            return;
        }
        if (memory->tables_)
            memory->tables_->nextPass();
        else
            memory->tables_ =
                std::make_unique<LayoutMemory::Tables>(std::make_unique<SizeCache>(1024));
        t = memory->tables_.get();
    }
    ~Impl() {
        if (own) SizeCachePool::ofThisThread().giveBack(std::move(own->sizes));
    }
    std::unique_ptr<LayoutMemory::Tables> own;  // a pass without memory
    LayoutMemory::Tables* t = nullptr;
};

LayoutContext::LayoutContext(LayoutMemory* memory) : d_(std::make_unique<Impl>(memory)) {}

void releaseLayoutTables() {
    SizeCachePool::ofThisThread().release();
}
LayoutContext::~LayoutContext() = default;

QSizeF LayoutContext::measure(const View& v, const Proposal& p, const Environment& env) {
    if (v.node()->sizedByChild()) return v.node()->sizeThatFits(p, *this, env);
    const PassKey k{v.node(), env.identity(), enc(p.width), enc(p.height)};
    if (const QSizeF* hit = d_->t->sizes->find(k)) return *hit;
    QSizeF s = v.node()->sizeThatFits(p, *this, env);
    d_->t->sizes->insert(k, s);
    return s;
}

std::optional<qreal> LayoutContext::firstBaseline(const View& v, QSizeF size,
                                                  const Environment& env) {
    const PassKey k{v.node(), env.identity(), size.width(), size.height()};
    if (const auto* hit = d_->t->firstBaselines.find(k)) return *hit;
    const std::optional<qreal> b = v.node()->firstBaseline(size, *this, env);
    d_->t->firstBaselines.insert(k, b);
    return b;
}
std::optional<qreal> LayoutContext::lastBaseline(const View& v, QSizeF size,
                                                 const Environment& env) {
    const PassKey k{v.node(), env.identity(), size.width(), size.height()};
    if (const auto* hit = d_->t->lastBaselines.find(k)) return *hit;
    const std::optional<qreal> b = v.node()->lastBaseline(size, *this, env);
    d_->t->lastBaselines.insert(k, b);
    return b;
}

Placed LayoutContext::place(const View& v, const QRectF& r, const Environment& env,
                            std::uint64_t id, const Proposal& proposal, Placed* previous) {
    // A view is a value and its layout a function of it, its environment, place and proposal.
    if (previous && previous->node == v.shared() && previous->id == id && previous->rect == r &&
        previous->proposal == proposal && previous->env.identity() == env.identity())
        return std::move(*previous);
    Placed pl;
    pl.node = v.shared();
    pl.rect = r;
    pl.env = env;
    pl.id = id;
    pl.proposal = proposal;
    std::vector<ChildPlacement> out;
    v.node()->placeChildren(r, proposal, *this, env, out);
    pl.children.reserve(out.size());
    pl.holdsNative = v.node()->role() == NodeRole::native;
    for (size_t i = 0; i < out.size(); ++i) {
        Placed* before =
            previous && i < previous->children.size() ? &previous->children[i] : nullptr;
        pl.children.push_back(place(out[i].view, out[i].rect, out[i].env, childId(id, i),
                                    out[i].proposal.value_or(Proposal::exactly(out[i].rect.size())),
                                    before));
        pl.holdsNative = pl.holdsNative || pl.children.back().holdsNative;
    }
    return pl;
}

Placed LayoutContext::layoutRoot(const View& root, QSizeF size, const Environment& env,
                                 Placed* previous) {
    d_->t->rootEnvs.push_back(env);
    d_->t->made.push_back(root);
    QSizeF s = measure(root, Proposal::exactly(size), env);
    QRectF r((size.width() - s.width()) / 2, (size.height() - s.height()) / 2, s.width(),
             s.height());
    return place(root, r, env, 1, Proposal::exactly(size), previous);
}

std::shared_ptr<const void> LayoutContext::memo(const Node* key, const Environment& env,
                                                const Proposal& p) const {
    const auto* hit = d_->t->memos.find(PassKey{key, env.identity(), enc(p.width), enc(p.height)});
    return hit ? *hit : nullptr;
}

void LayoutContext::storeMemo(const Node* key, const Environment& env, const Proposal& p,
                              std::shared_ptr<const void> value) {
    d_->t->memos.insert(PassKey{key, env.identity(), enc(p.width), enc(p.height)},
                        std::move(value));
}

Environment LayoutContext::derive(const Node* key, const Environment& parent,
                                  const std::function<void(Environment&)>& change) {
    LayoutMemory::Tables& t = *d_->t;
    const PassKey k{key, parent.identity(), 0, 0};
    if (const Environment* hit = t.envs.find(k)) return *hit;
    Environment e = parent;
    change(e);
    const std::uint64_t h = e.valuesHash();
    const PassKey byValues{reinterpret_cast<const void*>(std::uintptr_t(h)), nullptr, 0, 0};
    if (const Environment* same = t.byValues.find(byValues)) {
        if (same->sameValues(e)) e = *same;
    } else {
        t.byValues.insert(byValues, e);
    }
    t.envs.insert(k, e);
    return e;
}

View LayoutContext::built(const Node* key, const Environment& env, QSizeF extra,
                          const std::function<View()>& make) {
    LayoutMemory::Tables& t = *d_->t;
    const PassKey k{key, env.identity(), extra.width(), extra.height()};
    if (const View* hit = t.built.find(k)) return *hit;
    View v = make();
    t.built.insert(k, v);
    t.made.push_back(v);
    return v;
}

}  // namespace orvel::ui
