/*
 * Turns the model's figures into the words and numbers of the summary, without drawing anything.
 * summaryContent() gathers them into one comparable value, and formatSummary() prints from that
 * value. A tile carries only text, so timeWorthSaying() recognises a state by comparing the value
 * with the fixed words below.
 */
#include "cards/Summary.h"

#include <sstream>

#include "model/Fmt.h"

namespace orvel::cards {

namespace {

constexpr char kCharged[] = "Заряжен";
constexpr char kNoFigure[] = "—";
// Recognised only on an exact match, so a new wording has to be changed wherever the tile's value
// is written too.
constexpr char kReached[] = "Достигнуто";

}  // namespace

std::string chargeText(std::int64_t percent) {
    return std::to_string(percent) + "%";
}

MetricTile timeTile(const BatterySnapshot& snap, std::optional<double> timeLeft,
                    std::optional<double> timeToFull, const std::optional<ChargeControl>& limit) {
    if (!snap.externalConnected) return {"Осталось", Fmt::duration(timeLeft)};
    // A limit target takes precedence over both the charged and the charging case below; on
    // battery it is not consulted.
    if (const auto target = limitTarget(snap, timeToFull, limit))
        return {target->title, target->value};
    // The dash stays when external power is connected but the battery is neither full nor
    // charging.
    std::string value = kNoFigure;
    if (snap.fullyCharged)
        value = kCharged;
    else if (snap.isCharging)
        value = Fmt::duration(timeToFull);
    return {"До полной зарядки", value};
}

std::array<MetricTile, 4> metricTiles(const BatteryModel& model) {
    const BatterySnapshot snap = model.snap.get();
    std::array<MetricTile, 4> tiles;
    tiles[0] = timeTile(snap, model.timeLeft(), model.timeToFull(), model.chargeControl.get());
    if (model.onBattery())
        tiles[1] = {"Расход сейчас", Fmt::watts(snap.batteryPower)};
    else
        tiles[1] = {"Потребление системы",
                    snap.systemLoad ? Fmt::watts(*snap.systemLoad) : kNoFigure};
    tiles[2] = {"Здоровье батареи",
                snap.designCapacity <= 0 ? kNoFigure : Fmt::num(snap.healthPercent()) + "%"};
    if (snap.temperature)
        tiles[3] = {"Температура", Fmt::num(*snap.temperature) + " °C"};
    else
        tiles[3] = {"Циклы зарядки",
                    snap.cycleCount ? std::to_string(*snap.cycleCount) : kNoFigure};
    return tiles;
}

SummaryContent summaryContent(const BatteryModel& model) {
    const std::int64_t percent = model.snap.get().percent;
    // The division is done in double: 57 gives a bar fraction of 0.57, where integer division
    // would give 0.
    return {percent, chargeText(percent), model.statusText(),
            BarContent{double(percent) / 100, levelColor(percent), 5}, metricTiles(model)};
}

bool timeWorthSaying(const MetricTile& time) {
    return time.value != kNoFigure && time.value != kCharged && time.value != kReached &&
           !time.value.empty();
}

std::string formatSummary(const SummaryContent& summary) {
    std::ostringstream out;
    out << summary.status << '\n';
    for (const MetricTile& tile : summary.tiles) out << tile.title << '\t' << tile.value << '\n';
    return out.str();
}

}  // namespace orvel::cards
