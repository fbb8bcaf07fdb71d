#include "launcher/launcher.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "figconv/figconv.h"
#include "launcher/model_cache.h"
#include "platform/base/message_text.h"
#include "platform/base/standard_streams.h"
#include "platform/window/window.h"
#include "viewer/shell.h"

#ifndef DUOVIEW_VERSION
#error "the build gives the version as DUOVIEW_VERSION"
#endif

namespace launcher {

namespace {

constexpr const char* programName = "duoview-open";

// Whether a window may be shown: what the viewer itself would try.
bool displayAvailable() {
  const char* chosen = std::getenv("DUOVIEWDISPLAY");
  if (chosen != nullptr && std::string(chosen) == "headless") return false;
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// A model that gives no figure: figconv's message on standard error, and,
// for a user who started us from a file manager and sees no terminal, in
// a small window as well.
void reportFailure(const std::string& message) {
  std::cerr << message << '\n';
  std::cerr.flush();
  if (!displayAvailable()) return;
  std::string error;
  platform::showMessageWindow(programName, message, error);
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

bool isModel(const std::string& path) {
  const std::string name = lowered(path);
  return !name.ends_with(".fig") && figconv::readsFormatOf(path);
}

int launcherMain(int argc, char** argv) {
  platform::fillClosedStandardDescriptors();
  CLI::App app{"Opens a figure, or a 3D model converted by figconv, in the duoview viewer.", programName};
  std::string file;
  app.add_option("FILE", file, "figure file, or model, curve or table that figconv reads")->required();
  app.set_version_flag("--version", std::string(programName) + " " + DUOVIEW_VERSION);
  app.footer(
      "Models are converted with figconv's default settings into $XDG_CACHE_HOME/duoview\n"
      "(~/.cache/duoview), kept to 256 MiB or DUOVIEWCACHESIZE MiB. A model that cannot be\n"
      "converted ends with figconv's message and exit code.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    return app.exit(done);
  } catch (const CLI::ParseError& wrong) {
    std::cerr << programName << ": " << wrong.what() << " (see " << programName << " --help)\n";
    return exitUsage;
  }

  std::string error;
  const auto limit = cacheBytesFromEnvironment(error);
  if (!limit) {
    platform::writeErrorLine(programName, error);
    return exitEnvironment;
  }
  const auto dir = cacheDirectoryFromEnvironment();
  ModelCache cache(dir.value_or(""), *limit);

  // Every file the session opens, at the start or later, takes this way.
  const auto figureOf = [&](const std::string& path, ConversionFailure& failure) -> std::optional<std::string> {
    if (!isModel(path)) return path;
    if (!dir) {
      failure = {std::string(programName) + ": no cache directory: set XDG_CACHE_HOME or HOME", 1};
      return std::nullopt;
    }
    const auto cached = cache.figureFor(path, failure);
    if (!cached) return std::nullopt;
    return cached->path;
  };
  const viewer::FileOpener opener = [&](const std::string& path,
                                         std::string& reason) -> std::optional<viewer::OpenedFile> {
    ConversionFailure failure;
    const auto figure = figureOf(path, failure);
    if (!figure) {
      reason = failure.message;
      return std::nullopt;
    }
    return viewer::OpenedFile{*figure, path};
  };

  ConversionFailure failure;
  const auto figure = figureOf(file, failure);
  if (!figure) {
    reportFailure(failure.message);
    return failure.exitCode;
  }
  return viewer::runViewerOn(*figure, file, opener);
}

}  // namespace launcher
