#include "launcher/launcher.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "launcher/model_cache.h"
#include "platform/base/standard_streams.h"
#include "platform/model_loader.h"
#include "platform/window/window.h"
#include "viewer/shell.h"

#ifndef DUOVIEW_VERSION
#define DUOVIEW_VERSION "unknown"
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

}  // namespace

int launcherMain(int argc, char** argv) {
  platform::fillClosedStandardDescriptors();
  CLI::App app{"Opens a figure, or a 3D model converted by figconv, in the duoview viewer.", programName};
  std::string file;
  bool figureOnly = false;
  app.add_option("FILE", file, "figure file, or model, curve or table that figconv reads")->required();
  // For duoview's own window: which figure the file gives, and no viewer.
  app.add_flag(platform::figureOfOption, figureOnly)->group("");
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

  // Every file the session opens, at the start or later, takes this way.
  const auto figureOf = [](const std::string& path, ConversionFailure& failure) -> std::optional<std::string> {
    std::string figurePath;
    switch (openModel(path, figurePath, failure)) {
      case Opening::figure:
        return path;
      case Opening::converted:
        return figurePath;
      case Opening::failed:
        break;
    }
    return std::nullopt;
  };
  const viewer::FileOpener opener = [&figureOf](const std::string& path,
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
  if (figureOnly) {
    std::cout << (figure ? *figure + "\n" : "");
    std::cerr << (figure ? "" : failure.message + "\n");
    return figure ? 0 : failure.exitCode;
  }
  if (!figure) {
    reportFailure(failure.message);
    return failure.exitCode;
  }
  // The model is what the title names and the watch looks at.
  return viewer::runViewerOn(*figure, viewer::SessionFiles{file, file, opener, opener});
}

}  // namespace launcher
