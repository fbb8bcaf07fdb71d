// The software extended type beside the x87: the cost of each operation
// on the same random operands, and the comparison of their results run as
// long as the benchmark runs (the bigger run beside the unit tests; a
// difference stops it with an error).
#include <benchmark/benchmark.h>

#include <string>
#include <type_traits>
#include <vector>

#include "tests/support/extended_oracle.h"

namespace {

using figure::SoftExtended;

constexpr std::size_t operandCount = 1 << 12;

// Finite operands of moderate size, as the viewer's steps see them.
std::vector<SoftExtended> viewerOperands(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<SoftExtended> values;
  for (std::size_t n = 0; n < operandCount; ++n)
    values.push_back(SoftExtended(static_cast<float>(static_cast<std::int32_t>(random() % 200001) - 100000) / 7.0F));
  return values;
}

template <typename T, typename Operation>
void runOperation(benchmark::State& state, Operation operation) {
  const auto a = viewerOperands(1);
  const auto b = viewerOperands(2);
  std::vector<T> x;
  std::vector<T> y;
  for (std::size_t n = 0; n < operandCount; ++n) {
    if constexpr (std::is_same_v<T, SoftExtended>) {
      x.push_back(a[n]);
      y.push_back(b[n]);
    } else {
      x.push_back(support::toNative(a[n]));
      y.push_back(support::toNative(b[n]));
    }
  }
  for (auto _ : state) {
    for (std::size_t n = 0; n < operandCount; ++n) {
      T result = operation(x[n], y[n]);
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * operandCount));
}

template <typename T>
void BM_ExtendedAdd(benchmark::State& state) {
  runOperation<T>(
      state, [](T p, T q) { return p + q; });
}
template <typename T>
void BM_ExtendedMultiply(benchmark::State& state) {
  runOperation<T>(
      state, [](T p, T q) { return p * q; });
}
template <typename T>
void BM_ExtendedDivide(benchmark::State& state) {
  runOperation<T>(
      state, [](T p, T q) { return p / q; });
}
template <typename T>
void BM_ExtendedToFloat(benchmark::State& state) {
  runOperation<T>(
      state, [](T p, T) { return static_cast<float>(p); });
}

BENCHMARK_TEMPLATE(BM_ExtendedAdd, SoftExtended);
BENCHMARK_TEMPLATE(BM_ExtendedAdd, long double);
BENCHMARK_TEMPLATE(BM_ExtendedMultiply, SoftExtended);
BENCHMARK_TEMPLATE(BM_ExtendedMultiply, long double);
BENCHMARK_TEMPLATE(BM_ExtendedDivide, SoftExtended);
BENCHMARK_TEMPLATE(BM_ExtendedDivide, long double);
BENCHMARK_TEMPLATE(BM_ExtendedToFloat, SoftExtended);
BENCHMARK_TEMPLATE(BM_ExtendedToFloat, long double);

// Every operation on fresh random pairs, compared bit for bit with the x87.
void BM_SoftExtendedAgainstTheX87(benchmark::State& state) {
  support::ExtendedOperands operands(0xB16);
  std::int64_t compared = 0;
  for (auto _ : state) {
    for (std::size_t n = 0; n < operandCount; ++n) {
      const SoftExtended a = operands.next();
      const SoftExtended b = n % 2 == 0 ? operands.next() : operands.near(a);
      std::string why;
      for (const auto operation : support::allExtendedOperations) {
        if (!support::agrees(operation, a, b, &why)) {
          state.SkipWithError(why.c_str());
          return;
        }
      }
      if (!support::agreesFromBits(a.significand() ^ b.significand(), &why)) {
        state.SkipWithError(why.c_str());
        return;
      }
      ++compared;
    }
  }
  state.counters["pairs"] = static_cast<double>(compared);
  state.SetItemsProcessed(compared);
}
BENCHMARK(BM_SoftExtendedAgainstTheX87)->Unit(benchmark::kMillisecond);

}  // namespace
