// The display settings read from the environment, and their table against
// the README's.
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"

namespace {

using platform::Adapter;
using platform::DisplayKind;

// One environment variable for the case: unset, or set to a value (maybe empty).
struct Variable {
  const char* name;
  std::optional<std::string> value;
};

// Clears the seven names first and then sets the case's own, so a value left by an earlier case in
// the same process can't reach the next one. A variable that a new case sets has to be in this
// list as well, or its value stays in place for later calls.
void applyEnvironment(std::initializer_list<Variable> variables) {
  for (const char* name : {"DUOVIEWDISPLAY", "DUOVIEWADAPTER", "DUOVIEWKEYS", "DUOVIEWSNAPSHOTS", "DUOVIEWSCALE",
                           "DUOVIEWMOUSE", "DUOVIEWWATCH"})
    unsetenv(name);
  // Must run after the loop above: a variable without a value is skipped here and counts as unset
  // because it has just been cleared. An empty string is still set, as a variable that exists with
  // nothing in it.
  for (const auto& variable : variables)
    if (variable.value) setenv(variable.name, variable.value->c_str(), 1);
}

// Each row sets one variable but states both results, so a row for the adapter also checks that
// the display keeps its default, and the other way round.
struct ChoiceCase {
  Variable variable;
  DisplayKind display;
  Adapter adapter;
};

TEST(DisplaySettings, DisplayAndAdapterValues) {
  const ChoiceCase cases[] = {
      {{"DUOVIEWDISPLAY", std::nullopt}, DisplayKind::window, Adapter::vga},  // nothing set: the defaults
      {{"DUOVIEWDISPLAY", ""}, DisplayKind::window, Adapter::vga},            // empty is unset
      {{"DUOVIEWDISPLAY", "window"}, DisplayKind::window, Adapter::vga},
      {{"DUOVIEWDISPLAY", "headless"}, DisplayKind::headless, Adapter::vga},
      {{"DUOVIEWADAPTER", ""}, DisplayKind::window, Adapter::vga},
      {{"DUOVIEWADAPTER", "vga"}, DisplayKind::window, Adapter::vga},
      {{"DUOVIEWADAPTER", "ega"}, DisplayKind::window, Adapter::ega},
      {{"DUOVIEWADAPTER", "none"}, DisplayKind::window, Adapter::none},
  };
  for (const auto& c : cases) {
    // The trace prints "(unset)" for a missing value and nothing after the equals sign for an
    // empty one, which tells the first two rows apart when one fails.
    SCOPED_TRACE(std::string(c.variable.name) + "=" + c.variable.value.value_or("(unset)"));
    applyEnvironment({c.variable});
    std::string error;
    const auto settings = platform::settingsFromEnvironment(error);
    // Stops the test here on a refusal, since the lines below read through the optional.
    ASSERT_TRUE(settings.has_value()) << error;
    EXPECT_EQ(settings->display, c.display);
    EXPECT_EQ(settings->adapter, c.adapter);
    // No row sets these two variables and applyEnvironment has cleared them, so both fields have
    // to come back without a value.
    EXPECT_FALSE(settings->keysFile.has_value());
    EXPECT_FALSE(settings->snapshotDir.has_value());
  }
}

// The words match exactly: a capital letter or a leading space is enough for a refusal. The
// message repeats the value between quotes, which makes the space in " headless" visible.
TEST(DisplaySettings, UnknownValuesAreRefusedWithALineNamingVariableValueAndChoices) {
  const struct {
    Variable variable;
    const char* message;
  } cases[] = {
      {{"DUOVIEWDISPLAY", "Window"}, "DUOVIEWDISPLAY: unknown value \"Window\" (use window or headless)"},
      {{"DUOVIEWDISPLAY", "sdl"}, "DUOVIEWDISPLAY: unknown value \"sdl\" (use window or headless)"},
      {{"DUOVIEWDISPLAY", " headless"}, "DUOVIEWDISPLAY: unknown value \" headless\" (use window or headless)"},
      {{"DUOVIEWADAPTER", "cga"}, "DUOVIEWADAPTER: unknown value \"cga\" (use vga, ega or none)"},
      {{"DUOVIEWADAPTER", "VGA"}, "DUOVIEWADAPTER: unknown value \"VGA\" (use vga, ega or none)"},
      {{"DUOVIEWSCALE", "2"}, "DUOVIEWSCALE: unknown value \"2\" (use integer or fit)"},
      {{"DUOVIEWSCALE", "Fit"}, "DUOVIEWSCALE: unknown value \"Fit\" (use integer or fit)"},
      {{"DUOVIEWMOUSE", "0"}, "DUOVIEWMOUSE: unknown value \"0\" (use on or off)"},
      {{"DUOVIEWWATCH", "yes"}, "DUOVIEWWATCH: unknown value \"yes\" (use 0 or 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    applyEnvironment({c.variable});
    // A new string for each case, so the comparison below can't pass on the message of the row
    // before.
    std::string error;
    EXPECT_FALSE(platform::settingsFromEnvironment(error).has_value());
    EXPECT_EQ(error, c.message);
  }
}

// The window's scaling and mouse: defaults when unset or empty.
TEST(DisplaySettings, ScaleAndMouseValues) {
  // As above, one variable per row and both fields checked: "off" for the mouse has to leave the
  // scale at integer.
  const struct {
    Variable variable;
    platform::ScaleMode scale;
    bool mouse;
  } cases[] = {
      {{"DUOVIEWSCALE", std::nullopt}, platform::ScaleMode::integer, true},
      {{"DUOVIEWSCALE", ""}, platform::ScaleMode::integer, true},
      {{"DUOVIEWSCALE", "integer"}, platform::ScaleMode::integer, true},
      {{"DUOVIEWSCALE", "fit"}, platform::ScaleMode::fit, true},
      {{"DUOVIEWMOUSE", ""}, platform::ScaleMode::integer, true},
      {{"DUOVIEWMOUSE", "on"}, platform::ScaleMode::integer, true},
      {{"DUOVIEWMOUSE", "off"}, platform::ScaleMode::integer, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable.name) + "=" + c.variable.value.value_or("(unset)"));
    applyEnvironment({c.variable});
    std::string error;
    const auto settings = platform::settingsFromEnvironment(error);
    ASSERT_TRUE(settings.has_value()) << error;
    EXPECT_EQ(settings->scale, c.scale);
    EXPECT_EQ(settings->mouse, c.mouse);
  }
}

TEST(DisplaySettings, KeyFileAndSnapshotDirectoryAreTakenAsGivenAndEmptyMeansUnset) {
  applyEnvironment({{"DUOVIEWKEYS", "/some/keys"}, {"DUOVIEWSNAPSHOTS", "shots dir"}});
  std::string error;
  auto settings = platform::settingsFromEnvironment(error);
  ASSERT_TRUE(settings.has_value()) << error;
  // Comparing the optional with a plain string is true only if it holds a value and that value is
  // equal, so no separate has_value check is needed.
  EXPECT_EQ(settings->keysFile, "/some/keys");
  EXPECT_EQ(settings->snapshotDir, "shots dir");

  // Both variables now exist but are empty, which has to give the same result as leaving them out.
  applyEnvironment({{"DUOVIEWKEYS", ""}, {"DUOVIEWSNAPSHOTS", ""}});
  settings = platform::settingsFromEnvironment(error);
  ASSERT_TRUE(settings.has_value()) << error;
  EXPECT_FALSE(settings->keysFile.has_value());
  EXPECT_FALSE(settings->snapshotDir.has_value());
}

}  // namespace

namespace {

// Every value a rule names is one it takes, its default changes nothing,
// and a word outside its list is refused with the list in the message.
TEST(SettingRules, DefaultsAreTheSettingsOfAnEmptyEnvironmentAndEveryListedWordIsTaken) {
  for (const auto& rule : platform::settingRules()) {
    SCOPED_TRACE(std::string(rule.name));
    if (!rule.defaultValue.empty()) {
      // Each take gets freshly built settings, so the comparison shows the effect of that one call
      // and nothing from other rules or words.
      platform::Settings settings;
      EXPECT_TRUE(rule.take(settings, std::string(rule.defaultValue)));
      EXPECT_TRUE(settings == platform::Settings{})
          << "the default " << rule.defaultValue << " is not what unset gives";
    }
    for (const auto word : rule.words) {
      platform::Settings settings;
      EXPECT_TRUE(rule.take(settings, std::string(word))) << word;
    }
    if (!rule.words.empty()) {
      // The order of a rule's words matters: the default has to stand first, so a new word goes
      // after it.
      EXPECT_EQ(rule.defaultValue, rule.words.front());
      platform::Settings settings;
      EXPECT_FALSE(rule.take(settings, "no-such-word"));
      // A refusal must also leave the settings as they were, not half changed.
      EXPECT_TRUE(settings == platform::Settings{});
    }
  }
}

TEST(SettingRules, AcceptedValuesAreListedWithCommasAndOr) {
  const struct {
    const char* name;
    const char* accepted;
  } cases[] = {
      {"DUOVIEWDISPLAY", "window or headless"},
      {"DUOVIEWADAPTER", "vga, ega or none"},
      {"DUOVIEWRECORDDELAY", "whole milliseconds, 0 to 655350"},
      {"DUOVIEWRECORDSKIPSAME", "0 or 1"},
      {"DUOVIEWSTEREO",
       "anaglyph, side-by-side, cross-eyed, over-under, left, right, wiggle, half-side-by-side, half-over-under, "
       "row-interlaced or column-interlaced"},
      {"DUOVIEWSTEREOCOLORS", "neutral or anaglyph"},
  };
  for (const auto& c : cases) {
    // Held in a local so that begin, end and the iterator found all belong to one object that is
    // still there when the rule is read below.
    const auto rules = platform::settingRules();
    const auto rule = std::find_if(rules.begin(), rules.end(), [&c](const auto& r) { return r.name == c.name; });
    ASSERT_NE(rule, rules.end()) << c.name;
    EXPECT_EQ(platform::acceptedValues(*rule), c.accepted);
  }
}

// The rows of the README's table of environment settings: name and values cell.
std::vector<std::pair<std::string, std::string>> readmeSettingRows() {
  const std::string readme = testing_support::readFile(std::string(DUOVIEW_SOURCE_DIR) + "/README.md");
  std::vector<std::pair<std::string, std::string>> rows;
  // The line breaks on both sides make this match the whole heading line, not a longer heading
  // that begins the same way. Without the section the result is empty, and the comparison of names
  // in the README test then fails.
  const auto section = readme.find("\n## Environment\n");
  if (section == std::string::npos) return rows;
  std::istringstream lines(readme.substr(section + 1));
  std::string line;
  // Drops the section's own heading, which also starts with "## " and would otherwise end the loop
  // before its first row.
  std::getline(lines, line);
  while (std::getline(lines, line) && !line.starts_with("## ")) {
    if (!line.starts_with("| `DUOVIEW")) continue;
    const auto nameEnd = line.find("` |");
    // In "| `DUOVIEWMOUSE` | `on` ..." the name runs from 3 to 14 and nameEnd is 15, so the search
    // for the cell's end starts at 18, past the three characters "` |". If nameEnd was not found,
    // the sum wraps round to a small index, and the check below drops the line.
    const auto valuesEnd = line.find(" |", nameEnd + 3);
    if (nameEnd == std::string::npos || valuesEnd == std::string::npos) continue;
    rows.emplace_back(line.substr(3, nameEnd - 3), line.substr(nameEnd + 3, valuesEnd - nameEnd - 3));
  }
  return rows;
}

// The words in backquotes in a README cell.
std::set<std::string> quotedWords(const std::string& cell) {
  std::set<std::string> words;
  for (std::size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
    const auto close = cell.find('`', open + 1);
    if (close == std::string::npos) break;
    words.insert(cell.substr(open + 1, close - open - 1));
    // Continues after the closing backquote. Otherwise that one would be taken as the next
    // opening, and in "`on` or `off`" the text " or " would count as a word.
    open = close + 1;
  }
  return words;
}

// The README's table names every setting the table reads, in its order,
// with exactly the words it accepts and its default; DUOVIEWCOLORS, which
// the viewer's colour file reads itself, comes first.
TEST(SettingRules, TheReadmeTableShowsTheSettingsWithTheirValuesAndDefaults) {
  const auto rows = readmeSettingRows();
  std::vector<std::string> readmeNames;
  for (const auto& row : rows) readmeNames.push_back(row.first);
  std::vector<std::string> codeNames{"DUOVIEWCOLORS"};
  for (const auto& rule : platform::settingRules()) codeNames.emplace_back(rule.name);
  // Has to stop the test on a difference: the search below uses its result unchecked and relies on
  // every rule having a row.
  ASSERT_EQ(readmeNames, codeNames);

  for (const auto& rule : platform::settingRules()) {
    const std::string& cell =
        std::find_if(rows.begin(), rows.end(), [&rule](const auto& row) { return row.first == rule.name; })->second;
    SCOPED_TRACE(std::string(rule.name) + ": " + cell);
    if (!rule.defaultValue.empty()) {
      const std::string value(rule.defaultValue);
      // Three spellings count: the quoted word followed by "(default", the quoted word inside the
      // brackets, or the bare value ended by a semicolon. The semicolon keeps a default of 10 from
      // matching a cell that says 100.
      const bool shown = cell.find("`" + value + "` (default") != std::string::npos ||
                         cell.find("(default `" + value + "`") != std::string::npos ||
                         cell.find("(default " + value + ";") != std::string::npos;
      EXPECT_TRUE(shown) << "the default " << value << " is not shown";
    } else {
      EXPECT_EQ(cell.find("default"), std::string::npos) << "a setting without a default shows one";
    }
    if (rule.words.empty()) continue;
    // Compared as sets, so order and repeats in the cell don't matter, but anything else put in
    // backquotes there fails the test.
    EXPECT_EQ(quotedWords(cell), std::set<std::string>(rule.words.begin(), rule.words.end()));
  }
}

}  // namespace
