// The generator's answer parsing on any input: the dialogue's reads in their
// order, and the command-line forms, never fail in any way but by saying
// "malformed".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "figure/wrap16.h"
#include "generator/answers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  generator::AnswerReader answers(bytes);
  if (answers.readTextLine().size() > generator::fileNameLimit) std::abort();
  for (int i = 0; i < 4; ++i) {
    if (!generator::readIntegerAnswer(answers)) return 0;
    const auto real = generator::readRealAnswer(answers);
    if (!real) return 0;
    (void)generator::storeAsDouble(*real);
  }
  if (const auto value = generator::parseIntegerForm(bytes)) (void)figure::wrap16(*value);
  if (const auto value = generator::parseRealForm(bytes)) (void)generator::storeAsDouble(*value);
  return 0;
}
