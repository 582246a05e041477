#include "platform/simulated/SimulatedTime.h"

#include <algorithm>
#include <utility>

namespace orvel {

namespace {
// Finer than every timer's period, so each fires at its own moment.
constexpr std::chrono::milliseconds kGrain{1000};
}  // namespace

SimulatedTime::SimulatedTime(std::shared_ptr<SimulatedMac> mac)
    : mac_(std::move(mac)), runtime_(std::make_shared<ManualRuntime>(mac_->now())) {
    // Started before the model's timers, so at every shared moment the machine moves first
    // and the model reads what it has become.
    std::weak_ptr<SimulatedMac> weak = mac_;
    runtime_->startRepeating(SimulatedMac::kStepPeriod, [weak] {
        if (auto mac = weak.lock())
            mac->step(std::chrono::duration<double>(SimulatedMac::kStepPeriod).count());
    });
    model_ = BatteryModel::create(runtime_, mac_);
    settle();
}

void SimulatedTime::pass(std::chrono::milliseconds duration) {
    while (duration.count() > 0) {
        const auto by = std::min(duration, kGrain);
        runtime_->advance(by);
        duration -= by;
        settle();
    }
}

void SimulatedTime::showDetails() {
    model_->detailsVisible.set(true);
    settle();
}

void SimulatedTime::settle() {
    while (runtime_->postedCount() > 0 || runtime_->backgroundCount() > 0) {
        runtime_->runPosted();
        runtime_->completeAllBackground();
    }
}

}  // namespace orvel
