// The SDL window under a private Xvfb server: what it shows, compared pixel
// for pixel with the headless snapshot of the same screen, and the keys it
// delivers when xdotool types into it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/support/display.h"
#include "tests/support/png_read.h"
#include "tests/support/process.h"

namespace {

using display_testing::BackgroundProcess;
using display_testing::mismatchesAtIntegerScale;
using display_testing::RgbImage;
using display_testing::StdinKind;
using display_testing::WindowGeometry;
using testing_support::IndexedImage;
using testing_support::Rgb8;
using testing_support::TempDir;
using namespace std::chrono_literals;

const Rgb8 black{0, 0, 0};

bool sameScreen(const IndexedImage& a, const IndexedImage& b) {
  return a.width == b.width && a.height == b.height && a.indices == b.indices && a.palette == b.palette;
}

// The first snapshot of a headless probe run.
IndexedImage headlessSnapshot(const std::vector<std::string>& args, const TempDir& dir,
                              const std::vector<std::pair<std::string, std::string>>& env = {}) {
  testing_support::ProcessOptions options;
  options.args = args;
  options.unsetEnv = {"DUOVIEWKEYS", "DUOVIEWADAPTER"};
  options.env = {{"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWSNAPSHOTS", dir.file("headless")}};
  options.env.insert(options.env.end(), env.begin(), env.end());
  const auto result = testing_support::runProcess(display_testing::probePath(), options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return testing_support::readIndexedPng(dir.file("headless/screen-0001.png"));
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto missing = display_testing::missingWindowTool()) GTEST_SKIP() << *missing << " is not installed";
    server_ = std::make_unique<display_testing::XvfbServer>();
    ASSERT_TRUE(server_->running()) << server_->failure();
  }

  const std::string& display() const { return server_->display(); }

  std::unique_ptr<BackgroundProcess> startProbe(const std::string& title, std::vector<std::string> actions,
                                                std::vector<std::pair<std::string, std::string>> env = {},
                                                StdinKind input = StdinKind::pipe) {
    BackgroundProcess::Options options;
    options.args = {"--title", title};
    options.args.insert(options.args.end(), actions.begin(), actions.end());
    options.env = display_testing::windowEnvironment(display());
    options.env.emplace_back("DUOVIEWSNAPSHOTS", dir_.file("window"));
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.unsetEnv = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "DUOVIEWKEYS", "DUOVIEWADAPTER"};
    options.input = input;
    return std::make_unique<BackgroundProcess>(display_testing::probePath(), options);
  }

  WindowGeometry waitForWindow(const std::string& title) {
    const auto window = display_testing::findWindow(display(), title);
    EXPECT_TRUE(window.has_value()) << "no window titled " << title;
    return window.value_or(WindowGeometry{});
  }

  // Takes screenshots until `mismatches` counts none (the window may not
  // have been presented yet) or the patience runs out; the last count.
  template <typename Count>
  long settledMismatches(Count mismatches) {
    const long last = display_testing::settledMismatches(
        display(), dir_.file("shot.ppm"), [&](const display_testing::RgbImage& shot) { return mismatches(shot); });
    return last;
  }

  void typeInto(const WindowGeometry& window, const std::vector<std::string>& keys) {
    std::vector<std::string> args{"windowfocus", "--sync", window.id, "key", "--delay", "20"};
    args.insert(args.end(), keys.begin(), keys.end());
    ASSERT_TRUE(display_testing::xdotool(display(), args).has_value());
  }

  void closeWindow(const WindowGeometry& window) {
    testing_support::ProcessOptions options;
    options.args = {window.id};
    options.env = {{"DISPLAY", display()}};
    EXPECT_EQ(testing_support::runProcess(display_testing::closeWindowPath(), options).exitCode, 0);
  }

  TempDir dir_;

 private:
  std::unique_ptr<display_testing::XvfbServer> server_;
};

TEST_F(WindowTest, ShowsTheScreenPixelForPixelAtTheLargestIntegerScale) {
  const IndexedImage expected = headlessSnapshot({"open", "draw", "key"}, dir_);
  auto probe = startProbe("probe vga", {"open", "draw", "until-q"});
  const WindowGeometry window = waitForWindow("probe vga");
  // 1600 x 1200 holds the 640 x 480 picture twice, not three times.
  EXPECT_EQ(window.width, 1280);
  EXPECT_EQ(window.height, 960);
  EXPECT_EQ(settledMismatches([&](const RgbImage& shot) { return mismatchesAtIntegerScale(shot, window, expected); }),
            0);
  typeInto(window, {"q"});
  EXPECT_EQ(probe->waitForExit(), 0);
  EXPECT_EQ(probe->output(), "mode 640 480\nDisplay probe 0123456789\nkey 113\n");
  // Snapshots do not depend on the display.
  EXPECT_TRUE(sameScreen(testing_support::readIndexedPng(dir_.file("window/screen-0001.png")), expected));
}

TEST_F(WindowTest, IsPresentedAgainWhenExposed) {
  const IndexedImage expected = headlessSnapshot({"open", "draw", "key"}, dir_);
  auto probe = startProbe("probe expose", {"open", "draw", "until-q"});
  const WindowGeometry window = waitForWindow("probe expose");
  ASSERT_EQ(settledMismatches([&](const RgbImage& shot) { return mismatchesAtIntegerScale(shot, window, expected); }),
            0);
  // Without a window manager nothing keeps an unmapped window's content:
  // only presenting again on the expose brings the picture back.
  ASSERT_TRUE(display_testing::xdotool(display(), {"windowunmap", "--sync", window.id}).has_value());
  ASSERT_TRUE(display_testing::xdotool(display(), {"windowmap", "--sync", window.id}).has_value());
  EXPECT_EQ(settledMismatches([&](const RgbImage& shot) { return mismatchesAtIntegerScale(shot, window, expected); }),
            0);
  typeInto(window, {"q"});
  EXPECT_EQ(probe->waitForExit(), 0);
}

TEST_F(WindowTest, ResizedWindowsLetterboxAtIntegerScaleAndScaleDownBelowOnce) {
  const IndexedImage expected = headlessSnapshot({"open", "draw", "key"}, dir_);
  auto probe = startProbe("probe resize", {"open", "draw", "until-q"});
  const WindowGeometry window = waitForWindow("probe resize");

  // Larger than once, smaller than twice: scale 1 with bars all round.
  ASSERT_TRUE(display_testing::xdotool(display(), {"windowsize", "--sync", window.id, "700", "500"}).has_value());
  const auto once = display_testing::windowGeometry(display(), window.id);
  ASSERT_TRUE(once.has_value());
  ASSERT_EQ(once->width, 700);
  EXPECT_EQ(settledMismatches([&](const RgbImage& shot) { return mismatchesAtIntegerScale(shot, *once, expected); }),
            0);

  // Below once: the whole picture at half size, bars left and right, each
  // window pixel one of the four screen pixels it stands for.
  ASSERT_TRUE(display_testing::xdotool(display(), {"windowsize", "--sync", window.id, "400", "240"}).has_value());
  const auto half = display_testing::windowGeometry(display(), window.id);
  ASSERT_TRUE(half.has_value());
  ASSERT_EQ(half->width, 400);
  const auto halfMismatches = [&](const RgbImage& shot) {
    long mismatches = 0;
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 400; ++x) {
        const Rgb8 got = shot.at(half->x + x, half->y + y);
        const int sx = (x - 40) * 2;
        if (sx < 0 || sx >= 640) {
          mismatches += got != black;
          continue;
        }
        bool found = false;
        for (int dy = 0; dy < 2 && !found; ++dy)
          for (int dx = 0; dx < 2 && !found; ++dx) found = expected.palette[expected.at(sx + dx, 2 * y + dy)] == got;
        mismatches += !found;
      }
    }
    return mismatches;
  };
  EXPECT_EQ(settledMismatches(halfMismatches), 0);
  typeInto(*half, {"q"});
  EXPECT_EQ(probe->waitForExit(), 0);
}

// The 350-line mode fills the same 4:3 window: every window row is one whole
// screen row (crisp, nothing blended), rows keep their order, and every
// screen row is shown.
TEST_F(WindowTest, TheEgaModeIsStretchedToFourByThreeWithWholeRows) {
  const IndexedImage expected = headlessSnapshot({"open", "draw", "key"}, dir_, {{"DUOVIEWADAPTER", "ega"}});
  ASSERT_EQ(expected.height, 350);
  auto probe = startProbe("probe ega", {"open", "draw", "until-q"}, {{"DUOVIEWADAPTER", "ega"}});
  const WindowGeometry window = waitForWindow("probe ega");
  ASSERT_EQ(window.width, 1280);
  ASSERT_EQ(window.height, 960);
  const auto rowMatches = [&](const RgbImage& shot, int windowRow, int screenRow) {
    for (int x = 0; x < 1280; ++x)
      if (shot.at(window.x + x, window.y + windowRow) != expected.palette[expected.at(x / 2, screenRow)]) return false;
    return true;
  };
  const auto mismatches = [&](const RgbImage& shot) {
    long bad = 0;
    std::vector<bool> shown(350, false);
    for (int y = 0; y < 960; ++y) {
      const int nearest = y * 350 / 960;
      bool matched = false;
      for (int r = std::max(0, nearest - 1); r <= std::min(349, nearest + 1); ++r) {
        if (rowMatches(shot, y, r)) {
          shown[static_cast<std::size_t>(r)] = true;
          matched = true;
        }
      }
      bad += !matched;
    }
    return bad + std::count(shown.begin(), shown.end(), false);
  };
  EXPECT_EQ(settledMismatches(mismatches), 0);
  typeInto(window, {"q"});
  EXPECT_EQ(probe->waitForExit(), 0);
  EXPECT_EQ(probe->output().rfind("mode 640 350\n", 0), 0u);
}

TEST_F(WindowTest, KeysArriveAsTheConsoleCodes) {
  const struct {
    std::vector<std::string> keys;  // xdotool key names
    std::vector<int> codes;
  } table[] = {
      {{"a", "shift+a", "7", "space", "asterisk", "plus", "minus", "slash", "period"},
       {97, 65, 55, 32, 42, 43, 45, 47, 46}},
      {{"Return", "KP_Enter", "Escape", "BackSpace", "Tab"}, {13, 13, 27, 8, 9}},
      {{"ctrl+a", "ctrl+c", "ctrl+z"}, {1, 3, 26}},
      {{"Home", "Up", "Prior", "Left", "Right", "End", "Down", "Next", "Insert", "Delete"},
       {0, 71, 0, 72, 0, 73, 0, 75, 0, 77, 0, 79, 0, 80, 0, 81, 0, 82, 0, 83}},
      // The keypad by scan code with NumLock off, and with it on (its "7"
      // and "." text is dropped); its operators as the characters they type.
      {{"KP_Home", "KP_Up", "KP_Prior", "KP_Left", "KP_Begin", "KP_Right", "KP_End", "KP_Down", "KP_Next", "KP_Insert",
        "KP_Delete"},
       {0, 71, 0, 72, 0, 73, 0, 75, 0, 76, 0, 77, 0, 79, 0, 80, 0, 81, 0, 82, 0, 83}},
      {{"Num_Lock", "KP_Home", "KP_Delete", "Num_Lock"}, {0, 71, 0, 83}},
      {{"KP_Add", "KP_Subtract", "KP_Multiply", "KP_Divide"}, {43, 45, 42, 47}},
      {{"F1", "F2", "F10"}, {0, 59, 0, 60, 0, 68}},
      // (Alt+F10, 0 and 113, would end the probe's loop like "q".)
      {{"shift+F1", "ctrl+F1", "alt+F1", "alt+F9", "shift+F10", "ctrl+F10"},
       {0, 84, 0, 94, 0, 104, 0, 112, 0, 93, 0, 103}},
      {{"alt+x", "alt+q", "alt+a", "alt+1", "alt+0"}, {0, 45, 0, 16, 0, 30, 0, 120, 0, 129}},
      {{"alt+minus", "alt+equal"}, {0, 130, 0, 131}},
      // Ctrl with the cursor keys that have a code on the 84-key keyboard,
      // from the cursor block and from the keypad.
      {{"ctrl+Left", "ctrl+Right", "ctrl+End", "ctrl+Next", "ctrl+Home", "ctrl+Prior"},
       {0, 115, 0, 116, 0, 117, 0, 118, 0, 119, 0, 132}},
      {{"ctrl+KP_Left", "ctrl+KP_Home", "ctrl+KP_Next"}, {0, 115, 0, 119, 0, 118}},
      // Keys and combinations only the enhanced keyboard has give nothing
      // (F11 and Alt+Enter, twice each, toggle full screen and back).
      {{"F11",      "F11",        "F12",         "alt+Return",  "alt+Return",    "alt+KP_Enter",  "alt+KP_Enter",
        "ctrl+Up",  "ctrl+Down",  "ctrl+Insert", "ctrl+Delete", "ctrl+KP_Up",    "ctrl+KP_Begin", "alt+Left",
        "alt+Home", "alt+Delete", "alt+KP_Left", "alt+KP_Home", "alt+BackSpace", "alt+Escape",    "ctrl+Tab"},
       {}},
      {{"ctrl+bracketleft", "ctrl+backslash", "ctrl+bracketright", "ctrl+6", "ctrl+minus", "ctrl+2"},
       {27, 28, 29, 30, 31, 0, 3}},
      {{"ctrl+Return", "ctrl+BackSpace", "shift+Tab", "ctrl+space"}, {10, 127, 0, 15, 32}},
      // Shift with the keypad: its scan codes, as without.
      {{"shift+KP_Home", "shift+KP_Delete"}, {0, 71, 0, 83}},
  };
  std::vector<std::string> keys;
  std::string expected = "mode 640 480\n";
  for (const auto& row : table) {
    keys.insert(keys.end(), row.keys.begin(), row.keys.end());
    for (int code : row.codes) expected += "key " + std::to_string(code) + "\n";
  }
  keys.push_back("q");
  expected += "key 113\n";

  auto probe = startProbe("probe keys", {"open", "until-q"});
  const WindowGeometry window = waitForWindow("probe keys");
  typeInto(window, keys);
  EXPECT_EQ(probe->waitForExit(), 0);
  EXPECT_EQ(probe->output(), expected);
}

TEST_F(WindowTest, ClosingTheWindowEndsThisReadAndEveryLaterOne) {
  auto probe = startProbe("probe close", {"open", "until-q", "keys", "2", "line", "5"});
  const WindowGeometry window = waitForWindow("probe close");
  typeInto(window, {"x"});
  ASSERT_TRUE(probe->waitForOutput("key 120\n"));
  closeWindow(window);
  EXPECT_EQ(probe->waitForExit(), 0);
  EXPECT_EQ(probe->output(), "mode 640 480\nkey 120\nkey -1\nkey -1\nkey -1\nline closed\n");
}

// Standard input is a pipe: the answer comes from it, and the window keeps
// living meanwhile, so closing it ends the wait.
TEST_F(WindowTest, ClosingTheWindowEndsALineReadFromAPipe) {
  auto probe = startProbe("probe pipe", {"open", "line", "20", "key"});
  const WindowGeometry window = waitForWindow("probe pipe");
  ASSERT_TRUE(probe->waitForOutput("mode 640 480\n"));
  closeWindow(window);
  EXPECT_EQ(probe->waitForExit(), 0);
  EXPECT_EQ(probe->output(), "mode 640 480\nline closed\nkey -1\n");
}

TEST_F(WindowTest, ALineFromAPipeIsReadWhileTheWindowShows) {
  auto probe = startProbe("probe pipe line", {"open", "line", "20"});
  waitForWindow("probe pipe line");
  probe->writeStdin("from the pipe\n");
  EXPECT_EQ(probe->waitForExit(), 0);
  EXPECT_EQ(probe->output(), "mode 640 480\nline [from the pipe]\n");
}

// With a terminal on standard input the answer is typed into the window and
// echoed there: the screen afterwards equals the final text written as
// console text.
TEST_F(WindowTest, ALineTypedIntoTheWindowIsEchoedAndEdited) {
  const struct {
    const char* what;
    std::vector<std::string> keys;
    const char* limit;
    std::string line;
    std::string echoed = line;  // the console echoes the whole typed line
  } cases[] = {
      {"backspace edits", {"1", "2", "a", "b", "BackSpace", "c", "Return"}, "10", "12ac"},
      {"backspace erases what it takes back", {"a", "b", "c", "BackSpace", "BackSpace", "Return"}, "10", "a"},
      {"backspace at the start does nothing", {"BackSpace", "x", "KP_Enter"}, "10", "x"},
      {"the limit cuts the answer, not the typing", {"a", "b", "c", "d", "e", "Return"}, "3", "abc", "abcde"},
      {"keypad digits type their digit with NumLock on",
       {"Num_Lock", "KP_Home", "KP_1", "Num_Lock", "Return"},
       "10",
       "71"},
      {"escape clears what was typed", {"a", "b", "Escape", "c", "Return"}, "10", "c"},
      {"escape on an empty line does nothing", {"Escape", "x", "y", "Return"}, "10", "xy"},
      {"escape then an empty answer", {"1", "2", "Escape", "Return"}, "10", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir caseDir;
    const IndexedImage expected = headlessSnapshot({"open", "write", c.echoed + "\n", "key"}, caseDir);
    const std::string title = std::string("probe typing ") + c.limit + c.line;
    for (const auto input : {StdinKind::terminal, StdinKind::devNull}) {
      SCOPED_TRACE(input == StdinKind::terminal ? "from a terminal" : "from /dev/null");
      TempDir runDir;
      const std::string shots = runDir.file("typed");
      auto probe = startProbe(title, {"open", "line", c.limit, "key"}, {{"DUOVIEWSNAPSHOTS", shots}}, input);
      const WindowGeometry window = waitForWindow(title);
      typeInto(window, c.keys);
      ASSERT_TRUE(probe->waitForOutput("line [" + c.line + "]\n")) << probe->output();
      typeInto(window, {"q"});
      EXPECT_EQ(probe->waitForExit(), 0);
      // The typed line is echoed on standard output too, line end and all.
      EXPECT_EQ(probe->output(), "mode 640 480\n" + c.echoed + "\nline [" + c.line + "]\nkey 113\n");
      EXPECT_TRUE(sameScreen(testing_support::readIndexedPng(shots + "/screen-0002.png"), expected));
    }
  }
}

// While an answer is typed a cursor blinks at the input position, an
// underline of the text colour in the window only: it comes and goes, and
// the snapshot of that wait has none.
TEST_F(WindowTest, ACursorBlinksWhereTheAnswerIsTyped) {
  auto probe = startProbe("probe cursor", {"open", "write", "Answer: ", "line", "10", "key"}, {}, StdinKind::devNull);
  const WindowGeometry window = waitForWindow("probe cursor");
  typeInto(window, {"1", "2"});
  // "Answer: 12" leaves the cursor in column 10 of row 0: at twice the
  // size, window columns 160..175, and the cell's two lowest lines are
  // window rows 28..31.
  const IndexedImage typed = headlessSnapshot({"open", "write", "Answer: 12", "key"}, dir_);
  const Rgb8 text = typed.palette[7];
  const auto underline = [&](const RgbImage& shot) {
    int lit = 0;
    for (int y = 28; y < 32; ++y)
      for (int x = 160; x < 176; ++x) lit += shot.at(window.x + x, window.y + y) == text;
    return lit;
  };
  bool seenOn = false;
  bool seenOff = false;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (!(seenOn && seenOff) && std::chrono::steady_clock::now() < deadline) {
    if (const auto shot = display_testing::screenshot(display(), dir_.file("cursor.ppm"))) {
      const int lit = underline(*shot);
      seenOn = seenOn || lit == 64;
      seenOff = seenOff || lit == 0;
    }
  }
  EXPECT_TRUE(seenOn);
  EXPECT_TRUE(seenOff);
  typeInto(window, {"Return", "q"});
  EXPECT_EQ(probe->waitForExit(), 0);
  EXPECT_EQ(probe->output(), "mode 640 480\nAnswer: 12\nline [12]\nkey 113\n");
  // The snapshot taken while the answer was read shows no cursor.
  EXPECT_TRUE(sameScreen(testing_support::readIndexedPng(dir_.file("window/screen-0001.png")),
                         headlessSnapshot({"open", "write", "Answer: ", "key"}, dir_)));
}

// Ctrl-C while an answer is typed ends the program as a break at the
// console did: exit code 255, the window gone, nothing more written.
TEST_F(WindowTest, CtrlCWhileALineIsTypedEndsWithExitCode255) {
  auto probe =
      startProbe("probe break", {"open", "write", "Answer: ", "line", "10", "write", "after"}, {}, StdinKind::devNull);
  const WindowGeometry window = waitForWindow("probe break");
  typeInto(window, {"1", "2", "ctrl+c"});
  EXPECT_EQ(probe->waitForExit(), 255) << probe->errors();
  EXPECT_EQ(probe->output(), "mode 640 480\nAnswer: ");
  EXPECT_FALSE(display_testing::windowGeometry(display(), window.id).has_value());
}

// A break is an interrupted run: a recording under way leaves neither its
// file nor its hidden temporary file, and an earlier file stays as it was.
TEST_F(WindowTest, CtrlCWhileALineIsTypedLeavesNoUnfinishedRecording) {
  TempDir recordings;
  const std::string gif = recordings.file("run.gif");
  testing_support::writeFile(gif, "earlier");
  auto probe = startProbe("probe break recorded", {"open", "write", "Answer: ", "key", "line", "10"},
                          {{"DUOVIEWRECORD", gif}}, StdinKind::devNull);
  const WindowGeometry window = waitForWindow("probe break recorded");
  typeInto(window, {"x", "1", "ctrl+c"});
  EXPECT_EQ(probe->waitForExit(), 255) << probe->errors();
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(recordings.path()))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"run.gif"});
  EXPECT_EQ(testing_support::readFile(gif), "earlier");
}

TEST_F(WindowTest, ClosingTheWindowWhileALineIsTypedEndsTheLine) {
  auto probe = startProbe("probe typing closed", {"open", "line", "10", "key"}, {}, StdinKind::terminal);
  const WindowGeometry window = waitForWindow("probe typing closed");
  typeInto(window, {"a", "b"});
  closeWindow(window);
  EXPECT_EQ(probe->waitForExit(), 0);
  EXPECT_EQ(probe->output(), "mode 640 480\nline closed\nkey -1\n");
}

// A desktop smaller than the picture: the window starts as the largest 4:3
// window that fits, not at a scale of 1 that would not fit.
TEST(SmallDesktop, TheWindowStartsAtTheLargestFourByThreeSizeThatFits) {
  if (const auto missing = display_testing::missingWindowTool()) GTEST_SKIP() << *missing << " is not installed";
  display_testing::XvfbServer server(600, 400);
  ASSERT_TRUE(server.running()) << server.failure();
  BackgroundProcess::Options options;
  options.args = {"--title", "probe small", "open", "until-q"};
  options.env = display_testing::windowEnvironment(server.display());
  options.unsetEnv = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "DUOVIEWKEYS", "DUOVIEWADAPTER", "DUOVIEWSNAPSHOTS"};
  BackgroundProcess probe(display_testing::probePath(), options);
  const auto window = display_testing::findWindow(server.display(), "probe small");
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->width, 533);
  EXPECT_EQ(window->height, 399);
  ASSERT_TRUE(
      display_testing::xdotool(server.display(), {"windowfocus", "--sync", window->id, "key", "q"}).has_value());
  EXPECT_EQ(probe.waitForExit(), 0);
}

// A key file replaces the keyboard, but the window still shows every wait.
TEST_F(WindowTest, WithAKeyFileTheWindowStillShowsEachWait) {
  testing_support::writeFile(dir_.file("keys"), "x");
  const IndexedImage expected = headlessSnapshot({"open", "draw", "key"}, dir_);
  auto probe = startProbe("probe key file", {"open", "draw", "key", "line", "5"}, {{"DUOVIEWKEYS", dir_.file("keys")}});
  const WindowGeometry window = waitForWindow("probe key file");
  ASSERT_TRUE(probe->waitForOutput("key 120\n"));
  EXPECT_EQ(settledMismatches([&](const RgbImage& shot) { return mismatchesAtIntegerScale(shot, window, expected); }),
            0);
  probe->closeStdin();
  EXPECT_EQ(probe->waitForExit(), 0);
  EXPECT_EQ(probe->output(), "mode 640 480\nDisplay probe 0123456789\nkey 120\nline []\n");
}

}  // namespace
