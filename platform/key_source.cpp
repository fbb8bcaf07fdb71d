#include "platform/key_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr std::size_t chunkSize = 4096;

}  // namespace

std::unique_ptr<FileKeySource> FileKeySource::open(const std::string& path, std::string& reason) {
  // Without O_NONBLOCK a FIFO would not open until a writer comes, and the
  // first frame must not wait for that.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    reason = std::strerror(S_ISDIR(info.st_mode) ? EISDIR : errno);
    ::close(fd);
    return nullptr;
  }
  if (S_ISFIFO(info.st_mode)) {
    // Kept open from here on: a writer that comes before the first key must
    // find a reader, or its keys would be lost or its writes fail. It stays
    // non-blocking, and a read with nothing yet waits in poll (waitForFifo).
    return std::unique_ptr<FileKeySource>(new FileKeySource(fd, true));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::unique_ptr<FileKeySource>(new FileKeySource(fd, false));
}

FileKeySource::FileKeySource(std::string bytes) : buffer_(bytes.begin(), bytes.end()) {}

FileKeySource::FileKeySource(int fd, bool fifo) : fifo_(fifo), fd_(fd) { buffer_.reserve(chunkSize); }

FileKeySource::~FileKeySource() {
  if (fd_ >= 0) ::close(fd_);
}

// Waits until the FIFO has bytes, or its writers have come and gone (a
// reader opened before any writer sees no hang-up until one has been there).
// True when there is more to read.
bool FileKeySource::waitForFifo() {
  pollfd wanted{fd_, POLLIN, 0};
  while (::poll(&wanted, 1, -1) < 0) {
    if (errno != EINTR) {
      error_ = errno;
      return false;
    }
  }
  return (wanted.revents & POLLIN) != 0;
}

bool FileKeySource::refill() {
  buffer_.resize(chunkSize);
  position_ = 0;
  while (fd_ >= 0) {
    const ssize_t count = ::read(fd_, buffer_.data(), buffer_.size());
    if (count < 0 && errno == EINTR) continue;
    if (count > 0) {
      buffer_.resize(static_cast<std::size_t>(count));
      return true;
    }
    if (fifo_ && (count == 0 || errno == EAGAIN)) {
      if (waitForFifo()) continue;
    } else if (count < 0) {
      error_ = errno;
    }
    ::close(fd_);
    fd_ = -1;
  }
  buffer_.clear();
  return false;
}

int FileKeySource::next() {
  if (position_ >= buffer_.size() && !refill()) return error_ != 0 ? readFailed : escapeCode;
  return static_cast<unsigned char>(buffer_[position_++]);
}

}  // namespace platform
