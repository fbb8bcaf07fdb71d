// One file watched for being written again (DUOVIEWWATCH): through its
// directory, so that another file renamed over it is seen as well as a
// rewrite in place. The desktop's watch is inotify; the browser build has
// no files of the user's to watch.
#pragma once

#include <string>

namespace platform {

class FileWatch {
 public:
  FileWatch() = default;
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;
  ~FileWatch();

  // Watches `path` from now on, in place of any file before; false with a
  // one-line `error` when it cannot be watched.
  bool start(const std::string& path, std::string& error);
  void stop();

  // What a wait can watch to learn that events came, or -1.
  int descriptor() const { return fd_; }
  const std::string& path() const { return path_; }

  // Reads the events that wait, without blocking: whether one was about
  // the watched file (or some were lost, which may have been).
  bool changed();

 private:
  int fd_ = -1;
  std::string name_;
  std::string path_;
};

}  // namespace platform
