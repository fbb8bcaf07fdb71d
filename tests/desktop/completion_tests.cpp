// Bash completion of each program, run as bash runs it: the completion
// file sourced, the function it registered for the program called with the
// words typed so far, in a directory of known files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "tests/support/desktop.h"
#include "tests/support/process.h"

namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;

// Sources $1, finds the function registered for $2 and calls it with
// COMP_CWORD=$3 and the words after it.
constexpr const char* driver = R"(source "$1" || exit 90
registration=$(complete -p "$2") || exit 91
func=${registration#*-F }
func=${func%% *}
COMP_CWORD=$3
shift 3
COMP_WORDS=("$@")
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
"$func" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}")";

// One row of a table of completions. The words must include at least the program's name, because
// complete() takes the index of the last word as words.size() - 1.
struct Case {
  std::vector<std::string> words;  // the program's name first, the word being completed last
  // checkAll() sorts a copy of this before comparing, so its rows may be in any order. The duocal
  // test compares it as written, so its rows must already be in byte order.
  std::vector<std::string> expected;
};

// Figures in either case, a figure name with a space, models and tables,
// other files, a directory, and a directory whose name ends in .fig.
void makeFiles(const TempDir& dir) {
  // The files are empty, so only their names can decide what is offered. A name added here shows
  // up in the expected lists of several tests below.
  for (const char* name : {"a.fig", "B.FIG", "two words.fig", "notes.txt", "shot.png", "loop.fig.bak", "part.stl",
                           "Model.OBJ", "curve.csv"})
    testing_support::writeFile(dir.file(name), "");
  fs::create_directory(dir.file("sub"));
  fs::create_directory(dir.file("figs.fig"));
}

// Runs the driver in a fresh bash and returns what was offered, sorted. The failure text is
// written only when bash exits with an error and is otherwise left alone, so callers must pass it
// in empty.
std::vector<std::string> complete(const TempDir& dir, const std::string& program, const std::vector<std::string>& words,
                                  std::string& failure) {
  testing_support::ProcessOptions options;
  // The two flags keep startup files from registering completions of their own. After -c, the word
  // "bash" becomes $0, which makes the completion file $1, the program $2 and the index $3. For
  // {"duoview", "tw"} the index is 1, so the function gets "tw" as the current word and "duoview"
  // as the previous one.
  options.args = {"--norc", "--noprofile",
                  "-c",     driver,
                  "bash",   desktop_testing::sourcePath("desktop/completion/" + program),
                  program,  std::to_string(words.size() - 1)};
  options.args.insert(options.args.end(), words.begin(), words.end());
  options.workDir = dir.path();
  const auto result = desktop_testing::runTool("bash", options);
  // Exit 90 means the completion file could not be sourced, 91 that it registered nothing for the
  // program. Otherwise the status is that of the driver's last printf, so the completion
  // function's own return value does not count.
  if (result.exitCode != 0) failure = "exit " + std::to_string(result.exitCode) + ": " + result.err;
  std::vector<std::string> offered;
  std::istringstream lines(result.out);
  std::string line;
  // With an empty COMPREPLY, printf still prints one blank line. Dropping blank lines turns that
  // into an empty list. Reading whole lines keeps "two words.fig" as one offer.
  while (std::getline(lines, line))
    if (!line.empty()) offered.push_back(line);
  // Byte order puts capitals first, so "B.FIG" comes before "a.fig". The expected lists are sorted
  // the same way.
  std::sort(offered.begin(), offered.end());
  return offered;
}

// Runs each case in one shared directory of the known files, which suits completions because they
// only read it.
void checkAll(const std::string& program, const std::vector<Case>& cases) {
  TempDir dir;
  makeFiles(dir);
  for (const Case& c : cases) {
    std::string failure;
    auto expected = c.expected;
    std::sort(expected.begin(), expected.end());
    std::ostringstream typed;
    // The brackets show empty words and spaces in a failure message: {"duoview", "a.fig", ""}
    // prints as [duoview][a.fig][].
    for (const auto& word : c.words) typed << '[' << word << ']';
    // This comparison runs the completion and fills in the failure text, so the check of that text
    // has to come after it.
    EXPECT_EQ(complete(dir, program, c.words, failure), expected) << program << " " << typed.str();
    EXPECT_EQ(failure, "") << typed.str();
  }
}

// What an empty word offers wherever a figure is wanted. "sub" is there so that the user can
// descend into it, and loop.fig.bak is absent because .fig is not at its end.
const std::vector<std::string> figuresAndDirectories = {"B.FIG", "a.fig", "figs.fig", "sub", "two words.fig"};

TEST(Completion, DuoviewOffersFiguresAndDirectoriesForItsOneArgument) {
  checkAll("duoview", {
                          {{"duoview", ""}, figuresAndDirectories},
                          {{"duoview", "s"}, {"sub"}},
                          {{"duoview", "tw"}, {"two words.fig"}},
                          {{"duoview", "n"}, {}},          // notes.txt is not a figure
                          {{"duoview", "lo"}, {}},         // nor is loop.fig.bak
                          {{"duoview", "a.fig", ""}, {}},  // later words are not read
                      });
}

// Here "s" offers shot.png beside the directory, where duoview offers the directory alone.
TEST(Completion, DuoviewOpenOffersAnyFileAndItsOptions) {
  checkAll("duoview-open", {
                               {{"duoview-open", "p"}, {"part.stl"}},
                               {{"duoview-open", "M"}, {"Model.OBJ"}},
                               {{"duoview-open", "s"}, {"shot.png", "sub"}},
                               {{"duoview-open", "tw"}, {"two words.fig"}},
                               {{"duoview-open", "--"}, {"--help", "--version"}},
                               {{"duoview-open", "part.stl", ""}, {}},  // one file only
                           });
}

// The directory is full of files, so an empty answer shows that bash's usual file names are not
// offered in place of a number. The driver quotes its words, so "?" reaches the function as typed
// and not as a pattern.
TEST(Completion, LoopgenOffersNoFileNamesForItsNumbers) {
  checkAll("loopgen", {
                          {{"loopgen", ""}, {}},
                          {{"loopgen", "?"}, {"?"}},
                          {{"loopgen", "6000", ""}, {}},
                      });
}

// An option and its value do not count as the figure: after "-s 256" the next word is still
// completed as one. Once a figure is given, only shot.png and the directories remain, and after
// the picture nothing does.
TEST(Completion, ThumbnailerOffersSizesThenAFigureThenAPicture) {
  checkAll("duoview-thumbnailer",
           {
               {{"duoview-thumbnailer", ""}, figuresAndDirectories},
               {{"duoview-thumbnailer", "-s", ""}, {"128", "256"}},
               {{"duoview-thumbnailer", "--si"}, {"--size"}},
               {{"duoview-thumbnailer", "-s", "256", ""}, figuresAndDirectories},
               {{"duoview-thumbnailer", "-s", "256", "a.fig", ""}, {"figs.fig", "shot.png", "sub"}},
               {{"duoview-thumbnailer", "a.fig", "out.png", ""}, {}},
           });
}

// As an input, figs.fig is offered because it is a directory, while a.fig and B.FIG are left out.
// After -o it is the other way round: figures are offered, with "-" beside them.
TEST(Completion, FigconvOffersModelsAndTablesAndEachOptionsValues) {
  checkAll("figconv", {
                          {{"figconv", ""}, {"Model.OBJ", "curve.csv", "figs.fig", "notes.txt", "part.stl", "sub"}},
                          {{"figconv", "p"}, {"part.stl"}},
                          {{"figconv", "--format", "g"}, {"gltf", "glb", "gnuplot", "gp"}},
                          {{"figconv", "--edges", ""}, {"all", "boundary", "feature", "feature="}},
                          {{"figconv", "--up", ""}, {"x", "y", "z"}},
                          {{"figconv", "--max-points", ""}, {}},
                          {{"figconv", "-o", ""}, {"-", "B.FIG", "a.fig", "figs.fig", "sub", "two words.fig"}},
                          {{"figconv", "--no"}, {"--no-center"}},
                          {{"figconv", "--ma"}, {"--magnification", "--max-points"}},
                      });
}

// This must match the words in the program's help, which DuokeysWordsAreTheProgramsOwn checks. The
// order is free, since both sides are sorted before each comparison.
const std::vector<std::string> duokeysWords = {"left",   "right", "up",    "down",    "roll-left", "roll-right",
                                               "reset",  "fast",  "slow",  "enlarge", "shrink",    "away",
                                               "closer", "eyes",  "shift", "help",    "quit"};

// A word with a count, such as "right*40", does not end the list, so the next word is completed in
// the same way. After -o the words give way to file names.
TEST(Completion, DuokeysOffersTheKeyWords) {
  checkAll("duokeys", {
                          {{"duokeys", ""}, duokeysWords},
                          {{"duokeys", "r"}, {"reset", "right", "roll-left", "roll-right"}},
                          {{"duokeys", "right*40", "s"}, {"shift", "shrink", "slow"}},
                          {{"duokeys", "-o", "n"}, {"notes.txt"}},
                          {{"duokeys", "--"}, {"--help", "--output"}},
                      });
}

// Builds its own directory, because makeFiles() has no .colors file to offer.
TEST(Completion, DuocalOffersColourFilesThenEachOptionsValue) {
  TempDir dir;
  testing_support::writeFile(dir.file("mine.colors"), "");
  testing_support::writeFile(dir.file("other.txt"), "");
  fs::create_directory(dir.file("sub"));
  const Case cases[] = {
      {{"duocal", ""}, {"mine.colors", "sub"}},
      {{"duocal", "m"}, {"mine.colors"}},
      {{"duocal", "o"}, {}},  // not a colour file
      {{"duocal", "-o", "o"}, {"other.txt"}},
      {{"duocal", "-g", ""}, {}},
      {{"duocal", "--"}, {"--glasses", "--help", "--output"}},
  };
  for (const Case& c : cases) {
    std::string failure;
    EXPECT_EQ(complete(dir, "duocal", c.words, failure), c.expected) << c.words.back();
    EXPECT_EQ(failure, "");
  }
}

// The words duokeys itself lists in its help, one a line after "Words".
TEST(Completion, DuokeysWordsAreTheProgramsOwn) {
  const std::string duokeys = std::string(DUOVIEW_BUILD_DIR) + "/bin/duokeys";
  if (!fs::exists(duokeys)) GTEST_SKIP() << "duokeys is not built";
  testing_support::ProcessOptions options;
  options.args = {"--help"};
  const auto help = testing_support::runProcess(duokeys, options);
  ASSERT_EQ(help.exitCode, 0);
  std::istringstream lines(help.out.substr(help.out.find("\nWords") + 1));
  std::string line;
  // Drops the heading line itself, so that the loop starts at the first word under it.
  std::getline(lines, line);
  std::vector<std::string> listed;
  // rfind with position 0 tests only the start of the line. The list ends at the first line that
  // is not indented by two spaces.
  while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
    std::istringstream word(line);
    std::string first;
    word >> first;
    // Entries whose first token holds a comma or a backslash are not plain words and are not
    // expected from the completion.
    if (first.find_first_of("\\,") == std::string::npos) listed.push_back(first);
  }
  auto expected = duokeysWords;
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
}

// What the completion offers for figconv, against the program itself: the
// options its help lists, and format names it accepts.
TEST(Completion, FigconvOptionsAndFormatsAreTheProgramsOwn) {
  const std::string figconv = std::string(DUOVIEW_BUILD_DIR) + "/bin/figconv";
  if (!fs::exists(figconv)) GTEST_SKIP() << "figconv is not built";
  testing_support::ProcessOptions options;
  options.args = {"--help"};
  const auto help = testing_support::runProcess(figconv, options);
  ASSERT_EQ(help.exitCode, 0);
  std::vector<std::string> listed;
  std::istringstream lines(help.out);
  std::string line;
  while (std::getline(lines, line)) {
    // Takes only lines with a dash right after two spaces. Description lines indented further have
    // a space there and are skipped.
    if (line.rfind("  -", 0) != 0) continue;
    // Cuts the names off before their value or description: "  -o,--output FILE" would give
    // "-o,--output", then "-o" and "--output". Names on one line must be joined by a comma without
    // a space, or those after the first are lost.
    std::istringstream names(line.substr(2, line.find_first_of(" =:", 2) - 2));
    for (std::string name; std::getline(names, name, ',');) listed.push_back(name);
  }
  std::sort(listed.begin(), listed.end());
  TempDir dir;
  std::string failure;
  // Equality works both ways: it catches an option the completion lacks and one the help does not
  // list.
  EXPECT_EQ(complete(dir, "figconv", {"figconv", "-"}, failure), listed);
  EXPECT_EQ(failure, "");

  for (const std::string& format : complete(dir, "figconv", {"figconv", "--format", ""}, failure)) {
    testing_support::ProcessOptions convert;
    // The final "-" makes standard input the model to convert, so no sample file is needed for
    // each format.
    convert.args = {"--format", format, "-o", dir.file("out.fig"), "-"};
    convert.stdinData = "";
    const auto run = testing_support::runProcess(figconv, convert);
    EXPECT_EQ(run.exitCode, 1) << format << ": " << run.err;  // empty input, not an unknown format (2)
    EXPECT_EQ(run.err.find("unknown format"), std::string::npos) << format;
  }
}

}  // namespace
