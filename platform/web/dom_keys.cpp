/*
 * Turns a browser key event into the desktop's key description, then decides whether the key also
 * types a character. The place comes from `code` and the character from `key`, independently, so a
 * layout that moves a letter changes the character and not the place. typedCharacter has to run
 * after the key's codes are worked out, because it takes their result and yields nothing when that
 * already holds codes or an action. Neither step keeps state between events.
 */
#include "platform/web/dom_keys.h"

#include <array>
#include <utility>

namespace platform {

namespace {

// The size has to match the entries: a larger one still compiles, and its leftover empty names
// would match an event with an empty `code`.
constexpr std::array<std::pair<std::string_view, KeyPlace>, 30> namedPlaces = {{
    {"Home", KeyPlace::home},
    {"ArrowUp", KeyPlace::up},
    {"PageUp", KeyPlace::pageUp},
    {"ArrowLeft", KeyPlace::left},
    {"ArrowRight", KeyPlace::right},
    {"End", KeyPlace::end},
    {"ArrowDown", KeyPlace::down},
    {"PageDown", KeyPlace::pageDown},
    {"Insert", KeyPlace::insert},
    {"Delete", KeyPlace::deleteKey},
    {"Minus", KeyPlace::minus},
    {"Equal", KeyPlace::equals},
    {"BracketLeft", KeyPlace::leftBracket},
    {"Backslash", KeyPlace::backslash},
    {"BracketRight", KeyPlace::rightBracket},
    {"Space", KeyPlace::space},
    {"Enter", KeyPlace::enter},
    {"NumpadEnter", KeyPlace::keypadEnter},
    {"Escape", KeyPlace::escape},
    {"Backspace", KeyPlace::backspace},
    {"Tab", KeyPlace::tab},
    {"PrintScreen", KeyPlace::printScreen},
    {"NumpadDecimal", KeyPlace::keypadPoint},
    {"ShiftLeft", KeyPlace::modifier},
    {"ShiftRight", KeyPlace::modifier},
    {"ControlLeft", KeyPlace::modifier},
    {"ControlRight", KeyPlace::modifier},
    {"AltLeft", KeyPlace::modifier},
    {"AltRight", KeyPlace::modifier},
    {"CapsLock", KeyPlace::modifier},
}};

constexpr std::array<std::string_view, 5> otherModifiers = {"MetaLeft", "MetaRight", "NumLock", "ScrollLock",
                                                            "ContextMenu"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "F1" .. "F12" as 1 .. 12, else 0.
int functionNumber(std::string_view code) {
  // Two digits at most, so "F12" gives 1 and then 12, while "F13" and "F0" fail the range check at
  // the end.
  if (code.size() < 2 || code.size() > 3 || code[0] != 'F') return 0;
  int number = 0;
  for (const char c : code.substr(1)) {
    if (!isDigit(c)) return 0;
    number = number * 10 + (c - '0');
  }
  return number >= 1 && number <= 12 ? number : 0;
}

}  // namespace

DesktopKey desktopKeyFromDom(const DomKey& event) {
  DesktopKey press;
  const std::string_view code = event.code;
  // The length test comes first so that code[3] exists; "KeyC" gives number 2.
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    press.place = KeyPlace::letter;
    press.number = code[3] - 'A';
  } else if (code.size() == 6 && code.starts_with("Digit") && isDigit(code[5])) {
    press.place = KeyPlace::digit;
    press.number = code[5] - '0';
  } else if (code.size() == 7 && code.starts_with("Numpad") && isDigit(code[6])) {
    press.place = KeyPlace::keypad;
    press.number = code[6] - '0';
  } else if (const int number = functionNumber(code); number != 0) {
    press.place = KeyPlace::function;
    press.number = number;
  } else {
    // A code found in neither table leaves the place at DesktopKey's default.
    for (const auto& [name, place] : namedPlaces)
      if (name == code) press.place = place;
    for (const auto name : otherModifiers)
      if (name == code) press.place = KeyPlace::modifier;
  }
  // What the layout types on the key, letters in lower case as the
  // desktop's key codes name them.
  if (event.key.size() == 1 && static_cast<unsigned char>(event.key[0]) < 128) {
    char c = event.key[0];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    press.character = c;
  }
  press.shift = event.shift;
  // A browser reports AltGr as Ctrl and Alt held together, with the
  // AltGraph state set.
  press.rightAlt = event.altGraph;
  press.ctrl = event.ctrl && !event.altGraph;
  press.leftAlt = event.alt && !event.altGraph;
  return press;
}

std::optional<char> typedCharacter(const DomKey& event, const KeyResult& result) {
  if (result.count != 0 || result.dropText || result.action != KeyAction::none) return std::nullopt;
  // AltGr is let through because layouts use it to type characters, and a browser can report it
  // with ctrl and alt set.
  if ((event.ctrl || event.alt) && !event.altGraph) return std::nullopt;
  if (event.key.size() != 1) return std::nullopt;
  const char c = event.key[0];
  // Where char is signed, bytes above 127 are negative and fail the first test; where unsigned,
  // the second.
  if (c < ' ' || c >= 127) return std::nullopt;
  return c;
}

}  // namespace platform
