// The thumbnailer: shrinking by OR-ing each block's indices, and the
// program run as a file manager runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tests/support/desktop.h"
#include "tests/support/png_read.h"
#include "tests/support/process.h"
#include "thumbnailer/first_frame.h"
#include "thumbnailer/shrink.h"

namespace {

using testing_support::IndexedImage;
using testing_support::ProcessOptions;
using testing_support::TempDir;
using thumbnailer::IndexedPicture;
using thumbnailer::shrinkByOr;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// All pixels start at index 0, so whatever is non-zero in a shrunk picture comes from pixels the
// test has set. The palette has six entries, 0 to 5.
IndexedPicture blank(int width, int height) {
  IndexedPicture picture;
  picture.width = width;
  picture.height = height;
  picture.indices.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  picture.palette = {{0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {0, 255, 255}, {255, 0, 0}, {255, 0, 255}};
  return picture;
}

// Does no bounds check: x and y must lie inside the picture, which is stored row by row.
void set(IndexedPicture& picture, int x, int y, std::uint8_t index) {
  picture.indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x)] =
      index;
}

// The plainest OR-shrink: output pixel (x, y) covers the source pixels
// whose scaled position floor(sx * out / in) is x, and likewise for y.
IndexedImage referenceShrink(const IndexedImage& source, int outWidth, int outHeight) {
  // Serves as an independent check on the thumbnailer's own shrink. The size must not exceed the
  // source's, or some output pixels would get no source pixel and stay 0.
  IndexedImage result;
  result.width = outWidth;
  result.height = outHeight;
  result.palette = source.palette;
  result.indices.assign(static_cast<std::size_t>(outWidth * outHeight), 0);
  for (int sy = 0; sy < source.height; ++sy)
    for (int sx = 0; sx < source.width; ++sx) {
      // Integer division gives the floor. From 640 to 256 columns, source columns 0 to 2 go to 0
      // and columns 3 and 4 to 1, so blocks of 3 and 2 columns alternate.
      const int x = sx * outWidth / source.width;
      const int y = sy * outHeight / source.height;
      result.indices[static_cast<std::size_t>(y * outWidth + x)] |= source.at(sx, sy);
    }
  return result;
}

TEST(ShrinkByOr, AOnePixelLineKeepsItsColourWhereAnAverageWouldFadeIt) {
  IndexedPicture screen = blank(640, 480);
  // 640 to 128 makes blocks of 5 x 5 pixels, so column 7 falls in output column 7 / 5 = 1. The
  // line fills one column in five there, yet its index must come through as a full 4.
  for (int y = 0; y < 480; ++y) set(screen, 7, y, 4);  // left eye's line, plane 2
  const IndexedPicture small = shrinkByOr(screen, 128);
  ASSERT_EQ(small.width, 128);
  ASSERT_EQ(small.height, 96);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 128; ++x) ASSERT_EQ(small.at(x, y), x == 1 ? 4 : 0) << x << "," << y;
  EXPECT_EQ(small.palette, screen.palette);
}

TEST(ShrinkByOr, TheTwoEyesInOneBlockShowAsTheirOverlap) {
  IndexedPicture screen = blank(640, 480);
  set(screen, 10, 20, 4);  // left picture
  set(screen, 14, 24, 1);  // right picture, in the same 5 x 5 block
  set(screen, 15, 24, 1);  // right picture, next block
  // Dividing by 5, (10,20) and (14,24) both land in (2,4), where 4 | 1 = 5, while (15,24) lands in
  // (3,4) and stays 1.
  const IndexedPicture small = shrinkByOr(screen, 128);
  EXPECT_EQ(small.at(2, 4), 5);
  EXPECT_EQ(small.at(3, 4), 1);
}

TEST(ShrinkByOr, SizesTable) {
  // The longer side becomes `size` unless it is already shorter, and the other side keeps the
  // proportion, rounded to nearest: 640 x 350 at 256 gives 350 * 256 / 640 = 140 rows.
  struct Case {
    int width, height, size;
    int expectedWidth, expectedHeight;
  };
  const Case cases[] = {
      {640, 480, 128, 128, 96},                               // the VGA screen, small thumbnail
      {640, 480, 256, 256, 192},                              // large thumbnail: blocks of 2 and 3 columns
      {640, 350, 128, 128, 70},                               // the EGA screen
      {640, 350, 256, 256, 140},  {640, 480, 640, 640, 480},  // never enlarged
      {640, 480, 1000, 640, 480}, {480, 640, 128, 96, 128},   // the longer side is the height
      {10, 6, 4, 4, 2},                                       // 2.4 rounds to 2
      {10, 7, 4, 4, 3},                                       // 2.8 rounds to 3
  };
  for (const Case& c : cases) {
    const IndexedPicture small = shrinkByOr(blank(c.width, c.height), c.size);
    EXPECT_EQ(small.width, c.expectedWidth) << c.width << "x" << c.height << " to " << c.size;
    EXPECT_EQ(small.height, c.expectedHeight) << c.width << "x" << c.height << " to " << c.size;
    EXPECT_EQ(small.indices.size(), static_cast<std::size_t>(small.width * small.height));
  }
}

// Lights one source pixel at a time: it must show in exactly one output
// pixel, and every output pixel must take some source pixel.
void checkPartition(int width, int height, int size) {
  const IndexedPicture empty = blank(width, height);
  // Shrunk only to learn the output size, which fixes how many blocks have to be hit.
  const IndexedPicture shape = shrinkByOr(empty, size);
  std::vector<int> hits(shape.indices.size(), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Each source pixel gets a fresh copy and a shrink of its own, 2240 of them for 64 x 35, so
      // this check suits small pictures only.
      IndexedPicture one = empty;
      set(one, x, y, 8);
      const IndexedPicture small = shrinkByOr(one, size);
      int lit = 0;
      for (std::size_t i = 0; i < small.indices.size(); ++i)
        if (small.indices[i] != 0) {
          ++lit;
          ++hits[i];
          // Index 8 lies outside the six-entry palette; the shrink must carry the bits through
          // without looking at colours. A failed ASSERT leaves only this helper, so the calling
          // test goes on with its next size.
          ASSERT_EQ(small.indices[i], 8);
        }
      // 0 would mean a source pixel was dropped, 2 or more that blocks overlap.
      ASSERT_EQ(lit, 1) << "source pixel " << x << "," << y << " of " << width << "x" << height;
    }
  for (std::size_t i = 0; i < hits.size(); ++i) ASSERT_GT(hits[i], 0) << "an empty block at " << i;
}

TEST(ShrinkByOr, EverySourcePixelLandsInExactlyOneBlockAndEveryBlockHasSome) {
  // The sizes do not divide evenly, so block widths vary within a picture: 40 columns into 16 is
  // 2.5 each. 17 x 23 covers the case where the height is the longer side.
  for (const auto& [width, height, size] : {std::tuple{23, 17, 7}, {17, 23, 7}, {40, 30, 16}, {64, 35, 25}})
    checkPartition(width, height, size);
}

// On the real screens, rows and columns separately (the shrink treats them
// alike): each source column lights exactly one whole output column.
TEST(ShrinkByOr, EveryScreenColumnAndRowLandsInExactlyOneOutputColumnOrRow) {
  // Lighting whole lines takes 640 + 480 = 1120 shrinks for a full screen, where single pixels
  // would take 307,200.
  for (const auto& [width, height, size] : {std::tuple{640, 480, 256}, {640, 350, 256}, {640, 480, 128}}) {
    const IndexedPicture empty = blank(width, height);
    const IndexedPicture shape = shrinkByOr(empty, size);
    std::vector<int> columnHits(static_cast<std::size_t>(shape.width), 0);
    for (int x = 0; x < width; ++x) {
      IndexedPicture column = empty;
      for (int y = 0; y < height; ++y) set(column, x, y, 2);
      const IndexedPicture small = shrinkByOr(column, size);
      int litColumns = 0;
      for (int ox = 0; ox < small.width; ++ox) {
        int lit = 0;
        // The comparison adds 1 for each output pixel holding exactly 2, so `lit` is the number of
        // lit rows in this output column.
        for (int oy = 0; oy < small.height; ++oy) lit += small.at(ox, oy) == 2;
        if (lit == 0) continue;
        // A source column runs the full height, so an output column it touches must be lit from
        // top to bottom; a partly lit one means some row lost its pixels.
        ASSERT_EQ(lit, small.height) << "column " << x;
        ++litColumns;
        ++columnHits[static_cast<std::size_t>(ox)];
      }
      ASSERT_EQ(litColumns, 1) << "column " << x << " of " << width;
    }
    // An output column with no hits would stay black whatever the screen showed.
    for (int hits : columnHits) EXPECT_GT(hits, 0);
    std::vector<int> rowHits(static_cast<std::size_t>(shape.height), 0);
    // The same check turned round: whole source rows against whole output rows.
    for (int y = 0; y < height; ++y) {
      IndexedPicture row = empty;
      for (int x = 0; x < width; ++x) set(row, x, y, 2);
      const IndexedPicture small = shrinkByOr(row, size);
      int litRows = 0;
      for (int oy = 0; oy < small.height; ++oy) {
        int lit = 0;
        for (int ox = 0; ox < small.width; ++ox) lit += small.at(ox, oy) == 2;
        if (lit == 0) continue;
        ASSERT_EQ(lit, small.width) << "row " << y;
        ++litRows;
        ++rowHits[static_cast<std::size_t>(oy)];
      }
      ASSERT_EQ(litRows, 1) << "row " << y << " of " << height;
    }
    for (int hits : rowHits) EXPECT_GT(hits, 0);
  }
}

std::string thumbnailer() { return testing_support::programPath("duoview-thumbnailer"); }

// The first frame as the viewer itself writes it, headless, with no colour
// settings.
IndexedImage firstFrame(const std::string& figure) {
  TempDir dir;
  // With no keys in the file and neither input option set, the viewer gets no key and reads end of
  // file on standard input.
  testing_support::writeFile(dir.file("keys"), "");
  ProcessOptions options;
  options.args = {figure};
  options.workDir = dir.path();
  options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER"};
  options.env = {
      {"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWKEYS", dir.file("keys")}, {"DUOVIEWSNAPSHOTS", dir.file("shots")}};
  const auto run = testing_support::runProcess(testing_support::programPath("duoview"), options);
  // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void. If the
  // run failed, the missing snapshot is reported as well and an empty image comes back.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The picture is decoded into memory before `dir` goes and takes the file with it.
  return testing_support::readIndexedPng(dir.file("shots/screen-0001.png"));
}

TEST(Thumbnailer, IsTheFirstFrameShrunkByOrAtBothSizes) {
  for (const std::string name : {"cube", "knot"}) {
    const std::string figure = desktop_testing::sourcePath("figures/" + name + ".fig");
    const IndexedImage frame = firstFrame(figure);
    // The expected heights below assume a 640 x 480 frame: 480 * 128 / 640 = 96 and 480 * 256 /
    // 640 = 192.
    ASSERT_EQ(frame.width, 640);
    for (const auto& [size, height] : {std::pair{128, 96}, {256, 192}}) {
      TempDir dir;
      ProcessOptions options;
      options.args = {"-s", std::to_string(size), figure, dir.file("thumb.png")};
      const auto run = testing_support::runProcess(thumbnailer(), options);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      // A successful run must print nothing on either stream.
      EXPECT_EQ(run.out + run.err, "");
      const IndexedImage thumb = testing_support::readIndexedPng(dir.file("thumb.png"));
      ASSERT_EQ(thumb.width, size);
      ASSERT_EQ(thumb.height, height);
      // The expected picture comes from the viewer's own snapshot and the plain shrink above, so a
      // wrong frame and a wrong shrink both show up here.
      const IndexedImage expected = referenceShrink(frame, size, height);
      EXPECT_TRUE(thumb.indices == expected.indices) << name << " at " << size;
      EXPECT_TRUE(thumb.palette == frame.palette) << name << " at " << size;
      EXPECT_EQ(thumb.bitDepth, 4);
      // An iterator equal to the end iterator means an empty directory, so this asks for at least
      // one entry; the next check asks for exactly one, the thumbnail.
      EXPECT_EQ(fs::directory_iterator(dir.path()) == fs::directory_iterator(), false);
      EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
          << "a partial file left";
    }
  }
}

TEST(Thumbnailer, IgnoresColourFilesAndSettingsAroundIt) {
  const std::string figure = desktop_testing::sourcePath("figures/cube.fig");
  TempDir clean;
  ProcessOptions plain;
  plain.args = {figure, clean.file("thumb.png")};
  // Removes whatever the person running the tests has set, so the reference thumbnail depends on
  // the figure alone.
  plain.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER", "DUOVIEWKEYS", "DUOVIEWSNAPSHOTS", "DUOVIEWDISPLAY"};
  ASSERT_EQ(testing_support::runProcess(thumbnailer(), plain).exitCode, 0);

  TempDir messy;
  // Lies in the working directory of the second run, where a relative lookup of `colors` would
  // find it.
  testing_support::writeFile(messy.file("colors"), "63 63 63  0 63 0  63 0 0  0 0 0  0 0 63\n");
  ProcessOptions around;
  around.args = {figure, messy.file("thumb.png")};
  around.workDir = messy.path();
  // Each variable points away from what the clean run used: other colours, another adapter, a
  // window, a key file that does not exist and a snapshot directory. The thumbnail must still
  // match, and the snapshot directory must not appear.
  around.env = {{"DUOVIEWCOLORS", desktop_testing::sourcePath("presets/green-magenta.colors")},
                {"DUOVIEWADAPTER", "ega"},
                {"DUOVIEWDISPLAY", "window"},
                {"DUOVIEWKEYS", messy.file("no-such-keys")},
                {"DUOVIEWSNAPSHOTS", messy.file("shots")}};
  const auto run = testing_support::runProcess(thumbnailer(), around);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const IndexedImage expected = testing_support::readIndexedPng(clean.file("thumb.png"));
  const IndexedImage got = testing_support::readIndexedPng(messy.file("thumb.png"));
  EXPECT_TRUE(got.indices == expected.indices);
  EXPECT_TRUE(got.palette == expected.palette);
  EXPECT_FALSE(fs::exists(messy.file("shots")));
}

// Files with the right extension but other contents are told apart from paths that cannot be
// opened as a file, a directory being one of the latter. Both end with exit code 1.
TEST(Thumbnailer, WritesNothingForWhatIsNotAFigure) {
  TempDir dir;
  testing_support::writeFile(dir.file("drawing.fig"), "#FIG 3.2\nLandscape\n");
  testing_support::writeFile(dir.file("notes.fig"), "hello\n");
  testing_support::writeFile(dir.file("empty.fig"), "");
  fs::create_directory(dir.file("folder.fig"));
  struct Case {
    std::string input;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {dir.file("drawing.fig"), 1, "not a figure file"}, {dir.file("notes.fig"), 1, "not a figure file"},
      {dir.file("empty.fig"), 1, "not a figure file"},   {dir.file("folder.fig"), 1, "cannot be opened"},
      {dir.file("missing.fig"), 1, "cannot be opened"},
  };
  for (const Case& c : cases) {
    ProcessOptions options;
    options.args = {"-s", "256", c.input, dir.file("thumb.png")};
    const auto run = testing_support::runProcess(thumbnailer(), options);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.input;
    // Compares the whole of standard error, so an extra line from the viewer or the thumbnailer
    // would fail too.
    EXPECT_EQ(run.err, "duoview-thumbnailer: " + c.input + ": " + c.message + "\n");
    // The cases share one output name, so a file left by one input would also fail the cases after
    // it.
    EXPECT_FALSE(fs::exists(dir.file("thumb.png"))) << c.input;
  }
}

// Exit code 2 stands for a wrong command line, 3 for an output that cannot be written and 0 for
// the two options that only print something.
TEST(Thumbnailer, UsageAndWriteFailures) {
  const std::string figure = desktop_testing::sourcePath("figures/cube.fig");
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  const Case cases[] = {
      {{}, 2},
      {{figure}, 2},
      {{"-s", "0", figure, dir.file("a.png")}, 2},
      {{"-s", "big", figure, dir.file("a.png")}, 2},
      {{"--frobnicate", figure, dir.file("a.png")}, 2},
      {{figure, dir.file("no-such-dir/a.png")}, 3},
      {{"--help"}, 0},
      {{"--version"}, 0},
  };
  for (const Case& c : cases) {
    ProcessOptions options;
    options.args = c.args;
    const auto run = testing_support::runProcess(thumbnailer(), options);
    std::ostringstream args;
    for (const auto& arg : c.args) args << ' ' << arg;
    EXPECT_EQ(run.exitCode, c.exitCode) << args.str() << "\n" << run.err;
    if (c.exitCode == 2) {
      // rfind with position 0 can match only at the start, so this tests the prefix. Together with
      // the newline count below it asks for a one-line message that begins with the program's
      // name.
      EXPECT_EQ(run.err.rfind("duoview-thumbnailer: ", 0), 0u) << args.str() << ": " << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << args.str() << ": " << run.err;
    }
  }
  // Checked once after all cases, so it covers the failed write and the information options as
  // well as the usage errors.
  EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing written";
  ProcessOptions version;
  version.args = {"--version"};
  EXPECT_EQ(testing_support::runProcess(thumbnailer(), version).out, "duoview-thumbnailer 1.0\n");
}

TEST(Thumbnailer, WithoutAViewerBesideItOrOnThePathSaysSo) {
  TempDir dir;
  // The copy stands alone in a temporary directory, so there is no viewer beside it to find.
  fs::copy_file(thumbnailer(), dir.file("duoview-thumbnailer"));
  fs::permissions(dir.file("duoview-thumbnailer"), fs::perms::owner_exec, fs::perm_options::add);
  ProcessOptions options;
  options.args = {desktop_testing::sourcePath("figures/cube.fig"), dir.file("thumb.png")};
  // Names a directory that is never created, so a search of PATH finds nothing either. The
  // thumbnailer itself still starts, since execv is given its full path.
  options.env = {{"PATH", dir.file("empty")}};
  const auto run = testing_support::runProcess(dir.file("duoview-thumbnailer"), options);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_NE(run.err.find("cannot run duoview"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir.file("thumb.png")));
}

// The entry a file manager reads: its Exec line, with %s, %i and %o filled
// in as the file manager does, makes the thumbnail.
TEST(Thumbnailer, EntryRunsAsAFileManagerRunsIt) {
  std::istringstream entry(testing_support::readFile(desktop_testing::sourcePath("desktop/duoview.thumbnailer")));
  std::string line;
  std::string exec;
  std::string mime;
  while (std::getline(entry, line)) {
    // 5 and 9 are the lengths of the two prefixes. A key that is missing leaves its string empty,
    // which the checks below catch.
    if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
    if (line.rfind("MimeType=", 0) == 0) mime = line.substr(9);
  }
  EXPECT_EQ(mime, "application/x-duoview-figure;");
  TempDir dir;
  std::vector<std::string> words;
  std::istringstream split(exec);
  // Splits at white space only, so each placeholder has to be a word of its own. Paths go in after
  // the split, so a space inside one does not break it up.
  for (std::string word; split >> word;) {
    if (word == "%s") word = "256";
    if (word == "%i") word = desktop_testing::sourcePath("figures/knot.fig");
    if (word == "%o") word = dir.file("out.png");
    words.push_back(word);
  }
  // Guards words[0] and words.begin() + 1 below.
  ASSERT_FALSE(words.empty());
  const std::string program = std::string(DUOVIEW_BUILD_DIR) + "/bin/" + words[0];
  ProcessOptions options;
  options.args.assign(words.begin() + 1, words.end());
  const auto run = testing_support::runProcess(program, options);
  ASSERT_EQ(run.exitCode, 0) << exec << "\n" << run.err;
  const IndexedImage thumb = testing_support::readIndexedPng(dir.file("out.png"));
  EXPECT_EQ(thumb.width, 256);
  EXPECT_EQ(thumb.height, 192);
}

// The viewer run for the frame, in a scratch directory of its own that is
// gone afterwards, whether it drew the frame or had to be stopped.
class ScratchUnder {
 public:
  // Makes a directory of its own the system's temporary directory for as long as the object lives.
  // base_ is created before this body runs and so still lies under the old one. The environment
  // belongs to the whole process, so TempDirs made meanwhile land in here too.
  ScratchUnder() {
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) saved_ = old;
    ::setenv("TMPDIR", base_.path().c_str(), 1);
  }
  // Puts back the old value, or removes the variable if there was none. This body runs before
  // base_ is destroyed, so TMPDIR does not name a deleted directory.
  ~ScratchUnder() {
    if (saved_)
      ::setenv("TMPDIR", saved_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  bool empty() const { return fs::is_empty(base_.path()); }

 private:
  TempDir base_;
  std::optional<std::string> saved_;
};

TEST(FirstFrame, LeavesNoScratchDirectoryBehind) {
  ScratchUnder scratch;
  // Called in this process and not through the thumbnailer program, so the changed TMPDIR applies
  // to it directly.
  const auto frame = thumbnailer::renderFirstFrame(testing_support::programPath("duoview"),
                                                   desktop_testing::sourcePath("figures/cube.fig"), 10s);
  EXPECT_EQ(frame.outcome, thumbnailer::FrameOutcome::rendered) << frame.error;
  EXPECT_EQ(frame.picture.width, 640);
  EXPECT_TRUE(scratch.empty());
}

TEST(FirstFrame, AViewerThatDoesNotFinishIsStoppedAtTheLimit) {
  // A figure on a pipe whose writer stays open: the viewer waits for more.
  TempDir dir;
  const std::string fifo = dir.file("endless.fig");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening for reading and writing does not wait for a reader on Linux, and it keeps a writer on
  // the pipe, so the viewer gets no end of file after the first line.
  const int writer = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "6000 1 5\n", 9), 9);
  // Declared after `dir`, so the pipe lies outside the watched directory and does not count in
  // empty().
  ScratchUnder scratch;
  const auto start = std::chrono::steady_clock::now();
  const auto frame = thumbnailer::renderFirstFrame(testing_support::programPath("duoview"), fifo, 300ms);
  const auto took = std::chrono::steady_clock::now() - start;
  ::close(writer);
  EXPECT_EQ(frame.outcome, thumbnailer::FrameOutcome::failed);
  EXPECT_EQ(frame.error, "the viewer did not finish");
  // The lower bound shows that the limit was really waited for, the upper one that the viewer was
  // stopped soon after it.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 5s);
  // The scratch directory must be gone after a forced stop as well.
  EXPECT_TRUE(scratch.empty());
}

}  // namespace
