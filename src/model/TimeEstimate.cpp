#include "model/TimeEstimate.h"

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

// Awake seconds of the usual load past which older discharges count for less: the way a
// machine is used changes over weeks.
constexpr double kHabitMemory = 10 * 3600.0;

}  // namespace

void TimeEstimate::add(const ChargeReading& r) {
    if (!std::isfinite(r.at) || !std::isfinite(r.level)) return;
    const bool sameRun = running_ && r.flow == flow_ && r.unit == unit_ && r.at >= lastAt_;
    if (sameRun) {
        follow(r);
    } else {
        endRun();
        startRun(r);
    }
    estimate();
}

void TimeEstimate::endRun() {
    if (!running_ || flow_ != ChargeFlow::discharging) return;
    const double seen = awake_;
    const double used = moved_;
    if (seen < tuning_.habitMinimum || !(used > 0)) return;
    if (habitAwake_ > 0 && habitUnit_ != unit_) habitMoved_ = habitAwake_ = 0;
    habitUnit_ = unit_;
    if (habitAwake_ > kHabitMemory) {
        const double keep = kHabitMemory / habitAwake_;
        habitMoved_ *= keep;
        habitAwake_ *= keep;
    }
    habitMoved_ += used;
    habitAwake_ += seen;
}

void TimeEstimate::startRun(const ChargeReading& r) {
    running_ = true;
    flow_ = r.flow;
    unit_ = r.unit;
    lastAt_ = r.at;
    level_ = r.level;
    full_ = r.full;
    awake_ = moved_ = 0;
    lastChange_ = changeInterval_ = 0;
    // The count starts at the first reading: a counter held after plug-out and then caught
    // up in one step still gives the right mean once it has moved.
    marks_.assign(1, Mark{});
    meter_.clear();
    meterSum_ = meterWeight_ = 0;
    if (resolutionUnit_ != unit_) {
        resolution_ = 0;
        resolutionUnit_ = unit_;
    }
    // The meter reads the present load at once: a figure from the first reading on.
    if (r.watts && unit_ == ChargeUnit::wattHours && std::isfinite(*r.watts)) {
        const double sign = flow_ == ChargeFlow::charging ? -1 : 1;
        meter_.push_back({0, sign * *r.watts, 1});
        meterSum_ = sign * *r.watts;
        meterWeight_ = 1;
    }
}

void TimeEstimate::follow(const ChargeReading& r) {
    const double dt = r.at - lastAt_;
    lastAt_ = r.at;
    full_ = r.full;
    if (dt > tuning_.sleepGap) {
        // Asleep: the count goes on from the level it woke at.
        level_ = r.level;
        return;
    }
    awake_ += dt;
    const double sign = flow_ == ChargeFlow::charging ? -1 : 1;
    if (r.watts && unit_ == ChargeUnit::wattHours && std::isfinite(*r.watts) && dt > 0) {
        meter_.push_back({awake_, sign * *r.watts, dt});
        meterSum_ += sign * *r.watts * dt;
        meterWeight_ += dt;
    }
    while (!meter_.empty() && meter_.front().awake < awake_ - tuning_.longWindow) {
        meterSum_ -= meter_.front().watts * meter_.front().weight;
        meterWeight_ -= meter_.front().weight;
        meter_.pop_front();
    }
    if (meter_.empty()) meterSum_ = meterWeight_ = 0;

    if (r.level == level_) return;
    const double step = std::fabs(r.level - level_);
    if (resolution_ == 0 || step < resolution_) resolution_ = step;
    moved_ += sign * (level_ - r.level);
    level_ = r.level;
    markChange();
}

void TimeEstimate::markChange() {
    if (awake_ > lastChange_) changeInterval_ = awake_ - lastChange_;
    lastChange_ = awake_;
    marks_.push_back({awake_, moved_});
    while (marks_.size() > 2 && marks_[1].awake <= awake_ - 2 * tuning_.longWindow)
        marks_.pop_front();
}

std::optional<TimeEstimate::Rate> TimeEstimate::counted(double window) const {
    if (marks_.size() < 2) return std::nullopt;
    // Between two changes the count is exact; a counter that has stood still for well over
    // its usual interval means the load fell, and then the present is the end.
    Mark end = marks_.back();
    if (awake_ - end.awake > 2 * changeInterval_) end = {awake_, moved_};
    const auto after = std::upper_bound(marks_.begin(), marks_.end(), end.awake - window,
                                        [](double t, const Mark& m) { return t < m.awake; });
    auto start = after == marks_.begin() ? marks_.begin() : after - 1;
    const double fewest = tuning_.minSteps * resolution_;
    while (start != marks_.begin() && end.moved - start->moved < fewest &&
           start->awake > end.awake - tuning_.longWindow)
        --start;
    const double span = end.awake - start->awake;
    if (span < tuning_.firstSpan) return std::nullopt;
    return Rate{(end.moved - start->moved) / span, span};
}

std::optional<double> TimeEstimate::meterRate(double window) const {
    if (!(meterWeight_ > 0)) return std::nullopt;
    if (window >= tuning_.longWindow) return meterSum_ / meterWeight_ / 3600;
    double sum = 0, weight = 0;
    for (auto it = meter_.rbegin(); it != meter_.rend() && it->awake >= awake_ - window; ++it) {
        sum += it->watts * it->weight;
        weight += it->weight;
    }
    if (!(weight > 0)) return std::nullopt;
    return sum / weight / 3600;  // watt-hours a second
}

std::optional<double> TimeEstimate::pooledRate() const {
    // Without a meter the counter is the only measure of the present load: it is read over
    // the short window. A meter reads the present load itself, so both are read over the
    // long one, unless the meter's recent mean is off its long one by more than `realChange`
    // either way: a change of load that real is followed at once.
    double window = tuning_.shortWindow;
    auto meter = meterRate(tuning_.longWindow);
    if (meter) {
        window = tuning_.longWindow;
        const auto recent = meterRate(tuning_.shortWindow);
        if (recent && *meter > 0 && *recent > 0 &&
            std::max(*recent / *meter, *meter / *recent) > tuning_.realChange) {
            window = tuning_.shortWindow;
            meter = recent;
        }
    }
    double sum = 0, weight = 0;
    if (const auto c = counted(window)) {
        sum += c->perSecond * c->span;
        weight += c->span;
    }
    if (meter) {
        sum += *meter * tuning_.meterWorth;
        weight += tuning_.meterWorth;
    }
    if (flow_ == ChargeFlow::discharging && habitAwake_ > 0 && habitUnit_ == unit_) {
        const double worth = tuning_.habitWorth * std::max(0.0, 1 - awake_ / tuning_.habitFade);
        sum += habitMoved_ / habitAwake_ * worth;
        weight += worth;
    }
    if (!(weight > 0)) return std::nullopt;
    return sum / weight;
}

void TimeEstimate::estimate() {
    toEmpty_.reset();
    toFull_.reset();
    if (!running_ || flow_ == ChargeFlow::idle) return;
    const auto rate = pooledRate();
    if (!rate || !(*rate > 0)) return;
    if (flow_ == ChargeFlow::discharging) {
        if (!(level_ > 0)) return;
        const double seconds = level_ / *rate;
        if (seconds <= tuning_.longestToEmpty) toEmpty_ = seconds;
        return;
    }
    const double full = unit_ == ChargeUnit::percent ? 100 : full_;
    if (!(full > level_)) return;
    const double seconds = (full - level_) / *rate;
    if (seconds <= tuning_.longestToFull) toFull_ = seconds;
}

}  // namespace orvel
