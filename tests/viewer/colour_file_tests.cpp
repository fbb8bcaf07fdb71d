/*
 * Feeds colour texts to the loader and compares the palette colours the kit then shows with the
 * expected ones. Some tests read text from memory, while the ColourStream tests take single
 * numbers and so show parsing and narrowing without a palette. The lookup tests write real files
 * into a scratch directory, check which one is opened, and run the whole set-up on them. A mode
 * set starts from the default palette, so a component the text does not reach shows its default.
 */
#include "viewer/colour_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "tests/viewer/five_colours.h"
#include "viewer/display_setup.h"

namespace viewer {
namespace {

using platform::Rgb6;
using namespace test;

// Passes explicit locations, because set-up without them looks at a colors file in the working
// directory and at DUOVIEWCOLORS. The check is EXPECT_TRUE since gtest's ASSERT macros need a
// function that returns void.
std::unique_ptr<platform::GraphicsKit> openKit(platform::Adapter adapter) {
  auto kit = std::make_unique<platform::GraphicsKit>(adapter);
  ScreenGeometry geometry;
  EXPECT_TRUE(setUpGraphics(*kit, geometry, ColourFileLocations{"", std::nullopt}));
  return kit;
}

FiveColours loadFrom(std::string_view text, platform::Adapter adapter = platform::Adapter::vga) {
  auto kit = openKit(adapter);
  figure::TextInput input(text);
  loadColours(input, *kit);
  return shownFive(*kit);
}

struct ColourCase {
  const char* name;
  std::string_view file;
  FiveColours expected;
};

// Fifteen numbers make five red/green/blue triples, for palette entries 0, 4, 1, 5 and 7 in that
// order. With "5 6 7 8", entry 4 takes 8 as its red and keeps its default green and blue. Large
// numbers are cut, not refused: 300 is 256 + 44 and gives 44, while -1 has low 8 bits 255, of
// which the DAC keeps 63. In "08" the leading 0 selects octal, so the number ends before the 8,
// which begins the next one.
const ColourCase colourCases[] = {
    {"one line",
     "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15",
     {Rgb6{1, 2, 3}, Rgb6{4, 5, 6}, Rgb6{7, 8, 9}, Rgb6{10, 11, 12}, Rgb6{13, 14, 15}}},
    {"five lines, tabs, carriage returns",
     "1\t2 3\r\n4 5 6\r\n\r\n  7 8\v9\n10 11 12\f13 14 15\n",
     {Rgb6{1, 2, 3}, Rgb6{4, 5, 6}, Rgb6{7, 8, 9}, Rgb6{10, 11, 12}, Rgb6{13, 14, 15}}},
    {"octal and hex",
     "010 0x3F 0X3f 077 0x0 00 +7 0 -0 1 2 3 4 5 6",
     {Rgb6{8, 63, 63}, Rgb6{63, 0, 0}, Rgb6{7, 0, 0}, Rgb6{1, 2, 3}, Rgb6{4, 5, 6}}},
    {"08 is 0 and then 8",
     "08 1 2 3 4 5 6 7 8 9 10 11 12 13",
     {Rgb6{0, 8, 1}, Rgb6{2, 3, 4}, Rgb6{5, 6, 7}, Rgb6{8, 9, 10}, Rgb6{11, 12, 13}}},
    {"numbers run into each other",
     "1,2",
     {Rgb6{1, 0, 0}, red, blue, magenta, grey}},  // "," stops the reading: the rest keep their defaults
    {"short file keeps the defaults", "5 6 7 8", {Rgb6{5, 6, 7}, Rgb6{8, 0, 0}, blue, magenta, grey}},
    {"short file, defaults per component",
     "1 2 3 4 5 6 7 8 9 10",
     {Rgb6{1, 2, 3}, Rgb6{4, 5, 6}, Rgb6{7, 8, 9}, Rgb6{10, 0, 42}, grey}},
    {"a word stops every later number",
     "1 2 x 4 5 6 7 8 9 10 11 12 13 14 15",
     {Rgb6{1, 2, 0}, red, blue, magenta, grey}},
    {"0x without hex digits fails", "0xg 1 2 3 4 5 6 7 8 9 10 11 12 13 14", defaults},
    {"sign without digits fails", "- 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", defaults},
    {"empty file", "", defaults},
    {"Ctrl-Z ends the file",
     "1 2 3 4\x1a 5 6 7 8 9 10 11 12 13 14 15",
     {Rgb6{1, 2, 3}, Rgb6{4, 0, 0}, blue, magenta, grey}},
    {"low 8 bits, then the DAC's 6",
     "64 300 -1 65537 256 63 0 0 0 0 0 0 0 0 0",
     {Rgb6{0, 44, 63}, Rgb6{1, 0, 63}, black, black, black}},
    {"after the fifteenth nothing is read",
     "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 junk",
     {Rgb6{1, 2, 3}, Rgb6{4, 5, 6}, Rgb6{7, 8, 9}, Rgb6{10, 11, 12}, Rgb6{13, 14, 15}}},
};

TEST(ColourFile, Table) {
  for (const ColourCase& c : colourCases) EXPECT_EQ(loadFrom(c.file), c.expected) << c.name;
}

TEST(ColourFile, OnlyTheFiveEntriesChange) {
  auto kit = openKit(platform::Adapter::vga);
  const auto before = kit->shownColours();
  // Seven triples, two more than are loaded, so that a loader reading on would be caught.
  figure::TextInput input("1 1 1 2 2 2 3 3 3 4 4 4 5 5 5 6 6 6 7 7 7");
  loadColours(input, *kit);
  const auto after = kit->shownColours();
  for (std::size_t entry = 0; entry < 16; ++entry) {
    const bool loaded = entry == 0 || entry == 1 || entry == 4 || entry == 5 || entry == 7;
    if (!loaded) {
      // A gtest assertion is an if-else statement of its own.
      EXPECT_EQ(after[entry], before[entry]) << entry;
    }
  }
  EXPECT_EQ(input.peek(), ' ');  // the sixteenth number is left unread
}

// The text is the table's complete first row, which sets all five entries on VGA; only the adapter
// differs.
TEST(ColourFile, EgaHasNoDacSoTheDefaultsStay) {
  EXPECT_EQ(loadFrom("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", platform::Adapter::ega), defaults);
}

// The q makes the second read fail. The table's row with an x relies on the same rule: 4 and what
// follows are readable there, yet they load nothing.
TEST(ColourStream, FailureIsSticky) {
  figure::TextInput input("7 q 8 9");
  ColourStream stream(input);
  EXPECT_EQ(stream.readNumber(), std::optional<std::int16_t>{7});
  EXPECT_EQ(stream.readNumber(), std::nullopt);
  EXPECT_EQ(stream.readNumber(), std::nullopt);  // 8 would be readable, but the stream has failed
}

// 65537 is 65536 + 1 and leaves 1; -32769 + 65536 is 32767; 0x7fffffff ends in 0xffff, which is -1
// as a signed 16-bit value. 4294967295 does not fit a signed 32-bit number and must still give -1,
// not a failure.
TEST(ColourStream, KeepsTheLow16Bits) {
  figure::TextInput input("65537 -32769 0x7fffffff 4294967295");
  ColourStream stream(input);
  EXPECT_EQ(stream.readNumber(), std::optional<std::int16_t>{1});
  EXPECT_EQ(stream.readNumber(), std::optional<std::int16_t>{32767});
  EXPECT_EQ(stream.readNumber(), std::optional<std::int16_t>{-1});
  EXPECT_EQ(stream.readNumber(), std::optional<std::int16_t>{-1});
}

TEST(LoadDacRegister, UnreadComponentsKeepThatRegistersDefault) {
  auto kit = openKit(platform::Adapter::vga);
  // Ties entry 3 to DAC register 3, since the load writes the register and the check reads the
  // colour through the entry.
  kit->setpalette(3, 3);
  figure::TextInput input("9");
  ColourStream stream(input);
  loadDacRegister(stream, 3, *kit);  // default of register 3: cyan 0/42/42
  EXPECT_EQ(kit->shownColours()[3], (Rgb6{9, 42, 42}));
}

// A scratch directory with a "colors" file and another file for DUOVIEWCOLORS.
class ColourFileLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern must end in them and be a
    // writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "colour-lookup-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // a test gets the path. Binary mode keeps line ends as given.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

// Which file openColourFile gave, by its first byte; 0 for none.
int firstByte(std::FILE* file) {
  if (file == nullptr) return 0;
  // An empty or unreadable stream gives EOF, which is negative and so distinct from the 0 for no
  // file.
  const int byte = std::fgetc(file);
  std::fclose(file);
  return byte;
}

TEST_F(ColourFileLookup, LocalFileFirstThenTheEnvironment) {
  const std::string local = write("colors", "L");
  const std::string other = write("other", "E");
  // On Linux fopen can open a directory for reading and only the read fails, so a null check on
  // the stream is not enough to pass over this one.
  std::filesystem::create_directory(dir_ / "folder");
  const struct {
    const char* name;
    std::string localFile;
    std::optional<std::string> environment;
    int expected;
  } cases[] = {
      {"colors beats DUOVIEWCOLORS", local, other, 'L'},
      {"colors alone", local, std::nullopt, 'L'},
      {"DUOVIEWCOLORS when colors is missing", path("missing"), other, 'E'},
      {"a directory named colors does not count", path("folder"), other, 'E'},
      {"unset", path("missing"), std::nullopt, 0},
      {"empty", path("missing"), std::string(), 0},
      {"names a missing file", path("missing"), path("absent"), 0},
      {"names a directory", path("missing"), path("folder"), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(firstByte(openColourFile(ColourFileLocations{c.localFile, c.environment})), c.expected) << c.name;
}

TEST_F(ColourFileLookup, AnEmptyColorsFileStillWinsAndLeavesTheDefaults) {
  // Holds no number, only a newline. The other file is a complete set, so its colours would show
  // if the lookup went on to it.
  const std::string local = write("colors", "\n");
  const std::string other = write("other", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15");
  platform::GraphicsKit kit(platform::Adapter::vga);
  ScreenGeometry geometry;
  ASSERT_TRUE(setUpGraphics(kit, geometry, ColourFileLocations{local, other}));
  EXPECT_EQ(shownFive(kit), defaults);
}

TEST_F(ColourFileLookup, SetUpLoadsTheFileFromTheEnvironmentValue) {
  const std::string other = write("other", "1 2 3\n4 5 6\n7 8 9\n10 11 12\n13 14 15\n");
  platform::GraphicsKit kit(platform::Adapter::vga);
  ScreenGeometry geometry;
  ASSERT_TRUE(setUpGraphics(kit, geometry, ColourFileLocations{path("missing"), other}));
  EXPECT_EQ(shownFive(kit),
            (FiveColours{Rgb6{1, 2, 3}, Rgb6{4, 5, 6}, Rgb6{7, 8, 9}, Rgb6{10, 11, 12}, Rgb6{13, 14, 15}}));
}

TEST_F(ColourFileLookup, SetUpReadsColorsInTheWorkingDirectoryAndDuoviewColors) {
  const std::string other = write("other", "0 0 0 63 0 0 0 0 63 63 0 63 1 1 1");
  write("colors", "2 2 2 60 0 0 0 0 60 60 0 60 3 3 3");
  const std::filesystem::path previous = std::filesystem::current_path();
  const char* previousValue = std::getenv("DUOVIEWCOLORS");
  // Copied into a string because the later setenv may invalidate the pointer from getenv; nullopt
  // records an unset variable, which differs from an empty one.
  const std::optional<std::string> previousColours =
      previousValue != nullptr ? std::optional<std::string>(previousValue) : std::nullopt;
  std::filesystem::current_path(dir_);
  ASSERT_EQ(setenv("DUOVIEWCOLORS", other.c_str(), 1), 0);
  platform::GraphicsKit kit(platform::Adapter::vga);
  ScreenGeometry geometry;
  // Asserted only after the environment and directory are put back, as a failing ASSERT leaves the
  // test at once.
  const bool opened = setUpGraphics(kit, geometry);
  const FiveColours fromColors = shownFive(kit);
  // Without colors the next set-up must fall back to DUOVIEWCOLORS; a second kit keeps the first
  // file's colours out of that result.
  std::filesystem::remove(dir_ / "colors");
  platform::GraphicsKit second(platform::Adapter::vga);
  ASSERT_TRUE(setUpGraphics(second, geometry));
  const FiveColours fromEnvironment = shownFive(second);
  if (previousColours)
    setenv("DUOVIEWCOLORS", previousColours->c_str(), 1);
  else
    unsetenv("DUOVIEWCOLORS");
  // Must come before TearDown, which deletes the directory the process is in until here.
  std::filesystem::current_path(previous);
  ASSERT_TRUE(opened);
  EXPECT_EQ(fromColors, (FiveColours{Rgb6{2, 2, 2}, Rgb6{60, 0, 0}, Rgb6{0, 0, 60}, Rgb6{60, 0, 60}, Rgb6{3, 3, 3}}));
  EXPECT_EQ(fromEnvironment, (FiveColours{black, Rgb6{63, 0, 0}, Rgb6{0, 0, 63}, Rgb6{63, 0, 63}, Rgb6{1, 1, 1}}));
}

}  // namespace
}  // namespace viewer
