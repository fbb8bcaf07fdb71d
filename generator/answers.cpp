#include "generator/answers.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace generator {

namespace {

constexpr std::size_t chunkSize = 4096;
constexpr char carriageReturn = '\r';
constexpr char endOfText = 26;  // Ctrl-Z
constexpr int lineEnd = '\n';
constexpr int exponentBound = 4998;

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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
      const int digit = hexDigitValue(c);
      if (digit < 0) return std::nullopt;
      magnitude = magnitude * 16 + static_cast<std::uint64_t>(digit);
      if (magnitude > 0xFFFF'FFFFU) return std::nullopt;
    }
  } else {
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
      if (!isDecimalDigit(c)) return std::nullopt;
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
      if (magnitude > 2'147'483'647U) return std::nullopt;
    }
  }
  const auto bits = static_cast<std::uint32_t>(magnitude);
  return static_cast<std::int32_t>(negative ? 0U - bits : bits);
}

std::optional<long double> parseRealForm(std::string_view text) {
  // Rebuilt in strtold's syntax, which the checks below make sure of.
  std::string normal;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    normal += text.front();
    text.remove_prefix(1);
  }
  const auto takeDigits = [&text] {
    std::size_t length = 0;
    while (length < text.size() && isDecimalDigit(text[length])) ++length;
    const std::string_view digits = text.substr(0, length);
    text.remove_prefix(length);
    return digits;
  };
  const std::string_view whole = takeDigits();
  const bool point = !text.empty() && text.front() == '.';
  if (point) text.remove_prefix(1);
  const std::string_view fraction = point ? takeDigits() : std::string_view{};
  if (whole.empty() && !point) return std::nullopt;
  normal += whole.empty() ? std::string_view{"0"} : whole;
  normal += '.';
  normal += fraction;
  if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
    const auto exponent = parseIntegerForm(text.substr(1));
    if (!exponent || *exponent < -exponentBound || *exponent > exponentBound) return std::nullopt;
    normal += 'e';
    normal += std::to_string(*exponent);
  } else if (!text.empty()) {
    return std::nullopt;
  }
  const long double value = std::strtold(normal.c_str(), nullptr);
  if (std::isinf(value)) return std::nullopt;
  return value;
}

std::int16_t low16(std::int32_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value)));
}

std::optional<double> storeAsDouble(long double value) {
  // From half an ulp above the largest double on, the rounding gives
  // infinity; converting such a value is not even defined in C++.
  constexpr long double overflowThreshold = 0x1.fffffffffffff8p1023L;
  if (std::fabs(value) >= overflowThreshold) return std::nullopt;
  return static_cast<double>(value);
}

AnswerReader::AnswerReader(int fd) : fd_(fd), buffer_(chunkSize) {}

AnswerReader::AnswerReader(std::string_view bytes) : buffer_(bytes.begin(), bytes.end()) {
  auto last = std::find(buffer_.begin(), buffer_.end(), endOfText);
  last = std::remove(buffer_.begin(), last, carriageReturn);
  end_ = static_cast<std::size_t>(last - buffer_.begin());
}

bool AnswerReader::refill() {
  while (fd_ >= 0) {
    const ssize_t count = ::read(fd_, buffer_.data(), buffer_.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      fd_ = -1;
      break;
    }
    const auto first = buffer_.begin();
    auto last = first + count;
    const auto stop = std::find(first, last, endOfText);
    if (stop != last) {
      last = stop;
      fd_ = -1;  // the input ends at the Ctrl-Z
    }
    last = std::remove(first, last, carriageReturn);
    position_ = 0;
    end_ = static_cast<std::size_t>(last - first);
    if (end_ > 0) return true;
  }
  position_ = end_ = 0;
  return false;
}

int AnswerReader::peek() {
  if (position_ == end_ && !refill()) return -1;
  return static_cast<unsigned char>(buffer_[position_]);
}

void AnswerReader::skipRestOfLine() {
  for (int byte = get(); byte >= 0 && byte != lineEnd;) byte = get();
}

int AnswerReader::get() {
  const int byte = peek();
  if (byte >= 0) ++position_;
  return byte;
}

std::string AnswerReader::readTextLine() {
  std::string line;
  for (int byte = get(); byte >= 0 && byte != lineEnd; byte = get())
    if (line.size() < fileNameLimit) line += static_cast<char>(byte);
  return line;
}

std::optional<std::string> AnswerReader::readAnswerRun(std::size_t examined) {
  while (peek() >= 0 && peek() <= ' ') get();
  if (peek() < 0) return std::nullopt;
  std::string run;
  while (peek() > ' ') {
    const int byte = get();
    if (run.size() < examined) run += static_cast<char>(byte);
  }
  skipRestOfLine();
  return run;
}

std::optional<std::int16_t> readIntegerAnswer(AnswerReader& answers) {
  const auto run = answers.readAnswerRun(integerRunLimit);
  if (!run) return std::int16_t{0};
  const auto value = parseIntegerForm(*run);
  if (!value) return std::nullopt;
  return low16(*value);
}

std::optional<long double> readRealAnswer(AnswerReader& answers) {
  const auto run = answers.readAnswerRun(realRunLimit);
  if (!run) return 0.0L;
  return parseRealForm(*run);
}

}  // namespace generator
