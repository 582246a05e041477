/*
 * Writes the battery's state as text metrics in the Prometheus exposition format, gauges only.
 * metricsReport computes the export figures once, builds the labels shared by all samples, and
 * passes one Exposition through the expose functions, whose order of calls is the order of the
 * output. Absent figures stay empty optionals through the unit conversions until gauge drops them,
 * so a missing metric means unknown, while 0 is a real reading. Ratios, joules and coulombs are
 * derived here from the percent, watt-hour and milliampere-hour figures.
 */
#include "cards/MetricsReport.h"

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "cards/ExportFigures.h"
#include "cards/JsonWriter.h"
#include "sources/Utf8.h"

namespace orvel::cards {

namespace {

using Labels = std::vector<std::pair<std::string, std::string>>;

// Collects the metric text; the labels given at construction go on each sample, ahead of those
// passed to a single gauge. The orvel_ prefix is added here, so callers pass the name without it.
class Exposition {
  public:
    explicit Exposition(Labels labels) : labels_(std::move(labels)) {}

    // One gauge family with one sample; nothing at all when the value is absent.
    void gauge(std::string_view name, std::string_view help, std::optional<double> value,
               const Labels& extra = {}) {
        if (!value) return;
        out_ += "# HELP orvel_";
        out_ += name;
        out_ += ' ';
        // The help text goes out unescaped, so it must not hold a line break or a backslash.
        out_ += help;
        out_ += "\n# TYPE orvel_";
        out_ += name;
        out_ += " gauge\norvel_";
        out_ += name;
        writeLabels(extra);
        out_ += ' ';
        // Shortest round trip of the value as measured; no figure needs more than 6 places.
        out_ += decimalText(*value, 6);
        out_ += '\n';
    }
    void flag(std::string_view name, std::string_view help, std::optional<bool> value) {
        // True becomes 1 and false 0; an absent flag stays absent rather than turning into 0.
        gauge(name, help, value ? std::optional<double>(*value ? 1 : 0) : std::nullopt);
    }

    // Moves the text out, so it can be called on an expiring object only and leaves the Exposition
    // spent.
    std::string text() && { return std::move(out_); }

  private:
    void writeLabels(const Labels& extra) {
        // One flag runs across both sets: the first label of all opens the brace and the rest get
        // a comma. A shared battery of A and an extra serial of B give {battery="A",serial="B"};
        // with no labels at all there are no braces.
        bool first = true;
        // The addresses of labels_ and extra differ in constness; the cast gives the braced list
        // one element type.
        for (const Labels* set : {static_cast<const Labels*>(&labels_), &extra}) {
            for (const auto& [label, value] : *set) {
                out_ += first ? '{' : ',';
                first = false;
                out_ += label;
                out_ += "=\"";
                out_ += metricsLabelValue(value);
                out_ += '"';
            }
        }
        if (!first) out_ += '}';
    }

    Labels labels_;
    std::string out_;
};

std::optional<double> real(const std::optional<std::int64_t>& n) {
    if (!n) return std::nullopt;
    return static_cast<double>(*n);
}

// Absent in, absent out, so a missing figure is not reported as 0.
std::optional<double> scaled(const std::optional<double>& x, double factor) {
    if (!x) return std::nullopt;
    return *x * factor;
}

std::optional<double> scaled(const std::optional<std::int64_t>& n, double factor) {
    return scaled(real(n), factor);
}

constexpr double joulesPerWattHour = 3600;
// 1 mAh is 0.001 A for 3600 s, so 5000 mAh make 18000 C.
constexpr double coulombsPerMilliampereHour = 3.6;

}  // namespace

std::string metricsLabelValue(std::string_view text) {
    const std::string clean = Utf8::withoutControls(Utf8::decode(text));
    std::string out;
    out.reserve(clean.size());
    // One pass over the cleaned text, so a backslash added as an escape is not escaped again: a"b
    // becomes a\"b. A tab has no escape in this format and turns into a space.
    for (char c : clean) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += ' ';
        else
            out += c;
    }
    return out;
}

namespace {

// Every sample carries the same labels: known ones only, in a fixed order.
Labels sampleLabels(const ExportFigures& f, const BatteryIdentity& id) {
    Labels labels;
    // The device name stands in when the battery has no known name of its own.
    const auto battery = knownText(id.battery) ? knownText(id.battery) : knownText(id.deviceName);
    if (f.available && battery) labels.emplace_back("battery", *battery);
    if (const auto machine = knownText(id.model)) labels.emplace_back("model", *machine);
    return labels;
}

// The names travel as labels on a gauge fixed at 1. gauge appends them to the shared labels
// without a check for repeats, so a label name used in sampleLabels must not be used again here.
void exposeIdentity(Exposition& e, const BatteryModel& model, const BatteryIdentity& id) {
    Labels info{{"platform", model.platform() == Platform::Mac ? "mac" : "linux"}};
    for (const auto& [label, value] :
         {std::pair{"serial", &id.serial}, std::pair{"technology", &id.technology},
          std::pair{"firmware", &id.firmware}, std::pair{"condition", &id.condition}})
        if (const auto known = knownText(*value)) info.emplace_back(label, *known);
    e.gauge("battery_info", "The battery and the machine as named by the system; always 1.", 1.0,
            info);
}

void exposeState(Exposition& e, const ExportFigures& f) {
    e.flag("battery_present", "1 when the system gives a battery reading, 0 when it gives none.",
           f.available);
    // 87 percent becomes 0.87; rounding to 6 places in gauge removes noise from the
    // multiplication.
    e.gauge("battery_charge_ratio", "Charge of the battery, 0 to 1.", scaled(f.percent, 0.01));
    e.flag("battery_charging", "1 while the battery is being charged.", f.charging);
    e.flag("battery_fully_charged", "1 when the battery reports itself fully charged.",
           f.fullyCharged);
    e.flag("adapter_connected", "1 while a power adapter is connected.", f.adapterConnected);
}

void exposePower(Exposition& e, const ExportFigures& f) {
    e.gauge("battery_voltage_volts", "Voltage of the battery.", f.volts);
    // By these help texts current and power have opposite signs: a discharging battery has
    // negative current and positive power.
    e.gauge("battery_current_amperes",
            "Current through the battery, positive while it is charged, negative while it "
            "discharges.",
            f.amperes);
    e.gauge("battery_power_watts", "Power the battery gives away, negative while it is charged.",
            f.batteryWatts);
    e.gauge("system_power_watts", "Power the whole system draws.", f.systemWatts);
    e.gauge("adapter_input_power_watts", "Power coming in from the adapter.", f.inputWatts);
    if (f.adapter)
        e.gauge("adapter_rated_power_watts", "Rated power of the connected adapter.",
                f.adapter->ratedWatts);
    e.gauge("average_power_watts",
            "Mean power over the last 30 minutes: the battery's draw on battery, the system's "
            "on the adapter.",
            f.averageWatts);
    e.gauge("battery_temperature_celsius", "Temperature of the battery.", f.celsius);
}

void exposeTimes(Exposition& e, const ExportFigures& f) {
    e.gauge("battery_time_left_seconds", "Time left on battery, as the panel shows it.",
            f.timeLeftSeconds);
    e.gauge("battery_time_to_full_seconds", "The system's estimate of the time to a full charge.",
            f.systemTimeToFullSeconds);
}

void exposeEnergyAndCapacities(Exposition& e, const ExportFigures& f) {
    e.gauge("battery_remaining_energy_joules", "Energy left in the battery (1 Wh = 3600 J).",
            scaled(f.remainingWh, joulesPerWattHour));
    e.gauge("battery_full_energy_joules", "Energy the battery holds when full (1 Wh = 3600 J).",
            scaled(f.fullWh, joulesPerWattHour));
    e.gauge("battery_design_energy_joules", "Energy the battery was designed to hold.",
            scaled(f.designWh, joulesPerWattHour));
    e.gauge("battery_remaining_capacity_coulombs", "Charge left in the battery (1 mAh = 3.6 C).",
            scaled(f.remainingMah, coulombsPerMilliampereHour));
    e.gauge("battery_full_charge_capacity_coulombs",
            "Charge the battery controller counts for a full charge (1 mAh = 3.6 C).",
            scaled(f.fullChargeMah, coulombsPerMilliampereHour));
    e.gauge("battery_maximum_capacity_coulombs",
            "Charge the battery holds at most today (1 mAh = 3.6 C).",
            scaled(f.maximumMah, coulombsPerMilliampereHour));
    e.gauge("battery_design_capacity_coulombs",
            "Charge the battery was designed to hold (1 mAh = 3.6 C).",
            scaled(f.designMah, coulombsPerMilliampereHour));
}

void exposeHealth(Exposition& e, const ExportFigures& f) {
    e.gauge("battery_health_ratio", "Maximum capacity as a share of the design capacity, 0 to 1.",
            scaled(f.healthPercent, 0.01));
    e.gauge("battery_cycles", "Charge cycles the battery has been through.", real(f.cycles));
    e.gauge("battery_design_cycles", "Charge cycles the battery is designed for.",
            real(f.designCycles));
    // The limits in the help text are fixed words while the flag comes from exportFigures, so both
    // have to change together.
    e.flag("battery_needs_attention",
           "1 when the battery has 1000 or more charge cycles or holds less than 80 % of its "
           "design capacity, else 0.",
           f.needsAttention);
}

}  // namespace

std::string metricsReport(const BatteryModel& model) {
    const ExportFigures f = exportFigures(model);
    const BatteryIdentity& id = model.identity.get();
    Exposition e(sampleLabels(f, id));
    exposeIdentity(e, model, id);
    exposeState(e, f);
    exposePower(e, f);
    exposeTimes(e, f);
    exposeEnergyAndCapacities(e, f);
    exposeHealth(e, f);
    // Without a session this metric is left out. The time keeps fractions of a second, up to the 6
    // places gauge writes.
    if (f.session)
        e.gauge("battery_unplugged_timestamp_seconds",
                "When the adapter was last disconnected, in Unix time.",
                std::chrono::duration<double>(f.session->unpluggedAt.time_since_epoch()).count());
    return std::move(e).text();
}

}  // namespace orvel::cards
