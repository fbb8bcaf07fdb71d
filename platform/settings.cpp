/*
 * Builds one table of rules on first use and reads the environment by walking it. Each rule
 * carries a closure that checks a value and stores it in one Settings field, so the reading loop
 * never names a field and a new variable needs only a new field and a new rule. A rule's
 * defaultValue is text and is not applied here: an unset variable keeps the initializer in
 * Settings, so the two must be changed together. Reading ends at the first refused value.
 */
#include "platform/settings.h"

#include <cstdlib>
#include <utility>

#include "platform/base/message_text.h"

namespace platform {

namespace {

// An environment variable's value; unset and empty are the same.
std::optional<std::string> environmentValue(std::string_view name) {
  // getenv needs a terminated string, which a string_view does not promise, so the name is copied;
  // the temporary lives until the call returns.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// A setting that takes one of a few words into `field`; the first word is the default.
template <typename Value>
SettingRule wordSetting(std::string_view name, Value Settings::*field,
                        std::vector<std::pair<std::string_view, Value>> choices) {
  std::vector<std::string_view> words;
  for (const auto& choice : choices) words.push_back(choice.first);
  // Taken before `words` is moved: the initializers below run in order, so words.front() there
  // would read a moved-from vector. `choices` must hold at least one entry, since front() on an
  // empty vector is undefined.
  const std::string_view defaultWord = words.front();
  return {.name = name,
          .words = std::move(words),
          .defaultValue = defaultWord,
          .take = [field, choices = std::move(choices)](Settings& settings, const std::string& value) {
            // The match is exact, case included, so "EGA" is refused where "ega" is taken; a
            // refusal leaves the field as it was.
            for (const auto& [word, chosen] : choices)
              if (word == value) {
                settings.*field = chosen;
                return true;
              }
            return false;
          }};
}

// A setting that names a file or directory, taken as given.
SettingRule pathSetting(std::string_view name, std::optional<std::string> Settings::*field) {
  return {.name = name,
          .take =
              [field](Settings& settings, const std::string& value) {
                settings.*field = value;
                return true;
              }};
}

// Milliseconds as the GIF's hundredths, to the nearest; the GIF field holds
// up to 65535.
std::optional<int> parseDelayHundredths(const std::string& text) {
  constexpr long longestMilliseconds = 655350;
  long milliseconds = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    milliseconds = milliseconds * 10 + (c - '0');
    // Checking after each digit keeps the product small, at most 6553509, so no length of digits
    // can overflow it.
    if (milliseconds > longestMilliseconds) return std::nullopt;
  }
  // Adding 5 before the division rounds halves up: 14 gives 1, 15 gives 2, and 655350 gives
  // exactly 65535.
  return static_cast<int>((milliseconds + 5) / 10);
}

std::vector<SettingRule> makeRules() {
  std::vector<std::string_view> layoutWords;
  for (const auto& name : stereoLayoutNames()) layoutWords.push_back(name.word);
  std::vector<SettingRule> rules;
  rules.push_back(wordSetting<DisplayKind>("DUOVIEWDISPLAY", &Settings::display,
                                           {{"window", DisplayKind::window}, {"headless", DisplayKind::headless}}));
  rules.push_back(wordSetting<Adapter>("DUOVIEWADAPTER", &Settings::adapter,
                                       {{"vga", Adapter::vga}, {"ega", Adapter::ega}, {"none", Adapter::none}}));
  rules.push_back(wordSetting<ScaleMode>("DUOVIEWSCALE", &Settings::scale,
                                         {{"integer", ScaleMode::integer}, {"fit", ScaleMode::fit}}));
  rules.push_back(wordSetting<bool>("DUOVIEWMOUSE", &Settings::mouse, {{"on", true}, {"off", false}}));
  rules.push_back(pathSetting("DUOVIEWKEYS", &Settings::keysFile));
  rules.push_back(pathSetting("DUOVIEWSNAPSHOTS", &Settings::snapshotDir));
  rules.push_back(pathSetting("DUOVIEWRECORD", &Settings::recordFile));
  rules.push_back(pathSetting("DUOVIEWPAIR", &Settings::pairDir));
  rules.push_back({.name = "DUOVIEWRECORDDELAY",
                   .otherValues = "whole milliseconds, 0 to 655350",
                   .defaultValue = "100",
                   .take = [](Settings& settings, const std::string& value) {
                     const auto hundredths = parseDelayHundredths(value);
                     if (hundredths) settings.recordDelayHundredths = *hundredths;
                     return hundredths.has_value();
                   }});
  rules.push_back(wordSetting<bool>("DUOVIEWRECORDSKIPSAME", &Settings::recordSkipSame, {{"0", false}, {"1", true}}));
  // The layouts' words are the screen library's own.
  rules.push_back({.name = "DUOVIEWSTEREO",
                   .words = std::move(layoutWords),
                   .defaultValue = stereoLayoutNames().front().word,
                   .take = [](Settings& settings, const std::string& value) {
                     const auto layout = stereoLayoutNamed(value);
                     if (layout) settings.stereo = *layout;
                     return layout.has_value();
                   }});
  rules.push_back(
      wordSetting<PictureColours>("DUOVIEWSTEREOCOLORS", &Settings::stereoColours,
                                  {{"neutral", PictureColours::neutral}, {"anaglyph", PictureColours::anaglyph}}));
  rules.push_back(wordSetting<bool>("DUOVIEWWATCH", &Settings::watch, {{"0", false}, {"1", true}}));
  return rules;
}

}  // namespace

std::span<const SettingRule> settingRules() {
  // Built once and never changed afterwards, so the returned span stays valid for later callers.
  static const std::vector<SettingRule> rules = makeRules();
  return rules;
}

std::string acceptedValues(const SettingRule& rule) {
  if (rule.words.empty()) return std::string(rule.otherValues);
  std::string text;
  for (std::size_t i = 0; i < rule.words.size(); ++i) {
    // The last separator differs: three words give "vga, ega or none", two give "on or off", and
    // one has no separator.
    if (i > 0) text += i + 1 == rule.words.size() ? " or " : ", ";
    text += rule.words[i];
  }
  return text;
}

std::optional<Settings> settingsFromEnvironment(std::string& error) {
  Settings settings;
  for (const SettingRule& rule : settingRules()) {
    const auto value = environmentValue(rule.name);
    // An unset variable skips `take` altogether. A refused one ends the read, and the fields set
    // so far are dropped with `settings`.
    if (!value || rule.take(settings, *value)) continue;
    error =
        std::string(rule.name) + ": unknown value \"" + shownValue(*value) + "\" (use " + acceptedValues(rule) + ")";
    return std::nullopt;
  }
  return settings;
}

}  // namespace platform
