/*
 * Writes the state of a BatteryModel as one JSON object, section by section, through a single
 * JsonWriter. jsonReport computes the export figures once and hands the same set to the section
 * writers, so a figure that appears in two sections has one value; lists and journal data come
 * straight from the model. Each section writer expects the outer object to be open, writes its own
 * key and closes its own brackets, so the order of the calls is the order of the keys. Absent data
 * keeps its key and gets null or an empty array, which keeps the report's shape steady for
 * scripts.
 */
#include "cards/JsonReport.h"

#include <chrono>
#include <cmath>

#include "cards/ExportFigures.h"
#include "cards/JsonWriter.h"

namespace orvel::cards {

namespace {

// Unix time in whole seconds.
std::int64_t unixSeconds(Date date) {
    // duration_cast cuts the fraction towards zero: 12.9 s after the epoch gives 12.
    return std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
}

// Durations in whole seconds; none is finer than the two-second tick.
std::optional<double> wholeSeconds(const std::optional<double>& seconds) {
    // Absent and non-finite durations take the same path and end as null in the report.
    if (!seconds || !std::isfinite(*seconds)) return std::nullopt;
    // Rounds to nearest, halves away from zero: 89.5 becomes 90. The result stays a double, which
    // is why callers pass 0 decimals.
    return std::round(*seconds);
}

void writeState(JsonWriter& w, const ExportFigures& f) {
    w.key("state").beginObject();
    w.key("status").value(f.status);
    w.key("adapter_connected").value(f.adapterConnected);
    w.key("charging").value(f.charging);
    w.key("fully_charged").value(f.fullyCharged);
    w.endObject();
}

void writeEstimates(JsonWriter& w, const ExportFigures& f) {
    w.key("estimates").beginObject();
    w.key("time_left_s").value(wholeSeconds(f.timeLeftSeconds), 0);
    w.key("system_time_to_empty_s").value(wholeSeconds(f.systemTimeToEmptySeconds), 0);
    w.key("system_time_to_full_s").value(wholeSeconds(f.systemTimeToFullSeconds), 0);
    w.key("time_left_by_power_s").value(wholeSeconds(f.timeLeftByPowerSeconds), 0);
    w.key("full_charge_runtime_s").value(wholeSeconds(f.fullChargeRuntimeSeconds), 0);
    w.key("runtime_at_8_w_s").value(wholeSeconds(f.runtimeAt8WattsSeconds), 0);
    w.key("runtime_at_20_w_s").value(wholeSeconds(f.runtimeAt20WattsSeconds), 0);
    w.endObject();
}

void writePower(JsonWriter& w, const ExportFigures& f) {
    w.key("power").beginObject();
    w.key("battery_power_w").value(f.batteryWatts, 3);
    w.key("system_power_w").value(f.systemWatts, 3);
    w.key("input_power_w").value(f.inputWatts, 3);
    w.key("average_power_w").value(f.averageWatts, 3);
    w.key("voltage_v").value(f.volts, 3);
    w.key("current_a").value(f.amperes, 3);
    w.key("temperature_c").value(f.celsius, 2);
    // The key is written before the branch since it needs exactly one value after it: the object
    // or null.
    w.key("adapter");
    if (f.adapter) {
        w.beginObject();
        w.key("name").value(f.adapter->name);
        w.key("rated_power_w").value(f.adapter->ratedWatts, 3);
        w.key("voltage_v").value(f.adapter->volts, 3);
        w.key("current_a").value(f.adapter->amperes, 3);
        w.endObject();
    } else {
        w.null();
    }
    w.endObject();
}

void writeHealth(JsonWriter& w, const BatteryModel& model, const ExportFigures& f) {
    w.key("health").beginObject();
    w.key("health_percent").value(f.healthPercent, 2);
    // An empty optional from knownText is written as null, so the key stays.
    w.key("condition").value(knownText(model.identity.get().condition));
    w.key("needs_attention").value(f.needsAttention);
    w.key("cycle_count").value(f.cycles);
    w.key("design_cycle_count").value(f.designCycles);
    w.key("design_capacity_mah").value(f.designMah);
    w.key("maximum_capacity_mah").value(f.maximumMah);
    w.key("full_charge_capacity_mah").value(f.fullChargeMah);
    w.key("capacity_lost_mah").value(f.lostMah);
    w.key("wear_per_cycle_percent").value(f.wearPerCyclePercent, 4);
    // One point a day, as the journal keeps it; empty until the journal has been read.
    w.key("capacity_history").beginArray();
    // A journal not yet read leaves the array empty here, while writeHistory writes null for the
    // same state.
    if (const SharedHistory stored = model.stored.get()) {
        for (const CapacityPoint& p : stored->capacity) {
            w.beginObject();
            w.key("time").value(unixSeconds(p.date));
            // Zero or a negative capacity becomes null, while the point stays with its time: 0
            // gives null, 4382 stays 4382.
            w.key("maximum_capacity_mah")
                .value(p.maxCapacity > 0 ? std::optional(p.maxCapacity) : std::nullopt);
            w.key("design_capacity_mah")
                .value(p.designCapacity > 0 ? std::optional(p.designCapacity) : std::nullopt);
            w.endObject();
        }
    }
    w.endArray();
    w.endObject();
}

void writeSession(JsonWriter& w, const ExportFigures& f) {
    w.key("session");
    // No session gives null in place of the object; the return also guards the dereference below.
    if (!f.session) {
        w.null();
        return;
    }
    const SessionFigures& s = *f.session;
    w.beginObject();
    w.key("unplugged_at").value(unixSeconds(s.unpluggedAt));
    w.key("start_percent").value(s.startPercent);
    w.key("elapsed_s").value(wholeSeconds(s.elapsedSeconds), 0);
    w.key("active_s").value(wholeSeconds(s.activeSeconds), 0);
    w.key("sleep_s").value(wholeSeconds(s.sleepSeconds), 0);
    w.key("sleep_percent_drop").value(s.sleepPercentDrop);
    w.key("percent_used").value(s.percentUsed);
    w.key("active_drain_percent_per_hour").value(s.activeDrainPercentPerHour, 2);
    w.endObject();
}

void writeApps(JsonWriter& w, const BatteryModel& model, bool asked) {
    w.key("apps");
    // Null means the apps were not asked for, and the model's list is then left unread; a list
    // asked for but empty gives [].
    if (!asked) {
        w.null();
        return;
    }
    w.beginArray();
    for (const AppEnergy& app : model.apps.get()) {
        w.beginObject();
        w.key("pid").value(app.id);
        w.key("name").value(app.name);
        w.key("impact").value(app.impact, 2);
        w.endObject();
    }
    w.endArray();
}

void writeIdentity(JsonWriter& w, const BatteryModel& model) {
    const BatteryIdentity& id = model.identity.get();
    w.key("identity").beginObject();
    w.key("machine_model").value(knownText(id.model));
    w.key("battery").value(knownText(id.battery));
    w.key("serial").value(knownText(id.serial));
    w.key("device_name").value(knownText(id.deviceName));
    w.key("firmware").value(knownText(id.firmware));
    w.key("technology").value(knownText(id.technology));
    w.endObject();
}

void writeChart(JsonWriter& w, const BatteryModel& model, const ExportFigures& f) {
    w.key("chart").beginObject();
    // What the samples measure: the battery's draw on battery, the system's on the adapter.
    w.key("measures").value(model.onBattery() ? "battery_power" : "system_power");
    // The cast picks the integer overload of value, so the window goes out as a plain integer.
    w.key("window_s").value(static_cast<std::int64_t>(BatteryModel::historyWindow));
    // The same figure as average_power_w in the power section, repeated next to the samples.
    w.key("average_power_w").value(f.averageWatts, 3);
    w.key("samples").beginArray();
    for (const PowerSample& p : model.history.get()) {
        w.beginObject();
        w.key("time").value(unixSeconds(p.date));
        w.key("power_w").value(p.watts, 3);
        w.key("percent").value(p.percent);
        w.endObject();
    }
    w.endArray();
    w.endObject();
}

void writeHistory(JsonWriter& w, const BatteryModel& model) {
    w.key("history");
    const SharedHistory stored = model.stored.get();
    if (!stored) {
        w.null();
        return;
    }
    // The range comes from the first and last sample without a search, so it is right only while
    // the samples are kept in time order.
    const auto& samples = stored->samples;
    w.beginObject();
    w.key("from");
    // front and back on an empty container are undefined, so an empty journal gives null at both
    // ends.
    if (samples.empty())
        w.null();
    else
        w.value(unixSeconds(samples.front().date));
    w.key("to");
    if (samples.empty())
        w.null();
    else
        w.value(unixSeconds(samples.back().date));
    // size() is unsigned and would match several value overloads equally well; the cast settles
    // the choice.
    w.key("samples").value(static_cast<std::int64_t>(samples.size()));
    w.key("capacity_points").value(static_cast<std::int64_t>(stored->capacity.size()));
    w.endObject();
}

}  // namespace

std::string jsonReport(const BatteryModel& model, const JsonReportOptions& options) {
    const ExportFigures f = exportFigures(model);
    JsonWriter w(options.indent);
    w.beginObject();
    w.key("version").value(jsonReportVersion);
    w.key("time").value(unixSeconds(model.now.get()));
    w.key("platform").value(model.platform() == Platform::Mac ? "mac" : "linux");
    w.key("battery_available").value(f.available);

    w.key("charge").beginObject();
    w.key("percent").value(f.percent);
    w.key("remaining_capacity_mah").value(f.remainingMah);
    w.endObject();
    writeState(w, f);
    writeEstimates(w, f);
    writePower(w, f);

    w.key("energy").beginObject();
    w.key("remaining_wh").value(f.remainingWh, 3);
    w.key("full_wh").value(f.fullWh, 3);
    w.key("design_wh").value(f.designWh, 3);
    w.endObject();

    writeHealth(w, model, f);
    writeSession(w, f);
    writeApps(w, model, options.apps);

    w.key("settings").beginArray();
    for (const PowerSetting& s : model.settings.get()) {
        w.beginObject();
        w.key("key").value(s.key);
        w.key("title").value(s.title);
        w.key("value").value(s.value);
        w.endObject();
    }
    w.endArray();
    w.key("sleep_preventers");
    // Null and an empty array differ here: an empty list means the system answered and named
    // nothing.
    if (const auto& preventers = model.preventers.get()) {
        w.beginArray();
        for (const std::string& name : *preventers) w.value(name);
        w.endArray();
    } else {
        w.null();  // the system did not say
    }

    writeIdentity(w, model);
    writeChart(w, model, f);
    writeHistory(w, model);
    // Closing the outermost object completes the text and, with an indent above 0, adds the final
    // newline.
    w.endObject();
    // text() returns a reference into w, so the string is copied out before w is destroyed.
    return w.text();
}

}  // namespace orvel::cards
