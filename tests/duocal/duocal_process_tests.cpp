// duocal run as a process, headless with its keys from a key file as the
// viewer takes them: each step's screen pixel by pixel, scripted sessions
// whose colour file the viewer's own reader and the viewer itself apply,
// the start from a preset or a file, and leaving without writing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "duocal/calibration.h"
#include "duocal/pages.h"
#include "figure/text_input.h"
#include "platform/screen/graphics.h"
#include "tests/support/desktop.h"
#include "tests/support/gif_read.h"
#include "tests/support/png_read.h"
#include "tests/support/process.h"
#include "tests/support/program_runs.h"
#include "viewer/display_setup.h"

namespace {

namespace fs = std::filesystem;
using duocal::Palette;
using duocal::Rgb6;
using duocal::Step;
using namespace std::string_literals;
using testing_support::IndexedImage;
using testing_support::ProcessResult;
using testing_support::TempDir;

struct DuocalRun {
  ProcessResult process;
  std::vector<IndexedImage> snapshots;
};

// duocal in `dir`, headless, with `keys` as its key file and every page it
// waits at as a snapshot.
DuocalRun duocal(const TempDir& dir, const std::string& keys, std::vector<std::string> args = {},
                 std::vector<std::pair<std::string, std::string>> env = {}) {
  testing_support::writeFile(dir.file("keys"), keys);
  fs::remove_all(dir.file("pages"));
  testing_support::ProcessOptions options;
  options.args = std::move(args);
  options.workDir = dir.path();
  options.env = {
      {"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWKEYS", dir.file("keys")}, {"DUOVIEWSNAPSHOTS", dir.file("pages")}};
  options.env.insert(options.env.end(), env.begin(), env.end());
  options.unsetEnv = {"DUOVIEWADAPTER"};
  if (env.empty()) options.unsetEnv.push_back("DUOVIEWCOLORS");
  // A layout of separate pictures would show no leak: duocal keeps the anaglyph.
  options.env.emplace_back("DUOVIEWSTEREO", "side-by-side");
  DuocalRun run{testing_support::runProcess(testing_support::programPath("duocal"), options), {}};
  for (int number = 1; fs::exists(testing_support::snapshotPath(dir.file("pages"), number)); ++number)
    run.snapshots.push_back(testing_support::readIndexedPng(testing_support::snapshotPath(dir.file("pages"), number)));
  return run;
}

// The viewer's colours without a colour file.
const Palette viewerColours{{0, 0, 0}, {42, 0, 0}, {0, 0, 42}, {42, 0, 42}, {42, 42, 42}};

// The palette the viewer's own colour-file reader gives for `path`, in the
// file's order.
Palette readByTheViewer(const std::string& path) {
  platform::GraphicsKit kit(platform::Adapter::vga);
  int driver = platform::vgaDriver;
  int mode = platform::vgaHiMode;
  kit.initgraph(&driver, &mode, "");
  const std::string bytes = testing_support::readFile(path);
  figure::TextInput input(bytes);
  viewer::loadColours(input, kit);
  const auto shown = kit.shownColours();
  return {shown[0], shown[4], shown[1], shown[5], shown[7]};
}

testing_support::Rgb8 widened(const Rgb6& colour) {
  return {platform::widenComponent(colour.red), platform::widenComponent(colour.green),
          platform::widenComponent(colour.blue)};
}

// The page a headless kit shows for `step`: its instructions as console
// text, and the pattern's rectangles each setting its planes.
std::vector<std::uint8_t> expectedPage(Step step, const Palette& palette) {
  platform::GraphicsKit kit(platform::Adapter::vga);
  int driver = platform::vgaDriver;
  int mode = platform::vgaHiMode;
  kit.initgraph(&driver, &mode, "");
  kit.drawConsoleText(duocal::instructionsOf(step, palette));
  std::vector<std::uint8_t> page(kit.screen().pixels().begin(), kit.screen().pixels().end());
  for (const auto& patch : duocal::patternOf(step))
    for (int y = patch.y; y < patch.y + patch.height; ++y)
      for (int x = patch.x; x < patch.x + patch.width; ++x) page[static_cast<std::size_t>(y) * 640 + x] |= patch.planes;
  return page;
}

std::set<int> valuesIn(const IndexedImage& image, int top, int bottom) {
  std::set<int> values;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < image.width; ++x) values.insert(image.at(x, y));
  return values;
}

TEST(Duocal, EachStepShowsItsPatternInTheColoursAsTheyStand) {
  TempDir dir;
  // Through every step and back to the first, then Esc: nothing written.
  // Recorded too, which in a side-by-side layout would be twice as wide.
  const DuocalRun run = duocal(dir, "\r\r\r\r\b\b\b\b\x1b", {},
                               {{"DUOVIEWRECORD", dir.file("pages.gif")}, {"DUOVIEWCOLORS", dir.file("none")}});
  EXPECT_EQ(testing_support::readGif(dir.file("pages.gif")).width, 640);
  EXPECT_EQ(run.process.exitCode, 1) << run.process.err;
  EXPECT_EQ(run.process.err, "duocal: left without writing a colour file\n");
  EXPECT_FALSE(fs::exists(dir.file("colors")));
  ASSERT_EQ(run.snapshots.size(), 9u);
  const Step steps[] = {Step::nullLeft, Step::nullRight,  Step::background, Step::balance, Step::finish,
                        Step::balance,  Step::background, Step::nullRight,  Step::nullLeft};
  // What the bars (below the text) and the patch row show at each step: each
  // eye's own colour where it is nulled, both where they are compared, the
  // overlap only where the pictures cross in the result.
  const auto barValues = [](Step step) -> std::set<int> {
    switch (step) {
      case Step::nullLeft:
        return {0, 4};
      case Step::nullRight:
        return {0, 1};
      case Step::background:
      case Step::balance:
        return {0, 1, 4};
      case Step::finish:
        break;
    }
    return {0, 1, 4, 5};
  };
  for (std::size_t i = 0; i < run.snapshots.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const IndexedImage& page = run.snapshots[i];
    ASSERT_EQ(page.width, 640);
    ASSERT_EQ(page.height, 480);
    EXPECT_EQ(page.indices, expectedPage(steps[i], viewerColours));
    EXPECT_EQ(valuesIn(page, duocal::textRows * 16, duocal::patternTop), std::set<int>{0});
    EXPECT_EQ(valuesIn(page, duocal::patternTop, 392), barValues(steps[i]));
    // Left, right and both, at the bottom of every page.
    EXPECT_EQ(page.at(120, 430), 4);
    EXPECT_EQ(page.at(320, 430), 1);
    EXPECT_EQ(page.at(520, 430), 5);
    ASSERT_GE(page.palette.size(), 8u);
    EXPECT_EQ(page.palette[0], widened(viewerColours.background));
    EXPECT_EQ(page.palette[4], widened(viewerColours.left));
    EXPECT_EQ(page.palette[1], widened(viewerColours.right));
    EXPECT_EQ(page.palette[5], widened(viewerColours.overlap));
    EXPECT_EQ(page.palette[7], widened(viewerColours.text));
  }
}

// A whole session from a key file: the file it writes is read back by the
// viewer's own reader to the palette the keys made, and the viewer shows
// its pictures in those colours.
TEST(Duocal, AScriptedSessionWritesAFileTheViewerApplies) {
  TempDir dir;
  // Left: red +10 +1, green +2. Right: blue +10 (clamps at 52), red +1.
  // Background: blue +1. Balance: the right picture one darker. Enter writes.
  const DuocalRun run = duocal(dir, "Qqww\rEq\re\rs\r\r", {"-o", "mine.colors", "--glasses", "red/blue"});
  ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
  EXPECT_EQ(run.process.err, "");
  EXPECT_EQ(run.snapshots.size(), 13u);  // one a key
  const Rgb6 left{53, 2, 0};
  const Rgb6 right = duocal::stepBrightness({1, 0, 52}, -1);
  const Palette expected{{0, 0, 1}, left, right, duocal::derivedOverlap(left, right), {42, 42, 42}};
  EXPECT_EQ(right, (Rgb6{1, 0, 51}));
  EXPECT_EQ(readByTheViewer(dir.file("mine.colors")), expected);
  const std::string text = testing_support::readFile(dir.file("mine.colors"));
  EXPECT_EQ(text, duocal::colourFileText(expected, "red/blue"));
  EXPECT_NE(text.find("# red/blue glasses"), std::string::npos);
  EXPECT_EQ(run.process.out, "Colours for red/blue glasses written to mine.colors.\nUse them with:\n  DUOVIEWCOLORS='" +
                                 fs::canonical(dir.file("mine.colors")).string() + "' duoview FIGURE\n");

  // The viewer itself, told of the file as the message says.
  testing_support::ViewerInput input;
  input.figurePath = desktop_testing::sourcePath("figures/cube.fig");
  input.env = {{"DUOVIEWCOLORS", dir.file("mine.colors")}};
  const auto viewer = testing_support::runViewer(dir.path(), input);
  const auto frames = testing_support::readSnapshots(viewer);
  ASSERT_FALSE(frames.empty()) << viewer.process.err;
  const IndexedImage& frame = frames.back();
  EXPECT_EQ(frame.palette[4], widened(left));
  EXPECT_EQ(frame.palette[1], widened(right));
  EXPECT_EQ(frame.palette[5], widened(expected.overlap));
  EXPECT_EQ(frame.palette[0], widened(expected.background));
}

TEST(Duocal, StartsFromAPresetOrAColourFileAndKeepsItsGlasses) {
  TempDir dir;
  const auto preset = readByTheViewer(desktop_testing::sourcePath("presets/red-cyan.colors"));
  const struct {
    std::vector<std::string> args;
    std::string glasses;
  } cases[] = {
      {{"red-cyan"}, "red/cyan"},
      {{"red-cyan.colors"}, "red/cyan"},
      {{desktop_testing::sourcePath("presets/red-cyan.colors")}, "red/cyan"},
      {{"red-cyan", "-g", "my own"}, "my own"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    fs::remove(dir.file("colors"));
    const DuocalRun run = duocal(dir, "\r\r\r\r\r", c.args);
    ASSERT_EQ(run.process.exitCode, 0) << run.process.err;
    ASSERT_FALSE(run.snapshots.empty());
    EXPECT_EQ(run.snapshots[0].palette[4], widened(preset.left));
    EXPECT_EQ(run.snapshots[0].palette[1], widened(preset.right));
    EXPECT_EQ(readByTheViewer(dir.file("colors")), preset);
    EXPECT_NE(testing_support::readFile(dir.file("colors")).find("# " + c.glasses + " glasses, calibrated"),
              std::string::npos);
  }
  // Without a start: the colour file the viewer would read, colors here
  // before DUOVIEWCOLORS, as duoview looks for it.
  TempDir plain;
  const std::string redCyan = desktop_testing::sourcePath("presets/red-cyan.colors");
  const DuocalRun fromEnvironment = duocal(plain, "\r\r\r\r\r", {"-o", "out.colors"}, {{"DUOVIEWCOLORS", redCyan}});
  ASSERT_EQ(fromEnvironment.process.exitCode, 0) << fromEnvironment.process.err;
  EXPECT_EQ(readByTheViewer(plain.file("out.colors")), preset);
  EXPECT_NE(testing_support::readFile(plain.file("out.colors")).find("# red/cyan glasses"), std::string::npos);
  testing_support::writeFile(plain.file("colors"), "0 0 0  50 0 0  0 0 50\n");
  const DuocalRun fromHere = duocal(plain, "\r\r\r\r\r", {"-o", "out.colors"}, {{"DUOVIEWCOLORS", redCyan}});
  ASSERT_EQ(fromHere.process.exitCode, 0) << fromHere.process.err;
  EXPECT_EQ(readByTheViewer(plain.file("out.colors")).left, (Rgb6{50, 0, 0}));
  EXPECT_NE(testing_support::readFile(plain.file("out.colors")).find("# red/blue glasses"), std::string::npos);

  // A start that is neither: exit 2, before any screen.
  const DuocalRun unknown = duocal(dir, "\r\r\r\r\r", {"no-such-glasses"});
  EXPECT_EQ(unknown.process.exitCode, 2);
  EXPECT_EQ(unknown.process.err, "duocal: no colour file or preset no-such-glasses\n");
  EXPECT_TRUE(unknown.snapshots.empty());
  // Starts that are no colour file: read no further than a colour file can be.
  const struct {
    std::string start, err;
  } refused[] = {
      {"/dev/zero", "duocal: cannot read /dev/zero: larger than a colour file can be (1 MiB)\n"},
      {dir.path(), "duocal: cannot read " + dir.path() + ": Is a directory\n"},
  };
  for (const auto& c : refused) {
    const DuocalRun run = duocal(dir, "\r\r\r\r\r", {c.start});
    EXPECT_EQ(run.process.exitCode, 2);
    EXPECT_EQ(run.process.err, c.err);
    EXPECT_TRUE(run.snapshots.empty());
  }
}

TEST(Duocal, LeavingWritesNothingAndAnOutputThatIsNoFileIsWrittenThrough) {
  TempDir dir;
  testing_support::writeFile(dir.file("colors"), "earlier");
  // The key file runs out: the end of a key file is Esc, as for the viewer.
  const DuocalRun left = duocal(dir, "qqq\r");
  EXPECT_EQ(left.process.exitCode, 1);
  EXPECT_EQ(testing_support::readFile(dir.file("colors")), "earlier");

  // A symlink stays one: what it points to gets the colours.
  testing_support::writeFile(dir.file("target"), "old");
  fs::create_symlink(dir.file("target"), dir.file("link"));
  const DuocalRun linked = duocal(dir, "\r\r\r\r\r", {"-o", "link"});
  EXPECT_EQ(linked.process.exitCode, 0) << linked.process.err;
  EXPECT_TRUE(fs::is_symlink(dir.file("link")));
  EXPECT_EQ(readByTheViewer(dir.file("target")), viewerColours);

  // A directory that cannot take the file: exit 3 and one line.
  const DuocalRun failed = duocal(dir, "\r\r\r\r\r", {"-o", dir.file("missing/colors")});
  EXPECT_EQ(failed.process.exitCode, 3);
  EXPECT_TRUE(failed.process.err.starts_with("duocal: cannot write ")) << failed.process.err;
  EXPECT_EQ(failed.process.err.find('\n'), failed.process.err.size() - 1);
}

// Where no colours can be tuned: one line that says why, exit 3, no file.
TEST(Duocal, WithoutAVgaScreenOrAWindowItSaysWhy) {
  TempDir dir;
  const struct {
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> unset;
    std::string err;  // its beginning
  } cases[] = {
      {{{"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWADAPTER", "ega"}},
       {},
       "duocal: needs a VGA screen: the colours are its DAC registers\n"},
      {{{"DUOVIEWDISPLAY", "window"}},
       {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "DUOVIEWADAPTER"},
       "duocal: cannot open a window: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    testing_support::ProcessOptions options;
    options.workDir = dir.path();
    options.env = c.env;
    options.unsetEnv = c.unset;
    options.unsetEnv.push_back("DUOVIEWKEYS");
    const auto run = testing_support::runProcess(testing_support::programPath("duocal"), options);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(fs::exists(dir.file("colors")));
  }
}

}  // namespace
