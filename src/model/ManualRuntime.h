#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "model/Runtime.h"

namespace orvel {

// A runtime driven by hand, for tests and simulated time: the clock moves only when told,
// posted actions and background tasks run only when asked, and wake is fired by hand.
// Single-threaded.
class ManualRuntime : public Runtime {
  public:
    explicit ManualRuntime(Date start = Date(std::chrono::seconds(1'800'000'000))) : now_(start) {}

    Date now() const override { return now_; }

    void post(Task fn) override { posted_.push_back(std::move(fn)); }

    std::shared_ptr<RepeatingTimer> startRepeating(std::chrono::milliseconds period,
                                                   Task fn) override {
        auto timer = std::make_shared<Timer>(period, now_ + period, std::move(fn));
        timers_.push_back(timer);
        return timer;
    }

    void runInBackground(Task work, Task onMainThread) override {
        background_.push_back({std::move(work), std::move(onMainThread)});
    }

    void onWake(Task fn) override { wake_.push_back(std::move(fn)); }

    // Moves the clock forward, firing each due timer at its own time, earliest first
    // (ties in the order the timers were started).
    void advance(std::chrono::milliseconds by) {
        const Date target = now_ + by;
        for (;;) {
            std::shared_ptr<Timer> next;
            for (const auto& t : timers_)
                if (t->due <= target && (!next || t->due < next->due)) next = t;
            if (!next) break;
            now_ = next->due;
            next->due += next->period_;
            next->fn();
        }
        now_ = target;
    }

    // Moves the clock as a sleeping machine does: the timers do not fire meanwhile and
    // resume their rhythm from the new time.
    void sleep(std::chrono::milliseconds by) {
        now_ += by;
        for (auto& t : timers_) t->due += by;
    }

    // Runs posted actions, including the ones they post, until none is left.
    std::size_t runPosted() {
        std::size_t count = 0;
        while (!posted_.empty()) {
            Task fn = std::move(posted_.front());
            posted_.pop_front();
            fn();
            ++count;
        }
        return count;
    }

    // advance, then run what the timers posted.
    void advanceAndRun(std::chrono::milliseconds by) {
        advance(by);
        runPosted();
    }

    std::size_t postedCount() const { return posted_.size(); }
    std::size_t backgroundCount() const { return background_.size(); }

    // Runs the background task at that index (in starting order among those pending) and
    // then its main-thread hand-back.
    void completeBackground(std::size_t index = 0) {
        auto task = std::move(background_.at(index));
        background_.erase(background_.begin() + static_cast<std::ptrdiff_t>(index));
        task.work();
        task.then();
    }

    void completeAllBackground() {
        while (!background_.empty()) completeBackground(0);
    }

    void fireWake() {
        const auto handlers = wake_;
        for (const auto& fn : handlers) fn();
    }

    std::size_t timerCount() const { return timers_.size(); }

  private:
    struct Timer : RepeatingTimer {
        Timer(std::chrono::milliseconds period, Date due, Task fn)
            : period_(period), due(due), fn(std::move(fn)) {}
        std::chrono::milliseconds period() const override { return period_; }
        std::chrono::milliseconds period_;
        Date due;
        Task fn;
    };
    struct Background {
        Task work;
        Task then;
    };

    Date now_;
    std::deque<Task> posted_;
    std::vector<std::shared_ptr<Timer>> timers_;
    std::vector<Background> background_;
    std::vector<Task> wake_;
};

}  // namespace orvel
