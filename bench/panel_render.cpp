// The expanded panel drawn whole (header, summary, every fitting candidate of the card grid
// measured because none fits, drawing into an image) beside one layout pass of the card grid
// at a fixed scale, on the discharging MacBook fixture.
//   build/<dir>/bench/bench_panel_render
// The ratio of the two (CPU time) is the counter "ratio" of BM_ExpandedPanelRender.

#include <benchmark/benchmark.h>

#include <QImage>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "model/BatteryModel.h"
#include "model/ManualRuntime.h"
#include "platform/MachineRoot.h"
#include "shell/OrvelPanel.h"
#include "ui/Hosting.h"
#include "ui/Layout.h"

namespace {

using namespace orvel;

struct Fixture {
    std::shared_ptr<ManualRuntime> runtime;
    std::shared_ptr<BatteryModel> model;
    ui::Environment env;

    Fixture() {
        ui::ensureApplication();
        runtime = std::make_shared<ManualRuntime>(std::chrono::system_clock::now());
        model = BatteryModel::create(
            runtime, std::make_shared<MachineRoot>(std::filesystem::path(ORVEL_FIXTURES) /
                                                   "machines" / "discharging-macbook"));
        model->detailsVisible.set(true);
        runtime->runPosted();
        runtime->completeAllBackground();
        std::vector<PowerSample> history;
        for (int i = 180; i >= 0; --i)
            history.push_back({addSeconds(runtime->now(), -10.0 * i), 7.0 + (i % 7), 65});
        model->history.set(history);
        env.setObject<BatteryModel>(model);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// CPU time of this thread: the machine the benchmarks run on is shared.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// 1150 wide but only 420 high: no candidate fits, all eight are measured.
constexpr QSizeF kPanel{1150, 420};
double gridSeconds = 0;

void BM_GridLayoutAtFixedScale(benchmark::State& state) {
    Fixture& f = fixture();
    const qreal w = kPanel.width() - 28;
    for (auto _ : state) {
        const ui::View grid = PanelDashboard(true, w).fixedSize(false, true);
        ui::LayoutContext ctx;
        ui::Placed root = ctx.layoutRoot(grid, QSizeF(w, 600), f.env);
        benchmark::DoNotOptimize(root.children.size());
    }
    const double t0 = cpuSeconds();
    constexpr int n = 20;
    for (int i = 0; i < n; ++i) {
        ui::LayoutContext ctx;
        ui::Placed root =
            ctx.layoutRoot(PanelDashboard(true, w).fixedSize(false, true), QSizeF(w, 600), f.env);
        benchmark::DoNotOptimize(root.children.size());
    }
    gridSeconds = (cpuSeconds() - t0) / n;
}
BENCHMARK(BM_GridLayoutAtFixedScale)->Unit(benchmark::kMillisecond);

// The panel as the window shows it: content rebuilt and laid out, then painted with its
// bridged controls into an image; 420 high (every candidate measured) or at 1150 × 765.
void BM_ExpandedPanelRender(benchmark::State& state) {
    const QSize size = state.range(0) ? QSize(1150, 765) : kPanel.toSize();
    Fixture& f = fixture();
    PanelState panel;
    panel.expanded.set(true);
    panel.theme.set(OrvelTheme::dark);
    ui::HostingView host([&panel] {
        return OrvelPanel(
            panel, [] {}, [] {});
    });
    ui::Environment env = f.env;
    env.setColorScheme(ui::ColorScheme::dark);
    host.setEnvironment(env);
    host.resize(size);
    host.rebuildNow();
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const double t0 = cpuSeconds();
        host.rebuildNow();
        img.fill(Qt::transparent);
        host.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(img.constBits());
        total += cpuSeconds() - t0;
        ++runs;
    }
    if (runs > 0 && gridSeconds > 0) state.counters["ratio"] = total / double(runs) / gridSeconds;
}
BENCHMARK(BM_ExpandedPanelRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ExpandedPanelLayoutOnly(benchmark::State& state) {
    Fixture& f = fixture();
    PanelState panel;
    panel.expanded.set(true);
    for (auto _ : state) {
        const ui::View v = OrvelPanel(
            panel, [] {}, [] {});
        ui::LayoutContext ctx;
        ui::Placed root = ctx.layoutRoot(v, kPanel, f.env);
        benchmark::DoNotOptimize(root.children.size());
    }
}
BENCHMARK(BM_ExpandedPanelLayoutOnly)->Unit(benchmark::kMillisecond);

void BM_FittingFirstCandidateFits(benchmark::State& state) {
    Fixture& f = fixture();
    PanelState panel;
    panel.expanded.set(true);
    for (auto _ : state) {
        const ui::View v = OrvelPanel(
            panel, [] {}, [] {});
        ui::LayoutContext ctx;
        ui::Placed root = ctx.layoutRoot(v, QSizeF(1150, 900), f.env);
        benchmark::DoNotOptimize(root.children.size());
    }
}
BENCHMARK(BM_FittingFirstCandidateFits)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
