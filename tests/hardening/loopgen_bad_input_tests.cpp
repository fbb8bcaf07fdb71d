// loopgen on answers and output names that go wrong: junk at every prompt,
// answers of 10,000 characters, outputs that cannot be written, no standard
// input at all, and the extreme Div values. Each ends with its run-time
// error number (or a complete figure) and shows no prompt after the error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/program_runs.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::TempDir;

const std::vector<std::string> prompts = {
    "file name: ", "Radius: ", "Div: ", "n1:  ", "of1: ", "n2:  ", "of2: ", "n3:  ", "of3: "};

std::string promptsUpTo(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += prompts[i];
  return text;
}

// Radius 100, Div 8, then the frequencies and phases 1 90 2 0 3 0: one
// answer line for each of the eight number prompts.
const std::vector<std::string> goodAnswers = {"100", "8", "1", "90", "2", "0", "3", "0"};

const std::string goodFigureText =
    "10000\r\n 2.00000000000000E+0000\r\n9\r\n"
    "100 0 0 M\r\n71 100 71 L\r\n0 0 -100 L\r\n-71 -100 71 L\r\n-100 0 0 L\r\n"
    "-71 100 -71 L\r\n0 0 100 L\r\n71 -100 -71 L\r\n100 0 0 L\r\n";

// The answer lines with the one at number prompt `index` (0 for Radius)
// replaced.
std::string answersWith(std::size_t index, const std::string& replacement) {
  std::string text;
  for (std::size_t i = 0; i < goodAnswers.size(); ++i) text += (i == index ? replacement : goodAnswers[i]) + "\n";
  return text;
}

const std::string allGoodAnswers = answersWith(goodAnswers.size(), "");

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// After exactly the prompts `shown`: "Runtime error NNN at SSSS:OOOO." and a
// line end, and the exit code NNN.
void expectRunTimeError(const ProcessResult& result, const std::string& shown, int number, const std::string& what) {
  EXPECT_FALSE(result.timedOut) << what;
  EXPECT_EQ(result.exitCode, number) << what << "\n" << result.out;
  ASSERT_TRUE(result.out.starts_with(shown)) << what << "\n" << result.out;
  const std::string message = result.out.substr(shown.size());
  char start[32];
  std::snprintf(start, sizeof start, "Runtime error %03d at ", number);
  ASSERT_EQ(message.size(), std::string(start).size() + 11) << what << ": " << message;
  EXPECT_TRUE(message.starts_with(start)) << what << ": " << message;
  const std::string place = message.substr(std::string(start).size());
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 7, 8}) EXPECT_TRUE(isUpperHex(place[i])) << what << ": " << message;
  EXPECT_EQ(place[4], ':') << what;
  EXPECT_EQ(place.substr(9), ".\n") << what;
}

std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// Bytes of every value but the line end, carriage return and Ctrl-Z, which
// would end the answer or the input; the first is `lead`.
std::string junkLine(std::size_t count, unsigned seed, char lead) {
  std::mt19937 random(seed);
  std::string bytes(1, lead);
  while (bytes.size() < count) {
    const char c = static_cast<char>(random() & 0xFF);
    if (c != '\n' && c != '\r' && c != '\x1a') bytes += c;
  }
  return bytes;
}

TEST(LoopgenBadAnswers, JunkAtEveryNumberPromptIsError106) {
  const struct {
    const char* what;
    std::string junk;
  } junks[] = {
      // Random bytes from a high byte on: codes above 127 are part of the run.
      {"random bytes", junkLine(300, 6, '\x80')},
      // Control codes up to 32 are skipped before the run; then a high byte.
      {"control codes, then a high byte", std::string("\x01\x02\x1b\t", 4) + "\xff"
                                                                             "12"},
      // A digit and a high byte, then a zero byte, which ends the run.
      {"digit, then junk", std::string("7\xfe\x00", 3)},
      // Text in UTF-8.
      {"UTF-8 letters", "\xc3\xa9\xc3\xa8"},
  };
  for (const auto& junk : junks) {
    for (std::size_t index = 0; index < goodAnswers.size(); ++index) {
      TempDir dir;
      const std::string what = std::string(junk.what) + " at " + prompts[index + 1];
      const ProcessResult result =
          testing_support::runLoopgen("out.fig\n" + answersWith(index, junk.junk), {}, dir.path());
      expectRunTimeError(result, promptsUpTo(index + 2), 106, what);
      EXPECT_TRUE(filesIn(dir.path()).empty()) << what << ": a file was created";
    }
  }
}

TEST(LoopgenBadAnswers, JunkFileNames) {
  TempDir dir;
  // A name of high bytes and control codes is just a name: the file gets it.
  const std::string junkName = junkLine(60, 7, 'j');
  std::string name;
  for (const char c : junkName)
    if (c != '/' && c != '\0') name += c;
  ProcessResult result = testing_support::runLoopgen(name + "\n" + allGoodAnswers, {}, dir.path());
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(result.out, promptsUpTo(9));
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{name}));
  EXPECT_EQ(testing_support::readFile(dir.file(name)), goodFigureText);

  // A zero byte cannot be part of a file name: an error, and no file of
  // the name before it either.
  TempDir other;
  result = testing_support::runLoopgen(std::string("ab\0cd", 5) + "\n" + allGoodAnswers, {}, other.path());
  EXPECT_NE(result.exitCode, 0);
  ASSERT_TRUE(result.out.starts_with(promptsUpTo(9))) << result.out;
  EXPECT_TRUE(result.out.substr(promptsUpTo(9).size()).starts_with("Runtime error ")) << result.out;
  EXPECT_EQ(std::stoi(result.out.substr(promptsUpTo(9).size() + 14, 3)), result.exitCode);
  EXPECT_TRUE(filesIn(other.path()).empty());
}

TEST(LoopgenBadAnswers, CtrlZInAnAnswerEndsTheInput) {
  // At Radius: every answer from there on is 0, so Div 0 stops the run.
  TempDir dir;
  ProcessResult result = testing_support::runLoopgen("out.fig\n\x1a\x80junk\n8\n1\n90\n2\n0\n3\n0\n", {}, dir.path());
  expectRunTimeError(result, promptsUpTo(9), 200, "Ctrl-Z at Radius");
  EXPECT_TRUE(filesIn(dir.path()).empty());

  // At the last phase: that phase is 0 and the figure is complete.
  result = testing_support::runLoopgen("out.fig\n" + answersWith(7, "\x1a\x80"), {}, dir.path());
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(testing_support::readFile(dir.file("out.fig")), goodFigureText);
}

TEST(LoopgenBadAnswers, AnswersOfTenThousandCharacters) {
  struct Case {
    const char* what;
    std::size_t index;   // which number prompt, 0 for Radius
    std::string answer;  // 10,000 characters
    int exitCode;
    std::string figureStart;  // after the header lines
  };
  const auto tenThousand = [](std::string text, char fill) {
    text.resize(10000, fill);
    return text;
  };
  const Case cases[] = {
      // Only the first 32 characters of an integer are examined: Div 5.
      {"Div, 5 in the 32nd place", 1, tenThousand(std::string(31, '0') + "5", '9'), 0, "6\r\n100 0 0 M\r\n"},
      // The sign counts among the 32: Div -12, only the first point.
      {"Div, signed", 1, tenThousand(std::string("-").append(29, '0') + "12", '3'), 0, "-11\r\n100 0 0 M\r\n"},
      // 32 ones are far beyond 2147483647.
      {"Radius, all ones", 0, tenThousand("", '1'), 106, ""},
      {"Radius, all letters", 0, tenThousand("", 'a'), 106, ""},
      // 64 characters of a real: 9 degrees, the junk after them unseen.
      {"of1, 9 in the 64th place", 3, tenThousand(std::string(63, '0') + "9", 'x'), 0, "9\r\n16 0 0 M\r\n"},
      // 64 nines are a large but finite number of degrees.
      {"of1, all nines", 3, tenThousand("", '9'), 0, "9\r\n"},
      // A real whose 64 examined characters are no number.
      {"of2, letters after the digits", 5, tenThousand("1", 'e'), 106, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const ProcessResult result =
        testing_support::runLoopgen(std::string("\n").append(answersWith(c.index, c.answer)), {}, dir.path());
    if (c.exitCode != 0) {
      expectRunTimeError(result, promptsUpTo(c.index + 2), c.exitCode, c.what);
      continue;
    }
    EXPECT_EQ(result.exitCode, 0) << c.what << "\n" << result.out.substr(0, 400);
    const std::string header = promptsUpTo(9) + "10000\r\n 2.00000000000000E+0000\r\n";
    ASSERT_TRUE(result.out.starts_with(header)) << c.what;
    EXPECT_EQ(result.out.substr(header.size(), c.figureStart.size()), c.figureStart) << c.what;
  }
}

TEST(LoopgenBadAnswers, FileNameOfTenThousandCharacters) {
  // The name is cut to what the answer holds; the rest of its line is
  // discarded, so the next line is still the radius.
  TempDir dir;
  const std::string longName(10000, 'n');
  ProcessResult result = testing_support::runLoopgen(longName + "\n" + allGoodAnswers, {}, dir.path());
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(result.out, promptsUpTo(9));
  const std::set<std::string> made = filesIn(dir.path());
  ASSERT_EQ(made.size(), 1U);
  const std::string name = *made.begin();
  EXPECT_GE(name.size(), 79U);
  EXPECT_LE(name.size(), 255U);
  EXPECT_EQ(name, std::string(name.size(), 'n'));
  EXPECT_EQ(testing_support::readFile(dir.file(name)), goodFigureText);

  // The cut name of a path through missing directories: path not found.
  std::string deepName;
  while (deepName.size() < 10000) deepName += "d/";
  result = testing_support::runLoopgen(deepName + "\n" + allGoodAnswers, {}, dir.path());
  expectRunTimeError(result, promptsUpTo(9), 3, "deep name");
}

// The run-time error number for a file that cannot be created, as the
// documented mapping gives it for the reason the system reports.
int creationErrorNumber(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return 3;
    case EACCES:
    case EPERM:
    case EISDIR:
      return 5;
    case EROFS:
      return 150;
    default:
      return -1;  // not a reason these locations give
  }
}

// What creating `path` here gives: 0 when it can be created (the probe's
// file is removed again), else the error number loopgen must report.
int probeCreation(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return 0;
  }
  return creationErrorNumber(errno);
}

TEST(LoopgenBadOutput, NamesThatCannotBeWritten) {
  TempDir dir;
  const std::string readOnly = dir.file("read-only");
  ASSERT_EQ(::mkdir(readOnly.c_str(), 0555), 0);
  struct Case {
    const char* what;
    std::string name;
    int number;  // 0: the figure is written
    bool alwaysRefused;
  };
  const Case cases[] = {
      // The device that is always full: the first write fails.
      {"full disk", "/dev/full", 101, true},
      // A directory cannot be opened for writing: access denied.
      {"directory", dir.path(), 5, true},
      // Without write permission (root may write there all the same).
      {"read-only directory", readOnly + "/out.fig", probeCreation(readOnly + "/probe.fig"), false},
      // Kernel file systems that create no files, for root neither.
      {"under /proc", "/proc/duoview-out.fig", probeCreation("/proc/duoview-out.fig"), true},
      {"under /sys", "/sys/duoview-out.fig", probeCreation("/sys/duoview-out.fig"), true},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.number, -1) << c.what << ": the system gives a reason these tests do not expect";
    if (c.alwaysRefused) {
      // A gtest assertion is an if-else statement of its own.
      EXPECT_NE(c.number, 0) << c.what << ": the location took a new file";
    }
    const ProcessResult result = testing_support::runLoopgen(c.name + "\n" + allGoodAnswers, {}, dir.path());
    if (c.number == 0) {
      EXPECT_EQ(result.exitCode, 0) << c.what << "\n" << result.out;
      EXPECT_EQ(testing_support::readFile(c.name), goodFigureText) << c.what;
    } else {
      expectRunTimeError(result, promptsUpTo(9), c.number, c.what);
    }
  }
}

TEST(LoopgenBadAnswers, NoAnswersAtAllStopAtDivZero) {
  const struct {
    const char* what;
    std::optional<std::string> input;
  } cases[] = {
      // (A closed standard input is a read error: see loopgen_fault_tests.)
      {"empty standard input", ""},
      {"only blank lines", "\n\n \t\n\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // Every answer is 0 (the name is empty): Div 0 stops before any output.
    const ProcessResult result = testing_support::runLoopgen(c.input, {}, dir.path());
    expectRunTimeError(result, promptsUpTo(9), 200, c.what);
    EXPECT_TRUE(filesIn(dir.path()).empty()) << c.what;
  }
}

std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(LoopgenExtremeDiv, CountWrapsAndTheViewerShowsAnEmptyFigure) {
  struct Case {
    const char* div;
    std::string countLine;
    std::size_t pointLines;
  };
  const Case cases[] = {
      // Div + 1 wraps to -32768, yet all 32768 points are written.
      {"32767", "-32768", 32768},
      // A negative Div: the count Div + 1 and the first point only.
      {"-32768", "-32767", 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string name = dir.file("extreme.fig");
    const ProcessResult result = testing_support::runLoopgen(name + "\n" + answersWith(1, c.div), {}, dir.path());
    EXPECT_EQ(result.exitCode, 0) << c.div << "\n" << result.out;
    const std::vector<std::string> lines = crlfLines(testing_support::readFile(name));
    ASSERT_EQ(lines.size(), 3 + c.pointLines) << c.div;
    EXPECT_EQ(lines[0], "10000");
    EXPECT_EQ(lines[1], " 2.00000000000000E+0000");
    EXPECT_EQ(lines[2], c.countLine) << c.div;
    EXPECT_EQ(lines[3], "100 0 0 M") << c.div;
    for (std::size_t i = 4; i < lines.size(); ++i)
      ASSERT_TRUE(lines[i].ends_with(" L")) << c.div << ", line " << i + 1 << ": " << lines[i];

    // A negative count reads no point: empty frames, and q ends the viewer.
    const testing_support::ViewerOutcome viewer =
        testing_support::runViewer(dir.path(), {name, "6*q", std::nullopt, {}});
    EXPECT_EQ(viewer.process.exitCode, 0) << c.div << "\n" << viewer.process.out;
    EXPECT_EQ(viewer.process.out, "") << c.div;
    ASSERT_EQ(viewer.snapshotPaths.size(), 3U) << c.div;
    for (const auto& path : viewer.snapshotPaths)
      EXPECT_EQ(testing_support::pixelValues(testing_support::readIndexedPng(path)), (std::set<int>{0})) << c.div;
  }
}

}  // namespace
