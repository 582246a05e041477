#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvel {

// Keeps a subscription alive; destroying or cancelling it ends the deliveries. Safe to
// outlive what it subscribed to.
class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto c = std::exchange(cancel_, nullptr)) c();
    }

  private:
    std::function<void()> cancel_;
};

// A list of callbacks. A callback may subscribe or cancel (itself or others) while being
// called; one cancelled during a delivery is not called afterwards.
template <class... Args>
class Listeners {
  public:
    using Fn = std::function<void(const Args&...)>;

    Subscription add(Fn fn) {
        auto slot = std::make_shared<Slot>(Slot{std::move(fn), true});
        slots_->push_back(slot);
        std::weak_ptr<std::vector<std::shared_ptr<Slot>>> list = slots_;
        std::weak_ptr<Slot> weakSlot = slot;
        return Subscription([list, weakSlot] {
            auto s = weakSlot.lock();
            if (!s) return;
            s->active = false;
            if (auto l = list.lock()) std::erase(*l, s);
        });
    }

    void send(const Args&... args) const {
        const auto current = *slots_;
        for (const auto& slot : current)
            if (slot->active) slot->fn(args...);
    }

    bool empty() const { return slots_->empty(); }

  private:
    struct Slot {
        Fn fn;
        bool active;
    };
    std::shared_ptr<std::vector<std::shared_ptr<Slot>>> slots_ =
        std::make_shared<std::vector<std::shared_ptr<Slot>>>();
};

// An object-wide "about to change" signal.
using Signal = Listeners<>;

// A stream of values: subscribing with a sink returns the token that keeps it alive.
template <class T>
class Publisher {
  public:
    using Subscriber = std::function<void(const T&)>;
    using Value = T;

    explicit Publisher(std::function<Subscription(Subscriber)> subscribe)
        : subscribe_(std::move(subscribe)) {}

    Subscription sink(Subscriber fn) const { return subscribe_(std::move(fn)); }

    template <class F>
    auto map(F f) const {
        using U = std::decay_t<std::invoke_result_t<F&, const T&>>;
        return Publisher<U>([up = *this, f](typename Publisher<U>::Subscriber down) {
            return up.sink([f, down](const T& v) { down(f(v)); });
        });
    }

    // Drops a value equal to the one delivered just before it (per subscription).
    Publisher<T> removeDuplicates() const {
        return Publisher<T>([up = *this](Subscriber down) {
            auto last = std::make_shared<std::optional<T>>();
            return up.sink([last, down](const T& v) {
                if (*last && **last == v) return;
                *last = v;
                down(v);
            });
        });
    }

  private:
    std::function<Subscription(Subscriber)> subscribe_;
};

// Emits the pair of latest values once both streams have delivered, then on every delivery
// of either.
template <class A, class B>
Publisher<std::pair<A, B>> combineLatest(const Publisher<A>& a, const Publisher<B>& b) {
    using Pair = std::pair<A, B>;
    return Publisher<Pair>([a, b](typename Publisher<Pair>::Subscriber down) {
        struct State {
            std::optional<A> a;
            std::optional<B> b;
        };
        auto state = std::make_shared<State>();
        auto deliver = [state, down] {
            if (state->a && state->b) down(Pair(*state->a, *state->b));
        };
        auto both = std::make_shared<std::pair<Subscription, Subscription>>();
        both->first = a.sink([state, deliver](const A& v) {
            state->a = v;
            deliver();
        });
        both->second = b.sink([state, deliver](const B& v) {
            state->b = v;
            deliver();
        });
        return Subscription([both] {
            both->first.cancel();
            both->second.cancel();
        });
    });
}

// An observable property. Assigning first fires the owner's will-change signal and delivers
// the new value to the property's stream, and only then stores it: a subscriber sees the new
// value while the property still holds the old one.
template <class T>
class Published {
  public:
    // didSet, when given, runs after every assignment with the previous value.
    Published(const Signal& willChange, T initial,
              std::function<void(const T& previous)> didSet = nullptr)
        : willChange_(&willChange),
          state_(std::make_shared<State>(State{std::move(initial), {}})),
          didSet_(std::move(didSet)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return state_->value; }
    const T& operator*() const { return state_->value; }
    const T* operator->() const { return &state_->value; }

    void set(T value) {
        willChange_->send();
        state_->changes.send(value);
        if (didSet_) {
            T previous = std::exchange(state_->value, std::move(value));
            didSet_(previous);
        } else {
            state_->value = std::move(value);
        }
    }

    // Delivers the current value at once, then every assigned value before it is stored.
    Publisher<T> stream() const {
        std::weak_ptr<State> weak = state_;
        return Publisher<T>([weak](typename Publisher<T>::Subscriber fn) {
            auto state = weak.lock();
            if (!state) return Subscription();
            fn(state->value);
            return state->changes.add(std::move(fn));
        });
    }

  private:
    struct State {
        T value;
        Listeners<T> changes;
    };
    const Signal* willChange_;
    std::shared_ptr<State> state_;
    std::function<void(const T&)> didSet_;
};

}  // namespace orvel
