// The viewer under faults from outside: started without standard streams,
// and the messages it gives when it cannot go on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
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
