// loopgen under faults from outside: a disk that fills up or a kill while
// the figure is written, standard input that fails or is missing, standard
// output closed. The file it replaces survives every failure whole, and
// every failure says its cause on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/generator/worked_example.h"
#include "tests/support/process.h"
#include "tests/support/program_runs.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::TempDir;

const std::string allPrompts = "file name: Radius: Div: n1:  of1: n2:  of2: n3:  of3: ";
const std::string workedAnswers = "100\n8\n1\n90\n2\n0\n3\n0\n";
const std::string oldText = "the previous figure, which must survive\n";

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// loopgen through `sh -c script`, the program as $0 and its arguments
// after it, the answers on standard input: for standard streams that the
// test launcher cannot arrange.
ProcessResult runThroughShell(const std::string& workDir, const std::string& script,
                              const std::optional<std::string>& answers, const std::vector<std::string>& args = {}) {
  ProcessOptions options;
  options.args = {"-c", script, testing_support::programPath("loopgen")};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.stdinData = answers;
  options.workDir = workDir;
  return testing_support::runProcess("/bin/sh", options);
}

TEST(LoopgenOutputFaults, TheFileItReplacesSurvivesAFullDiskAndAKill) {
  const long limit = static_cast<long>(generator::workedExampleText.size() / 2);
  struct Case {
    const char* what;
    bool previousFile;
    const char* onLimit;  // how the limit stops the writer: "error" or "signal"
    int exitCode;         // -1: killed
    std::string err;      // standard error, with "NAME" for the output's path
  };
  const Case cases[] = {
      // A write past the limit fails like one on a full disk.
      {"full disk, previous file", true, "error", 162, "loopgen: NAME: File too large\n"},
      {"full disk, no previous file", false, "error", 162, "loopgen: NAME: File too large\n"},
      // Killed in the middle of the write.
      {"killed, previous file", true, "signal", -1, ""},
      {"killed, no previous file", false, "signal", -1, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string name = dir.file("loop.fig");
    if (c.previousFile) testing_support::writeFile(name, oldText);
    ProcessOptions options;
    options.args = {std::to_string(limit), c.onLimit, testing_support::programPath("loopgen")};
    options.stdinData = name + "\n" + workedAnswers;
    options.workDir = dir.path();
    const ProcessResult result = testing_support::runProcess(FILE_SIZE_LIMIT_PATH, options);

    EXPECT_EQ(result.exitCode, c.exitCode) << c.what << ": " << result.err;
    if (c.exitCode == -1) {
      EXPECT_EQ(result.signal, SIGXFSZ) << c.what;
      EXPECT_EQ(result.out, allPrompts) << c.what;
    } else {
      EXPECT_EQ(result.out, allPrompts + "Runtime error 162 at 0000:02F4.\n") << c.what;
    }
    std::string err = c.err;
    if (const auto at = err.find("NAME"); at != std::string::npos) err.replace(at, 4, name);
    EXPECT_EQ(result.err, err) << c.what;
    // The previous file whole, or none; no unfinished file beside it.
    if (c.previousFile) {
      EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"loop.fig"}) << c.what;
      EXPECT_EQ(testing_support::readFile(name), oldText) << c.what;
    } else {
      EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{}) << c.what;
    }
  }
}

TEST(LoopgenOutputFaults, WhatIsNotARegularFileIsWrittenDirectly) {
  TempDir dir;
  // A FIFO with a reader: the figure arrives through it, and it stays a FIFO.
  const std::string fifo = dir.file("pipe.fig");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const ProcessResult throughFifo = testing_support::runLoopgen(fifo + "\n" + workedAnswers, {}, dir.path());
  EXPECT_EQ(throughFifo.exitCode, 0) << throughFifo.out;
  std::string received(4096, '\0');
  const ssize_t got = ::read(reader, received.data(), received.size());
  ::close(reader);
  received.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  EXPECT_EQ(received, generator::workedExampleText);
  struct stat info {};
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced";

  // A symlink to a file: the file gets the figure, the link stays.
  const std::string target = dir.file("target.fig");
  testing_support::writeFile(target, oldText);
  const std::string link = dir.file("link.fig");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const ProcessResult throughLink = testing_support::runLoopgen(link + "\n" + workedAnswers, {}, dir.path());
  EXPECT_EQ(throughLink.exitCode, 0) << throughLink.out;
  EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link was replaced";
  EXPECT_EQ(testing_support::readFile(target), generator::workedExampleText);
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"pipe.fig", "target.fig", "link.fig"}));
}

TEST(LoopgenOutputFaults, AReplacedFileKeepsItsPermissions) {
  TempDir dir;
  const std::string name = dir.file("loop.fig");
  testing_support::writeFile(name, oldText);
  ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
  const ProcessResult result = testing_support::runLoopgen(name + "\n" + workedAnswers, {}, dir.path());
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(testing_support::readFile(name), generator::workedExampleText);
  struct stat info {};
  ASSERT_EQ(::stat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640U);
}

TEST(LoopgenStandardStreams, FailedMissingOrClosedStreams) {
  TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("a-directory")));
  const std::string named = dir.file("named.fig");
  struct Case {
    const char* what;
    std::string script;  // run by sh -c with the program as $0
    std::optional<std::string> answers;
    int exitCode;
    std::string out;
    std::string err;
    std::optional<std::string> namedFile;  // what named.fig holds afterwards; none: not there
  };
  const Case cases[] = {
      // A read that fails is no end of input: error 100 at once, with its cause.
      {"standard input a directory", "exec \"$0\" < a-directory", std::nullopt, 100,
       "file name: Runtime error 100 at 0000:0052.\n", "loopgen: standard input: Is a directory\n", std::nullopt},
      // Closed, it cannot be read at all: the same error 100, not an empty input.
      {"standard input closed", "exec \"$0\" <&-", std::nullopt, 100, "file name: Runtime error 100 at 0000:0052.\n",
       "loopgen: standard input: Bad file descriptor\n", std::nullopt},
      {"standard input empty", "exec \"$0\" < /dev/null", std::nullopt, 200,
       allPrompts + "Runtime error 200 at 0000:0231.\n", "loopgen: Div is 0\n", std::nullopt},
      // The figure for a closed standard output cannot be written: an error, never exit 0.
      {"standard output closed, figure to it", "exec \"$0\" >&-", "\n" + workedAnswers, 162, "",
       "loopgen: standard output: Bad file descriptor\n", std::nullopt},
      // A named file is written all the same.
      {"standard output closed, named file", "exec \"$0\" >&-", named + "\n" + workedAnswers, 0, "", "",
       generator::workedExampleText},
      {"standard error closed, named file", "exec \"$0\" 2>&-", named + "\n" + workedAnswers, 0, allPrompts, "",
       generator::workedExampleText},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(named);
    const ProcessResult result = runThroughShell(dir.path(), c.script, c.answers);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.what << ": " << result.err;
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(result.err, c.err) << c.what;
    EXPECT_EQ(std::filesystem::exists(named), c.namedFile.has_value()) << c.what;
    if (c.namedFile) {
      // A gtest assertion is an if-else statement of its own.
      EXPECT_EQ(testing_support::readFile(named), *c.namedFile) << c.what;
    }
  }
}

}  // namespace
