// Key codes that come from a file instead of a keyboard: the file's raw bytes
// in order (a 0 byte and the next byte form one extended key), and Esc
// forever once they are used up, so a scripted run always ends.
//
// The file is read only as keys are needed, a chunk at a time: a FIFO that a
// script writes key by key gives each key the moment it is written, and an
// endless source (/dev/zero) runs in the same memory as a short file.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/console_codes.h"

namespace platform {

class FileKeySource {
 public:
  // next()'s result when reading the source failed; error() says why.
  static constexpr int readFailed = -2;

  // Opens `path`. Null, with the system's reason in `reason`, when it
  // cannot be opened for reading or is a directory. A FIFO is opened
  // without waiting for a writer, so a script can start the viewer before it
  // writes, and stays open, so that no key written before the first read is lost.
  static std::unique_ptr<FileKeySource> open(const std::string& path, std::string& reason);

  // The given bytes, then Esc.
  explicit FileKeySource(std::string bytes);

  ~FileKeySource();
  FileKeySource(const FileKeySource&) = delete;
  FileKeySource& operator=(const FileKeySource&) = delete;

  // The next code, 0..255; Esc once the source is used up; readFailed.
  // Waits for the source when it has nothing yet.
  int next();

  // The errno of the read that failed, or 0.
  int error() const { return error_; }

 private:
  FileKeySource(int fd, bool fifo);
  bool refill();
  bool waitForFifo();

  bool fifo_ = false;  // read without blocking, waiting in poll
  int fd_ = -1;        // -1 once nothing more can come
  int error_ = 0;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
};

}  // namespace platform
