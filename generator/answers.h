// The generator's console answers: the text line, and the integer and real
// forms shared by the dialogue and the command-line parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "figure/exact_arithmetic.h"
#include "platform/base/text_mode.h"

namespace generator {

// Integer form: [+-] then decimal digits of magnitude at most 2147483647, or
// "$" and hex digits whose value fits in 32 bits. The sign is applied with
// 32-bit wrap-around. Empty when the text is not entirely such a number.
std::optional<std::int32_t> parseIntegerForm(std::string_view text);

// Real form: [+-] digits, optionally "." and digits (a lone "." is 0), then
// optionally E or e and an exponent of the integer form within -4998..4998.
// Evaluated in extended precision; empty when malformed or when the value
// overflows the extended range.
std::optional<figure::Extended> parseRealForm(std::string_view text);

// Stores an extended value into a double; empty when it would overflow
// (the old library's floating-point overflow).
std::optional<double> storeAsDouble(figure::Extended value);

inline constexpr std::size_t fileNameLimit = 255;
inline constexpr std::size_t integerRunLimit = 32;
inline constexpr std::size_t realRunLimit = 64;

// Standard input as the console answers came: read as text (carriage
// returns dropped, Ctrl-Z is the end) and line by line. Reads from a file
// descriptor take whatever is there, so interactive answers are not held up.
class AnswerReader {
 public:
  explicit AnswerReader(int fd) : input_(fd, chunkSize) {}
  explicit AnswerReader(std::string_view bytes) : input_(bytes) {}

  // Everything up to the line end, of which the first fileNameLimit
  // characters are kept; the line end is consumed.
  std::string readTextLine();

  // Skips every code up to 32 (line ends too), then takes the run of codes
  // above 32, keeping its first `examined` characters, and discards the rest
  // of that line. Empty when the input ends before the run starts.
  std::optional<std::string> readAnswerRun(std::size_t examined);

  // Once the input has ended: 0 when it really ended, else the errno of the
  // read that failed.
  int readError() const { return input_.readError(); }

 private:
  static constexpr std::size_t chunkSize = 4096;

  void skipRestOfLine();

  platform::TextModeReader input_;
};

// Integer answer: 0 at the end of the input, empty when malformed. The
// run that was examined goes to `answerText` when given.
std::optional<std::int16_t> readIntegerAnswer(AnswerReader& answers, std::string* answerText = nullptr);
// Real answer: 0 at the end of the input, empty when malformed.
std::optional<figure::Extended> readRealAnswer(AnswerReader& answers, std::string* answerText = nullptr);

}  // namespace generator
