// The keyboard as the console read delivers it from the 84-key PC
// keyboard: what a key of the desktop's keyboard, with its modifiers,
// gives as codes. Nothing of SDL here: the window describes each key it
// gets as a DesktopKey, and this says what it means.
#pragma once

#include <array>

namespace platform {

// Where a key sits, named as a US keyboard names it; a layout may print
// another character on it.
enum class KeyPlace {
  other,        // a key without a role here
  modifier,     // Shift, Ctrl, Alt, AltGr, the system keys, the lock keys
  letter,       // `number` 0..25: the keys of a..z
  digit,        // `number` 0..9: the digit row's keys, by the digit on them
  function,     // `number` 1..12: F1..F12
  keypad,       // `number` 0..9: the keypad's digits, whatever NumLock says
  keypadPoint,  // the keypad's point (Del)
  home,         // the cursor block, from here to deleteKey
  up,
  pageUp,
  left,
  right,
  end,
  down,
  pageDown,
  insert,
  deleteKey,
  minus,  // of the main block, as equals and the brackets
  equals,
  leftBracket,
  backslash,
  rightBracket,
  space,
  enter,
  keypadEnter,
  escape,
  backspace,
  tab,
  printScreen,
};

// One key pressed, as the desktop reports it.
struct DesktopKey {
  KeyPlace place = KeyPlace::other;
  int number = 0;      // which letter, digit, function key or keypad digit
  char character = 0;  // what the layout gives for the key when that is ASCII (letters lower case), else 0
  bool shift = false;  // either Shift
  bool ctrl = false;   // either Ctrl
  bool leftAlt = false;
  bool rightAlt = false;  // AltGr on many layouts
};

// What the window does itself for a key, besides its codes.
enum class KeyAction { none, toggleFullScreen, screenshot };

// What one key gives.
struct KeyResult {
  int count = 0;  // codes: none, one character, or 0 and a scan code
  std::array<int, 2> codes{};
  KeyAction action = KeyAction::none;
  bool dropText = false;  // the text the desktop sends for this key is not taken as typed
};

// The codes of `key`, or none for the keys and combinations that only the
// enhanced keyboard has. `lineMode`: an answer is being typed, so the
// keypad's digits give their text.
KeyResult pcKeyCodes(const DesktopKey& key, bool lineMode);

}  // namespace platform
