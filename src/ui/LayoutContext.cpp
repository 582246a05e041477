// The layout pass: measuring, placing, and what a pass remembers.
#include "ui/LayoutCache.h"
#include "ui/Nodes.h"

#include <algorithm>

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

struct LayoutContext::Impl {
    ~Impl() { SizeCachePool::ofThisThread().giveBack(std::move(sizes)); }
    std::unique_ptr<SizeCache> sizes = SizeCachePool::ofThisThread().take();
    PassCache<View> built{64};
    PassCache<Environment> envs{1024};
    PassCache<std::shared_ptr<const void>> memos{1024};
    std::vector<Environment> keep;  // environments stay alive for stable identities
};

LayoutContext::LayoutContext() : d_(std::make_unique<Impl>()) {}

void releaseLayoutTables() {
    SizeCachePool::ofThisThread().release();
}
LayoutContext::~LayoutContext() = default;

QSizeF LayoutContext::measure(const View& v, const Proposal& p, const Environment& env) {
    const PassKey k{v.node(), env.identity(), enc(p.width), enc(p.height)};
    if (const QSizeF* hit = d_->sizes->find(k)) return *hit;
    QSizeF s = v.node()->sizeThatFits(p, *this, env);
    d_->sizes->insert(k, s);
    return s;
}

std::optional<qreal> LayoutContext::firstBaseline(const View& v, QSizeF size,
                                                  const Environment& env) {
    return v.node()->firstBaseline(size, *this, env);
}
std::optional<qreal> LayoutContext::lastBaseline(const View& v, QSizeF size,
                                                 const Environment& env) {
    return v.node()->lastBaseline(size, *this, env);
}

Placed LayoutContext::place(const View& v, const QRectF& r, const Environment& env,
                            std::uint64_t id, std::optional<Proposal> proposal) {
    Placed pl;
    pl.node = v.shared();
    pl.rect = r;
    pl.env = env;
    pl.id = id;
    std::vector<ChildPlacement> out;
    v.node()->placeChildren(r, proposal.value_or(Proposal::exactly(r.size())), *this, env, out);
    pl.children.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i)
        pl.children.push_back(
            place(out[i].view, out[i].rect, out[i].env, childId(id, i), out[i].proposal));
    return pl;
}

Placed LayoutContext::layoutRoot(const View& root, QSizeF size, const Environment& env) {
    d_->keep.push_back(env);
    QSizeF s = measure(root, Proposal::exactly(size), env);
    QRectF r((size.width() - s.width()) / 2, (size.height() - s.height()) / 2, s.width(),
             s.height());
    return place(root, r, env, 1, Proposal::exactly(size));
}

std::shared_ptr<const void> LayoutContext::memo(const Node* key, const Environment& env,
                                                const Proposal& p) const {
    const auto* hit = d_->memos.find(PassKey{key, env.identity(), enc(p.width), enc(p.height)});
    return hit ? *hit : nullptr;
}

void LayoutContext::storeMemo(const Node* key, const Environment& env, const Proposal& p,
                              std::shared_ptr<const void> value) {
    d_->memos.insert(PassKey{key, env.identity(), enc(p.width), enc(p.height)}, std::move(value));
}

Environment LayoutContext::derive(const Node* key, const Environment& parent,
                                  const std::function<void(Environment&)>& change) {
    const PassKey k{key, parent.identity(), 0, 0};
    if (const Environment* hit = d_->envs.find(k)) return *hit;
    Environment e = parent;
    change(e);
    d_->envs.insert(k, e);
    return e;
}

View LayoutContext::built(const Node* key, const Environment& env, QSizeF extra,
                          const std::function<View()>& make) {
    const PassKey k{key, env.identity(), extra.width(), extra.height()};
    if (const View* hit = d_->built.find(k)) return *hit;
    View v = make();
    d_->built.insert(k, v);
    return v;
}

}  // namespace orvel::ui
