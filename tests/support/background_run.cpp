/*
 * Forks a child that execs the program, then tracks it by PID until it has been reaped. Polling
 * goes through running(), which stores the exit status and sets ended_; stop() and the destructor
 * wait without a time limit. Once ended_ is set the PID may belong to another process, so nothing
 * signals or waits for it again.
 */
#include "tests/support/background_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/process.h"

namespace hardening {

BackgroundRun::BackgroundRun(const std::string& program, const Options& options) {
  static std::atomic<int> runs{0};
  const std::string tag = std::to_string(++runs);
  outPath_ = options.workDir + "/background-out-" + tag;
  errPath_ = options.workDir + "/background-err-" + tag;
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  pid_ = fork();
  // The parent leaves here, also when fork failed: with pid_ at -1, running() is false and
  // exitCode() gives -1.
  if (pid_ != 0) return;
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // _exit skips the exit handlers and stdio buffers copied from the parent.
  if (in < 0 || out < 0 || err < 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  for (const auto& name : options.unsetEnv) unsetenv(name.c_str());
  for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
  // Comes after the opens, so a relative workDir still resolves from the parent's directory.
  if (chdir(options.workDir.c_str()) != 0) _exit(126);
  std::vector<char*> argv;
  for (auto& arg : argStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

BackgroundRun::~BackgroundRun() {
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool BackgroundRun::running() {
  if (ended_ || pid_ <= 0) return false;
  if (::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
  return !ended_;
}

int BackgroundRun::exitCode() {
  for (int i = 0; i < 2000 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!ended_ || !WIFEXITED(status_)) return -1;
  return WEXITSTATUS(status_);
}

void BackgroundRun::stop() {
  // This call also reaps a child that has already ended, keeping its own exit status.
  if (!running()) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, &status_, 0);
  ended_ = true;
}

long BackgroundRun::peakKib() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

std::string BackgroundRun::out() const { return testing_support::readFile(outPath_); }
std::string BackgroundRun::err() const { return testing_support::readFile(errPath_); }

}  // namespace hardening
