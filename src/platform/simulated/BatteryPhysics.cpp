#include "platform/simulated/BatteryPhysics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace orvel {

namespace {

constexpr double kPackOhms = 0.07;
constexpr double kFastChargeAmps = 2.9;
constexpr double kSleepWatts = 0.7;
constexpr double kAdapterEfficiency = 0.97;

// Open-circuit voltage of one cell by state of charge (0..1).
double cellVoltage(double soc) {
    static constexpr std::array<std::pair<double, double>, 8> table{{
        {0.00, 3.30},
        {0.05, 3.55},
        {0.10, 3.62},
        {0.20, 3.69},
        {0.40, 3.77},
        {0.60, 3.86},
        {0.80, 4.00},
        {1.00, 4.22},
    }};
    soc = std::clamp(soc, 0.0, 1.0);
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (soc <= table[i].first) {
            const auto [s0, v0] = table[i - 1];
            const auto [s1, v1] = table[i];
            return v0 + (v1 - v0) * (soc - s0) / (s1 - s0);
        }
    }
    return table.back().second;
}

std::int64_t whole(double value) {
    return static_cast<std::int64_t>(std::llround(value));
}

}  // namespace

BatteryPhysics::BatteryPhysics(std::uint32_t seed) : random_(seed) {}

void BatteryPhysics::startOnBattery(double fraction) {
    state_.external = false;
    state_.chargeMah = fraction * kFullMah;
    settle();
}

// Puts the derived quantities (current, voltage, averages) in line with the charge and load.
void BatteryPhysics::settle() {
    const double soc = state_.chargeMah / kFullMah;
    const double watts = state_.loadWatts + state_.burstWatts;
    if (state_.external) {
        state_.amperage = state_.fullyCharged ? 0 : chargeCurrent();
    } else {
        state_.amperage = -watts / (3 * cellVoltage(soc));
    }
    state_.voltage = 3 * cellVoltage(soc) + state_.amperage * kPackOhms;
    state_.averageAmperage = state_.amperage;
}

int BatteryPhysics::percent() const {
    if (state_.fullyCharged) return 100;
    return std::clamp(static_cast<int>(std::lround(state_.chargeMah / kFullMah * 100)), 0, 100);
}

// What the charger pushes into the battery: constant current to 80 %, then a taper.
double BatteryPhysics::chargeCurrent() const {
    const double soc = state_.chargeMah / kFullMah;
    if (soc < 0.8) return kFastChargeAmps;
    return 0.25 + (kFastChargeAmps - 0.25) * std::max(0.0, 1 - (soc - 0.8) / 0.2) * 0.8;
}

void BatteryPhysics::advance(double seconds, const std::function<void(double)>& afterStep) {
    // One pair of distributions per call: the normal one keeps a spare value between draws.
    std::normal_distribution<double> jitter(0, 1);
    std::uniform_real_distribution<double> unit(0, 1);
    while (seconds > 0) {
        const double dt = std::min(seconds, 1.0);
        seconds -= dt;
        wanderLoad(dt, jitter, unit);
        const double watts = state_.loadWatts + state_.burstWatts;
        moveCharge(dt, watts);
        followLoad(dt, watts);
        if (afterStep) afterStep(dt);
    }
}

// The load wanders around 10.5 W within 6..18 W; now and then a heavy task runs.
void BatteryPhysics::wanderLoad(double dt, std::normal_distribution<double>& jitter,
                                std::uniform_real_distribution<double>& unit) {
    auto& s = state_;
    s.loadWatts += 0.25 * jitter(random_) * std::sqrt(dt) + 0.01 * (10.5 - s.loadWatts) * dt;
    s.loadWatts = std::clamp(s.loadWatts, 6.0, 18.0);
    if (s.burstLeft > 0) {
        s.burstLeft -= dt;
        if (s.burstLeft <= 0) s.burstWatts = 0;
    } else if (unit(random_) < dt / 300) {
        s.burstWatts = 6 + 8 * unit(random_);
        s.burstLeft = 8 + 32 * unit(random_);
    }
}

// The charger fills the battery on the adapter; on battery the load empties it and counts
// towards the next cycle.
void BatteryPhysics::moveCharge(double dt, double watts) {
    auto& s = state_;
    if (s.external) {
        s.amperage = s.fullyCharged ? 0 : chargeCurrent();
        s.chargeMah += s.amperage * dt / 3.6;
        if (s.chargeMah >= kFullMah) {
            s.chargeMah = kFullMah;
            s.fullyCharged = true;
            s.amperage = 0;
        }
        return;
    }
    s.amperage = -watts / s.voltage;
    const double used = -s.amperage * dt / 3.6;
    s.chargeMah = std::max(0.0, s.chargeMah - used);
    s.dischargedMah += used;
    if (s.dischargedMah >= kFullMah) {
        s.dischargedMah -= kFullMah;
        ++s.cycles;
    }
}

// The voltage follows the charge and the current, the average the current, the temperature
// the load and the charging.
void BatteryPhysics::followLoad(double dt, double watts) {
    auto& s = state_;
    s.voltage = 3 * cellVoltage(s.chargeMah / kFullMah) + s.amperage * kPackOhms;
    // The system takes its load from the battery at whatever voltage the pack has now.
    if (!s.external) s.amperage = -watts / s.voltage;
    s.averageAmperage += (s.amperage - s.averageAmperage) * std::min(1.0, dt / 60);

    const double chargeHeat = s.amperage > 0 ? 0.12 * s.amperage * s.voltage : 0;
    const double target = 25.5 + 0.5 * watts + chargeHeat;
    s.temperature += (target - s.temperature) * std::min(1.0, dt / 240);
}

void BatteryPhysics::sleep(double seconds) {
    auto& s = state_;
    if (s.external) {
        if (!s.fullyCharged) {
            s.chargeMah += chargeCurrent() * seconds / 3.6;
            if (s.chargeMah >= kFullMah) {
                s.chargeMah = kFullMah;
                s.fullyCharged = true;
            }
        }
    } else {
        s.chargeMah = std::max(0.0, s.chargeMah - kSleepWatts / s.voltage * seconds / 3.6);
    }
    s.temperature = std::min(s.temperature, 27.0);
    s.burstWatts = 0;
    s.burstLeft = 0;
    settle();
}

void BatteryPhysics::setExternal(bool connected) {
    if (connected == state_.external) return;
    state_.external = connected;
    state_.fullyCharged = false;
    settle();
}

std::optional<std::int64_t> BatteryPhysics::minutesToEmpty(std::int64_t averageMilliamps) const {
    if (state_.external || averageMilliamps >= -50) return std::nullopt;
    return std::min<std::int64_t>(65534, whole(state_.chargeMah / -averageMilliamps * 60));
}

// Fast to 80 %, then the taper at about the mean of its current now and at the end.
std::optional<std::int64_t> BatteryPhysics::minutesToFull() const {
    if (!state_.external || state_.fullyCharged) return std::nullopt;
    const double soc = state_.chargeMah / kFullMah;
    const double taperMah = kFullMah * std::min(0.2, 1 - soc);
    const double fastMah = std::max(0.0, 0.8 * kFullMah - state_.chargeMah);
    const double taperAmps = (chargeCurrent() + 0.25) / 2;
    return std::max<std::int64_t>(1, whole((fastMah / (kFastChargeAmps * 1000) +
                                            taperMah / ((soc < 0.8 ? 1.3 : taperAmps) * 1000)) *
                                           60));
}

BatteryPhysics::Gauge BatteryPhysics::gauge() const {
    const auto& s = state_;
    const double watts = s.loadWatts + s.burstWatts;
    Gauge g;
    g.percent = percent();
    g.external = s.external;
    g.charging = s.external && !s.fullyCharged;
    g.fullyCharged = s.fullyCharged;
    g.cycles = s.cycles;
    g.millivolts = whole(s.voltage * 1000);
    g.milliamps = whole(s.amperage * 1000);
    g.averageMilliamps = whole(s.averageAmperage * 1000);
    g.remainingMah = whole(s.chargeMah);
    g.batteryMilliwatts = whole(s.voltage * s.amperage * 1000);
    g.systemLoadMilliwatts = whole(watts * 1000);
    if (s.external) {
        g.powerInMilliwatts =
            whole((watts + std::max(0.0, s.voltage * s.amperage)) / kAdapterEfficiency * 1000);
    }
    g.minutesToEmpty = minutesToEmpty(g.averageMilliamps);
    g.minutesToFull = minutesToFull();
    g.temperature = s.temperature;
    return g;
}

}  // namespace orvel
