// Loading the history journal at start: a full week of samples at one per 10 s (the most
// the journal keeps) with two years of daily capacity points, read back whole, against the
// floor of reading the same bytes. And what adding a sample costs the main thread, with an
// hour of history and with a week: the same (the file is written on a worker, left out),
// and the slowest single sample, which with a week includes the compactions' part.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "model/BatteryModel.h"
#include "model/ManualRuntime.h"
#include "platform/history/HistoryJournal.h"
#include "platform/history/HistoryKeeper.h"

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

// A keeper on a journal of `samples` samples 10 s apart, the last one now; each iteration
// hands it one new sample the way the model does.
void BM_AddSample(benchmark::State& state) {
    const auto samples = int(state.range(0));
    const fs::path dir =
        fs::temp_directory_path() / ("orvel-bench-add-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const fs::path path = dir / "history.journal";
    auto runtime = std::make_shared<orvel::ManualRuntime>(std::chrono::system_clock::now());
    const orvel::Date start = runtime->now();
    {
        auto j = orvel::HistoryJournal::open(path, start);
        for (int i = samples; i >= 1; --i)
            j->append(orvel::StoredSample{orvel::addSeconds(start, -10.0 * i), 6.5, 50, false});
    }
    auto model = orvel::BatteryModel::create(runtime, orvel::Backend());
    auto keeper = orvel::HistoryKeeper::start(model, *runtime,
                                              std::make_shared<orvel::JournalLoad>(path, true));
    runtime->completeAllBackground();
    runtime->runPosted();
    std::vector<orvel::PowerSample> window(1);
    long i = 0;
    std::chrono::steady_clock::duration slowest{};
    for (auto _ : state) {
        window[0] = {orvel::addSeconds(start, 10.0 * double(++i)), 6.5 + double(i % 7), 50};
        const auto began = std::chrono::steady_clock::now();
        model->history.set(window);
        slowest = std::max(slowest, std::chrono::steady_clock::now() - began);
        if (i % 256 == 0) {
            state.PauseTiming();
            runtime->completeAllBackground();  // the worker's part
            state.ResumeTiming();
        }
    }
    state.counters["held"] = double(model->stored.get()->samples.size());
    state.counters["slowest_us"] =
        double(std::chrono::duration_cast<std::chrono::microseconds>(slowest).count());
    keeper.reset();
    model.reset();
    runtime->completeAllBackground();
    fs::remove_all(dir);
}
// As many samples for both: the hour stays far from a week.
BENCHMARK(BM_AddSample)->Arg(360)->Arg(60480)->Iterations(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
