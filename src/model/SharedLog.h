#pragma once

// A sequence whose copies share their elements: a copy costs two indices and a reference, and
// appending to a copy that ends where the shared storage ends writes in place. Elements, once
// written, never change, so a copy taken earlier (a published history, a writer's snapshot on
// another thread) keeps seeing exactly what it saw. Appending to an older copy, or past the
// storage's room, moves that copy to storage of its own. Elements must be trivially copyable.
//
//   SharedLog<int> a{1, 2};
//   SharedLog<int> b = a;   // shares a's storage
//   b.push_back(3);         // in place: a still holds 1, 2
//   a.push_back(4);         // a is behind the storage's end: copied, then appended

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace orvel {

template <class T>
class SharedLog {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

  public:
    using value_type = T;
    using size_type = std::size_t;
    using const_iterator = const T*;
    using iterator = const T*;

    SharedLog() = default;
    SharedLog(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
    explicit SharedLog(const std::vector<T>& items) {
        assign(items.data(), items.data() + items.size());
    }
    SharedLog& operator=(std::initializer_list<T> items) {
        assign(items.begin(), items.end());
        return *this;
    }

    const T* begin() const { return store_ ? store_->at(first_) : nullptr; }
    const T* end() const { return store_ ? store_->at(last_) : nullptr; }
    std::size_t size() const { return last_ - first_; }
    bool empty() const { return last_ == first_; }
    const T& operator[](std::size_t i) const { return *store_->at(first_ + i); }
    const T& front() const { return *begin(); }
    const T& back() const { return *(end() - 1); }
    const T* data() const { return begin(); }

    void push_back(const T& item) {
        std::size_t expected = last_;
        // Claims the next slot only when no other copy has taken it.
        if (!store_ || last_ == store_->capacity ||
            !store_->used.compare_exchange_strong(expected, last_ + 1, std::memory_order_acq_rel))
            moveToOwnStore(size() + size() / 2 + 16);
        ::new (static_cast<void*>(store_->at(last_))) T(item);
        ++last_;
    }
    void pop_back() { --last_; }
    // Leaves out the first `count` elements (no more than there are).
    void dropFront(std::size_t count) { first_ += count < size() ? count : size(); }
    // Leaves out the element at `at`, copying what remains.
    void erase(const T* at) {
        std::vector<T> kept(begin(), at);
        kept.insert(kept.end(), at + 1, end());
        assign(kept.data(), kept.data() + kept.size());
    }
    void clear() { *this = SharedLog(); }
    // A copy in storage of its own: appending to it never makes another copy move.
    SharedLog detached() const {
        SharedLog out;
        out.assign(begin(), end());
        return out;
    }

    // Whether both copies share their storage (for tests of the sharing).
    bool sharesStorageWith(const SharedLog& other) const { return store_ == other.store_; }

    friend bool operator==(const SharedLog& a, const SharedLog& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!(a[i] == b[i])) return false;
        return true;
    }

  private:
    struct Store {
        explicit Store(std::size_t room)
            : capacity(room), cells(std::allocator<T>().allocate(room)) {}
        ~Store() { std::allocator<T>().deallocate(cells, capacity); }
        Store(const Store&) = delete;
        Store& operator=(const Store&) = delete;
        T* at(std::size_t i) const { return cells + i; }

        const std::size_t capacity;
        T* const cells;  // written once each, in order; never moved
        std::atomic<std::size_t> used{0};
    };

    void assign(const T* from, const T* to) {
        const auto count = static_cast<std::size_t>(to - from);
        auto store = std::make_shared<Store>(count + count / 2 + 16);
        for (std::size_t i = 0; i < count; ++i) ::new (static_cast<void*>(store->at(i))) T(from[i]);
        store->used.store(count, std::memory_order_release);
        store_ = std::move(store);
        first_ = 0;
        last_ = count;
    }

    // The elements move to a store of `room` cells that only this copy uses so far.
    void moveToOwnStore(std::size_t room) {
        auto store = std::make_shared<Store>(room);
        const std::size_t count = size();
        for (std::size_t i = 0; i < count; ++i)
            ::new (static_cast<void*>(store->at(i))) T(*store_->at(first_ + i));
        // The slot the caller writes next is claimed here.
        store->used.store(count + 1, std::memory_order_release);
        store_ = std::move(store);
        first_ = 0;
        last_ = count;
    }

    std::shared_ptr<Store> store_;
    std::size_t first_ = 0;
    std::size_t last_ = 0;
};

}  // namespace orvel
