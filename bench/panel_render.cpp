// The expanded panel drawn whole (header, summary, every fitting candidate of the card grid
// measured because none fits, drawing into an image) beside one layout pass of the card grid
// at a fixed scale, on the discharging MacBook fixture.
//   build/<dir>/bench/bench_panel_render
// BM_ExpandedPanelRender times both, interleaved in one run (the machines are shared: two
// runs apart compare badly); its counter "ratio" is render / grid pass, in CPU time.
// BM_TickVsFullRender times, interleaved in one run, a model tick through a panel's host
// (rebuild, layout, repaint of what changed) and a full render of the same panel; its
// counter "ratio" is tick / full. Arg 0: only values change; arg 1: values and a new chart
// sample.

#include <benchmark/benchmark.h>

#include <QImage>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "model/BatteryModel.h"
#include "model/MachineBackend.h"
#include "model/ManualRuntime.h"
#include "platform/replayed/MachineRoot.h"
#include "shell/panel/BatteryPanel.h"
#include "shell/panel/OrvelPanel.h"
#include "ui/Application.h"
#include "ui/Hosting.h"
#include "ui/Layout.h"

namespace {

using namespace orvel;

struct Fixture {
    std::shared_ptr<ManualRuntime> runtime;
    std::shared_ptr<BatteryModel> model;
    ui::Environment env;

    Fixture() {
        runtime = std::make_shared<ManualRuntime>(std::chrono::system_clock::now());
        model = BatteryModel::create(
            runtime,
            machineBackend(std::make_shared<MachineRoot>(std::filesystem::path(ORVEL_FIXTURES) /
                                                         "machines" / "discharging-macbook")));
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
constexpr qreal kGridWidth = kPanel.width() - 28;

// One layout pass of the card grid at a fixed scale, with nothing kept from an earlier pass.
[[gnu::noinline]] void gridPass() {
    ui::LayoutContext ctx;
    ui::Placed root = ctx.layoutRoot(panelDashboard(true, kGridWidth).fixedSize(false, true),
                                     QSizeF(kGridWidth, 600), fixture().env);
    benchmark::DoNotOptimize(root.children.size());
}

void BM_GridLayoutAtFixedScale(benchmark::State& state) {
    for (auto _ : state) gridPass();
}
BENCHMARK(BM_GridLayoutAtFixedScale)->Unit(benchmark::kMillisecond);

// A host's panel rebuilt and painted whole. Not inlined: instruction counts of a run are
// taken for this function.
[[gnu::noinline]] void renderWhole(ui::HostingView& host, QImage& img) {
    host.rebuildNow();
    img.fill(Qt::transparent);
    host.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
}

// The panel as the window shows it: content rebuilt and laid out, then painted with its
// bridged controls into an image; 420 high (every candidate measured) or at 1150 × 765.
void BM_ExpandedPanelRender(benchmark::State& state) {
    const QSize size = state.range(0) ? QSize(1150, 765) : kPanel.toSize();
    Fixture& f = fixture();
    PanelState panel;
    panel.expanded.set(true);
    panel.theme.set(OrvelTheme::dark);
    auto actions = std::make_shared<const PanelActions>([] {}, [] {});
    ui::HostingView host([&panel, &f, actions] { return panelContent(panel, f.model, actions); });
    ui::Environment env;
    env.setColorScheme(ui::ColorScheme::dark);
    host.setEnvironment(env);
    host.resize(size);
    host.rebuildNow();
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    double render = 0, grid = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const double t0 = cpuSeconds();
        renderWhole(host, img);
        benchmark::DoNotOptimize(img.constBits());
        const double t1 = cpuSeconds();
        gridPass();
        grid += cpuSeconds() - t1;
        render += t1 - t0;
        ++runs;
    }
    if (runs > 0 && grid > 0) {
        state.counters["render_ms"] = render / double(runs) * 1e3;
        state.counters["grid_ms"] = grid / double(runs) * 1e3;
        state.counters["ratio"] = render / grid;
    }
}
BENCHMARK(BM_ExpandedPanelRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A host of the expanded panel, dark, at `size`, drawn once whole into `img`.
struct PanelHost {
    ui::HostingView host;
    QImage img;
    PanelHost(QSize size, PanelState& panel, std::shared_ptr<const PanelActions> actions)
        : host([&panel, actions] { return panelContent(panel, fixture().model, actions); }),
          img(size, QImage::Format_ARGB32_Premultiplied) {
        ui::Environment env;
        env.setColorScheme(ui::ColorScheme::dark);
        host.setEnvironment(env);
        host.resize(size);
        host.rebuildNow();
        img.fill(Qt::transparent);
        host.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    }
};

// Changes the model as a reading does: values at every step, with `newSample` a new chart
// sample too.
void tickModel(int step, const BatterySnapshot& first, bool newSample) {
    Fixture& f = fixture();
    BatterySnapshot s = first;
    s.voltage += 0.01 * (step % 7);
    if (s.amperage) *s.amperage -= 7.0 * (step % 5);
    s.batteryPower += 0.1 * (step % 9);
    if (s.temperature) *s.temperature += 0.1 * (step % 3);
    f.model->snap.set(s);
    if (newSample) {
        std::vector<PowerSample> h = f.model->history.get();
        h.erase(h.begin());
        h.push_back({addSeconds(h.back().date, 10.0), 7.0 + (step % 11) * 0.3, 65});
        f.model->history.set(std::move(h));
    }
}

// A tick through a host: rebuild, layout, and the repaint of what changed. Answers the area
// repainted. Not inlined, like renderWhole.
[[gnu::noinline]] double tickHost(PanelHost& h) {
    h.host.rebuildNow();
    QRegion damage;
    for (const QRect& r : h.host.lastDamage()) damage += r;
    if (!damage.isEmpty())
        h.host.render(&h.img, damage.boundingRect().topLeft(), damage, QWidget::DrawChildren);
    double area = 0;
    for (const QRect& r : damage) area += double(r.width()) * r.height();
    return area;
}

// What the open panel does at each model tick, against painting it whole. Two hosts of the
// same panel: one sees only the ticks, as the window does, the other is rebuilt and painted
// whole after each; a host that did both would keep, between ticks, only what a pass with no
// change touches.
void BM_TickVsFullRender(benchmark::State& state) {
    const bool newSample = state.range(0) != 0;
    Fixture& f = fixture();
    const QSize size(1150, 765);
    PanelState panel;
    panel.expanded.set(true);
    panel.theme.set(OrvelTheme::dark);
    const auto actions = std::make_shared<const PanelActions>([] {}, [] {});
    PanelHost ticking(size, panel, actions), whole(size, panel, actions);
    const BatterySnapshot first = f.model->snap.get();
    double tick = 0, full = 0, area = 0;
    std::int64_t runs = 0;
    int step = 0;
    for (auto _ : state) {
        tickModel(++step, first, newSample);
        const double t0 = cpuSeconds();
        area += tickHost(ticking);
        const double t1 = cpuSeconds();
        renderWhole(whole.host, whole.img);
        const double t2 = cpuSeconds();
        benchmark::DoNotOptimize(ticking.img.constBits());
        benchmark::DoNotOptimize(whole.img.constBits());
        tick += t1 - t0;
        full += t2 - t1;
        ++runs;
    }
    f.model->snap.set(first);
    if (runs > 0) {
        state.counters["tick_ms"] = tick / double(runs) * 1e3;
        state.counters["full_ms"] = full / double(runs) * 1e3;
        // Share of the panel repainted at a tick.
        state.counters["repainted"] = area / double(runs) / (double(size.width()) * size.height());
        state.counters["ratio"] = full > 0 ? tick / full : 0;
    }
}
BENCHMARK(BM_TickVsFullRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The values-only tick alone, for profiling and counting instructions.
void BM_TickAlone(benchmark::State& state) {
    Fixture& f = fixture();
    PanelState panel;
    panel.expanded.set(true);
    panel.theme.set(OrvelTheme::dark);
    PanelHost ticking({1150, 765}, panel, std::make_shared<const PanelActions>([] {}, [] {}));
    const BatterySnapshot first = f.model->snap.get();
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tickModel(++step, first, false);
        state.ResumeTiming();
        benchmark::DoNotOptimize(tickHost(ticking));
    }
    f.model->snap.set(first);
}
BENCHMARK(BM_TickAlone)->Unit(benchmark::kMillisecond);

void BM_ExpandedPanelLayoutOnly(benchmark::State& state) {
    Fixture& f = fixture();
    PanelState panel;
    panel.expanded.set(true);
    for (auto _ : state) {
        const ui::View v = orvelPanel(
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
        const ui::View v = orvelPanel(
            panel, [] {}, [] {});
        ui::LayoutContext ctx;
        ui::Placed root = ctx.layoutRoot(v, QSizeF(1150, 900), f.env);
        benchmark::DoNotOptimize(root.children.size());
    }
}
BENCHMARK(BM_FittingFirstCandidateFits)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ui::HeadlessApplication app;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
