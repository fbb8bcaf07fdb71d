/*
 * Turns console lines and command-line text into 16-bit integers, extended reals and doubles,
 * reporting malformed or overflowing values as an empty optional. The answer readers take one run
 * of characters from the stream and hand it to the same form parsers that serve the command line.
 * Those parsers must consume their whole text, and the real form uses the integer form for its
 * exponent. The stream position is the only shared state, so answers must be read in the order
 * they were given.
 */
#include "generator/answers.h"

#include <cmath>
#include <cstdlib>

#include "figure/characters.h"
#include "figure/exact_arithmetic.h"
#include "figure/wrap16.h"

namespace generator {

namespace {

constexpr int lineEnd = '\n';
constexpr int exponentBound = 4998;

}  // namespace

std::optional<std::int32_t> parseIntegerForm(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  if (!text.empty() && text.front() == '$') {
    text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
      const int digit = figure::hexDigitValue(c);
      if (digit < 0) return std::nullopt;
      magnitude = magnitude * 16 + static_cast<std::uint64_t>(digit);
      // Checked after every digit, so the 64-bit magnitude cannot overflow however long the text
      // is.
      if (magnitude > 0xFFFF'FFFFU) return std::nullopt;
    }
  } else {
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
      if (!figure::isDecimalDigit(c)) return std::nullopt;
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
      if (magnitude > 2'147'483'647U) return std::nullopt;
    }
  }
  const auto bits = static_cast<std::uint32_t>(magnitude);
  // Negating as unsigned keeps the wrap-around defined: "$FFFFFFFF" gives -1 and "-$FFFFFFFF"
  // gives 1.
  return static_cast<std::int32_t>(negative ? 0U - bits : bits);
}

std::optional<figure::Extended> parseRealForm(std::string_view text) {
  // Rebuilt in strtold's syntax, which the checks below make sure of.
  std::string normal;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    normal += text.front();
    text.remove_prefix(1);
  }
  const auto takeDigits = [&text] {
    std::size_t length = 0;
    while (length < text.size() && figure::isDecimalDigit(text[length])) ++length;
    const std::string_view digits = text.substr(0, length);
    text.remove_prefix(length);
    return digits;
  };
  const std::string_view whole = takeDigits();
  const bool point = !text.empty() && text.front() == '.';
  if (point) text.remove_prefix(1);
  const std::string_view fraction = point ? takeDigits() : std::string_view{};
  // ".5" and "5." pass, but a sign alone or "e5" has neither digits nor a point and is refused.
  if (whole.empty() && !point) return std::nullopt;
  normal += whole.empty() ? std::string_view{"0"} : whole;
  normal += '.';
  normal += fraction;
  if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
    // The exponent may be hexadecimal too: "1.5e$10" is rebuilt as "1.5e16".
    const auto exponent = parseIntegerForm(text.substr(1));
    if (!exponent || *exponent < -exponentBound || *exponent > exponentBound) return std::nullopt;
    normal += 'e';
    normal += std::to_string(*exponent);
  } else if (!text.empty()) {
    return std::nullopt;
  }
  const figure::Extended value = std::strtold(normal.c_str(), nullptr);
  // Only overflow is refused; a value too small for the type comes back as zero or a subnormal.
  if (std::isinf(value)) return std::nullopt;
  return value;
}

std::optional<double> storeAsDouble(figure::Extended value) {
  // From half an ulp above the largest double on, the rounding gives
  // infinity; converting such a value is not even defined in C++.
  constexpr figure::Extended overflowThreshold = 0x1.fffffffffffff8p1023L;
  if (std::fabs(value) >= overflowThreshold) return std::nullopt;
  return static_cast<double>(value);
}

void AnswerReader::skipRestOfLine() {
  for (int byte = input_.get(); byte >= 0 && byte != lineEnd;) byte = input_.get();
}

std::string AnswerReader::readTextLine() {
  std::string line;
  // Characters past the limit are still consumed, so a long line does not spill into the next
  // answer.
  for (int byte = input_.get(); byte >= 0 && byte != lineEnd; byte = input_.get())
    if (line.size() < fileNameLimit) line += static_cast<char>(byte);
  return line;
}

std::optional<std::string> AnswerReader::readAnswerRun(std::size_t examined) {
  while (input_.peek() >= 0 && input_.peek() <= ' ') input_.get();
  if (input_.peek() < 0) return std::nullopt;
  std::string run;
  while (input_.peek() > ' ') {
    const int byte = input_.get();
    if (run.size() < examined) run += static_cast<char>(byte);
  }
  // With "12 abc" the answer is 12, and the next read starts on the following line.
  skipRestOfLine();
  return run;
}

std::optional<std::int16_t> readIntegerAnswer(AnswerReader& answers, std::string* answerText) {
  const auto run = answers.readAnswerRun(integerRunLimit);
  if (!run) return std::int16_t{0};
  // Stored before parsing, so the caller has the text even when it is malformed. At the end of the
  // input it is left untouched.
  if (answerText != nullptr) *answerText = *run;
  const auto value = parseIntegerForm(*run);
  if (!value) return std::nullopt;
  // Values beyond 16 bits wrap instead of failing: 40000 becomes -25536.
  return figure::wrap16(*value);
}

std::optional<figure::Extended> readRealAnswer(AnswerReader& answers, std::string* answerText) {
  const auto run = answers.readAnswerRun(realRunLimit);
  if (!run) return 0.0L;
  if (answerText != nullptr) *answerText = *run;
  return parseRealForm(*run);
}

}  // namespace generator
