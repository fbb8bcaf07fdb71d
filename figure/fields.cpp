#include "figure/fields.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

namespace figure {

namespace {

bool isDigit(int byte) { return byte >= '0' && byte <= '9'; }

int hexDigitValue(int byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

void skipWhiteSpace(TextInput& input) {
  while (isWhiteSpace(input.peek())) input.get();
}

// Collects the characters of one real field. Most fields are short (the
// written form has 23), so they stay in the fixed array.
class FieldText {
 public:
  void push(int byte) {
    const char c = static_cast<char>(byte);
    if (overflow_.empty() && length_ < sizeof short_) {
      short_[length_++] = c;
      return;
    }
    if (overflow_.empty()) overflow_.assign(short_, length_);
    overflow_.push_back(c);
  }
  const char* begin() const { return overflow_.empty() ? short_ : overflow_.data(); }
  const char* end() const { return begin() + size(); }
  std::size_t size() const { return overflow_.empty() ? length_ : overflow_.size(); }
  std::string str() const { return {begin(), size()}; }

 private:
  char short_[64];
  std::size_t length_ = 0;
  std::string overflow_;
};

// Moves digits from the input into the text; returns how many there were.
int takeDigits(TextInput& input, FieldText& text) {
  int count = 0;
  while (isDigit(input.peek())) {
    text.push(input.get());
    ++count;
  }
  return count;
}

// Integers of up to 7 digits are below 2^24 and so exact in a float: the
// common case of written figures, read without the general conversion.
constexpr int exactFloatDigits = 7;

float convertReal(const FieldText& text, bool negative) {
  constexpr float largest = std::numeric_limits<float>::max();
  float value = 0.0F;
  const auto [end, error] = std::from_chars(text.begin(), text.end(), value);
  if (error == std::errc::result_out_of_range) {
    // Out of range either way: strtof tells overflow (inf) from underflow.
    value = std::strtof(text.str().c_str(), nullptr);
  }
  if (std::isinf(value)) value = largest;
  return negative ? -value : value;
}

}  // namespace

bool isWhiteSpace(int byte) { return byte == ' ' || (byte >= 9 && byte <= 13); }

std::optional<float> readRealField(TextInput& input) {
  skipWhiteSpace(input);
  bool negative = false;
  if (input.peek() == '+' || input.peek() == '-') negative = input.get() == '-';

  FieldText text;
  std::int32_t whole = 0;
  int digits = 0;
  while (isDigit(input.peek())) {
    const int digit = input.get();
    text.push(digit);
    if (++digits <= exactFloatDigits) whole = whole * 10 + (digit - '0');
  }
  const int next = input.peek();
  if (digits > 0 && digits <= exactFloatDigits && next != '.' && next != 'e' && next != 'E') {
    const auto value = static_cast<float>(whole);
    return negative ? -value : value;
  }
  if (next == '.') {
    text.push(input.get());
    digits += takeDigits(input, text);
  }
  if (digits == 0) return std::nullopt;

  if (input.peek() == 'e' || input.peek() == 'E') {
    text.push(input.get());
    if (input.peek() == '+' || input.peek() == '-') text.push(input.get());
    if (takeDigits(input, text) == 0) return std::nullopt;
  }
  return convertReal(text, negative);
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
  } else if (isDigit(first)) {
    while (isDigit(input.peek()))
      magnitude = magnitude * 10U + static_cast<std::uint32_t>(input.get() - '0');
  } else {
    return std::nullopt;
  }
  const std::uint32_t value = negative ? 0U - magnitude : magnitude;
  return static_cast<std::int32_t>(value);
}

std::optional<std::int16_t> readIntegerField(TextInput& input) {
  const auto value = readIntegerValue(input);
  if (!value) return std::nullopt;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(*value)));
}

std::optional<std::int8_t> readCommandField(TextInput& input) {
  skipWhiteSpace(input);
  const int byte = input.get();
  if (byte < 0) return std::nullopt;
  return static_cast<std::int8_t>(static_cast<std::uint8_t>(byte));
}

}  // namespace figure
