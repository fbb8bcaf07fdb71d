// duokeys run as a process: its output, its help, its errors, and the
// turntable recipe with the viewer.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "duokeys/key_words.h"
#include "tests/support/gif_read.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::TempDir;

// Runs the built duokeys once to its end and hands back the exit code, standard output and
// standard error separately, so that a test can check each by itself.
ProcessResult duokeys(std::vector<std::string> args, const std::string& workDir = {}) {
  ProcessOptions options;
  options.args = std::move(args);
  options.workDir = workDir;
  return testing_support::runProcess(testing_support::programPath("duokeys"), options);
}

TEST(Duokeys, WritesTheBytesOfItsWordsInOrder) {
  // The last argument holds two words: white space inside an argument splits it just as separate
  // arguments would.
  const auto result = duokeys({"fast", "right*3", "0,77", "\\x41", "eyes quit"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The suffix s keeps the zero byte, which a plain C string would end at. "A" stands in a literal
  // of its own because \x takes every hex digit after it, so "\x4dA" would be read as one escape.
  EXPECT_EQ(result.out, "+666\0\x4d"s + "A\rq");
  EXPECT_EQ(result.err, "");
  // No words at all is a valid, empty script and not an error.
  const auto none = duokeys({});
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_EQ(none.out, "");
}

TEST(Duokeys, HelpListsEveryWordFirstOnItsLine) {
  const auto result = duokeys({"--help"});
  ASSERT_EQ(result.exitCode, 0);
  std::vector<std::string> firsts;
  // A listed word is a line with exactly two blanks before it; deeper indents and options, which
  // start with a dash, are passed over. The word runs to the next blank, or to the end of the line
  // if there is none, since substr cuts an overlong count short.
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("  ") && line.size() > 2 && line[2] != ' ' && line[2] != '-')
      firsts.push_back(line.substr(2, line.find(' ', 2) - 2));
  for (const auto& word : duokeys::keyWords())
    EXPECT_NE(std::find(firsts.begin(), firsts.end(), std::string(word.word)), firsts.end()) << word.word;
  EXPECT_NE(std::find(firsts.begin(), firsts.end(), "\\xNN"), firsts.end());
  EXPECT_NE(std::find(firsts.begin(), firsts.end(), "0,NN"), firsts.end());
}

TEST(Duokeys, ErrorsAreOneLineExit2AndWriteNothing) {
  TempDir dir;
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"right", "rigth", "quit"}, "duokeys: unknown word \"rigth\" (see duokeys --help)\n"},
      {{"right*many"}, "duokeys: bad repeat count in \"right*many\" (use *N, N from 0 to 1000000)\n"},
      {{"ri\ngth"}, "duokeys: unknown word \"ri\" (see duokeys --help)\n"},  // white space splits items
      {{"ri\x01gth"}, "duokeys: unknown word \"ri?gth\" (see duokeys --help)\n"},
      {{"--speed", "right"}, "duokeys: The following argument was not expected: --speed (see duokeys --help)\n"},
      {{"-o"}, "duokeys: --output: 1 required FILE missing (see duokeys --help)\n"},
  };
  // Each case runs twice, to standard output and to a file, and must give the same message both
  // times.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    for (const bool toFile : {false, true}) {
      auto args = c.args;
      if (toFile) args.insert(args.begin(), {"-o", dir.file("out.keys")});
      // The case about -o without its file name has no second form, so it runs only once.
      if (toFile && args.back() == "-o") continue;
      const auto result = duokeys(args);
      EXPECT_EQ(result.exitCode, 2);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, c.err);
      // The whole folder is checked, not just out.keys, so a temporary file left there fails too.
      EXPECT_TRUE(fs::is_empty(dir.path()));
    }
  }
}

TEST(Duokeys, OutputFileAppearsWholeOrKeepsWhatWasThere) {
  TempDir dir;
  const std::string keys = dir.file("turn.keys");
  auto result = duokeys({"-o", keys, "fast", "right*40"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(testing_support::readFile(keys), "+" + std::string(40, '6'));

  // The same path as before: the failing run must leave the 41 bytes of the first one in place.
  result = duokeys({"--output", keys, "nonsense"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(testing_support::readFile(keys), "+" + std::string(40, '6'));

  // A failed write exits with 1, where a mistake in the words or options exits with 2.
  result = duokeys({"-o", dir.file("missing/turn.keys"), "right"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "duokeys: cannot write " + dir.file("missing/turn.keys") + ": No such file or directory\n");
  // The one entry is turn.keys from above: neither the missing folder nor a temporary file was
  // made.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir.path()), {}).size(), 1u);
}

TEST(Duokeys, TheTurntableRecipeRecordsAFullTurnWithItsSeam) {
  TempDir dir;
  const std::string figure = std::string(DUOVIEW_SOURCE_DIR) + "/figures/loop.fig";
  // Makes the key file, plays it through a headless viewer and reads back the recording. The key
  // file has no quit in it, so the viewer is also expected to end with 0 when the keys run out.
  const auto record = [&](const std::string& turns) {
    const auto keys = duokeys({"-o", dir.file("turn.keys"), "fast", "right*" + turns});
    EXPECT_EQ(keys.exitCode, 0) << keys.err;
    ProcessOptions options;
    options.args = {figure};
    options.workDir = dir.path();
    // Settings from the caller's shell would otherwise reach the viewer and could change the
    // recording.
    options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER", "DUOVIEWSNAPSHOTS", "DUOVIEWSTEREO"};
    options.env = {{"DUOVIEWDISPLAY", "headless"},
                   {"DUOVIEWKEYS", dir.file("turn.keys")},
                   {"DUOVIEWRECORD", dir.file("turn.gif")}};
    const auto run = testing_support::runProcess(testing_support::programPath("duoview"), options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return testing_support::readGif(dir.file("turn.gif"));
  };
  // The first frame, then one per step; "fast" itself changes nothing and
  // so repeats the first frame.
  const auto full = record("40");
  // One first frame, one for "fast" and 40 for the turns make 42. Frame 1 + n therefore follows n
  // turns: frame 11 comes after 10 of 40, frame 41 after all of them.
  ASSERT_EQ(full.frames.size(), 42u);
  EXPECT_EQ(full.frames[0].image.indices, full.frames[1].image.indices);
  // A quarter of the way round the picture is another one.
  EXPECT_NE(full.frames[11].image.indices, full.frames[1].image.indices);
  // The turn truncated after every term does not quite come back.
  EXPECT_NE(full.frames[41].image.indices, full.frames[1].image.indices);
}

// The examples in docs/ are what the programs make now from the lines that
// scripts/make-examples runs, frame for frame.
TEST(Duokeys, TheExamplesInDocsAreWhatTheProgramsMake) {
  TempDir dir;
  const std::string source = DUOVIEW_SOURCE_DIR;
  ProcessOptions options;
  options.args = {DUOVIEW_BIN_DIR, dir.path()};
  const auto made = testing_support::runProcess(source + "/scripts/make-examples", options);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  for (const char* name : {"turntable.gif", "wiggle.gif"}) {
    SCOPED_TRACE(name);
    const auto shipped = testing_support::readGif(source + "/docs/" + name);
    const auto fresh = testing_support::readGif(dir.file(name));
    // Without frames the loop below would compare nothing and pass.
    ASSERT_FALSE(fresh.frames.empty());
    EXPECT_TRUE(shipped.loopsForever);
    // The loop indexes both lists by the fresh one's length, so unequal lengths have to stop the
    // test here.
    ASSERT_EQ(shipped.frames.size(), fresh.frames.size());
    for (std::size_t k = 0; k < fresh.frames.size(); ++k) {
      EXPECT_EQ(shipped.frames[k].image.indices, fresh.frames[k].image.indices) << k;
      EXPECT_EQ(shipped.frames[k].image.palette, fresh.frames[k].image.palette) << k;
      EXPECT_EQ(shipped.frames[k].delayHundredths, fresh.frames[k].delayHundredths) << k;
    }
  }
  // The comparison above would still pass if the script and the shipped files changed together;
  // these counts hold the recipes themselves.
  EXPECT_EQ(testing_support::readGif(dir.file("turntable.gif")).frames.size(), 40u);
  EXPECT_EQ(testing_support::readGif(dir.file("wiggle.gif")).frames.size(), 2u);
}

}  // namespace
