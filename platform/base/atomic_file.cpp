#include "platform/base/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/base/message_text.h"

namespace platform {

namespace {

constexpr std::size_t bufferSize = 64 * 1024;
constexpr int creationAttempts = 100;

// The unfinished files a signal handler must remove: a fixed table, so the
// handler reads only memory that never moves. A slot is claimed, its path
// written, then armed; the handler looks at armed slots only.
constexpr int slotCount = 16;
struct UnfinishedSlot {
  std::atomic<bool> claimed{false};
  std::atomic<bool> armed{false};
  char path[PATH_MAX] = {};
};
std::array<UnfinishedSlot, slotCount> unfinished;

int armSlot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < slotCount; ++i) {
    bool expected = false;
    if (!unfinished[i].claimed.compare_exchange_strong(expected, true)) continue;
    std::memcpy(unfinished[i].path, path.c_str(), path.size() + 1);
    unfinished[i].armed.store(true);
    return i;
  }
  return -1;  // more files at once than the table holds: these are not removed at a signal
}

void releaseSlot(int slot) {
  if (slot < 0) return;
  unfinished[slot].armed.store(false);
  unfinished[slot].claimed.store(false);
}

// A name no other writer picks: process, a counter and the clock.
std::string temporaryName(const std::string& path, int attempt) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const unsigned long mixed =
      static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(attempt) << 20) ^ counter++;
  // A leading dot keeps it out of listings and out of any pattern of final names.
  return dir + "." + base + "." + std::to_string(getpid()) + "-" + std::to_string(mixed % 1000000) + ".tmp";
}

std::string described(const std::string& path, int errnoValue) {
  return shownValue(path) + ": " + std::strerror(errnoValue);
}

}  // namespace

std::unique_ptr<AtomicFile> AtomicFile::begin(const std::string& path, std::string& error) {
  // The file that is replaced keeps its permission bits; a new one gets the
  // usual 0666 less the umask.
  struct stat existing {};
  const bool replacesRegularFile = ::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  for (int attempt = 0; attempt < creationAttempts; ++attempt) {
    const std::string temporary = temporaryName(path, attempt);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      const int reason = errno;
      error = described(path, reason);
      errno = reason;
      return nullptr;
    }
    if (replacesRegularFile) static_cast<void>(::fchmod(fd, existing.st_mode & 07777));
    const int slot = armSlot(temporary);
    return std::unique_ptr<AtomicFile>(new AtomicFile(path, temporary, fd, slot));
  }
  error = described(path, EEXIST);
  errno = EEXIST;
  return nullptr;
}

AtomicFile::AtomicFile(std::string path, std::string temporaryPath, int fd, int slot)
    : path_(std::move(path)), temporaryPath_(std::move(temporaryPath)), fd_(fd), slot_(slot) {
  buffer_.reserve(bufferSize);
}

AtomicFile::~AtomicFile() {
  if (!committed_) abandon();
}

bool AtomicFile::writeOut(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that takes nothing is a full device.
      failure_ = written < 0 ? errno : ENOSPC;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool AtomicFile::write(const void* data, std::size_t size) {
  if (failure_ != 0 || fd_ < 0) return false;
  const char* bytes = static_cast<const char*>(data);
  if (buffer_.size() + size <= bufferSize) {
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    return true;
  }
  if (!flush()) return false;
  if (size >= bufferSize) return writeOut(bytes, size);
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  return true;
}

bool AtomicFile::flush() {
  if (failure_ != 0 || fd_ < 0) return false;
  const bool written = writeOut(buffer_.data(), buffer_.size());
  buffer_.clear();
  return written;
}

bool AtomicFile::commit(std::string& error) {
  if (committed_) return true;
  if (fd_ >= 0) {
    flush();
    if (::close(fd_) != 0 && failure_ == 0) failure_ = errno;
    fd_ = -1;
  }
  if (failure_ == 0 && temporaryPath_.empty()) failure_ = ECANCELED;
  if (failure_ == 0 && ::rename(temporaryPath_.c_str(), path_.c_str()) != 0) failure_ = errno;
  if (failure_ != 0) {
    error = described(path_, failure_);
    abandon();
    return false;
  }
  committed_ = true;
  releaseSlot(slot_);
  slot_ = -1;
  return true;
}

void AtomicFile::abandon() {
  if (committed_) return;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporaryPath_.empty()) {
    ::unlink(temporaryPath_.c_str());
    releaseSlot(slot_);
    slot_ = -1;
    temporaryPath_.clear();
  }
  if (failure_ == 0) failure_ = ECANCELED;
}

void removeUnfinishedFiles() noexcept {
  for (UnfinishedSlot& slot : unfinished)
    if (slot.armed.load()) ::unlink(slot.path);
}

namespace {

extern "C" void removeUnfinishedAndEnd(int signalNumber) {
  removeUnfinishedFiles();
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

}  // namespace

void removeUnfinishedFilesAtSignals() {
  for (const int signalNumber : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ}) {
    struct sigaction action {};
    if (::sigaction(signalNumber, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action.sa_handler = removeUnfinishedAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(signalNumber, &action, nullptr);
  }
}

}  // namespace platform
