// The calibration itself, without a screen: the palette being tuned, the
// steps the user is walked through, what each key does there, and the
// colour file that comes out. Pure, so that the arithmetic is a table test.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/screen/graphics.h"

namespace duocal {

using platform::Rgb6;

inline constexpr int largestComponent = 63;  // a DAC component is 6 bits
inline constexpr int smallStep = 1;          // one DAC unit a key
inline constexpr int largeStep = 10;         // ... with Shift

// The five colours of the viewer's colour file, in the file's order.
struct Palette {
  Rgb6 background;
  Rgb6 left;     // the left eye's picture (pixel value 4)
  Rgb6 right;    // the right eye's picture (pixel value 1)
  Rgb6 overlap;  // where both pictures draw (pixel value 5)
  Rgb6 text;     // the console text (pixel value 7)
  friend bool operator==(const Palette&, const Palette&) = default;
};

enum class Channel { red, green, blue };

// One component of `colour` moved by `delta` DAC units, kept within 0..63.
Rgb6 stepChannel(Rgb6 colour, Channel channel, int delta);

// The overlap shows both pictures at once: each component the sum of the
// two, clamped at 63.
Rgb6 derivedOverlap(Rgb6 left, Rgb6 right);

// The text colour as given while it stands out from the background (its
// components together at least 63 units above the background's); else
// each component 42 units above the background's, clamped at 63.
Rgb6 readableText(Rgb6 text, Rgb6 background);

// The colour made brighter or darker without changing its hue: the largest
// component moves by `delta` (kept within 1..63), the others in proportion,
// rounded. Black stays black.
Rgb6 stepBrightness(Rgb6 colour, int delta);

// The palette with the overlap derived and the text kept readable.
Palette completed(Palette palette);

// The steps, in the order they are walked through.
enum class Step {
  nullLeft,    // through the right filter, the left colour's lines vanish
  nullRight,   // through the left filter, the right colour's lines vanish
  background,  // optionally a little light behind everything masks what leaks
  balance,     // the two eyes' pictures equally bright
  finish,      // the result; Enter writes it
};
inline constexpr int stepCount = 5;

// What a key asked for.
enum class Outcome {
  goOn,   // keep calibrating (the palette or the step may have changed)
  write,  // write the colour file and end
  leave,  // end without writing
};

// The calibration as the keys change it. Key codes are the viewer's: a
// character key gives its code, an extended key 0 and then its scan code.
class Session {
 public:
  explicit Session(const Palette& start) : palette_(completed(start)) {}

  Outcome key(int code);

  const Palette& palette() const { return palette_; }
  Step step() const { return step_; }

 private:
  Palette palette_;
  Step step_ = Step::nullLeft;
  bool scanCodeDue_ = false;  // the last code was the 0 of an extended key
};

// The colour file: the five triples, then a comment naming the glasses.
std::string colourFileText(const Palette& palette, std::string_view glasses);

// The glasses a colour file's comment names ("# red/cyan glasses: ..."),
// or nothing.
std::optional<std::string> glassesNamedIn(std::string_view colourFileText);

}  // namespace duocal
