// What sharing adds to every wait: laying the screen out for a stereo
// layout, and appending a recorded GIF frame, on a screen holding the
// harmonic curve in both pictures with their overlaps.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "platform/files/gif_recorder.h"
#include "platform/screen/graphics.h"
#include "platform/screen/stereo_layout.h"

namespace {

// Two copies of a closed curve, one per plane, shifted as the two eyes' pictures are;
// `turn` moves the curve along itself, as a turned view would.
platform::GraphicsKit curveScreen(double turn = 0.0) {
  platform::GraphicsKit kit(platform::Adapter::vga);
  int driver = platform::vgaDriver;
  int mode = platform::vgaHiMode;
  kit.initgraph(&driver, &mode, "");
  const double pi = 3.14159265358979323846;
  for (const int colour : {4, 1}) {
    kit.setcolor(colour);
    kit.outportb(platform::sequencerIndexPort, platform::mapMaskIndex);
    kit.outportb(platform::sequencerDataPort, static_cast<std::uint8_t>(colour));
    for (int i = 0; i <= 32766; ++i) {
      const double t = 2 * pi * i / 32766 + turn;
      const int x = static_cast<int>(320 + (colour == 4 ? 8 : -8) + 300 * std::sin(t));
      const int y = static_cast<int>(240 + 220 * std::sin(2 * t + pi / 2) * std::cos(3 * t - turn));
      if (i == 0)
        kit.moveto(x, y);
      else
        kit.lineto(x, y);
    }
  }
  kit.outportb(platform::sequencerIndexPort, platform::mapMaskIndex);
  kit.outportb(platform::sequencerDataPort, 0x0F);
  return kit;
}

void BM_ComposeLayout(benchmark::State& state) {
  const platform::GraphicsKit kit = curveScreen();
  const auto layout = static_cast<platform::StereoLayout>(state.range(0));
  platform::LayoutImage image;
  for (auto _ : state) {
    platform::composeLayout(layout, kit.screen(), kit.shownColours(), platform::PictureColours::neutral,
                            platform::Eye::left, image);
    benchmark::DoNotOptimize(image.pixels.data());
  }
}
BENCHMARK(BM_ComposeLayout)
    ->Arg(static_cast<int>(platform::StereoLayout::anaglyph))
    ->Arg(static_cast<int>(platform::StereoLayout::sideBySide))
    ->Unit(benchmark::kMicrosecond);

// One wait's frame appended to a recording on the temporary directory
// (one frame for these layouts, written out at every wait).
void BM_RecordFrame(benchmark::State& state) {
  const platform::GraphicsKit kit = curveScreen();
  const std::string path =
      (std::filesystem::temp_directory_path() / ("duoview-bench-" + std::to_string(::getpid()) + ".gif")).string();
  std::string error;
  auto recorder =
      platform::GifRecorder::start({path, 10, false, static_cast<platform::StereoLayout>(state.range(0))}, error);
  if (!recorder) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state)
    if (!recorder->record(kit.screen(), kit.shownColours(), error)) state.SkipWithError(error.c_str());
  // Left unfinished: the temporary file goes with the recorder.
}
BENCHMARK(BM_RecordFrame)
    ->Arg(static_cast<int>(platform::StereoLayout::anaglyph))
    ->Arg(static_cast<int>(platform::StereoLayout::sideBySide))
    ->Unit(benchmark::kMillisecond);

// The same with every wait showing the curve turned a little from the one
// before, so that each frame carries the box the two curves cover. Waits
// come as fast as record() returns, so with frames encoded behind this is
// the encoder's pace (the caller waiting for room), and its CPU time is the
// caller's own share.
void recordTurningFrames(benchmark::State& state, bool encodeBehind, bool encoderKeepsUp) {
  const platform::GraphicsKit kits[2] = {curveScreen(), curveScreen(0.05)};
  const std::string path =
      (std::filesystem::temp_directory_path() / ("duoview-bench-" + std::to_string(::getpid()) + ".gif")).string();
  std::string error;
  platform::RecordingSettings settings{path, 10, false, static_cast<platform::StereoLayout>(state.range(0))};
  settings.encodeBehind = encodeBehind;
  auto recorder = platform::GifRecorder::start(settings, error);
  if (!recorder) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::size_t next = 0;
  for (auto _ : state) {
    const platform::GraphicsKit& kit = kits[next];
    next ^= 1;
    if (!recorder->record(kit.screen(), kit.shownColours(), error)) state.SkipWithError(error.c_str());
    if (encoderKeepsUp) {
      state.PauseTiming();
      if (!recorder->flush(error)) state.SkipWithError(error.c_str());
      state.ResumeTiming();
    }
  }
}

void BM_RecordTurningFrame(benchmark::State& state) { recordTurningFrames(state, true, false); }
BENCHMARK(BM_RecordTurningFrame)
    ->Arg(static_cast<int>(platform::StereoLayout::anaglyph))
    ->Arg(static_cast<int>(platform::StereoLayout::sideBySide))
    ->Unit(benchmark::kMillisecond);

// What a wait costs the viewer when the encoder keeps up (waits further
// apart than a frame's encoding, as a user's keys are): the time between
// the waits, in which the encoder catches up, is left out.
void BM_RecordTurningFrameEncoderKeepsUp(benchmark::State& state) { recordTurningFrames(state, true, true); }
BENCHMARK(BM_RecordTurningFrameEncoderKeepsUp)
    ->Arg(static_cast<int>(platform::StereoLayout::anaglyph))
    ->Arg(static_cast<int>(platform::StereoLayout::sideBySide))
    ->Unit(benchmark::kMillisecond);

// Each frame encoded within record(), on the caller's thread.
void BM_RecordTurningFrameEncodedWithin(benchmark::State& state) { recordTurningFrames(state, false, false); }
BENCHMARK(BM_RecordTurningFrameEncodedWithin)
    ->Arg(static_cast<int>(platform::StereoLayout::anaglyph))
    ->Arg(static_cast<int>(platform::StereoLayout::sideBySide))
    ->Unit(benchmark::kMillisecond);

}  // namespace
