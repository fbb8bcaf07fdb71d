// The user's documents against the code: a setting the viewer reads but the
// README or the man page never names is one a user cannot find.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "tests/support/desktop.h"
#include "tests/support/process.h"

namespace {

using desktop_testing::sourcePath;
namespace fs = std::filesystem;

// Every DUOVIEW... variable that the viewer's sources name as a whole
// string: the platform's table of settings and the colour file's lookup.
std::set<std::string> settingsNamedIn(std::initializer_list<const char*> dirs) {
  const std::regex lookup(R"re("(DUOVIEW[A-Z]+)")re");
  std::set<std::string> names;
  for (const char* dir : dirs) {
    for (const auto& entry : fs::directory_iterator(sourcePath(dir))) {
      if (entry.path().extension() != ".cpp") continue;
      const std::string text = testing_support::readFile(entry.path().string());
      for (std::sregex_iterator it(text.begin(), text.end(), lookup), end; it != end; ++it) names.insert((*it)[1]);
    }
  }
  return names;
}

std::set<std::string> settingsTheViewerReads() { return settingsNamedIn({"platform", "viewer"}); }

TEST(Docs, EverySettingTheViewerReadsIsNamedInTheReadmeAndTheManPage) {
  const auto names = settingsTheViewerReads();
  // The scan itself must see the settings we know of, or it proves nothing.
  ASSERT_TRUE(names.count("DUOVIEWCOLORS") && names.count("DUOVIEWKEYS")) << "no settings found in the sources";
  const std::string readme = testing_support::readFile(sourcePath("README.md"));
  const std::string manPage = testing_support::readFile(sourcePath("docs/duoview.1"));
  for (const auto& name : names) {
    EXPECT_NE(readme.find("`" + name + "`"), std::string::npos) << name << " is not in README.md";
    EXPECT_NE(manPage.find(".B " + name + "\n"), std::string::npos) << name << " has no entry in docs/duoview.1";
  }
}

// duoview-open's own settings (its cache) in the README and its man page.
TEST(Docs, EverySettingOfDuoviewOpenIsNamedInTheReadmeAndItsManPage) {
  auto names = settingsNamedIn({"launcher"});
  for (const auto& name : settingsTheViewerReads()) names.erase(name);
  ASSERT_TRUE(names.count("DUOVIEWCACHESIZE")) << "no settings found in the sources";
  const std::string readme = testing_support::readFile(sourcePath("README.md"));
  const std::string manPage = testing_support::readFile(sourcePath("docs/duoview-open.1"));
  for (const auto& name : names) {
    EXPECT_NE(readme.find("`" + name + "`"), std::string::npos) << name << " is not in README.md";
    EXPECT_NE(manPage.find(".B " + name + "\n"), std::string::npos) << name << " has no entry in docs/duoview-open.1";
  }
}

// The man page names each bundled figure and preset by its installed path,
// so a file added to either directory is a file the user is told about.
TEST(Docs, EveryBundledFigureAndPresetIsNamedInTheManPage) {
  const std::string manPage = testing_support::readFile(sourcePath("docs/duoview.1"));
  for (const char* dir : {"figures", "presets"}) {
    const auto files = desktop_testing::filesIn(dir);
    ASSERT_FALSE(files.empty()) << dir;
    for (const auto& file : files)
      EXPECT_NE(manPage.find(".I /usr/share/duoview/" + std::string(dir) + "/" + file + "\n"), std::string::npos)
          << dir << "/" << file << " is not named in docs/duoview.1";
  }
}

}  // namespace
