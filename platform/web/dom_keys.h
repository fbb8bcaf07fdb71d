// A browser's key event as the keyboard's DesktopKey (pc_keyboard.h), so
// the page gives the same codes as the desktop window: the DOM's `code`
// names where the key sits, its `key` what the layout types.
#pragma once

#include <optional>
#include <string_view>

#include "platform/screen/pc_keyboard.h"

namespace platform {

struct DomKey {
  std::string_view code;  // KeyboardEvent.code: "KeyA", "Digit1", "Numpad8", "ArrowUp", ...
  std::string_view key;   // KeyboardEvent.key: "a", "A", "8", "ArrowUp", "Enter", ...
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool altGraph = false;  // the AltGraph modifier state (AltGr)
};

DesktopKey desktopKeyFromDom(const DomKey& event);

// The character a key types as the console takes text: printable ASCII,
// none with Ctrl or (left) Alt held, nor for a key that gives codes of its
// own (`result` from pcKeyCodes).
std::optional<char> typedCharacter(const DomKey& event, const KeyResult& result);

}  // namespace platform
