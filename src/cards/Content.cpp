/*
 * Turns the model's present values into plain card contents: strings, tints and bar fractions,
 * with no drawing. Each content function reads the BatteryModel and returns a value. The listing
 * overloads flatten such a value into lines, and formatListing prints them, so the text output is
 * made from the same content that the card views take. Headings come from the card table by kind,
 * except the chart's title, which is composed from its figure and range. Where a reading is
 * absent, a row shows a dash or is left out, depending on the row.
 */
#include "cards/Content.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>
#include <sstream>

#include "cards/CardTable.h"
#include "model/ChargeAlerts.h"
#include "model/DeviceTexts.h"
#include "model/Fmt.h"
#include "sources/Text.h"

namespace orvel::cards {

namespace {

std::string whole(std::int64_t n) {
    return std::to_string(n);
}

RowContent row(std::string title, std::string value, Tint color = Tint::Primary) {
    return RowContent{std::move(title), std::move(value), std::nullopt, color};
}

std::string wattsOrDash(const std::optional<double>& watts) {
    return watts ? Fmt::watts(*watts) : "—";
}

bool onMac(const BatteryModel& model) {
    return model.platform() == Platform::Mac;
}

// "1 цикл", "3 цикла", "312 циклов"
std::string cycleCount(std::int64_t n) {
    // The last two digits are tested first, because 11 to 14 take the plural "циклов" whatever
    // their last digit. So 312 gives tens 12 and "циклов", while 21 gives ones 1 and "цикл", and
    // 103 gives "цикла".
    const std::int64_t tens = n % 100, ones = n % 10;
    const char* word = tens >= 11 && tens <= 14 ? "циклов"
                       : ones == 1              ? "цикл"
                       : ones >= 2 && ones <= 4 ? "цикла"
                                                : "циклов";
    return whole(n) + " " + word;
}

RowContent hinted(std::string title, std::string value, std::string hint) {
    return RowContent{std::move(title), std::move(value), std::move(hint), Tint::Primary};
}

CardLine line(const RowContent& r) {
    return CardLine{r.title, r.value, r.hint, "", r.valueColor};
}

// The unit stays apart from the value here; formatListing joins the two when it prints.
CardLine line(const BigStatContent& s) {
    return CardLine{s.title, s.value, std::nullopt, s.unit, s.color};
}

CardLine text(std::string t, Tint color = Tint::Secondary) {
    return CardLine{std::move(t), "", std::nullopt, "", color};
}

// Energy needs the voltage; without one (0: unknown) there is no figure to show.
bool voltageKnown(const BatterySnapshot& s) {
    return s.voltage > 0;
}

// The caller works out wh before the voltage is checked, so the figure is dropped here when it
// would mean nothing.
std::string wattHours(const BatterySnapshot& s, double wh) {
    return voltageKnown(s) ? Fmt::num(wh) + " Вт·ч" : "—";
}

// The chart's entry has an empty title, so powerChartCardContent builds its heading itself and
// takes just the icon from the table.
CardHeading heading(CardKind kind) {
    const CardEntry& card = cardEntry(kind);
    return {std::string(card.title), std::string(card.icon)};
}

}  // namespace

std::string_view tintName(Tint tint) {
    // There is no default case, so the compiler can point out a tint added without a name. The
    // return after the switch covers values outside the enum.
    switch (tint) {
        case Tint::Primary:
            return "primary";
        case Tint::Secondary:
            return "secondary";
        case Tint::Accent:
            return "accent";
        case Tint::Red:
            return "red";
        case Tint::Orange:
            return "orange";
        case Tint::Green:
            return "green";
        case Tint::Blue:
            return "blue";
    }
    return "primary";
}

// Both bounds belong to the worse colour: 15 is red, 16 to 35 orange, 36 green.
Tint levelColor(std::int64_t percent) {
    if (percent <= 15) return Tint::Red;
    if (percent <= 35) return Tint::Orange;
    return Tint::Green;
}

// Here the bounds belong to the better colour: 80 is green and 60 orange. NaN fails both tests and
// ends up red.
Tint healthColor(double percent) {
    if (percent >= 80) return Tint::Green;
    if (percent >= 60) return Tint::Orange;
    return Tint::Red;
}

double clampedFraction(double fraction) {
    // The test is negated on purpose: a comparison with NaN is false, so "fraction <= 0" would let
    // NaN through. Above the range, 1.2 and infinity both become 1.
    if (!(fraction > 0)) return 0;  // negatives and NaN
    return std::min(fraction, 1.0);
}

LiveCardContent liveCardContent(const BatteryModel& model) {
    const BatterySnapshot& s = model.snap.get();
    LiveCardContent c;
    c.heading = heading(CardKind::live);
    c.voltage = voltageKnown(s)
                    ? BigStatContent{"Напряжение", Fmt::num(s.voltage, 2), "В", Tint::Primary}
                    : BigStatContent{"Напряжение", "—", "", Tint::Primary};
    // The zero for a missing current only feeds the tint, which the dash below does not use.
    const double amperes = s.amperage.value_or(0);
    // The tint follows the sign: -1.2 A is orange, 0.8 A green, and exactly 0 has no colour of its
    // own.
    const Tint currentTint = amperes < 0 ? Tint::Orange : amperes > 0 ? Tint::Green : Tint::Primary;
    c.current = s.amperage ? BigStatContent{"Ток", Fmt::num(amperes, 2), "А", currentTint}
                           : BigStatContent{"Ток", "—", "", Tint::Primary};

    // Positive battery power means the battery is giving energy away.
    const std::string powerTitle = s.batteryPower > 0   ? "Мощность разряда"
                                   : s.batteryPower < 0 ? "Мощность зарядки"
                                                        : "Мощность в простое";
    // A power of 0 without a voltage cannot be told from an unknown one, so it shows a dash. A
    // power other than 0 is shown even then.
    const bool powerKnown = voltageKnown(s) || s.batteryPower != 0;
    // The title already tells the direction, so the sign is dropped: -12.5 W reads as 12.5 W under
    // "Мощность зарядки".
    c.rows.push_back(row(powerTitle, powerKnown ? Fmt::watts(std::fabs(s.batteryPower)) : "—"));
    c.rows.push_back(row("Потребление системы", wattsOrDash(s.systemLoad)));
    const auto average = model.averageWatts();
    c.rows.push_back(row("Средняя за 30 мин", average ? Fmt::watts(*average) : "—"));
    // The charge in mA·h needs no voltage, so without one only the energy half of this row turns
    // into a dash.
    c.rows.push_back(row("Остаток заряда",
                         whole(s.remainingCapacity) + " мА·ч · " + wattHours(s, s.remainingWh())));
    if (s.temperature) c.rows.push_back(row("Температура", Fmt::num(*s.temperature) + " °C"));
    return c;
}

// Beyond these, the list says how many more.
constexpr std::size_t kShownPreventers = 6;

namespace {

// Red when the device is about to stop, orange when it runs low: the daemon's judgement where
// it gives one, else the charge.
Tint deviceTint(const DeviceBattery& d, Tint otherwise) {
    // Three sources are tried in turn: the reported warning, the percentage, then the coarse
    // level. A reported DeviceWarning::none also ends the search, so a device at 3 % keeps its
    // plain tint if the daemon sees no reason to warn.
    std::optional<DeviceWarning> warning = d.warning;
    if (!warning && d.percent) {
        // These are the default thresholds of ChargeLevels; nothing is read from the model for
        // them.
        const ChargeLevels levels;
        // Critical has to be tested before low, since a charge under the critical threshold would
        // pass the low test as well. Both thresholds are inclusive.
        warning = *d.percent <= static_cast<double>(levels.critical) ? DeviceWarning::critical
                  : *d.percent <= static_cast<double>(levels.low)    ? DeviceWarning::low
                                                                     : DeviceWarning::none;
    }
    // Reached with a value only for devices that give no percentage, because the step above
    // settles the warning whenever there is one.
    if (!warning && d.level)
        warning = *d.level == ChargeLevel::critical ? DeviceWarning::critical
                  : *d.level == ChargeLevel::low    ? DeviceWarning::low
                                                    : DeviceWarning::none;
    // An empty optional equals no warning value, so a device that tells nothing about its charge
    // falls through to the caller's tint.
    if (warning == DeviceWarning::critical) return Tint::Red;
    if (warning == DeviceWarning::low) return Tint::Orange;
    return otherwise;
}

}  // namespace

// One row per peripheral, in the model's order and without a cap, unlike deviceLine. The spoken
// text travels beside the row, since the row's own strings are meant for the eye.
std::vector<DeviceRowContent> deviceRows(const BatteryModel& model) {
    std::vector<DeviceRowContent> rows;
    for (const DeviceBattery& d : model.deviceBatteries->peripherals) {
        RowContent r{deviceTitle(d), deviceChargeText(d).value_or("—"), deviceChargingText(d),
                     deviceTint(d, Tint::Primary)};
        rows.push_back({std::move(r), deviceSpoken(d)});
    }
    return rows;
}

std::vector<DeviceLineItem> deviceLine(const BatteryModel& model) {
    std::vector<DeviceLineItem> items;
    const auto& devices = model.deviceBatteries->peripherals;
    for (const DeviceBattery& d : devices) {
        // The item that counts the rest takes a place itself, so it appears only when it stands
        // for at least two devices. With a limit of 3, four devices are all shown, while five give
        // three items and "ещё 2".
        if (items.size() == deviceLineItems && devices.size() > deviceLineItems + 1) {
            const std::string more = "ещё " + whole(std::int64_t(devices.size() - items.size()));
            items.push_back(
                {more, Tint::Secondary, false,
                 "и ещё устройств: " + whole(std::int64_t(devices.size() - items.size()))});
            break;
        }
        // A device with an unknown charge is still listed, by its kind alone.
        std::string text = deviceKindName(d.kind);
        if (const auto charge = deviceChargeText(d)) text += " " + *charge;
        // The plain tint is secondary here and primary in deviceRows; a low or critical device
        // gets the same warning colour in both.
        items.push_back({std::move(text), deviceTint(d, Tint::Secondary),
                         d.charging == DeviceCharging::charging, deviceSpoken(d)});
    }
    return items;
}

PowerSourceCardContent powerSourceCardContent(const BatteryModel& model) {
    const BatterySnapshot& s = model.snap.get();
    PowerSourceCardContent c;
    c.heading = heading(CardKind::powerSource);
    c.rows.push_back(row("Источник", s.externalConnected ? "Адаптер питания" : "Аккумулятор"));
    // The order decides when several states hold at once: a charge held by a limit is named as
    // held, whatever the charging and full flags say.
    c.rows.push_back(row("Зарядка", model.chargeHeld() ? "Удерживается ограничением"
                                    : s.isCharging   ? "Идёт"
                                    : s.fullyCharged ? "Завершена"
                                                     : "Нет"));
    // Without external power the adapter rows are left out as a whole. With it, name, rated power
    // and input power show a dash when unknown, while voltage and current lose their row.
    if (s.externalConnected) {
        c.rows.push_back(row("Адаптер", s.adapterName.value_or("—")));
        c.rows.push_back(
            row("Мощность адаптера", s.adapterWatts ? whole(*s.adapterWatts) + " Вт" : "—"));
        if (s.adapterVoltage)
            c.rows.push_back(row("Напряжение адаптера", Fmt::num(*s.adapterVoltage) + " В"));
        if (s.adapterCurrent)
            c.rows.push_back(row("Ток адаптера", Fmt::num(*s.adapterCurrent, 2) + " А"));
        c.rows.push_back(row("Входная мощность", wattsOrDash(s.systemPowerIn)));
    }
    const auto& preventers = model.preventers.get();
    c.preventersHeading = onMac(model) ? "Не дают Mac уснуть" : "Не дают уснуть";
    // Three cases are kept apart: no value means the preventers are unknown and gives a dash, an
    // empty list means nobody prevents sleep, and otherwise the names are joined. Exactly one of
    // nobodyRow and preventersText gets set.
    if (!preventers) {
        c.nobodyRow = row("Не дают уснуть", "—");
    } else if (preventers->empty()) {
        c.nobodyRow = row("Не дают уснуть", "Никто");
    } else {
        c.preventersText = Text::joinedCapped(*preventers, " · ", kShownPreventers);
    }
    // The heading is set only when there are devices, so an empty list leaves no title standing
    // alone.
    c.devices = deviceRows(model);
    if (!c.devices.empty()) c.devicesHeading = "Устройства";
    return c;
}

RuntimeCardContent runtimeCardContent(const BatteryModel& model) {
    const BatterySnapshot& s = model.snap.get();
    const auto& session = model.session.get();
    RuntimeCardContent c;
    c.heading = heading(CardKind::runtime);
    c.onBattery = model.onBattery();
    // The card has two forms. On battery it tells about the session and returns early; the rows
    // after this block are for external power only.
    if (c.onBattery) {
        RowContent unplugged =
            row("Отключён от сети", session ? Fmt::time(session->unpluggedAt) : "—");
        // The hint has to be set before the row is pushed, because the vector gets a copy.
        if (session && session->startPercent)
            unplugged.hint = "заряд был " + whole(*session->startPercent) + "%";
        c.rows.push_back(unplugged);
        c.rows.push_back(row("Прошло всего", Fmt::duration(model.elapsedOnBattery())));
        c.rows.push_back(
            row("Активная работа", Fmt::duration(model.activeOnBattery()), Tint::Accent));
        // Time asleep and the charge lost meanwhile share one row, and without a session a single
        // dash replaces both.
        c.rows.push_back(
            row("Сон · время и расход", session ? Fmt::duration(session->sleepSeconds) + " · " +
                                                      whole(session->sleepPercentDrop) + "%"
                                                : "—"));
        const auto used = model.percentUsed();
        c.rows.push_back(row("Израсходовано", used ? whole(*used) + "%" : "—"));
        // This is a count of rows, taken at the moment the first group is complete: five here,
        // four in the form for external power. A row added above moves the divider along; one
        // added below does not.
        c.dividerAfter = c.rows.size();
        const auto drain = model.activeDrainPerHour();
        // From here on come rates and estimates. The full-charge runtime, the estimate from recent
        // load and the system's own figure are separate calculations and may well differ.
        c.rows.push_back(row("Расход при работе", drain ? Fmt::num(*drain) + " %/ч" : "—"));
        c.rows.push_back(
            row("На полном заряде", Fmt::duration(model.fullChargeRuntime()), Tint::Green));
        c.rows.push_back(row("По нагрузке за 30 мин", Fmt::duration(model.remainingByPower())));
        c.rows.push_back(row(onMac(model) ? "По оценке macOS" : "По оценке системы",
                             Fmt::minutes(s.timeToEmpty)));
        return c;
    }
    // A limit in force replaces the row about a full charge, so the two are never shown together.
    if (const auto limit = limitTarget(s, model.timeToFull(), *model.chargeControl)) {
        c.rows.push_back(row(limit->title, limit->value));
    } else {
        // The time is asked for only while charging; a battery that neither charges nor is full
        // gets a dash.
        const std::string toFull = s.isCharging     ? Fmt::duration(model.timeToFull())
                                   : s.fullyCharged ? "Заряжен"
                                                    : "—";
        c.rows.push_back(row("До полной зарядки", toFull));
    }
    const double wh = s.remainingWh();
    // Energy divided by power gives hours, and 3600 turns them into seconds for Fmt::duration.
    // With 50 W·h left, 8 W gives 6.25 h or 22500 s, and 20 W gives 2.5 h or 9000 s. An unknown
    // voltage passes on an empty optional, not a runtime of zero.
    const auto lasts = [&](double watts) -> std::optional<double> {
        if (!voltageKnown(s)) return std::nullopt;
        return wh / watts * 3600;
    };
    c.rows.push_back(row("Энергии запасено", wattHours(s, wh)));
    c.rows.push_back(hinted("Хватит при расходе 8 Вт", Fmt::duration(lasts(8)), "лёгкая нагрузка"));
    c.rows.push_back(
        hinted("Хватит при расходе 20 Вт", Fmt::duration(lasts(20)), "высокая нагрузка"));
    c.dividerAfter = c.rows.size();
    c.note = "Статистика сеанса появится после отключения от сети.";
    return c;
}

std::optional<ChargeLimitSwitch> chargeLimitSwitch(const BatteryModel& model) {
    const auto& control = model.chargeControl.get();
    // A limit that can be read but not set gets no switch; healthCardContent still shows it as a
    // row.
    if (!control || control->setter == ChargeControl::Setter::none) return std::nullopt;
    // The limit the switch would turn on: the one in force, else what turning it on gives.
    const ChargeControl on =
        control->enabled ? *control : BatteryModel::limitWanted(*control, true, std::nullopt);
    // While the limit is off, on.end is the value that switching it on would bring, so the label
    // names a real figure in both positions. The switch's state must come from control, not from
    // on.
    ChargeLimitSwitch s;
    s.label = "Ограничивать заряд до " + chargeLimitChoiceText(on.end);
    s.on = control->enabled;
    s.busy = model.chargeLimitBusy();
    s.asksPassword = control->setter == ChargeControl::Setter::helper;
    s.end = on.end;
    // Choices stay empty where the thresholds are not for the user to choose, which leaves a plain
    // on/off switch.
    if (control->thresholdsChosen()) {
        s.choices.assign(BatteryModel::chargeLimitChoices.begin(),
                         BatteryModel::chargeLimitChoices.end());
        // A limit set otherwise (another tool, the firmware's rounding) is one of them too.
        if (control->enabled &&
            std::find(s.choices.begin(), s.choices.end(), on.end) == s.choices.end()) {
            // Appending and sorting keeps the choices ascending: with 80 and 90 on offer and a
            // limit of 85 in force, the list becomes 80, 85, 90. A limit that is switched off is
            // not added.
            s.choices.push_back(on.end);
            std::sort(s.choices.begin(), s.choices.end());
        }
    }
    return s;
}

std::string chargeLimitChoiceText(std::int64_t end) {
    // The no-break space keeps number and percent sign on the same line.
    return std::to_string(end) + "\u00a0%";
}

std::optional<ChargeTarget> limitTarget(const BatterySnapshot& s, std::optional<double> timeToFull,
                                        const std::optional<ChargeControl>& control) {
    // An empty result tells the caller that no limit applies and that the row about a full charge
    // is to be used.
    const auto limit = limitInForce(s, control);
    if (!limit) return std::nullopt;
    // The charge stops at the limit, so no time to 100 % is ever shown.
    const std::string title = "До ограничения " + std::to_string(*limit) + "%";
    // Being held is tested before charging, so a battery resting at its limit reads as having
    // reached it and not as counting down.
    if (chargeHeldAt(s, control)) return ChargeTarget{title, "Достигнуто"};
    if (s.isCharging) return ChargeTarget{title, Fmt::duration(timeToFull)};
    return ChargeTarget{title, "—"};
}

HealthCardContent healthCardContent(const BatteryModel& model) {
    const BatterySnapshot& s = model.snap.get();
    const double h = s.healthPercent();
    // The share is computed in doubles, as integer division would give 0 for 300 of 1000 cycles
    // instead of 0.3. A design count of 0 is raised to 1 to avoid dividing by zero, and if either
    // count is missing the bar is empty. Past the design count the share exceeds 1.
    const double cycleShare =
        s.cycleCount && s.designCycles
            ? static_cast<double>(*s.cycleCount) /
                  static_cast<double>(std::max<std::int64_t>(*s.designCycles, 1))
            : 0;
    HealthCardContent c;
    c.heading = heading(CardKind::health);
    // The colour follows the unrounded value: 79.96 prints as 80.0 yet is not healthy.
    // Without a design capacity there is no health to state, as on the tile.
    const bool healthKnown = s.designCapacity > 0;
    // Unknown health gets the secondary tint, because healthColor would paint a missing figure
    // red.
    c.healthTint = healthKnown ? healthColor(h) : Tint::Secondary;
    c.healthText = healthKnown ? Fmt::num(h, 1) + "%" : "—";
    c.caption = "макс. ёмкость";
    c.condition = model.identity->condition;
    c.healthBar = {healthKnown ? h / 100 : 0, c.healthTint, 8};
    std::string cycles = "—";
    if (s.cycleCount) {
        // Without a design count the row shows the cycles alone, while the bar above them stays at
        // 0.
        cycles = whole(*s.cycleCount);
        if (s.designCycles) cycles += " из " + whole(*s.designCycles);
    }
    c.cycles = row("Циклы перезарядки", cycles);
    c.cycleBar = {cycleShare, Tint::Blue, 6};
    c.capacityRows.push_back(row(
        "Проектная ёмкость", whole(s.designCapacity) + " мА·ч · " + wattHours(s, s.designWh())));
    c.capacityRows.push_back(row("Максимальная ёмкость", whole(s.nominalCapacity) + " мА·ч"));
    c.capacityRows.push_back(
        row("Полный заряд по контроллеру", whole(s.fullChargeCapacity) + " мА·ч"));
    // A battery may hold more than its design capacity, for example 5100 of 5000 mA·h; the loss is
    // then 0, not -100.
    c.capacityRows.push_back(
        row("Потеряно ёмкости",
            whole(std::max<std::int64_t>(s.designCapacity - s.nominalCapacity, 0)) + " мА·ч"));
    // The health lost so far is spread over the cycles: 88 % after 300 cycles gives 12 / 300 =
    // 0.04 % each, which is why three decimals are printed. It takes at least one cycle and a
    // known design capacity, else the division has no meaning.
    c.capacityRows.push_back(
        row("Износ на цикл", s.cycleCount && *s.cycleCount >= 1 && healthKnown
                                 ? Fmt::num((100 - h) / static_cast<double>(*s.cycleCount), 3) + "%"
                                 : "—"));
    // The limit row and its switch exist on Linux only, and only if the model has a charge control
    // at all.
    if (const auto& control = model.chargeControl.get();
        control && model.platform() == Platform::Linux) {
        c.chargeLimit = row("Ограничение заряда", chargeLimitText(*control));
        c.limitSwitch = chargeLimitSwitch(model);
    }
    if (const SharedHistory stored = model.stored.get()) {
        // The keeper stores one point a day.
        for (const auto& p : stored->capacity) c.trend.push_back({p.date, double(p.maxCapacity)});
        // One point makes no trend. Clearing it matters, since the text listing takes a trend that
        // is not empty as one with a caption.
        if (c.trend.size() < 2) {
            c.trend.clear();
        } else {
            // The caption compares the first and the last stored day and ignores what lies
            // between, so 5100 and 4800 read as a fall even if the capacity rose in the meantime.
            c.trendCaption = "Макс. ёмкость по дням · " + Fmt::num(c.trend.front().capacity, 0) +
                             " → " + Fmt::num(c.trend.back().capacity, 0) + " мА·ч";
        }
    }
    // Each laptop battery, where there is more than one: the figures above combine them.
    if (const auto& laptop = model.deviceBatteries->laptop; laptop.size() > 1) {
        c.batteriesHeading = "Каждый аккумулятор";
        for (const DeviceBattery& b : laptop) {
            std::string hint;
            // Health and cycles are both optional and the comma is added only between them, so a
            // battery with just one of the two gets no stray separator. With neither, the hint is
            // left out.
            if (b.healthPercent) hint = "здоровье " + Fmt::num(*b.healthPercent, 1) + "%";
            if (b.cycles) hint += (hint.empty() ? "" : ", ") + cycleCount(*b.cycles);
            c.batteryRows.push_back(
                RowContent{laptopBatteryTitle(b), b.percent ? Fmt::num(*b.percent, 0) + "%" : "—",
                           hint.empty() ? std::nullopt : std::optional(hint), Tint::Primary});
        }
    }
    return c;
}

std::string powerAxisLabel(double watts) {
    return Fmt::num(watts, 0) + " Вт";
}

namespace {

// The mean of the positive samples in [from, until), from at least three of them, like the
// model's average over its own window.
std::optional<double> storedAverage(std::span<const StoredSample> samples, Date from, Date until) {
    // The binary search relies on samples being sorted by date, as does stopping at the first
    // sample not before the end.
    auto begin = std::lower_bound(samples.begin(), samples.end(), from,
                                  [](const StoredSample& s, Date d) { return s.date < d; });
    double sum = 0;
    int count = 0;
    for (auto it = begin; it != samples.end() && it->date < until; ++it) {
        // Samples of zero, negative or NaN watts count neither in the sum nor in the divisor: 10,
        // 0, 14 and 12 average to 36 / 3 = 12.
        if (it->watts > 0) {
            sum += it->watts;
            ++count;
        }
    }
    if (count < 3) return std::nullopt;
    return sum / count;
}

// Counts the samples with from <= date <= to, both ends included, unlike storedAverage, which
// leaves out its end. Two binary searches do it without walking the range, so the samples must be
// sorted by date.
std::size_t readingsBetween(std::span<const StoredSample> samples, Date from, Date to) {
    const auto byDate = [](const StoredSample& s, Date d) { return s.date < d; };
    const auto begin = std::lower_bound(samples.begin(), samples.end(), from, byDate);
    const auto end = std::upper_bound(begin, samples.end(), to,
                                      [](Date d, const StoredSample& s) { return d < s.date; });
    return static_cast<std::size_t>(end - begin);
}

// A longer range is drawn in buckets of a fixed grid (a bucket is the range / chartBuckets,
// counted from the epoch), the last one the bucket that holds now: until a bucket begins,
// only a sample that changes a bucket's lowest or highest changes the picture.
struct ChartGrid {
    Date from;     // where the first bucket begins
    Date current;  // where the bucket holding now begins
    Date to;       // where it ends
};

ChartGrid chartGrid(ChartRange range, Date now) {
    // The range is converted to the clock's own ticks before it is divided, so a bucket's width is
    // not rounded to whole seconds.
    const auto width = std::chrono::duration_cast<Date::duration>(
                           std::chrono::seconds(std::llround(rangeSeconds(range)))) /
                       chartBuckets;
    // Integer division drops the part of the bucket that has already passed. With buckets of 10
    // minutes, 12:34 gives a current bucket from 12:30 to 12:40, and the grid reaches back from
    // 12:40 by chartBuckets widths.
    const Date current(width * (now.time_since_epoch() / width));
    return {current + width - width * chartBuckets, current, current + width};
}

}  // namespace

PowerChartCardContent powerChartCardContent(const BatteryModel& model, ChartRange range) {
    PowerChartCardContent c;
    c.range = range;
    c.heading = {(model.onBattery() ? "Расход энергии · " : "Потребление системы · ") +
                     std::string(rangeLabel(range)),
                 std::string(cardEntry(CardKind::powerChart).icon)};
    // The shortest range comes from the model's live history, the longer ones from the stored
    // samples. Both paths return early with a placeholder when fewer than two points are there to
    // draw a line.
    if (range == ChartRange::minutes30) {
        const auto& history = model.history.get();
        // Set before the early return, so that the text listing can tell how many readings there
        // are while the chart is still filling.
        c.readings = history.size();
        if (history.size() < 2) {
            const BatterySnapshot& s = model.snap.get();
            // On external power without a system load figure, waiting would bring nothing to draw,
            // so the text says that instead of promising data.
            c.placeholder = s.externalConnected && !s.systemLoad ? "Система не сообщает потребление"
                                                                 : "Собираю данные…";
            c.summary = *c.placeholder;
            return c;
        }
        c.points = history;
        c.average = model.averageWatts();
    } else {
        const SharedHistory stored = model.stored.get();
        const Date to = model.now.get();
        // Two windows are in use: readings are counted over exactly the range up to now, while
        // points are drawn over the grid, whose end may lie after now.
        const Date from = addSeconds(to, -rangeSeconds(range));
        const ChartGrid grid = chartGrid(range, to);
        c.until = to;
        c.plotFrom = grid.from;
        c.plotTo = grid.to;
        if (stored) {
            c.points = minMaxDownsample(stored->samples, grid.from, grid.to, chartBuckets);
            c.readings = readingsBetween(stored->samples, from, to);
        }
        // This also catches a missing history, as its points are empty. The average below reads
        // through stored and depends on this return.
        if (c.points.size() < 2) {
            c.points.clear();
            c.placeholder = "Собираю данные…";
            c.summary = *c.placeholder;
            return c;
        }
        // Of the buckets that are over, so that its line too stays put within a bucket.
        c.average = storedAverage(stored->samples, grid.from, grid.current);
    }
    if (c.average) c.averageLabel = "среднее " + Fmt::watts(*c.average);
    c.summary = powerChartSummary(model.onBattery(), range, c.points, c.average);
    return c;
}

std::string powerChartSummary(bool onBattery, ChartRange range,
                              const std::vector<PowerSample>& points,
                              std::optional<double> average) {
    std::string out = onBattery ? "Расход энергии за " : "Потребление системы за ";
    out += rangeLabel(range);
    // A reading the chart cannot place is no figure to tell either.
    std::optional<double> latest, low, high;
    // Points are expected in time order: the last finite one is taken as the present value.
    for (const auto& p : points) {
        if (!std::isfinite(p.watts)) continue;
        latest = p.watts;
        // The first finite reading seeds both bounds through value_or. For 8, 12 and 9 W the text
        // gives 9 as the present value and 8 to 12 as the span.
        low = std::min(low.value_or(p.watts), p.watts);
        high = std::max(high.value_or(p.watts), p.watts);
    }
    // With no finite reading the sentence ends after the range; past this line low and high are
    // set as well.
    if (!latest) return out;
    out += ": сейчас " + Fmt::watts(*latest);
    if (average && std::isfinite(*average)) out += ", в среднем " + Fmt::watts(*average);
    out += ", от " + Fmt::num(*low) + " до " + Fmt::watts(*high);
    return out;
}

// The length is relative to the strongest app, the colour to a fixed threshold of 20. With a
// maximum of 40, a value of 10 fills a quarter in the accent colour and 40 fills the bar in
// orange.
BarContent impactBar(double value, double maximum) {
    return BarContent{value / maximum, value > 20 ? Tint::Orange : Tint::Accent, 3};
}

AppsCardContent appsCardContent(const BatteryModel& model) {
    const auto& apps = model.apps.get();
    AppsCardContent c;
    c.heading = heading(CardKind::apps);
    // No Linux tool reports energy impact: say what the figure is made of.
    c.caption = onMac(model) ? "Влияние на энергопотребление · каждые 20 с"
                             : "Оценка по загрузке процессора и пробуждениям · каждые 20 с";
    // Has to come before the maximum is looked up: for an empty list max_element returns the end
    // iterator, which must not be dereferenced.
    if (apps.empty()) {
        c.placeholder = "Измеряю…";
        return c;
    }
    c.maximum =
        std::max_element(apps.begin(), apps.end(), [](const AppEnergy& a, const AppEnergy& b) {
            return a.impact < b.impact;
        })->impact;
    // Seven apps or more go into two columns with wider row spacing; six still stand in one.
    c.wide = apps.size() >= 7;
    c.columns = c.wide ? 2 : 1;
    c.rowSpacing = c.wide ? 6 : 4;
    for (const auto& app : apps)
        c.cells.push_back({app.name, Fmt::num(app.impact), impactBar(app.impact, c.maximum)});
    return c;
}

std::vector<std::vector<SettingCell>> SettingsCardContent::gridRows() const {
    std::vector<std::vector<SettingCell>> rows;
    // At least one cell per row, since a column count of 0 would make the remainder below divide
    // by zero.
    const std::size_t perRow = static_cast<std::size_t>(std::max(columns, 1));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // A new row starts at each multiple of perRow: seven cells in four columns give rows of
        // four and three. Without cells there are no rows at all.
        if (i % perRow == 0) rows.emplace_back();
        rows.back().push_back(cells[i]);
    }
    return rows;
}

SettingsCardContent settingsCardContent(const BatteryModel& model, bool horizontal) {
    SettingsCardContent c;
    c.heading = heading(CardKind::settings);
    c.horizontal = horizontal;
    // The column count is what gridRows divides by: four cells side by side, or one below the
    // other.
    c.columns = horizontal ? 4 : 1;
    for (const auto& setting : model.settings.get())
        c.cells.push_back({setting.title, setting.value});
    c.linkText = "Открыть настройки аккумулятора";
    return c;
}

IdentityCardContent identityCardContent(const BatteryModel& model) {
    const BatteryIdentity& id = model.identity.get();
    IdentityCardContent c;
    c.heading = heading(CardKind::identity);
    // On a Mac the four rows are fixed, even if a value is a dash.
    if (onMac(model)) {
        c.rows = {row("Модель Mac", id.model), row("Контроллер", id.deviceName),
                  row("Прошивка", id.firmware), row("Серийный номер", id.serial)};
        return c;
    }
    c.rows = {row("Модель", id.model), row("Аккумулятор", id.battery),
              row("Технология", id.technology)};
    // Most kernels name neither; a row that can never be filled is left out.
    if (id.deviceName != "—") c.rows.push_back(row("Контроллер", id.deviceName));
    // The dash is the mark for an unknown value, compared as text; an empty string would still get
    // a row.
    if (id.firmware != "—") c.rows.push_back(row("Прошивка", id.firmware));
    c.rows.push_back(row("Серийный номер", id.serial));
    return c;
}

CardListing listing(const LiveCardContent& c) {
    CardListing l{c.heading.title, {line(c.voltage), line(c.current)}};
    for (const auto& r : c.rows) l.lines.push_back(line(r));
    return l;
}

CardListing listing(const PowerSourceCardContent& c) {
    CardListing l{c.heading.title, {}};
    for (const auto& r : c.rows) l.lines.push_back(line(r));
    // Only one of the next two lines is written, as the content sets either nobodyRow or
    // preventersText.
    if (c.nobodyRow) l.lines.push_back(line(*c.nobodyRow));
    if (c.preventersText)
        l.lines.push_back(
            CardLine{c.preventersHeading, *c.preventersText, std::nullopt, "", Tint::Secondary});
    if (!c.devices.empty()) l.lines.push_back(text(c.devicesHeading));
    for (const auto& d : c.devices) l.lines.push_back(line(d.row));
    return l;
}

// The divider's position has no counterpart in the text, so both groups of rows follow each other
// directly.
CardListing listing(const RuntimeCardContent& c) {
    CardListing l{c.heading.title, {}};
    for (const auto& r : c.rows) l.lines.push_back(line(r));
    if (c.note) l.lines.push_back(text(*c.note));
    return l;
}

CardListing listing(const HealthCardContent& c) {
    CardListing l{c.heading.title, {}};
    // The large figure has no title of its own on the card, so its caption serves as one here.
    l.lines.push_back(CardLine{c.caption, c.healthText, std::nullopt, "", c.healthTint});
    l.lines.push_back(CardLine{"Состояние", c.condition, std::nullopt, "", Tint::Primary});
    l.lines.push_back(line(c.cycles));
    for (const auto& r : c.capacityRows) l.lines.push_back(line(r));
    if (c.chargeLimit) l.lines.push_back(line(*c.chargeLimit));
    if (c.limitSwitch)
        l.lines.push_back(CardLine{c.limitSwitch->label, c.limitSwitch->on ? "вкл." : "выкл.",
                                   std::nullopt, "", Tint::Accent});
    // The number of points stands for days, as there is one point a day.
    if (!c.trend.empty())
        l.lines.push_back(CardLine{c.trendCaption, std::to_string(c.trend.size()) + " дн.",
                                   std::nullopt, "", Tint::Secondary});
    if (!c.batteryRows.empty()) l.lines.push_back(text(c.batteriesHeading));
    for (const auto& r : c.batteryRows) l.lines.push_back(line(r));
    return l;
}

// The chart shows no rows: how many readings it has, then the placeholder while it is still
// filling, or, with an average, the rule's label.
CardListing listing(const PowerChartCardContent& c) {
    CardListing l{c.heading.title, {}};
    // This counts the readings behind the chart, not the points left after downsampling.
    l.lines.push_back(
        CardLine{"точек", std::to_string(c.readings), std::nullopt, "", Tint::Accent});
    if (c.placeholder)
        l.lines.push_back(text(*c.placeholder));
    else if (c.averageLabel)
        l.lines.push_back(text(*c.averageLabel));
    return l;
}

CardListing listing(const AppsCardContent& c) {
    CardListing l{c.heading.title, {}};
    // While measuring there is no caption either, just as on the card.
    if (c.placeholder) {
        l.lines.push_back(text(*c.placeholder));
        return l;
    }
    for (const auto& cell : c.cells)
        l.lines.push_back(CardLine{cell.name, cell.impactText, std::nullopt, "", cell.bar.color});
    l.lines.push_back(text(c.caption));
    return l;
}

CardListing listing(const SettingsCardContent& c) {
    CardListing l{c.heading.title, {}};
    for (const auto& cell : c.cells)
        l.lines.push_back(CardLine{cell.title, cell.value, std::nullopt, "", Tint::Primary});
    l.lines.push_back(text(c.linkText, Tint::Accent));
    return l;
}

CardListing listing(const IdentityCardContent& c) {
    CardListing l{c.heading.title, {}};
    for (const auto& r : c.rows) l.lines.push_back(line(r));
    return l;
}

// Writes one line per entry, title and value parted by a tab, with the hint indented on a line
// below. Tints are not printed.
std::string formatListing(const CardListing& listing) {
    std::ostringstream out;
    out << "== " << listing.title << '\n';
    for (const CardLine& l : listing.lines) {
        std::string value = l.value;
        // The space is added only if there is a value: "12" and "В" give "12 В", while a unit
        // alone stands without a leading space.
        if (!l.unit.empty()) value += (value.empty() ? "" : " ") + l.unit;
        out << l.title;
        if (!value.empty()) out << '\t' << value;
        out << '\n';
        if (l.hint) out << "  " << *l.hint << '\n';
    }
    return out.str();
}

}  // namespace orvel::cards
