/*
 * Holds the battery state a view observes and derives its times and rates from it. tick reads the
 * battery and passes the result to update, which refreshes the snapshot, feeds the charge estimate
 * and adds to the power history. Slower figures are read in the background, with a busy flag for
 * each kind and weak references so that a late answer cannot revive a dead model.
 * sourceGeneration_ goes up whenever the power source changes or the battery is lost, which lets
 * session and history answers from an earlier state be recognised. The metrics at the end compute
 * from this state and store nothing.
 */
#include "model/BatteryModel.h"

#include <chrono>
#include <optional>
#include <utility>

namespace orvel {

using std::chrono::seconds;

namespace {

// The reading in the finest counter the battery gives: energy, else charge, else percent.
ChargeReading chargeReading(const BatterySnapshot& s, Date at) {
    // The unit can differ from one reading to the next if the battery stops reporting a figure, so
    // each reading carries its own unit, level and full value.
    ChargeReading r;
    r.at = std::chrono::duration<double>(at.time_since_epoch()).count();
    r.flow = !s.externalConnected ? ChargeFlow::discharging
             : s.isCharging       ? ChargeFlow::charging
                                  : ChargeFlow::idle;
    if (s.remainingEnergy) {
        r.unit = ChargeUnit::wattHours;
        r.level = *s.remainingEnergy;
        // Full is 0 when the battery gives its remaining energy but not its full energy.
        r.full = s.fullEnergy.value_or(0);
        // 0 is what a battery without a meter says.
        if (s.batteryPower != 0) r.watts = s.batteryPower;
    } else if (s.remainingCapacity > 0 && s.fullChargeCapacity > 0) {
        r.unit = ChargeUnit::milliampHours;
        r.level = static_cast<double>(s.remainingCapacity);
        r.full = static_cast<double>(s.fullChargeCapacity);
    } else {
        r.unit = ChargeUnit::percent;
        r.level = static_cast<double>(s.percent);
        r.full = 100;
    }
    return r;
}

// What a reader says, or nothing known when the backend has no such reader.
template <typename Read>
auto ask(const Read& read) -> decltype(read()) {
    // Calling an empty std::function would throw. The empty braces give the reader's own result
    // type: an absent optional, an empty vector or a default value.
    if (!read) return {};
    return read();
}

}  // namespace

// Members are initialised in the order the class declares them, not the order listed here. now
// uses the runtime argument that runtime_ moves from, so now has to stay declared before runtime_.
BatteryModel::BatteryModel(std::shared_ptr<Runtime> runtime, Backend backend)
    : snap(objectWillChange, BatterySnapshot()),
      available(objectWillChange, true),
      history(objectWillChange, {}),
      session(objectWillChange, std::nullopt),
      apps(objectWillChange, {}),
      settings(objectWillChange, {}),
      preventers(objectWillChange, std::nullopt),
      identity(objectWillChange, BatteryIdentity()),
      now(objectWillChange, runtime->now()),
      detailsVisible(objectWillChange, false,
                     [this](const bool& previous) { detailsVisibleSet(previous); }),
      stored(objectWillChange, nullptr),
      chartRange(objectWillChange, ChartRange::minutes30),
      runtime_(std::move(runtime)),
      backend_(std::move(backend)) {}

std::shared_ptr<BatteryModel> BatteryModel::create(std::shared_ptr<Runtime> runtime,
                                                   Backend backend) {
    // The refresh methods call weak_from_this, which yields nothing until a shared_ptr owns the
    // model. That is why the first reads and timers start here and not in the constructor.
    std::shared_ptr<BatteryModel> model(new BatteryModel(std::move(runtime), std::move(backend)));
    // Comes first because refreshSession looks at available and at the snapshot's power source,
    // both of which this reading sets.
    model->tick();
    model->refreshSlow();
    model->refreshSession();

    Runtime& rt = *model->runtime_;
    rt.onWake(model->deferred(&BatteryModel::refreshSession));

    std::weak_ptr<BatteryModel> weak = model;
    // The reader is copied into the task, so the background work does not touch the model.
    rt.background([read = model->backend_.identity] { return ask(read); },
                  [weak](BatteryIdentity id) {
                      if (auto self = weak.lock()) self->identity.set(std::move(id));
                  });

    if (model->backend_.pastSamples) {
        // Taken after the first tick, so a change of power source noticed by that tick does not
        // make the past samples look outdated.
        const std::int64_t generation = model->sourceGeneration_;
        rt.background([read = model->backend_.pastSamples] { return ask(read); },
                      [weak, generation](std::vector<PowerSample> earlier) {
                          auto self = weak.lock();
                          // Samples of a power state that has since ended would mix two kinds of
                          // figure.
                          if (!self || self->sourceGeneration_ != generation) return;
                          self->prependHistory(earlier);
                      });
    }

    model->timers_.push_back(rt.startRepeating(seconds(2), model->deferred(&BatteryModel::tick)));
    model->timers_.push_back(
        rt.startRepeating(seconds(30), model->deferred(&BatteryModel::refreshSlow)));
    model->timers_.push_back(
        rt.startRepeating(seconds(600), model->deferred(&BatteryModel::refreshSession)));
    model->timers_.push_back(
        rt.startRepeating(seconds(20), model->deferred(&BatteryModel::refreshApps)));
    return model;
}

Runtime::Task BatteryModel::deferred(void (BatteryModel::*action)()) {
    // Holding the model strongly here would let its own timers keep it alive. The weak reference
    // is locked twice, because the model may go away between the firing and the posted task.
    std::weak_ptr<BatteryModel> weak = weak_from_this();
    // The runtime is reached through the model, so a firing after the model is gone has
    // nothing to post to and does nothing.
    return [weak, action] {
        auto self = weak.lock();
        if (!self) return;
        self->runtime_->post([weak, action] {
            if (auto model = weak.lock()) ((*model).*action)();
        });
    };
}

void BatteryModel::tick() {
    // The clock moves before the reading is handled: update stamps the estimate, a new session and
    // the history points with this value.
    now.set(runtime_->now());
    update(ask(backend_.battery));
}

void BatteryModel::refreshSlow() {
    // Two reads of their own: a tool that hangs in one must not hold back the other, and
    // while one of a kind is out no second one is started behind it.
    std::weak_ptr<BatteryModel> weak = weak_from_this();
    // The flag is set before the task starts and cleared in its answer. If a tool hangs, the
    // 30-second timer finds the flag set and does not pile up more tasks.
    if (!settingsBusy_) {
        settingsBusy_ = true;
        runtime_->background([read = backend_.settings] { return ask(read); },
                             [weak](std::vector<PowerSetting> result) {
                                 auto self = weak.lock();
                                 if (!self) return;
                                 self->settingsBusy_ = false;
                                 self->settings.set(std::move(result));
                             });
    }
    if (!preventersBusy_) {
        preventersBusy_ = true;
        runtime_->background([read = backend_.preventers] { return ask(read); },
                             [weak](std::optional<std::vector<std::string>> result) {
                                 auto self = weak.lock();
                                 if (!self) return;
                                 self->preventersBusy_ = false;
                                 self->preventers.set(std::move(result));
                             });
    }
}

void BatteryModel::refreshSession() {
    if (!*available) return;
    if (snap->externalConnected) return;
    if (sessionBusy_) return;
    sessionBusy_ = true;
    // Remembers the power state the read was started under, for comparison when the answer
    // arrives.
    const std::int64_t generation = sourceGeneration_;
    std::weak_ptr<BatteryModel> weak = weak_from_this();
    runtime_->background([read = backend_.session] { return ask(read); },
                         [weak, generation](std::optional<BatterySession> result) {
                             auto self = weak.lock();
                             if (!self) return;
                             // Cleared before the generation check, since the repeated
                             // refreshSession would otherwise stop at the busy test. That repeat
                             // goes through the usual guards, so on external power it starts
                             // nothing.
                             self->sessionBusy_ = false;
                             if (self->sourceGeneration_ != generation) {
                                 // Read under a power state that no longer holds.
                                 self->refreshSession();
                                 return;
                             }
                             if (!*self->available) return;
                             // An absent answer keeps the session already shown, such as the
                             // provisional one that update makes when the cable is pulled.
                             if (!result) return;
                             self->session.set(std::move(result));
                         });
}

void BatteryModel::refreshApps() {
    // Apps are sampled only while the details are shown; the 20-second timer keeps firing but ends
    // here.
    if (!*detailsVisible) return;
    if (appsBusy_) return;
    appsBusy_ = true;
    std::weak_ptr<BatteryModel> weak = weak_from_this();
    runtime_->background([read = backend_.apps] { return ask(read); },
                         [weak](std::vector<AppEnergy> result) {
                             auto self = weak.lock();
                             if (!self) return;
                             self->apps.set(std::move(result));
                             self->appsBusy_ = false;
                         });
}

void BatteryModel::detailsVisibleSet(bool previous) {
    // Acts on the change from hidden to shown, so the list starts filling at once instead of
    // waiting for the next timer firing.
    if (*detailsVisible && !previous) refreshApps();
}

void BatteryModel::update(const std::optional<BatterySnapshot>& reading) {
    if (!reading) {
        // Clearing happens once, on the first missing reading; later ones would only announce the
        // same empty values again. The last snapshot is kept, so metrics that must not use it test
        // available.
        if (!*available) return;
        available.set(false);
        session.set(std::nullopt);
        ++sourceGeneration_;
        pendingWatts_.clear();
        history.set({});
        return;
    }
    const BatterySnapshot& s = *reading;

    const bool wasAvailable = *available;
    if (!wasAvailable) available.set(true);
    // Must be read before snap.set below, which replaces the value it is compared with.
    const bool wasConnected = snap->externalConnected;
    estimate_.add(chargeReading(s, *now));
    snap.set(s);

    if (wasConnected != s.externalConnected) {
        // Samples on battery show battery power and those on external power show system load, so
        // the history starts afresh and answers still on their way become outdated.
        ++sourceGeneration_;
        pendingWatts_.clear();
        history.set({});
        session.set(std::nullopt);
    }

    if (!wasAvailable) {
        // The battery was missing for a while, so the moment of unplugging is unknown; the backend
        // is asked instead of assuming it was just now.
        refreshSession();
    } else if (wasConnected && !s.externalConnected) {
        // A provisional session starting now at the current percent, with no sleep counted. It
        // gives the metrics a start at once, and a later refreshSession can replace it.
        session.set(BatterySession{*now, s.percent, 0, 0});
    }

    // A figure the machine does not measure is no point of the chart, not a zero.
    const std::optional<double> watts =
        s.externalConnected ? s.systemLoad : std::optional(s.batteryPower);
    if (!watts) return;
    pendingWatts_.push_back(*watts);
    // The first two points are added without waiting, so a fresh chart soon has a line to draw.
    // From then on a point is the mean of chartBucket readings: 10, 12 and 14 W pending would give
    // one point of 12 W.
    if (pendingWatts_.size() < static_cast<std::size_t>(chartBucket) && history->size() >= 2)
        return;

    double sum = 0;
    for (double w : pendingWatts_) sum += w;
    const double mean = sum / static_cast<double>(pendingWatts_.size());
    pendingWatts_.clear();

    const Date stamp = *now;
    auto added = *history;
    added.push_back(PowerSample{stamp, mean, s.percent});
    history.set(added);

    // Drops points older than historyWindow, measured from the new point; one exactly at the limit
    // stays. This bounds the history however long the model runs.
    std::vector<PowerSample> kept;
    kept.reserve(added.size());
    for (const auto& sample : added)
        if (secondsBetween(sample.date, stamp) <= historyWindow) kept.push_back(sample);
    history.set(std::move(kept));
}

void BatteryModel::prependHistory(const std::vector<PowerSample>& earlier) {
    if (!*available || earlier.empty()) return;
    const Date stamp = *now;
    const auto& current = *history;
    std::vector<PowerSample> merged;
    merged.reserve(earlier.size() + current.size());
    for (const auto& sample : earlier) {
        // Relies on earlier being sorted oldest first: the first sample that reaches the live
        // history ends the loop. With live points from 10:10, samples at 10:00, 10:05, 10:05 and
        // 10:20 contribute 10:00 and one 10:05.
        if (!current.empty() && !(sample.date < current.front().date)) break;
        // Skips duplicates and samples that step back in time, keeping the merged dates strictly
        // rising.
        if (!merged.empty() && !(merged.back().date < sample.date)) continue;
        if (secondsBetween(sample.date, stamp) <= historyWindow) merged.push_back(sample);
    }
    if (merged.empty()) return;
    merged.insert(merged.end(), current.begin(), current.end());
    // current refers to the list being replaced, so it is copied into merged before this call.
    history.set(std::move(merged));
}

// Metrics

bool BatteryModel::onBattery() const {
    return !snap->externalConnected;
}

// Wall-clock seconds since unplugging, sleep included; activeOnBattery takes the sleep out.
std::optional<double> BatteryModel::elapsedOnBattery() const {
    if (snap->externalConnected || !*session) return std::nullopt;
    return secondsBetween((*session)->unpluggedAt, *now);
}

std::optional<double> BatteryModel::activeOnBattery() const {
    const auto elapsed = elapsedOnBattery();
    if (!elapsed || !*session) return std::nullopt;
    const double d = *elapsed - (*session)->sleepSeconds;
    // Sleep and elapsed time come from different readings, so the difference can dip below zero;
    // it is then shown as 0.
    return d >= 0 ? d : 0;
}

std::optional<std::int64_t> BatteryModel::percentUsed() const {
    if (snap->externalConnected || !*session || !(*session)->startPercent) return std::nullopt;
    const std::int64_t used = *(*session)->startPercent - snap->percent;
    // The percent can rise above the starting value, and a negative use would make no sense, so it
    // becomes 0.
    return used > 0 ? used : 0;
}

std::optional<double> BatteryModel::activeDrainPerHour() const {
    const auto used = percentUsed();
    if (!used) return std::nullopt;
    const auto active = activeOnBattery();
    // Ten minutes or less awake gives no rate, since a single percent step would swing it widely.
    if (!active || !(*active > 600)) return std::nullopt;
    const std::int64_t awake = *used - (*session ? (*session)->sleepPercentDrop : 0);
    if (awake <= 0) return std::nullopt;
    // Started at 90 %, now at 78 %, with 2 % lost asleep: 10 % over 7200 awake seconds is 5 % an
    // hour.
    return static_cast<double>(awake) / (*active / 3600);
}

std::optional<double> BatteryModel::fullChargeRuntime() const {
    const auto rate = activeDrainPerHour();
    if (!rate || !(*rate > 0)) return std::nullopt;
    // At 5 % an hour a full charge lasts 100 / 5 * 3600 = 72000 seconds, or 20 hours.
    return 100 / *rate * 3600;
}

std::optional<double> BatteryModel::averageWatts() const {
    double sum = 0;
    int count = 0;
    for (const auto& sample : *history) {
        if (sample.watts > 0) {
            sum += sample.watts;
            ++count;
        }
    }
    // Fewer than three points with positive power is too little for an average; remainingByPower
    // then falls back to the current reading.
    if (count < 3) return std::nullopt;
    return sum / count;
}

std::optional<double> BatteryModel::remainingByPower() const {
    if (snap->externalConnected) return std::nullopt;
    double w;
    if (const auto average = averageWatts()) {
        w = *average;
    } else if (snap->batteryPower > 0) {
        w = snap->batteryPower;
    } else {
        return std::nullopt;
    }
    // Near-zero power would turn into an absurdly long time, so 0.3 W or less gives no answer.
    // Otherwise 50 Wh at 10 W gives 50 / 10 * 3600 = 18000 seconds.
    if (!(w > 0.3)) return std::nullopt;
    if (!(snap->voltage > 0)) return std::nullopt;  // no energy figure without a voltage
    return snap->remainingWh() / w * 3600;
}

std::optional<double> BatteryModel::estimatedToEmpty() const {
    // The availability test matters because the snapshot outlives a lost battery and could still
    // say it is discharging.
    if (!*available || snap->externalConnected) return std::nullopt;
    return estimate_.toEmpty();
}

std::optional<double> BatteryModel::estimatedToFull() const {
    if (!*available || !snap->isCharging) return std::nullopt;
    return estimate_.toFull();
}

// On Linux the model's own estimate goes first, then the system's figure, then the one from power;
// elsewhere the own estimate is not consulted. The system gives minutes and the result is in
// seconds: 95 becomes 5700.
std::optional<double> BatteryModel::timeLeft() const {
    if (snap->externalConnected) return std::nullopt;
    std::optional<double> system;
    if (snap->timeToEmpty) system = static_cast<double>(*snap->timeToEmpty) * 60;
    if (platform() == Platform::Linux)
        if (const auto own = estimatedToEmpty()) return own;
    if (system) return system;
    return remainingByPower();
}

// Follows the order of timeLeft but has no fallback from power: without an estimate or a system
// figure the time stays unknown.
std::optional<double> BatteryModel::timeToFull() const {
    if (!snap->isCharging) return std::nullopt;
    if (platform() == Platform::Linux)
        if (const auto own = estimatedToFull()) return own;
    if (snap->timeToFull) return static_cast<double>(*snap->timeToFull) * 60;
    return std::nullopt;
}

std::string BatteryModel::statusText() const {
    return statusText(*snap);
}

std::string BatteryModel::statusText(const BatterySnapshot& s) {
    // The order decides the text: a full battery on external power is reported as full even if it
    // still says it is charging. Full but unplugged falls through to the later cases.
    if (s.fullyCharged && s.externalConnected) return "Полностью заряжен";
    if (s.isCharging) return "Заряжается";
    if (s.externalConnected) return "Подключён к сети · не заряжается";
    return "Работа от аккумулятора";
}

}  // namespace orvel
