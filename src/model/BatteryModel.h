#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/Published.h"
#include "model/Runtime.h"
#include "model/StoredHistory.h"
#include "sources/BatteryIdentity.h"
#include "sources/BatteryReader.h"
#include "sources/ChargeControl.h"
#include "sources/Date.h"
#include "sources/EnergyTop.h"
#include "sources/Machine.h"
#include "sources/PowerLog.h"
#include "sources/PowerSettings.h"

namespace orvel {

// One point of the power history.
struct PowerSample {
    Date date;
    double watts = 0;
    std::int64_t percent = 0;

    Date id() const { return date; }
    bool operator==(const PowerSample&) const = default;
};

// The single observable model: owns the timing, calls the readers and publishes their
// results. Main thread only; background reads touch no field of it.
class BatteryModel : public std::enable_shared_from_this<BatteryModel> {
  public:
    // The readers the model calls, each given the machine. Default: the real ones.
    struct Readers {
        std::function<std::optional<BatterySnapshot>(const Machine&)> battery = BatteryReader::read;
        std::function<std::vector<PowerSetting>(const Machine&)> settings = PowerSettings::read;
        std::function<std::vector<std::string>(const Machine&)> preventers =
            PowerSettings::sleepPreventers;
        std::function<std::optional<BatterySession>(const Machine&)> session =
            PowerLog::currentSession;
        std::function<std::vector<AppEnergy>(const Machine&)> apps = EnergyTop::sample;
        std::function<BatteryIdentity(const Machine&)> identity = BatteryIdentity::read;
        // Samples taken before this start (a journal, the power daemon's history), oldest
        // first, all of the power state at start; read once in the background. None when
        // empty.
        std::function<std::vector<PowerSample>(const Machine&)> pastSamples;
        // The battery's charge limit; none where the machine has no such control.
        std::function<std::optional<ChargeControl>(const Machine&)> chargeControl;
        // Puts the limit as `wanted` says (on or off, and the thresholds where the helper
        // writes them); false when it was refused. Blocks, maybe for a password: run in the
        // background.
        std::function<bool(const ChargeControl& wanted)> setChargeLimit;
    };

    // Builds the model and runs its construction: the first reading, the first settings and
    // session reads, the wake registration, the identity read and the four timers.
    static std::shared_ptr<BatteryModel> create(std::shared_ptr<Runtime> runtime,
                                                std::shared_ptr<const Machine> machine);
    static std::shared_ptr<BatteryModel> create(std::shared_ptr<Runtime> runtime,
                                                std::shared_ptr<const Machine> machine,
                                                Readers readers);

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
    Published<std::vector<std::string>> preventers;
    Published<BatteryIdentity> identity;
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

    static constexpr int chartBucket = 5;
    static constexpr double historyWindow = 1800;

    // Which system the figures come from: texts that name the Mac are for Mac machines.
    Platform platform() const { return machine_->platform(); }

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
    std::string statusText() const;
    // On the adapter, not charging, at the charge limit: the firmware holds the charge there.
    bool chargeHeld() const;
    // The end threshold of a limit in force while on the adapter; absent otherwise.
    std::optional<std::int64_t> chargeLimitInForce() const;
    // While charging towards a limit in force: the time until the charge reaches it.
    std::optional<double> secondsToLimit() const;

  private:
    BatteryModel(std::shared_ptr<Runtime> runtime, std::shared_ptr<const Machine> machine,
                 Readers readers);

    // A callback for a timer or notification: posts action, and both do nothing once the
    // model is gone.
    Runtime::Task deferred(void (BatteryModel::*action)());
    void detailsVisibleSet(bool previous);

    std::shared_ptr<Runtime> runtime_;
    std::shared_ptr<const Machine> machine_;
    Readers readers_;

    std::int64_t sourceGeneration_ = 0;
    bool sessionBusy_ = false;
    std::vector<double> pendingWatts_;
    std::vector<std::shared_ptr<RepeatingTimer>> timers_;
    bool appsBusy_ = false;
    bool settingsBusy_ = false;
    bool preventersBusy_ = false;
    bool chargeLimitBusy_ = false;
};

// The same for a reading and a limit: whether the battery is held at the limit.
bool chargeHeldAt(const BatterySnapshot& s, const std::optional<ChargeControl>& control);

}  // namespace orvel
