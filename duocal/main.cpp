// duocal: tunes the anaglyph colours to the user's own glasses and screen,
// step by step on test patterns, and writes the viewer's colour file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "duocal/calibration.h"
#include "duocal/pages.h"
#include "figure/text_input.h"
#include "platform/base/atomic_file.h"
#include "platform/base/message_text.h"
#include "platform/platform.h"
#include "viewer/colour_file.h"
#include "viewer/display_setup.h"

namespace {

constexpr int exitWritten = 0;
constexpr int exitLeft = 1;         // Esc or a closed window: nothing written
constexpr int exitBadStart = 2;     // an unknown option, start file or setting
constexpr int exitCannotWrite = 3;  // no screen, or the colour file cannot be written

// A colour file is fifteen numbers and a comment; a start file larger than
// this is refused rather than read without end (/dev/zero).
constexpr std::size_t largestStartFile = 1 << 20;

void complain(const std::string& text) { platform::writeErrorLine("duocal", text); }

// The presets installed beside the program (share/duoview/presets under
// its prefix; the build tree has the same shape).
std::filesystem::path presetDirectory() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return self.parent_path().parent_path() / "share" / "duoview" / "presets";
}

// A start named on the command line: a file, or the name of a preset with
// or without its .colors.
std::optional<std::string> startFile(const std::string& name) {
  struct stat info {};
  if (::stat(name.c_str(), &info) == 0) return name;
  if (name.find('/') != std::string::npos || name.empty()) return std::nullopt;
  const auto dir = presetDirectory();
  for (const std::string& candidate : {name, name + ".colors"}) {
    const auto path = dir / candidate;
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return path.string();
  }
  return std::nullopt;
}

// The palette the viewer would show: its colours after a mode set, with
// the start file (`name`, when open) loaded by the viewer's own reader.
// The file is closed.
std::optional<duocal::Palette> startPalette(std::FILE* file, const std::string& name, std::string& glasses) {
  platform::GraphicsKit kit(platform::Adapter::vga);
  int driver = platform::vgaDriver;
  int mode = platform::vgaHiMode;
  kit.initgraph(&driver, &mode, "");
  if (file != nullptr) {
    // Read once, whole: a FIFO cannot be read twice.
    std::string bytes(largestStartFile + 1, '\0');
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    const bool failed = std::ferror(file) != 0;
    const int reason = errno;
    std::fclose(file);
    if (failed || bytes.size() > largestStartFile) {
      complain("cannot read " + platform::shownValue(name) + ": " +
               (failed ? std::strerror(reason) : "larger than a colour file can be (1 MiB)"));
      return std::nullopt;
    }
    if (glasses.empty()) glasses = duocal::glassesNamedIn(bytes).value_or("");
    figure::TextInput input(bytes);
    viewer::loadColours(input, kit);
  }
  if (glasses.empty()) glasses = "red/blue";  // the viewer's colours without a file
  const auto shown = kit.shownColours();
  return duocal::Palette{shown[0], shown[4], shown[1], shown[5], shown[7]};
}

// By the rule every program writes a named file with (atomic_file.h): a
// regular file (or a new one) appears whole or not at all; anything else of
// that name (a FIFO, a device, a symlink) is written, never replaced.
bool writeColourFile(const std::string& path, const std::string& text, std::string& error) {
  auto file = platform::AtomicFile::begin(path, error);
  if (file && file->write(text.data(), text.size()) && file->commit(error)) return true;
  if (file && error.empty()) error = platform::shownValue(path) + ": " + std::strerror(file->failure());
  return false;
}

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Tunes duoview's anaglyph colours to your glasses and screen on test patterns, and writes them "
      "as a colour file.",
      "duocal"};
  std::string start;
  std::string output = "colors";
  std::string glasses;
  app.add_option("start", start,
                 "the colour file or preset (red-cyan, ...) to start from (default: the colour file duoview would "
                 "read here, else its own colours)")
      ->type_name("FILE|PRESET");
  app.add_option("-o,--output", output, "write the colour file FILE (default: colors here)")->type_name("FILE");
  app.add_option("-g,--glasses", glasses, "the glasses named in the file's comment (default: the start file's)")
      ->type_name("NAME");
  app.footer(
      "Keys: Q/A, W/S, E/D step red, green, blue up and down (Shift: ten units); Enter goes to the next step and\n"
      "at the last writes the file; Backspace goes back; Esc leaves without writing. The settings of duoview's\n"
      "window and scripted runs apply (DUOVIEWDISPLAY, DUOVIEWKEYS, DUOVIEWSNAPSHOTS, DUOVIEWSCALE, ...).\n"
      "\n"
      "Exit status: 0 written, 1 left without writing, 2 a bad option, start file or setting, 3 no screen or\n"
      "the file cannot be written.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& failure) {
    complain(std::string(failure.what()) + " (see duocal --help)");
    return exitBadStart;
  }
  // The name goes into a one-line comment.
  glasses = platform::shownValue(glasses);

  // The start named, else the colour file the viewer would read now (colors
  // here, else DUOVIEWCOLORS), else the viewer's own colours.
  std::FILE* startFileOpen = nullptr;
  std::string startName;
  if (!start.empty()) {
    const auto path = startFile(start);
    if (!path) {
      complain("no colour file or preset " + platform::shownValue(start));
      return exitBadStart;
    }
    startName = *path;
    startFileOpen = figure::openTextFile(path->c_str());
    if (startFileOpen == nullptr) {
      complain("cannot read " + platform::shownValue(startName) + ": " + std::strerror(errno));
      return exitBadStart;
    }
  } else {
    const auto locations = viewer::colourFileLocationsFromEnvironment();
    startFileOpen = viewer::openColourFile(locations);
    std::error_code ignored;
    startName = std::filesystem::is_regular_file(locations.localFile, ignored)
                    ? locations.localFile
                    : locations.environmentValue.value_or("");
  }
  auto palette = startPalette(startFileOpen, startName, glasses);
  if (!palette) return exitBadStart;
  glasses = platform::shownValue(glasses);

  std::string error;
  auto settings = platform::settingsFromEnvironment(error);
  if (!settings) {
    complain(error);
    return exitBadStart;
  }
  // What is tuned is the anaglyph itself: a layout of separate pictures
  // would show neither filter's leak.
  settings->stereo = platform::StereoLayout::anaglyph;
  auto machine = platform::Platform::create(*settings, error);
  if (!machine) {
    complain(error);
    return exitBadStart;
  }
  machine->setProgramName("duocal");
  machine->setWindowTitle("duocal");
  platform::GraphicsKit& kit = machine->kit();
  kit.registerbgidriver();
  int driver = platform::vgaDriver;
  int mode = platform::vgaHiMode;
  kit.initgraph(&driver, &mode, "");
  if (kit.graphresult() != platform::grOk) {
    // Without a window the platform has said why; an adapter without a DAC
    // has no colours to tune.
    if (settings->display == platform::DisplayKind::headless || settings->adapter != platform::Adapter::vga)
      complain("needs a VGA screen: the colours are its DAC registers");
    return exitCannotWrite;
  }

  duocal::Session session(*palette);
  duocal::Outcome outcome = duocal::Outcome::goOn;
  while (outcome == duocal::Outcome::goOn) {
    duocal::drawPage(kit, session.step(), session.palette());
    outcome = session.key(machine->readKeyCode());
  }
  // The last page stays in the recording and the snapshots.
  viewer::closeGraphics(kit);
  const bool finished = machine->finish(error);
  if (machine->failure()) {
    complain(*machine->failure());
    return exitCannotWrite;
  }
  if (!finished) {
    complain(error);
    return exitCannotWrite;
  }
  if (outcome == duocal::Outcome::leave) {
    complain("left without writing a colour file");
    return exitLeft;
  }
  if (!writeColourFile(output, duocal::colourFileText(session.palette(), glasses), error)) {
    complain("cannot write " + error);
    return exitCannotWrite;
  }
  std::error_code ignored;
  const auto absolute = std::filesystem::absolute(output, ignored);
  std::printf("Colours for %s glasses written to %s.\nUse them with:\n  DUOVIEWCOLORS=%s duoview FIGURE\n",
              glasses.c_str(), platform::shownValue(output).c_str(),
              shellQuoted(ignored ? output : absolute.string()).c_str());
  std::fflush(stdout);
  return exitWritten;
}
