// A benchmark that loads the figure file named by DUOVIEW_PROBE_FIGURE, as
// the real ones load theirs, for the test that a benchmark whose input is
// broken fails its run (bench/run_once.cmake).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "figure/loader.h"

namespace {

void BM_LoadNamedFigure(benchmark::State& state) {
  const char* path = std::getenv("DUOVIEW_PROBE_FIGURE");
  for (auto _ : state) {
    std::FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) {
      state.SkipWithError("the figure cannot be opened");
      break;
    }
    figure::TextInput input(file);
    figure::Figure loaded;
    if (figure::loadFigure(loaded, input) != figure::LoadStatus::loaded) state.SkipWithError("the figure did not load");
    std::fclose(file);
  }
}
BENCHMARK(BM_LoadNamedFigure);

}  // namespace
