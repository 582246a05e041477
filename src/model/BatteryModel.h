#pragma once

#include <array>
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
#include "sources/ChargeControl.h"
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
    // Each battery one by one, read with every reading; assigned only when it changed.
    Published<DeviceBatteries> deviceBatteries;
    Published<Date> now;
    // Its rise from false to true starts an app sample.
    Published<bool> detailsVisible;
    // The longer record kept on disk, set from outside by its keeper; null until loaded.
    Published<SharedHistory> stored;
    // The span the expanded chart shows.
    Published<ChartRange> chartRange;
    // The battery's charge limit; absent where it has none.
    Published<std::optional<ChargeControl>> chargeControl;

    // What "on" means for a limit the user turns on: the daemon's own thresholds, else the
    // chosen end (80 % unless given) with a start 5 below it where the battery has one.
    static constexpr std::int64_t defaultChargeLimit = 80;
    // The ends offered where they can be chosen.
    static constexpr std::array<std::int64_t, 4> chargeLimitChoices{60, 70, 80, 90};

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
    // A change of the charge limit is under way (waiting for the daemon or a password).
    bool chargeLimitBusy() const { return chargeLimitBusy_; }

    void tick();
    void refreshSlow();
    void refreshSession();
    void refreshApps();
    void refreshChargeControl();
    // Turns the charge limit on (to `end` where the thresholds are chosen) or off, in the
    // background; the control is read again once that is done. Nothing while one is under way
    // or where no one can change it.
    void setChargeLimit(bool on, std::optional<std::int64_t> end = std::nullopt);
    // The limit that turning it on would give.
    static ChargeControl limitWanted(const ChargeControl& control, bool on,
                                     std::optional<std::int64_t> end);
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
    // on Linux Orvel's replaces the system's, which is there only until Orvel has one. With a
    // charge limit in force the time to full is the time to the limit: the charge stops there.
    std::optional<double> timeLeft() const;
    std::optional<double> timeToFull() const;
    std::string statusText() const;
    // The state in words for a reading; held: held at a charge limit on the adapter.
    static std::string statusText(const BatterySnapshot& snap, bool held = false);
    // On the adapter, not charging, at the charge limit: the firmware holds the charge there.
    bool chargeHeld() const;
    // The end threshold of a limit in force while on the adapter; absent otherwise.
    std::optional<std::int64_t> chargeLimitInForce() const;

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
    bool chargeLimitBusy_ = false;
    TimeEstimate estimate_;
};

// The same for a reading and a limit: whether the battery is held at the limit, and the end
// threshold of a limit in force on the adapter.
bool chargeHeldAt(const BatterySnapshot& s, const std::optional<ChargeControl>& control);
std::optional<std::int64_t> limitInForce(const BatterySnapshot& s,
                                         const std::optional<ChargeControl>& control);

}  // namespace orvel
