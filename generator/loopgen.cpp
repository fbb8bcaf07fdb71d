#include "generator/loopgen.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "figure/wrap16.h"
#include "generator/curve.h"
#include "generator/runtime_error.h"
#include "platform/base/atomic_file.h"
#include "platform/base/message_text.h"
#include "platform/base/standard_streams.h"

namespace generator {

namespace {

constexpr std::string_view usageText = "loopgen [Distance] [Magnification]\n\n";
constexpr std::int16_t defaultDistance = 10000;
constexpr double defaultMagnification = 2.0;

// The place each failure reports, one per point of failure.
constexpr ErrorPlace textReadPlace{0x0000, 0x0052};
constexpr ErrorPlace integerReadPlace{0x0000, 0x00C9};
constexpr ErrorPlace integerAnswerPlace{0x0000, 0x00D5};
constexpr ErrorPlace realReadPlace{0x0000, 0x0136};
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

// "<file>: <system's reason>", the cause of a failed output.
std::string fileCause(const std::string& fileName, int errnoValue) {
  return (fileName.empty() ? std::string("standard output") : platform::shownValue(fileName)) + ": " +
         std::strerror(errnoValue);
}

// The prompt as a cause names it: without its trailing blanks.
std::string promptName(std::string_view prompt) {
  while (!prompt.empty() && prompt.back() == ' ') prompt.remove_suffix(1);
  return std::string(prompt);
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
    answer_.clear();
    return readIntegerAnswer(answers_, &answer_);
  }

  std::optional<figure::Extended> askReal(std::string_view prompt) {
    show(prompt);
    answer_.clear();
    return readRealAnswer(answers_, &answer_);
  }

  // A read of standard input that failed (not its end) stops the program:
  // the answers would otherwise read as 0 and fail far from the cause.
  std::optional<RunTimeError> readFailure(ErrorPlace place) const {
    const int error = answers_.readError();
    if (error == 0) return std::nullopt;
    return RunTimeError{diskReadError, place, std::string("standard input: ") + std::strerror(error)};
  }

  // The last number answer as it was examined.
  const std::string& answer() const { return answer_; }

 private:
  // The console takes what it can; a prompt that cannot be shown is no error.
  void show(std::string_view prompt) { static_cast<void>(writeAll(consoleFd_, prompt)); }

  AnswerReader& answers_;
  int consoleFd_;
  std::string answer_;
};

struct Request {
  std::string fileName;
  CurveParameters curve;
};

std::optional<RunTimeError> holdDialogue(Dialogue& dialogue, Request& request) {
  request.fileName = dialogue.askText("file name: ");
  if (auto error = dialogue.readFailure(textReadPlace)) return error;
  CurveParameters& curve = request.curve;

  // "\"abc\" is not an integer (the answer to \"Radius:\")"
  const auto answerCause = [&dialogue](std::string_view prompt, std::string_view problem) {
    std::string cause(1, '"');
    cause += platform::shownValue(dialogue.answer());
    cause += "\" ";
    cause += problem;
    cause += " (the answer to \"";
    cause += promptName(prompt);
    cause += "\")";
    return cause;
  };
  const auto askInteger = [&](std::string_view prompt, std::int16_t& into) -> std::optional<RunTimeError> {
    const auto answer = dialogue.askInteger(prompt);
    if (auto error = dialogue.readFailure(integerReadPlace)) return error;
    if (!answer)
      return RunTimeError{invalidNumericFormat, integerAnswerPlace, answerCause(prompt, "is not an integer")};
    into = *answer;
    return std::nullopt;
  };
  const auto askPhase = [&](std::string_view prompt, double& into) -> std::optional<RunTimeError> {
    const auto answer = dialogue.askReal(prompt);
    if (auto error = dialogue.readFailure(realReadPlace)) return error;
    if (!answer) return RunTimeError{invalidNumericFormat, realAnswerPlace, answerCause(prompt, "is not a number")};
    const auto degrees = storeAsDouble(*answer);
    if (!degrees)
      return RunTimeError{floatingPointOverflow, phaseStorePlace, answerCause(prompt, "is beyond the double range")};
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

std::optional<RunTimeError> fileError(int errnoValue, ErrorPlace place, const std::string& fileName) {
  return RunTimeError{fileErrorNumber(errnoValue), place, fileCause(fileName, errnoValue)};
}

// Writes the figure text to the named file, or to the console for an empty
// name. The whole name is used: cutting it short would write some other file.
// The file is written by the rule every program shares (atomic_file.h): a
// regular or new file whole or not at all, anything else of that name (a
// FIFO, a device, a symlink such as /dev/stdout) directly. The error
// numbers are those of opening, writing and closing the name itself.
std::optional<RunTimeError> writeFigure(const std::string& fileName, int consoleFd, const std::string& text) {
  if (fileName.empty()) {
    if (const int failure = writeAll(consoleFd, text); failure != 0) return fileError(failure, fileWritePlace, "");
    return std::nullopt;
  }
  std::string reason;
  const auto file = platform::AtomicFile::begin(fileName, reason);
  if (!file) return fileError(errno, fileCreatePlace, fileName);
  if (!file->write(text.data(), text.size()) || !file->flush())
    return fileError(file->failure(), fileWritePlace, fileName);
  if (!file->commit(reason)) return fileError(file->failure(), fileClosePlace, fileName);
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
    if (!stored)
      return RunTimeError{floatingPointOverflow, magnificationStorePlace,
                          platform::shownValue(parameters[1]) + " (the magnification) is beyond the double range"};
    magnification = *stored;
  }

  const auto step = curveStep(request.curve.divisions);
  if (!step) return RunTimeError{divisionByZero, stepDivisionPlace, "Div is 0"};

  return writeFigure(request.fileName, consoleFd, curveFigureText(request.curve, *step, distance, magnification));
}

extern "C" void endAtBreak(int) {
  platform::removeUnfinishedFiles();
  _exit(255);
}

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
    if (!error->cause.empty()) platform::writeErrorLine("loopgen", error->cause);
    return error->number;
  }
  return 0;
}

int loopgenMain(int argc, char** argv) {
  // A closed standard input is a failed read (error 100), as a directory
  // there is, not an empty one: its place is held by a descriptor open for
  // writing only, which every read fails on with EBADF.
  const bool stdinClosed = ::fcntl(STDIN_FILENO, F_GETFD) == -1 && errno == EBADF;
  platform::fillClosedStandardDescriptors();
  if (stdinClosed) {
    const int writeOnly = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (writeOnly >= 0 && writeOnly != STDIN_FILENO) {
      ::dup2(writeOnly, STDIN_FILENO);
      ::close(writeOnly);
    }
  }
  // Hang-up, termination, quit and the file size limit remove an unfinished
  // output file before they end the program; Ctrl-C ends it as a break.
  platform::removeUnfinishedFilesAtSignals();
  installBreakHandler();
  // A closed output pipe is an I/O error to report, not a reason to die.
  signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  AnswerReader answers(STDIN_FILENO);
  return runLoopgen(commandParameters(arguments), answers, STDOUT_FILENO);
}

}  // namespace generator
