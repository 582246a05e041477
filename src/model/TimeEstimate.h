#pragma once

#include <cstddef>
#include <deque>
#include <optional>

namespace orvel {

// What the battery's charge counter counts in. A change of unit starts the count anew.
enum class ChargeUnit { wattHours, milliampHours, percent };

// Which way the charge is going.
enum class ChargeFlow { discharging, charging, idle };

// One reading as the estimate takes it.
struct ChargeReading {
    double at = 0;  // seconds of the wall clock
    ChargeFlow flow = ChargeFlow::idle;
    ChargeUnit unit = ChargeUnit::percent;
    double level = 0;
    // The level when full, in the same unit; 0 when unknown.
    double full = 0;
    // The battery's own power meter, watts out of the battery (negative: into it). Used with
    // watt-hours only: it is the same quantity per hour.
    std::optional<double> watts;
};

// The time to empty while discharging and to full while charging, from the readings so far.
//
// The load is measured on the charge counter from the power state's first reading to its
// changes (a counter that has not moved yet says nothing, so a battery held at full after
// plug-out gives no rate of zero, and its catch-up step counts over the whole hold), over
// awake time only: a gap between readings longer than
// `sleepGap` is a sleep, and neither its time nor the charge it took is counted. Three
// measures are pooled, each weighted by how much it has seen:
//   - the counter's own rate: over `shortWindow` when it is the only measure of the present
//     load (it follows a real change of load within minutes), over `longWindow` when a power
//     meter is there (its minute-to-minute swings are noise more often than a new load);
//     never over fewer than `minSteps` of its steps, so a counter of whole percents is read
//     over as long as it needs;
//   - the power meter's mean over the same window, worth `meterWorth` seconds of counting;
//     when its mean over `shortWindow` is off the long one by more than `realChange` times,
//     the load has really changed and both are read over `shortWindow`;
//   - this machine's usual load, from its earlier discharges, worth `habitWorth` seconds at
//     plug-out and nothing once `habitFade` of this discharge has been counted.
// With none of them there is no figure; a figure beyond the longest plausible one is none.
class TimeEstimate {
  public:
    struct Tuning {
        double sleepGap = 180;
        double shortWindow = 300;
        double longWindow = 1800;
        double meterWorth = 1200;
        double realChange = 1.5;
        double habitWorth = 1200;
        double habitFade = 1800;
        // The least counted span a counter rate is taken from.
        double firstSpan = 120;
        int minSteps = 4;
        // A discharge shorter than this (awake, counted) teaches nothing of the usual load.
        double habitMinimum = 600;
        double longestToEmpty = 48 * 3600.0;
        double longestToFull = 24 * 3600.0;
    };

    TimeEstimate() = default;
    explicit TimeEstimate(Tuning tuning) : tuning_(tuning) {}

    void add(const ChargeReading& reading);

    // Seconds; absent while the flow is another or there is no trustworthy figure.
    std::optional<double> toEmpty() const { return toEmpty_; }
    std::optional<double> toFull() const { return toFull_; }

  private:
    // The count at one change of the counter: awake seconds and charge moved (used while
    // discharging, taken in while charging) since the run began.
    struct Mark {
        double awake = 0;
        double moved = 0;
    };
    struct MeterSample {
        double awake = 0;
        double watts = 0;
        double weight = 0;
    };
    struct Rate {
        double perSecond = 0;
        double span = 0;
    };

    void endRun();
    void startRun(const ChargeReading& r);
    void follow(const ChargeReading& r);
    void markChange();
    std::optional<Rate> counted(double window) const;
    std::optional<double> meterRate(double window) const;
    std::optional<double> pooledRate() const;
    void estimate();

    Tuning tuning_;

    bool running_ = false;
    ChargeFlow flow_ = ChargeFlow::idle;
    ChargeUnit unit_ = ChargeUnit::percent;
    double lastAt_ = 0;
    double level_ = 0;
    double full_ = 0;
    double awake_ = 0;
    double moved_ = 0;
    double lastChange_ = 0;
    double changeInterval_ = 0;
    std::deque<Mark> marks_;
    std::deque<MeterSample> meter_;
    double meterSum_ = 0;
    double meterWeight_ = 0;

    // The smallest step the counter was seen to take, in its unit (0: none seen yet).
    double resolution_ = 0;
    ChargeUnit resolutionUnit_ = ChargeUnit::percent;

    double habitMoved_ = 0;
    double habitAwake_ = 0;
    ChargeUnit habitUnit_ = ChargeUnit::percent;

    std::optional<double> toEmpty_;
    std::optional<double> toFull_;
};

}  // namespace orvel
