/*
 * Turns words and raw-byte items into the bytes of a key script. scriptBytes cuts the text at
 * white space and gives each piece to itemBytes, which splits off a repeat count and has unitBytes
 * translate the rest. One word table serves both this lookup and, through keyWords, the help
 * listing. Failure travels up as an empty optional with the message set in itemBytes, and bytes
 * gathered before it are dropped.
 */
#include "duokeys/key_words.h"

#include <array>

namespace duokeys {

namespace {

// The viewer's key table, in its order. Each word sends the key's plain
// character; the cursor keys reach the same actions.
constexpr std::array<KeyWord, 17> words = {{
    {"left", '4', "4 (Left)", "turn about the vertical axis, front to the left"},
    {"right", '6', "6 (Right)", "turn about the vertical axis, front to the right"},
    {"up", '8', "8 (Up)", "turn about the horizontal axis, front up"},
    {"down", '2', "2 (Down)", "turn about the horizontal axis, front down"},
    {"roll-left", '9', "9 (PgUp)", "turn about the line of sight, counter-clockwise"},
    {"roll-right", '3', "3 (PgDn)", "turn about the line of sight, clockwise"},
    {"reset", '7', "7 (Home)", "original position, distance and size"},
    {"fast", '+', "+", "large steps from now on"},
    {"slow", '-', "-", "small steps from now on"},
    {"enlarge", '*', "*", "enlarge"},
    {"shrink", '/', "/", "shrink"},
    {"away", '0', "0 (Ins)", "move away"},
    {"closer", '.', ". (Del)", "move closer"},
    {"eyes", '\r', "Enter", "change the distance between the eyes (answer on standard input)"},
    {"shift", 'J', "J", "shift the two pictures (answer on standard input)"},
    {"help", '?', "?", "key help (the next key ends it)"},
    {"quit", 'q', "q", "quit"},
}};

// The range from tab to carriage return also takes in newline, vertical tab and form feed. Plain
// comparisons ignore the locale and accept negative char values, which std::isspace does not.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Returns -1 for anything else, which callers must test before combining digits.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A decimal number of one to seven digits no larger than `largest`.
std::optional<long> decimal(std::string_view text, long largest) {
  // Seven digits keep the value at 9999999 or less, within even a 32-bit long, and still admit
  // longestRepeat. Leading zeros count towards the seven.
  if (text.empty() || text.size() > 7) return std::nullopt;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > largest) return std::nullopt;
  return value;
}

// The bytes of an item without its repeat count.
std::optional<std::string> unitBytes(std::string_view unit) {
  for (const KeyWord& word : words)
    if (word.word == unit) return std::string(1, word.code);
  // Exactly four characters: "\x1B" gives 1 * 16 + 11 = 27 as a single byte.
  if (unit.size() == 4 && unit[0] == '\\' && (unit[1] == 'x' || unit[1] == 'X')) {
    const int high = hexDigit(unit[2]);
    const int low = hexDigit(unit[3]);
    if (high < 0 || low < 0) return std::nullopt;
    return std::string(1, static_cast<char>(high * 16 + low));
  }
  if (unit.starts_with("0,")) {
    const auto scanCode = decimal(unit.substr(2), 255);
    // The length limit allows three digits at most, so "0,0077" is refused although its value is
    // in range.
    if (!scanCode || unit.size() > 5) return std::nullopt;
    // Braces make a string of two characters, the zero byte included; built from a C string it
    // would end at that zero.
    return std::string{'\0', static_cast<char>(*scanCode)};
  }
  return std::nullopt;
}

}  // namespace

// The span points into a table that lasts for the whole program, so callers may keep it.
std::span<const KeyWord> keyWords() { return words; }

std::optional<std::string> itemBytes(std::string_view item, std::string& error) {
  std::string_view unit = item;
  long repeat = 1;
  // The last star splits the item, so "right*3" gives "666". A star in first place is no
  // separator: "*3" goes on whole and is reported as an unknown word.
  if (const std::size_t star = item.rfind('*'); star != std::string_view::npos && star > 0) {
    const auto count = decimal(item.substr(star + 1), longestRepeat);
    if (!count) {
      error = "bad repeat count in \"" + std::string(item) + "\" (use *N, N from 0 to " +
              std::to_string(longestRepeat) + ")";
      return std::nullopt;
    }
    repeat = *count;
    unit = item.substr(0, star);
  }
  const auto bytes = unitBytes(unit);
  if (!bytes) {
    error = "unknown word \"" + std::string(unit) + "\" (see duokeys --help)";
    return std::nullopt;
  }
  std::string out;
  // A count of 0 yields an empty string, which is a success and distinct from the empty optional.
  out.reserve(bytes->size() * static_cast<std::size_t>(repeat));
  for (long i = 0; i < repeat; ++i) out += *bytes;
  return out;
}

std::optional<std::string> scriptBytes(std::string_view text, std::string& error) {
  std::string out;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && isSpace(text[i])) ++i;
    // Tested after the white space is skipped, so trailing blanks add no empty item and blank text
    // yields an empty string.
    if (i == text.size()) return out;
    const std::size_t start = i;
    while (i < text.size() && !isSpace(text[i])) ++i;
    const auto bytes = itemBytes(text.substr(start, i - start), error);
    if (!bytes) return std::nullopt;
    out += *bytes;
  }
}

}  // namespace duokeys
