// The generator's one way of failing: "Runtime error NNN at SSSS:OOOO."
// on standard output and the error number as exit code; the cause in words
// goes to standard error.
#pragma once

#include <cstdint>
#include <string>

namespace generator {

// Error numbers of the old run-time library that the program reports.
inline constexpr int diskReadError = 100;
inline constexpr int invalidNumericFormat = 106;
inline constexpr int diskFull = 101;
inline constexpr int divisionByZero = 200;
inline constexpr int floatingPointOverflow = 205;

// Where an error arose, written as two groups of four hex digits. Each
// place that can fail has its own, so a report tells them apart.
struct ErrorPlace {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

struct RunTimeError {
  int number = 0;
  ErrorPlace place;
  std::string cause = {};  // in words, for standard error: the file and the system's reason, the answer, ...
};

// "Runtime error 106 at 0000:01A2.\n"
std::string runTimeErrorMessage(const RunTimeError& error);

// The error number for a failed creation, write or close of the output
// file, from its errno value: 3 path not found, 4 too many open files,
// 5 access denied, 101 disk full, 150 write-protected, 152 drive not
// ready, 162 any other failure.
int fileErrorNumber(int errnoValue);

}  // namespace generator
