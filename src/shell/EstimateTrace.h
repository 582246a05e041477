#pragma once

// `orvel --estimate-trace TRACE.csv`: a recorded battery log replayed through the model, to
// see what "Осталось" would have said at each of its readings.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

// One row of a trace: "unix_seconds,percent,energy_wh,energy_full_wh,power_w,status"
// (empty: not in the log; status Discharging, Charging or Full).
struct TraceRow {
    double at = 0;
    std::optional<double> percent;
    std::optional<double> energyWh;
    std::optional<double> fullWh;
    std::optional<double> watts;
    std::string status;
};

// The rows in the order given, or an error text (a missing column, a row whose time is not
// a number or goes back).
struct Trace {
    std::vector<TraceRow> rows;
    std::string error;
};
Trace readTrace(std::istream& in);

// Each row read by a Linux model on a manual clock at its own time (between rows the model
// ticks as it does, and keeps reading the last row); a gap longer than max(180 s, 2.5 × the
// median step) is a sleep. Per row, the time to empty "Осталось" shows then, in seconds.
std::vector<std::optional<double>> replayTrace(const std::vector<TraceRow>& rows);

// Prints "unix_seconds<TAB>minutes" (or "—") a row; the exit status.
int runEstimateTrace(const std::string& path);

}  // namespace orvel
