#include "viewer/shell.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "figure/characters.h"
#include "figure/exact_arithmetic.h"
#include "figure/figure.h"
#include "figure/loader.h"
#include "figure/text_input.h"
#include "platform/base/console_codes.h"
#include "platform/base/message_text.h"
#include "platform/model_loader.h"
#include "platform/platform.h"
#include "platform/base/standard_streams.h"
#include "viewer/display_setup.h"
#include "viewer/frame.h"
#include "viewer/projection.h"
#include "viewer/view_state.h"

namespace viewer {

const std::string_view usageText =
    "\nusage: DUOVIEW  figurefile\n\n"
    "  where figurefile contains the following information:\n\n"
    "d    (integer)  distance to object (tenth of a millimeter)\n"
    "s    (float)    magnification factor\n"
    "n    (integer)  number of points\n\n"
    "  following lines: points in the format\n\n"
    "x y z Cmd\n\n"
    "  where x, y, and z are integer coordinates or displacements\n"
    "  and Cmd is one of the following:\n\n"
    "M    move to (absolute)\n"
    "L    line to (absolute)\n"
    "m    move to (relative)\n"
    "l    line to (relative)\n\n";

const std::string_view keyHelpText =
    "4, 6, 8, 2, 9, 3    turn\n\n"
    "7                   original position\n\n"
    "+                   fast turns\n\n"
    "-                   slow turns\n\n"
    "/                   shrink\n\n"
    "*                   enhance\n\n"
    "0                   move away\n\n"
    ".                   move closer\n\n"
    "Enter               change distance between eyes\n\n"
    "ESC, q, Ctrl-C      exit\n\n\n\n"
    "Press any key to continue ...\n";

namespace {

constexpr std::size_t answerLength = 79;   // the answer buffer holds 80 with its terminator
constexpr float eyeDistanceFactor = 2.0F;  // shown: half separation times it; stored: answer over it

void writeStdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void writeStderrLine(const std::string& text) { platform::writeErrorLine("duoview", text); }

// Everything that lives for the whole run.
struct Session {
  platform::Platform& machine;
  const figure::Figure* figure;
  ViewState view;
  PenPosition pen;                 // carried from point to point, pass to pass, frame to frame
  ScreenGeometry geometry{};       // captured once at graphics set-up
  std::int16_t currentColour = 0;  // the colour last handed to setcolor; never reset
  std::string figureName;          // for the window's title
  std::string figurePath;          // the file asked for (watched with DUOVIEWWATCH=1)
  FileOpener opener;
  FileOpener reopener;
  std::unique_ptr<figure::Figure> opened;  // a figure loaded since the start, once there is one
};

enum class Outcome { goOn, quit };

Outcome showKeyHelp(Session& session) {
  session.machine.write(keyHelpText);
  // Any key ends the help, an exit key too; an extended key is one key.
  // A mouse drag there would only end it by accident.
  session.machine.allowPointerKeys(false);
  const int key = readCommandKey(session.machine);
  session.machine.allowPointerKeys(true);
  return key == platform::windowClosed ? Outcome::quit : Outcome::goOn;
}

// What the window's title says: the figure, then the view as the keys
// leave it.
std::string windowTitle(const Session& session) {
  return "duoview - " + session.figureName + " - distance " +
         formatStreamNumber(static_cast<double>(session.view.distance)) + " - zoom " +
         formatStreamNumber(static_cast<double>(session.view.magnification)) +
         (session.view.fastSteps != 0 ? " - large steps" : " - small steps") + " - ? for keys";
}

// Writes the prompt, reads one answer line. Nothing when the window was closed.
std::optional<std::string> prompt(Session& session, std::string_view before, double shown) {
  std::string text(before);
  text += formatStreamNumber(shown);
  text += "): ";
  session.machine.write(text);
  session.machine.flush();
  return session.machine.readLine(answerLength);
}

Outcome promptEyeDistance(Session& session) {
  const figure::Extended shown = static_cast<figure::Extended>(session.view.eyeHalfSeparation) * eyeDistanceFactor;
  const auto answer = prompt(session, "Distance between eyes (", static_cast<double>(shown));
  if (!answer) return Outcome::quit;
  if (!answer->empty())
    session.view.eyeHalfSeparation =
        static_cast<float>(static_cast<figure::Extended>(convertAnswer(*answer)) / eyeDistanceFactor);
  return Outcome::goOn;
}

Outcome promptPictureShift(Session& session) {
  const auto answer =
      prompt(session, "Shift two pictures relative to each other: (", static_cast<double>(session.view.pictureShift));
  if (!answer) return Outcome::quit;
  if (!answer->empty()) session.view.pictureShift = static_cast<float>(convertAnswer(*answer));
  return Outcome::goOn;
}

bool isExitKey(int key) {
  return key == 'Q' || key == 'q' || key == platform::escapeCode || key == platform::ctrlCCode;
}

// A file that cannot be opened leaves the figure as it is, and says why
// where the user looks: over the picture, and on standard error.
void reportOpenFailure(Session& session, const std::string& error) {
  writeStderrLine(error);
  session.machine.showNotice(error);
}

// Another figure asked for between keys. A dropped file is a new figure,
// seen as at the start but with the eyes, the shift and the step size kept;
// the watched file, rewritten, is the same figure anew, the view as it is.
// Either way its pen starts where a run of it starts.
void openRequested(Session& session, const platform::FigureRequest& request) {
  std::string error;
  OpenedFile file{request.path, request.path};
  const FileOpener& open = request.why == platform::FigureRequest::Why::dropped ? session.opener : session.reopener;
  if (open) {
    auto opened = open(request.path, error);
    if (!opened) {
      reportOpenFailure(session, error);
      return;
    }
    file = std::move(*opened);
  }
  auto loaded = std::make_unique<figure::Figure>();
  if (!loadFigureFile(file.figurePath, *loaded, error)) {
    reportOpenFailure(session, error);
    return;
  }
  session.opened = std::move(loaded);
  session.figure = session.opened.get();
  session.pen = {};
  if (request.why != platform::FigureRequest::Why::dropped) return;
  const ViewState before = session.view;
  session.view = ViewState{};
  initTurnSines(session.view);
  takeFigureView(session.view, *session.figure);
  resetOrientation(session.view);
  session.view.eyeHalfSeparation = before.eyeHalfSeparation;
  session.view.pictureShift = before.pictureShift;
  session.view.fastSteps = before.fastSteps;
  session.figureName = file.name;
  session.figurePath = request.path;
  if (!session.machine.watchFigure(request.path, error)) writeStderrLine(error);
}

void commandLoop(Session& session) {
  platform::GraphicsKit& kit = session.machine.kit();
  for (;;) {
    while (const auto request = session.machine.takeFigureRequest()) openRequested(session, *request);
    drawFrame(*session.figure, session.view, session.pen, session.geometry, session.currentColour, kit);
    session.machine.setWindowTitle(windowTitle(session));
    // Only here, between commands, may another figure come instead of a key.
    session.machine.acceptFigureRequests(true);
    const int key = readCommandKey(session.machine);
    session.machine.acceptFigureRequests(false);
    if (key == platform::figureRequested) continue;
    if (key == platform::windowClosed || isExitKey(key)) return;
    Outcome outcome = Outcome::goOn;
    switch (key) {
      case platform::enterCode:
      case ' ':
        outcome = promptEyeDistance(session);
        break;
      case 'J':
      case 'j':
        outcome = promptPictureShift(session);
        break;
      case '?':
      case 'H':
      case 'h':
        outcome = showKeyHelp(session);
        break;
      default:
        applyViewCommand(session.view, static_cast<std::uint8_t>(key), *session.figure);
        break;
    }
    if (outcome == Outcome::quit) return;
  }
}

}  // namespace

std::uint8_t translateScanCode(std::uint8_t scanCode) {
  // Scan codes 71..83 of the keypad block: the character on each key, but 0
  // for keypad minus and plus.
  static constexpr std::array<std::uint8_t, 13> keypad = {'7', '8', '9', 0, '4', '5', '6', 0, '1', '2', '3', '0', '.'};
  if (scanCode < 71 || scanCode > 83) return 0;
  return keypad[scanCode - 71];
}

int readCommandKey(platform::Platform& machine) {
  const int code = machine.readKeyCode();
  if (code != 0) return code;  // a character key, or the window closed
  const int scanCode = machine.readKeyCode();
  if (scanCode == platform::windowClosed) return scanCode;
  return translateScanCode(static_cast<std::uint8_t>(scanCode));
}

std::string formatStreamNumber(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::array<char, 400> buffer{};
  const double magnitude = std::fabs(value);
  const bool fixed = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e7);
  std::snprintf(buffer.data(), buffer.size(), fixed ? "%.6f" : "%.6e", value);
  std::string text(buffer.data());
  const std::size_t point = text.find('.');
  const std::size_t exponent = fixed ? text.size() : text.find('e');
  std::size_t end = exponent;
  while (end > point + 1 && text[end - 1] == '0') --end;
  if (end == point + 1) --end;
  return text.substr(0, end) + text.substr(exponent);
}

double convertAnswer(std::string_view answer) {
  std::size_t i = 0;
  while (i < answer.size() && figure::isWhiteSpace(answer[i])) ++i;
  const std::size_t start = i;
  if (i < answer.size() && (answer[i] == '+' || answer[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < answer.size() && figure::isDecimalDigit(answer[i])) ++i, ++digits;
  if (i < answer.size() && answer[i] == '.') {
    ++i;
    while (i < answer.size() && figure::isDecimalDigit(answer[i])) ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  std::size_t end = i;
  if (i < answer.size() && (answer[i] == 'e' || answer[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < answer.size() && (answer[j] == '+' || answer[j] == '-')) ++j;
    if (j < answer.size() && figure::isDecimalDigit(answer[j])) {
      while (j < answer.size() && figure::isDecimalDigit(answer[j])) ++j;
      end = j;
    }
  }
  // What is taken is plain decimal, so strtod reads exactly it (never hex,
  // inf or nan) and rounds correctly.
  const std::string number(answer.substr(start, end - start));
  return std::strtod(number.c_str(), nullptr);
}

int runViewer(int argc, char** argv) {
  platform::fillClosedStandardDescriptors();
  if (argc < 2) {
    writeStdout(usageText);
    return exitUsage;
  }
  // A dropped file that may be a model is converted as duoview-open does;
  // the watched file is always the figure this run started with.
  const FileOpener dropped = [](const std::string& path, std::string& error) -> std::optional<OpenedFile> {
    std::string figurePath;
    switch (platform::openModelFile(path, figurePath, error)) {
      case platform::ModelOpening::figure:
        return OpenedFile{path, path};
      case platform::ModelOpening::converted:
        return OpenedFile{figurePath, path};
      case platform::ModelOpening::failed:
        break;
    }
    return std::nullopt;
  };
  return runViewerOn(argv[1], SessionFiles{argv[1], argv[1], dropped, {}});
}

int runViewerOn(const std::string& path, const SessionFiles& files) {
  static figure::Figure figure;  // lives until the process ends
  // The fixed texts stay as they are on standard output; the line on
  // standard error says what to mend.
  std::FILE* figureFile = figure::openTextFile(path.c_str());
  if (figureFile == nullptr) {
    const int reason = errno;
    writeStdout(fileErrorMessage);
    writeStderrLine(platform::shownValue(path) + ": " + std::strerror(reason));
    return exitFileError;
  }
  {
    figure::TextInput input(figureFile);
    figure::FormatError why;
    const figure::LoadStatus status = figure::loadFigure(figure, input, &why);
    // The figure is all in memory now; nothing reads the file again.
    std::fclose(figureFile);
    if (status != figure::LoadStatus::loaded) {
      writeStdout(figure::invalidFormatMessage);
      if (input.readError() != 0)
        writeStderrLine(platform::shownValue(path) + ": " + std::strerror(input.readError()));
      else
        writeStderrLine(platform::shownValue(path) + ": " + figure::describe(why));
      return exitInvalidFormat;
    }
  }

  std::string error;
  const auto settings = platform::settingsFromEnvironment(error);
  if (!settings) {
    writeStderrLine(error);
    return exitEnvironment;
  }
  auto machine = platform::Platform::create(*settings, error);
  if (!machine) {
    writeStderrLine(error);
    return exitEnvironment;
  }

  const int exitCode = runSession(*machine, figure, files);
  // A run that failed keeps no recording; one that ended well gives it its name.
  if (exitCode == exitNormal && !machine->finish(error)) {
    writeStderrLine(error);
    return exitEnvironment;
  }
  return exitCode;
}

bool loadFigureFile(const std::string& path, figure::Figure& figure, std::string& error) {
  const std::string shown = platform::shownValue(path);
  // A dropped or watched name may be anything: only a regular file is
  // read, so a FIFO or a device never blocks the session or feeds it
  // without end.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    error = shown + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    error = shown + ": not a regular file";
    return false;
  }
  std::FILE* file = figure::openTextFile(path.c_str());
  if (file == nullptr) {
    error = shown + ": " + std::strerror(errno);
    return false;
  }
  figure::TextInput input(file);
  figure::FormatError why;
  const bool loaded = figure::loadFigure(figure, input, &why) == figure::LoadStatus::loaded;
  if (!loaded)
    error = shown + ": " + (input.readError() != 0 ? std::strerror(input.readError()) : figure::describe(why));
  std::fclose(file);
  return loaded;
}

int runSession(platform::Platform& machine, const figure::Figure& figure, const std::string& figureName) {
  return runSession(machine, figure, SessionFiles{"", figureName, {}, {}});
}

int runSession(platform::Platform& machine, const figure::Figure& figure, const SessionFiles& files) {
  Session session{machine, &figure, {}, {}, {}, 0, files.name, files.path, files.opener, files.reopener, {}};
  if (!files.path.empty()) {
    std::string error;
    if (!machine.watchFigure(files.path, error)) {
      writeStderrLine(error);
      return exitEnvironment;
    }
  }
  initTurnSines(session.view);
  takeFigureView(session.view, figure);
  machine.setWindowTitle(windowTitle(session));
  if (!setUpGraphics(machine.kit(), session.geometry)) {
    machine.write(noGraphicsMessage);
    machine.flush();
    return exitNormal;
  }
  resetOrientation(session.view);
  commandLoop(session);
  closeGraphics(machine.kit());
  if (const auto& failure = machine.failure()) {
    writeStderrLine(*failure);
    return exitEnvironment;
  }
  return exitNormal;
}

}  // namespace viewer
