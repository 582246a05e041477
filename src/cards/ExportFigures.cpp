#include "cards/ExportFigures.h"

#include <algorithm>

namespace orvel::cards {

namespace {

std::optional<std::int64_t> positive(std::int64_t mah) {
    if (mah > 0) return mah;
    return std::nullopt;
}

std::optional<double> minutesAsSeconds(std::optional<std::int64_t> minutes) {
    if (!minutes) return std::nullopt;
    return static_cast<double>(*minutes) * 60;
}

// The reading keeps 0 for a voltage it did not get.
bool voltageKnown(const BatterySnapshot& s) {
    return s.voltage > 0;
}

void formState(ExportFigures& f, const BatterySnapshot& s) {
    f.status = s.fullyCharged && s.externalConnected ? "full"
               : s.isCharging                        ? "charging"
               : s.externalConnected                 ? "not_charging"
                                                     : "discharging";
    f.adapterConnected = s.externalConnected;
    f.charging = s.isCharging;
    f.fullyCharged = s.fullyCharged;
    f.percent = s.percent;
}

// The battery's voltage, current, power and temperature, the system's draw, and the adapter
// while it is in.
void formPower(ExportFigures& f, const BatterySnapshot& s, const BatteryModel& model) {
    if (voltageKnown(s)) f.volts = s.voltage;
    f.amperes = s.amperage;
    // A power of 0 without a voltage is no measurement.
    if (voltageKnown(s) || s.batteryPower != 0) f.batteryWatts = s.batteryPower;
    f.systemWatts = s.systemLoad;
    f.inputWatts = s.systemPowerIn;
    f.averageWatts = model.averageWatts();
    f.celsius = s.temperature;
    if (s.externalConnected) {
        AdapterFigures a;
        a.name = s.adapterName;
        if (s.adapterWatts) a.ratedWatts = static_cast<double>(*s.adapterWatts);
        a.volts = s.adapterVoltage;
        a.amperes = s.adapterCurrent;
        f.adapter = a;
    }
}

// Capacities that are known, and the energies beside them.
void formCapacities(ExportFigures& f, const BatterySnapshot& s) {
    f.remainingMah = positive(s.remainingCapacity);
    f.fullChargeMah = positive(s.fullChargeCapacity);
    f.maximumMah = positive(s.nominalCapacity);
    f.designMah = positive(s.designCapacity);
    // Energy is either given by the machine or a capacity times the voltage.
    const auto energy = [&](const std::optional<double>& given,
                            const std::optional<std::int64_t>& mah) -> std::optional<double> {
        if (given) return given;
        if (!voltageKnown(s) || !mah) return std::nullopt;
        return static_cast<double>(*mah) * s.voltage / 1000.0;
    };
    f.remainingWh = energy(s.remainingEnergy, f.remainingMah);
    f.fullWh = energy(s.fullEnergy, f.fullChargeMah);
    f.designWh = energy(s.designEnergy, f.designMah);
}

// Health and what it lost, the cycles and the wear each one costs; after the capacities.
void formHealth(ExportFigures& f, const BatterySnapshot& s) {
    if (f.designMah && f.maximumMah) {
        f.healthPercent = s.healthPercent();
        f.lostMah = std::max<std::int64_t>(*f.designMah - *f.maximumMah, 0);
    }
    f.cycles = s.cycleCount;
    f.designCycles = s.designCycles;
    if (f.cycles && *f.cycles >= 1 && f.healthPercent)
        f.wearPerCyclePercent = (100 - *f.healthPercent) / static_cast<double>(*f.cycles);
    f.needsAttention = needsAttention(f.cycles, f.healthPercent);
}

std::optional<SessionFigures> sessionFigures(const BatteryModel& model) {
    const auto& session = model.session.get();
    if (!session) return std::nullopt;
    SessionFigures sf;
    sf.unpluggedAt = session->unpluggedAt;
    sf.startPercent = session->startPercent;
    sf.elapsedSeconds = model.elapsedOnBattery();
    sf.activeSeconds = model.activeOnBattery();
    sf.sleepSeconds = session->sleepSeconds;
    sf.sleepPercentDrop = session->sleepPercentDrop;
    sf.percentUsed = model.percentUsed();
    sf.activeDrainPercentPerHour = model.activeDrainPerHour();
    return sf;
}

// The system's estimates; on battery the model's times and the period on battery, on the
// adapter what the charge would last at two typical draws. After the capacities.
void formTimes(ExportFigures& f, const BatterySnapshot& s, const BatteryModel& model) {
    f.systemTimeToEmptySeconds = minutesAsSeconds(s.timeToEmpty);
    if (s.isCharging) f.systemTimeToFullSeconds = minutesAsSeconds(s.timeToFull);
    if (model.onBattery()) {
        f.timeLeftByPowerSeconds = model.remainingByPower();
        f.timeLeftSeconds = model.timeLeft();
        f.fullChargeRuntimeSeconds = model.fullChargeRuntime();
        f.session = sessionFigures(model);
    } else if (f.remainingWh) {
        f.runtimeAt8WattsSeconds = *f.remainingWh / 8 * 3600;
        f.runtimeAt20WattsSeconds = *f.remainingWh / 20 * 3600;
    }
}

}  // namespace

std::optional<bool> needsAttention(std::optional<std::int64_t> cycles,
                                   std::optional<double> healthPercent) {
    const bool worn = cycles && *cycles >= attentionCycles;
    const bool faded = healthPercent && *healthPercent < attentionHealthPercent;
    if (worn || faded) return true;
    if (!cycles && !healthPercent) return std::nullopt;
    return false;
}

std::optional<std::string> knownText(const std::string& text) {
    if (text.empty() || text == "—") return std::nullopt;
    return text;
}

ExportFigures exportFigures(const BatteryModel& model) {
    ExportFigures f;
    f.available = model.available.get();
    if (!f.available) return f;
    const BatterySnapshot& s = model.snap.get();
    formState(f, s);
    formPower(f, s, model);
    formCapacities(f, s);
    formHealth(f, s);
    formTimes(f, s, model);
    return f;
}

}  // namespace orvel::cards
