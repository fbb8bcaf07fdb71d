// loopgen run as a process: piped answers, the file it writes, its standard
// output and its exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "figure/loader.h"
#include "tests/generator/worked_example.h"
#include "tests/support/process.h"
#include "tests/support/program_runs.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::TempDir;

// Piped answers are not echoed, so the prompts run together without line ends, double blanks
// included. A figure or an error message sent to standard output starts right after them, which is
// why the tests compare or skip this text as a prefix.
const std::string allPrompts = "file name: Radius: Div: n1:  of1: n2:  of2: n3:  of3: ";

using generator::workedExampleText;

// The eight curve answers of the worked example, after the file name.
const std::string workedExampleAnswers = "100\n8\n1\n90\n2\n0\n3\n0\n";

using testing_support::runLoopgen;

// True for a file of any kind. A stat that fails for whatever reason counts as absent.
bool exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Lower-case letters fail on purpose: the place in the message has to be printed in upper case.
bool isUpperHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// "Runtime error NNN at SSSS:OOOO." and a line end, for the given number,
// right after the prompts that were shown.
void expectRunTimeError(const std::string& out, const std::string& before, const std::string& number) {
  // A failed ASSERT here leaves only this helper, not the calling test. It also keeps substr below
  // from throwing when the output is shorter than the prompts.
  ASSERT_TRUE(out.starts_with(before)) << out;
  const std::string message = out.substr(before.size());
  const std::string start = "Runtime error " + number + " at ";
  // The 11 characters are four digits, a colon, four digits, a full stop and a line feed. Once the
  // length is known to be right, the fixed indexes into place are in range.
  ASSERT_EQ(message.size(), start.size() + 11) << out;
  EXPECT_TRUE(message.starts_with(start)) << out;
  const std::string place = message.substr(start.size());
  // Index 4 is left out because it holds the colon. The digits' values are not pinned, only their
  // form.
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 7, 8}) EXPECT_TRUE(isUpperHexDigit(place[i])) << out;
  EXPECT_EQ(place[4], ':') << out;
  EXPECT_EQ(place.substr(9), ".\n") << out;
}

// The second point shows how the text comes about: t is 45 degrees, so x = 100 sin(45 + 90) = 71,
// y = 100 sin(2 * 45) = 100 and z = 100 sin(3 * 45) = 71, written as "71 100 71 L".
TEST(LoopgenProcess, WorkedExampleByteForByte) {
  TempDir dir;
  const std::string name = dir.file("loop.fig");
  const ProcessResult result = runLoopgen(name + "\n" + workedExampleAnswers);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, allPrompts);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(testing_support::readFile(name), workedExampleText);
}

// The figure is looked up under the name without a carriage return, so a CR kept as part of the
// first answer would make this fail.
TEST(LoopgenProcess, CrLfAnswersAreReadAsLines) {
  TempDir dir;
  const std::string name = dir.file("loop.fig");
  const ProcessResult result = runLoopgen(name + "\r\n100\r\n8\r\n1\r\n90\r\n2\r\n0\r\n3\r\n0\r\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(testing_support::readFile(name), workedExampleText);
}

TEST(LoopgenProcess, EmptyNameWritesTheFigureToStandardOutput) {
  const ProcessResult result = runLoopgen("\n" + workedExampleAnswers);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, allPrompts + workedExampleText);
}

// Blanks and tabs around the question mark do not matter, nor do further parameters. The output
// holds no prompt although answers are waiting, so the request is handled before the dialogue.
TEST(LoopgenProcess, UsageRequest) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"?"}, {"?", "5000", "1.5"}, {" ?\t"}}) {
    const ProcessResult result = runLoopgen(workedExampleAnswers, args);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "loopgen [Distance] [Magnification]\n\n");
  }
}

// Unlike a malformed answer, an unreadable parameter does not stop the program but counts as 0.
// 70000 fits 32 bits and wraps to 70000 - 65536 = 4464, while 2147483648 is one past the 32-bit
// maximum and gives 0.
TEST(LoopgenProcess, ParametersSetTheHeader) {
  const struct {
    std::vector<std::string> args;
    std::string header;
  } cases[] = {
      {{}, "10000\r\n 2.00000000000000E+0000\r\n"},
      {{"5000", "1.5"}, "5000\r\n 1.50000000000000E+0000\r\n"},
      {{"5000\t1.5"}, "5000\r\n 1.50000000000000E+0000\r\n"},  // split as the old command line was
      {{"70000"}, "4464\r\n 2.00000000000000E+0000\r\n"},
      {{"abc"}, "0\r\n 2.00000000000000E+0000\r\n"},
      {{"/?"}, "0\r\n 2.00000000000000E+0000\r\n"},
      {{"-$10", ".5", "ignored"}, "-16\r\n 5.00000000000000E-0001\r\n"},
      {{"1e3", "x"}, "0\r\n 0.00000000000000E+0000\r\n"},
      {{"2147483648", "1e5000"}, "0\r\n 0.00000000000000E+0000\r\n"},
      {{"12", "-2.5e2"}, "12\r\n-2.50000000000000E+0002\r\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = runLoopgen("\n" + workedExampleAnswers, c.args);
    EXPECT_EQ(result.exitCode, 0);
    const std::string text = result.out.substr(allPrompts.size());
    EXPECT_EQ(text.substr(0, c.header.size()), c.header) << (c.args.empty() ? "" : c.args[0]);
  }
}

// The first point reveals which answers were taken: in the Ctrl-Z case, reading on would make n2 2
// and of2 90, and y would be 50 instead of 0.
TEST(LoopgenProcess, AnswerRules) {
  const struct {
    std::string answers;     // after the empty file name
    std::string firstLines;  // count line and first point
  } cases[] = {
      // "12 34" takes 12; empty lines before an answer are passed over.
      {"12 34\n\n\n4\n1\n90\n0\n0\n0\n0\n", "5\r\n12 0 0 M\r\n"},
      // $ hex and 16-bit wrap: 70000 is 4464.
      {"70000\n$2\n1\n90\n0\n0\n0\n0\n", "3\r\n4464 0 0 M\r\n"},
      // The input ends: every further answer is 0.
      {"50\n4\n1\n90\n", "5\r\n50 0 0 M\r\n"},
      // Ctrl-Z ends the input, whatever follows.
      {"50\n4\n1\n90\x1a"
       "\n2\n90\n",
       "5\r\n50 0 0 M\r\n"},
      // A negative radius mirrors the curve.
      {"-100\n8\n1\n90\n2\n0\n3\n0\n", "9\r\n-100 0 0 M\r\n-71 -100 -71 L\r\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = runLoopgen("\n" + c.answers);
    EXPECT_EQ(result.exitCode, 0) << c.answers;
    ASSERT_TRUE(result.out.starts_with(allPrompts)) << result.out;
    const std::string text = result.out.substr(allPrompts.size());
    const std::string header = "10000\r\n 2.00000000000000E+0000\r\n";
    // The count line is Div + 1, so Div 4 gives 5 and $2 gives 3.
    EXPECT_EQ(text.substr(0, header.size() + c.firstLines.size()), header + c.firstLines) << c.answers;
  }
}

// The count is still Div + 1, here -3 + 1 = -2, and the starting point is written regardless. The
// whole output is compared, so no L line may follow.
TEST(LoopgenProcess, NegativeDivWritesTheCountAndOnePoint) {
  const ProcessResult result = runLoopgen("\n50\n-3\n1\n90\n0\n0\n0\n0\n");
  EXPECT_EQ(result.out, allPrompts + "10000\r\n 2.00000000000000E+0000\r\n-2\r\n50 0 0 M\r\n");
}

// Each answer is checked as it is read, so the last prompt shown is the one whose answer was bad.
// "12abc" fails where "12 34" passes, because only a blank may end the number early.
TEST(LoopgenProcess, MalformedAnswersStopWithError106) {
  const struct {
    std::string answers;  // after the file name line
    std::string shown;    // prompts written before the message
  } cases[] = {
      {"12abc\n", "file name: Radius: "},
      {"100\n2147483648\n", "file name: Radius: Div: "},
      {"100\n8\n1\n9O\n", "file name: Radius: Div: n1:  of1: "},
      {"100\n8\n1\n90\n2\n0\n3\n1e5000\n", allPrompts},
      {"100\n8\n$\n", "file name: Radius: Div: n1:  "},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const ProcessResult result = runLoopgen(dir.file("out.fig") + "\n" + c.answers);
    EXPECT_EQ(result.exitCode, 106) << c.answers;
    expectRunTimeError(result.out, c.shown, "106");
    EXPECT_FALSE(exists(dir.file("out.fig"))) << "no file before the dialogue is done";
  }
}

// All prompts appear first: a Div of 0 is not refused when it is typed, only once the dialogue is
// over.
TEST(LoopgenProcess, DivZeroIsError200BeforeAnyFile) {
  TempDir dir;
  const ProcessResult result = runLoopgen(dir.file("out.fig") + "\n100\n0\n1\n90\n2\n0\n3\n0\n");
  EXPECT_EQ(result.exitCode, 200);
  expectRunTimeError(result.out, allPrompts, "200");
  EXPECT_FALSE(exists(dir.file("out.fig")));
}

// 1e400 is too large for a double but within 80-bit extended range, and gives 205; 1e5000 is
// beyond both and gives 106 as an answer.
TEST(LoopgenProcess, OverflowingPhaseOrMagnificationIsError205) {
  TempDir dir;
  ProcessResult result = runLoopgen(dir.file("out.fig") + "\n100\n8\n1\n1e400\n2\n0\n3\n0\n");
  EXPECT_EQ(result.exitCode, 205);
  expectRunTimeError(result.out, "file name: Radius: Div: n1:  of1: ", "205");

  // The parameter is converted after the dialogue, before Div is looked at.
  result = runLoopgen(dir.file("out.fig") + "\n100\n0\n1\n90\n2\n0\n3\n0\n", {"5000", "-1e309"});
  // Div is 0 in this run and would give 200 by itself, so 205 proves the order.
  EXPECT_EQ(result.exitCode, 205);
  expectRunTimeError(result.out, allPrompts, "205");
  EXPECT_FALSE(exists(dir.file("out.fig")));
}

TEST(LoopgenProcess, FileErrorsGiveTheirNumbers) {
  TempDir dir;
  // This regular file serves as a directory in one of the names below.
  testing_support::writeFile(dir.file("plain"), "x");
  const struct {
    std::string name;
    std::string number;
  } cases[] = {
      {dir.file("missing/out.fig"), "003"},
      {dir.file("plain/out.fig"), "003"},  // a path through a file
      {dir.path(), "005"},                 // a directory
      {"/dev/full", "101"},                // the disk is full at the first write
  };
  for (const auto& c : cases) {
    const ProcessResult result = runLoopgen(c.name + "\n" + workedExampleAnswers);
    // The exit code is the plain number, 3 for "003"; the message keeps the leading zeros.
    EXPECT_EQ(result.exitCode, std::stoi(c.number)) << c.name;
    expectRunTimeError(result.out, allPrompts, c.number);
  }
}

TEST(LoopgenProcess, ReplacesAnExistingFile) {
  TempDir dir;
  const std::string name = dir.file("loop.fig");
  // The old content is longer than the new figure, so a file that was overwritten without being
  // cut short would show a tail of x.
  testing_support::writeFile(name, std::string(5000, 'x'));
  const ProcessResult result = runLoopgen(name + "\n" + workedExampleAnswers);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(testing_support::readFile(name), workedExampleText);
}

// The whole name is used, up to the 255 characters the answer holds.
TEST(LoopgenProcess, UsesTheWholeFileName) {
  TempDir dir;
  const std::string longName = dir.file(std::string(150, 'a') + " with blanks.fig");
  ASSERT_GT(longName.size(), 79U);
  ProcessResult result = runLoopgen(longName + "\n" + workedExampleAnswers);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(testing_support::readFile(longName), workedExampleText);
  // A name cut at 79 characters would have left a file here.
  EXPECT_FALSE(exists(longName.substr(0, 79)));

  // The 1 is for the slash between folder and name, bringing the full path to exactly 255
  // characters; the assertion below checks that.
  const std::string kept = dir.file(std::string(255 - dir.path().size() - 1, 'b'));
  ASSERT_EQ(kept.size(), 255U);
  // The five extra characters are dropped, so the figure lands under the 255-character name.
  result = runLoopgen(kept + "ccccc\n" + workedExampleAnswers);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(testing_support::readFile(kept), workedExampleText);
}

TEST(LoopgenProcess, InterruptAtAPromptEndsWith255AndNoMessage) {
  const struct {
    std::string answersBefore;
    std::string prompt;
  } cases[] = {
      {"", "file name: "},
      {"out.fig\n", "Radius: "},
      {"out.fig\n100\n8\n1\n", "of1: "},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ProcessOptions options;
    options.stdinData = c.answersBefore;
    // With its input closed, the program would take the missing answers as 0 and run on instead of
    // waiting at the prompt.
    options.stdinKeptOpen = true;
    // The answer out.fig is a relative name, so the working folder decides where a file would
    // appear.
    options.workDir = dir.path();
    options.interruptAfterOutput = c.prompt;
    const ProcessResult result = testing_support::runProcess(testing_support::programPath("loopgen"), options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 255) << c.prompt;
    EXPECT_TRUE(result.out.ends_with(c.prompt)) << result.out;
    EXPECT_EQ(result.out.find("Runtime error"), std::string::npos);
    EXPECT_FALSE(exists(dir.file("out.fig")));
  }
}

// What loopgen writes, the loader reads back point for point.
TEST(LoopgenProcess, WrittenCurveLoads) {
  TempDir dir;
  const std::string name = dir.file("knot.fig");
  const ProcessResult result = runLoopgen(name + "\n1000\n360\n2\n0\n3\n90\n5\n45\n", {"8000", "0.75"});
  ASSERT_EQ(result.exitCode, 0);
  const std::string text = testing_support::readFile(name);
  figure::TextInput input(text);
  figure::Figure loaded;
  ASSERT_EQ(figure::loadFigure(loaded, input), figure::LoadStatus::loaded);
  // 8000 and 0.75 are exact in binary, so comparing floats for equality is sound here.
  EXPECT_EQ(loaded.distance, 8000.0F);
  EXPECT_EQ(loaded.magnification, 0.75F);
  // 360 divisions give 361 points, since both ends of the curve are written.
  EXPECT_EQ(loaded.pointCount, 361);
  int points = 0;
  const figure::FigurePoint* last = nullptr;
  for (const figure::FigurePoint* p = loaded.firstPoint; p != nullptr; p = p->next, ++points) {
    EXPECT_EQ(p->command, points == 0 ? 'M' : 'L');
    EXPECT_LE(std::abs(p->x), 1000.0F);
    last = p;
  }
  EXPECT_EQ(points, 361);
  ASSERT_NE(last, nullptr);
  // A closed curve: the last point is back at the first.
  EXPECT_NEAR(last->x, loaded.firstPoint->x, 1.0F);
  // One unit of slack is allowed because t is built up by repeated addition and coordinates are
  // rounded to whole numbers.
  EXPECT_NEAR(last->y, loaded.firstPoint->y, 1.0F);
  EXPECT_NEAR(last->z, loaded.firstPoint->z, 1.0F);
}

}  // namespace
