// The animated GIF recording: frames, colours, timing and looping as giflib
// reads them back, repeated frames, the wiggle pair, and a file that
// appears only when the recording is finished.
#include "platform/files/gif_recorder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/gif_read.h"
#include "tests/support/process.h"
#include "tests/support/sanitizer.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::DecodedGif;
using testing_support::Rgb8;
using testing_support::TempDir;

Rgb8 widened(const Rgb6& c) {
  const auto widen = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * 255.0 / 63.0)); };
  return Rgb8{widen(c.red), widen(c.green), widen(c.blue)};
}

std::array<Rgb6, 16> egaColours() {
  std::array<Rgb6, 16> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = egaColour(static_cast<std::uint8_t>(i * 4 + 1));
  return colours;
}

// A screen of `width` x `height` whose values depend on `seed`, every value present.
PlanarScreen patterned(int width, int height, int seed) {
  PlanarScreen screen;
  screen.resize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) screen.writePixel(x, y, static_cast<std::uint8_t>((x + 5 * y + seed) % 16));
  return screen;
}

std::vector<std::uint8_t> valuesOf(const PlanarScreen& screen) {
  return {screen.pixels().begin(), screen.pixels().end()};
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class GifRecording : public ::testing::Test {
 protected:
  TempDir dir;
  std::string gifPath = dir.file("out.gif");

  std::unique_ptr<GifRecorder> start(RecordingSettings settings = {}) {
    settings.path = gifPath;
    std::string error;
    auto recorder = GifRecorder::start(settings, error);
    EXPECT_TRUE(recorder) << error;
    return recorder;
  }

  static void record(GifRecorder& recorder, const PlanarScreen& screen, const std::array<Rgb6, 16>& colours) {
    std::string error;
    EXPECT_TRUE(recorder.record(screen, colours, error)) << error;
  }

  void finish(GifRecorder& recorder) {
    std::string error;
    EXPECT_TRUE(recorder.finish(error)) << error;
  }
};

TEST_F(GifRecording, FramesKeepEveryValueAndColourWithTheDelayAndLoopForever) {
  auto colours = egaColours();
  auto changed = colours;
  changed[3] = {1, 2, 62};
  const PlanarScreen screens[] = {patterned(37, 11, 0), patterned(37, 11, 7), patterned(37, 11, 3)};
  {
    auto recorder = start({"", 25, false, StereoLayout::anaglyph});
    record(*recorder, screens[0], colours);
    record(*recorder, screens[1], colours);
    record(*recorder, screens[2], changed);  // a palette change: that frame's own colours
    finish(*recorder);
  }
  const DecodedGif gif = testing_support::readGif(gifPath);
  EXPECT_EQ(gif.width, 37);
  EXPECT_EQ(gif.height, 11);
  EXPECT_TRUE(gif.loopsForever);
  ASSERT_EQ(gif.frames.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const auto& frame = gif.frames[k];
    EXPECT_EQ(frame.image.indices, valuesOf(screens[k]));
    EXPECT_EQ(frame.delayHundredths, 25);
    const auto& shown = k == 2 ? changed : colours;
    ASSERT_EQ(frame.image.palette.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(frame.image.palette[i], widened(shown[i])) << i;
  }
}

TEST_F(GifRecording, RepeatedScreensAreFramesUnlessSkipped) {
  const auto colours = egaColours();
  const PlanarScreen a = patterned(8, 4, 0);
  const PlanarScreen b = patterned(8, 4, 1);
  for (const bool skipSame : {false, true}) {
    SCOPED_TRACE(skipSame);
    {
      auto recorder = start({"", 10, skipSame, StereoLayout::anaglyph});
      for (const PlanarScreen* screen : {&a, &a, &b, &b, &a}) record(*recorder, *screen, colours);
      auto recolouredA = colours;
      recolouredA[0] = {5, 5, 5};
      record(*recorder, a, recolouredA);  // same pixels, other colours: not the same frame
      finish(*recorder);
    }
    const DecodedGif gif = testing_support::readGif(gifPath);
    const std::vector<const PlanarScreen*> expected = skipSame
                                                          ? std::vector<const PlanarScreen*>{&a, &b, &a, &a}
                                                          : std::vector<const PlanarScreen*>{&a, &a, &b, &b, &a, &a};
    ASSERT_EQ(gif.frames.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
      EXPECT_EQ(gif.frames[k].image.indices, valuesOf(*expected[k])) << k;
  }
}

TEST_F(GifRecording, AWiggleRecordsEachWaitAsTheLeftThenTheRightPicture) {
  PlanarScreen screen;
  screen.resize(4, 1);
  const std::uint8_t values[] = {4, 1, 5, 7};
  for (int x = 0; x < 4; ++x) screen.writePixel(x, 0, values[x]);
  {
    auto recorder = start({"", 10, false, StereoLayout::wiggle});
    record(*recorder, screen, egaColours());
    record(*recorder, screen, egaColours());
    finish(*recorder);
  }
  const DecodedGif gif = testing_support::readGif(gifPath);
  ASSERT_EQ(gif.frames.size(), 4u);
  const std::vector<std::uint8_t> left = {4, 0, 4, 7};
  const std::vector<std::uint8_t> right = {0, 1, 1, 7};
  EXPECT_EQ(gif.frames[0].image.indices, left);
  EXPECT_EQ(gif.frames[1].image.indices, right);
  EXPECT_EQ(gif.frames[2].image.indices, left);
  EXPECT_EQ(gif.frames[3].image.indices, right);
}

TEST_F(GifRecording, ALayoutWiderThanTheScreenSetsTheCanvas) {
  const PlanarScreen screen = patterned(5, 3, 2);
  {
    auto recorder = start({"", 10, false, StereoLayout::sideBySide});
    record(*recorder, screen, egaColours());
    record(*recorder, patterned(6, 3, 2), egaColours());  // another size cannot share the canvas
    record(*recorder, screen, egaColours());
    finish(*recorder);
  }
  const DecodedGif gif = testing_support::readGif(gifPath);
  EXPECT_EQ(gif.width, 10);
  EXPECT_EQ(gif.height, 3);
  EXPECT_EQ(gif.frames.size(), 2u);
}

TEST_F(GifRecording, TheFileAppearsOnlyWhenFinished) {
  testing_support::writeFile(gifPath, "earlier");
  {
    auto recorder = start();
    record(*recorder, patterned(4, 4, 0), egaColours());
    // Meanwhile the old file is untouched and the frames go to a temporary file.
    EXPECT_EQ(testing_support::readFile(gifPath), "earlier");
    EXPECT_EQ(filesIn(dir.path()).size(), 2u);
    finish(*recorder);
  }
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"out.gif"});
  EXPECT_EQ(testing_support::readGif(gifPath).frames.size(), 1u);

  {
    auto recorder = start();
    record(*recorder, patterned(4, 4, 1), egaColours());
  }  // never finished: nothing new is left
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"out.gif"});
  EXPECT_EQ(testing_support::readGif(gifPath).frames.size(), 1u);
}

// A frame in the colours of the one before carries only the rectangle in
// which it differs from it (a single pixel where it does not differ); one
// in other colours carries the whole canvas.
TEST_F(GifRecording, AFrameInTheSameColoursCarriesOnlyWhatChanged) {
  const auto colours = egaColours();
  auto recoloured = colours;
  recoloured[5] = {9, 9, 9};
  const PlanarScreen first = patterned(40, 30, 0);
  PlanarScreen boxed = first;
  for (int y = 7; y <= 12; ++y)
    for (int x = 20; x <= 33; ++x) boxed.writePixel(x, y, static_cast<std::uint8_t>(first.pixel(x, y) ^ 3));
  PlanarScreen corners = boxed;
  corners.writePixel(0, 29, static_cast<std::uint8_t>(boxed.pixel(0, 29) ^ 1));
  corners.writePixel(39, 0, static_cast<std::uint8_t>(boxed.pixel(39, 0) ^ 1));
  {
    auto recorder = start();
    const PlanarScreen* const waits[] = {&first, &boxed, &boxed, &corners};
    for (const PlanarScreen* screen : waits) record(*recorder, *screen, colours);
    record(*recorder, corners, recoloured);
    finish(*recorder);
  }
  const DecodedGif gif = testing_support::readGif(gifPath);
  ASSERT_EQ(gif.frames.size(), 5u);
  const struct {
    int left, top, width, height;
  } expected[] = {{0, 0, 40, 30}, {20, 7, 14, 6}, {0, 0, 1, 1}, {0, 0, 40, 30}, {0, 0, 40, 30}};
  const PlanarScreen* shown[] = {&first, &boxed, &boxed, &corners, &corners};
  for (std::size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(gif.frames[k].left, expected[k].left);
    EXPECT_EQ(gif.frames[k].top, expected[k].top);
    EXPECT_EQ(gif.frames[k].width, expected[k].width);
    EXPECT_EQ(gif.frames[k].height, expected[k].height);
    EXPECT_EQ(gif.frames[k].image.indices, valuesOf(*shown[k]));
  }
}

// Random runs of screens that change in random boxes (or not at all),
// sometimes in their colours too, in every layout: each frame as the
// canvas shows it is the layout of its screen, in its colours.
TEST_F(GifRecording, RandomChangesShowAsTheirScreens) {
  std::mt19937 random(2024);
  const auto integer = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const StereoLayout layouts[] = {StereoLayout::anaglyph, StereoLayout::sideBySide, StereoLayout::overUnder,
                                  StereoLayout::wiggle};
  for (int run = 0; run < 40; ++run) {
    const StereoLayout layout = layouts[run % 4];
    const PictureColours pictureColours = run % 8 < 4 ? PictureColours::neutral : PictureColours::anaglyph;
    const int width = integer(1, 50);
    const int height = integer(1, 30);
    PlanarScreen screen = patterned(width, height, run);
    auto colours = egaColours();
    std::vector<LayoutImage> expected;
    {
      auto recorder = start({"", 10, false, layout, pictureColours});
      for (int wait = integer(1, 12); wait > 0; --wait) {
        for (int box = integer(0, 2); box > 0; --box) {
          const int x0 = integer(0, width - 1), x1 = integer(x0, width - 1);
          const int y0 = integer(0, height - 1), y1 = integer(y0, height - 1);
          for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) screen.writePixel(x, y, static_cast<std::uint8_t>(integer(0, 15)));
        }
        if (integer(0, 5) == 0) colours[static_cast<std::size_t>(integer(0, 15))] = {static_cast<std::uint8_t>(integer(0, 63)), 0, 0};
        record(*recorder, screen, colours);
        for (const Eye eye : {Eye::left, Eye::right}) {
          if (eye == Eye::right && layout != StereoLayout::wiggle) break;
          expected.emplace_back();
          composeLayout(layout, screen, colours, pictureColours, eye, expected.back());
        }
      }
      finish(*recorder);
    }
    const DecodedGif gif = testing_support::readGif(gifPath);
    ASSERT_EQ(gif.frames.size(), expected.size()) << run;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      ASSERT_EQ(gif.frames[k].image.indices, expected[k].pixels) << "run " << run << " frame " << k;
      for (std::size_t i = 0; i < 16; ++i)
        ASSERT_EQ(gif.frames[k].image.palette[i], widened(expected[k].palette[i])) << "run " << run << " frame " << k;
    }
  }
}

// A screen of the viewer's size with a closed curve on it, turned by
// `turn`: most of the screen's box changes from one turn to the next, so
// the encoder takes far longer than the caller.
PlanarScreen curve(double turn) {
  PlanarScreen screen;
  screen.resize(640, 480);
  for (int i = 0; i < 20000; ++i) {
    const double t = 6.283185307179586 * i / 20000 + turn;
    screen.writePixel(static_cast<int>(320 + 300 * std::sin(t)), static_cast<int>(240 + 220 * std::sin(2 * t + turn)),
                      static_cast<std::uint8_t>(1 + i % 15));
  }
  return screen;
}

// Frames encoded behind the caller make the same file, byte for byte, as
// frames encoded within record(), over runs of every kind: bursts longer
// than the queue, repeats, colour changes, screens of another size, a
// flush between waits, screens large enough to keep the encoder behind.
TEST_F(GifRecording, EncodedBehindTheBytesAreTheSameAsEncodedWithin) {
  const struct Case {
    const char* what;
    StereoLayout layout;
    PictureColours colours;
    bool skipSame;
    int width, height;
    int waits;
    bool flushes;  // flush() after every third wait
  } cases[] = {
      {"one wait", StereoLayout::anaglyph, PictureColours::neutral, false, 9, 5, 1, false},
      {"a burst longer than the queue", StereoLayout::anaglyph, PictureColours::neutral, false, 33, 17, 25, false},
      {"repeats skipped", StereoLayout::anaglyph, PictureColours::neutral, true, 20, 8, 25, false},
      {"side by side, flushed", StereoLayout::sideBySide, PictureColours::anaglyph, false, 21, 13, 16, true},
      {"over and under", StereoLayout::overUnder, PictureColours::neutral, true, 7, 30, 16, false},
      {"wiggle", StereoLayout::wiggle, PictureColours::anaglyph, false, 25, 11, 16, true},
      {"the viewer's screen", StereoLayout::anaglyph, PictureColours::neutral, false, 640, 480, 12, false},
      {"the viewer's screen side by side", StereoLayout::sideBySide, PictureColours::neutral, true, 640, 480, 8, true},
  };
  std::mt19937 random(77);
  const auto integer = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One run of waits, given to both recorders alike.
    std::vector<PlanarScreen> waits;
    std::vector<std::array<Rgb6, 16>> palettes;
    PlanarScreen screen = patterned(c.width, c.height, c.waits);
    auto colours = egaColours();
    const bool large = c.width == 640;
    for (int wait = 0; wait < c.waits; ++wait) {
      const int kind = integer(0, 9);
      if (large) {
        screen = curve(0.05 * wait);
      } else if (kind < 6) {  // some boxes change
        for (int box = integer(1, 3); box > 0; --box) {
          const int x0 = integer(0, c.width - 1), x1 = integer(x0, c.width - 1);
          const int y0 = integer(0, c.height - 1), y1 = integer(y0, c.height - 1);
          for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) screen.writePixel(x, y, static_cast<std::uint8_t>(integer(0, 15)));
        }
      } else if (kind == 6) {  // other colours
        colours[static_cast<std::size_t>(integer(0, 15))] = {static_cast<std::uint8_t>(integer(0, 63)), 3, 0};
      }  // otherwise the same again
      // Now and then a screen of another size, left out of the canvas.
      waits.push_back(kind == 9 && wait > 0 ? patterned(c.width + 1, c.height, wait) : screen);
      palettes.push_back(colours);
    }
    std::string bytes[2];
    for (const bool behind : {false, true}) {
      RecordingSettings settings{"", 10, c.skipSame, c.layout, c.colours};
      settings.encodeBehind = behind;
      auto recorder = start(settings);
      for (std::size_t k = 0; k < waits.size(); ++k) {
        record(*recorder, waits[k], palettes[k]);
        std::string error;
        if (c.flushes && k % 3 == 2) {
          EXPECT_TRUE(recorder->flush(error)) << error;
        }
      }
      finish(*recorder);
      bytes[behind] = testing_support::readFile(gifPath);
    }
    EXPECT_GT(bytes[0].size(), 0u);
    EXPECT_TRUE(bytes[0] == bytes[1]) << bytes[0].size() << " bytes within, " << bytes[1].size() << " behind";
  }
}

// However fast the waits come, at most maxScreensBehind screens wait for
// their bytes (each a copy of the screen): record() waits for the encoder.
TEST_F(GifRecording, TheScreensBehindAreBounded) {
  const PlanarScreen turns[2] = {curve(0), curve(0.05)};
  for (const bool behind : {false, true}) {
    SCOPED_TRACE(behind);
    RecordingSettings settings;
    settings.encodeBehind = behind;
    auto recorder = start(settings);
    for (int wait = 0; wait < 12; ++wait) {
      record(*recorder, turns[wait % 2], egaColours());
      const std::size_t waiting = recorder->screensBehind();
      if (behind) {
        // The one just given is written by a later call at the earliest.
        EXPECT_GE(waiting, 1u) << wait;
        EXPECT_LE(waiting, GifRecorder::maxScreensBehind) << wait;
      } else {
        EXPECT_EQ(waiting, 0u) << wait;
      }
    }
    std::string error;
    EXPECT_TRUE(recorder->flush(error)) << error;
    EXPECT_EQ(recorder->screensBehind(), 0u);
    finish(*recorder);
    EXPECT_EQ(testing_support::readGif(gifPath).frames.size(), 12u);
  }
}

// The file size limit of this process lowered, and its signal ignored,
// for as long as it lives: writes past the limit fail as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    previousSignal_ = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit lowered{bytes, previous_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::signal(SIGXFSZ, previousSignal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previousSignal_)(int) = SIG_DFL;
};

// A write that fails ends the recording: encoded within record(), and
// always for a device, the wait whose frame cannot be written fails;
// encoded behind, the frame's bytes are written at a later call (here the
// flush), which fails. Either way every later call fails with the same
// line, finish() too, and no temporary file is left.
TEST_F(GifRecording, AWriteFailureEndsTheRecordingAtTheCallThatWritesTheBytes) {
  const PlanarScreen turns[2] = {curve(0), curve(0.05)};
  const struct {
    const char* what;
    std::string path;
    bool behind;
    bool firstRecorded;  // whether the first record() succeeds
    std::string reason;
  } cases[] = {
      {"a device, within", "/dev/full", false, false, "No space left on device"},
      {"a device, behind as set", "/dev/full", true, false, "No space left on device"},
      {"a file past the limit, within", gifPath, false, false, "File too large"},
      {"a file past the limit, behind", gifPath, true, true, "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.path == "/dev/full" && ::access(c.path.c_str(), W_OK) != 0) continue;
    const std::string expected = "DUOVIEWRECORD: cannot write " + c.path + ": " + c.reason;
    {
      const FileSizeLimit limit(4096);  // less than the first frame takes
      RecordingSettings settings{c.path};
      settings.encodeBehind = c.behind;
      std::string error;
      auto recorder = GifRecorder::start(settings, error);
      ASSERT_TRUE(recorder) << error;
      EXPECT_EQ(recorder->record(turns[0], egaColours(), error), c.firstRecorded) << error;
      if (c.firstRecorded) {
        EXPECT_EQ(error, "");
        EXPECT_FALSE(recorder->flush(error));
        EXPECT_EQ(recorder->screensBehind(), 0u);
      }
      EXPECT_EQ(error, expected);
      for (const PlanarScreen& screen : turns) {
        error.clear();
        EXPECT_FALSE(recorder->record(screen, egaColours(), error));
        EXPECT_EQ(error, expected);
      }
      error.clear();
      EXPECT_FALSE(recorder->flush(error));
      EXPECT_EQ(error, expected);
      error.clear();
      EXPECT_FALSE(recorder->finish(error));
      EXPECT_EQ(error, expected);
    }
    EXPECT_TRUE(filesIn(dir.path()).empty());
  }
}

// Whether the process's address space can be limited: a sanitizer's own
// mappings count against the limit.
bool addressSpaceCanBeLimited() {
#if defined(__SANITIZE_THREAD__)
  return false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  return false;
#endif
#endif
  return !testing_support::sanitizedBuild;
}

// Limits this process's address space to what it uses now and `more`
// bytes; false when it cannot.
bool limitAddressSpace(rlim_t more) {
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const auto bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + more;
  const rlimit limit{bytes, bytes};
  return pages > 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// Memory that runs out while a frame is encoded behind fails the recording
// as a full disk does, at the call that writes the frame out and at
// finish(), with no file left, rather than ending the process. In a fresh
// process (whose heap has no room left over from other tests) held to what
// it uses once the recorder has started, its threads' stacks included, and
// a little more: the caller's copy of a screen fits, the encoder's
// side-by-side picture does not.
TEST_F(GifRecording, MemoryRunningOutWhileEncodingBehindFailsTheRecording) {
  if (!addressSpaceCanBeLimited()) GTEST_SKIP() << "the sanitizer's own mappings count against the limit";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const PlanarScreen screen = curve(0);
  const auto run = [&] {
    RecordingSettings settings{gifPath, 10, false, StereoLayout::sideBySide};
    std::string error;
    auto recorder = GifRecorder::start(settings, error);
    if (!recorder || !limitAddressSpace(512 * 1024)) ::_exit(10);
    bool finished = false;
    try {
      // The screen is taken; its frame's failure shows at finish().
      if (!recorder->record(screen, egaColours(), error)) ::_exit(11);
      finished = recorder->finish(error);
    } catch (const std::bad_alloc&) {
      ::_exit(13);  // the caller's own copy did not fit
    }
    std::fprintf(stderr, "%s\n", error.c_str());
    const bool nothingLeft = filesIn(dir.path()).empty();
    ::_exit(finished ? 0 : nothingLeft ? 4 : 5);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(4),
              "^DUOVIEWRECORD: cannot write [^\n]*/out\\.gif: Failed to allocate required memory\n$");
}

// The encoding threads cost little address space of their own, so a
// process held to little more than it uses before recording still encodes
// behind (a thread's stack the size of a main thread's would not fit) and
// writes the whole file.
TEST_F(GifRecording, EncodingBehindFitsInLittleAddressSpace) {
  if (!addressSpaceCanBeLimited()) GTEST_SKIP() << "the sanitizer's own mappings count against the limit";
  const PlanarScreen turns[2] = {curve(0), curve(0.05)};
  const pid_t child = ::fork();
  if (child == 0) {
    // The four screens behind and their frames take about 3 MB.
    if (!limitAddressSpace(6u << 20)) ::_exit(12);
    std::string error;
    auto recorder = GifRecorder::start({gifPath}, error);
    if (!recorder) ::_exit(10);
    bool behind = false;
    for (int wait = 0; wait < 8; ++wait) {
      if (!recorder->record(turns[wait % 2], egaColours(), error)) ::_exit(4);
      behind = behind || recorder->screensBehind() > 0;
    }
    if (!recorder->finish(error)) ::_exit(5);
    ::_exit(behind ? 0 : 6);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "6: encoded within record()";
  EXPECT_EQ(testing_support::readGif(gifPath).frames.size(), 8u);
}

// A recorder dropped while its encoder is still behind leaves nothing and
// does not wait for the screens still queued.
TEST_F(GifRecording, ARecorderDroppedWhileBehindLeavesNoFile) {
  const PlanarScreen turns[2] = {curve(0), curve(0.05)};
  {
    auto recorder = start();
    for (int wait = 0; wait < 6; ++wait) record(*recorder, turns[wait % 2], egaColours());
    EXPECT_GE(recorder->screensBehind(), 1u);
  }
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST_F(GifRecording, NoFrameNoFile) {
  auto recorder = start();
  finish(*recorder);
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST_F(GifRecording, AFileThatCannotBeMadeIsRefusedAtTheStart) {
  std::string error;
  EXPECT_FALSE(GifRecorder::start({dir.file("missing/out.gif")}, error));
  EXPECT_EQ(error, "DUOVIEWRECORD: cannot write " + dir.file("missing/out.gif") + ": No such file or directory");
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

}  // namespace
}  // namespace platform
