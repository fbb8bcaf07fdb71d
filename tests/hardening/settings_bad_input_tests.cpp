// The viewer's own environment settings set wrong: a key file that cannot
// be read, a snapshot directory that cannot be written, display and adapter
// names it does not know. Each is one line on standard error naming the
// variable, nothing on standard output, exit code 4 and no snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/png_read.h"
#include "tests/support/process.h"
#include "tests/support/program_runs.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::TempDir;

const std::string figureText = "5000\n1\n2\n-600 0 0 M\n600 0 0 L\n";

// "/screen-0001.png" for 1.
std::string snapshotName(std::size_t number) {
  std::string digits = std::to_string(number);
  digits.insert(0, digits.size() < 4 ? 4 - digits.size() : 0, '0');
  return "/screen-" + digits + ".png";
}

bool holdsSnapshot(const std::string& dir) {
  std::error_code ignored;
  if (!std::filesystem::is_directory(dir, ignored)) return false;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().starts_with("screen-")) return true;
  return false;
}

TEST(ViewerSettings, SettingsThatCannotBeHonouredExit4BeforeDrawing) {
  TempDir dir;
  const std::string figure = dir.file("figure.fig");
  testing_support::writeFile(figure, figureText);
  const std::string plain = dir.file("plain");
  testing_support::writeFile(plain, "q");

  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;  // over the good headless set-up
    std::set<std::string> named;                           // one of these is named
    std::string message = {};                              // when given: the whole line after "duoview: "
  };
  const Case cases[] = {
      {"key file missing", {{"DUOVIEWKEYS", dir.file("missing-keys")}}, {"DUOVIEWKEYS"}},
      {"key file is a directory", {{"DUOVIEWKEYS", dir.path()}}, {"DUOVIEWKEYS"}},
      {"key file under a regular file", {{"DUOVIEWKEYS", plain + "/keys"}}, {"DUOVIEWKEYS"}},
      {"key file in a missing directory", {{"DUOVIEWKEYS", "/nonexistent/keys"}}, {"DUOVIEWKEYS"}},
      // The whole message, for each kind of setting.
      {"key file missing, exactly",
       {{"DUOVIEWKEYS", dir.file("missing")}},
       {"DUOVIEWKEYS"},
       "DUOVIEWKEYS: cannot read " + dir.file("missing") + ": No such file or directory"},
      {"key file is a directory, exactly",
       {{"DUOVIEWKEYS", dir.path()}},
       {"DUOVIEWKEYS"},
       "DUOVIEWKEYS: cannot read " + dir.path() + ": Is a directory"},
      {"snapshots into a regular file, exactly",
       {{"DUOVIEWSNAPSHOTS", plain}},
       {"DUOVIEWSNAPSHOTS"},
       "DUOVIEWSNAPSHOTS: cannot create directory " + plain + ": Not a directory"},
      {"snapshots under a regular file, exactly",
       {{"DUOVIEWSNAPSHOTS", plain + "/sub"}},
       {"DUOVIEWSNAPSHOTS"},
       "DUOVIEWSNAPSHOTS: cannot create directory " + plain + "/sub: Not a directory"},
      // A directory that exists but takes no files (even for root).
      {"snapshots into /proc/self, exactly",
       {{"DUOVIEWSNAPSHOTS", "/proc/self"}},
       {"DUOVIEWSNAPSHOTS"},
       "DUOVIEWSNAPSHOTS: cannot write into /proc/self: No such file or directory"},
      {"display unknown, exactly",
       {{"DUOVIEWDISPLAY", "tty"}},
       {"DUOVIEWDISPLAY"},
       "DUOVIEWDISPLAY: unknown value \"tty\" (use window or headless)"},
      {"adapter unknown, exactly",
       {{"DUOVIEWADAPTER", "hercules"}},
       {"DUOVIEWADAPTER"},
       "DUOVIEWADAPTER: unknown value \"hercules\" (use vga, ega or none)"},
      // A directory that cannot be made.
      {"snapshots under a regular file", {{"DUOVIEWSNAPSHOTS", plain + "/shots"}}, {"DUOVIEWSNAPSHOTS"}},
      {"snapshots deep under a regular file", {{"DUOVIEWSNAPSHOTS", plain + "/a/b"}}, {"DUOVIEWSNAPSHOTS"}},
      {"snapshots into a regular file", {{"DUOVIEWSNAPSHOTS", plain}}, {"DUOVIEWSNAPSHOTS"}},
      // Kernel file systems refuse a new directory, also for root.
      {"snapshots under /proc", {{"DUOVIEWSNAPSHOTS", "/proc/duoview-shots"}}, {"DUOVIEWSNAPSHOTS"}},
      {"snapshots under /sys", {{"DUOVIEWSNAPSHOTS", "/sys/duoview-shots"}}, {"DUOVIEWSNAPSHOTS"}},
      // Values are matched exactly: no other case, no blanks.
      {"display unknown", {{"DUOVIEWDISPLAY", "hologram"}}, {"DUOVIEWDISPLAY"}},
      {"display in capitals", {{"DUOVIEWDISPLAY", "HEADLESS"}}, {"DUOVIEWDISPLAY"}},
      {"display with a blank", {{"DUOVIEWDISPLAY", "headless "}}, {"DUOVIEWDISPLAY"}},
      {"display with a line end", {{"DUOVIEWDISPLAY", "headless\nwindow"}}, {"DUOVIEWDISPLAY"}},
      {"adapter unknown", {{"DUOVIEWADAPTER", "cga"}}, {"DUOVIEWADAPTER"}},
      {"adapter in capitals", {{"DUOVIEWADAPTER", "VGA"}}, {"DUOVIEWADAPTER"}},
      {"adapter as a number", {{"DUOVIEWADAPTER", "0"}}, {"DUOVIEWADAPTER"}},
      // A line end in a value or path must not break the one line.
      {"missing key file with a line end in its name", {{"DUOVIEWKEYS", dir.file("missing\nkeys")}}, {"DUOVIEWKEYS"}},
      {"snapshots under a regular file, a line end in the name",
       {{"DUOVIEWSNAPSHOTS", plain + "/a\nb"}},
       {"DUOVIEWSNAPSHOTS"}},
      // Two wrong at once: still one line.
      {"display and adapter unknown",
       {{"DUOVIEWDISPLAY", "x"}, {"DUOVIEWADAPTER", "y"}},
       {"DUOVIEWDISPLAY", "DUOVIEWADAPTER"}},
      // A bad setting stops the viewer even where no graphics would come.
      {"no adapter and a missing key file",
       {{"DUOVIEWADAPTER", "none"}, {"DUOVIEWKEYS", dir.file("missing-keys")}},
       {"DUOVIEWKEYS"}},
  };
  for (const Case& c : cases) {
    const auto outcome = testing_support::runViewer(dir.path(), {figure, "6q", std::nullopt, c.env});
    const ProcessResult& result = outcome.process;
    const std::string& shots = outcome.snapshotDir;

    EXPECT_EQ(result.exitCode, 4) << c.what;
    EXPECT_EQ(result.out, "") << c.what;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << c.what << ": " << result.err;
    EXPECT_TRUE(result.err.ends_with("\n")) << c.what << ": " << result.err;
    const bool named = std::any_of(c.named.begin(), c.named.end(),
                                   [&](const std::string& name) { return result.err.find(name) != std::string::npos; });
    EXPECT_TRUE(named) << c.what << ": " << result.err;
    EXPECT_TRUE(c.message.empty() || result.err == "duoview: " + c.message + "\n") << c.what << ": " << result.err;
    EXPECT_FALSE(holdsSnapshot(shots)) << c.what << ": a snapshot was written";
  }
  EXPECT_EQ(testing_support::readFile(plain), "q") << "the regular file was changed";
}

TEST(ViewerSettings, MissingSnapshotDirectoriesAreCreated) {
  const struct {
    const char* what;
    std::string dir;  // relative to the working directory
    std::string keys;
    std::size_t snapshots;
  } cases[] = {
      {"nested three deep", "a/b/c", "6q", 2},
      {"with a trailing slash", "d/e/", "q", 1},
      {"dot components", "./f/../g/h", "q", 1},
      // An empty key file is Esc at once: only the first frame.
      {"empty key file", "i/j", "", 1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string figure = dir.file("figure.fig");
    testing_support::writeFile(figure, figureText);
    const ProcessResult result =
        testing_support::runViewer(dir.path(), {figure, c.keys, std::nullopt, {{"DUOVIEWSNAPSHOTS", c.dir}}}).process;
    EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.err;
    EXPECT_EQ(result.err, "") << c.what;
    const std::string shots = dir.file(c.dir);
    for (std::size_t i = 1; i <= c.snapshots; ++i) {
      const std::string name = snapshotName(i);
      ASSERT_TRUE(std::filesystem::exists(shots + name)) << c.what << name;
      const auto image = testing_support::readIndexedPng(shots + name);
      EXPECT_EQ(image.width, 640) << c.what;
      EXPECT_EQ(testing_support::pixelValues(image), (std::set<int>{0, 1, 4, 5})) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(shots + snapshotName(c.snapshots + 1))) << c.what;
    // Nothing but the snapshots: the write check leaves no file behind.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(shots)) ++files;
    EXPECT_EQ(files, c.snapshots) << c.what;
  }
}

}  // namespace
