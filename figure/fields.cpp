#include "figure/fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "figure/bit_cast.h"
#include "figure/exact_arithmetic.h"
#include "figure/wrap16.h"

namespace figure {

namespace {

void skipWhiteSpace(TextInput& input) {
  while (isWhiteSpace(input.peek())) input.get();
}

// The digits of a real field that decide its float: the first significant
// ones and whether any nonzero digit was dropped after them. A float halfway
// between two neighbours has at most about 110 significant digits, so
// keeping more than that and a sticky digit rounds as the whole field would,
// while a field of any length takes constant memory.
class Significand {
 public:
  void digit(int byte, bool beforePoint) {
    if (length_ == 0 && byte == '0') {
      if (!beforePoint) --pointShift_;  // a leading zero after the point
      return;
    }
    if (beforePoint) ++pointShift_;
    if (length_ < keptDigits)
      digits_[length_++] = static_cast<char>(byte);
    else if (byte != '0')
      sticky_ = true;
  }

  // The value, given the field's exponent, with the field's sign left off.
  float value(std::int64_t exponent) const {
    if (length_ == 0) return 0.0F;
    // 0.DDDD...[1]e(shift + exponent)
    char text[keptDigits + 40];
    std::size_t n = 0;
    text[n++] = '0';
    text[n++] = '.';
    for (std::size_t i = 0; i < length_; ++i) text[n++] = digits_[i];
    if (sticky_) text[n++] = '1';
    const auto written =
        std::snprintf(text + n, sizeof text - n, "e%lld", static_cast<long long>(pointShift_ + exponent));
    n += static_cast<std::size_t>(written);
#ifdef __EMSCRIPTEN__
    // Emscripten's C++ library has no floating from_chars; its C library's
    // strtof rounds the decimal text straight to float, correctly, as
    // from_chars does (and gives inf on overflow).
    const float result = std::strtof(text, nullptr);
#else
    float result = 0.0F;
    const auto [end, error] = std::from_chars(text, text + n, result);
    if (error == std::errc::result_out_of_range) {
      // Out of range either way: strtof tells overflow (inf) from underflow.
      result = std::strtof(text, nullptr);
    }
#endif
    return std::isinf(result) ? std::numeric_limits<float>::max() : result;
  }

 private:
  static constexpr std::size_t keptDigits = 160;
  char digits_[keptDigits];
  std::size_t length_ = 0;
  bool sticky_ = false;
  std::int64_t pointShift_ = 0;  // significant digits before the point, less leading zeros after it
};

// Far beyond any float's range, and small enough that adding the point shift
// of a field of any length cannot overflow.
constexpr std::int64_t exponentLimit = 1'000'000'000'000;

// Integers of up to 7 digits are below 2^24 and so exact in a float: the
// common case of written figures, read without the general conversion.
constexpr int exactFloatDigits = 7;

int byteAt(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

// The common field, an integer of up to 7 digits, read straight from bytes
// already buffered, from `at` on: white space, an optional sign, the digits
// and a byte that cannot continue the field. True with `at` moved past the
// digits; false for any other field or one that may go on past the buffer,
// which the byte-wise reading below then takes as it always has.
[[gnu::always_inline]] inline bool scanShortReal(std::string_view bytes, std::size_t& at, float& value) {
  std::size_t i = at;
  while (i < bytes.size() && isWhiteSpace(byteAt(bytes, i))) ++i;
  bool negative = false;
  if (i < bytes.size() && (byteAt(bytes, i) == '+' || byteAt(bytes, i) == '-')) negative = byteAt(bytes, i++) == '-';
  const std::size_t first = i;
  std::int32_t whole = 0;
  while (i < bytes.size() && i - first < exactFloatDigits && isDecimalDigit(byteAt(bytes, i)))
    whole = whole * 10 + (byteAt(bytes, i++) - '0');
  if (i == first || i == bytes.size()) return false;
  if (const int next = byteAt(bytes, i); isDecimalDigit(next) || next == '.' || next == 'e' || next == 'E')
    return false;
  at = i;
  value = negative ? -static_cast<float>(whole) : static_cast<float>(whole);
  return true;
}

// Every other field, byte by byte; apart, so that the common field's path
// stays small.
[[gnu::noinline]] std::optional<float> readRealFieldBytewise(TextInput& input) {
  skipWhiteSpace(input);
  bool negative = false;
  if (input.peek() == '+' || input.peek() == '-') negative = input.get() == '-';

  // The first digits are gathered as an integer alone: most fields end
  // there, and the general conversion's digit buffer costs several times
  // as much per digit.
  std::int32_t whole = 0;
  int digits = 0;
  while (digits < exactFloatDigits && isDecimalDigit(input.peek())) {
    whole = whole * 10 + (input.get() - '0');
    ++digits;
  }
  int next = input.peek();
  if (digits > 0 && !isDecimalDigit(next) && next != '.' && next != 'e' && next != 'E') {
    const auto value = static_cast<float>(whole);
    return negative ? -value : value;
  }
  Significand significand;
  // The digits gathered so far, leading zeros included, then the rest.
  char gathered[exactFloatDigits];
  for (int i = digits - 1; i >= 0; --i, whole /= 10) gathered[i] = static_cast<char>('0' + whole % 10);
  for (int i = 0; i < digits; ++i) significand.digit(gathered[i], true);
  while (isDecimalDigit(next)) {
    significand.digit(input.get(), true);
    ++digits;
    next = input.peek();
  }
  if (next == '.') {
    input.get();
    while (isDecimalDigit(input.peek())) {
      significand.digit(input.get(), false);
      ++digits;
    }
  }
  if (digits == 0) return std::nullopt;

  std::int64_t exponent = 0;
  if (input.peek() == 'e' || input.peek() == 'E') {
    input.get();
    bool negativeExponent = false;
    if (input.peek() == '+' || input.peek() == '-') negativeExponent = input.get() == '-';
    if (!isDecimalDigit(input.peek())) return std::nullopt;
    while (isDecimalDigit(input.peek())) exponent = std::min(exponent * 10 + (input.get() - '0'), exponentLimit);
    if (negativeExponent) exponent = -exponent;
  }
  const float value = significand.value(exponent);
  return negative ? -value : value;
}

}  // namespace

std::optional<float> readRealField(TextInput& input) {
  std::size_t at = 0;
  if (float value; scanShortReal(input.buffered(), at, value)) {
    input.take(at);
    return value;
  }
  return readRealFieldBytewise(input);
}

namespace {

// Common point lines are read from windows of `windowBytes` bytes: the
// classes of the first `classifiedBytes` are found at once, and a line
// must end inside those; the digit conversion looks up to 8 bytes past a
// field's start, so the rest of the window is read but never classified.
constexpr std::size_t windowBytes = 64;
constexpr unsigned classifiedBytes = 48;

// Bit i set where byte i of the window is of a class. Bits 48 and up are
// clear, so every run of a class ends inside the classified bytes.
struct ByteClasses {
  std::uint64_t digits = 0;
  std::uint64_t spaces = 0;
  std::uint64_t continuations = 0;  // ., e and E: a number goes on past its digits
  std::uint64_t lineEnds = 0;
};

// What the line reader looks at: the classes' complements, so that a run
// is found with one shift, and where a number goes on past its digits.
struct LineClasses {
  explicit LineClasses(const ByteClasses& classes)
      : notSpaces(~classes.spaces),
        notDigits(~classes.digits),
        numberGoesOn(classes.continuations & (classes.digits << 1)),
        lineEnds(classes.lineEnds) {}
  std::uint64_t notSpaces;
  std::uint64_t notDigits;
  std::uint64_t numberGoesOn;  // a point or an exponent right after a digit
  std::uint64_t lineEnds;
};

#if defined(__SSE2__)
inline std::uint64_t classMask(__m128i match) { return static_cast<std::uint16_t>(_mm_movemask_epi8(match)); }

// Bytes in [low, low + span], unsigned: the one subtraction moves the range
// to [0, span], where the smaller of a byte and `span` is the byte itself.
inline __m128i inRange(__m128i block, char low, char span) {
  const __m128i moved = _mm_sub_epi8(block, _mm_set1_epi8(low));
  return _mm_cmpeq_epi8(_mm_min_epu8(moved, _mm_set1_epi8(span)), moved);
}

inline __m128i equal(__m128i block, char byte) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(byte)); }

[[gnu::always_inline]] inline ByteClasses classify(const char* at) {
  ByteClasses classes;
  for (unsigned block = 0; block < classifiedBytes / 16; ++block) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * block));
    const unsigned shift = 16 * block;
    classes.digits |= classMask(inRange(bytes, '0', 9)) << shift;
    classes.spaces |= classMask(_mm_or_si128(equal(bytes, ' '), inRange(bytes, '\t', '\r' - '\t'))) << shift;
    classes.lineEnds |= classMask(equal(bytes, '\n')) << shift;
    // e and E differ in one bit only.
    classes.continuations |=
        classMask(_mm_or_si128(equal(bytes, '.'), equal(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'e'))) << shift;
  }
  return classes;
}
#else
inline ByteClasses classify(const char* at) {
  ByteClasses classes;
  for (unsigned i = 0; i < classifiedBytes; ++i) {
    const int byte = static_cast<unsigned char>(at[i]);
    classes.digits |= static_cast<std::uint64_t>(isDecimalDigit(byte)) << i;
    classes.spaces |= static_cast<std::uint64_t>(isWhiteSpace(byte)) << i;
    classes.lineEnds |= static_cast<std::uint64_t>(byte == '\n') << i;
    classes.continuations |= static_cast<std::uint64_t>(byte == '.' || byte == 'e' || byte == 'E') << i;
  }
  return classes;
}
#endif

// The `count` (1 to 7) digits at `at` as an integer, converted at once: the
// digits to the top bytes, behind leading zeros, then paired, and the
// pairs combined, by multiplications. Reads 8 bytes; any other count gives
// some value and no fault.
[[gnu::always_inline]] inline std::uint32_t digitValue(const char* at, unsigned count) {
  std::uint64_t eight;
  std::memcpy(&eight, at, sizeof eight);  // the first byte is the lowest
  constexpr std::uint64_t bytes = 0x0101010101010101;
  std::uint64_t v = (eight ^ (bytes * '0')) << ((8 * (8 - count)) & 63);  // each digit's value; the rest shifted out
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
       (((v >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
      32;
  return static_cast<std::uint32_t>(v);
}

// The common point line at byte `i` of the window at `at`, whose classes
// are given: three integers of 1 to 7 digits, each after white space and an
// optional sign, then white space and the command byte, all inside the
// classified bytes. Returns the place after the command, or 0 where the
// field readers could read anything else, for them to decide: a longer or
// other number, or a line that may go on past the classified bytes. The
// fields are read without a branch, and whether the line was of the common
// form is looked at once, at its end; a place never passes byte 49 (the
// classes are clear from 48 on, so every run stops there), which keeps
// every read inside the window.
[[gnu::always_inline]] inline unsigned scanPointLine(const char* at, const LineClasses& classes, unsigned i,
                                                    FigurePoint& point) {
  const unsigned start = i;
  bool other = false;
  float values[3];
  for (float& value : values) {
    i += static_cast<unsigned>(__builtin_ctzll(classes.notSpaces >> i));
    const char sign = at[i];
    const auto negative = static_cast<std::uint32_t>(sign == '-');
    i += negative | static_cast<std::uint32_t>(sign == '+');
    const auto count = static_cast<unsigned>(__builtin_ctzll(classes.notDigits >> i));
    // No digit or more than 7 make another number (and so does a point or
    // an exponent after them, looked at for the line at once, below). A run
    // that reaches the classified bytes' end (and so may go on past them)
    // leaves the place there, where nothing more is found.
    other |= count - 1 >= static_cast<unsigned>(exactFloatDigits);
    const auto whole = static_cast<float>(digitValue(at + i, count));
    value = bitCast<float>(bitCast<std::uint32_t>(whole) | negative << 31);
    i += count;
  }
  i += static_cast<unsigned>(__builtin_ctzll(classes.notSpaces >> i));
  // The only digits from the line's start to its command are the three
  // numbers', so a point or an exponent after a digit there follows one.
  other |= ((classes.numberGoesOn >> start) & ((std::uint64_t{2} << (i - start)) - 1)) != 0;
  if (other || i >= classifiedBytes) return 0;
  point.x = values[0];
  point.y = values[1];
  point.z = values[2];
  point.command = static_cast<std::int8_t>(static_cast<std::uint8_t>(at[i]));
  return i + 1;
}

}  // namespace

bool readBufferedPointFields(TextInput& input, float& x, float& y, float& z, std::int8_t& command) {
  const std::string_view bytes = input.buffered();
  if (bytes.size() >= windowBytes) {
    FigurePoint point;
    if (const unsigned used = scanPointLine(bytes.data(), LineClasses(classify(bytes.data())), 0, point); used > 0) {
      x = point.x;
      y = point.y;
      z = point.z;
      command = point.command;
      input.take(used);
      return true;
    }
  }
  std::size_t at = 0;
  if (!scanShortReal(bytes, at, x) || !scanShortReal(bytes, at, y) || !scanShortReal(bytes, at, z)) return false;
  while (at < bytes.size() && isWhiteSpace(byteAt(bytes, at))) ++at;
  if (at == bytes.size()) return false;
  command = static_cast<std::int8_t>(static_cast<std::uint8_t>(bytes[at]));
  input.take(at + 1);
  return true;
}

std::size_t readBufferedPointLines(TextInput& input, std::vector<FigurePoint>& points, std::size_t most) {
  const std::string_view bytes = input.buffered();
  const char* at = bytes.data();
  const char* const last = bytes.data() + bytes.size();
  std::size_t count = 0;
  // A window holds about three lines of a common figure; it moves on to the
  // first line that does not end in it, and the first line that is not
  // common at a window's start ends the run.
  while (count < most && last - at >= static_cast<std::ptrdiff_t>(windowBytes)) {
    const LineClasses classes(classify(at));
    unsigned i = 0;
    // A line is tried only if a line end follows its first byte (the last
    // line's end) in the window: the rest is one cut by the window's end.
    while (count < most && (i == 0 || (classes.lineEnds >> (i + 1)) != 0)) {
      FigurePoint point;
      const unsigned end = scanPointLine(at, classes, i, point);
      if (end == 0) break;
      points.push_back(point);
      ++count;
      i = end;
    }
    if (i == 0) break;
    at += i;
  }
  input.take(static_cast<std::size_t>(at - bytes.data()));
  return count;
}

std::optional<std::int32_t> readIntegerValue(TextInput& input) {
  skipWhiteSpace(input);
  bool negative = false;
  if (input.peek() == '+' || input.peek() == '-') negative = input.get() == '-';

  // Gathered without any overflow check: the wrap-around is the rule.
  std::uint32_t magnitude = 0;
  const int first = input.peek();
  if (first == '0') {
    input.get();
    if (input.peek() == 'x' || input.peek() == 'X') {
      input.get();
      if (hexDigitValue(input.peek()) < 0) return std::nullopt;
      while (hexDigitValue(input.peek()) >= 0)
        magnitude = magnitude * 16U + static_cast<std::uint32_t>(hexDigitValue(input.get()));
    } else {
      // Octal digits, or none at all: a lone 0 leaves the next byte unread.
      while (input.peek() >= '0' && input.peek() <= '7')
        magnitude = magnitude * 8U + static_cast<std::uint32_t>(input.get() - '0');
    }
  } else if (isDecimalDigit(first)) {
    while (isDecimalDigit(input.peek())) magnitude = magnitude * 10U + static_cast<std::uint32_t>(input.get() - '0');
  } else {
    return std::nullopt;
  }
  const std::uint32_t value = negative ? 0U - magnitude : magnitude;
  return static_cast<std::int32_t>(value);
}

std::optional<std::int16_t> readIntegerField(TextInput& input) {
  const auto value = readIntegerValue(input);
  if (!value) return std::nullopt;
  return wrap16(*value);
}

std::optional<std::int8_t> readCommandField(TextInput& input) {
  skipWhiteSpace(input);
  const int byte = input.get();
  if (byte < 0) return std::nullopt;
  return static_cast<std::int8_t>(static_cast<std::uint8_t>(byte));
}

}  // namespace figure
