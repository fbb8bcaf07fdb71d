/*
 * Turns a model into the path of a cached figure and converts it when no intact entry exists.
 * openModel lets figures pass, takes the size limit and the directory from the environment and
 * hands the path to figureFor. That hashes the model into a key, searches the directory for it,
 * and otherwise converts, writes a new entry and prunes old ones. No index is kept: an entry's
 * name carries the hashes of its source and of its content, and its modification time tells when
 * it was last used.
 */
#include "launcher/model_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <vector>

#include "figconv/failure.h"
#include "figconv/figconv.h"
#include "platform/base/atomic_file.h"
#include "platform/base/message_text.h"

namespace launcher {

namespace {

// An entry's name: 32 hex digits of what it was made from, '-', 16 of its
// own bytes, ".fig".
constexpr std::size_t sourceDigits = 32, contentDigits = 16;
constexpr std::string_view entryEnd = ".fig";
// 32 + 1 + 16 + 4 = 53 characters.
constexpr std::size_t entryNameLength = sourceDigits + 1 + contentDigits + entryEnd.size();

// No figure figconv writes comes near this (32767 points); a larger entry
// is no entry of ours.
constexpr std::size_t largestEntry = 16U << 20;

// Fills the 16 digits from the right and keeps leading zeros, so 255 gives fourteen zeros and
// "ff". The fixed width matters because entry names are taken apart by position.
std::string hexDigits(std::uint64_t value) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = digits[value & 15];
  return text;
}

bool isEntryName(std::string_view name) {
  // The length is tested first, which keeps the fixed positions read here and below inside the
  // name.
  if (name.size() != entryNameLength || !name.ends_with(entryEnd) || name[sourceDigits] != '-') return false;
  for (std::size_t i = 0; i < sourceDigits + 1 + contentDigits; ++i)
    if (i != sourceDigits && std::strchr("0123456789abcdef", name[i]) == nullptr) return false;
  return true;
}

std::string contentDigitsOf(std::string_view bytes) { return hexDigits(XXH3_64bits(bytes.data(), bytes.size())); }

// Lets unique_ptr free the hash state on each way out of sourceKey, the early return of a failed
// read included.
struct StateDeleter {
  void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

// What an entry is made from: figconv's version and settings (its defaults)
// and the model's bytes. Nothing, with `error`, when the model is no
// regular file or cannot be read.
std::optional<std::string> sourceKey(const std::string& path, std::string& error) {
  // Not blocking: a FIFO of that name is seen for what it is, not waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = platform::shownValue(path) + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    error = platform::shownValue(path) + ": not a regular file";
    ::close(fd);
    return std::nullopt;
  }
  const std::unique_ptr<XXH3_state_t, StateDeleter> state(XXH3_createState());
  XXH3_128bits_reset(state.get());
  // Hashed ahead of the model's bytes, so another figconv version yields another key; entries of
  // the former one no longer match and stay until prune removes them.
  const std::string recipe = std::string("figconv ") + figconv::version() + ", default settings\n";
  XXH3_128bits_update(state.get(), recipe.data(), recipe.size());
  std::array<char, 1 << 16> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = platform::shownValue(path) + ": " + std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    XXH3_128bits_update(state.get(), buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  const XXH128_hash_t hash = XXH3_128bits_digest(state.get());
  return hexDigits(hash.high64) + hexDigits(hash.low64);
}

// The bytes of a regular file (never through a link), up to `limit`;
// nothing when it is none or larger.
std::optional<std::string> readEntry(const std::string& path, std::size_t limit) {
  // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps a FIFO of that name
  // from holding up the launcher.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  std::optional<std::string> bytes;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && static_cast<std::size_t>(status.st_size) <= limit) {
    bytes.emplace();
    std::array<char, 1 << 16> buffer{};
    ssize_t got = 0;
    // The size is checked again while reading, since the file may have grown after fstat; the text
    // passes the limit by at most one buffer before the loop stops, and is then dropped.
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0 && bytes->size() <= limit)
      bytes->append(buffer.data(), static_cast<std::size_t>(got));
    if (got < 0 || bytes->size() > limit) bytes.reset();
  }
  ::close(fd);
  return bytes;
}

struct Entry {
  std::string name;
  std::uint64_t bytes;
  // The modification time, which figureFor renews at each hit, so it orders entries by last use.
  struct timespec used;
};

// A directory that cannot be opened, as before the first conversion, counts as empty. Files whose
// names or types do not fit are left out, so neither the lookup nor prune touches them.
std::vector<Entry> entriesIn(const std::string& dir) {
  std::vector<Entry> entries;
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return entries;
  while (const dirent* item = ::readdir(listing)) {
    if (!isEntryName(item->d_name)) continue;
    struct stat status {};
    if (::fstatat(::dirfd(listing), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
      continue;
    entries.push_back({item->d_name, static_cast<std::uint64_t>(status.st_size), status.st_mtim});
  }
  ::closedir(listing);
  return entries;
}

}  // namespace

std::optional<std::string> cacheDirectoryFromEnvironment() {
  const char* cacheHome = std::getenv("XDG_CACHE_HOME");
  // A relative or empty value is passed over in favour of HOME, so the cache never depends on the
  // working directory.
  if (cacheHome != nullptr && cacheHome[0] == '/') return std::string(cacheHome) + "/duoview";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/duoview";
  return std::nullopt;
}

std::optional<std::uint64_t> cacheBytesFromEnvironment(std::string& error) {
  const char* value = std::getenv("DUOVIEWCACHESIZE");
  if (value == nullptr || *value == '\0') return defaultCacheBytes;
  constexpr std::uint64_t largestMebibytes = 1ULL << 30;
  std::uint64_t mebibytes = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    // Testing the value before the next digit is added keeps the multiplication far from overflow.
    // Zero doubles as the mark of a bad value, so "12x" and "0" are both refused below.
    if (*c < '0' || *c > '9' || mebibytes > largestMebibytes) {
      mebibytes = 0;
      break;
    }
    mebibytes = mebibytes * 10 + static_cast<std::uint64_t>(*c - '0');
  }
  if (mebibytes == 0 || mebibytes > largestMebibytes) {
    error = "DUOVIEWCACHESIZE: unknown value \"" + platform::shownValue(value) + "\" (use whole MiB, 1 to 1073741824)";
    return std::nullopt;
  }
  // MiB to bytes: 256 becomes 268435456, and the largest setting gives 2^50, well within 64 bits.
  return mebibytes << 20;
}

// A hit costs one read of the model for the key and one of the entry for the check; figconv runs
// only on a miss. On failure the message and exit code are in `failure`.
std::optional<CachedFigure> ModelCache::figureFor(const std::string& modelPath, ConversionFailure& failure) {
  std::string error;
  const auto key = sourceKey(modelPath, error);
  if (!key) {
    failure = {"figconv: " + error, figconv::exitUnreadable};
    return std::nullopt;
  }
  // An entry made from these bytes: shown only when its own bytes are
  // still what they were; anything else of that name goes.
  for (const Entry& entry : entriesIn(dir_)) {
    if (!entry.name.starts_with(*key)) continue;
    const std::string path = dir_ + "/" + entry.name;
    const auto bytes = readEntry(path, largestEntry);
    // The entry is hashed anew and compared with the 16 digits after the '-', so a damaged or
    // altered figure is removed and the search goes on, ending in a new conversion if nothing else
    // matches.
    if (bytes && contentDigitsOf(*bytes) == entry.name.substr(sourceDigits + 1, contentDigits)) {
      ::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);  // used now: the last to go
      return CachedFigure{path, false};
    }
    ::unlink(path.c_str());
  }

  std::string figureText;
  try {
    figconv::Settings settings;
    settings.input = modelPath;
    settings.output.emplace(1, '-');  // standard output: the text is returned, not written
    figureText = figconv::convert(settings).figureText;
  } catch (const figconv::Failure& fault) {
    failure = {std::string("figconv: ") + fault.what(), fault.exitCode()};
    return std::nullopt;
  } catch (const std::exception& fault) {
    failure = {"figconv: " + platform::shownValue(modelPath) + ": " + fault.what(), figconv::exitUnreadable};
    return std::nullopt;
  }

  std::error_code made;
  // The result in `made` is not examined: if the directory is still missing, begin fails below and
  // supplies the reason.
  std::filesystem::create_directories(dir_, made);
  const std::string name = *key + "-" + contentDigitsOf(figureText) + std::string(entryEnd);
  const std::string path = dir_ + "/" + name;
  auto file = platform::AtomicFile::begin(path, error);
  if (!file || !file->write(figureText.data(), figureText.size()) || !file->commit(error)) {
    // A failed write leaves `error` empty, so the reason is then built from the errno value the
    // file kept.
    if (file && error.empty()) error = platform::shownValue(path) + ": " + std::strerror(file->failure());
    failure = {"duoview-open: cannot write the cache: " + error, figconv::exitUnreadable};
    return std::nullopt;
  }
  // Runs after the commit, so the new entry counts towards the total but is itself spared.
  prune(name);
  return CachedFigure{path, true};
}

bool isModel(const std::string& path) {
  std::string name = path;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The ending is compared in lower case, so "A.FIG" is a figure too; figconv gets the path as it
  // was given.
  return !name.ends_with(".fig") && figconv::readsFormatOf(path);
}

Opening openModel(const std::string& path, std::string& figurePath, ConversionFailure& failure) {
  // Decided before the environment is read, so a bad cache setting does not stop a plain figure
  // from opening.
  if (!isModel(path)) return Opening::figure;
  std::string error;
  const auto limit = cacheBytesFromEnvironment(error);
  if (!limit) {
    failure = {"duoview-open: " + error, 4};  // as the viewer refuses a setting
    return Opening::failed;
  }
  const auto dir = cacheDirectoryFromEnvironment();
  if (!dir) {
    failure = {"duoview-open: no cache directory: set XDG_CACHE_HOME or HOME", figconv::exitUnreadable};
    return Opening::failed;
  }
  ModelCache cache(*dir, *limit);
  const auto cached = cache.figureFor(path, failure);
  if (!cached) return Opening::failed;
  figurePath = cached->path;
  return Opening::converted;
}

void ModelCache::prune(const std::string& keep) {
  std::vector<Entry> entries = entriesIn(dir_);
  std::uint64_t total = 0;
  for (const Entry& entry : entries) total += entry.bytes;
  // Least recently used first; nanoseconds decide between entries of the same second.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.used.tv_sec != b.used.tv_sec ? a.used.tv_sec < b.used.tv_sec : a.used.tv_nsec < b.used.tv_nsec;
  });
  for (const Entry& entry : entries) {
    // With a limit of 100 and entries of 40, 50 and 30 from oldest to newest, the total of 120
    // falls to 80 after the first removal and the rest stay.
    if (total <= limit_) break;
    // The kept entry stays even if it alone exceeds the limit, because its path is about to be
    // handed to the viewer.
    if (entry.name == keep) continue;
    // Only a successful removal lowers the total; after a failed one the next entry is tried in
    // its place.
    if (::unlink((dir_ + "/" + entry.name).c_str()) == 0) total -= entry.bytes;
  }
}

}  // namespace launcher
