// Loading the history journal at start: a full week of samples at one per 10 s (the most
// the journal keeps) with two years of daily capacity points, read back whole, against the
// floor of reading the same bytes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/history/HistoryJournal.h"

namespace {

namespace fs = std::filesystem;

struct Week {
    fs::path dir;
    fs::path path;
    orvel::Date now;

    Week() {
        dir = fs::temp_directory_path() / ("orvel-bench-journal-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        path = dir / "history.journal";
        now = std::chrono::system_clock::now();
        auto j = orvel::HistoryJournal::open(path, orvel::addSeconds(now, -7 * 86400.0));
        for (int d = 730; d >= 1; --d)
            j->append(orvel::CapacityPoint{orvel::addSeconds(now, -d * 86400.0), 5000 + d, 5200});
        for (double t = -7 * 86400.0 + 10; t <= 0; t += 10)
            j->append(orvel::StoredSample{orvel::addSeconds(now, t), 6.5, 50, false});
    }
    ~Week() { fs::remove_all(dir); }
};

Week& week() {
    static Week w;
    return w;
}

void BM_LoadWeek(benchmark::State& state) {
    Week& w = week();
    std::size_t samples = 0;
    for (auto _ : state) {
        const auto r = orvel::HistoryJournal::read(w.path, w.now);
        samples = r.history.samples.size();
        benchmark::DoNotOptimize(samples);
    }
    state.counters["samples"] = double(samples);
    state.counters["file_bytes"] = double(fs::file_size(w.path));
}
BENCHMARK(BM_LoadWeek)->Unit(benchmark::kMillisecond);

void BM_ReadBytesOnly(benchmark::State& state) {
    Week& w = week();
    for (auto _ : state) {
        std::ifstream in(w.path, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ReadBytesOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
