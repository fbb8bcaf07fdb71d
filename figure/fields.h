// The field rules of the figure file. Every reader first skips white space,
// then takes the longest run of bytes that can continue its field; the byte
// that stops it stays in the input as the start of the next field. An empty
// optional means the field is malformed or the input ended before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "figure/characters.h"  // isWhiteSpace: what separates fields
#include "figure/figure.h"
#include "figure/text_input.h"

namespace figure {

// Real field: [+-] digits with at most one point and at least one digit,
// then optionally E or e, [+-], at least one digit. Decimal only. Rounded to
// float; a value beyond the largest float becomes that float with its sign.
std::optional<float> readRealField(TextInput& input);

// The common point line, read at once from the bytes already buffered:
// three real fields that are integers of up to 7 digits, then the command
// field. False, with nothing taken, for a line of any other form or one
// that may go on past the buffer; the field readers then take it one field
// at a time, to the same values.
bool readBufferedPointFields(TextInput& input, float& x, float& y, float& z, std::int8_t& command);

// The common point lines that follow in the bytes already buffered, at
// most `most` of them, appended to `points` with no next: what
// readBufferedPointFields would read, line after line, up to the first line
// it would leave to the field readers or that ends too near the end of the
// buffered bytes. Returns how many it took.
std::size_t readBufferedPointLines(TextInput& input, std::vector<FigurePoint>& points, std::size_t most);

// Integer-field syntax: [+-] then 0x/0X and hex digits, 0 and octal digits,
// a lone 0, or decimal digits. The digits are gathered in 32 bits with
// wrap-around and the sign is applied to the wrapped value.
std::optional<std::int32_t> readIntegerValue(TextInput& input);

// Integer field: the low 16 bits of readIntegerValue (65537 is 1, 40000 is -25536).
std::optional<std::int16_t> readIntegerField(TextInput& input);

// Command field: the first byte that is not white space, whatever it is.
// The byte after it is not looked at.
std::optional<std::int8_t> readCommandField(TextInput& input);

}  // namespace figure
