/*
 * Replays a recorded battery trace through the real model on a manual clock and prints the
 * estimate it gives at each row. The comma-separated text becomes rows, each row becomes a
 * snapshot that the simulated backend returns, and the clock is moved from one row's time to the
 * next. The replay needs rows in time order, which the reader enforces by stopping at the first
 * time that goes back. Results keep the rows' indexes, so printing can pair them.
 */
#include "shell/EstimateTrace.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <istream>
#include <memory>

#include "model/BatteryModel.h"
#include "model/ManualRuntime.h"

namespace orvel {

namespace {

using std::chrono::milliseconds;

// Plain splitting without quoting: "a,,b" gives three fields, the middle one empty. The carriage
// return of a CRLF line, which getline leaves in place, is cut from the last field.
std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = line.find(',', from);
        fields.push_back(line.substr(from, comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    if (!fields.empty() && !fields.back().empty() && fields.back().back() == '\r')
        fields.back().pop_back();
    return fields;
}

// The whole field must be a finite number, so an empty field, "12W" or "nan" gives no value
// instead of a partial one.
std::optional<double> number(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<BatterySnapshot> snapshotOf(const TraceRow& row) {
    std::optional<double> percent = row.percent;
    // A missing percent is worked out from the energies: 30 of 60 Wh gives 50.
    if (!percent && row.energyWh && row.fullWh && *row.fullWh > 0)
        percent = *row.energyWh / *row.fullWh * 100;
    if (!percent && !row.energyWh) return std::nullopt;
    BatterySnapshot s;
    s.percent = std::llround(std::clamp(percent.value_or(0), 0.0, 100.0));
    // Every status but "Discharging" counts as being on the adapter, an empty one included.
    s.externalConnected = row.status != "Discharging";
    s.isCharging = row.status == "Charging";
    s.fullyCharged = row.status == "Full";
    s.remainingEnergy = row.energyWh;
    if (row.energyWh) s.fullEnergy = row.fullWh;
    // The sign comes from the status and not from the trace: 12 W becomes -12 while charging and
    // 12 otherwise.
    if (row.watts) s.batteryPower = s.isCharging ? -std::fabs(*row.watts) : std::fabs(*row.watts);
    if (!s.externalConnected) s.systemLoad = s.batteryPower;
    return s;
}

// The longest step that still counts as time awake: 2.5 times the median step, but at least 180
// seconds. Steps of 60 give 150 and so 180, while steps of 120 give 300. Rows with equal times are
// left out so they don't pull the median down.
double sleepGap(const std::vector<TraceRow>& rows) {
    std::vector<double> steps;
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i].at > rows[i - 1].at) steps.push_back(rows[i].at - rows[i - 1].at);
    if (steps.empty()) return 180;
    auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return std::max(180.0, 2.5 * *middle);
}

milliseconds millis(double seconds) {
    return milliseconds(std::llround(seconds * 1000));
}

}  // namespace

Trace readTrace(std::istream& in) {
    Trace trace;
    std::string line;
    if (!std::getline(in, line)) {
        trace.error = "пустой файл";
        return trace;
    }
    const std::vector<std::string> header = splitFields(line);
    // Columns are found by name, so their order is free and unknown ones are ignored.
    auto column = [&](const char* name) -> std::optional<std::size_t> {
        const auto it = std::find(header.begin(), header.end(), name);
        if (it == header.end()) return std::nullopt;
        return static_cast<std::size_t>(it - header.begin());
    };
    const auto time = column("unix_seconds"), status = column("status");
    if (!time || !status) {
        trace.error = "нет столбца unix_seconds или status";
        return trace;
    }
    const auto percent = column("percent"), energy = column("energy_wh"),
               full = column("energy_full_wh"), watts = column("power_w");
    std::size_t lineNumber = 1;
    while (std::getline(in, line)) {
        // Blank lines are counted too, so an error names the line as an editor shows it.
        ++lineNumber;
        if (line.empty() || line == "\r") continue;
        const std::vector<std::string> fields = splitFields(line);
        auto field = [&](std::optional<std::size_t> at) -> std::optional<double> {
            // An absent column and a row too short to reach it both read as no value.
            if (!at || *at >= fields.size()) return std::nullopt;
            return number(fields[*at]);
        };
        TraceRow row;
        const auto at = field(time);
        if (!at) {
            trace.error = "строка " + std::to_string(lineNumber) + ": нет времени";
            return trace;
        }
        // Equal times pass; only a step back ends the reading.
        if (!trace.rows.empty() && *at < trace.rows.back().at) {
            trace.error = "строка " + std::to_string(lineNumber) + ": время идёт назад";
            return trace;
        }
        row.at = *at;
        row.percent = field(percent);
        row.energyWh = field(energy);
        row.fullWh = field(full);
        row.watts = field(watts);
        row.status = *status < fields.size() ? fields[*status] : std::string();
        trace.rows.push_back(std::move(row));
    }
    return trace;
}

std::vector<std::optional<double>> replayTrace(const std::vector<TraceRow>& rows) {
    std::vector<std::optional<double>> left;
    if (rows.empty()) return left;
    left.reserve(rows.size());
    const double gap = sleepGap(rows);

    auto runtime = std::make_shared<ManualRuntime>(addSeconds(Date(), rows.front().at));
    std::size_t current = 0;
    // A Linux laptop whose readings are the trace's, and nothing else known.
    Backend backend;
    backend.platform = Platform::Linux;
    // The row is looked up at each call, so moving `current` is all it takes to change the
    // reading.
    backend.battery = [&rows, &current] { return snapshotOf(rows[current]); };
    const auto model = BatteryModel::create(runtime, std::move(backend));

    auto settle = [&] {
        // Finishing background work may post more actions, so this repeats until none are queued.
        do {
            runtime->runPosted();
            runtime->completeAllBackground();
        } while (runtime->postedCount() > 0);
    };
    settle();
    left.push_back(model->timeLeft());

    const milliseconds tick(2000);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const double step = rows[i].at - rows[i - 1].at;
        // A step longer than the gap is replayed as sleep and wake, without the ticks in between.
        if (step > gap) {
            runtime->sleep(millis(step));
            runtime->fireWake();
        } else {
            // The model keeps ticking on the last reading until the next one is due.
            const Date due = addSeconds(Date(), rows[i].at);
            // For a step of 5 seconds the clock stops at 2 and 4, and the last second is covered
            // below, so it lands exactly on the row's time.
            while (runtime->now() + tick < due) {
                runtime->advance(tick);
                settle();
            }
            runtime->advance(std::chrono::duration_cast<milliseconds>(due - runtime->now()));
        }
        // Changed once the clock has arrived and before settling, so the reading is not seen ahead
        // of its time.
        current = i;
        settle();
        // The row's time need not fall on one of the model's own timer ticks, so one is run here
        // before the estimate is taken.
        model->tick();
        settle();
        left.push_back(model->timeLeft());
    }
    return left;
}

int runEstimateTrace(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "orvel: --estimate-trace: не удалось открыть %s\n", path.c_str());
        return 1;
    }
    const Trace trace = readTrace(in);
    if (!trace.error.empty()) {
        std::fprintf(stderr, "orvel: --estimate-trace: %s: %s\n", path.c_str(),
                     trace.error.c_str());
        return 1;
    }
    const auto left = replayTrace(trace.rows);
    for (std::size_t i = 0; i < left.size(); ++i) {
        const long long at = std::llround(trace.rows[i].at);
        // The estimate is in seconds and is printed in minutes: 5400 becomes 90.0. A dash keeps
        // the line of a row without one.
        if (left[i])
            std::printf("%lld\t%.1f\n", at, *left[i] / 60);
        else
            std::printf("%lld\t—\n", at);
    }
    // Buffered output may fail only when flushed, so the exit code waits for that.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace orvel
