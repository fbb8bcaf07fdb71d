// The graphics kit's line drawing at the frame's load: many short lines,
// and long lines of which little is on the screen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/screen/graphics.h"

namespace {

struct Segment {
  int x, y;
};

platform::GraphicsKit openVga() {
  platform::GraphicsKit kit(platform::Adapter::vga);
  int driver = platform::vgaDriver;
  int mode = platform::vgaHiMode;
  kit.initgraph(&driver, &mode, "");
  return kit;
}

// A path of 65,000 short steps (up to range(0) pixels each way) wandering
// over the screen, drawn into one plane as the frame does.
void shortLines(benchmark::State& state) {
  platform::GraphicsKit kit = openVga();
  std::mt19937 random(1);
  const int reach = static_cast<int>(state.range(0));
  std::uniform_int_distribution<int> step(-reach, reach);
  std::vector<Segment> path;
  int x = 320;
  int y = 240;
  for (int i = 0; i < 65000; ++i) {
    x = std::clamp(x + step(random), 0, 639);
    y = std::clamp(y + step(random), 0, 479);
    path.push_back({x, y});
  }
  for (auto _ : state) {
    kit.setcolor(4);
    for (const Segment& s : path) {
      kit.outportb(platform::sequencerIndexPort, platform::mapMaskIndex);
      kit.outportb(platform::sequencerDataPort, 4);
      kit.lineto(s.x, s.y);
      kit.outportb(platform::sequencerIndexPort, platform::mapMaskIndex);
      kit.outportb(platform::sequencerDataPort, 0x0F);
    }
    benchmark::DoNotOptimize(kit.screen().pixels().data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(path.size()));
}
BENCHMARK(shortLines)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

// The frame's own load: a smooth closed curve of 32,767 points, drawn once
// into each plane, so most lines are a pixel or two long.
void harmonicCurve(benchmark::State& state) {
  platform::GraphicsKit kit = openVga();
  std::vector<Segment> path;
  const double pi = 3.14159265358979323846;
  for (int i = 0; i <= 32766; ++i) {
    const double t = 2 * pi * i / 32766;
    path.push_back({static_cast<int>(320 + 300 * std::sin(t)),
                    static_cast<int>(240 + 220 * std::sin(2 * t + pi / 2) * std::cos(3 * t))});
  }
  for (auto _ : state) {
    kit.cleardevice();
    for (const int colour : {4, 1}) {
      kit.setcolor(colour);
      for (const Segment& s : path) {
        kit.outportb(platform::sequencerIndexPort, platform::mapMaskIndex);
        kit.outportb(platform::sequencerDataPort, static_cast<std::uint8_t>(colour));
        kit.lineto(s.x, s.y);
        kit.outportb(platform::sequencerIndexPort, platform::mapMaskIndex);
        kit.outportb(platform::sequencerDataPort, 0x0F);
      }
    }
    benchmark::DoNotOptimize(kit.screen().pixels().data());
  }
  state.SetItemsProcessed(state.iterations() * 2 * static_cast<std::int64_t>(path.size()));
}
BENCHMARK(harmonicCurve)->Unit(benchmark::kMillisecond);

// Lines from one 16-bit corner to the other through the screen: the cost
// must follow the visible pixels, not the 65,536 steps of the whole line.
void longClippedLines(benchmark::State& state) {
  platform::GraphicsKit kit = openVga();
  std::mt19937 random(2);
  std::uniform_int_distribution<int> offset(-200, 200);
  std::vector<Segment> ends;
  for (int i = 0; i < 1000; ++i) {
    const int d = offset(random);
    ends.push_back({-32768, -32768 + 200 + d});
    ends.push_back({32767, 32767 - 200 + d});
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < ends.size(); i += 2) {
      kit.moveto(ends[i].x, ends[i].y);
      kit.lineto(ends[i + 1].x, ends[i + 1].y);
    }
    benchmark::DoNotOptimize(kit.screen().pixels().data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ends.size() / 2));
}
BENCHMARK(longClippedLines)->Unit(benchmark::kMicrosecond);

void consoleTextScreen(benchmark::State& state) {
  platform::GraphicsKit kit = openVga();
  const std::string line(79, 'x');
  for (auto _ : state) {
    for (int row = 0; row < 30; ++row) kit.drawConsoleText(line + "\n");
    benchmark::DoNotOptimize(kit.screen().pixels().data());
  }
}
BENCHMARK(consoleTextScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
