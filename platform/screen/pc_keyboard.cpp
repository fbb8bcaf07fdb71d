#include "platform/screen/pc_keyboard.h"

#include <cstddef>
#include <cstdint>

#include "platform/base/console_codes.h"

namespace platform {

namespace {

// Set-1 scan codes of the PC keyboard that the console reports after a 0.
constexpr int scanTwo = 3, scanTab = 15;
constexpr int scanHome = 71, scanUp = 72, scanPageUp = 73, scanLeft = 75, scanKeypadCentre = 76, scanRight = 77,
              scanEnd = 79, scanDown = 80, scanPageDown = 81, scanInsert = 82, scanDelete = 83;

// Set-1 scan codes of the letter keys, by position (a .. z).
constexpr std::array<std::uint8_t, 26> letterScanCodes = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // a .. m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // n .. z
};

// The BIOS gives Alt with the digit row 120 (Alt-1) .. 129 (Alt-0).
constexpr int altDigitBase = 120;

// Function keys F1..F10: plain, Shift, Ctrl and Alt each have their own
// codes (add 0..9). F11 and F12 exist only on the enhanced keyboard, which
// the console read discards: the window takes them for itself.
constexpr int f1Plain = 59, f1Shift = 84, f1Ctrl = 94, f1Alt = 104;

// Ctrl with the cursor keys that have a code on the 84-key keyboard.
constexpr int ctrlLeft = 115, ctrlRight = 116, ctrlEnd = 117, ctrlPageDown = 118, ctrlHome = 119, ctrlPageUp = 132;

// Alt with the - and = keys of the main block.
constexpr int altMinus = 130, altEquals = 131;

// A keypad digit or point by its scan code, whatever NumLock says.
int keypadScanCode(const DesktopKey& key) {
  // The keypad's digits 0..9 are the keys of Ins, End, Down, PgDn, Left,
  // the centre, Right, Home, Up and PgUp.
  constexpr std::array<int, 10> digitScanCodes = {scanInsert,       scanEnd,   scanDown, scanPageDown, scanLeft,
                                                  scanKeypadCentre, scanRight, scanHome, scanUp,       scanPageUp};
  if (key.place == KeyPlace::keypadPoint) return scanDelete;
  if (key.place == KeyPlace::keypad && key.number >= 0 && key.number <= 9)
    return digitScanCodes[static_cast<std::size_t>(key.number)];
  return 0;
}

int cursorBlockScanCode(KeyPlace place) {
  switch (place) {
    case KeyPlace::home:
      return scanHome;
    case KeyPlace::up:
      return scanUp;
    case KeyPlace::pageUp:
      return scanPageUp;
    case KeyPlace::left:
      return scanLeft;
    case KeyPlace::right:
      return scanRight;
    case KeyPlace::end:
      return scanEnd;
    case KeyPlace::down:
      return scanDown;
    case KeyPlace::pageDown:
      return scanPageDown;
    case KeyPlace::insert:
      return scanInsert;
    case KeyPlace::deleteKey:
      return scanDelete;
    default:
      return 0;
  }
}

// What Ctrl makes of a cursor key's scan code; 0 where only the enhanced
// keyboard has a code (Up, Down, Ins, Del, the keypad centre).
int ctrlCursorCode(int scanCode) {
  switch (scanCode) {
    case scanLeft:
      return ctrlLeft;
    case scanRight:
      return ctrlRight;
    case scanEnd:
      return ctrlEnd;
    case scanPageDown:
      return ctrlPageDown;
    case scanHome:
      return ctrlHome;
    case scanPageUp:
      return ctrlPageUp;
    default:
      return 0;
  }
}

// Ctrl with [ \ ] 6 - gives the control codes 27..31 (as ^[ ^\ ^] ^^ ^_);
// -1 for any other key. By the character on the key, else, for a layout
// that puts other characters there, by the key's position.
int ctrlPunctuationCode(const DesktopKey& key) {
  switch (key.character) {
    case '[':
      return 27;
    case '\\':
      return 28;
    case ']':
      return 29;
    case '6':
      return 30;
    case '-':
      return 31;
    default:
      break;
  }
  switch (key.place) {
    case KeyPlace::leftBracket:
      return 27;
    case KeyPlace::backslash:
      return 28;
    case KeyPlace::rightBracket:
      return 29;
    case KeyPlace::digit:
      return key.number == 6 ? 30 : -1;
    case KeyPlace::minus:
      return 31;
    default:
      return -1;
  }
}

KeyResult character(int code, bool dropText = false) { return {1, {code, 0}, KeyAction::none, dropText}; }
KeyResult extended(int scanCode, bool dropText = false) { return {2, {0, scanCode}, KeyAction::none, dropText}; }
KeyResult nothing(bool dropText = false) { return {0, {}, KeyAction::none, dropText}; }
KeyResult action(KeyAction what) { return {0, {}, what, false}; }

}  // namespace

// The text the desktop sends after a key that gives codes of its own, or
// none, is dropped.
KeyResult pcKeyCodes(const DesktopKey& key, bool lineMode) {
  const bool ctrl = key.ctrl && !key.rightAlt;  // not AltGr
  const bool alt = key.leftAlt && !ctrl;
  const bool shift = key.shift;
  const int keypadScan = keypadScanCode(key);
  if (keypadScan != 0 && lineMode && !ctrl && !alt) return nothing();  // NumLock digits type their text
  if (const int scan = keypadScan != 0 ? keypadScan : cursorBlockScanCode(key.place); scan != 0) {
    if (alt) return nothing(true);
    if (ctrl) {
      const int code = ctrlCursorCode(scan);
      return code != 0 ? extended(code, true) : nothing(true);
    }
    return extended(scan, true);
  }
  switch (key.place) {
    case KeyPlace::function:
      if (key.number >= 1 && key.number <= 10)
        return extended((alt ? f1Alt : ctrl ? f1Ctrl : shift ? f1Shift : f1Plain) + key.number - 1, true);
      if (key.number == 11) return action(KeyAction::toggleFullScreen);
      // A screenshot as PrintScreen, for desktops that keep that key for themselves.
      if (key.number == 12 && !ctrl && !alt) return action(KeyAction::screenshot);
      return nothing();
    case KeyPlace::printScreen:
      return !ctrl && !alt ? action(KeyAction::screenshot) : nothing();
    case KeyPlace::enter:
    case KeyPlace::keypadEnter:
      if (alt) return action(KeyAction::toggleFullScreen);
      return character(ctrl ? lineFeedCode : enterCode);
    case KeyPlace::escape:
      return alt ? nothing() : character(escapeCode);
    case KeyPlace::backspace:
      return alt ? nothing() : character(ctrl ? deleteCode : backspaceCode);
    case KeyPlace::tab:
      if (ctrl || alt) return nothing();
      return shift ? extended(scanTab) : character('\t');
    default:
      break;
  }
  if (ctrl) {
    if (key.character >= 'a' && key.character <= 'z') return character(key.character - 'a' + 1, true);
    // A layout without Latin letters: the letter printed at that position.
    if (key.place == KeyPlace::letter && key.number >= 0 && key.number < 26) return character(key.number + 1, true);
    if (const int code = ctrlPunctuationCode(key); code >= 0) return character(code, true);
    if (key.place == KeyPlace::space) return character(' ', true);
    // Ctrl+2 is the NUL character, a 0 the console reads as a key of its own.
    if (key.character == '2' || (key.place == KeyPlace::digit && key.number == 2)) return extended(scanTwo, true);
    // No code on the PC keyboard; a modifier alone waits for the key it modifies.
    return nothing(key.place != KeyPlace::modifier);
  }
  if (alt) {
    const bool dropText = key.place != KeyPlace::modifier;
    if (key.place == KeyPlace::letter && key.number >= 0 && key.number < 26)
      return extended(letterScanCodes[static_cast<std::size_t>(key.number)], dropText);
    if (key.place == KeyPlace::digit && key.number >= 0 && key.number <= 9)
      return extended(altDigitBase + (key.number + 9) % 10, dropText);
    if (key.place == KeyPlace::minus) return extended(altMinus, dropText);
    if (key.place == KeyPlace::equals) return extended(altEquals, dropText);
    return nothing(dropText);
  }
  return nothing();
}

}  // namespace platform
