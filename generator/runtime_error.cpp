/*
 * Formats a failure as its one-line console message and folds the errno values of a failed output
 * into the error numbers, which also serve as exit codes.
 */
#include "generator/runtime_error.h"

#include <cerrno>
#include <cstdio>

namespace generator {

std::string runTimeErrorMessage(const RunTimeError& error) {
  char text[64];
  // Zero padding keeps the width steady: number 3 at offset 0x0269 reads "Runtime error 003 at
  // 0000:0269."
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\n", error.number,
                static_cast<unsigned>(error.place.segment), static_cast<unsigned>(error.place.offset));
  return text;
}

int fileErrorNumber(int errnoValue) {
  switch (errnoValue) {
    case ENOENT:
    case ENOTDIR:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
      return 5;
    case ENOSPC:
    case EDQUOT:
      return diskFull;
    case EROFS:
      return 150;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return 152;
    default:
      return 162;
  }
}

}  // namespace generator
