// The one rule by which every program writes a file it was given the name
// of, and the writer that keeps it.
//
// A regular file, or a name nothing has yet, appears complete or not at all:
// the bytes go to a temporary file in the same directory, created new with
// O_CREAT|O_EXCL|O_NOFOLLOW (so a link planted there is never followed), and
// the temporary file is renamed over the name only once every byte is
// written and the file is closed. When anything fails, or the writer is
// dropped without commit(), the temporary file is removed and whatever had
// the name before is left as it was. An existing regular file's permission
// bits are kept, and one this program may not write is refused before
// anything is replaced.
//
// Anything else of that name (a FIFO, a device, a symlink such as
// /dev/stdout or /proc/self/fd/1) is opened and written directly, never
// replaced; so is a file whose directory takes no temporary file. There the
// bytes arrive as they are written, and a failure cannot take them back.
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
  // "<path>: <system's reason>" (the path as shownValue() shows it) and
  // errno to the reason, when the name can be neither replaced nor opened.
  static std::unique_ptr<AtomicFile> begin(const std::string& path, std::string& error);

  // Whose the name is. A name the user gave follows the rule above; a name
  // the program makes up itself in a directory it was given (a snapshot's
  // screen-0001.png) is always written through a temporary file and
  // replaced: a link or FIFO found there was planted, not asked for.
  enum class Name { given, own };

  // The same for `name` inside the directory open as `directoryFd`, so that
  // a directory swapped for a link after it was opened is not followed.
  // `shownPath` is what messages call it.
  static std::unique_ptr<AtomicFile> beginAt(int directoryFd, const std::string& name, const std::string& shownPath,
                                             Name whose, std::string& error);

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

  // Whether the name itself is written (no temporary file, see above).
  bool direct() const { return direct_; }

  const std::string& path() const { return shownPath_; }
  // Empty when written directly.
  const std::string& temporaryPath() const { return temporaryPath_; }

 private:
  AtomicFile(int directoryFd, std::string name, std::string shownPath, std::string temporaryName, int fd, int slot,
             bool direct);
  bool writeOut(const char* data, std::size_t size);

  int directoryFd_;           // AT_FDCWD, or the caller's directory (not ours to close)
  std::string name_;          // relative to directoryFd_
  std::string shownPath_;     // for messages
  std::string temporaryName_;  // relative to directoryFd_; empty once gone or when direct
  std::string temporaryPath_;  // as a path, for callers
  int fd_;    // -1 once closed
  int slot_;  // this file's entry in the table removeUnfinishedFiles() reads, or -1
  bool direct_;
  int failure_ = 0;
  bool committed_ = false;
  std::vector<char> buffer_;
};

// Removes the temporary file of every AtomicFile not yet committed. Safe in
// a signal handler: a program that dies of a signal calls it first, so no
// half-written file is left behind.
void removeUnfinishedFiles() noexcept;

// From now on the signals that end a program from outside (hang-up, Ctrl-C,
// quit, termination, a broken pipe, the file size limit) first remove the
// unfinished files, then end it as they would have. A signal the caller
// ignores stays ignored.
void removeUnfinishedFilesAtSignals();

}  // namespace platform
