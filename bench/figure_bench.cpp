// Loading the largest figure file, writing reals in the written form, and
// computing the largest loopgen curve in process.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "figure/loader.h"
#include "figure/written_form.h"
#include "generator/curve.h"

namespace {

// The largest value a signed 16-bit count can hold.
constexpr int largestCount = 32767;

generator::CurveParameters largestCurve() {
  generator::CurveParameters curve;
  curve.radius = 1000;
  // A closed curve of n segments has n + 1 points, as its start is written again at the end: 32766
  // divisions give the 32767 points that the load benchmark checks for.
  curve.divisions = largestCount - 1;
  curve.frequencies = {1, 2, 3};
  curve.phases = {generator::degreesToRadians(90.0), 0.0, 0.0};
  return curve;
}

// The figure file as loopgen writes it, in a temporary file of its own.
class LargestFigureFile {
 public:
  LargestFigureFile() {
    const auto curve = largestCurve();
    const std::string text = generator::curveFigureText(curve, *generator::curveStep(curve.divisions), 10000, 2.0);
    // A tmpfile has no name to clean up: the system removes it once the destructor closes it.
    file_ = std::tmpfile();
    if (file_ == nullptr || std::fwrite(text.data(), 1, text.size(), file_) != text.size())
      throw std::runtime_error("cannot write the benchmark figure");
    size_ = text.size();
  }
  ~LargestFigureFile() { std::fclose(file_); }
  // The object owns the open stream, so a copy would close it a second time.
  LargestFigureFile(const LargestFigureFile&) = delete;
  LargestFigureFile& operator=(const LargestFigureFile&) = delete;
  // Each load leaves the stream position further on, so every pass has to start from here to read
  // the figure from its first byte.
  std::FILE* rewound() const {
    std::rewind(file_);
    return file_;
  }
  std::size_t size() const { return size_; }

 private:
  std::FILE* file_ = nullptr;
  std::size_t size_ = 0;
};

void BM_LoadLargestFigureFile(benchmark::State& state) {
  const LargestFigureFile file;
  for (auto _ : state) {
    figure::TextInput input(file.rewound());
    figure::Figure loaded;
    // The count is checked as well, so that a figure cut short cannot pass for a fast load.
    if (figure::loadFigure(loaded, input) != figure::LoadStatus::loaded || loaded.pointCount != largestCount)
      state.SkipWithError("the figure did not load");
    benchmark::DoNotOptimize(loaded.firstPoint);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_LoadLargestFigureFile)->Unit(benchmark::kMillisecond);

void BM_WrittenReal(benchmark::State& state) {
  double value = 1.2345678901234567e-7;
  std::string text;
  for (auto _ : state) {
    // Clearing keeps the string's capacity, so later passes time the formatting rather than
    // allocation.
    text.clear();
    figure::appendWrittenReal(text, value);
    benchmark::DoNotOptimize(text.data());
    // A slightly larger value each pass varies the digits; it takes about 23 million passes to
    // grow tenfold.
    value *= 1.0000001;
  }
}
BENCHMARK(BM_WrittenReal);

void BM_LargestCurveText(benchmark::State& state) {
  const auto curve = largestCurve();
  const double step = *generator::curveStep(curve.divisions);
  for (auto _ : state) {
    const std::string text = generator::curveFigureText(curve, step, 10000, 2.0);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_LargestCurveText)->Unit(benchmark::kMillisecond);

}  // namespace
