// The words and their bytes: each word is the key the viewer's key table
// names for its action; repeats, raw bytes, extended keys and the errors.
#include "duokeys/key_words.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace std::string_literals;

// The bytes are written out here and not taken from keyWords(), so a changed key shows up as a
// failure.
TEST(KeyWords, EachWordIsTheKeyOfItsAction) {
  // word: the byte the viewer's key table gives its action.
  const struct {
    const char* word;
    std::string bytes;
  } cases[] = {
      {"left", "4"},   {"right", "6"}, {"up", "8"},    {"down", "2"},    {"roll-left", "9"}, {"roll-right", "3"},
      {"reset", "7"},  {"fast", "+"},  {"slow", "-"},  {"enlarge", "*"}, {"shrink", "/"},    {"away", "0"},
      {"closer", "."}, {"eyes", "\r"}, {"shift", "J"}, {"help", "?"},    {"quit", "q"},
  };
  std::set<std::string> listed;
  for (const auto& word : duokeys::keyWords()) listed.insert(std::string(word.word));
  // Equal sizes, and each of the 17 cases found in the list, together mean that the two sets of
  // words are the same: a word added to the program must be added here too.
  EXPECT_EQ(listed.size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_TRUE(listed.contains(c.word));
    std::string error;
    EXPECT_EQ(duokeys::itemBytes(c.word, error), c.bytes) << error;
  }
}

// A repeat count applies to the whole item, so 0,072*2 gives four bytes, not three. A count of 0
// is a valid item with no bytes. The x and the hex digits may be in either case.
TEST(KeyWords, RepeatsRawBytesAndExtendedKeys) {
  const struct {
    const char* item;
    // A std::string and not a C string, because several of these results contain zero bytes.
    std::string bytes;
  } cases[] = {
      {"right*3", "666"},
      {"right*1", "6"},
      {"right*0", ""},
      {"enlarge*2", "**"},                // the word's own byte is a star
      {"right*0000012", "666666666666"},  // leading zeros
      {"\\x41", "A"},
      {"\\x00", "\0"s},
      {"\\xfF", "\xff"},
      {"\\X1b", "\x1b"},
      {"\\x1b*2", "\x1b\x1b"},
      {"0,77", "\0\x4d"s},  // Right
      {"0,0", "\0\0"s},
      {"0,255", "\0\xff"s},
      {"0,072*2", "\0\x48\0\x48"s},  // Up twice, a leading zero in the scan code
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    std::string error;
    EXPECT_EQ(duokeys::itemBytes(c.item, error), c.bytes) << error;
  }
  std::string error;
  // The largest count allowed; 1000001 is refused in the next test.
  EXPECT_EQ(duokeys::itemBytes("right*1000000", error)->size(), 1000000u);
}

// The count is split off at the last star, so right**2 leaves the word "right*". An unknown word
// is quoted without its count, a bad count with the whole item. A star at the very front starts no
// count: "*3" is a word. The count of twenty nines is beyond 64 bits and must be refused, not
// wrapped round to a small number.
TEST(KeyWords, ErrorsNameTheItem) {
  const struct {
    const char* item;
    const char* error;
  } cases[] = {
      {"rigth", "unknown word \"rigth\" (see duokeys --help)"},
      {"Right", "unknown word \"Right\" (see duokeys --help)"},  // words are lower case
      {"4", "unknown word \"4\" (see duokeys --help)"},          // keys go by name or as bytes
      {"rigth*40", "unknown word \"rigth\" (see duokeys --help)"},
      {"*", "unknown word \"*\" (see duokeys --help)"},
      {"*3", "unknown word \"*3\" (see duokeys --help)"},
      {"right**2", "unknown word \"right*\" (see duokeys --help)"},
      {"\\x4", "unknown word \"\\x4\" (see duokeys --help)"},
      {"\\x4g", "unknown word \"\\x4g\" (see duokeys --help)"},
      {"\\x414", "unknown word \"\\x414\" (see duokeys --help)"},
      {"0,256", "unknown word \"0,256\" (see duokeys --help)"},
      {"0,", "unknown word \"0,\" (see duokeys --help)"},
      {"0,7a", "unknown word \"0,7a\" (see duokeys --help)"},
      {"0,0077", "unknown word \"0,0077\" (see duokeys --help)"},
      {"1,77", "unknown word \"1,77\" (see duokeys --help)"},
      {"right*", "bad repeat count in \"right*\" (use *N, N from 0 to 1000000)"},
      {"right*x", "bad repeat count in \"right*x\" (use *N, N from 0 to 1000000)"},
      {"right*-1", "bad repeat count in \"right*-1\" (use *N, N from 0 to 1000000)"},
      {"right*1000001", "bad repeat count in \"right*1000001\" (use *N, N from 0 to 1000000)"},
      {"right*99999999999999999999",
       "bad repeat count in \"right*99999999999999999999\" (use *N, N from 0 to 1000000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    std::string error;
    // A refused item gives no value and leaves its message in error; the program's name is not
    // part of it.
    EXPECT_FALSE(duokeys::itemBytes(c.item, error).has_value());
    EXPECT_EQ(error, c.error);
  }
}

TEST(KeyWords, AScriptIsItemsBetweenWhiteSpace) {
  std::string error;
  // Blanks at either end make no empty items. The result is six bytes: + 6 6, the pair 0 and 0x4d,
  // then q.
  EXPECT_EQ(duokeys::scriptBytes("  fast\tright*2\n0,77 \r quit ", error), "+66\0\x4dq"s) << error;
  // A script without items succeeds with no bytes, which differs from the missing value of a
  // failure.
  EXPECT_EQ(duokeys::scriptBytes("", error), "");
  EXPECT_EQ(duokeys::scriptBytes(" \n ", error), "");
  // One bad word refuses the whole script, so the good bytes before it are not handed back.
  EXPECT_FALSE(duokeys::scriptBytes("fast rigth quit", error).has_value());
  EXPECT_EQ(error, "unknown word \"rigth\" (see duokeys --help)");
}

}  // namespace
