// The tables a layout pass keeps its results in.
#pragma once

#include <QSizeF>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace orvel::ui::detail {

// What a per-pass result is looked up by: a node, an environment and a size
// (a proposal, lowest() standing for unspecified).
struct PassKey {
    const void* node;
    const void* env;
    qreal w, h;
    bool operator==(const PassKey& o) const {
        return node == o.node && env == o.env && w == o.w && h == o.h;
    }
};

inline std::uint64_t bitsOf(qreal v) {
    if (v == 0) v = 0;  // -0 and 0 are the same length
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline std::uint64_t hashOf(const PassKey& k) {
    std::uint64_t h =
        std::uint64_t(reinterpret_cast<std::uintptr_t>(k.node)) * 0x9E3779B97F4A7C15ULL;
    h ^= std::uint64_t(reinterpret_cast<std::uintptr_t>(k.env)) * 0xC2B2AE3D27D4EB4FULL;
    h ^= bitsOf(k.w) * 0x165667B19E3779F9ULL;
    h ^= bitsOf(k.h) * 0xD6E8FEB86659FD93ULL;
    return h ^ (h >> 29) ^ (h >> 41);
}

// Open addressing with linear probing: a pass stores tens of thousands of
// small results, and a node-based map paid an allocation for each.
template <class V>
class PassMap {
  public:
    explicit PassMap(size_t initial) : initial_(initial) {}
    const V* find(const PassKey& k) const {
        if (slots_.empty()) return nullptr;
        for (size_t i = hashOf(k) & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (!s.value) return nullptr;
            if (s.key == k) return &*s.value;
        }
    }
    V& insert(const PassKey& k, V v) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        for (size_t i = hashOf(k) & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (!s.value) {
                s.key = k;
                s.value.emplace(std::move(v));
                ++count_;
                return *s.value;
            }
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
        slots_.resize(old.empty() ? initial_ : old.size() * 2);
        mask_ = slots_.size() - 1;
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
    const QSizeF* find(const PassKey& k) const {
        for (size_t i = hashOf(k) & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.gen != gen_) return nullptr;
            if (s.key == k) return &s.size;
        }
    }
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
        t->clear();
        return t;
    }
    static void release(std::unique_ptr<SizeTable> t) {
        if (t && freeTables().size() < 4) freeTables().push_back(std::move(t));
    }

  private:
    struct Slot {
        PassKey key{};
        QSizeF size{};
        std::uint32_t gen = 0;  // the slot is used when it is the table's generation
    };
    static std::vector<std::unique_ptr<SizeTable>>& freeTables() {
        static thread_local std::vector<std::unique_ptr<SizeTable>> pool;
        return pool;
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        const std::uint32_t oldGen = gen_;
        slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
        mask_ = slots_.size() - 1;
        count_ = 0;
        gen_ = 1;
        for (const auto& s : old)
            if (s.gen == oldGen) insert(s.key, s.size);
    }
    std::vector<Slot> slots_ = std::vector<Slot>(1024);
    std::uint32_t gen_ = 1;
    size_t mask_ = 1023;
    size_t count_ = 0;
};

// Unspecified is a value no real proposal takes (negative lengths can occur).
inline qreal enc(const std::optional<qreal>& v) {
    return v ? *v : std::numeric_limits<qreal>::lowest();
}

}  // namespace orvel::ui::detail
