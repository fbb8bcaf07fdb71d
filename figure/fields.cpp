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

// The widest common point line: per field up to 8 bytes of white space, a
// sign and 8 bytes looked at for the digits; then up to 8 bytes of white
// space and the command.
constexpr std::size_t fastLineBytes = 64;

// Skips up to 7 bytes of white space; false if there are more.
[[gnu::always_inline]] inline bool skipShortWhiteSpace(const char*& at) {
  for (int n = 0; n < 8; ++n, ++at)
    if (!isWhiteSpace(static_cast<unsigned char>(*at))) return true;
  return false;
}

// scanShortReal's field with at least fastLineBytes buffered: the digits
// found and converted eight bytes at a time. False where scanShortReal
// could say anything else, for it to decide.
[[gnu::always_inline]] inline bool scanShortRealFast(const char*& at, float& value) {
  const char* p = at;
  if (!skipShortWhiteSpace(p)) return false;
  const bool negative = *p == '-';
  p += (*p == '-' || *p == '+') ? 1 : 0;
  std::uint64_t eight;
  std::memcpy(&eight, p, sizeof eight);  // the first byte is the lowest
  constexpr std::uint64_t bytes = 0x0101010101010101;
  const std::uint64_t digits = eight ^ (bytes * '0');  // a digit's value where it is one
  // A byte's top bit set where it is not a digit: 10 or more in its low
  // seven bits, or its top bit set already; no byte carries into the next.
  const std::uint64_t notDigit = (((digits & (bytes * 0x7F)) + bytes * (0x80 - 10)) | digits) & (bytes * 0x80);
  if (notDigit == 0) return false;  // eight digits or more
  const int count = __builtin_ctzll(notDigit) / 8;
  if (count == 0) return false;
  if (const char next = p[count]; next == '.' || next == 'e' || next == 'E') return false;
  // The digits to the top bytes, behind leading zeros, then paired, and
  // the pairs combined, by multiplications.
  std::uint64_t v = digits << (8 * (8 - count));
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
       (((v >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
      32;
  const auto whole = static_cast<float>(static_cast<std::uint32_t>(v));
  value = negative ? -whole : whole;
  at = p + count;
  return true;
}

}  // namespace

bool readBufferedPointFields(TextInput& input, float& x, float& y, float& z, std::int8_t& command) {
  const std::string_view bytes = input.buffered();
  if (bytes.size() >= fastLineBytes) {
    const char* at = bytes.data();
    if (scanShortRealFast(at, x) && scanShortRealFast(at, y) && scanShortRealFast(at, z) && skipShortWhiteSpace(at)) {
      command = static_cast<std::int8_t>(static_cast<std::uint8_t>(*at));
      input.take(static_cast<std::size_t>(at - bytes.data()) + 1);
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
