/*
 * Turns inotify events on a directory into a yes or no about one file name in it. start() splits
 * the path and opens a non-blocking descriptor, changed() drains it, and stop() closes it; they
 * share fd_, where -1 means no watch.
 */
#include "platform/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/message_text.h"

namespace platform {

FileWatch::~FileWatch() { stop(); }

bool FileWatch::start(const std::string& path, std::string& error) {
  stop();
  const std::size_t slash = path.rfind('/');
  // "a.bin" gives ".", "/a.bin" gives "/", and "/tmp/a.bin" gives "/tmp".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  path_ = path;
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0 || ::inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    // The message is built before stop(), whose close() could change errno.
    error = "DUOVIEWWATCH: cannot watch " + shownValue(dir) + ": " + std::strerror(errno);
    stop();
    return false;
  }
  return true;
}

void FileWatch::stop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool FileWatch::changed() {
  if (fd_ < 0) return false;
  bool ours = false;
  alignas(inotify_event) char buffer[4096];
  // Reads on after a match too: an event left behind would keep the descriptor readable and end
  // the next wait at once.
  for (;;) {
    const ssize_t length = ::read(fd_, buffer, sizeof buffer);
    if (length <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
      inotify_event event{};
      std::memcpy(&event, buffer + at, sizeof event);
      const char* eventName = buffer + at + sizeof(inotify_event);
      // The name is padded with NULs to its length.
      if ((event.mask & IN_Q_OVERFLOW) != 0 ||
          (event.len > 0 && name_.size() < event.len && std::strncmp(eventName, name_.c_str(), event.len) == 0))
        ours = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
    }
  }
  return ours;
}

}  // namespace platform
