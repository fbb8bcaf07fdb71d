// The desktop's keys as the 84-key PC keyboard's codes, without a display:
// one row a key and its modifiers, with the codes, the window's own action
// and whether the text the desktop sends for it is dropped.
#include "platform/screen/pc_keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::DesktopKey;
using platform::KeyAction;
using platform::KeyPlace;

// Modifiers of a row.
constexpr unsigned none = 0, shift = 1, ctrl = 2, alt = 4, altGr = 8;

// One key press and its expected translation. The fields from place to lineMode are the input, and
// the last three are what pcKeyCodes must return. Rows are filled by position, so a new field
// means changing each row.
struct KeyCase {
  const char* what;
  KeyPlace place;
  // Letters count from 0 by their place on a US layout, so a is 0, q is 16 and z is 25. Digits use
  // their own value and function keys count from 1.
  int number;      // which letter, digit, function key or keypad digit
  // With Ctrl this decides a letter's code when it is set: 'q' gives 17 even at place 0, as q is
  // the 17th letter. When it is 0 the place decides, and place 0 gives 1.
  char character;  // what the layout gives, 0 when not ASCII
  // The modifiers are separate bits, so a row can join them, as ctrl | alt does.
  unsigned modifiers;
  // True while an answer is being typed. Keypad 4 then gives no codes and keeps its text, so the
  // digit can arrive as text, while Ctrl with keypad 4 still gives 0, 115.
  bool lineMode;
  // A single number is a plain character code. A pair starting with 0 is an extended key named by
  // its second number, such as 0, 75 for Left. The length therefore matters: 3 is Ctrl+c, but 0, 3
  // is Ctrl+2. Empty means that the key gives no code.
  std::vector<int> codes;
  KeyAction action;
  // Independent of whether there are codes: Ctrl+1 gives none and its text is still dropped, while
  // Enter gives 13 and leaves this false.
  bool dropText;
};

// Turns a row into the key the translator takes, splitting the modifier bits into separate flags.
// The line mode is not part of a key and is passed beside it.
DesktopKey keyOf(const KeyCase& c) {
  DesktopKey key;
  key.place = c.place;
  key.number = c.number;
  key.character = c.character;
  key.shift = (c.modifiers & shift) != 0;
  // For altGr this makes ctrl and rightAlt true and leaves leftAlt false. The translator has to
  // tell that from plain Ctrl, because AltGr+q must give no code where Ctrl with q gives 17.
  key.ctrl = (c.modifiers & (ctrl | altGr)) != 0;  // AltGr arrives as Ctrl and right Alt
  key.leftAlt = (c.modifiers & alt) != 0;
  key.rightAlt = (c.modifiers & altGr) != 0;
  return key;
}

// Many expected codes follow from runs of numbers. F1 to F10 start at 59 when plain, 84 with
// Shift, 94 with Ctrl and 104 with Alt, so Ctrl+F10 is 94 + 9 = 103. With Alt the digits run from
// 120 for 1 up to 129 for 0, which comes after 9 as it does on the keyboard, and minus and equals
// follow with 130 and 131. Letters with Alt have no such alphabetical run: a is 30, q is 16 and z
// is 44.
TEST(PcKeyboard, KeysGiveTheCodesOfThe84KeyKeyboard) {
  // Keeps the missing action apart from none, which in these rows means no modifiers.
  const auto nothing = KeyAction::none;
  const KeyCase cases[] = {
      // Keys that type text give no code of their own: the text follows.
      {"a", KeyPlace::letter, 0, 'a', none, false, {}, nothing, false},
      {"Shift+a", KeyPlace::letter, 0, 'a', shift, false, {}, nothing, false},
      {"AltGr+q (@ on a German layout)", KeyPlace::letter, 16, 'q', altGr, false, {}, nothing, false},
      {"Space", KeyPlace::space, 0, ' ', none, false, {}, nothing, false},
      // Ctrl with a letter by the layout's character, else by its place.
      {"Ctrl+c", KeyPlace::letter, 2, 'c', ctrl, false, {3}, nothing, true},
      {"Ctrl+the a key of AZERTY (q)", KeyPlace::letter, 0, 'q', ctrl, false, {17}, nothing, true},
      {"Ctrl+a on a Cyrillic layout", KeyPlace::letter, 0, 0, ctrl, false, {1}, nothing, true},
      {"Ctrl+[", KeyPlace::leftBracket, 0, '[', ctrl, false, {27}, nothing, true},
      {"Ctrl+the [ key with another character", KeyPlace::leftBracket, 0, 0, ctrl, false, {27}, nothing, true},
      {"Ctrl+\\", KeyPlace::backslash, 0, '\\', ctrl, false, {28}, nothing, true},
      {"Ctrl+]", KeyPlace::rightBracket, 0, ']', ctrl, false, {29}, nothing, true},
      {"Ctrl+6", KeyPlace::digit, 6, '6', ctrl, false, {30}, nothing, true},
      {"Ctrl+-", KeyPlace::minus, 0, '-', ctrl, false, {31}, nothing, true},
      {"Ctrl+Space", KeyPlace::space, 0, ' ', ctrl, false, {' '}, nothing, true},
      {"Ctrl+2", KeyPlace::digit, 2, '2', ctrl, false, {0, 3}, nothing, true},
      {"Ctrl+2 where the layout has another character", KeyPlace::digit, 2, 0, ctrl, false, {0, 3}, nothing, true},
      {"Ctrl+1", KeyPlace::digit, 1, '1', ctrl, false, {}, nothing, true},
      {"Ctrl+=", KeyPlace::equals, 0, '=', ctrl, false, {}, nothing, true},
      {"Ctrl alone", KeyPlace::modifier, 0, 0, ctrl, false, {}, nothing, false},
      // The cursor block and the keypad.
      {"Left", KeyPlace::left, 0, 0, none, false, {0, 75}, nothing, true},
      {"Home", KeyPlace::home, 0, 0, none, false, {0, 71}, nothing, true},
      {"Del", KeyPlace::deleteKey, 0, 127, none, false, {0, 83}, nothing, true},
      {"Ctrl+Left", KeyPlace::left, 0, 0, ctrl, false, {0, 115}, nothing, true},
      {"Ctrl+Right", KeyPlace::right, 0, 0, ctrl, false, {0, 116}, nothing, true},
      {"Ctrl+End", KeyPlace::end, 0, 0, ctrl, false, {0, 117}, nothing, true},
      {"Ctrl+PgDn", KeyPlace::pageDown, 0, 0, ctrl, false, {0, 118}, nothing, true},
      {"Ctrl+Home", KeyPlace::home, 0, 0, ctrl, false, {0, 119}, nothing, true},
      {"Ctrl+PgUp", KeyPlace::pageUp, 0, 0, ctrl, false, {0, 132}, nothing, true},
      {"Ctrl+Up (enhanced only)", KeyPlace::up, 0, 0, ctrl, false, {}, nothing, true},
      {"Ctrl+Ins (enhanced only)", KeyPlace::insert, 0, 0, ctrl, false, {}, nothing, true},
      {"Alt+Left (enhanced only)", KeyPlace::left, 0, 0, alt, false, {}, nothing, true},
      {"keypad 4", KeyPlace::keypad, 4, '4', none, false, {0, 75}, nothing, true},
      {"keypad 5", KeyPlace::keypad, 5, '5', none, false, {0, 76}, nothing, true},
      {"keypad 0", KeyPlace::keypad, 0, '0', none, false, {0, 82}, nothing, true},
      {"keypad point", KeyPlace::keypadPoint, 0, '.', none, false, {0, 83}, nothing, true},
      {"keypad 4 while typing an answer", KeyPlace::keypad, 4, '4', none, true, {}, nothing, false},
      {"Ctrl+keypad 4 while typing an answer", KeyPlace::keypad, 4, '4', ctrl, true, {0, 115}, nothing, true},
      {"Alt+keypad 8", KeyPlace::keypad, 8, '8', alt, false, {}, nothing, true},
      // Function keys: plain, Shift, Ctrl and Alt.
      {"F1", KeyPlace::function, 1, 0, none, false, {0, 59}, nothing, true},
      {"F10", KeyPlace::function, 10, 0, none, false, {0, 68}, nothing, true},
      {"Shift+F1", KeyPlace::function, 1, 0, shift, false, {0, 84}, nothing, true},
      {"Ctrl+F10", KeyPlace::function, 10, 0, ctrl, false, {0, 103}, nothing, true},
      {"Alt+F1", KeyPlace::function, 1, 0, alt, false, {0, 104}, nothing, true},
      {"Ctrl+Alt+F2 (Ctrl wins)", KeyPlace::function, 2, 0, ctrl | alt, false, {0, 95}, nothing, true},
      {"F11", KeyPlace::function, 11, 0, none, false, {}, KeyAction::toggleFullScreen, false},
      {"F12 (enhanced only: the window's screenshot)",
       KeyPlace::function,
       12,
       0,
       none,
       false,
       {},
       KeyAction::screenshot,
       false},
      {"Ctrl+F12", KeyPlace::function, 12, 0, ctrl, false, {}, nothing, false},
      // The keys with codes of their own.
      {"Enter", KeyPlace::enter, 0, '\r', none, false, {13}, nothing, false},
      {"keypad Enter", KeyPlace::keypadEnter, 0, 0, none, false, {13}, nothing, false},
      {"Ctrl+Enter", KeyPlace::enter, 0, '\r', ctrl, false, {10}, nothing, false},
      {"Alt+Enter", KeyPlace::enter, 0, '\r', alt, false, {}, KeyAction::toggleFullScreen, false},
      {"Esc", KeyPlace::escape, 0, 27, none, false, {27}, nothing, false},
      {"Ctrl+Esc", KeyPlace::escape, 0, 27, ctrl, false, {27}, nothing, false},
      {"Alt+Esc", KeyPlace::escape, 0, 27, alt, false, {}, nothing, false},
      {"Backspace", KeyPlace::backspace, 0, '\b', none, false, {8}, nothing, false},
      {"Ctrl+Backspace", KeyPlace::backspace, 0, '\b', ctrl, false, {127}, nothing, false},
      {"Alt+Backspace", KeyPlace::backspace, 0, '\b', alt, false, {}, nothing, false},
      {"Tab", KeyPlace::tab, 0, '\t', none, false, {9}, nothing, false},
      {"Shift+Tab", KeyPlace::tab, 0, '\t', shift, false, {0, 15}, nothing, false},
      {"Ctrl+Tab", KeyPlace::tab, 0, '\t', ctrl, false, {}, nothing, false},
      {"PrintScreen", KeyPlace::printScreen, 0, 0, none, false, {}, KeyAction::screenshot, false},
      {"Ctrl+PrintScreen", KeyPlace::printScreen, 0, 0, ctrl, false, {}, nothing, false},
      // Alt with a letter, a digit, - or = by the key's place.
      {"Alt+a", KeyPlace::letter, 0, 'a', alt, false, {0, 30}, nothing, true},
      {"Alt+z", KeyPlace::letter, 25, 'z', alt, false, {0, 44}, nothing, true},
      {"Alt+the q key of AZERTY (a)", KeyPlace::letter, 16, 'a', alt, false, {0, 16}, nothing, true},
      {"Alt+1", KeyPlace::digit, 1, '1', alt, false, {0, 120}, nothing, true},
      {"Alt+0", KeyPlace::digit, 0, '0', alt, false, {0, 129}, nothing, true},
      {"Alt+-", KeyPlace::minus, 0, '-', alt, false, {0, 130}, nothing, true},
      {"Alt+=", KeyPlace::equals, 0, '=', alt, false, {0, 131}, nothing, true},
      {"Alt+[", KeyPlace::leftBracket, 0, '[', alt, false, {}, nothing, true},
      {"Alt alone", KeyPlace::modifier, 0, 0, alt, false, {}, nothing, false},
      {"another key", KeyPlace::other, 0, 0, none, false, {}, nothing, false},
  };
  for (const auto& c : cases) {
    // The checks below do not stop at a failure, so the row's description is needed to tell which
    // key went wrong.
    SCOPED_TRACE(c.what);
    const auto result = platform::pcKeyCodes(keyOf(c), c.lineMode);
    // Only the first count entries of codes are valid, so just those are copied. Comparing whole
    // vectors checks the number of codes and their order as well as their values.
    EXPECT_EQ(std::vector<int>(result.codes.begin(), result.codes.begin() + result.count), c.codes);
    EXPECT_EQ(result.action, c.action);
    EXPECT_EQ(result.dropText, c.dropText);
  }
}

}  // namespace
