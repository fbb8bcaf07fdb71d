// The programs' own lines on standard error: "<program>: <text>", always one
// line, whatever bytes a file name or a setting brings with it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Longest part of a value a message repeats.
inline constexpr std::size_t shownValueLimit = 200;

// A value as a message repeats it: control bytes as '?', and past
// shownValueLimit bytes cut, with "..." after it.
std::string shownValue(std::string_view value);

// Writes "<program>: <text>" and a line end to standard error; control
// bytes of `text` are shown as '?'.
void writeErrorLine(std::string_view program, std::string_view text);

}  // namespace platform
