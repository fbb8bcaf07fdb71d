// Any two extended operands (10 bytes each, made canonical as every
// operation leaves them) give the x87's results to the bit from the soft
// type, in every operation; the first 8 bytes converted in as a double, a
// float and integers do too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/extended_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t operandSize = 10;
  if (size < 2 * operandSize) return 0;
  const auto a = support::ExtendedOperands::canonical(static_cast<std::uint16_t>(data[8] | data[9] << 8), [&] {
    std::uint64_t significand;
    std::memcpy(&significand, data, sizeof significand);
    return significand;
  }());
  const auto b = support::ExtendedOperands::canonical(static_cast<std::uint16_t>(data[18] | data[19] << 8), [&] {
    std::uint64_t significand;
    std::memcpy(&significand, data + operandSize, sizeof significand);
    return significand;
  }());
  std::string why;
  for (const auto operation : support::allExtendedOperations) {
    if (!support::agrees(operation, a, b, &why)) {
      std::fprintf(stderr, "%s\n", why.c_str());
      std::abort();
    }
  }
  if (!support::agreesFromBits(a.significand(), &why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
  }
  return 0;
}
