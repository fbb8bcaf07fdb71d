// Figures converted from models, kept under the user's cache directory so a
// model opened again is shown at once. An entry is named by what it was made
// from (the model's bytes and figconv's version and settings) and by a hash
// of its own bytes, so an entry damaged or cut short is seen, removed and
// made again, never shown. Entries appear whole (written beside their name
// and renamed), and the oldest used go once the cache grows past its bound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace launcher {

inline constexpr std::uint64_t defaultCacheBytes = 256ULL << 20;

// $XDG_CACHE_HOME/duoview when that is an absolute path, else
// $HOME/.cache/duoview; nothing when neither is set.
std::optional<std::string> cacheDirectoryFromEnvironment();

// DUOVIEWCACHESIZE, whole MiB from 1; unset: 256 MiB. Nothing, with a
// one-line `error`, for another value.
std::optional<std::uint64_t> cacheBytesFromEnvironment(std::string& error);

struct CachedFigure {
  std::string path;  // the entry, ready to load
  bool converted;    // made now, not found
};

// Why a model gave no figure: figconv's message and exit code.
struct ConversionFailure {
  std::string message;
  int exitCode = 1;
};

class ModelCache {
 public:
  ModelCache(std::string directory, std::uint64_t limitBytes) : dir_(std::move(directory)), limit_(limitBytes) {}

  // The figure of the model at `modelPath`: the entry found, or converted
  // with figconv's default settings and stored. Nothing, with `failure`
  // set, when the model cannot be read or converted, or the cache cannot
  // be written.
  std::optional<CachedFigure> figureFor(const std::string& modelPath, ConversionFailure& failure);

  const std::string& directory() const { return dir_; }

 private:
  // Removes the least recently used entries until the rest fit the bound;
  // `keep` stays whatever its size.
  void prune(const std::string& keep);

  std::string dir_;
  std::uint64_t limit_;
};

// Whether `path` is opened by converting it: a format figconv reads, and no
// figure file (.fig).
bool isModel(const std::string& path);

// How a file is opened: a model through the cache of the environment's
// directory and bound, anything else as the figure file it is named.
enum class Opening { figure, converted, failed };
Opening openModel(const std::string& path, std::string& figurePath, ConversionFailure& failure);

}  // namespace launcher
