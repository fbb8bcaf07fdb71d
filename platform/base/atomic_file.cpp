#include "platform/base/atomic_file.h"

#include <fcntl.h>
#include <pthread.h>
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

// The signals removeUnfinishedFilesAtSignals() handles.
constexpr std::array<int, 6> endingSignals = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ};

// The unfinished files a signal handler must remove: a fixed table, so the
// handler reads only memory that never moves. A slot is claimed, its name
// written, then armed; the handler looks at armed slots only.
constexpr int slotCount = 16;
struct UnfinishedSlot {
  std::atomic<bool> claimed{false};
  std::atomic<bool> armed{false};
  int directoryFd = AT_FDCWD;
  char name[PATH_MAX] = {};
};
std::array<UnfinishedSlot, slotCount> unfinished;

// The ending signals held back for as long as it lives, so that a file is
// never made without its slot armed, nor renamed with it still armed.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signalNumber : endingSignals) sigaddset(&held, signalNumber);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

int armSlot(int directoryFd, const std::string& name) {
  if (name.size() >= PATH_MAX) return -1;
  for (int i = 0; i < slotCount; ++i) {
    bool expected = false;
    if (!unfinished[i].claimed.compare_exchange_strong(expected, true)) continue;
    unfinished[i].directoryFd = directoryFd;
    std::memcpy(unfinished[i].name, name.c_str(), name.size() + 1);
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

// The temporary name as a path a caller can look at.
std::string temporaryPathOf(const std::string& shownPath, const std::string& name, const std::string& temporary) {
  if (shownPath.size() < name.size() || shownPath.compare(shownPath.size() - name.size(), name.size(), name) != 0)
    return temporary;
  return shownPath.substr(0, shownPath.size() - name.size()) + temporary;
}

std::string described(const std::string& path, int errnoValue) {
  return shownValue(path) + ": " + std::strerror(errnoValue);
}

}  // namespace

std::unique_ptr<AtomicFile> AtomicFile::begin(const std::string& path, std::string& error) {
  return beginAt(AT_FDCWD, path, path, Name::given, error);
}

std::unique_ptr<AtomicFile> AtomicFile::beginAt(int directoryFd, const std::string& name, const std::string& shownPath,
                                                Name whose, std::string& error) {
  const auto fail = [&](int reason) -> std::unique_ptr<AtomicFile> {
    error = described(shownPath, reason);
    errno = reason;
    return nullptr;
  };
  const auto openDirectly = [&]() -> std::unique_ptr<AtomicFile> {
    const int fd = ::openat(directoryFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return fail(errno);
    return std::unique_ptr<AtomicFile>(new AtomicFile(directoryFd, name, shownPath, std::string(), fd, -1, true));
  };
  // A zero byte would silently shorten the name to another file's.
  if (name.empty()) return fail(ENOENT);
  if (name.find('\0') != std::string::npos) return fail(EINVAL);

  struct stat existing {};
  const bool exists = ::fstatat(directoryFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  const bool given = whose == Name::given;
  if (given && exists && !S_ISREG(existing.st_mode)) return openDirectly();
  if (given && exists) {
    // A file this program may not write is refused before anything replaces it.
    const int fd = ::openat(directoryFd, name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    ::close(fd);
  }
  for (int attempt = 0; attempt < creationAttempts; ++attempt) {
    const std::string temporary = temporaryName(name, attempt);
    int fd = -1;
    int slot = -1;
    {
      const SignalsHeld held;
      fd = ::openat(directoryFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd >= 0) slot = armSlot(directoryFd, temporary);
    }
    if (fd < 0 && errno == EEXIST) continue;
    // A directory that takes no temporary file: the name itself, or its reason.
    if (fd < 0) return given ? openDirectly() : fail(errno);
    // The file that is replaced keeps its permission bits; a new one gets
    // the usual 0666 less the umask.
    if (exists && S_ISREG(existing.st_mode)) static_cast<void>(::fchmod(fd, existing.st_mode & 07777));
    return std::unique_ptr<AtomicFile>(new AtomicFile(directoryFd, name, shownPath, temporary, fd, slot, false));
  }
  return fail(EEXIST);
}

AtomicFile::AtomicFile(int directoryFd, std::string name, std::string shownPath, std::string temporaryName, int fd,
                       int slot, bool direct)
    : directoryFd_(directoryFd),
      name_(std::move(name)),
      shownPath_(std::move(shownPath)),
      temporaryName_(std::move(temporaryName)),
      temporaryPath_(temporaryName_.empty() ? std::string() : temporaryPathOf(shownPath_, name_, temporaryName_)),
      fd_(fd),
      slot_(slot),
      direct_(direct) {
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
  if (failure_ == 0 && !direct_ && temporaryName_.empty()) failure_ = ECANCELED;
  if (failure_ == 0 && !direct_) {
    const SignalsHeld held;
    if (::renameat(directoryFd_, temporaryName_.c_str(), directoryFd_, name_.c_str()) != 0) {
      failure_ = errno;
    } else {
      releaseSlot(slot_);
      slot_ = -1;
      temporaryName_.clear();
    }
  }
  if (failure_ != 0) {
    error = described(shownPath_, failure_);
    abandon();
    return false;
  }
  committed_ = true;
  return true;
}

void AtomicFile::abandon() {
  if (committed_) return;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporaryName_.empty()) {
    const SignalsHeld held;
    ::unlinkat(directoryFd_, temporaryName_.c_str(), 0);
    releaseSlot(slot_);
    slot_ = -1;
    temporaryName_.clear();
    temporaryPath_.clear();
  }
  if (failure_ == 0) failure_ = ECANCELED;
}

void removeUnfinishedFiles() noexcept {
  const int saved = errno;
  for (UnfinishedSlot& slot : unfinished)
    if (slot.armed.load()) ::unlinkat(slot.directoryFd, slot.name, 0);
  errno = saved;
}

namespace {

extern "C" void removeUnfinishedAndEnd(int signalNumber) {
  removeUnfinishedFiles();
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

}  // namespace

void removeUnfinishedFilesAtSignals() {
  for (const int signalNumber : endingSignals) {
    struct sigaction action {};
    if (::sigaction(signalNumber, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action.sa_handler = removeUnfinishedAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(signalNumber, &action, nullptr);
  }
}

}  // namespace platform
