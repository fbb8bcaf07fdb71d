// A program run in the background while the test acts on it (writes to a
// FIFO it reads, stops the X server it shows a window on), with its
// standard input from /dev/null and its output collected in files.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace hardening {

class BackgroundRun {
 public:
  struct Options {
    std::vector<std::string> args;                         // after the program's name
    std::vector<std::pair<std::string, std::string>> env;  // set or override
    std::vector<std::string> unsetEnv;
    std::string workDir;  // where standard output and error are kept as files, too
  };

  BackgroundRun(const std::string& program, const Options& options);
  // Kills the program (by its PID) if it still runs.
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  pid_t pid() const { return pid_; }
  bool running();

  // Waits for the end; the exit code, or -1 after a signal or 20 s.
  int exitCode();

  // Ends a program that would run on (SIGTERM) and waits for it.
  void stop();

  // Peak resident memory so far, in KiB (VmHWM), or -1.
  long peakKib() const;

  std::string out() const;
  std::string err() const;

 private:
  std::string outPath_;
  std::string errPath_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

}  // namespace hardening
