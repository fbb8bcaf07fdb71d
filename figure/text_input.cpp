/*
 * Opens a path as an unconverted byte stream, refusing directories before anything is read.
 */
#include "figure/text_input.h"

#include <sys/stat.h>

#include <cerrno>

namespace figure {

std::FILE* openTextFile(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return nullptr;
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
    // Taken before fclose, which may overwrite errno; fstat succeeds on a directory, so EISDIR
    // must be supplied here.
    const int reason = S_ISDIR(info.st_mode) ? EISDIR : errno;
    std::fclose(file);
    errno = reason;
    return nullptr;
  }
  return file;
}

}  // namespace figure
