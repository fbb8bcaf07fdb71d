// The viewer's settings, read from the environment through one table: each
// variable with the values it accepts, what unset means, and how a value
// is taken. The refusal's "(use a, b or c)" is made from the same table.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/graphics.h"
#include "platform/screen/picture_scaling.h"
#include "platform/screen/stereo_layout.h"

namespace platform {

enum class DisplayKind {
  window,    // an SDL window (default)
  headless,  // no window; the screen lives in memory
};

// What the environment chose.
struct Settings {
  DisplayKind display = DisplayKind::window;     // DUOVIEWDISPLAY: window | headless
  Adapter adapter = Adapter::vga;                // DUOVIEWADAPTER: vga | ega | none
  std::optional<std::string> keysFile;           // DUOVIEWKEYS: raw key codes replace the keyboard
  std::optional<std::string> snapshotDir;        // DUOVIEWSNAPSHOTS: PNG of the screen at every wait
  std::optional<std::string> recordFile;         // DUOVIEWRECORD: animated GIF of every wait
  std::optional<std::string> pairDir;            // DUOVIEWPAIR: left, right and side-by-side PNGs at every wait
  int recordDelayHundredths = 10;                // DUOVIEWRECORDDELAY, given in milliseconds
  bool recordSkipSame = false;                   // DUOVIEWRECORDSKIPSAME: 1 records no repeated frame
  StereoLayout stereo = StereoLayout::anaglyph;  // DUOVIEWSTEREO: what the window and the recording show
  PictureColours stereoColours = PictureColours::neutral;  // DUOVIEWSTEREOCOLORS: neutral | anaglyph
  ScaleMode scale = ScaleMode::integer;                    // DUOVIEWSCALE: integer | fit (the window's picture)
  bool mouse = true;                                       // DUOVIEWMOUSE: on | off (view keys from the mouse)
  bool watch = false;                                      // DUOVIEWWATCH: 1 loads the figure again when it changes

  bool operator==(const Settings&) const = default;
};

// One environment variable.
struct SettingRule {
  std::string_view name;                  // the variable
  std::vector<std::string_view> words{};  // the values it accepts, when they are words; else empty
  std::string_view otherValues{};         // what it accepts when not words; empty: any text (a path)
  std::string_view defaultValue{};        // what unset or empty means; empty: nothing
  // Takes a value into `settings`; false when the value is not accepted.
  std::function<bool(Settings& settings, const std::string& value)> take;
};

// Every setting, in the order they are read (the first refused one is reported).
std::span<const SettingRule> settingRules();

// What `rule` accepts, as the refusal says it: "a, b or c", or its otherValues.
std::string acceptedValues(const SettingRule& rule);

// Reads the settings from the environment. On an unknown value it returns
// nothing and sets `error` to a one-line message naming the variable.
std::optional<Settings> settingsFromEnvironment(std::string& error);

}  // namespace platform
