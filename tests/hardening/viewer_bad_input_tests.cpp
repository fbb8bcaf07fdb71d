// The viewer on figure files and answers that push it to its limits: junk,
// huge files, zero, infinite and NaN-making values, points behind the eyes,
// zoom pressed until it overflows. Junk is "invalid format"; everything
// that loads is drawn, the same way on every run, until q ends it with 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hardening/prompt_waits.h"
#include "tests/support/png_read.h"
#include "tests/support/process.h"
#include "tests/support/program_runs.h"
#include "tests/support/sanitizer.h"

namespace {

using testing_support::TempDir;
using testing_support::ViewerInput;
using testing_support::ViewerOutcome;

using testing_support::sanitizedBuild;

const std::set<int> pictureValues{0, 1, 4, 5};  // background, right, left, both
const std::set<int> withTextValues{0, 1, 4, 5, 7};

// A tilted square and a line into the depth, as a figure file with the
// given header values.
std::string squareFigure(const std::string& distance, const std::string& magnification) {
  return distance + "\n" + magnification +
         "\n6\n-600 0 -600 M\n600 0 -600 L\n600 0 600 L\n-600 0 600 L\n-600 0 -600 L\n0 -500 0 L\n";
}

std::string junkBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::set<int> valuesOf(const std::string& snapshotPath) {
  return testing_support::pixelValues(testing_support::readIndexedPng(snapshotPath));
}

// Runs the viewer twice on the same figure, keys and answers and checks
// what every bad-but-loadable input must give: exit 0 at the end of the
// keys, nothing on standard error, every snapshot of the 640x480 screen
// holding only picture values (and text only at a prompt), and both runs
// alike to the byte. Gives the first run for further checks.
ViewerOutcome expectDrawnAlikeTwice(const std::string& workDir, const std::string& figureText, const std::string& keys,
                                    const std::optional<std::string>& answers, const std::string& what) {
  const std::string figurePath = workDir + "/figure.fig";
  testing_support::writeFile(figurePath, figureText);
  const ViewerInput input{figurePath, keys, answers, {}};
  const ViewerOutcome first = testing_support::runViewer(workDir, input);
  const ViewerOutcome second = testing_support::runViewer(workDir, input);

  EXPECT_FALSE(first.process.timedOut) << what;
  EXPECT_EQ(first.process.signal, 0) << what;
  EXPECT_EQ(first.process.exitCode, 0) << what << "\n" << first.process.out;
  EXPECT_EQ(first.process.err, "") << what;
  if (!answers) {
    // A gtest assertion is an if-else statement of its own.
    EXPECT_EQ(first.process.out, "") << what;
  }
  EXPECT_EQ(second.process.out, first.process.out) << what;
  EXPECT_EQ(second.process.exitCode, first.process.exitCode) << what;

  const std::vector<bool> prompts = hardening::promptWaits(keys);
  EXPECT_EQ(first.snapshotPaths.size(), prompts.size()) << what;
  const auto firstBytes = testing_support::snapshotBytes(first);
  EXPECT_EQ(testing_support::snapshotBytes(second), firstBytes) << what << ": the second run drew differently";

  // Many frames repeat (an overflowed zoom stays put): decode each distinct
  // snapshot once.
  std::map<std::string, std::size_t> checked;
  for (std::size_t i = 0; i < firstBytes.size() && i < prompts.size(); ++i) {
    const std::string key = firstBytes[i] + (prompts[i] ? "p" : "f");
    if (!checked.emplace(key, i).second) continue;
    const auto image = testing_support::readIndexedPng(first.snapshotPaths[i]);
    EXPECT_EQ(image.width, 640) << what;
    EXPECT_EQ(image.height, 480) << what;
    const std::set<int> values = testing_support::pixelValues(image);
    const std::set<int>& allowed = prompts[i] ? withTextValues : pictureValues;
    EXPECT_TRUE(std::includes(allowed.begin(), allowed.end(), values.begin(), values.end()))
        << what << ": snapshot " << i + 1 << " holds a value outside the picture's";
    if (prompts[i]) {
      // A gtest assertion is an if-else statement of its own.
      EXPECT_TRUE(values.count(7)) << what << ": the prompt is not shown";
    }
  }
  return first;
}

// --- Files that are no figure ---

TEST(ViewerBadFigure, JunkIsInvalidFormatBeforeAnythingIsDrawn) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string why;     // standard error after "duoview: PATH: "
    std::string path{};  // a file that is there already; empty: the bytes above
  };
  std::string descending;
  for (int byte = 255; byte >= 0; --byte) descending += static_cast<char>(byte);
  const Case cases[] = {
      // Random bytes; the first is no number, so the distance is malformed.
      {"random bytes", std::string("\xff").append(junkBytes(4095, 1)),
       "line 1, byte 1: d (distance): expected a number, found code 255"},
      // Every byte value once, from 255 down.
      {"all byte values", descending, "line 1, byte 1: d (distance): expected a number, found code 255"},
      // The start of an executable.
      {"executable header",
       std::string("\x7f"
                   "ELF\x02\x01\x01",
                   7) +
           std::string(57, '\0'),
       "line 1, byte 1: d (distance): expected a number, found code 127"},
      // A picture file: its signature holds a Ctrl-Z, so the text ends early.
      {"PNG signature", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + junkBytes(200, 2),
       "line 1, byte 1: d (distance): expected a number, found code 137"},
      // The figure text in UTF-16: a byte-order mark, then zero bytes between digits.
      {"UTF-16 figure",
       std::string("\xff\xfe"
                   "5\0"
                   "0\0"
                   "0\0"
                   "0\0"
                   "\n\0"
                   "1\0"
                   "\n\0"
                   "0\0",
                   18),
       "line 1, byte 1: d (distance): expected a number, found code 255"},
      // A good header, then junk where the first x belongs.
      {"junk for a coordinate", std::string("5000 1 3\n\x80\x81\xfe").append(junkBytes(500, 3)),
       "line 2, byte 1: x of point 1: expected a number, found code 128"},
      // A zero byte is no white space: the y after "0" is malformed.
      {"zero byte inside a point", std::string("5000 1 1\n0\0 0 0 M\n", 18),
       "line 2, byte 2: y of point 1: expected a number, found code 0"},
      // Ctrl-Z ends the text before the second point.
      {"Ctrl-Z before the last point", "5000 1 2\n0 0 0 M\n\x1a 1 1 1 L\n",
       "line 3, byte 1: x of point 2: expected a number, found the end of the file"},
      // Only white space of every kind: no header at all.
      // The carriage return vanishes; the place counts across the reader's chunks.
      {"white space only", std::string(300000, ' ') + "\r\n\t\v\f",
       "line 2, byte 4: d (distance): expected a number, found the end of the file"},
      // The exponent letter starts an exponent that never comes.
      {"exponent without digits", "5000 1 1\n0 0 3e\xff\n",
       "line 2, byte 7: z of point 1: expected a number, found code 255"},
      // Zero bytes without end: the first one is malformed, the rest unread.
      {"endless zero bytes", "", "line 1, byte 1: d (distance): expected a number, found code 0", "/dev/zero"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = c.path;
    if (path.empty()) {
      path = dir.file("junk.fig");
      testing_support::writeFile(path, c.bytes);
    }
    const ViewerOutcome outcome = testing_support::runViewer(dir.path(), {path, "q", std::nullopt, {}});
    EXPECT_EQ(outcome.process.exitCode, 1) << c.what;
    EXPECT_EQ(outcome.process.out, "invalid format\n") << c.what;
    // One line saying what to mend.
    EXPECT_EQ(outcome.process.err, "duoview: " + path + ": " + c.why + "\n") << c.what;
    EXPECT_TRUE(outcome.snapshotPaths.empty()) << c.what << ": drawn although the file is no figure";
  }
}

// --- Files of 100 MB: read as a stream, never held whole ---

constexpr std::size_t hundredMegabytes = 100U << 20;

// Writes `head`, then `fill` repeated up to 100 MB, then `tail`.
void writeLargeFile(const std::string& path, const std::string& head, const std::string& fill,
                    const std::string& tail) {
  std::ofstream out(path, std::ios::binary);
  out << head;
  std::string chunk;
  while (chunk.size() < (1U << 20)) chunk += fill;
  chunk.resize(1U << 20);
  for (std::size_t written = 0; written < hundredMegabytes; written += chunk.size()) out << chunk;
  out << tail;
  ASSERT_TRUE(out.good()) << "cannot write the large test file " << path;
}

long peakKibibytes(const std::string& reportPath) {
  std::istringstream report(testing_support::readFile(reportPath));
  long kib = -1;
  report >> kib;
  return kib;
}

// The viewer run through the peak-memory wrapper, with its exit code, output
// and peak resident memory.
struct MeasuredRun {
  testing_support::ProcessResult process;
  long peakKib = -1;
};

MeasuredRun runMeasured(const TempDir& dir, const std::string& figurePath, const std::string& keys) {
  const std::string keyFile = dir.file("measured-keys");
  testing_support::writeFile(keyFile, keys);
  testing_support::ProcessOptions options;
  options.args = {dir.file("peak"), testing_support::programPath("duoview"), figurePath};
  options.env = {{"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWKEYS", keyFile}};
  options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER", "DUOVIEWSNAPSHOTS"};
  options.workDir = dir.path();
  options.timeout = std::chrono::seconds(60);
  MeasuredRun run{testing_support::runProcess(PEAK_MEMORY_PATH, options), -1};
  run.peakKib = peakKibibytes(dir.file("peak"));
  return run;
}

const std::string twoPointFigure = "5000\n1\n2\n-600 -200 -300 M\n500 300 400 L\n";

TEST(ViewerLargeFile, JunkAfterTheLastPointIsNeverRead) {
  TempDir dir;
  const std::string large = dir.file("large.fig");
  writeLargeFile(large, twoPointFigure, junkBytes(4096, 4), "");
  const std::string small = dir.file("small.fig");
  testing_support::writeFile(small, twoPointFigure);

  const ViewerOutcome fromLarge = testing_support::runViewer(dir.path(), {large, "6*q", std::nullopt, {}});
  const ViewerOutcome fromSmall = testing_support::runViewer(dir.path(), {small, "6*q", std::nullopt, {}});
  EXPECT_FALSE(fromLarge.process.timedOut);
  EXPECT_EQ(fromLarge.process.exitCode, 0) << fromLarge.process.out;
  EXPECT_EQ(fromLarge.process.out, "");
  ASSERT_EQ(fromLarge.snapshotPaths.size(), 3U);
  EXPECT_EQ(testing_support::snapshotBytes(fromLarge), testing_support::snapshotBytes(fromSmall))
      << "the junk after the figure changed the picture";
  const std::set<int> values = valuesOf(fromLarge.snapshotPaths[0]);
  EXPECT_TRUE(values.count(1) && values.count(4)) << "both pictures are drawn";

  if (sanitizedBuild) return;  // the sanitizer's own memory says nothing about the loader
  const MeasuredRun measured = runMeasured(dir, large, "q");
  EXPECT_EQ(measured.process.exitCode, 0);
  EXPECT_GT(measured.peakKib, 0);
  EXPECT_LT(measured.peakKib, 32 * 1024) << "KiB at the peak: the junk was read into memory";
}

TEST(ViewerLargeFile, HundredMegabytesOfDigitsEndWithoutHoldingThemTwice) {
  // One distance of 100 MB of digits, beyond the largest float, then the
  // file ends where the magnification belongs: invalid format.
  TempDir dir;
  const std::string path = dir.file("digits.fig");
  writeLargeFile(path, "", "9876543210", "");
  const MeasuredRun run = runMeasured(dir, path, "q");
  EXPECT_FALSE(run.process.timedOut);
  EXPECT_EQ(run.process.exitCode, 1);
  EXPECT_EQ(run.process.out, "invalid format\n");
  if (sanitizedBuild) return;
  EXPECT_GT(run.peakKib, 0);
  EXPECT_LT(run.peakKib, static_cast<long>(hundredMegabytes * 3 / 2 / 1024))
      << "KiB at the peak for a 100 MB field: the digits were held twice";
}

TEST(ViewerLargeFile, HundredMegabyteCoordinateLoads) {
  // A coordinate of 100 MB of digits after a decimal point: just below 1.
  TempDir dir;
  const std::string path = dir.file("coordinate.fig");
  writeLargeFile(path, "5000 1 2\n-600 0 0 M\n0.", "9999999999", " 0 0 L\n");
  const MeasuredRun run = runMeasured(dir, path, "6q");
  EXPECT_FALSE(run.process.timedOut);
  EXPECT_EQ(run.process.exitCode, 0) << run.process.out;
  EXPECT_EQ(run.process.out, "");
  if (sanitizedBuild) return;
  EXPECT_LT(run.peakKib, static_cast<long>(hundredMegabytes * 3 / 2 / 1024))
      << "KiB at the peak for a 100 MB field: the digits were held twice";
}

// --- Figures that load but are hard to draw ---

struct DrawCase {
  const char* what;
  std::string figure;
  std::string keys;
};

void expectEachDrawnAlike(const DrawCase* begin, const DrawCase* end) {
  for (const DrawCase* c = begin; c != end; ++c) {
    TempDir dir;
    expectDrawnAlikeTwice(dir.path(), c->figure, c->keys, std::nullopt, c->what);
  }
}

// 32767 points with coordinates near and beyond the largest float, mixed
// with ordinary and 16-bit-wrapping ones, in all four commands.
std::string hugeFigure(const std::string& magnification) {
  static const char* const coordinates[] = {"1e38", "-1e38", "1e39", "-3.4e38", "30000", "-32768.5",
                                            "700",  "0",     "-0",   "65536.9", "1e-38", "2e9"};
  static const char commands[] = {'M', 'L', 'l', 'm', 'L', 'l'};
  std::mt19937 random(5);
  std::string text = "5000\n" + magnification + "\n32767\n";
  for (int i = 0; i < 32767; ++i) {
    for (int axis = 0; axis < 3; ++axis) text += std::string(coordinates[random() % 12]) + " ";
    text += commands[random() % 6];
    text += '\n';
  }
  return text;
}

TEST(ViewerHardFigure, HugeCountAndCoordinates) {
  const DrawCase cases[] = {
      // Products far beyond 64-bit integers before every truncation.
      {"32767 points of up to 3.4e38", hugeFigure("1"), "6*8+39.q"},
      // 1e38 times 1e38 is still finite in extended precision.
      {"magnification 1e38 on coordinates 1e38", hugeFigure("1e38"), "4*/2q"},
      // Every product is 0 or NaN-free tiny: the pen stays near the origin.
      {"magnification 1e-38", hugeFigure("1e-38"), "6/q"},
  };
  expectEachDrawnAlike(std::begin(cases), std::end(cases));
}

TEST(ViewerHardFigure, ZeroDistanceOrMagnification) {
  const DrawCase cases[] = {
      // Every projection divides by the distance.
      {"distance 0", squareFigure("0", "1"), "68*0.q"},
      {"distance -0", squareFigure("-0", "1"), "68*0.q"},
      // Zooming a zero magnification keeps it zero.
      {"magnification 0", squareFigure("5000", "0"), "6**//q"},
      {"magnification -0", squareFigure("5000", "-0"), "6**//q"},
      // Both at once, then the reset brings both back.
      {"distance and magnification 0", squareFigure("0", "0"), "9*.7q"},
      // A negative distance puts the whole figure behind the eyes.
      {"distance -5000", squareFigure("-5000", "1"), "6*.0q"},
      {"largest distance", squareFigure("3.4e38", "1"), "60.q"},
  };
  expectEachDrawnAlike(std::begin(cases), std::end(cases));
}

TEST(ViewerHardFigure, NaNMakingCombinations) {
  const DrawCase cases[] = {
      // Distance 0 and a point at depth 0: 0/0 and infinity minus infinity.
      {"distance 0, points at depth 0", "0\n1\n4\n0 0 0 M\n300 0 0 L\n0 0 300 L\n-300 0 -300 L\n", "6q"},
      {"distance -0, points at depth 0", "-0\n1\n3\n0 0 0 M\n300 0 200 L\n0 0 0 L\n", "8q"},
      // Infinite magnification times a zero coordinate.
      {"largest magnification zoomed to infinity", "5000\n3.4e38\n3\n0 0 0 M\n0 1 0 L\n1 0 0 L\n", "***6q"},
      // Relative points on an overflowed magnification: the pen adds NaN.
      {"relative points at infinite magnification", "5000\n3.4e38\n4\n0 0 0 M\n1 0 0 l\n0 0 1 l\n-1 -1 0 l\n", "**4q"},
      // Huge distance and magnification: infinity over infinity.
      {"largest distance and magnification", "3.4e38\n3.4e38\n2\n1 1 1 M\n-1 -1 -1 L\n", "*0*q"},
  };
  expectEachDrawnAlike(std::begin(cases), std::end(cases));
}

TEST(ViewerHardFigure, PointsAtAndBehindTheEyes) {
  // The eyes are at depth -1000 from the figure's origin.
  const std::string figure =
      "1000\n1\n8\n"
      "0 -1000 0 M\n"  // at the eyes: D is 0
      "300 -1000 300 L\n"
      "300 -999 -300 L\n"  // just in front: the picture is far off the screen
      "-300 -1001 0 L\n"   // just behind
      "0 -5000 0 L\n"      // far behind: D is negative
      "600 2000 600 L\n"
      "-32768 -32768 -32768 L\n"
      "32767 32767 32767 L\n";
  const DrawCase cases[] = {
      {"points at and behind the eyes", figure, "6q"},
      // Turns sweep the points through the plane of the eyes; closer stops at 500.
      {"turned through the eyes", figure, "+8888-2222...."},
      {"turned about the line of sight", figure, "99933*q"},
  };
  expectEachDrawnAlike(std::begin(cases), std::end(cases));
}

// --- Zoom pressed until the magnification leaves the float range ---

TEST(ViewerZoomOverflow, EnlargeAndShrinkFiveHundredTimes) {
  // In large steps (x 1.2) 500 enlargements overflow the magnification to
  // infinity and 500 reductions bring it next to 0; the reset after each
  // restores the figure's own.
  const std::string keys = std::string(500, '*') + "7" + std::string(500, '/') + "7q";
  TempDir dir;
  const ViewerOutcome outcome =
      expectDrawnAlikeTwice(dir.path(), squareFigure("5000", "1"), keys, std::nullopt, "* and / 500 times");
  ASSERT_EQ(outcome.snapshotPaths.size(), 1003U);
  const auto bytes = testing_support::snapshotBytes(outcome);
  const std::size_t overflowed = 500;
  const std::size_t firstReset = 501;
  const std::size_t nextToZero = 1001;
  const std::size_t secondReset = 1002;

  EXPECT_NE(bytes[1], bytes[0]) << "* enlarges";
  // Infinity times a coordinate is beyond any integer and truncates to 0,
  // as a coordinate next to 0 does: every pen is at the origin, the same
  // two dots, one per eye.
  EXPECT_EQ(bytes[nextToZero], bytes[overflowed]);
  const auto dots = testing_support::readIndexedPng(outcome.snapshotPaths[overflowed]);
  const long lit = static_cast<long>(dots.indices.size()) - std::count(dots.indices.begin(), dots.indices.end(), 0);
  EXPECT_GT(lit, 0);
  EXPECT_LE(lit, 2) << "pixels lit at an overflowed magnification";
  EXPECT_EQ(bytes[firstReset], bytes[0]);
  EXPECT_EQ(bytes[secondReset], bytes[0]);
}

// --- Eye distance and picture shift answered with extreme values ---

TEST(ViewerExtremeAnswers, EyeDistanceAndShift) {
  struct Case {
    const char* what;
    std::string keys;
    std::string answers;
    std::string out;
    // With the eye offset 0 both pictures fall on each other: only overlap.
    bool eyesTogether;
  };
  const Case cases[] = {
      // Half of 1e30 is beyond every integer: the eye offset truncates to 0.
      {"eye distance 1e30", "\r\r", "1e30\n", "Distance between eyes (620): Distance between eyes (1e+30): ", true},
      {"eye distance -1e30", "\r\r", "-1e30\n", "Distance between eyes (620): Distance between eyes (-1e+30): ", true},
      // Beyond a double: infinity, shown as such.
      {"eye distance 1e400", "\r \r", "1e400\n\n",
       "Distance between eyes (620): Distance between eyes (inf): Distance between eyes (inf): ", true},
      {"eye distance -1e400", " ", "-1e400\n", "Distance between eyes (620): ", true},
      // An eye offset that wraps around 16 bits: 2 x 50000 shows, -15536 is drawn.
      {"eye distance 100000", "\r\r", "100000\n",
       "Distance between eyes (620): Distance between eyes (100000): ", false},
      // The shift multiplies the eye offset before the division.
      {"picture shift 1e38", "jj", "1e38\n",
       "Shift two pictures relative to each other: (0.9): Shift two pictures relative to each other: (1e+38): ", false},
      {"picture shift -1e300", "j6", "-1e300\n", "Shift two pictures relative to each other: (0.9): ", false},
      // Both at once, then turns.
      {"eye distance 1e30 and shift 1e30", "\rj64", "1e30\n1e30\n",
       "Distance between eyes (620): Shift two pictures relative to each other: (0.9): ", true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const ViewerOutcome outcome =
        expectDrawnAlikeTwice(dir.path(), squareFigure("5000", "1"), c.keys, c.answers, c.what);
    EXPECT_EQ(outcome.process.out, c.out) << c.what;
    ASSERT_FALSE(outcome.snapshotPaths.empty()) << c.what;
    if (c.eyesTogether) {
      // A gtest assertion is an if-else statement of its own.
      EXPECT_EQ(valuesOf(outcome.snapshotPaths.back()), (std::set<int>{0, 5})) << c.what;
    }
  }
}

}  // namespace
