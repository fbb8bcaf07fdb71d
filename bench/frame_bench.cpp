// One stereo frame of a 32767-point closed curve into the in-memory screen.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "bench/plain_frame.h"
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

// The screen and the view for frames after the given view keys.
struct FrameSetting {
  figure::Figure figure;
  platform::GraphicsKit kit{platform::Adapter::vga};
  viewer::ScreenGeometry geometry;
  viewer::ViewState view;
  viewer::PenPosition pen;
  std::int16_t currentColour = 0;

  FrameSetting(const char* keys, bool relative) : figure(relative ? relativeHarmonicCurve() : harmonicCurve()) {
    viewer::initTurnSines(view);
    viewer::takeFigureView(view, figure);
    viewer::resetOrientation(view);
    for (const char* key = keys; *key != '\0'; ++key)
      viewer::applyViewCommand(view, static_cast<std::uint8_t>(*key), figure);
  }
  bool open() { return viewer::setUpGraphics(kit, geometry, viewer::ColourFileLocations{"", std::nullopt}); }
};

// One frame after the given view keys.
void drawFramesAfterKeys(benchmark::State& state, const char* keys, bool relative = false,
                         viewer::Lanes lanes = viewer::bestLanes()) {
  FrameSetting setting(keys, relative);
  if (!setting.open()) {
    state.SkipWithError("no graphics mode");
    return;
  }
  const figure::Figure& figure = setting.figure;
  const viewer::ViewState& view = setting.view;
  const viewer::ScreenGeometry& geometry = setting.geometry;
  platform::GraphicsKit& kit = setting.kit;
  viewer::PenPosition& pen = setting.pen;
  std::int16_t& currentColour = setting.currentColour;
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

// The non-exact limit (plain_frame.h): the turned view of the same curve,
// projected in floats with AVX2 and FMA, no proof and no fallback.
void BM_PlainFrameOfHarmonicCurve(benchmark::State& state) {
  FrameSetting setting("6623", false);
  if (!setting.open()) {
    state.SkipWithError("no graphics mode");
    return;
  }
  bench::PlainFrame plain;
  for (auto _ : state) {
    plain.draw(setting.figure, setting.view, setting.pen, setting.geometry, setting.currentColour, setting.kit);
    benchmark::DoNotOptimize(setting.kit.screen().pixels().data());
  }
  state.SetItemsProcessed(state.iterations() * 2 * (setting.figure.pointCount));
}

// An exact frame and a frame of the non-exact limit in turn, each timed
// on its own, so that one run gives their ratio at the same load:
// `exact_ms` and `limit_ms` are the frames' mean times, `ratio` the first
// over the second. The limit is always the plain frame of the turned view
// of the absolute curve. `same_pixel_share` is the share of the screen's
// pixels where the exact frame and the plain frame of the same figure and
// view agree (the plain one rounds in floats, so 1 is not certain): a
// check that both draw the same picture. (A count of differing pixels,
// all 0, would give an aggregate of 0 / 0.)
void exactAgainstLimit(benchmark::State& state, const char* keys, bool relative, viewer::Lanes lanes) {
  FrameSetting exact(keys, relative);
  FrameSetting limit("6623", false);
  FrameSetting check(keys, relative);  // the plain frame of the exact one's own figure and view
  if (!exact.open() || !limit.open() || !check.open()) {
    state.SkipWithError("no graphics mode");
    return;
  }
  bench::PlainFrame plain;
  const auto drawExact = [&] {
    viewer::drawFrame(exact.figure, exact.view, exact.pen, exact.geometry, exact.currentColour, exact.kit, lanes);
  };
  const auto drawLimit = [&] {
    plain.draw(limit.figure, limit.view, limit.pen, limit.geometry, limit.currentColour, limit.kit);
  };
  drawExact();
  drawLimit();
  bench::PlainFrame checkFrame;
  checkFrame.draw(check.figure, check.view, check.pen, check.geometry, check.currentColour, check.kit);
  const auto& exactPixels = exact.kit.screen().pixels();
  const auto& checkPixels = check.kit.screen().pixels();
  double differing = 0;
  for (std::size_t n = 0; n < exactPixels.size() && n < checkPixels.size(); ++n)
    differing += exactPixels[n] != checkPixels[n] ? 1 : 0;
  using clock = std::chrono::steady_clock;
  clock::duration exactTime{};
  clock::duration limitTime{};
  for (auto _ : state) {
    const auto start = clock::now();
    drawExact();
    const auto middle = clock::now();
    drawLimit();
    const auto end = clock::now();
    exactTime += middle - start;
    limitTime += end - middle;
    benchmark::DoNotOptimize(exact.kit.screen().pixels().data());
    benchmark::DoNotOptimize(limit.kit.screen().pixels().data());
  }
  const double frames = static_cast<double>(state.iterations());
  const double exactMs = std::chrono::duration<double, std::milli>(exactTime).count();
  const double limitMs = std::chrono::duration<double, std::milli>(limitTime).count();
  state.counters["exact_ms"] = exactMs / frames;
  state.counters["limit_ms"] = limitMs / frames;
  state.counters["ratio"] = limitMs > 0 ? exactMs / limitMs : 0;
  state.counters["same_pixel_share"] = 1.0 - differing / static_cast<double>(exactPixels.size());
}

// The turned view on the best kernel (target: at most 1.0x the limit).
void BM_TurnedFrameAgainstLimit(benchmark::State& state) {
  exactAgainstLimit(state, "6623", false, viewer::bestLanes());
}
// The relative-move curve on the best kernel (target: at most 1.1x).
void BM_RelativeFrameAgainstLimit(benchmark::State& state) {
  exactAgainstLimit(state, "6623", true, viewer::bestLanes());
}
// The turned view on the two-lane kernel (target: at most 1.6x).
void BM_Sse2FrameAgainstLimit(benchmark::State& state) {
  exactAgainstLimit(state, "6623", false, viewer::Lanes::sse2);
}
// The turned view on the four-lane kernel, for comparison.
void BM_Avx2FrameAgainstLimit(benchmark::State& state) {
  exactAgainstLimit(state, "6623", false, viewer::Lanes::avx2);
}

// Only where the processor can run the plain frame's kernel.
const bool limitRowsRegistered = [] {
  if (!bench::plainFrameAvailable()) return false;
  const auto row = [](const char* name, void (*function)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, function)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  };
  row("BM_PlainFrameOfHarmonicCurve", BM_PlainFrameOfHarmonicCurve);
  row("BM_TurnedFrameAgainstLimit", BM_TurnedFrameAgainstLimit);
  row("BM_RelativeFrameAgainstLimit", BM_RelativeFrameAgainstLimit);
  row("BM_Sse2FrameAgainstLimit", BM_Sse2FrameAgainstLimit);
  row("BM_Avx2FrameAgainstLimit", BM_Avx2FrameAgainstLimit);
  return true;
}();

}  // namespace
