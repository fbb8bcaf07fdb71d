// The programs under faults from outside: started without standard
// streams, and the messages they give when they cannot go on.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/background_run.h"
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
    const std::string path = testing_support::snapshotPath(shots, i);
    if (!std::filesystem::exists(path)) break;
    run.snapshots.push_back(testing_support::readFile(path));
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

// Every message of ours is one line that begins with the program's name,
// shows control bytes as '?' and cuts a repeated value at 200 bytes.
TEST(Messages, OneLineWithTheProgramsNameWhateverTheValues) {
  TempDir dir;
  const std::string figure = dir.file("square.fig");
  testing_support::writeFile(figure, "5000\n1\n2\n-600 -200 -300 M\n500 300 400 L\n");
  const std::string keys = dir.file("keys");
  testing_support::writeFile(keys, "q");
  const std::string longValue = std::string(1, '\x01').append(120000, 'x');
  const std::string longValueShown = std::string(1, '?').append(199, 'x').append("...");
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

// The full path of a program found on PATH, or "".
std::string onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  return "";
}

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(LostDisplay, TheViewerEndsWithOneLineAndExitCode4) {
  const std::string xvfb = onPath("Xvfb");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  const struct {
    const char* what;
    bool recording;
  } cases[] = {
      {"a window", false},
      // The recording of a run that failed is not kept.
      {"a window and a recording", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // An X server of our own, on the display number it picks.
    int numberPipe[2];
    ASSERT_EQ(::pipe(numberPipe), 0);
    hardening::BackgroundRun server(
        xvfb, {{"-displayfd", std::to_string(numberPipe[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
               {},
               {},
               dir.path()});
    ::close(numberPipe[1]);
    std::string number;
    for (char digit = 0; number.size() < 8;) {
      pollfd ready{numberPipe[0], POLLIN, 0};
      if (::poll(&ready, 1, 20000) <= 0 || ::read(numberPipe[0], &digit, 1) != 1 || digit == '\n') break;
      number += digit;
    }
    ::close(numberPipe[0]);
    ASSERT_FALSE(number.empty()) << c.what << ": Xvfb did not start\n" << server.err();
    const std::string display = ":" + number;

    const std::string figure = dir.file("square.fig");
    testing_support::writeFile(figure, "5000\n1\n2\n-600 -200 -300 M\n500 300 400 L\n");
    const std::string shots = dir.file("shots");
    const char* asan = std::getenv("ASAN_OPTIONS");
    hardening::BackgroundRun::Options options;
    options.args = {figure};
    options.env = {
        {"DISPLAY", display},
        {"DUOVIEWDISPLAY", "window"},
        {"DUOVIEWSNAPSHOTS", shots},
        // The X and GL libraries keep allocations to the end of the process.
        {"ASAN_OPTIONS", (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") + "detect_leaks=0"}};
    if (c.recording) options.env.emplace_back("DUOVIEWRECORD", dir.file("run.gif"));
    options.unsetEnv = {"DUOVIEWKEYS", "DUOVIEWCOLORS", "DUOVIEWADAPTER", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
    options.workDir = dir.path();
    hardening::BackgroundRun viewer(testing_support::programPath("duoview"), options);

    // The window is up and waiting for a key once its first frame is taken.
    bool shown = false;
    for (int i = 0; i < 2000 && !shown && viewer.running(); ++i) {
      shown = std::filesystem::exists(shots + "/screen-0001.png");
      if (!shown) ::poll(nullptr, 0, 10);
    }
    ASSERT_TRUE(shown) << c.what << ": the window did not open\n" << viewer.err();
    server.stop();

    EXPECT_EQ(viewer.exitCode(), 4) << c.what << ": " << viewer.err();
    EXPECT_EQ(viewer.err(), "duoview: lost the connection to the window system (display " + display + ")\n") << c.what;
    EXPECT_EQ(namesIn(shots), std::set<std::string>{"screen-0001.png"}) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir.file("run.gif"))) << c.what;
    for (const auto& name : namesIn(dir.path()))
      EXPECT_FALSE(name.starts_with(".")) << c.what << ": an unfinished file is left: " << name;
  }
}

}  // namespace
