#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/Backend.h"
#include "model/Published.h"
#include "model/Runtime.h"
#include "model/StoredHistory.h"
#include "model/TimeEstimate.h"
#include "sources/Date.h"

namespace orvel {

// The single observable model: owns the timing, calls the readers and publishes their
// results. Main thread only; background reads touch no field of it.
class BatteryModel : public std::enable_shared_from_this<BatteryModel> {
  public:
    // Builds the model and runs its construction: the first reading, the first settings and
    // session reads, the wake registration, the identity read and the four timers.
    static std::shared_ptr<BatteryModel> create(std::shared_ptr<Runtime> runtime, Backend backend);

    BatteryModel(const BatteryModel&) = delete;
    BatteryModel& operator=(const BatteryModel&) = delete;

    // Fired before any published property is assigned.
    Signal objectWillChange;

    Published<BatterySnapshot> snap;
    Published<bool> available;
    Published<std::vector<PowerSample>> history;
    Published<std::optional<BatterySession>> session;
    Published<std::vector<AppEnergy>> apps;
    Published<std::vector<PowerSetting>> settings;
    Published<std::optional<std::vector<std::string>>> preventers;
    Published<BatteryIdentity> identity;
    Published<Date> now;
    // Its rise from false to true starts an app sample.
    Published<bool> detailsVisible;
    // The longer record kept on disk, set from outside by its keeper; null until loaded.
    Published<SharedHistory> stored;
    // The span the expanded chart shows.
    Published<ChartRange> chartRange;

    static constexpr int chartBucket = 5;
    static constexpr double historyWindow = 1800;

    // Which system the figures come from: texts that name the Mac are for Mac machines.
    Platform platform() const { return backend_.platform; }

    std::int64_t sourceGeneration() const { return sourceGeneration_; }
    bool sessionBusy() const { return sessionBusy_; }
    const std::vector<double>& pendingWatts() const { return pendingWatts_; }
    const std::vector<std::shared_ptr<RepeatingTimer>>& timers() const { return timers_; }
    bool appsBusy() const { return appsBusy_; }
    bool settingsBusy() const { return settingsBusy_; }
    bool preventersBusy() const { return preventersBusy_; }

    void tick();
    void refreshSlow();
    void refreshSession();
    void refreshApps();
    // Applies one smart-battery reading (absent: no battery data).
    void update(const std::optional<BatterySnapshot>& reading);
    // Puts earlier samples before the history's first one, within its window.
    void prependHistory(const std::vector<PowerSample>& earlier);

    // Metrics of the current period on battery, computed anew on every call.
    bool onBattery() const;
    std::optional<double> elapsedOnBattery() const;
    std::optional<double> activeOnBattery() const;
    std::optional<std::int64_t> percentUsed() const;
    std::optional<double> activeDrainPerHour() const;
    std::optional<double> fullChargeRuntime() const;
    std::optional<double> averageWatts() const;
    std::optional<double> remainingByPower() const;
    // Orvel's own estimate from the readings so far, in seconds.
    std::optional<double> estimatedToEmpty() const;
    std::optional<double> estimatedToFull() const;
    // What "Осталось" and "До полной зарядки" show, in seconds. A Mac's own estimate is kept;
    // on Linux Orvel's replaces the system's, which is there only until Orvel has one.
    std::optional<double> timeLeft() const;
    std::optional<double> timeToFull() const;
    std::string statusText() const;
    static std::string statusText(const BatterySnapshot& snap);

  private:
    BatteryModel(std::shared_ptr<Runtime> runtime, Backend backend);

    // A callback for a timer or notification: posts action, and both do nothing once the
    // model is gone.
    Runtime::Task deferred(void (BatteryModel::*action)());
    void detailsVisibleSet(bool previous);

    std::shared_ptr<Runtime> runtime_;
    Backend backend_;

    std::int64_t sourceGeneration_ = 0;
    bool sessionBusy_ = false;
    std::vector<double> pendingWatts_;
    std::vector<std::shared_ptr<RepeatingTimer>> timers_;
    bool appsBusy_ = false;
    bool settingsBusy_ = false;
    bool preventersBusy_ = false;
    TimeEstimate estimate_;
};

}  // namespace orvel
