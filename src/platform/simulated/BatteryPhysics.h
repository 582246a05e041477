#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>

namespace orvel {

// The simulated Mac's battery and the load on it: it drains at a wandering load, charges on
// the adapter (fast to 80 %, slower after) and warms up with load. No files and no clock:
// time passes only through advance() and sleep().
class BatteryPhysics {
  public:
    // A 14-inch MacBook Pro with a battery a year and a half old.
    static constexpr double kDesignMah = 6249;
    static constexpr double kNominalMah = 5687;
    static constexpr double kFullMah = 5602;
    static constexpr int kAdapterWatts = 96;

    struct State {
        bool external = false;
        bool fullyCharged = false;
        double chargeMah = 0;
        double loadWatts = 10;    // what the system draws
        double burstWatts = 0;    // a short heavy task on top
        double burstLeft = 0;     // seconds
        double temperature = 31;  // °C
        double amperage = 0;      // A, negative while discharging
        double averageAmperage = 0;
        double voltage = 11.6;
        double dischargedMah = 0;  // towards the next cycle
        std::int64_t cycles = 187;
    };

    // What the battery's gauge reports, in the registry's whole units.
    struct Gauge {
        int percent = 0;
        bool external = false;
        bool charging = false;
        bool fullyCharged = false;
        std::int64_t cycles = 0;
        std::int64_t millivolts = 0;
        std::int64_t milliamps = 0;         // this instant
        std::int64_t averageMilliamps = 0;  // over about a minute
        std::int64_t remainingMah = 0;
        std::int64_t batteryMilliwatts = 0;  // positive into the battery
        std::int64_t systemLoadMilliwatts = 0;
        std::int64_t powerInMilliwatts = 0;  // from the adapter; 0 on battery
        std::optional<std::int64_t> minutesToEmpty;
        std::optional<std::int64_t> minutesToFull;
        double temperature = 0;  // °C
    };

    // The same seed gives the same load, second by second.
    explicit BatteryPhysics(std::uint32_t seed);

    // On battery at this share of a full charge, the load at its usual level.
    void startOnBattery(double fraction);
    // Lets that much awake time pass in steps of at most a second; after each step,
    // afterStep(seconds) may plug the adapter in or pull it out.
    void advance(double seconds, const std::function<void(double)>& afterStep = {});
    // Asleep: a little charge is lost on battery, the adapter goes on charging, and it wakes
    // cool at an ordinary load.
    void sleep(double seconds);
    void setExternal(bool connected);

    const State& state() const { return state_; }
    int percent() const;
    Gauge gauge() const;

  private:
    void settle();
    double chargeCurrent() const;
    void wanderLoad(double dt, std::normal_distribution<double>& jitter,
                    std::uniform_real_distribution<double>& unit);
    void moveCharge(double dt, double watts);
    void followLoad(double dt, double watts);
    std::optional<std::int64_t> minutesToEmpty(std::int64_t averageMilliamps) const;
    std::optional<std::int64_t> minutesToFull() const;

    State state_;
    std::mt19937 random_;
};

}  // namespace orvel
