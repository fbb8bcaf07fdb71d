// Digests of many results of figure::SoftExtended, to compare a build of
// the type for another target (WebAssembly, run under Node) with the x87:
//   soft_extended_digest SEED COUNT           the soft type's results
//   soft_extended_digest SEED COUNT --native  the native long double's (x86-64)
// One line per operation: its name, how many results and their FNV-1a
// digest. The operands come from a seeded mt19937_64, the same sequence on
// every target, so equal lines mean equal results to the bit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "tests/support/extended_oracle.h"

namespace {

using figure::SoftExtended;

// Folds values into one running 64-bit hash and counts them. Each byte is XORed in before the
// multiplication, so the order of the add calls matters as much as the values: two runs agree only
// if they add the same results in the same sequence.
class Digest {
 public:
  template <typename T>
  void add(T value) {
    // The bytes go in as they lie in memory, so digests are comparable only between targets of the
    // same byte order and the same sizes of T.
    unsigned char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    for (const unsigned char byte : bytes) hash_ = (hash_ ^ byte) * 0x100000001B3U;
    ++count_;
  }
  // Overload resolution prefers this to the template for a SoftExtended. Hashing the two parts
  // separately keeps padding bytes out of the digest. The two inner calls raise the count by 2, so
  // one is taken back and the value counts once.
  void add(SoftExtended x) {
    add(x.signExponent());
    add(x.significand());
    --count_;
  }
  void print(const char* name) const {
    std::printf("%-10s %llu %016llx\n", name, static_cast<unsigned long long>(count_),
                static_cast<unsigned long long>(hash_));
  }

 private:
  std::uint64_t hash_ = 0xCBF29CE484222325U;
  std::uint64_t count_ = 0;
};

// The results of every operation on one pair, from either side.
struct Results {
  SoftExtended sum, difference, product, quotient;
  unsigned relations;
  // Kept as bit patterns, so that -0 and 0, or two different NaNs, give different digests.
  std::uint32_t toFloat;
  std::uint64_t toDouble;
  std::int64_t toInt64;
  std::int32_t toInt32;
  std::int16_t toInt16;
  SoftExtended fromDouble, fromFloat, fromInt64;
};

Results softResults(SoftExtended a, SoftExtended b) {
  // The source bits for the three conversions into the extended type; nativeResults must derive
  // them identically.
  const std::uint64_t bits = a.significand() ^ b.significand();
  return {a + b,
          a - b,
          a * b,
          a / b,
          support::relations(a, b),
          figure::bitCast<std::uint32_t>(static_cast<float>(a)),
          figure::bitCast<std::uint64_t>(static_cast<double>(a)),
          static_cast<std::int64_t>(a),
          static_cast<std::int32_t>(a),
          static_cast<std::int16_t>(a),
          SoftExtended(figure::bitCast<double>(bits)),
          SoftExtended(figure::bitCast<float>(static_cast<std::uint32_t>(bits))),
          SoftExtended(static_cast<std::int64_t>(bits))};
}

// A cast of a value outside T's range is undefined in C++, so such a value gives T's minimum
// instead, for example -32768 for std::int16_t.
template <typename T>
T nativeInteger(long double x) {
  return support::fitsInteger<T>(x) ? static_cast<T>(x) : std::numeric_limits<T>::min();
}

Results nativeResults(SoftExtended a, SoftExtended b) {
  const std::uint64_t bits = a.significand() ^ b.significand();
  const long double x = support::toNative(a);
  const long double y = support::toNative(b);
  return {support::fromNative(support::nativeAdd(x, y)),
          support::fromNative(support::nativeSubtract(x, y)),
          support::fromNative(support::nativeMultiply(x, y)),
          support::fromNative(support::nativeDivide(x, y)),
          support::relations(x, y),
          figure::bitCast<std::uint32_t>(static_cast<float>(x)),
          figure::bitCast<std::uint64_t>(static_cast<double>(x)),
          nativeInteger<std::int64_t>(x),
          nativeInteger<std::int32_t>(x),
          nativeInteger<std::int16_t>(x),
          support::fromNative(static_cast<long double>(figure::bitCast<double>(bits))),
          support::fromNative(static_cast<long double>(figure::bitCast<float>(static_cast<std::uint32_t>(bits)))),
          support::fromNative(static_cast<long double>(static_cast<std::int64_t>(bits)))};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: soft_extended_digest SEED COUNT [--native]\n");
    return 2;
  }
  // Base 0 also accepts hexadecimal and octal: "0x10" is 16 and "010" is 8. Text without a number
  // gives 0, and a COUNT of 0 leaves just the edge pairs.
  const std::uint64_t seed = std::strtoull(argv[1], nullptr, 0);
  const std::uint64_t count = std::strtoull(argv[2], nullptr, 0);
  const bool native = argc > 3 && std::string(argv[3]) == "--native";
  if (native && !support::nativeIsX87) {
    std::fprintf(stderr, "soft_extended_digest: no x87 long double here\n");
    return 2;
  }
  support::ExtendedOperands operands(seed);
  const auto edges = support::edgeOperands();
  Digest add, subtract, multiply, divide, compare, toFloat, toDouble, toIntegers, fromBits;
  // Each pair adds one result to most digests but three to toIntegers and to fromBits, so those
  // two print three times the number of pairs.
  const auto take = [&](SoftExtended a, SoftExtended b) {
    const Results r = native ? nativeResults(a, b) : softResults(a, b);
    add.add(r.sum);
    subtract.add(r.difference);
    multiply.add(r.product);
    divide.add(r.quotient);
    compare.add(r.relations);
    toFloat.add(r.toFloat);
    toDouble.add(r.toDouble);
    toIntegers.add(r.toInt64);
    toIntegers.add(r.toInt32);
    toIntegers.add(r.toInt16);
    fromBits.add(r.fromDouble);
    fromBits.add(r.fromFloat);
    fromBits.add(r.fromInt64);
  };
  // Ordered pairs, each edge with itself included: subtraction and division depend on which
  // operand comes first.
  for (const SoftExtended a : edges)
    for (const SoftExtended b : edges) take(a, b);
  for (std::uint64_t n = 0; n < count; ++n) {
    // Drawn in its own statement because the evaluation order of function arguments is
    // unspecified, and compilers could otherwise swap the operands. Even rounds pair it with the
    // next operand, odd rounds with one from near(a).
    const SoftExtended a = operands.next();
    take(a, n % 2 == 0 ? operands.next() : operands.near(a));
  }
  add.print("add");
  subtract.print("subtract");
  multiply.print("multiply");
  divide.print("divide");
  compare.print("compare");
  toFloat.print("toFloat");
  toDouble.print("toDouble");
  toIntegers.print("toIntegers");
  fromBits.print("fromBits");
  return 0;
}
