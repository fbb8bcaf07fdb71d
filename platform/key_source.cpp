#include "platform/key_source.h"

#include <fcntl.h>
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
    // Read from a FIFO that no writer has opened yet, it would seem to end
    // at once: it is opened again, waiting for the writer, at the first key.
    ::close(fd);
    return std::unique_ptr<FileKeySource>(new FileKeySource(path, -1));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::unique_ptr<FileKeySource>(new FileKeySource(std::string(), fd));
}

FileKeySource::FileKeySource(std::string bytes) : buffer_(bytes.begin(), bytes.end()) {}

FileKeySource::FileKeySource(std::string path, int fd) : fifoPath_(std::move(path)), fd_(fd) {
  buffer_.reserve(chunkSize);
}

FileKeySource::~FileKeySource() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileKeySource::refill() {
  if (!fifoPath_.empty()) {
    do fd_ = ::open(fifoPath_.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd_ < 0 && errno == EINTR);
    fifoPath_.clear();
    if (fd_ < 0) error_ = errno;
  }
  buffer_.resize(chunkSize);
  position_ = 0;
  while (fd_ >= 0) {
    const ssize_t count = ::read(fd_, buffer_.data(), buffer_.size());
    if (count < 0 && errno == EINTR) continue;
    if (count > 0) {
      buffer_.resize(static_cast<std::size_t>(count));
      return true;
    }
    if (count < 0) error_ = errno;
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
