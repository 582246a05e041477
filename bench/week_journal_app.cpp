// Writes the history journal a tray instance leaves after a week of use: samples evenly over
// the last seven days up to now (10 s apart unless told how many), varied as a laptop's draw
// is, and a daily point of maximum capacity for two years. For bench/history-cost.sh.
//
//   week_journal_app PATH [SAMPLES]
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/history/HistoryJournal.h"

int main(int argc, char** argv) {
    using namespace orvel;
    if (argc < 2 || argc > 3) {
        std::fputs("usage: week_journal_app PATH [SAMPLES]\n", stderr);
        return 2;
    }
    const std::filesystem::path path = argv[1];
    const double week = 7 * 86400.0;
    const long samples = argc == 3 ? std::atol(argv[2]) : long(week / 10);
    if (samples < 1) return 2;
    // All of them a minute within the week, so that a load soon after keeps every one.
    const double step = (week - 60) / double(samples);
    const Date now = std::chrono::system_clock::now();

    std::string bytes = HistoryJournal::header();
    for (int day = 730; day >= 1; --day)
        bytes += HistoryJournal::encode(
            CapacityPoint{addSeconds(now, -day * 86400.0), 5200 - day / 4, 5200});
    double percent = 80;
    for (long i = samples; i >= 1; --i) {
        const double t = -step * double(i - 1) - 1;
        const double hour = std::fmod(14.5 + t / 3600 + 24 * 8, 24.0);
        const bool adapter = hour >= 9 && hour < 12;
        const double watts = 6 + 2.5 * std::sin(t / 1300) + (hour >= 15 && hour < 16 ? 9 : 0);
        percent = adapter ? std::min(100.0, percent + 0.05) : std::max(8.0, percent - 0.012);
        bytes += HistoryJournal::encode(
            StoredSample{addSeconds(now, t), watts, std::int64_t(percent), adapter});
    }
    std::filesystem::create_directories(path.parent_path());
    ::chmod(path.parent_path().c_str(), 0700);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    std::printf("%s: %ld samples, %zu bytes\n", path.c_str(), samples, bytes.size());
    return 0;
}
