// The program's one way of failing: a message for standard error and the
// exit code, thrown from where the fault is found and reported by the
// entry point alone.
#pragma once

#include <stdexcept>
#include <string>

namespace figconv {

inline constexpr int exitUnreadable = 1;  // input cannot be read, or output cannot be written
inline constexpr int exitUsage = 2;       // the command line is wrong
inline constexpr int exitTooLarge = 3;    // the figure does not fit the format and no reduction was asked for

class Failure : public std::runtime_error {
 public:
  Failure(int exitCode, const std::string& message) : std::runtime_error(message), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

// A fault in input text that our own readers parse: where and what.
class InputError : public std::runtime_error {
 public:
  InputError(std::size_t line, const std::string& reason) : std::runtime_error(reason), line_(line) {}
  std::size_t line() const { return line_; }  // 1-based; 0 when no line applies

 private:
  std::size_t line_;
};

}  // namespace figconv
