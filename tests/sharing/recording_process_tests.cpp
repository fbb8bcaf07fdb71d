// The viewer's recording as a user makes it: run headless with a key file,
// its GIF decoded with giflib and held against the snapshots of the same
// run, in every stereo layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/gif_read.h"
#include "tests/support/png_read.h"
#include "tests/support/process.h"
#include "tests/support/program_runs.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DecodedGif;
using testing_support::IndexedImage;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::TempDir;

using Environment = std::vector<std::pair<std::string, std::string>>;

// A tilted square and a vertical line: the two pictures' horizontal edges
// lie on each other, so the screen holds overlap pixels (5).
const std::string squareFigure =
    "5000\r\n 1.00000000000000E+0000\r\n6\r\n"
    "-600 0 -600 M\r\n600 0 -600 L\r\n600 0 600 L\r\n-600 0 600 L\r\n-600 0 -600 L\r\n"
    "0 -500 0 L\r\n";

// A turn, the help text over the picture, a key that ends the help, a key
// that does nothing (its frame equals the one before), a zoom.
const std::string sessionKeys = "6h55*";

// What one run of the viewer leaves behind. snapshots[0] is screen-0001.png, so index k belongs to
// file number k + 1. gifPath is only where the recording was asked for: after a run that records
// nothing, no file is there.
struct ViewerRun {
  ProcessResult result;
  std::vector<IndexedImage> snapshots;
  std::string gifPath;
};

// Every test gets a fresh directory, since googletest builds a new fixture for each one. Tests
// that use run() compare the GIF with the snapshots of that same run; the tests on interrupts and
// full disks start the process themselves, because they check the exact list of files left in the
// directory.
class Recording : public ::testing::Test {
 protected:
  TempDir dir;

  // Runs the viewer to its end on squareFigure, with `keys` as its key file, and then collects the
  // snapshots. The exit code is not checked here: callers look at result.exitCode before they rely
  // on the rest, as a failed run may leave fewer snapshots or none.
  ViewerRun run(const Environment& env, const std::string& keys = sessionKeys) {
    // The number goes into the names of the key file, the snapshot directory and the GIF, so a
    // second run in the same test neither overwrites the first one's files nor picks up its
    // snapshots.
    const int number = runs_++;
    const std::string keyFile = dir.file("keys-" + std::to_string(number));
    testing_support::writeFile(keyFile, keys);
    const std::string figure = dir.file("figure.fig");
    testing_support::writeFile(figure, squareFigure);
    const std::string shots = dir.file("shots-" + std::to_string(number));
    ViewerRun outcome;
    outcome.gifPath = dir.file("run-" + std::to_string(number) + ".gif");
    ProcessOptions options;
    options.args = {figure};
    options.env = {{"DUOVIEWDISPLAY", "headless"},
                   {"DUOVIEWKEYS", keyFile},
                   {"DUOVIEWSNAPSHOTS", shots},
                   {"DUOVIEWRECORD", outcome.gifPath}};
    // The test's own settings come on top of the four fixed ones.
    options.env.insert(options.env.end(), env.begin(), env.end());
    // Keeps settings from the developer's shell out of the run. A test may set a name that is also
    // listed here, such as DUOVIEWSTEREO, so the helper relies on a variable given in env winning
    // over its entry in unsetEnv.
    options.unsetEnv = {"DUOVIEWCOLORS",       "DUOVIEWADAPTER",     "DUOVIEWSTEREO",
                        "DUOVIEWSTEREOCOLORS", "DUOVIEWRECORDDELAY", "DUOVIEWRECORDSKIPSAME"};
    options.workDir = dir.path();
    outcome.result = testing_support::runProcess(testing_support::programPath("duoview"), options);
    // Counts up from 1 and stops at the first number without a file, so the vector has no gaps and
    // its size is the number of waits. If the viewer wrote nothing, it stays empty.
    for (int i = 1; fs::exists(snapshotPath(shots, i)); ++i)
      outcome.snapshots.push_back(testing_support::readIndexedPng(snapshotPath(shots, i)));
    return outcome;
  }

  static std::string snapshotPath(const std::string& dir, int number) {
    return testing_support::snapshotPath(dir, number);
  }

 private:
  // Only ever grows, which keeps the file names of one test's runs apart.
  int runs_ = 0;
};

// The distinct palette indices of a picture, for asking whether a kind of pixel occurs at all,
// such as text (7) or overlap (5).
std::set<int> valuesIn(const IndexedImage& image) { return {image.indices.begin(), image.indices.end()}; }

// Two runs, one with the viewer's own colours and one with a colour file. Since the GIF's palette
// is held against the snapshot's in both, a recording that ignored the colour file would fail the
// second pass.
TEST_F(Recording, EachFrameIsTheSnapshotOfTheSameWait) {
  const std::string colours = dir.file("red-cyan.colors");
  testing_support::writeFile(colours, "0 0 0  63 0 0  0 63 63  63 63 63  42 42 42\n");
  for (const bool withColourFile : {false, true}) {
    SCOPED_TRACE(withColourFile);
    Environment env;
    if (withColourFile) env.emplace_back("DUOVIEWCOLORS", colours);
    const ViewerRun outcome = run(env);
    ASSERT_EQ(outcome.result.exitCode, 0) << outcome.result.err;
    EXPECT_EQ(outcome.result.err, "");
    // Snapshot k shows the screen after the first k keys of "6h55*": 0 is the first frame, 1 the
    // turn, 2 the help text, 3 the picture after the help, 4 the same again after the key without
    // effect, 5 the zoom. The indices used below depend on this order.
    ASSERT_EQ(outcome.snapshots.size(), 6u);  // the first frame and one wait per key
    // The help text and the no-action frame are there, so the run shows both kinds.
    EXPECT_TRUE(valuesIn(outcome.snapshots[2]).contains(7));
    EXPECT_EQ(outcome.snapshots[3].indices, outcome.snapshots[4].indices);

    const DecodedGif gif = testing_support::readGif(outcome.gifPath);
    EXPECT_EQ(gif.width, 640);
    EXPECT_EQ(gif.height, 480);
    EXPECT_TRUE(gif.loopsForever);
    // Must stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(gif.frames.size(), outcome.snapshots.size());
    for (std::size_t k = 0; k < gif.frames.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(gif.frames[k].image.indices, outcome.snapshots[k].indices);
      EXPECT_EQ(gif.frames[k].image.palette, outcome.snapshots[k].palette);
      // run() leaves DUOVIEWRECORDDELAY unset, so this is the default delay: 10 hundredths, or 100
      // milliseconds.
      EXPECT_EQ(gif.frames[k].delayHundredths, 10);
    }
  }
}

// The expected frames are worked out from the snapshots, which still come once per wait when the
// recording skips repeats.
TEST_F(Recording, SkipSameLeavesOutAFrameThatRepeatsTheOneBefore) {
  const ViewerRun outcome = run({{"DUOVIEWRECORDSKIPSAME", "1"}});
  ASSERT_EQ(outcome.result.exitCode, 0) << outcome.result.err;
  // Points into outcome.snapshots, which is const and lives to the end of the test.
  std::vector<const IndexedImage*> distinct;
  // Compares each snapshot only with the last one kept. A picture that comes back after a
  // different one therefore counts again, which is the rule the recording is held to.
  for (const auto& snapshot : outcome.snapshots)
    if (distinct.empty() || distinct.back()->indices != snapshot.indices) distinct.push_back(&snapshot);
  // Makes sure the session really holds a repeat; without one the test would pass even if nothing
  // were ever skipped.
  ASSERT_LT(distinct.size(), outcome.snapshots.size());
  const DecodedGif gif = testing_support::readGif(outcome.gifPath);
  ASSERT_EQ(gif.frames.size(), distinct.size());
  for (std::size_t k = 0; k < distinct.size(); ++k) EXPECT_EQ(gif.frames[k].image.indices, distinct[k]->indices);
}

// The table pins the rounding to the nearest hundredth, halves upwards: 34 ms gives 3, 35 ms gives
// 4. The last row is the largest delay the GIF format's 16-bit field can hold, 65535 hundredths.
// The single key "6" makes two waits, so two frames carry the delay.
TEST_F(Recording, DelayIsGivenInMillisecondsAndStoredInHundredths) {
  const struct {
    const char* milliseconds;
    int hundredths;
  } cases[] = {{"100", 10}, {"0", 0}, {"40", 4}, {"35", 4}, {"34", 3}, {"1000", 100}, {"655350", 65535}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.milliseconds);
    const ViewerRun outcome = run({{"DUOVIEWRECORDDELAY", c.milliseconds}}, "6");
    ASSERT_EQ(outcome.result.exitCode, 0) << outcome.result.err;
    const DecodedGif gif = testing_support::readGif(outcome.gifPath);
    ASSERT_EQ(gif.frames.size(), 2u);
    for (const auto& frame : gif.frames) EXPECT_EQ(frame.delayHundredths, c.hundredths);
  }
}

// What one eye's picture shows where the anaglyph snapshot has `value`: the
// eye's own lines in its picture colour, text (7) as it is, nothing else.
std::uint8_t seenBy(bool leftEye, std::uint8_t value) {
  // Index 4 is a line of the left eye, 1 a line of the right eye, and 5 = 4 + 1 a pixel where both
  // lie on each other.
  switch (value) {
    case 0:
      return 0;
    case 1:
      return leftEye ? 0 : 1;
    case 4:
      return leftEye ? 4 : 0;
    case 5:
      // An overlap pixel belongs to both pictures, so each eye gets its own line back: 4 for the
      // left, 1 for the right. Treating it as background would tear holes in both.
      return leftEye ? 4 : 1;
    case 7:
      return 7;
    default:
      // Records the failure but still returns, so the comparison goes on and one bad value does
      // not hide the others. It is called once per pixel and so may report many times.
      ADD_FAILURE() << "the snapshot holds " << int(value) << ", which no frame draws";
      return value;
  }
}

// One eye's picture of the snapshot.
IndexedImage eyePicture(const IndexedImage& snapshot, bool leftEye) {
  // The copy keeps the size and the palette; only the indices are rewritten. What the palette
  // should be for separate pictures is decided in separatePicturesPalette.
  IndexedImage picture = snapshot;
  for (auto& value : picture.indices) value = seenBy(leftEye, value);
  return picture;
}

// `pictures` placed in a grid of `across` columns.
std::vector<std::uint8_t> placed(const std::vector<IndexedImage>& pictures, int across) {
  // All pictures must have the size of the first, and the list must not be empty.
  const int w = pictures[0].width;
  const int h = pictures[0].height;
  // Two pictures give one row with across = 2 and two rows with across = 1. The number of pictures
  // has to be a multiple of `across`, as the division drops a remainder.
  const int down = static_cast<int>(pictures.size()) / across;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w * across) * static_cast<std::size_t>(h * down));
  // The quotients choose the picture and the remainders the pixel in it. With two 640 x 480
  // pictures side by side, x = 700, y = 10 takes picture 0 * 2 + 1 = 1, the right-hand one, at
  // (60, 10).
  for (int y = 0; y < h * down; ++y)
    for (int x = 0; x < w * across; ++x)
      out[static_cast<std::size_t>(y) * static_cast<std::size_t>(w * across) + static_cast<std::size_t>(x)] =
          pictures[static_cast<std::size_t>((y / h) * across + x / w)].at(x % w, y % h);
  return out;
}

// One eye's picture squeezed to half its width (`across`) or height: of
// each pair of pixels the first that is not background.
IndexedImage squeezed(const IndexedImage& picture, bool across) {
  IndexedImage half = picture;
  (across ? half.width : half.height) /= 2;
  // Comes after the halving, so the buffer has the new size: 320 x 480 or 640 x 240 for a 640 x
  // 480 picture.
  half.indices.assign(static_cast<std::size_t>(half.width) * static_cast<std::size_t>(half.height), 0);
  for (int y = 0; y < half.height; ++y)
    for (int x = 0; x < half.width; ++x) {
      // Taking the first lit pixel rather than every second one keeps lines one pixel wide: the
      // pair 0, 4 gives 4, where dropping the second pixel would lose the line. If both are lit
      // the first wins, so 4, 7 gives 4.
      const std::uint8_t a = across ? picture.at(2 * x, y) : picture.at(x, 2 * y);
      const std::uint8_t b = across ? picture.at(2 * x + 1, y) : picture.at(x, 2 * y + 1);
      half.indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(half.width) + static_cast<std::size_t>(x)] =
          a != 0 ? a : b;
    }
  return half;
}

// The two pictures woven by rows (or columns): even ones the left's.
std::vector<std::uint8_t> woven(const IndexedImage& left, const IndexedImage& right, bool byRows) {
  // Both pictures must have the same size. Nothing is squeezed here: each pixel stays at its
  // place, and of each eye's picture only every other row or column is used.
  std::vector<std::uint8_t> out(left.indices.size());
  for (int y = 0; y < left.height; ++y)
    for (int x = 0; x < left.width; ++x)
      out[static_cast<std::size_t>(y) * static_cast<std::size_t>(left.width) + static_cast<std::size_t>(x)] =
          ((byRows ? y : x) % 2 == 0 ? left : right).at(x, y);
  return out;
}

// The palette of a layout of separate pictures: by default both in the
// text colour; with DUOVIEWSTEREOCOLORS=anaglyph the screen's own.
std::vector<testing_support::Rgb8> separatePicturesPalette(std::vector<testing_support::Rgb8> palette, bool anaglyph) {
  // Only the colours change. Lines keep the indices 4 and 1 and text keeps 7, so a test can still
  // tell them apart by index when all three look the same. Entry 5 is left alone, as no eye's
  // picture contains it. The palette is a copy, so the caller's snapshot is unaffected.
  if (!anaglyph) palette[4] = palette[1] = palette[7];
  return palette;
}

// Each layout has a function that builds the expected frame from the snapshot of the same wait;
// the GIF must match it index for index. The geometry comes from the helpers above, not from the
// viewer's own code.
TEST_F(Recording, EveryLayoutPlacesThePlaneSplitOfTheSnapshot) {
  struct Case {
    const char* layout;
    int width, height;
    int framesPerWait;
    // The frame `f` of a wait, from that wait's snapshot.
    std::function<std::vector<std::uint8_t>(const IndexedImage&, int f)> frame;
  };
  // The table's functions hold these two by reference, so they must stay in scope as long as the
  // table is used.
  const auto left = [](const IndexedImage& shot) { return eyePicture(shot, true); };
  const auto right = [](const IndexedImage& shot) { return eyePicture(shot, false); };
  const Case cases[] = {
      {"side-by-side", 1280, 480, 1,
       [&](const IndexedImage& s, int) {
         return placed({left(s), right(s)}, 2);
       }},
      {"cross-eyed", 1280, 480, 1,
       [&](const IndexedImage& s, int) {
         return placed({right(s), left(s)}, 2);
       }},
      {"over-under", 640, 960, 1,
       [&](const IndexedImage& s, int) {
         return placed({left(s), right(s)}, 1);
       }},
      {"left", 640, 480, 1, [&](const IndexedImage& s, int) { return left(s).indices; }},
      {"right", 640, 480, 1, [&](const IndexedImage& s, int) { return right(s).indices; }},
      {"wiggle", 640, 480, 2, [&](const IndexedImage& s, int f) { return (f == 0 ? left(s) : right(s)).indices; }},
      {"half-side-by-side", 640, 480, 1,
       [&](const IndexedImage& s, int) {
         // Each eye's picture is squeezed to 320 x 480 first, so the two together fill the
         // ordinary 640 x 480 frame.
         return placed({squeezed(left(s), true), squeezed(right(s), true)}, 2);
       }},
      {"half-over-under", 640, 480, 1,
       [&](const IndexedImage& s, int) {
         return placed({squeezed(left(s), false), squeezed(right(s), false)}, 1);
       }},
      {"row-interlaced", 640, 480, 1, [&](const IndexedImage& s, int) { return woven(left(s), right(s), true); }},
      {"column-interlaced", 640, 480, 1, [&](const IndexedImage& s, int) { return woven(left(s), right(s), false); }},
  };
  for (const auto& c : cases) {
    // The colour setting may change the palette only, so both passes expect the same indices.
    for (const bool anaglyph : {false, true}) {
      SCOPED_TRACE(std::string(c.layout) + (anaglyph ? " in the anaglyph colours" : " in the neutral colour"));
      Environment env{{"DUOVIEWSTEREO", c.layout}};
      if (anaglyph) env.emplace_back("DUOVIEWSTEREOCOLORS", "anaglyph");
      const ViewerRun outcome = run(env);
      ASSERT_EQ(outcome.result.exitCode, 0) << outcome.result.err;
      ASSERT_EQ(outcome.snapshots.size(), 6u);
      // The snapshots stay the anaglyph whatever the layout, with overlaps and text.
      EXPECT_TRUE(valuesIn(outcome.snapshots[1]).contains(5));
      EXPECT_TRUE(valuesIn(outcome.snapshots[2]).contains(7));
      const DecodedGif gif = testing_support::readGif(outcome.gifPath);
      EXPECT_EQ(gif.width, c.width);
      EXPECT_EQ(gif.height, c.height);
      // Six waits give six frames, or twelve for wiggle, which records the left and then the right
      // picture at each wait.
      ASSERT_EQ(gif.frames.size(), outcome.snapshots.size() * static_cast<std::size_t>(c.framesPerWait));
      for (std::size_t k = 0; k < outcome.snapshots.size(); ++k) {
        for (int f = 0; f < c.framesPerWait; ++f) {
          SCOPED_TRACE("wait " + std::to_string(k) + " frame " + std::to_string(f));
          // The frames of one wait follow each other: in wiggle, wait 2 owns frames 4 (left) and 5
          // (right).
          const auto& frame = gif.frames[k * static_cast<std::size_t>(c.framesPerWait) + static_cast<std::size_t>(f)];
          EXPECT_EQ(frame.image.indices, c.frame(outcome.snapshots[k], f));
          EXPECT_EQ(frame.image.palette, separatePicturesPalette(outcome.snapshots[k].palette, anaglyph));
        }
      }
    }
  }
}

// DUOVIEWPAIR: at every wait the left picture, the right picture and the
// two side by side, left on the left, each the plane split of that wait's
// snapshot; an earlier run's pairs go, other files stay.
TEST_F(Recording, StereoPairsAreTheEyesPicturesOfEachWait) {
  // One directory serves both passes, so the second run also has to replace the pairs of the
  // first.
  const std::string pairs = dir.file("pairs");
  fs::create_directories(pairs);
  // Matches the viewer's naming, but its number is beyond the six waits of this run. It can only
  // vanish by being removed, not by being overwritten.
  testing_support::writeFile(pairs + "/left-0099.png", "an earlier run's");
  // Two digits instead of four: close to the viewer's names, yet it has to survive.
  testing_support::writeFile(pairs + "/left-99.png", "not a name of ours");
  testing_support::writeFile(pairs + "/notes.txt", "the user's");
  for (const bool anaglyph : {false, true}) {
    SCOPED_TRACE(anaglyph ? "anaglyph colours" : "neutral colour");
    Environment env{{"DUOVIEWPAIR", pairs}};
    if (anaglyph) env.emplace_back("DUOVIEWSTEREOCOLORS", "anaglyph");
    const ViewerRun outcome = run(env);
    ASSERT_EQ(outcome.result.exitCode, 0) << outcome.result.err;
    ASSERT_EQ(outcome.snapshots.size(), 6u);
    for (std::size_t k = 0; k < outcome.snapshots.size(); ++k) {
      SCOPED_TRACE("wait " + std::to_string(k + 1));
      const IndexedImage& shot = outcome.snapshots[k];
      char number[24];
      // Files count from 1 and are padded to four digits, so k = 0 reads left-0001.png. The buffer
      // holds even the 20 digits of the largest 64-bit value.
      std::snprintf(number, sizeof number, "%04zu", k + 1);
      const auto left = testing_support::readIndexedPng(pairs + "/left-" + number + ".png");
      const auto right = testing_support::readIndexedPng(pairs + "/right-" + number + ".png");
      const auto pair = testing_support::readIndexedPng(pairs + "/pair-" + number + ".png");
      const IndexedImage leftEye = eyePicture(shot, true);
      const IndexedImage rightEye = eyePicture(shot, false);
      EXPECT_EQ(left.width, 640);
      EXPECT_EQ(left.indices, leftEye.indices);
      EXPECT_EQ(right.indices, rightEye.indices);
      EXPECT_EQ(pair.width, 1280);
      EXPECT_EQ(pair.height, 480);
      EXPECT_EQ(pair.indices, placed({leftEye, rightEye}, 2));
      const auto palette = separatePicturesPalette(shot.palette, anaglyph);
      EXPECT_EQ(left.palette, palette);
      EXPECT_EQ(right.palette, palette);
      EXPECT_EQ(pair.palette, palette);
    }
    // Six waits write the numbers 0001 to 0006, so a seventh file would mean a pair without a
    // wait.
    EXPECT_FALSE(fs::exists(pairs + "/left-0007.png"));
    EXPECT_FALSE(fs::exists(pairs + "/left-0099.png"));
    EXPECT_EQ(testing_support::readFile(pairs + "/left-99.png"), "not a name of ours");
    EXPECT_EQ(testing_support::readFile(pairs + "/notes.txt"), "the user's");
  }
}

// Compares whole files byte for byte. This also requires that the recording holds nothing that
// differs between runs, such as its own path, since the two runs write to different names.
TEST_F(Recording, TheAnaglyphLayoutIsTheDefault) {
  const ViewerRun chosen = run({{"DUOVIEWSTEREO", "anaglyph"}});
  const ViewerRun unset = run({});
  ASSERT_EQ(chosen.result.exitCode, 0) << chosen.result.err;
  EXPECT_EQ(testing_support::readFile(chosen.gifPath), testing_support::readFile(unset.gifPath));
  EXPECT_EQ(testing_support::readGif(chosen.gifPath).frames.size(), 6u);
}

// Sorted because a directory is listed in no particular order. Hidden files are included, so a
// temporary file left behind shows up in the comparisons.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The pass without an earlier file has to come first: the second pass creates turn.gif, which the
// first expects to be absent.
TEST_F(Recording, AnInterruptedRunLeavesNoFile) {
  const std::string figure = dir.file("figure.fig");
  testing_support::writeFile(figure, squareFigure);
  testing_support::writeFile(dir.file("keys"), "66\r");
  const std::string gif = dir.file("turn.gif");
  for (const bool earlierFile : {false, true}) {
    SCOPED_TRACE(earlierFile);
    if (earlierFile) testing_support::writeFile(gif, "earlier");
    ProcessOptions options;
    options.args = {figure};
    options.env = {{"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWKEYS", dir.file("keys")}, {"DUOVIEWRECORD", gif}};
    options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER", "DUOVIEWSNAPSHOTS", "DUOVIEWSTEREO"};
    options.workDir = dir.path();
    // Three frames are recorded, then the run is interrupted at the prompt.
    options.stdinData = "";
    // With standard input empty but still open the prompt waits for an answer. At end of input it
    // could return, and the run might finish before the interrupt arrives.
    options.stdinKeptOpen = true;
    options.interruptAfterOutput = "Distance between eyes (";
    const auto result = testing_support::runProcess(testing_support::programPath("duoview"), options);
    // The process must die of the signal itself, not exit with a code of its own, so that a
    // calling shell can tell it was interrupted.
    EXPECT_EQ(result.signal, SIGINT);
    if (earlierFile) {
      EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"figure.fig", "keys", "turn.gif"}));
      EXPECT_EQ(testing_support::readFile(gif), "earlier");
    } else {
      EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"figure.fig", "keys"}));
    }
  }
  // The same run answered to its end leaves the whole recording: the first
  // frame, two turns, the prompt and the frame after it.
  ProcessOptions answered;
  // turn.gif still holds "earlier" from the second pass, so this run also shows that a finished
  // recording replaces an existing file.
  answered.args = {figure};
  answered.env = {{"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWKEYS", dir.file("keys")}, {"DUOVIEWRECORD", gif}};
  answered.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER", "DUOVIEWSNAPSHOTS", "DUOVIEWSTEREO"};
  answered.workDir = dir.path();
  // An empty line answers the prompt and lets the run go on to its end.
  answered.stdinData = "\n";
  const auto result = testing_support::runProcess(testing_support::programPath("duoview"), answered);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(testing_support::readGif(gif).frames.size(), 5u);
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"figure.fig", "keys", "turn.gif"}));
}

// A disk that fills up during the run: the viewer stops at the wait that
// writes out the first frame that cannot be written (frames are encoded
// behind the viewer, so a wait or a few after that frame's own, or at the
// end: exit 4 and one line), or is killed by the file size signal; either
// way neither the GIF nor its temporary file is left.
TEST_F(Recording, AFullDiskEndsTheRunAndLeavesNoFile) {
  // The file size limit stands in for a full disk. Past such a limit the system sends SIGXFSZ,
  // which kills the process by default; if the signal is ignored, the write fails with "File too
  // large" instead. The two passes cover these two ends.
  const std::string figure = dir.file("figure.fig");
  testing_support::writeFile(figure, squareFigure);
  // Ten turns make eleven waits, well over the limit of 12000.
  testing_support::writeFile(dir.file("keys"), "6666666666");
  const std::string gif = dir.file("turn.gif");
  for (const char* how : {"error", "signal"}) {
    SCOPED_TRACE(how);
    ProcessOptions options;
    // Room for the header and a few frames of some 3 KB each, not for eleven.
    options.args = {"12000", how, testing_support::programPath("duoview"), figure};
    options.env = {{"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWKEYS", dir.file("keys")}, {"DUOVIEWRECORD", gif}};
    options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER", "DUOVIEWSNAPSHOTS", "DUOVIEWSTEREO"};
    options.workDir = dir.path();
    const auto result = testing_support::runProcess(FILE_SIZE_LIMIT_PATH, options);
    if (std::string(how) == "error") {
      EXPECT_EQ(result.exitCode, 4);
      EXPECT_EQ(result.err, "duoview: DUOVIEWRECORD: cannot write " + gif + ": File too large\n");
    } else {
      EXPECT_EQ(result.signal, SIGXFSZ);
    }
    // A process killed by a signal runs no destructors, so in the second pass the clean directory
    // cannot rest on those alone.
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"figure.fig", "keys"}));
  }
}

// Having no graphics is an ordinary end with a message and exit code 0, unlike the settings errors
// below, which exit with 4.
TEST_F(Recording, WithoutGraphicsNothingIsRecordedAndNoFileAppears) {
  const ViewerRun outcome = run({{"DUOVIEWADAPTER", "none"}});
  EXPECT_EQ(outcome.result.exitCode, 0);
  EXPECT_EQ(outcome.result.out, "Requires EGA or VGA graphics card.\n\n");
  EXPECT_FALSE(fs::exists(outcome.gifPath));
}

TEST(RecordingSettings, SettingsThatCannotBeHonouredExit4BeforeDrawing) {
  TempDir dir;
  const std::string figure = dir.file("figure.fig");
  testing_support::writeFile(figure, squareFigure);
  // An ordinary file that the table uses as if it were a directory, to provoke "Not a directory".
  testing_support::writeFile(dir.file("plain"), "");
  // Besides plain misspellings the table covers the edges: 655351 is one above the largest delay,
  // the long row of nines does not fit in 64 bits and must be refused rather than wrapped, and the
  // line break in "wiggle\nx" is shown as "?", which keeps the message on one line.
  const struct {
    Environment env;
    std::string message;  // standard error, whole
  } cases[] = {
      {{{"DUOVIEWRECORD", dir.file("missing/turn.gif")}},
       "duoview: DUOVIEWRECORD: cannot write " + dir.file("missing/turn.gif") + ": No such file or directory\n"},
      {{{"DUOVIEWRECORD", dir.file("plain/turn.gif")}},
       "duoview: DUOVIEWRECORD: cannot write " + dir.file("plain/turn.gif") + ": Not a directory\n"},
      {{{"DUOVIEWRECORD", dir.path()}}, "duoview: DUOVIEWRECORD: cannot write " + dir.path() + ": Is a directory\n"},
      {{{"DUOVIEWRECORDDELAY", "fast"}},
       "duoview: DUOVIEWRECORDDELAY: unknown value \"fast\" (use whole milliseconds, 0 to 655350)\n"},
      {{{"DUOVIEWRECORDDELAY", "-10"}},
       "duoview: DUOVIEWRECORDDELAY: unknown value \"-10\" (use whole milliseconds, 0 to 655350)\n"},
      {{{"DUOVIEWRECORDDELAY", "655351"}},
       "duoview: DUOVIEWRECORDDELAY: unknown value \"655351\" (use whole milliseconds, 0 to 655350)\n"},
      {{{"DUOVIEWRECORDDELAY", "99999999999999999999999"}},
       "duoview: DUOVIEWRECORDDELAY: unknown value \"99999999999999999999999\" (use whole milliseconds, 0 to "
       "655350)\n"},
      {{{"DUOVIEWRECORDSKIPSAME", "yes"}}, "duoview: DUOVIEWRECORDSKIPSAME: unknown value \"yes\" (use 0 or 1)\n"},
      {{{"DUOVIEWSTEREO", "3d"}},
       "duoview: DUOVIEWSTEREO: unknown value \"3d\" (use anaglyph, side-by-side, cross-eyed, over-under, left, "
       "right, wiggle, half-side-by-side, half-over-under, row-interlaced or column-interlaced)\n"},
      {{{"DUOVIEWSTEREO", "wiggle\nx"}},
       "duoview: DUOVIEWSTEREO: unknown value \"wiggle?x\" (use anaglyph, side-by-side, cross-eyed, over-under, "
       "left, right, wiggle, half-side-by-side, half-over-under, row-interlaced or column-interlaced)\n"},
      {{{"DUOVIEWPAIR", dir.file("plain/pairs")}},
       "duoview: DUOVIEWPAIR: cannot create directory " + dir.file("plain/pairs") + ": Not a directory\n"},
      {{{"DUOVIEWSTEREOCOLORS", "grey"}},
       "duoview: DUOVIEWSTEREOCOLORS: unknown value \"grey\" (use neutral or anaglyph)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Shared by all cases, so once one run has created the directory it is there for the later
    // ones.
    const std::string shots = dir.file("shots");
    ProcessOptions options;
    options.args = {figure};
    options.env = {{"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWSNAPSHOTS", shots}};
    options.env.insert(options.env.end(), c.env.begin(), c.env.end());
    options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER", "DUOVIEWKEYS"};
    options.workDir = dir.path();
    const auto result = testing_support::runProcess(testing_support::programPath("duoview"), options);
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.message);
    // No first snapshot means that the setting was refused before anything was drawn.
    EXPECT_FALSE(fs::exists(shots + "/screen-0001.png"));
    // figure.fig and plain make two entries, and the snapshot directory, if it was created, a
    // third. Anything more would be a recording or a temporary file left behind.
    EXPECT_EQ(filesIn(dir.path()).size(), fs::exists(shots) ? 3u : 2u);
  }
}

}  // namespace
