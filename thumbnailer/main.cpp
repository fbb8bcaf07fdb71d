// duoview-thumbnailer [-s SIZE] FIGURE OUTPUT: the first frame of FIGURE,
// shrunk so that its longer side is SIZE pixels, as a palette PNG. Exit
// codes: 0 written, 1 not a figure or cannot be opened, 2 usage, 3 the
// frame could not be made or written. On failure nothing is written.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "thumbnailer/first_frame.h"
#include "thumbnailer/shrink.h"

namespace {

constexpr int exitNotAFigure = 1;
constexpr int exitUsage = 2;
constexpr int exitFailed = 3;

// A figure the viewer has not drawn by then is not going to make a
// thumbnail a file manager would wait for.
constexpr std::chrono::seconds viewerLimit{10};

std::string thisProgram(const char* argv0) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(argv0) : self.string();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes a thumbnail of a figure file: its first frame in the viewer, shrunk.", "duoview-thumbnailer"};
  int size = 128;
  std::string figure;
  std::string output;
  app.add_option("-s,--size", size, "longest side of the thumbnail in pixels (default 128)")
      ->check(CLI::Range(1, 4096));
  app.add_option("figure", figure, "the figure file")->required();
  app.add_option("output", output, "the PNG file to write")->required();
  app.set_version_flag("--version", std::string("duoview-thumbnailer ") + DUOVIEW_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    return app.exit(done);
  } catch (const CLI::ParseError& wrong) {
    // One line that names us, as the other programs' usage errors do.
    std::cerr << "duoview-thumbnailer: " << wrong.what() << " (see duoview-thumbnailer --help)\n";
    return exitUsage;
  }

  thumbnailer::cleanUpAtSignals();
  const auto frame =
      thumbnailer::renderFirstFrame(thumbnailer::viewerBeside(thisProgram(argv[0])), figure, viewerLimit);
  if (frame.outcome != thumbnailer::FrameOutcome::rendered) {
    std::cerr << "duoview-thumbnailer: " << figure << ": " << frame.error << '\n';
    const bool refused = frame.outcome == thumbnailer::FrameOutcome::notAFigure ||
                         frame.outcome == thumbnailer::FrameOutcome::cannotOpen;
    return refused ? exitNotAFigure : exitFailed;
  }
  // Whole or not at all (a regular file), or straight into a FIFO or device.
  std::string error;
  if (!thumbnailer::writeIndexedPng(output, thumbnailer::shrinkByOr(frame.picture, size), error)) {
    std::cerr << "duoview-thumbnailer: " << error << '\n';
    return exitFailed;
  }
  return 0;
}
