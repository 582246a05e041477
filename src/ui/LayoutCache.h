// The tables a layout pass keeps its results in.
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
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

// Unspecified is a value no real proposal takes (negative lengths can occur).
inline qreal enc(const std::optional<qreal>& v) {
    return v ? *v : std::numeric_limits<qreal>::lowest();
}

// A pass's results by PassKey. Open addressing with linear probing: a pass stores tens of
// thousands of small results, and a node-based map paid an allocation for each. Emptied by
// moving on to a new generation, so a table can serve pass after pass without giving back
// its slots; a value lives in its slot only while the slot is of the current generation.
template <class V>
class PassCache {
  public:
    // Slots are there from the start, so a lookup never asks whether they are.
    explicit PassCache(std::size_t initialSlots)  // a power of two
        : slots_(initialSlots), mask_(initialSlots - 1) {}
    ~PassCache() { destroyValues(); }
    PassCache(const PassCache&) = delete;
    PassCache& operator=(const PassCache&) = delete;

    const V* find(const PassKey& k) const {
        for (std::size_t i = hashOf(k) & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.gen != gen_) return nullptr;
            if (s.key == k) return s.value();
        }
    }

    void insert(const PassKey& k, V v) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        for (std::size_t i = hashOf(k) & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.gen != gen_) {
                s.key = k;
                ::new (static_cast<void*>(s.storage)) V(std::move(v));
                s.gen = gen_;
                ++count_;
                return;
            }
            if (s.key == k) {
                *s.value() = std::move(v);
                return;
            }
        }
    }

    std::size_t slotCount() const { return slots_.size(); }

    void clear() {
        destroyValues();
        count_ = 0;
        if (++gen_ == 0) {  // wrapped: no stale slot may pass for a current one
            for (auto& s : slots_) s.gen = 0;
            gen_ = 1;
        }
    }

  private:
    struct Slot {
        PassKey key{};
        alignas(V) unsigned char storage[sizeof(V)]{};
        std::uint32_t gen = 0;
        V* value() { return std::launder(reinterpret_cast<V*>(storage)); }
        const V* value() const { return std::launder(reinterpret_cast<const V*>(storage)); }
    };

    void destroyValues() {
        if constexpr (!std::is_trivially_destructible_v<V>) {
            if (count_ == 0) return;
            for (auto& s : slots_)
                if (s.gen == gen_) s.value()->~V();
        }
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        const std::uint32_t oldGen = gen_;
        slots_.assign(old.size() * 2, Slot{});
        mask_ = slots_.size() - 1;
        count_ = 0;
        gen_ = 1;
        for (auto& s : old) {
            if (s.gen != oldGen) continue;
            insert(s.key, std::move(*s.value()));
            s.value()->~V();
        }
    }

    std::vector<Slot> slots_;
    std::size_t mask_;
    std::size_t count_ = 0;
    std::uint32_t gen_ = 1;
};

}  // namespace orvel::ui::detail
