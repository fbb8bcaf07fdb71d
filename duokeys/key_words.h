// The words duokeys turns into the viewer's key codes: one per key of the
// viewer's key table, each optionally repeated, and raw bytes for anything
// else.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace duokeys {

struct KeyWord {
  std::string_view word;
  char code;                // the byte the viewer reads for it
  std::string_view key;     // the key as the viewer's key table names it
  std::string_view action;  // what it does, for the help
};

// Every word, in the order of the viewer's key table.
std::span<const KeyWord> keyWords();

// Largest N of WORD*N.
inline constexpr long longestRepeat = 1000000;

// The bytes of one item: a word, "\xNN" (one byte, two hex digits) or
// "0,NN" (an extended key: 0 and the scan code NN, decimal 0..255), each
// optionally followed by "*N". Nothing, with a one-line `error` naming the
// item, when it is none of these.
std::optional<std::string> itemBytes(std::string_view item, std::string& error);

// The bytes of every item of `text`, items separated by white space. The
// first item in error stops it: nothing, with that item's `error`.
std::optional<std::string> scriptBytes(std::string_view text, std::string& error);

}  // namespace duokeys
