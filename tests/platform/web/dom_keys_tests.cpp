// A browser's key events give the codes the desktop window gives for the
// same keys: the DOM's description of a key, through the keyboard's
// translation, and the text a key types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen/pc_keyboard.h"
#include "platform/web/dom_keys.h"

namespace {

using platform::DomKey;

// Every code the page's window queues for one key event.
std::vector<int> codesOf(const DomKey& event, bool lineMode = false) {
  // The translation runs first because typedCharacter takes its result as well as the event:
  // whether a key types text depends on what codes it has already given.
  const platform::KeyResult result = platform::pcKeyCodes(platform::desktopKeyFromDom(event), lineMode);
  // Only the first count entries belong to this event, so the copy stops there. A key without
  // codes has count 0 and leaves the vector empty.
  std::vector<int> codes(result.codes.begin(), result.codes.begin() + result.count);
  // The cast goes through unsigned char because plain char may be signed: a byte such as 0xE9
  // would otherwise become a negative int.
  if (const auto typed = platform::typedCharacter(event, result)) codes.push_back(static_cast<unsigned char>(*typed));
  return codes;
}

// One row of the table: a key event, the mode it is translated in and the complete list of codes
// expected from it.
struct KeyCase {
  const char* what;
  DomKey event;
  // True while the program reads an answer. Numpad8 then gives '8' instead of the pair 0, 72,
  // while ArrowLeft stays 0, 75.
  bool lineMode;
  // A key without a character gives two codes, 0 and then its own number. An empty list means that
  // the event must give nothing at all.
  std::vector<int> codes;
};

TEST(DomKeys, EachKeyGivesTheDesktopWindowsCodes) {
  // The flags after the two strings are Shift, Ctrl, Alt and AltGr, in that order; a row leaves
  // out the trailing ones it does not need. The AltGr row sets Ctrl and Alt too, and must still
  // type '@' rather than give a control or Alt code.
  const std::vector<KeyCase> cases = {
      {"a letter types itself", {"KeyA", "a"}, false, {'a'}},
      {"with Shift, the capital", {"KeyA", "A", true}, false, {'A'}},
      {"a digit of the main block", {"Digit8", "8"}, false, {'8'}},
      {"Shift 8 on a US layout", {"Digit8", "*", true}, false, {'*'}},
      {"the keypad's star", {"NumpadMultiply", "*"}, false, {'*'}},
      {"a keypad digit is its cursor key", {"Numpad8", "8"}, false, {0, 72}},
      {"... and types its digit in an answer", {"Numpad8", "8"}, true, {'8'}},
      {"the keypad's point", {"NumpadDecimal", "."}, false, {0, 83}},
      {"cursor up", {"ArrowUp", "ArrowUp"}, false, {0, 72}},
      {"cursor left, also in an answer", {"ArrowLeft", "ArrowLeft"}, true, {0, 75}},
      {"Home", {"Home", "Home"}, false, {0, 71}},
      {"Ctrl Right", {"ArrowRight", "ArrowRight", false, true}, false, {0, 116}},
      {"Ctrl Up has no code on the 84-key keyboard", {"ArrowUp", "ArrowUp", false, true}, false, {}},
      {"Enter", {"Enter", "Enter"}, false, {13}},
      {"the keypad's Enter", {"NumpadEnter", "Enter"}, false, {13}},
      {"Ctrl Enter", {"Enter", "Enter", false, true}, false, {10}},
      {"Escape", {"Escape", "Escape"}, false, {27}},
      {"Backspace", {"Backspace", "Backspace"}, true, {8}},
      {"Ctrl Backspace", {"Backspace", "Backspace", false, true}, false, {127}},
      {"Tab", {"Tab", "Tab"}, false, {9}},
      {"Shift Tab", {"Tab", "Tab", true}, false, {0, 15}},
      {"Ctrl C breaks", {"KeyC", "c", false, true}, false, {3}},
      {"Ctrl with Shift still the control code", {"KeyC", "C", true, true}, false, {3}},
      {"Ctrl [ is Escape's code", {"BracketLeft", "[", false, true}, false, {27}},
      {"Ctrl 2 is the NUL key", {"Digit2", "2", false, true}, false, {0, 3}},
      {"Ctrl Space", {"Space", " ", false, true}, false, {' '}},
      {"Alt X", {"KeyX", "x", false, false, true}, false, {0, 45}},
      {"Alt 1", {"Digit1", "1", false, false, true}, false, {0, 120}},
      {"Alt 0", {"Digit0", "0", false, false, true}, false, {0, 129}},
      {"Alt =", {"Equal", "=", false, false, true}, false, {0, 131}},
      {"AltGr types what the layout puts there", {"KeyQ", "@", false, true, true, true}, false, {'@'}},
      {"F1", {"F1", "F1"}, false, {0, 59}},
      {"Shift F1", {"F1", "F1", true}, false, {0, 84}},
      {"Ctrl F10", {"F10", "F10", false, true}, false, {0, 103}},
      {"Alt F2", {"F2", "F2", false, false, true}, false, {0, 105}},
      {"F12 has no code", {"F12", "F12"}, false, {}},
      {"a modifier alone", {"ShiftLeft", "Shift", true}, false, {}},
      {"a character beyond ASCII", {"KeyE", "\xC3\xA9"}, false, {}},
      {"space", {"Space", " "}, false, {' '}},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the row's description tells which key
  // failed.
  for (const auto& c : cases) EXPECT_EQ(codesOf(c.event, c.lineMode), c.codes) << c.what;
}

// F11 and Alt Enter must come back as an action with no codes, so that the program reading keys
// sees neither of them.
TEST(DomKeys, FullScreenIsTheWindowsOwnAction) {
  for (const DomKey& event : {DomKey{"F11", "F11"}, DomKey{"Enter", "Enter", false, false, true}}) {
    const auto result = platform::pcKeyCodes(platform::desktopKeyFromDom(event), false);
    EXPECT_EQ(result.action, platform::KeyAction::toggleFullScreen) << event.code;
    EXPECT_EQ(result.count, 0) << event.code;
  }
}

TEST(DomKeys, WhereAKeySits) {
  const auto letter = platform::desktopKeyFromDom({"KeyZ", "y"});  // a German layout's Z key types y
  EXPECT_EQ(letter.place, platform::KeyPlace::letter);
  // The number follows the physical key, counted from A as 0: Z is 25 although this layout types
  // y, which would be 24.
  EXPECT_EQ(letter.number, 25);
  EXPECT_EQ(letter.character, 'y');
  EXPECT_EQ(platform::desktopKeyFromDom({"Numpad0", "0"}).place, platform::KeyPlace::keypad);
  EXPECT_EQ(platform::desktopKeyFromDom({"F12", "F12"}).number, 12);
  // F12 is the last key with a function key's place; F13 checks the far side of that limit.
  EXPECT_EQ(platform::desktopKeyFromDom({"F13", "F13"}).place, platform::KeyPlace::other);
  // The digit's number is its own value, so 0 is not counted as 10, even though Alt 0 gives 129,
  // nine above Alt 1's 120.
  EXPECT_EQ(platform::desktopKeyFromDom({"Digit0", "0"}).number, 0);
  EXPECT_EQ(platform::desktopKeyFromDom({"MetaLeft", "Meta"}).place, platform::KeyPlace::modifier);
}

}  // namespace
