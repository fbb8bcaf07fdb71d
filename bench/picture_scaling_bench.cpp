// The window's presentation without the window: composing the 640 x 480
// screen into a 1280 x 960 window (twice, the usual start) and into 1400 x
// 1050 with the fit scaling, whole and as the part a turn of the test curve
// changes.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/screen/picture_scaling.h"

namespace {

std::vector<std::uint8_t> busyScreen() {
  std::vector<std::uint8_t> screen(640 * 480);
  for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<std::uint8_t>((i * 7 + i / 640) % 5);
  return screen;
}

void composeWindow(benchmark::State& state) {
  const auto mode = state.range(0) == 0 ? platform::ScaleMode::integer : platform::ScaleMode::fit;
  const int width = static_cast<int>(state.range(1));
  const int height = width * 3 / 4;
  const auto screen = busyScreen();
  std::array<std::uint32_t, 16> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<std::uint32_t>(i) * 0x111111u;
  const platform::PictureLayout layout = platform::layoutPicture(mode, 640, 480, 1, 1, width, height);
  std::vector<std::uint32_t> window(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  // The curve's box: columns 105..535, rows 10..465.
  const std::optional<platform::PictureRegion> part =
      state.range(2) != 0 ? std::optional(platform::changedRegion(layout, 105, 535, 10, 465)) : std::nullopt;
  for (auto _ : state) {
    platform::composePicture(layout, screen, 640, colours, 0, std::nullopt, window.data(), width, part);
    benchmark::DoNotOptimize(window.data());
  }
}
BENCHMARK(composeWindow)
    ->ArgNames({"fit", "width", "part"})
    ->Args({0, 1280, 0})
    ->Args({0, 1280, 1})
    ->Args({1, 1400, 0})
    ->Args({1, 1400, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
