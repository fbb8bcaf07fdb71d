// The display settings read from the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace {

using platform::Adapter;
using platform::DisplayKind;

// One environment variable for the case: unset, or set to a value (maybe empty).
struct Variable {
  const char* name;
  std::optional<std::string> value;
};

void applyEnvironment(std::initializer_list<Variable> variables) {
  for (const char* name :
       {"DUOVIEWDISPLAY", "DUOVIEWADAPTER", "DUOVIEWKEYS", "DUOVIEWSNAPSHOTS", "DUOVIEWSCALE", "DUOVIEWMOUSE"})
    unsetenv(name);
  for (const auto& variable : variables)
    if (variable.value) setenv(variable.name, variable.value->c_str(), 1);
}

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
    SCOPED_TRACE(std::string(c.variable.name) + "=" + c.variable.value.value_or("(unset)"));
    applyEnvironment({c.variable});
    std::string error;
    const auto settings = platform::settingsFromEnvironment(error);
    ASSERT_TRUE(settings.has_value()) << error;
    EXPECT_EQ(settings->display, c.display);
    EXPECT_EQ(settings->adapter, c.adapter);
    EXPECT_FALSE(settings->keysFile.has_value());
    EXPECT_FALSE(settings->snapshotDir.has_value());
  }
}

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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    applyEnvironment({c.variable});
    std::string error;
    EXPECT_FALSE(platform::settingsFromEnvironment(error).has_value());
    EXPECT_EQ(error, c.message);
  }
}

// The window's scaling and mouse: defaults when unset or empty.
TEST(DisplaySettings, ScaleAndMouseValues) {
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
  EXPECT_EQ(settings->keysFile, "/some/keys");
  EXPECT_EQ(settings->snapshotDir, "shots dir");

  applyEnvironment({{"DUOVIEWKEYS", ""}, {"DUOVIEWSNAPSHOTS", ""}});
  settings = platform::settingsFromEnvironment(error);
  ASSERT_TRUE(settings.has_value()) << error;
  EXPECT_FALSE(settings->keysFile.has_value());
  EXPECT_FALSE(settings->snapshotDir.has_value());
}

}  // namespace
