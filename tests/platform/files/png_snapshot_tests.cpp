/*
 * Writes a PlanarScreen with sixteen 6-bit colours through writeIndexedPng, reads the file back
 * with readIndexedPng and compares size, indices and palette. The fixture gives each test its own
 * directory, and writeAndRead carries the round trips on screens filled by pattern, by a plain
 * fill or by a GraphicsKit. Other tests hash the file's bytes and provoke writer failures. The
 * last two turn to the reader, because the round trips prove nothing if it accepts the wrong kind
 * of file.
 */
#include "platform/files/png_snapshot.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/screen/graphics.h"
#include "tests/platform/screen/graphics_test_util.h"
#include "tests/support/png_read.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::IndexedImage;
using testing_support::readIndexedPng;
using testing_support::Rgb8;

class PngSnapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name together keep tests that run in parallel out of each other's
    // directory.
    dir_ = fs::temp_directory_path() / ("png-snapshot-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A killed run may have left the same directory behind; removing a missing one is no error.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Uses EXPECT because gtest's ASSERT macros need a function returning void. A failed read yields
  // a default IndexedImage, so the caller goes on with an empty image instead of dereferencing an
  // empty optional. The file name is fixed: a second call in one test overwrites the first
  // picture.
  IndexedImage writeAndRead(const PlanarScreen& screen, const std::array<Rgb6, 16>& colours) {
    std::string error;
    const std::string file = path("screen.png");
    EXPECT_TRUE(writeIndexedPng(file, screen, colours, error)) << error;
    auto image = readIndexedPng(file, error);
    EXPECT_TRUE(image.has_value()) << error;
    return image.value_or(IndexedImage{});
  }

  fs::path dir_;
};

// The expected palette is worked out here in floating point, apart from widenComponent: 0..63 maps
// to 0..255, rounded to nearest, so 32 gives 129.52 and thus 130.
Rgb8 widened(const Rgb6& c) {
  const auto widen = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * 255.0 / 63.0)); };
  return Rgb8{widen(c.red), widen(c.green), widen(c.blue)};
}

// Every value in many places, so that both nibbles of a byte and every
// palette index are exercised.
void pattern(PlanarScreen& screen) {
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x)
      screen.writePixel(x, y, static_cast<std::uint8_t>((x + 3 * y + x / 7) % 16));
}

// Sixteen distinct entries, so swapped ones show up, with many components off the EGA levels 0,
// 21, 42 and 63, where truncating instead of rounding would change the result.
const std::array<Rgb6, 16> oddColours{{
    {0, 0, 0},
    {0, 0, 42},
    {63, 63, 63},
    {1, 2, 3},
    {31, 32, 33},
    {62, 61, 60},
    {10, 20, 30},
    {42, 21, 0},
    {5, 50, 55},
    {63, 0, 0},
    {0, 63, 0},
    {0, 0, 63},
    {17, 34, 51},
    {8, 16, 24},
    {40, 41, 43},
    {59, 7, 13},
}};

TEST_F(PngSnapshot, RoundTripGivesTheIndicesAndThePalette) {
  for (const bool ega : {false, true}) {
    SCOPED_TRACE(ega ? "640 x 350" : "640 x 480");
    PlanarScreen screen;
    // The size must be set before pattern runs, which takes its loop bounds from the screen.
    screen.resize(640, ega ? 350 : 480);
    pattern(screen);
    const IndexedImage image = writeAndRead(screen, oddColours);
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, ega ? 350 : 480);
    EXPECT_EQ(image.bitDepth, 4);
    // Fatal, because std::equal below gets no end for the screen's pixels and would read past them
    // if the image were larger.
    ASSERT_EQ(image.indices.size(), screen.pixels().size());
    EXPECT_TRUE(std::equal(image.indices.begin(), image.indices.end(), screen.pixels().begin()));
    ASSERT_EQ(image.palette.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(image.palette[i], widened(oddColours[i])) << "entry " << i;
  }
}

// The file's bytes, not only its pixels, stay as they were: each screen's
// PNG has the digest (64-bit FNV-1a) of the one written before rows were
// packed one at a time. The digests are of Debian 12's libpng 1.6.39 with
// its zlib 1.2.13; other versions may deflate differently.
TEST_F(PngSnapshot, TheFileBytesStayAsTheyWere) {
  // Asks the library in use at run time; 1.6.39 is encoded as 10639.
  if (png_access_version_number() != 10639) GTEST_SKIP() << "the digests are of libpng 1.6.39";
  const auto digest = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::uint64_t hash = 0xcbf29ce484222325;
    // Where char is signed, a byte of 0x80 or more would be sign-extended and flip the upper hash
    // bits, hence the cast. The product wraps modulo 2^64 by design of the hash.
    for (char c; in.get(c);) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3;
    return hash;
  };
  // The widths 13 and 1 are odd, so at four bits a pixel their rows end in a half-used byte.
  const struct {
    int width, height;
    bool curve;  // a curve's lines on an empty screen, else the every-value pattern
    std::uint64_t digest;
  } cases[] = {
      {640, 480, false, 14057069044829442443ULL}, {640, 480, true, 13399288748111187960ULL},
      {640, 350, true, 285953407155483201ULL},     {13, 5, false, 18031516267737021133ULL},
      {1, 1, false, 4533243263610700229ULL},
  };
  for (const auto& c : cases) {
    PlanarScreen screen;
    screen.resize(c.width, c.height);
    if (c.curve) {
      // The curve stays on the screen: at 640 x 480, x runs within 320 ± 288 and y within 240 ±
      // 216. Where the halves cross, the later colour 9 replaces 12.
      for (int t = 0; t < 20000; ++t) {
        const double a = t * 0.001;
        const int x = static_cast<int>(c.width / 2 + c.width * 0.45 * std::sin(a * 3));
        const int y = static_cast<int>(c.height / 2 + c.height * 0.45 * std::sin(a * 2 + 1));
        screen.writePixel(x, y, static_cast<std::uint8_t>(t < 10000 ? 12 : 9));
      }
    } else {
      pattern(screen);
    }
    std::string error;
    const std::string file = path("screen.png");
    ASSERT_TRUE(writeIndexedPng(file, screen, oddColours, error)) << error;
    EXPECT_EQ(digest(file), c.digest) << c.width << " x " << c.height << (c.curve ? ", curve" : ", pattern");
  }
}

TEST_F(PngSnapshot, OddWidthKeepsTheLastPixelOfEachRow) {
  PlanarScreen screen;
  screen.resize(5, 3);
  pattern(screen);
  // Five pixels need three bytes, the last one half used. The pattern would put 4 and 10 here; 15
  // and 9 mark the row ends apart from it, while row 1 keeps its 7.
  screen.writePixel(4, 0, 15);
  screen.writePixel(4, 2, 9);
  const IndexedImage image = writeAndRead(screen, oddColours);
  ASSERT_EQ(image.width, 5);
  ASSERT_EQ(image.height, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(image.at(x, y), screen.pixel(x, y)) << x << "," << y;
}

TEST_F(PngSnapshot, KitScreenWithItsShownColours) {
  auto kit = test::openVga();
  kit->setDacRegister(4, 63, 0, 0);
  kit->setcolor(4);
  // Colour 4 has only the bit of mask 4, so the line still gets its full value with the other
  // planes off.
  test::selectPlanes(*kit, 4);
  kit->moveto(0, 0);
  kit->lineto(639, 479);
  const IndexedImage image = writeAndRead(kit->screen(), kit->shownColours());
  EXPECT_EQ(image.at(0, 0), 4);
  EXPECT_EQ(image.at(639, 479), 4);
  EXPECT_EQ(image.at(320, 0), 0);
  ASSERT_EQ(image.palette.size(), 16u);
  // The changed register 4 widens from 63 to 255; entries 1 and 6 keep the default 42 and 21,
  // which become 170 and 85.
  EXPECT_EQ(image.palette[4], (Rgb8{255, 0, 0}));
  EXPECT_EQ(image.palette[1], (Rgb8{0, 0, 170}));
  EXPECT_EQ(image.palette[6], (Rgb8{170, 85, 0}));
}

TEST_F(PngSnapshot, ReplacesAnExistingFile) {
  PlanarScreen screen;
  screen.resize(4, 4);
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // writer opens the file.
  std::ofstream(path("screen.png")) << "not a picture at all, and longer than the picture";
  screen.fill(3);
  const IndexedImage image = writeAndRead(screen, oddColours);
  EXPECT_EQ(image.indices, std::vector<std::uint8_t>(16, 3));
}

TEST_F(PngSnapshot, FailureNamesThePath) {
  PlanarScreen screen;
  screen.resize(8, 8);
  std::string error;
  const std::string missing = path("no-such-dir/screen.png");
  EXPECT_FALSE(writeIndexedPng(missing, screen, oddColours, error));
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  // The message has to fit on one line.
  EXPECT_EQ(error.find('\n'), std::string::npos);

  // Never resized, so it has no pixels to write. The error is cleared first, or the earlier
  // message would satisfy the last check.
  PlanarScreen empty;
  error.clear();
  EXPECT_FALSE(writeIndexedPng(path("empty.png"), empty, oddColours, error));
  EXPECT_FALSE(error.empty());
}

// The reader must refuse what is not a palette image, or a writer that fell
// back to RGB would pass the snapshot tests.
TEST_F(PngSnapshot, ReaderRefusesOtherImages) {
  const std::string rgb = path("rgb.png");
  png_image image{};
  // libpng's simplified API rejects an image whose version is not set; the other fields must start
  // at zero.
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 1;
  image.format = PNG_FORMAT_RGB;
  const std::uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};
  // Nonzero means success. The row stride of 0 stands for tightly packed rows, here six bytes.
  ASSERT_NE(png_image_write_to_file(&image, rgb.c_str(), 0, pixels, 0, nullptr), 0);
  std::string error;
  EXPECT_FALSE(readIndexedPng(rgb, error).has_value());
  EXPECT_NE(error.find("not a palette image"), std::string::npos) << error;

  const std::string text = path("text.png");
  std::ofstream(text) << "hello";
  error.clear();
  EXPECT_FALSE(readIndexedPng(text, error).has_value());
  EXPECT_FALSE(error.empty());
}

TEST_F(PngSnapshot, ReaderWithoutErrorArgumentReportsAFailure) {
  const std::string missing = path("missing.png");
  IndexedImage image;
  // The macro intercepts the failure that readIndexedPng raises itself, and fails if there is none
  // or its text differs. The image is declared outside so that it can be checked afterwards.
  EXPECT_NONFATAL_FAILURE(image = readIndexedPng(missing), "cannot open");
  EXPECT_EQ(image.width, 0);
  EXPECT_TRUE(image.indices.empty());
}

}  // namespace
}  // namespace platform
