// One stereo frame of a 32767-point closed curve into the in-memory screen.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "figure/figure.h"
#include "platform/screen/graphics.h"
#include "viewer/batch_projection.h"
#include "viewer/display_setup.h"
#include "viewer/frame.h"
#include "viewer/view_state.h"

namespace {

// The harmonic curve x = R sin(1 t + 90 deg), y = R sin(2 t), z = R sin(3 t)
// in 32766 segments, rounded to integers as the generator writes them.
figure::Figure harmonicCurve() {
  constexpr int segments = 32766;
  constexpr long double radius = 1000.0L;
  constexpr long double step = 2.0L * std::numbers::pi_v<long double> / segments;
  constexpr long double degree = std::numbers::pi_v<long double> / 180.0L;
  figure::Figure figure;
  figure.distance = 5000.0F;
  figure.magnification = 1.5F;
  figure.storage.resize(segments + 1);
  for (int n = 0; n <= segments; ++n) {
    const long double t = step * n;
    figure::FigurePoint& point = figure.storage[static_cast<std::size_t>(n)];
    point.x = static_cast<float>(std::rint(radius * std::sin(1 * t + 90 * degree)));
    point.y = static_cast<float>(std::rint(radius * std::sin(2 * t)));
    point.z = static_cast<float>(std::rint(radius * std::sin(3 * t)));
    point.command = n == 0 ? 'M' : 'L';
    if (n < segments) point.next = &figure.storage[static_cast<std::size_t>(n) + 1];
  }
  figure.firstPoint = figure.storage.data();
  figure.pointCount = static_cast<std::int16_t>(segments + 1);
  return figure;
}

// The same curve as one "M" to its first point and then relative "l" moves
// by the differences of the integer points.
figure::Figure relativeHarmonicCurve() {
  figure::Figure figure = harmonicCurve();
  for (std::size_t n = figure.storage.size() - 1; n > 0; --n) {
    figure::FigurePoint& point = figure.storage[n];
    const figure::FigurePoint& before = figure.storage[n - 1];
    point.x -= before.x;
    point.y -= before.y;
    point.z -= before.z;
    point.command = 'l';
  }
  return figure;
}

// One frame after the given view keys.
void drawFramesAfterKeys(benchmark::State& state, const char* keys, bool relative = false,
                         viewer::Lanes lanes = viewer::bestLanes()) {
  const figure::Figure figure = relative ? relativeHarmonicCurve() : harmonicCurve();
  platform::GraphicsKit kit(platform::Adapter::vga);
  viewer::ScreenGeometry geometry;
  if (!viewer::setUpGraphics(kit, geometry, viewer::ColourFileLocations{"", std::nullopt})) {
    state.SkipWithError("no graphics mode");
    return;
  }
  viewer::ViewState view;
  viewer::initTurnSines(view);
  viewer::takeFigureView(view, figure);
  viewer::resetOrientation(view);
  for (const char* key = keys; *key != '\0'; ++key)
    viewer::applyViewCommand(view, static_cast<std::uint8_t>(*key), figure);
  viewer::PenPosition pen;
  std::int16_t currentColour = 0;
  for (auto _ : state) {
    viewer::drawFrame(figure, view, pen, geometry, currentColour, kit, lanes);
    benchmark::DoNotOptimize(kit.screen().pixels().data());
  }
  state.SetItemsProcessed(state.iterations() * 2 * (figure.pointCount));
}
// A turned view, so that every orientation element takes part.
void BM_FrameOfHarmonicCurve(benchmark::State& state) { drawFramesAfterKeys(state, "6623"); }
BENCHMARK(BM_FrameOfHarmonicCurve)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The view the viewer starts with.
void BM_FrameOfHarmonicCurveFirstView(benchmark::State& state) { drawFramesAfterKeys(state, ""); }
BENCHMARK(BM_FrameOfHarmonicCurveFirstView)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// "6" then "4" leaves residues of about 4e-9 in the orientation, so that
// the rotation's double sums are no longer exact by construction and every
// sum is checked.
void BM_FrameOfHarmonicCurveWithResidues(benchmark::State& state) { drawFramesAfterKeys(state, "6423"); }
BENCHMARK(BM_FrameOfHarmonicCurveWithResidues)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The curve as relative moves: every pen depends on the one before.
void BM_FrameOfRelativeHarmonicCurve(benchmark::State& state) { drawFramesAfterKeys(state, "6623", true); }
BENCHMARK(BM_FrameOfRelativeHarmonicCurve)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The turned view on the two-lane path, which every x86-64 processor has,
// beside the four-lane one chosen where AVX2 is there.
void BM_FrameOfHarmonicCurveSse2(benchmark::State& state) {
  drawFramesAfterKeys(state, "6623", false, viewer::Lanes::sse2);
}
BENCHMARK(BM_FrameOfHarmonicCurveSse2)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// And on the four-lane path, beside the eight-lane one chosen where AVX-512 is there.
void BM_FrameOfHarmonicCurveAvx2(benchmark::State& state) {
  drawFramesAfterKeys(state, "6623", false, viewer::Lanes::avx2);
}
BENCHMARK(BM_FrameOfHarmonicCurveAvx2)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
