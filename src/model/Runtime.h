#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "sources/Date.h"

namespace orvel {

// A repeating timer started by a Runtime. It keeps firing for the life of the runtime;
// dropping the handle does not stop it, so callbacks must hold their owner weakly.
class RepeatingTimer {
  public:
    virtual ~RepeatingTimer() = default;
    virtual std::chrono::milliseconds period() const = 0;
};

// What the model runs on: a clock, the main thread, repeating timers, background work and
// the wake-from-sleep notification. Every method is called on the main thread; every
// callback except a background `work` runs on the main thread.
class Runtime {
  public:
    using Task = std::function<void()>;

    virtual ~Runtime() = default;

    virtual Date now() const = 0;

    // Runs fn on the main thread once it is next free (never inside this call).
    virtual void post(Task fn) = 0;

    // Calls fn on the main thread every period, the first time one period from now.
    virtual std::shared_ptr<RepeatingTimer> startRepeating(std::chrono::milliseconds period,
                                                           Task fn) = 0;

    // Runs work on a worker thread, then onMainThread on the main thread. Everything work
    // wrote is visible to onMainThread.
    virtual void runInBackground(Task work, Task onMainThread) = 0;

    // Calls fn on the main thread after each wake from sleep. Never unregistered.
    virtual void onWake(Task fn) = 0;

    // Runs work() on a worker and hands its result to then(result) on the main thread.
    template <class Work, class Then>
    void background(Work work, Then then) {
        using Result = std::decay_t<std::invoke_result_t<Work&>>;
        auto result = std::make_shared<std::optional<Result>>();
        runInBackground([result, work = std::move(work)]() mutable { result->emplace(work()); },
                        [result, then = std::move(then)]() mutable { then(std::move(**result)); });
    }
};

}  // namespace orvel
