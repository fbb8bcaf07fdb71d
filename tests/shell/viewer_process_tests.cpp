// The viewer as a user meets it: run as a process, driven by a key file and
// standard input, seen through its snapshots, its output and its exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/shell/viewer_texts.h"
#include "tests/support/png_read.h"
#include "tests/support/process.h"
#include "tests/support/program_runs.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::TempDir;

// A tilted square and a vertical line: enough to see turns, zoom and distance.
const std::string squareFigure =
    "5000\r\n 1.00000000000000E+0000\r\n6\r\n"
    "-600 0 -600 M\r\n600 0 -600 L\r\n600 0 600 L\r\n-600 0 600 L\r\n-600 0 -600 L\r\n"
    "0 -500 0 L\r\n";

// What the process printed and returned, with its snapshots decoded to palette indices so that
// tests can compare pixels rather than file bytes.
struct Outcome {
  ProcessResult result;
  std::vector<testing_support::IndexedImage> snapshots;
};

// GoogleTest builds a new fixture for each test, so every test has its own directory. Runs within
// one test share it, and each call of run writes figure.fig again.
class ViewerRun : public ::testing::Test {
 protected:
  TempDir dir;

  std::string figurePath(const std::string& text = squareFigure) {
    const std::string path = dir.file("figure.fig");
    testing_support::writeFile(path, text);
    return path;
  }

  // Runs the viewer headless on `figure` with `keys` as its keyboard.
  Outcome run(const std::string& keys, const std::string& figure = squareFigure,
              std::optional<std::string> input = std::nullopt,
              std::vector<std::pair<std::string, std::string>> env = {}) {
    const auto outcome =
        testing_support::runViewer(dir.path(), {figurePath(figure), keys, std::move(input), std::move(env)});
    return {outcome.process, testing_support::readSnapshots(outcome)};
  }
};

using testing_support::pixelValues;

long countOf(const testing_support::IndexedImage& image, int value) {
  return std::count(image.indices.begin(), image.indices.end(), value);
}

TEST_F(ViewerRun, WithoutArgumentShowsUsageAndExits3) {
  const auto result = testing_support::runProcess(testing_support::programPath("duoview"));
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.out, viewer_texts::usage);
  // The opening is also spelled out here, so a change to the shared usage constant that alters
  // these 31 characters is noticed.
  EXPECT_EQ(result.out.substr(0, 31), "\nusage: DUOVIEW  figurefile\n\n  ");
}

TEST_F(ViewerRun, FailuresBeforeGraphicsGiveTheirMessageAndCode) {
  struct Case {
    std::string argument;
    std::string out;
    int exitCode;
  };
  // The header announces two points and the second has a word where its y belongs, so the file can
  // be read but not understood.
  testing_support::writeFile(dir.file("bad.fig"), "5000 1 2 0 0 0 M 1 word 0 L\n");
  const Case cases[] = {
      {dir.file("missing.fig"), "file error\n\n", 2},
      {dir.path(), "file error\n\n", 2},  // a directory is no figure file
      {dir.file("bad.fig"), "invalid format\n", 1},
  };
  for (const Case& c : cases) {
    ProcessOptions options;
    // The second argument must change neither the message nor the exit code.
    options.args = {c.argument, "ignored-second-argument"};
    options.env = {{"DUOVIEWDISPLAY", "headless"}};
    const auto result = testing_support::runProcess(testing_support::programPath("duoview"), options);
    EXPECT_EQ(result.out, c.out) << c.argument;
    EXPECT_EQ(result.exitCode, c.exitCode) << c.argument;
  }
}

// Even with a good figure the run ends before anything is drawn, and this message comes with code
// 0, unlike the failures above.
TEST_F(ViewerRun, NoGraphicsAdapterEndsWithMessageAndCode0) {
  const auto result = run("", squareFigure, std::nullopt, {{"DUOVIEWADAPTER", "none"}});
  EXPECT_EQ(result.result.out, "Requires EGA or VGA graphics card.\n\n");
  EXPECT_EQ(result.result.exitCode, 0);
  EXPECT_TRUE(result.snapshots.empty());
}

TEST_F(ViewerRun, FirstFrameIsDrawnBeforeTheFirstKeyAndEveryExitKeyEndsWith0) {
  // Esc and Ctrl-C are given as their control bytes. The empty string is a key file without keys:
  // running out of keys ends the viewer just as q does.
  for (const std::string key : {"q", "Q", "\x1b", "\x03", ""}) {
    const auto result = run(key);
    EXPECT_EQ(result.result.exitCode, 0);
    EXPECT_EQ(result.result.out, "");
    ASSERT_EQ(result.snapshots.size(), 1U) << "exactly one frame, no frame after the exit key";
    EXPECT_EQ(result.snapshots[0].width, 640);
    EXPECT_EQ(result.snapshots[0].height, 480);
    // 0 is the background, 4 the left picture and 1 the right one. Where the two cross, both bits
    // are set: 4 | 1 = 5.
    EXPECT_EQ(pixelValues(result.snapshots[0]), (std::set<int>{0, 1, 4, 5}));
  }
}

TEST_F(ViewerRun, KeysWithoutActionRedrawTheSamePicture) {
  // "1", "5", F1, End, keypad centre, keypad minus as extended key, a high byte, "+", "-"
  const std::string keys{'1', '5', '\0', 59, '\0', 79, '\0', 76, '\0', 74, '\xc8', '+', '-', 'q'};
  const auto result = run(keys);
  // A zero byte and the scan code after it are one key. The 13 bytes before q are therefore nine
  // keys, which with the first frame make ten snapshots.
  ASSERT_EQ(result.snapshots.size(), 10U);
  for (const auto& shot : result.snapshots) EXPECT_EQ(shot.indices, result.snapshots[0].indices);
}

TEST_F(ViewerRun, CursorPadKeysActAsTheirDigits) {
  struct Case {
    char digit;
    char scanCode;
  };
  // The second byte of a pad key can equal a letter: 81, the code for 3 here, is also Q, which
  // would end the run if it were read as a key of its own.
  const Case cases[] = {{'4', 75}, {'6', 77}, {'8', 72}, {'2', 80}, {'9', 73},
                        {'3', 81}, {'0', 82}, {'.', 83}, {'7', 71}};
  for (const Case& c : cases) {
    // The leading 6 turns the figure first, so that 7, which resets the view, has something to
    // undo. The frames compared are the third ones, after the key under test.
    const auto digit = run(std::string{'6', c.digit, 'q'});
    const auto pad = run(std::string{'6', '\0', c.scanCode, 'q'});
    ASSERT_EQ(digit.snapshots.size(), 3U);
    ASSERT_EQ(pad.snapshots.size(), 3U) << "the scan code must not be left behind as a key";
    EXPECT_EQ(digit.snapshots[2].indices, pad.snapshots[2].indices) << c.digit;
  }
}

TEST_F(ViewerRun, EveryViewCommandChangesThePictureAndResetRestoresIt) {
  // There is no exit key; the run ends when the keys do. Twelve keys and the first frame give 13
  // snapshots, so snapshot i is the picture after key i.
  const auto result = run("64823907*/.+");
  ASSERT_EQ(result.snapshots.size(), 13U);
  const auto& first = result.snapshots[0].indices;
  // Each of 6 4 8 2 3 9 0 changes what the previous frame showed.
  for (std::size_t i = 1; i <= 7; ++i)
    EXPECT_NE(result.snapshots[i].indices, result.snapshots[i - 1].indices) << "key " << i;
  // By now the keys have both turned the figure and changed its distance, so equality with the
  // first frame shows that one key undoes both.
  EXPECT_EQ(result.snapshots[8].indices, first) << "7 restores orientation and distance";
  EXPECT_NE(result.snapshots[9].indices, first) << "* enlarges";
  EXPECT_EQ(result.snapshots[10].indices, first) << "/ after * is exactly the old size";
  EXPECT_NE(result.snapshots[11].indices, first) << ". moves closer";
  EXPECT_EQ(result.snapshots[12].indices, result.snapshots[11].indices) << "+ alone changes nothing";
}

TEST_F(ViewerRun, TurningRightMovesTheFrontToTheRight) {
  // One vertical line in front of the origin (negative depth): turning with
  // "6" moves it right on the screen.
  const std::string figure = "5000\n1\n2\n0 -1000 -500 M\n0 -1000 500 L\n";
  const auto result = run("6q", figure);
  ASSERT_EQ(result.snapshots.size(), 2U);
  // Mean column of all pixels that are not background, over the left and right pictures together,
  // so it follows the line as a whole. An image with nothing drawn gives 0/0, which is not a
  // number, and the comparison below then fails.
  auto meanX = [](const testing_support::IndexedImage& image) {
    double sum = 0;
    long count = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        if (image.indices[static_cast<std::size_t>(y * image.width + x)] != 0) sum += x, ++count;
    return sum / static_cast<double>(count);
  };
  // The margin of five pixels asks for a clear move, not a difference from rounding.
  EXPECT_GT(meanX(result.snapshots[1]), meanX(result.snapshots[0]) + 5);
}

TEST_F(ViewerRun, MoveCloserStopsAt500) {
  // From 5000, large steps of 2000: 3000, 1000, then 500 twice.
  const auto result = run("....");
  ASSERT_EQ(result.snapshots.size(), 5U);
  // Snapshot 2 is at 1000. One more step of 2000 would give -1000, so snapshot 3 shows the limit
  // of 500 and snapshot 4 must equal it.
  EXPECT_NE(result.snapshots[2].indices, result.snapshots[3].indices);
  EXPECT_EQ(result.snapshots[3].indices, result.snapshots[4].indices);
}

TEST_F(ViewerRun, HelpShowsTextAndAnyKeyEndsIt) {
  // The ? opens the help and the right arrow, two bytes, ends it; h opens it again and Esc ends
  // it. Only q ends the viewer.
  const std::string keys{'?', '\0', 77, 'h', '\x1b', 'q'};
  const auto result = run(keys);
  EXPECT_EQ(result.result.exitCode, 0);
  EXPECT_EQ(result.result.out, viewer_texts::keyHelp + viewer_texts::keyHelp);
  // first frame, help, frame, help, frame
  ASSERT_EQ(result.snapshots.size(), 5U) << "an arrow at the help leaves nothing behind; Esc only ends the help";
  // The pictures use just 0, 1, 4 and 5, so pixels of value 7 can come only from the help text.
  // The first frame is checked to hold none.
  EXPECT_GT(countOf(result.snapshots[1], 7), 1000) << "the help text is drawn over the picture";
  EXPECT_EQ(countOf(result.snapshots[0], 7), 0);
  EXPECT_EQ(result.snapshots[2].indices, result.snapshots[0].indices) << "the redraw wipes the help";
  EXPECT_EQ(result.snapshots[4].indices, result.snapshots[0].indices);
}

TEST_F(ViewerRun, EyeDistancePromptShowsAndStoresTheValue) {
  // Return and space open the same prompt. Each prompt prints the value in force, so it shows what
  // the answer before it stored: 70 replaces 620, the empty line keeps 70, then -30.5 is taken.
  // The fourth prompt meets the end of input.
  const auto result = run("\r\r \r", squareFigure, "70\n\n-30.5\n");
  EXPECT_EQ(result.result.out,
            "Distance between eyes (620): Distance between eyes (70): "
            "Distance between eyes (70): Distance between eyes (-30.5): ");
  ASSERT_EQ(result.snapshots.size(), 9U);  // 5 frames and 4 prompt waits
  // Each prompt adds a snapshot of its wait and then a new frame, so index 1 is the first prompt
  // and index 2 the first frame drawn with 70.
  EXPECT_NE(result.snapshots[2].indices, result.snapshots[0].indices) << "70 narrows the eyes";
}

TEST_F(ViewerRun, PictureShiftPromptAnswers) {
  struct Case {
    std::string input;
    std::string out;
  };
  // The number at the start of the line counts and the rest is dropped, so 12abc gives 12. A line
  // with characters but no number gives 0, even if it is only spaces. Only an empty line or the
  // end of input keeps the old value.
  const Case cases[] = {
      {"0.5\n", "(0.9): Shift two pictures relative to each other: (0.5): "},
      {"abc\n", "(0.9): Shift two pictures relative to each other: (0): "},
      {"12abc\n", "(0.9): Shift two pictures relative to each other: (12): "},
      {"   \n", "(0.9): Shift two pictures relative to each other: (0): "},
      {"\n", "(0.9): Shift two pictures relative to each other: (0.9): "},
      {"", "(0.9): Shift two pictures relative to each other: (0.9): "},  // end of input
      {"2", "(0.9): Shift two pictures relative to each other: (2): "},   // end of input after a digit
      {"-1.25\r\n", "(0.9): Shift two pictures relative to each other: (-1.25): "},
  };
  for (const Case& c : cases) {
    // The first j reads the answer under test; the second is there only to print what was stored.
    const auto result = run("jj", squareFigure, c.input);
    EXPECT_EQ(result.result.out, "Shift two pictures relative to each other: " + c.out) << c.input;
    EXPECT_EQ(result.result.exitCode, 0);
  }
}

TEST_F(ViewerRun, LongAnswerLineLeavesItsRestForTheNextPrompt) {
  // 79 characters form the answer; the rest of the line is the next answer.
  const std::string line = std::string(78, '0') + "1" + "25\n";
  const auto result = run("jjj", squareFigure, line);
  EXPECT_EQ(result.result.out,
            "Shift two pictures relative to each other: (0.9): "
            "Shift two pictures relative to each other: (1): "
            "Shift two pictures relative to each other: (25): ");
  // Exactly 79 characters: only the line end stays, an empty answer.
  const auto exact = run("jjj", squareFigure, std::string(78, '0') + "3\n4\n");
  // The second prompt gets only the remaining line end and keeps 3. The 4 goes to the third
  // prompt, whose text is already printed, so it does not appear.
  EXPECT_EQ(exact.result.out,
            "Shift two pictures relative to each other: (0.9): "
            "Shift two pictures relative to each other: (3): "
            "Shift two pictures relative to each other: (3): ");
}

TEST_F(ViewerRun, EyeDistanceZeroDrawsOnlyOverlap) {
  const auto result = run("\r", squareFigure, "0\n");
  ASSERT_EQ(result.snapshots.size(), 3U);
  // With no distance between the eyes both pictures fall on the same pixels, so neither 4 nor 1 is
  // left alone. Snapshot 1 is the prompt's wait, hence index 2.
  EXPECT_EQ(pixelValues(result.snapshots[2]), (std::set<int>{0, 5}));
}

TEST_F(ViewerRun, ResetKeepsEyeDistanceAndShift) {
  // Both runs give the same two answers, but this one then turns with 6 and resets with 7. If the
  // reset also restored the eye distance or the shift, the last frames would differ.
  const auto changed = run("\rj67", squareFigure, "100\n0.5\n");
  const auto direct = run("\rj", squareFigure, "100\n0.5\n");
  // One first frame, two snapshots for each prompt and one for each of 6 and 7 make seven; the
  // direct run lacks the last two.
  ASSERT_EQ(changed.snapshots.size(), 7U);
  ASSERT_EQ(direct.snapshots.size(), 5U);
  EXPECT_EQ(changed.snapshots[6].indices, direct.snapshots[4].indices);
}

TEST_F(ViewerRun, EgaAdapterFallsBackTo350Lines) {
  const auto result = run("q", squareFigure, std::nullopt, {{"DUOVIEWADAPTER", "ega"}});
  ASSERT_EQ(result.snapshots.size(), 1U);
  // The other runs, without this setting, get 480 lines.
  EXPECT_EQ(result.snapshots[0].height, 350);
}

TEST_F(ViewerRun, ColourPresetsColourThePictures) {
  const std::string presets = std::string(DUOVIEW_SOURCE_DIR) + "/presets/";
  struct Case {
    const char* file;
    testing_support::Rgb8 left, right;
  };
  const Case cases[] = {
      {"red-blue.colors", {170, 0, 0}, {0, 0, 170}},
      {"red-cyan.colors", {255, 0, 0}, {0, 255, 255}},
      {"green-magenta.colors", {0, 255, 0}, {255, 0, 255}},
      {"yellow-blue.colors", {255, 194, 0}, {0, 0, 255}},
  };
  for (const Case& c : cases) {
    const auto result = run("q", squareFigure, std::nullopt, {{"DUOVIEWCOLORS", presets + c.file}});
    ASSERT_EQ(result.snapshots.size(), 1U) << c.file;
    // A preset recolours palette entries 4 and 1, the left and right pictures, while entry 0 must
    // stay black.
    EXPECT_EQ(result.snapshots[0].palette.at(4), c.left) << c.file;
    EXPECT_EQ(result.snapshots[0].palette.at(1), c.right) << c.file;
    EXPECT_EQ(result.snapshots[0].palette.at(0), (testing_support::Rgb8{0, 0, 0})) << c.file;
  }
}

// A figure that arrives through a pipe whose writer stays open, as when it
// is typed at a terminal: everything the figure needs is there, so the
// viewer must load it and go on without waiting for bytes after the last
// point. The timeout only ends a viewer that waits for ever.
TEST(ViewerFigureFromPipe, LoadsWithoutWaitingForMoreThanTheFigure) {
  TempDir dir;
  // The viewer opens its own standard input as the figure file, so the text in the place of the
  // prompt answers is the figure. Its header announces two points, and the second L completes it.
  testing_support::ViewerInput input{"/dev/stdin", "q", "1000 1 2 0 0 0 M 100 0 0 L\n", {}};
  input.answersKeptOpen = true;
  input.timeout = std::chrono::seconds(10);
  // Called directly because the fixture's run offers neither the open pipe nor the timeout.
  const testing_support::ViewerOutcome outcome = testing_support::runViewer(dir.path(), input);
  const ProcessResult& result = outcome.process;
  EXPECT_FALSE(result.timedOut) << "the viewer waited for input after the last point";
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(std::filesystem::exists(outcome.snapshotDir + "/screen-0001.png")) << "the first frame was not drawn";
}

}  // namespace
