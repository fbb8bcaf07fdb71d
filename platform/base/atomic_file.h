// A file that appears under its name complete or not at all.
//
// The bytes go to a temporary file in the same directory, created new with
// O_CREAT|O_EXCL|O_NOFOLLOW (so a link planted there is never followed), and
// the temporary file is renamed over the name only once every byte is
// written and the file is closed. A rename replaces a symlink of that name,
// never its target. When anything fails, or the writer is dropped without
// commit(), the temporary file is removed and whatever had the name before
// is left as it was. An existing regular file's permission bits are kept.
//
// There is no fsync: this survives the program's failure (full disk, kill),
// not the machine's.
//
// Typical use:
//   std::string error;
//   auto file = platform::AtomicFile::begin(path, error);
//   if (!file || !file->write(bytes.data(), bytes.size()) || !file->commit(error)) ... report `error`
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class AtomicFile {
 public:
  // Starts the file that will appear as `path`. Null, with `error` set to
  // "<path>: <system's reason>" (the path as shownValue() shows it) and errno to the reason, when no temporary
  // file can be made beside it.
  static std::unique_ptr<AtomicFile> begin(const std::string& path, std::string& error);

  // Removes the temporary file unless commit() succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Appends bytes (buffered). False once any write has failed; failure()
  // then says why.
  bool write(const void* data, std::size_t size);

  // Writes out what is buffered, so a full disk shows here and not only at
  // commit(). False once any write has failed.
  bool flush();

  // Writes out the rest, closes the file and renames it into place. False,
  // with `error` set to "<path>: <system's reason>", when a write, the close
  // or the rename failed; the temporary file is then gone.
  bool commit(std::string& error);

  // Gives the file up now (the caller found its own failure).
  void abandon();

  // The errno value of the first failure, or 0.
  int failure() const { return failure_; }

  const std::string& path() const { return path_; }
  const std::string& temporaryPath() const { return temporaryPath_; }

 private:
  AtomicFile(std::string path, std::string temporaryPath, int fd, int slot);
  bool writeOut(const char* data, std::size_t size);

  std::string path_;
  std::string temporaryPath_;
  int fd_;    // -1 once closed
  int slot_;  // this file's entry in the table removeUnfinishedFiles() reads, or -1
  int failure_ = 0;
  bool committed_ = false;
  std::vector<char> buffer_;
};

// Removes the temporary file of every AtomicFile not yet committed. Safe in
// a signal handler: a program that dies of a signal calls it first, so no
// half-written file is left behind.
void removeUnfinishedFiles() noexcept;

// From now on the signals that end a program from outside (hang-up, Ctrl-C,
// quit, termination, the file size limit) first remove the unfinished
// files, then end it as they would have. A signal the caller ignores stays
// ignored.
void removeUnfinishedFilesAtSignals();

}  // namespace platform
