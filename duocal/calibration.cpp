/*
 * Turns key codes into changes of a palette, and converts between the result and the colour file's
 * text. Session::key() first deals with extended keys, leaving and step changes; other codes go
 * through channelStep() to the step's own colour or, at the balance, to the brightness of a whole
 * picture. completed() runs after each such change, so that overlap and text follow the tuned
 * colours. colourFileText() ends in a comment that glassesNamedIn() can read back.
 */
#include "duocal/calibration.h"

#include <algorithm>
#include <cstdio>

#include "platform/base/console_codes.h"

namespace duocal {

namespace {

// Clamped before narrowing, as -1 would otherwise become 255.
std::uint8_t clampComponent(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, largestComponent)); }

std::uint8_t& component(Rgb6& colour, Channel channel) {
  switch (channel) {
    case Channel::red:
      return colour.red;
    case Channel::green:
      return colour.green;
    case Channel::blue:
      break;
  }
  return colour.blue;
}

int sum(Rgb6 colour) { return colour.red + colour.green + colour.blue; }

// The colour a step's channel keys change; none at the balance and the
// finish.
Rgb6* tunedColour(Palette& palette, Step step) {
  switch (step) {
    case Step::nullLeft:
      return &palette.left;
    case Step::nullRight:
      return &palette.right;
    case Step::background:
      return &palette.background;
    case Step::balance:
    case Step::finish:
      break;
  }
  return nullptr;
}

// The keys of the three channels, each a pair: up, down. With Shift (the
// capital letter) ten units.
struct ChannelKey {
  char up;
  char down;
  Channel channel;
};
constexpr ChannelKey channelKeys[] = {
    {'q', 'a', Channel::red},
    {'w', 's', Channel::green},
    {'e', 'd', Channel::blue},
};

// The channel and signed step a key gives, or nothing.
std::optional<std::pair<Channel, int>> channelStep(int code) {
  for (const auto& key : channelKeys) {
    if (code == key.up) return std::pair{key.channel, smallStep};
    if (code == key.down) return std::pair{key.channel, -smallStep};
    // 'q' - 'a' + 'A' is 'Q', so the table holds small letters alone.
    if (code == key.up - 'a' + 'A') return std::pair{key.channel, largeStep};
    if (code == key.down - 'a' + 'A') return std::pair{key.channel, -largeStep};
  }
  return std::nullopt;
}

}  // namespace

Rgb6 stepChannel(Rgb6 colour, Channel channel, int delta) {
  std::uint8_t& value = component(colour, channel);
  value = clampComponent(value + delta);
  return colour;
}

Rgb6 derivedOverlap(Rgb6 left, Rgb6 right) {
  return {clampComponent(left.red + right.red), clampComponent(left.green + right.green),
          clampComponent(left.blue + right.blue)};
}

Rgb6 readableText(Rgb6 text, Rgb6 background) {
  constexpr int leastContrast = 63;
  constexpr int lift = 42;
  // Text {30, 20, 20} on background {10, 0, 0} leads by only 60 and is replaced by {52, 42, 42}.
  if (sum(text) - sum(background) >= leastContrast) return text;
  return {clampComponent(background.red + lift), clampComponent(background.green + lift),
          clampComponent(background.blue + lift)};
}

Rgb6 stepBrightness(Rgb6 colour, int delta) {
  const int largest = std::max({colour.red, colour.green, colour.blue});
  // Black has no proportions to keep, and the scaling below would divide by zero.
  if (largest == 0) return colour;
  const int target = std::clamp(largest + delta, 1, largestComponent);
  // Adding largest before dividing by its double rounds to the nearest unit: {40, 20, 3} with
  // delta 10 has target 50 and gives {50, 25, 4}.
  const auto scaled = [&](int value) { return clampComponent((value * target * 2 + largest) / (largest * 2)); };
  return {scaled(colour.red), scaled(colour.green), scaled(colour.blue)};
}

Palette completed(Palette palette) {
  palette.overlap = derivedOverlap(palette.left, palette.right);
  palette.text = readableText(palette.text, palette.background);
  return palette;
}

Outcome Session::key(int code) {
  // Tested before all else because scan codes overlap the letters: F10 sends 0 and then 68, which
  // is also 'D' and would take ten units off blue.
  if (scanCodeDue_) {  // an extended key's scan code: no key of ours
    scanCodeDue_ = false;
    return Outcome::goOn;
  }
  if (code == 0) {
    scanCodeDue_ = true;
    return Outcome::goOn;
  }
  if (code == platform::escapeCode || code == platform::windowClosed) return Outcome::leave;
  const int index = static_cast<int>(step_);
  if (code == platform::enterCode) {
    // Returning here keeps the increment below from passing the last step.
    if (step_ == Step::finish) return Outcome::write;
    step_ = static_cast<Step>(index + 1);
    return Outcome::goOn;
  }
  if (code == platform::backspaceCode) {
    step_ = static_cast<Step>(std::max(index - 1, 0));
    return Outcome::goOn;
  }
  const auto change = channelStep(code);
  if (!change) return Outcome::goOn;
  const auto [channel, delta] = *change;
  if (Rgb6* colour = tunedColour(palette_, step_)) {
    *colour = stepChannel(*colour, channel, delta);
  } else if (step_ == Step::balance && channel != Channel::blue) {
    // The red keys brighten or darken the left picture, the green keys the right.
    Rgb6& picture = channel == Channel::red ? palette_.left : palette_.right;
    picture = stepBrightness(picture, delta);
  }
  palette_ = completed(palette_);
  return Outcome::goOn;
}

std::string colourFileText(const Palette& palette, std::string_view glasses) {
  std::string text;
  for (const Rgb6& colour : {palette.background, palette.left, palette.right, palette.overlap, palette.text}) {
    char line[32];
    std::snprintf(line, sizeof line, "%d %d %d\n", colour.red, colour.green, colour.blue);
    text += line;
  }
  text += "\n# ";
  // The name must hold no line break, or its remainder would fall outside the comment.
  text += glasses;
  text += " glasses, calibrated with duocal: background, left picture, right picture, overlap, text\n";
  return text;
}

std::optional<std::string> glassesNamedIn(std::string_view colourFileText) {
  constexpr std::string_view marker = " glasses";
  for (std::size_t at = 0; at < colourFileText.size();) {
    // A last line without a line break gives npos, which becomes the text's size; at then passes
    // the end and stops the loop.
    const std::size_t end = std::min(colourFileText.find('\n', at), colourFileText.size());
    std::string_view line = colourFileText.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with("# ")) continue;
    line.remove_prefix(2);
    const std::size_t named = line.find(marker);
    if (named == std::string_view::npos || named == 0) continue;
    const std::size_t after = named + marker.size();
    // "# red/cyan glasses: ..." yields "red/cyan", while "# my glasses case" is passed over
    // because a space follows the word.
    if (after < line.size() && line[after] != ':' && line[after] != ',') continue;
    return std::string(line.substr(0, named));
  }
  return std::nullopt;
}

}  // namespace duocal
