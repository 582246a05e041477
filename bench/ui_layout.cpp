// Layout and drawing cost of a dashboard of eight card-like views.
//   build/<dir>/bench/bench_ui_layout
#include "../tests/ui/Sample.h"
#include "ui/Application.h"

#include <benchmark/benchmark.h>

#include <QPainter>

namespace {

using namespace orvel::ui;

View fitted(qreal w, qreal h, qreal minimumWidth) {
    // Eight candidates of the whole grid at ever smaller scales, the first that fits.
    const qreal base = std::min(w / minimumWidth, 1.0);
    Views candidates;
    for (qreal f : {1.0, 0.96, 0.9, 0.84, 0.76, 0.66, 0.55, 0.45}) {
        // Width 960 with a minimum of 1060 gives a base of 0.906, so the first candidate is laid
        // out 1060 wide and the last, at 0.408, about 2356 wide. The lower bound keeps the
        // divisions by s finite when the width is zero.
        const qreal s = std::max(base * f, 0.01);
        CustomLayout scaled{
            [=](const Proposal&, LayoutSubviews& sub) {
                // The child is measured in its own unscaled width with the height left open; the
                // height is then multiplied by s to give the space it takes once shrunk.
                const QSizeF c = sub.sizeThatFits(0, {w / s, std::nullopt});
                return QSizeF(w, c.height() * s);
            },
            [=](const QRectF& b, const Proposal&, LayoutSubviews& sub) {
                sub.place(0, b.topLeft(), UnitPoint::topLeading(), {w / s, std::nullopt});
            }};
        // Scaling is anchored at the top left, the corner the child is placed by, so the shrunk
        // drawing starts where the layout put it.
        candidates.push_back(customLayout(scaled, {sample::dashboard(w / s)
                                                       .fixedSize(false, true)
                                                       .scaleEffect(s, UnitPoint::topLeading())}));
    }
    return viewThatFits(candidates).frame(w, h, Alignment::topLeading());
}

void BM_BuildDashboard(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(sample::dashboard(1000));
}
BENCHMARK(BM_BuildDashboard);

void BM_LayoutDashboard(benchmark::State& state) {
    for (auto _ : state) {
        // The view is built anew in each iteration, so this time includes what BM_BuildDashboard
        // measures alone.
        View v = sample::dashboard(1000).fixedSize(false, true);
        auto r = layout(v, QSizeF(1000, 560));
        benchmark::DoNotOptimize(r.root.children.size());
    }
}
BENCHMARK(BM_LayoutDashboard)->Unit(benchmark::kMicrosecond);

void BM_LayoutAndRenderDashboard(benchmark::State& state) {
    for (auto _ : state) {
        View v = sample::dashboard(1000).fixedSize(false, true).background(Color::windowBackground);
        QImage img = render(v, QSizeF(1000, 560), 2.0, ColorScheme::light);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_LayoutAndRenderDashboard)->Unit(benchmark::kMillisecond);

void BM_LayoutFittedDashboard(benchmark::State& state) {
    // A panel too short for the first candidates: several are measured.
    const qreal h = qreal(state.range(0));
    for (auto _ : state) {
        auto r = layout(fitted(960, h, 1060), QSizeF(960, h));
        benchmark::DoNotOptimize(r.root.children.size());
    }
}
// The argument is the panel height; the lower one rules out more of the larger candidates.
BENCHMARK(BM_LayoutFittedDashboard)->Arg(700)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Declared first, so it exists before any view is built and outlives the benchmark runs.
    HeadlessApplication app;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
