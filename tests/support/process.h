// Runs a built program as a child process, with given standard input,
// environment and working directory, and collects what it wrote.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ProcessOptions {
  std::vector<std::string> args;         // arguments after the program name
  std::optional<std::string> stdinData;  // fed through a pipe, then closed
  bool stdinClosed = false;              // no standard input at all (fd 0 closed)
  // With stdinData: the pipe stays open after the data until the child
  // ends, so a child that reads on waits instead of seeing the end.
  bool stdinKeptOpen = false;
  std::vector<std::pair<std::string, std::string>> env;  // set or override
  std::vector<std::string> unsetEnv;                     // removed from the environment
  std::string workDir;                                   // empty: the current directory
  std::chrono::milliseconds timeout{20000};              // killed after this
  // When set, SIGINT is sent once the child has written this text to
  // standard output (e.g. a prompt it is waiting at).
  std::optional<std::string> interruptAfterOutput;
};

struct ProcessResult {
  int exitCode = -1;  // -1 when ended by a signal
  int signal = 0;     // the signal that ended it, or 0
  bool timedOut = false;
  std::string out;
  std::string err;
};

ProcessResult runProcess(const std::string& program, const ProcessOptions& options = {});

// In a forked child whose standard input is already in place: standard
// output and error onto the write ends of the two pipes (all four ends then
// closed), the environment and working directory set, then the program run
// with `args` after its name. Never returns.
[[noreturn]] void execInChild(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::pair<std::string, std::string>>& env,
                              const std::vector<std::string>& unsetEnv, const std::string& workDir,
                              const int (&outPipe)[2], const int (&errPipe)[2]);

// Full path of one of the project's programs in the build tree.
std::string programPath(const std::string& name);

// The full path of a program found on PATH (an empty entry is the current
// directory; without PATH, /usr/bin and /bin).
std::optional<std::string> findProgram(const std::string& name);

// A fresh empty directory under the system's temporary directory, removed
// with its contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

}  // namespace testing_support
