#pragma once

// What each dashboard card shows, decided from the model alone: texts, colours, bar shares
// and which parts appear. The views draw these; the text report prints them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/BatteryModel.h"

namespace orvel::cards {

// The colours the cards choose between; the views map them to the appearance's colours.
enum class Tint { Primary, Secondary, Accent, Red, Orange, Green, Blue };

// "primary", "accent", "orange", ...
std::string_view tintName(Tint tint);

// Charge level in whole percent: red up to 15, orange up to 35, green above.
Tint levelColor(std::int64_t percent);
// Health in percent: green from 80, orange from 60, red below (and for NaN).
Tint healthColor(double percent);

struct RowContent {
    std::string title;
    std::string value;
    std::optional<std::string> hint;
    Tint valueColor = Tint::Primary;
    bool operator==(const RowContent&) const = default;
};

struct BigStatContent {
    std::string title;
    std::string value;
    std::string unit;
    Tint color = Tint::Primary;
    bool operator==(const BigStatContent&) const = default;
};

struct BarContent {
    double fraction = 0;
    Tint color = Tint::Accent;
    double height = 8;
    bool operator==(const BarContent&) const = default;
};

// A bar's fraction as drawn: NaN and negatives are 0, anything above 1 is 1.
double clampedFraction(double fraction);

struct CardHeading {
    std::string title;
    std::string icon;
    bool operator==(const CardHeading&) const = default;
};

struct LiveCardContent {
    CardHeading heading;
    BigStatContent voltage;
    BigStatContent current;
    std::vector<RowContent> rows;  // under the divider
    bool operator==(const LiveCardContent&) const = default;
};

// A device's battery as a row: its kind and name, its charge (coloured when low) and whether
// it charges; a reader says the row as the one phrase `spoken`.
struct DeviceRowContent {
    RowContent row;
    std::string spoken;
    bool operator==(const DeviceRowContent&) const = default;
};

// The model's devices with batteries of their own, each as a row.
std::vector<DeviceRowContent> deviceRows(const BatteryModel& model);

// The compact panel's line of devices: the kind and charge of each ("Мышь 45%"), a phrase
// each for a reader; empty without devices.
struct DeviceLineItem {
    std::string text;
    Tint color = Tint::Secondary;
    bool charging = false;  // drawn with a bolt
    std::string spoken;
    bool operator==(const DeviceLineItem&) const = default;
};
// At most this many devices, then "ещё N".
inline constexpr std::size_t deviceLineItems = 3;
std::vector<DeviceLineItem> deviceLine(const BatteryModel& model);

struct PowerSourceCardContent {
    CardHeading heading;
    std::vector<RowContent> rows;  // above the divider
    // Either the "nobody" row or the heading with the joined list.
    std::optional<RowContent> nobodyRow;
    std::string preventersHeading;
    std::optional<std::string> preventersText;
    // The devices with batteries of their own, under a heading of theirs; none on a Mac.
    std::string devicesHeading;
    std::vector<DeviceRowContent> devices;
    bool operator==(const PowerSourceCardContent&) const = default;
};

struct RuntimeCardContent {
    CardHeading heading;
    bool onBattery = false;
    std::vector<RowContent> rows;
    // Rows before the divider; the divider is absent when this is the row count.
    std::size_t dividerAfter = 0;
    std::optional<std::string> note;
    bool operator==(const RuntimeCardContent&) const = default;
};

// The maximum capacity on one day, in mAh.
struct CapacityTrendPoint {
    Date day;
    double capacity = 0;
    bool operator==(const CapacityTrendPoint&) const = default;
};

// The charge limit's switch: what turning it on gives, whether it is on, and whether a change
// is under way (then it does nothing).
struct ChargeLimitSwitch {
    std::string label;  // "Ограничивать заряд до 80 %"
    bool on = false;
    bool busy = false;
    // The helper asks for the administrator's password; the daemon asks for nothing.
    bool asksPassword = false;
    // The end the label names: the one in force, else the one turning it on gives.
    std::int64_t end = 80;
    // The ends to choose from, ascending, where the machine lets them be chosen (the helper
    // writes them); empty where only on and off are offered (the daemon's own thresholds).
    std::vector<std::int64_t> choices;
    bool operator==(const ChargeLimitSwitch&) const = default;
};

// "80 %": a choice of end as the menu and the card name it.
std::string chargeLimitChoiceText(std::int64_t end);

// Where the charge on the adapter stops with a limit in force, and when it gets there:
// "До ограничения 80%" with the time to it (timeToFull, the model's, runs to the limit then),
// "Достигнуто" once held there. Absent without a limit in force for the reading.
struct ChargeTarget {
    std::string title;
    std::string value;
    bool operator==(const ChargeTarget&) const = default;
};
std::optional<ChargeTarget> limitTarget(const BatterySnapshot& s, std::optional<double> timeToFull,
                                        const std::optional<ChargeControl>& control);

// The switch where the limit can be changed on this machine; absent otherwise.
std::optional<ChargeLimitSwitch> chargeLimitSwitch(const BatteryModel& model);

struct HealthCardContent {
    CardHeading heading;
    std::string healthText;  // "87.3%"
    Tint healthTint = Tint::Red;
    std::string caption;    // "макс. ёмкость"
    std::string condition;  // the badge
    BarContent healthBar;
    RowContent cycles;
    BarContent cycleBar;
    std::vector<RowContent> capacityRows;  // under the divider
    // The daily maximum capacity, once there are points of at least two days.
    std::vector<CapacityTrendPoint> trend;
    std::string trendCaption;  // "Макс. ёмкость по дням · 5210 → 5090 мА·ч"
    // Linux: "Ограничение заряда" and its switch, where the battery has a limit.
    std::optional<RowContent> chargeLimit;
    std::optional<ChargeLimitSwitch> limitSwitch;
    // With more than one laptop battery, each of them: its charge, health and cycles.
    std::string batteriesHeading;
    std::vector<RowContent> batteryRows;
    bool operator==(const HealthCardContent&) const = default;
};

struct PowerChartCardContent {
    CardHeading heading;
    // The placeholder text while fewer than two samples exist; the chart otherwise.
    std::optional<std::string> placeholder;
    std::vector<PowerSample> points;
    // The readings the range holds, the ones too few to draw included.
    std::size_t readings = 0;
    std::optional<double> average;
    std::optional<std::string> averageLabel;  // "среднее 6.3 Вт"
    ChartRange range = ChartRange::minutes30;
    Date until{};  // the end of a longer range: the model's now
    // What a longer range draws: its buckets, the last the one that holds `until`.
    Date plotFrom{};
    Date plotTo{};
    // What the chart shows, for readers that cannot see it: the kind of figure, the latest and
    // average values and the range; the placeholder while it fills.
    std::string summary;
    bool operator==(const PowerChartCardContent&) const = default;
};

// How many buckets a longer range is thinned to: about one per point of the widest plot. Its
// average is that of the buckets that are over.
inline constexpr int chartBuckets = 320;

// "Расход энергии за 30 мин: сейчас 9.0 Вт, в среднем 8.1 Вт, от 5.2 до 14.3 Вт"; the average
// is left out when there is none.
std::string powerChartSummary(bool onBattery, ChartRange range,
                              const std::vector<PowerSample>& points,
                              std::optional<double> average);

// A value-axis label of the power chart: whole watts.
std::string powerAxisLabel(double watts);

struct AppCell {
    std::string name;
    std::string impactText;
    BarContent bar;
    bool operator==(const AppCell&) const = default;
};

struct AppsCardContent {
    CardHeading heading;
    std::optional<std::string> placeholder;  // no apps yet
    double maximum = 1;
    bool wide = false;
    int columns = 1;
    double rowSpacing = 4;
    std::vector<AppCell> cells;
    std::string caption;
    bool operator==(const AppsCardContent&) const = default;
};

// The bar of one process, scaled to the heaviest one.
BarContent impactBar(double value, double maximum);

struct SettingCell {
    std::string title;
    std::string value;
    bool operator==(const SettingCell&) const = default;
};

struct SettingsCardContent {
    CardHeading heading;
    bool horizontal = false;
    int columns = 1;
    std::vector<SettingCell> cells;
    std::string linkText;
    // The cells as the grid lays them out, row by row.
    std::vector<std::vector<SettingCell>> gridRows() const;
    bool operator==(const SettingsCardContent&) const = default;
};

struct IdentityCardContent {
    CardHeading heading;
    std::vector<RowContent> rows;
    bool operator==(const IdentityCardContent&) const = default;
};

LiveCardContent liveCardContent(const BatteryModel& model);
PowerSourceCardContent powerSourceCardContent(const BatteryModel& model);
RuntimeCardContent runtimeCardContent(const BatteryModel& model);
HealthCardContent healthCardContent(const BatteryModel& model);
// The model's 30-minute history; a longer range draws the stored history, thinned.
PowerChartCardContent powerChartCardContent(const BatteryModel& model,
                                            ChartRange range = ChartRange::minutes30);
AppsCardContent appsCardContent(const BatteryModel& model);
SettingsCardContent settingsCardContent(const BatteryModel& model, bool horizontal = false);
IdentityCardContent identityCardContent(const BatteryModel& model);

// One line of a card as text: a row (title, value, hint), a big stat (with its unit), an
// app (name, impact), a bar (its share in percent) or a lone text (title only).
struct CardLine {
    std::string title;
    std::string value;
    std::optional<std::string> hint;
    std::string unit;
    Tint color = Tint::Primary;
    bool operator==(const CardLine&) const = default;
};

struct CardListing {
    std::string title;
    std::vector<CardLine> lines;
};

CardListing listing(const LiveCardContent& c);
CardListing listing(const PowerSourceCardContent& c);
CardListing listing(const RuntimeCardContent& c);
CardListing listing(const HealthCardContent& c);
CardListing listing(const PowerChartCardContent& c);
CardListing listing(const AppsCardContent& c);
CardListing listing(const SettingsCardContent& c);
CardListing listing(const IdentityCardContent& c);

// "== title", then a line per card line: the title, a tab and the value with its unit (the title
// alone when both are empty), and the hint indented on a line of its own.
std::string formatListing(const CardListing& listing);

}  // namespace orvel::cards
