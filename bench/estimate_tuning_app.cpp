// The time-to-empty estimator alone, fed each row of a trace at its time, with its default
// tuning and with each setting halved and doubled: how much the score leans on each one.
//
//   estimate_tuning_app TRACE.csv PREFIX
// writes PREFIX.<label>.tsv ("unix_seconds<TAB>minutes" a row) and prints "label<TAB>file".

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "model/TimeEstimate.h"
#include "shell/EstimateTrace.h"

using namespace orvel;

namespace {

// Turns a row into what the estimator takes: watt-hours when the row has energy, otherwise percent
// with 100 as full. A status other than the two named counts as idle.
ChargeReading readingOf(const TraceRow& row) {
    ChargeReading r;
    r.at = row.at;
    r.flow = row.status == "Discharging" ? ChargeFlow::discharging
             : row.status == "Charging"  ? ChargeFlow::charging
                                         : ChargeFlow::idle;
    if (row.energyWh) {
        r.unit = ChargeUnit::wattHours;
        r.level = *row.energyWh;
        r.full = row.fullWh.value_or(0);
        // The sign comes from the flow, not from the trace: 12 or -12 becomes -12 while charging
        // and 12 otherwise. Missing or zero watts leave the field at its default.
        if (row.watts && *row.watts != 0)
            r.watts =
                r.flow == ChargeFlow::charging ? -std::fabs(*row.watts) : std::fabs(*row.watts);
    } else {
        // A level of 56.6 enters as 57, a missing percent as 0.
        r.level = std::round(row.percent.value_or(0));
        r.full = 100;
    }
    return r;
}

// Replays the whole trace through a fresh estimator, so nothing gathered under one tuning reaches
// the next. The rows are taken to be in time order.
bool write(const std::vector<TraceRow>& rows, TimeEstimate::Tuning tuning, double sleepGap,
           const std::string& file) {
    std::ofstream out(file);
    TimeEstimate estimate(tuning);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The model reads on between rows (here once a minute is enough), unless the gap is
        // a sleep.
        if (i > 0 && rows[i].at - rows[i - 1].at <= sleepGap) {
            ChargeReading held = readingOf(rows[i - 1]);
            // Repeats the previous row until the next is at most 60 s away: a gap of 150 s adds
            // readings at 60 and 120 s, one of exactly 60 s adds none.
            while (rows[i].at - held.at > 60) {
                held.at += 60;
                estimate.add(held);
            }
        }
        const TraceRow& row = rows[i];
        estimate.add(readingOf(row));
        out << std::llround(row.at) << '\t';
        if (const auto s = estimate.toEmpty())
            out << *s / 60 << '\n';
        else
            out << "—\n";
    }
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: estimate_tuning_app TRACE.csv PREFIX\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    const Trace trace = readTrace(in);
    if (!trace.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], trace.error.c_str());
        return 1;
    }
    const std::string prefix = argv[2];
    const TimeEstimate::Tuning base;

    struct Variant {
        std::string label;
        TimeEstimate::Tuning tuning;
    };
    std::vector<Variant> variants{{"default", base}};
    // Adds two variants of one setting, each from a new copy of the base, so that a difference in
    // the score comes from that setting alone.
    auto scaled = [&](const char* name, double TimeEstimate::Tuning::*field) {
        for (const double factor : {0.5, 2.0}) {
            TimeEstimate::Tuning t = base;
            t.*field *= factor;
            variants.push_back({std::string(name) + (factor < 1 ? " ×0.5" : " ×2"), t});
        }
    };
    scaled("shortWindow", &TimeEstimate::Tuning::shortWindow);
    scaled("longWindow", &TimeEstimate::Tuning::longWindow);
    scaled("meterWorth", &TimeEstimate::Tuning::meterWorth);
    scaled("habitWorth", &TimeEstimate::Tuning::habitWorth);
    scaled("habitFade", &TimeEstimate::Tuning::habitFade);
    scaled("firstSpan", &TimeEstimate::Tuning::firstSpan);
    // Tried at set values, not scaled; four characters of std::to_string give the labels "1.25"
    // and "2.00".
    for (const double ratio : {1.25, 2.0}) {
        TimeEstimate::Tuning t = base;
        t.realChange = ratio;
        variants.push_back({"realChange " + std::to_string(ratio).substr(0, 4), t});
    }
    for (const int steps : {2, 8}) {
        TimeEstimate::Tuning t = base;
        t.minSteps = steps;
        variants.push_back({"minSteps " + std::to_string(steps), t});
    }
    {
        TimeEstimate::Tuning t = base;
        t.habitWorth = 0;
        variants.push_back({"no habit", t});
        // Back to the base first, or this variant would also run with habitWorth at 0.
        t = base;
        t.meterWorth = 0;
        variants.push_back({"meter ignored", t});
    }

    // The same sleep rule as the replay: longer than max(180 s, 2.5 × the median step).
    std::vector<double> steps;
    for (std::size_t i = 1; i < trace.rows.size(); ++i)
        steps.push_back(trace.rows[i].at - trace.rows[i - 1].at);
    std::sort(steps.begin(), steps.end());
    // Rows 120 s apart give a limit of 300 s; rows 30 s apart give 75, so 180 holds. For an even
    // count the upper of the two middle steps is taken.
    const double gap = steps.empty() ? 180 : std::max(180.0, 2.5 * steps[steps.size() / 2]);

    for (std::size_t i = 0; i < variants.size(); ++i) {
        // The file name carries the variant's index, 0 for the default; the label goes only to
        // standard output, after its file is written. A failure ends the run and leaves the
        // earlier files in place.
        const std::string file = prefix + "." + std::to_string(i) + ".tsv";
        if (!write(trace.rows, variants[i].tuning, gap, file)) return 1;
        std::printf("%s\t%s\n", variants[i].label.c_str(), file.c_str());
    }
    return 0;
}
