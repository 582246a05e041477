// The tables a layout pass keeps its results in.
#pragma once

#include <QtGlobal>

#include <sys/mman.h>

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

// Large tables in pages of their own, smaller ones from the heap. The expanded panel's tables
// run to hundreds of kilobytes and are made and dropped as it opens and closes: kept out of
// the heap, the memory goes back to the system when they are dropped, and they leave no holes
// there that stay resident.
template <class T>
struct MappedAllocator {
    using value_type = T;
    static constexpr std::size_t kMappedFrom = 128 * 1024;

    MappedAllocator() = default;
    template <class U>
    MappedAllocator(const MappedAllocator<U>&) {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kMappedFrom) return std::allocator<T>().allocate(n);
        void* p =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kMappedFrom)
            std::allocator<T>().deallocate(p, n);
        else
            ::munmap(p, bytes);
    }
    template <class U>
    bool operator==(const MappedAllocator<U>&) const {
        return true;
    }
};

// Unspecified is a value no real proposal takes (negative lengths can occur).
inline qreal enc(const std::optional<qreal>& v) {
    return v ? *v : std::numeric_limits<qreal>::lowest();
}

// A pass's results by PassKey. Open addressing with linear probing: a pass stores tens of
// thousands of small results, and a node-based map paid an allocation for each. Slots carry the
// pass that last used them: nextPass() lets the results of the pass just ended be found once more
// (and so kept) by the next one, clear() forgets them all; neither gives back the slots.
//
// Keys are addresses. A result is only ever found while what its key points to is alive: the
// caller keeps the nodes and environments of the previous pass alive through the next one, and a
// result the next pass did not use is gone after it.
template <class V>
class PassCache {
  public:
    // Slots are there from the start, so a lookup never asks whether they are.
    explicit PassCache(std::size_t initialSlots)  // a power of two
        : slots_(initialSlots), mask_(initialSlots - 1), minSlots_(initialSlots) {}
    ~PassCache() {
        destroyValues([](const Slot&) { return true; });
    }
    PassCache(const PassCache&) = delete;
    PassCache& operator=(const PassCache&) = delete;

    // A result of the previous pass that is found belongs to this pass from then on.
    const V* find(const PassKey& k) {
        for (std::size_t i = hashOf(k) & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (!live(s)) return nullptr;
            if (s.key == k) {
                if (s.gen != gen_) {
                    s.gen = gen_;
                    ++current_;
                }
                return s.value();
            }
        }
    }

    void insert(const PassKey& k, V v) {
        // Three quarters full at most: probes stay short, and the expanded panel's two passes
        // fit in half the memory a half-full table takes.
        if ((count_ + 1) * 4 > slots_.size() * 3) grow();
        for (std::size_t i = hashOf(k) & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (!live(s)) {
                put(s, k, std::move(v));
                ++count_;
                ++current_;
                return;
            }
            if (s.key == k) {
                *s.value() = std::move(v);
                if (s.gen != gen_) {
                    s.gen = gen_;
                    ++current_;
                }
                return;
            }
        }
    }

    std::size_t slotCount() const { return slots_.size(); }

    // Starts the next pass: what this one used stays findable through it, the rest goes.
    // A table that a large pass grew and later passes use a sliver of shrinks back: its
    // lookups then stay in the processor's caches.
    void nextPass() {
        destroyValues([this](const Slot& s) { return s.gen + 1 == gen_; });
        count_ = current_;
        current_ = 0;
        advance(1);
        if (slots_.size() > minSlots_ && count_ * 16 <= slots_.size()) {
            std::size_t n = minSlots_;
            while (n < count_ * 4) n *= 2;
            rehash(n);
        }
    }

    void clear() {
        destroyValues([](const Slot&) { return true; });
        count_ = current_ = 0;
        advance(2);
    }

  private:
    struct Slot {
        PassKey key{};
        alignas(V) unsigned char storage[sizeof(V)]{};
        std::uint32_t gen = 0;
        bool holds = false;  // a V lives in storage (only told for non-trivial V)
        V* value() { return std::launder(reinterpret_cast<V*>(storage)); }
        const V* value() const { return std::launder(reinterpret_cast<const V*>(storage)); }
    };
    static constexpr bool kTrivial = std::is_trivially_destructible_v<V>;

    // Of this pass or of the one before.
    bool live(const Slot& s) const { return s.gen == gen_ || s.gen + 1 == gen_; }

    void put(Slot& s, const PassKey& k, V v) {
        if constexpr (!kTrivial)
            if (s.holds) s.value()->~V();
        s.key = k;
        ::new (static_cast<void*>(s.storage)) V(std::move(v));
        s.gen = gen_;
        s.holds = true;
    }

    template <class Which>
    void destroyValues(Which which) {
        if constexpr (!kTrivial) {
            for (auto& s : slots_)
                if (s.holds && which(s)) {
                    s.value()->~V();
                    s.holds = false;
                }
        }
    }

    void advance(std::uint32_t by) {
        if (gen_ > std::numeric_limits<std::uint32_t>::max() - 4) {
            // Wrapped: no stale slot may pass for a live one. Only the live move along.
            for (auto& s : slots_) s.gen = live(s) ? (s.gen == gen_ ? 3u : 2u) : 0u;
            gen_ = 3;
        }
        gen_ += by;
    }

    void grow() { rehash(slots_.size() * 2); }

    void rehash(std::size_t slotCount) {
        Slots old = std::move(slots_);
        slots_.assign(slotCount, Slot{});
        mask_ = slots_.size() - 1;
        for (auto& s : old) {
            if (live(s)) {
                std::size_t i = hashOf(s.key) & mask_;
                while (live(slots_[i])) i = (i + 1) & mask_;
                Slot& to = slots_[i];
                to.key = s.key;
                ::new (static_cast<void*>(to.storage)) V(std::move(*s.value()));
                to.gen = s.gen;
                to.holds = true;
            }
            if (kTrivial || s.holds) s.value()->~V();
        }
    }

    using Slots = std::vector<Slot, MappedAllocator<Slot>>;
    Slots slots_;
    std::size_t mask_;
    std::size_t minSlots_;
    std::size_t count_ = 0;    // live slots: this pass's and the last one's
    std::size_t current_ = 0;  // this pass's
    // Empty slots are of pass 0, which is never this pass nor the one before.
    std::uint32_t gen_ = 2;
};

}  // namespace orvel::ui::detail
