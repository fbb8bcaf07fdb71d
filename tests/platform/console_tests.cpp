// The console of the platform layer, run headless through the probe
// program: key codes from a key file, the waits that take snapshots, answer
// lines from standard input, and the settings it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/display.h"
#include "tests/support/png_read.h"
#include "tests/support/process.h"

namespace {

using display_testing::probePath;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::TempDir;

using Env = std::vector<std::pair<std::string, std::string>>;

// The arguments are a script for the probe, done from left to right: {"open", "keys", "2"} opens
// graphics and then reads two key codes. Variables a test sets itself go in through `env`, after
// the headless default.
ProcessOptions probeOptions(std::vector<std::string> args, const Env& env = {}) {
  ProcessOptions options;
  options.args = std::move(args);
  // Taken from the inherited environment, so that a test sees just the settings it names.
  options.unsetEnv = {"DUOVIEWKEYS", "DUOVIEWSNAPSHOTS", "DUOVIEWADAPTER", "DUOVIEWCOLORS"};
  options.env = {{"DUOVIEWDISPLAY", "headless"}};
  options.env.insert(options.env.end(), env.begin(), env.end());
  return options;
}

// For tests that need no input of their own; it returns when the probe has ended.
ProcessResult runProbe(std::vector<std::string> args, const Env& env = {}) {
  return testing_support::runProcess(probePath(), probeOptions(std::move(args), env));
}

// The probe kept running, its standard input a pipe the test writes to.
display_testing::BackgroundProcess::Options headlessInBackground(std::vector<std::string> args) {
  // Unlike probeOptions, this is for a probe that must be watched or fed while it runs.
  display_testing::BackgroundProcess::Options options;
  options.args = std::move(args);
  options.env = {{"DUOVIEWDISPLAY", "headless"}};
  options.unsetEnv = {"DUOVIEWKEYS", "DUOVIEWSNAPSHOTS"};
  return options;
}

// Sorted, since a directory is listed in no fixed order. A missing directory throws, so a test
// that finds this list empty also shows that the directory was made.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Numbers start at 1 and are padded to four digits, as in screen-0001.png, which keeps the sorted
// order the order of the waits. A count of 0 gives an empty list.
std::vector<std::string> snapshotNames(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "screen-%04d.png", i);
    names.push_back(name);
  }
  return names;
}

// An unreadable file is recorded as a failure and gives an empty image. Callers check width and
// height with a fatal assertion before they look at single pixels.
testing_support::IndexedImage decode(const std::string& path) {
  std::string error;
  auto image = testing_support::readIndexedPng(path, error);
  if (!image) ADD_FAILURE() << error;
  return image.value_or(testing_support::IndexedImage{});
}

// The probe's report of these codes: {27, 27} gives "key 27" on two lines.
std::string keyLines(std::initializer_list<int> codes) {
  std::string lines;
  for (int code : codes) lines += "key " + std::to_string(code) + "\n";
  return lines;
}

TEST(KeyFile, GivesItsBytesInOrderThenEscForever) {
  TempDir dir;
  // The length 6 is needed because a plain literal would end at its zero byte.
  testing_support::writeFile(dir.file("keys"), std::string("a\r\0\x48\xff\x1b", 6) + "q");
  const auto result = runProbe({"keys", "10"}, {{"DUOVIEWKEYS", dir.file("keys")}});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Seven bytes, then three times Esc to make up the ten reads. The 255 must not turn negative,
  // and the Esc inside the file does not end it, for q still follows.
  EXPECT_EQ(result.out, keyLines({97, 13, 0, 72, 255, 27, 113, 27, 27, 27}));
}

TEST(KeyFile, AnEmptyFileAndAHeadlessRunWithoutOneAreAnEmptyStream) {
  TempDir dir;
  testing_support::writeFile(dir.file("keys"), "");
  for (const Env& env : {Env{{"DUOVIEWKEYS", dir.file("keys")}}, Env{}}) {
    // Two reads before graphics open and two after, so opening neither ends nor restarts the
    // stream.
    const auto result = runProbe({"keys", "2", "open", "keys", "2"}, env);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, keyLines({27, 27}) + "mode 640 480\n" + keyLines({27, 27}));
  }
}

// Every wait for the user is one snapshot while graphics are on; the scan
// code of an extended key is already there and is no new wait.
TEST(Snapshots, OneForEveryWaitWhileGraphicsAreOn) {
  // Traced for "a", 0 and four reads: a is wait 1, the 0 is wait 2, the first Esc is the scan code
  // and no wait, the second Esc is wait 3. In the case with a line between, the 0 is wait 1, the
  // line wait 2, and the Esc wait 3; were it still taken for a scan code, there would be two.
  const struct {
    const char* what;
    std::string keys;
    std::vector<std::string> actions;
    int snapshots;
  } cases[] = {
      {"extended key", std::string("\0\x48", 2), {"open", "keys", "2"}, 1},
      {"extended key then a character", std::string("\0\x48x", 3), {"open", "keys", "3"}, 2},
      {"scan code 0 is still the second code", std::string("\0\0", 2), {"open", "keys", "3"}, 2},
      {"0 as the last byte: the Esc after it is its scan code", std::string("a\0", 2), {"open", "keys", "4"}, 3},
      {"the exhausted stream waits too", "", {"open", "keys", "3"}, 3},
      {"a line is a wait", "", {"open", "line", "5", "key", "line", "5"}, 3},
      {"after a line the next 0 starts a new key", std::string("\0", 1), {"open", "key", "line", "5", "key"}, 3},
      {"no graphics, no snapshot", "ab", {"key", "open", "key", "close", "key", "line", "3"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testing_support::writeFile(dir.file("keys"), c.keys);
    const std::string shots = dir.file("shots");
    const auto result = runProbe(c.actions, {{"DUOVIEWKEYS", dir.file("keys")}, {"DUOVIEWSNAPSHOTS", shots}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Names and not just their number, so a gap in the numbering fails as well.
    EXPECT_EQ(filesIn(shots), snapshotNames(c.snapshots));
  }
}

TEST(Snapshots, RecordTheScreenAsItStandsAtEachWaitWithTheShownColours) {
  TempDir dir;
  const std::string shots = dir.file("shots");
  // Without a key file each key is Esc at once. The first snapshot is taken before the drawing,
  // the second after it.
  const auto result = runProbe({"open", "key", "draw", "key"}, {{"DUOVIEWSNAPSHOTS", shots}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  ASSERT_EQ(filesIn(shots), snapshotNames(2));

  const auto before = decode(shots + "/screen-0001.png");
  ASSERT_EQ(before.width, 640);
  ASSERT_EQ(before.height, 480);
  // Nothing has been drawn yet, so every pixel is still 0.
  EXPECT_TRUE(std::all_of(before.indices.begin(), before.indices.end(), [](std::uint8_t i) { return i == 0; }));

  const auto after = decode(shots + "/screen-0002.png");
  ASSERT_EQ(after.width, 640);
  ASSERT_EQ(after.height, 480);
  // The palette is indexed below, and pixel values up to 15 need an entry.
  ASSERT_GE(after.palette.size(), 16u);
  // Bars of every pixel value: row 40 + 13 v holds v from x = 40 on.
  for (int value = 0; value < 16; ++value) EXPECT_EQ(after.at(41, 40 + 13 * value + 5), value) << value;
  // The crossing diagonals: red down to the bottom right corner, blue down
  // to the bottom left, each in its own plane over the white frame.
  EXPECT_EQ(after.at(639, 479), 15);
  // 4 is the red plane and 1 the blue one, so both bits are set where the lines cross. The mask
  // leaves the other planes out.
  EXPECT_EQ(after.at(320, 240) & 0x05, 0x05);
  // Counts the rows of column x that hold exactly `value`; a pixel with a further plane set does
  // not count.
  const auto inColumn = [&after](int x, std::uint8_t value) {
    int count = 0;
    for (int y = 0; y < after.height; ++y) count += after.at(x, y) == value;
    return count;
  };
  // The diagonals are flatter than 45 degrees, 640 wide and 480 high, so each has a single pixel
  // in a column.
  EXPECT_EQ(inColumn(350, 4), 1);  // below the bars and left of the slanted lines
  EXPECT_EQ(inColumn(290, 1), 1);
  // DAC register 7 set to 63/40/5, palette entry 6 to EGA colour 20.
  EXPECT_EQ(after.palette[7], (testing_support::Rgb8{255, 162, 20}));
  // 20 is 16 + 4: the 4 gives red two thirds, 170, and the 16 gives green one third, 85. The DAC
  // values above scale from 63 to 255: 40 * 255 / 63 is 162 and 5 becomes 20.
  EXPECT_EQ(after.palette[6], (testing_support::Rgb8{170, 85, 0}));
  // Entries 4 and 1 were not set and still show plain red and blue.
  EXPECT_EQ(after.palette[4], (testing_support::Rgb8{170, 0, 0}));
  EXPECT_EQ(after.palette[1], (testing_support::Rgb8{0, 0, 170}));
}

TEST(Snapshots, FollowTheModeThatOpened) {
  const struct {
    const char* adapter;
    std::string firstLine;
    int height;  // 0: no snapshot at all
  } cases[] = {
      {"vga", "mode 640 480\n", 480},
      {"ega", "mode 640 350\n", 350},
      {"none", "no graphics\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.adapter);
    TempDir dir;
    const std::string shots = dir.file("shots");
    const auto result = runProbe({"open", "key"}, {{"DUOVIEWSNAPSHOTS", shots}, {"DUOVIEWADAPTER", c.adapter}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The key is read in each case, with or without graphics.
    EXPECT_EQ(result.out, c.firstLine + "key 27\n");
    if (c.height == 0) {
      // The directory is there but empty: it is made even when no mode opens.
      EXPECT_TRUE(filesIn(shots).empty());
      continue;
    }
    ASSERT_EQ(filesIn(shots), snapshotNames(1));
    const auto image = decode(shots + "/screen-0001.png");
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, c.height);
  }
}

TEST(Snapshots, TheDirectoryAndItsParentsAreMadeWhenMissing) {
  TempDir dir;
  // None of the three levels exists beforehand.
  const std::string shots = dir.file("a/b/c");
  const auto result = runProbe({"open", "key"}, {{"DUOVIEWSNAPSHOTS", shots}});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(filesIn(shots), snapshotNames(1));
}

TEST(ConsoleOutput, GoesToStandardOutputAndOverTheGraphics) {
  TempDir dir;
  const std::string shots = dir.file("shots");
  const auto result =
      runProbe({"write", "before\n", "open", "key", "write", "Hello\n", "key"}, {{"DUOVIEWSNAPSHOTS", shots}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "before\nmode 640 480\nkey 27\nHello\nkey 27\n");
  ASSERT_EQ(filesIn(shots), snapshotNames(2));
  // Text written before graphics is not on the graphics screen; text
  // written while graphics are on is, in pixel value 7 in the first row.
  const auto quiet = decode(shots + "/screen-0001.png");
  const auto written = decode(shots + "/screen-0002.png");
  // Pixels lie row after row, so the first rows * width of them are the top `rows` rows; 480 takes
  // the whole screen.
  const auto count7 = [](const testing_support::IndexedImage& image, int rows) {
    return std::count(image.indices.begin(), image.indices.begin() + rows * image.width, 7);
  };
  EXPECT_EQ(count7(quiet, 480), 0);
  EXPECT_GT(count7(written, 16), 0);
  // Equal counts mean that no pixel of value 7 lies below the top 16 rows.
  EXPECT_EQ(count7(written, 480), count7(written, 16));
}

// Output is complete before the wait for a line: the prompt is there while
// the probe still waits for its answer.
TEST(ConsoleOutput, IsFlushedBeforeALineIsRead) {
  // The prompt has no line end and goes to a pipe, where standard output is normally held back
  // until its buffer fills. It arrives only if it is flushed before the read.
  display_testing::BackgroundProcess probe(probePath(), headlessInBackground({"write", "Answer: ", "line", "20"}));
  ASSERT_TRUE(probe.waitForOutput("Answer: ")) << probe.output();
  // Nothing after the prompt yet: the probe really waits for its line.
  EXPECT_EQ(probe.output(), "Answer: ");
  probe.writeStdin("42\n");
  EXPECT_EQ(probe.waitForExit(), 0);
  // The answer appears in the report alone; the console does not echo it.
  EXPECT_EQ(probe.output(), "Answer: line [42]\n");
}

// The brackets make empty lines and blanks visible in a failure message.
std::string lineReports(const std::vector<std::string>& lines) {
  std::string reports;
  for (const auto& line : lines) reports += "line [" + line + "]\n";
  return reports;
}

TEST(LineInput, ReadsStandardInputAsTheConsoleTextModeDid) {
  const std::string x79(79, 'x');
  // Literals are split after \x1a because a hex escape takes in all hex digits that follow: the c
  // and d of "cd" would become part of it.
  const struct {
    const char* what;
    std::string input;
    std::vector<std::string> expected;  // one line per read, each read at most 79 characters
  } cases[] = {
      {"lines in order, then end of input", "one\ntwo\n", {"one", "two", "", ""}},
      {"an empty line is empty, blanks are not", "\n   \n", {"", "   ", ""}},
      {"CRLF and stray carriage returns are dropped", "ab\r\nc\rd\r\n", {"ab", "cd", ""}},
      {"80 characters: 79, then the rest of the line", x79 + "yz\nnext\n", {x79, "yz", "next"}},
      {"exactly 79: only the line end stays", x79 + "\nnext\n", {x79, "", "next"}},
      {"a longer line is taken 79 at a time", x79 + x79 + "\n", {x79, x79, "", ""}},
      {"a last line without line end", "last", {"last", "", ""}},
      {"Ctrl-Z ends the input, also mid-line",
       "ab\x1a"
       "cd\n",
       {"ab", "", ""}},
      {"Ctrl-Z at a line start",
       "a\n\x1a"
       "b\n",
       {"a", "", ""}},
      {"no input at all", "", {"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args;
    // One read for each expected line, so a case sets its number of reads by its list. Further
    // empty strings at the end check that the end of input stays the end.
    for (std::size_t i = 0; i < c.expected.size(); ++i) args.insert(args.end(), {"line", "79"});
    auto options = probeOptions(args);
    options.stdinData = c.input;
    const auto result = testing_support::runProcess(probePath(), options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, lineReports(c.expected));
  }
}

TEST(LineInput, SmallLimitsLeaveTheRestForLaterReads) {
  // The reads take "abc" and "def" and leave the line end. The limit 0 takes nothing, not even
  // that line end, so the last read finds it and gives an empty line; had it been taken, the last
  // read would give "xyz".
  auto options = probeOptions({"line", "3", "line", "3", "line", "0", "line", "79"});
  options.stdinData = "abcdef\nxyz\n";
  const auto result = testing_support::runProcess(probePath(), options);
  EXPECT_EQ(result.out, lineReports({"abc", "def", "", ""}));
}

TEST(LineInput, AClosedStandardInputIsTheEndOfInput) {
  auto options = probeOptions({"line", "79", "line", "79"});
  // No input stream at all, as opposed to an empty one; the reads still give empty lines and the
  // probe ends normally.
  options.stdinClosed = true;
  const auto result = testing_support::runProcess(probePath(), options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, lineReports({"", ""}));
}

// After Ctrl-Z every read returns at once, although the pipe stays open and
// more input has come.
TEST(LineInput, TheEndOfInputSticksWithoutWaiting) {
  display_testing::BackgroundProcess probe(probePath(),
                                           headlessInBackground({"line", "79", "line", "79", "line", "79"}));
  probe.writeStdin(
      std::string("ab\x1a"
                  "more\n"));
  // A read that waited for more input would keep the probe from ending, since the test has not
  // closed the pipe.
  EXPECT_EQ(probe.waitForExit(), 0);
  EXPECT_EQ(probe.output(), lineReports({"ab", "", ""}));
}

// Without any display the window cannot open: the mode fails as on a
// machine without the adapter, with one line of explanation.
TEST(WindowDisplay, WithoutADisplayTheModeFailsWithOneLineOnStandardError) {
  // Not probeOptions, which asks for the headless display.
  ProcessOptions options;
  options.args = {"open", "key"};
  options.env = {{"DUOVIEWDISPLAY", "window"}};
  // Without these three display variables SDL has no X or Wayland display named to it and no
  // driver chosen for it.
  options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "DUOVIEWKEYS", "DUOVIEWSNAPSHOTS"};
  const auto result = testing_support::runProcess(probePath(), options);
  // A mode that fails is no error of the program: the probe goes on, and its key is the Esc of an
  // empty stream.
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "no graphics\nkey 27\n");
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  // rfind from position 0 can match only at the very start, so this asks for the prefix.
  EXPECT_EQ(result.err.rfind("duoview: cannot open a window: ", 0), 0u) << result.err;
  // The message also tells the user how to run without a window.
  EXPECT_NE(result.err.find("DUOVIEWDISPLAY=headless"), std::string::npos) << result.err;
}

}  // namespace
