#include "generator/loopgen.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "figure/wrap16.h"
#include "generator/curve.h"
#include "generator/runtime_error.h"

namespace generator {

namespace {

constexpr std::string_view usageText = "loopgen [Distance] [Magnification]\n\n";
constexpr std::int16_t defaultDistance = 10000;
constexpr double defaultMagnification = 2.0;

// The place each failure reports, one per point of failure.
constexpr ErrorPlace integerAnswerPlace{0x0000, 0x00D5};
constexpr ErrorPlace realAnswerPlace{0x0000, 0x0142};
constexpr ErrorPlace phaseStorePlace{0x0000, 0x0186};
constexpr ErrorPlace magnificationStorePlace{0x0000, 0x020B};
constexpr ErrorPlace stepDivisionPlace{0x0000, 0x0231};
constexpr ErrorPlace fileCreatePlace{0x0000, 0x0269};
constexpr ErrorPlace fileWritePlace{0x0000, 0x02F4};
constexpr ErrorPlace fileClosePlace{0x0000, 0x0312};

// Writes all of `text`; returns 0 or the errno of the failure. A write that
// takes nothing counts as a full disk.
int writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

class Dialogue {
 public:
  Dialogue(AnswerReader& answers, int consoleFd) : answers_(answers), consoleFd_(consoleFd) {}

  std::string askText(std::string_view prompt) {
    show(prompt);
    return answers_.readTextLine();
  }

  std::optional<std::int16_t> askInteger(std::string_view prompt) {
    show(prompt);
    return readIntegerAnswer(answers_);
  }

  std::optional<long double> askReal(std::string_view prompt) {
    show(prompt);
    return readRealAnswer(answers_);
  }

 private:
  // The console takes what it can; a prompt that cannot be shown is no error.
  void show(std::string_view prompt) { static_cast<void>(writeAll(consoleFd_, prompt)); }

  AnswerReader& answers_;
  int consoleFd_;
};

struct Request {
  std::string fileName;
  CurveParameters curve;
};

std::optional<RunTimeError> holdDialogue(Dialogue& dialogue, Request& request) {
  request.fileName = dialogue.askText("file name: ");
  CurveParameters& curve = request.curve;

  const auto askInteger = [&dialogue](std::string_view prompt, std::int16_t& into) -> std::optional<RunTimeError> {
    const auto answer = dialogue.askInteger(prompt);
    if (!answer) return RunTimeError{invalidNumericFormat, integerAnswerPlace};
    into = *answer;
    return std::nullopt;
  };
  const auto askPhase = [&dialogue](std::string_view prompt, double& into) -> std::optional<RunTimeError> {
    const auto answer = dialogue.askReal(prompt);
    if (!answer) return RunTimeError{invalidNumericFormat, realAnswerPlace};
    const auto degrees = storeAsDouble(*answer);
    if (!degrees) return RunTimeError{floatingPointOverflow, phaseStorePlace};
    into = degreesToRadians(*degrees);
    return std::nullopt;
  };

  if (auto error = askInteger("Radius: ", curve.radius)) return error;
  if (auto error = askInteger("Div: ", curve.divisions)) return error;
  if (auto error = askInteger("n1:  ", curve.frequencies[0])) return error;
  if (auto error = askPhase("of1: ", curve.phases[0])) return error;
  if (auto error = askInteger("n2:  ", curve.frequencies[1])) return error;
  if (auto error = askPhase("of2: ", curve.phases[1])) return error;
  if (auto error = askInteger("n3:  ", curve.frequencies[2])) return error;
  if (auto error = askPhase("of3: ", curve.phases[2])) return error;
  return std::nullopt;
}

// Writes the figure text to the named file, or to the console for an empty
// name. The whole name is used: cutting it short would write some other file.
std::optional<RunTimeError> writeFigure(const std::string& fileName, int consoleFd, const std::string& text) {
  if (fileName.empty()) {
    if (const int failure = writeAll(consoleFd, text); failure != 0)
      return RunTimeError{fileErrorNumber(failure), fileWritePlace};
    return std::nullopt;
  }
  // A zero byte would silently shorten the name to another file's.
  if (fileName.find('\0') != std::string::npos) return RunTimeError{fileErrorNumber(EINVAL), fileCreatePlace};
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return RunTimeError{fileErrorNumber(errno), fileCreatePlace};
  if (const int failure = writeAll(fd, text); failure != 0) {
    ::close(fd);
    return RunTimeError{fileErrorNumber(failure), fileWritePlace};
  }
  if (::close(fd) != 0) return RunTimeError{fileErrorNumber(errno), fileClosePlace};
  return std::nullopt;
}

std::optional<RunTimeError> generate(const std::vector<std::string>& parameters, AnswerReader& answers, int consoleFd) {
  Dialogue dialogue(answers, consoleFd);
  Request request;
  if (auto error = holdDialogue(dialogue, request)) return error;

  // Parameters that are not numbers give 0 and 0.0 without complaint.
  std::int16_t distance = defaultDistance;
  if (!parameters.empty()) distance = figure::wrap16(parseIntegerForm(parameters[0]).value_or(0));
  double magnification = defaultMagnification;
  if (parameters.size() >= 2) {
    const auto stored = storeAsDouble(parseRealForm(parameters[1]).value_or(0.0L));
    if (!stored) return RunTimeError{floatingPointOverflow, magnificationStorePlace};
    magnification = *stored;
  }

  const auto step = curveStep(request.curve.divisions);
  if (!step) return RunTimeError{divisionByZero, stepDivisionPlace};

  return writeFigure(request.fileName, consoleFd, curveFigureText(request.curve, *step, distance, magnification));
}

extern "C" void endAtBreak(int) { _exit(255); }

// The parameters as the old command line had them: runs of codes above 32,
// whatever the shell made of the words (so "5000 1.5" quoted is two).
std::vector<std::string> commandParameters(const std::vector<std::string>& arguments) {
  std::vector<std::string> parameters;
  for (const auto& argument : arguments) {
    std::string run;
    for (const char c : argument) {
      if (static_cast<unsigned char>(c) > ' ') {
        run += c;
      } else if (!run.empty()) {
        parameters.push_back(std::move(run));
        run.clear();
      }
    }
    if (!run.empty()) parameters.push_back(std::move(run));
  }
  return parameters;
}

// Ctrl-C from now on ends the program with exit code 255 and no message.
void installBreakHandler() {
  struct sigaction action {};
  action.sa_handler = endAtBreak;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int runLoopgen(const std::vector<std::string>& parameters, AnswerReader& answers, int consoleFd) {
  if (!parameters.empty() && parameters[0] == "?") {
    static_cast<void>(writeAll(consoleFd, usageText));
    return 0;
  }
  if (const auto error = generate(parameters, answers, consoleFd)) {
    static_cast<void>(writeAll(consoleFd, runTimeErrorMessage(*error)));
    return error->number;
  }
  return 0;
}

int loopgenMain(int argc, char** argv) {
  installBreakHandler();
  // A closed output pipe is an I/O error to report, not a reason to die.
  signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  AnswerReader answers(STDIN_FILENO);
  return runLoopgen(commandParameters(arguments), answers, STDOUT_FILENO);
}

}  // namespace generator
