// loopgen's run-time errors: the message and the numbers of file errors.
#include "generator/runtime_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace generator {
namespace {

// The number is padded to three digits and each half of the place to four upper-case hex digits,
// so 3 becomes 003 and 0x00D5 becomes 00D5. The line feed is part of the message.
TEST(RunTimeErrorMessage, ThreeDigitsAndTheHexPlace) {
  EXPECT_EQ(runTimeErrorMessage({106, {0x0000, 0x00D5}}), "Runtime error 106 at 0000:00D5.\n");
  EXPECT_EQ(runTimeErrorMessage({3, {0x1A2B, 0xFFFF}}), "Runtime error 003 at 1A2B:FFFF.\n");
  EXPECT_EQ(runTimeErrorMessage({5, {0, 0}}), "Runtime error 005 at 0000:0000.\n");
}

// Several system errors share one number, as EACCES, EPERM and EISDIR all give 5, so the errno
// cannot be recovered from it.
TEST(FileErrorNumber, MapsSystemErrorsOntoTheOldNumbers) {
  const struct {
    int errnoValue;
    int number;
  } cases[] = {
      {ENOENT, 3},  {ENOTDIR, 3},  {EMFILE, 4},      {ENFILE, 4},   {EACCES, 5},
      {EPERM, 5},   {EISDIR, 5},   {ENOSPC, 101},    {EDQUOT, 101}, {EROFS, 150},
      {ENXIO, 152}, {ENODEV, 152}, {ENOMEDIUM, 152}, {EIO, 162},    {EPIPE, 162},
  };
  for (const auto& c : cases) EXPECT_EQ(fileErrorNumber(c.errnoValue), c.number) << c.errnoValue;
}

}  // namespace
}  // namespace generator
