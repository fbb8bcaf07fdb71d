// The programs under faults from outside: started without standard
// streams, and the messages they give when they cannot go on.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/program_runs.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::TempDir;

// The headless viewer through `sh -c script` (the program as $0, the figure
// as $1), with its keys and snapshots set up as the shared runs do.
struct ShellRun {
  ProcessResult result;
  std::vector<std::string> snapshots;  // the bytes of each, in order
};

ShellRun runThroughShell(const TempDir& dir, const std::string& script, const std::string& figurePath,
                         const std::string& keys, const std::string& shotsName) {
  const std::string keyFile = dir.file(shotsName + "-keys");
  testing_support::writeFile(keyFile, keys);
  const std::string shots = dir.file(shotsName);
  ProcessOptions options;
  options.args = {"-c", script, testing_support::programPath("duoview"), figurePath};
  options.env = {{"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWKEYS", keyFile}, {"DUOVIEWSNAPSHOTS", shots}};
  options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER"};
  options.workDir = dir.path();
  ShellRun run{testing_support::runProcess("/bin/sh", options), {}};
  for (int i = 1;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/screen-%04d.png", i);
    if (!std::filesystem::exists(shots + name)) break;
    run.snapshots.push_back(testing_support::readFile(shots + name));
  }
  return run;
}

TEST(ViewerStandardStreams, WithoutStandardInputAPromptReadsItsEndNotTheFigure) {
  TempDir dir;
  // A figure far longer than one read of the loader: what it leaves unread
  // (blanks here) is what a prompt would get if the figure were its input.
  const std::string figure = dir.file("long.fig");
  testing_support::writeFile(
      figure, "5000\n1\n3\n-600 -200 -300 M\n500 300 400 L\n0 0 600 L\n" + std::string(300000, ' ') + "\n");
  // Enter opens the eye prompt; an empty answer keeps the distance, any
  // other changes the next frame.
  const std::string keys = "\rq";
  const ShellRun reference = runThroughShell(dir, "exec \"$0\" \"$1\" < /dev/null", figure, keys, "reference");
  ASSERT_EQ(reference.result.exitCode, 0) << reference.result.err;
  ASSERT_EQ(reference.snapshots.size(), 3U);

  const struct {
    const char* what;
    std::string script;
    std::string out;  // what the prompt shows where standard output is open
  } cases[] = {
      {"standard input closed", "exec \"$0\" \"$1\" <&-", "Distance between eyes (620): "},
      {"standard input and output closed", "exec \"$0\" \"$1\" <&- >&-", ""},
      {"all three closed", "exec \"$0\" \"$1\" <&- >&- 2>&-", ""},
  };
  int run = 0;
  for (const auto& c : cases) {
    const ShellRun closed = runThroughShell(dir, c.script, figure, keys, "closed-" + std::to_string(++run));
    EXPECT_EQ(closed.result.exitCode, 0) << c.what << ": " << closed.result.err;
    EXPECT_EQ(closed.result.out, c.out) << c.what;
    EXPECT_EQ(closed.result.err, "") << c.what;
    EXPECT_EQ(closed.snapshots, reference.snapshots) << c.what << ": the prompt read something";
  }
}

}  // namespace

// Every message of ours is one line that begins with the program's name,
// shows control bytes as '?' and cuts a repeated value at 200 bytes.
TEST(Messages, OneLineWithTheProgramsNameWhateverTheValues) {
  TempDir dir;
  const std::string figure = dir.file("square.fig");
  testing_support::writeFile(figure, "5000\n1\n2\n-600 -200 -300 M\n500 300 400 L\n");
  const std::string keys = dir.file("keys");
  testing_support::writeFile(keys, "q");
  const std::string longValue = "\x01" + std::string(120000, 'x');
  const std::string longValueShown = "?" + std::string(199, 'x') + "...";
  const std::string oddDir = dir.file("shots\x1b[31m");
  const std::string oddDirShown = dir.file("shots?[31m");
  const std::string longName = std::string(300, 'n') + ".fig";  // longer than a name may be

  struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<std::string> answers;
    int exitCode;
    std::string err;
  };
  const Case cases[] = {
      {"a setting's value of 120 KB",
       "duoview",
       {figure},
       {{"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWADAPTER", longValue}},
       std::nullopt,
       4,
       "duoview: DUOVIEWADAPTER: unknown value \"" + longValueShown + "\" (use vga, ega or none)\n"},
      {"a figure name with a line end",
       "duoview",
       {"no\nsuch.fig"},
       {},
       std::nullopt,
       2,
       "duoview: no?such.fig: No such file or directory\n"},
      {"a long figure name",
       "duoview",
       {longName},
       {},
       std::nullopt,
       2,
       "duoview: " + longName.substr(0, 200) + "...: " + std::strerror(ENAMETOOLONG) + "\n"},
      {"a figure that is a directory",
       "duoview",
       {dir.path()},
       {},
       std::nullopt,
       2,
       "duoview: " + dir.path() + ": Is a directory\n"},
      {"a snapshot directory with an escape sequence",
       "duoview",
       {figure},
       {{"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWKEYS", keys}, {"DUOVIEWSNAPSHOTS", oddDir}},
       std::nullopt,
       4,
       "duoview: cannot write " + oddDirShown + "/screen-0001.png: File too large\n"},
      {"a loopgen file name with a tab",
       "loopgen",
       {},
       {},
       "no\tdir/loop.fig\n100\n8\n1\n90\n2\n0\n3\n0\n",
       3,
       "loopgen: no?dir/loop.fig: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    ProcessOptions options;
    // Every file limited to nothing: the first snapshot cannot be written.
    options.args = {"0", "error", testing_support::programPath(c.program)};
    options.args.insert(options.args.end(), c.args.begin(), c.args.end());
    options.env = c.env;
    options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWSNAPSHOTS", "DUOVIEWKEYS"};
    if (c.env.empty()) options.unsetEnv.push_back("DUOVIEWADAPTER");
    options.stdinData = c.answers;
    options.workDir = dir.path();
    const ProcessResult result = testing_support::runProcess(FILE_SIZE_LIMIT_PATH, options);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.what << ": " << result.err;
    EXPECT_EQ(result.err, c.err) << c.what;
  }
}
