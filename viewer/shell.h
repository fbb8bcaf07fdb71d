// The viewer's entry point and command loop: command line, usage and help
// texts, exit codes, the two prompts and the key translation.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace figure {
struct Figure;
}
namespace platform {
class Platform;
}

namespace viewer {

// Exit codes of the viewer.
inline constexpr int exitNormal = 0;
inline constexpr int exitInvalidFormat = 1;
inline constexpr int exitFileError = 2;
inline constexpr int exitUsage = 3;
inline constexpr int exitEnvironment = 4;  // a DUOVIEW* setting that cannot be honoured

// The whole program: returns the exit code.
int runViewer(int argc, char** argv);

// A file to open as it was asked for (dropped on the window, or the watched
// file rewritten): the figure file to load for it and the name the title
// gives it, or nothing with a one-line `error`.
struct OpenedFile {
  std::string figurePath;
  std::string name;
};
using FileOpener = std::function<std::optional<OpenedFile>(const std::string& path, std::string& error)>;

// Where the session's figure came from.
struct SessionFiles {
  std::string path;     // watched with DUOVIEWWATCH=1; empty: nothing to watch
  std::string name;     // shown in the window's title
  FileOpener opener;    // for a dropped file; unset: loaded as a figure
  FileOpener reopener;  // for the watched file rewritten; unset: loaded as a figure
};

// From graphics set-up to the exit key, on a loaded figure: returns the exit
// code. `figureName` is shown in the window's title.
int runSession(platform::Platform& machine, const figure::Figure& figure, const std::string& figureName = "");
int runSession(platform::Platform& machine, const figure::Figure& figure, const SessionFiles& files);

// The viewer on the figure file at `figurePath`, made from `files.path`
// (the same file, or a model converted): what runViewer does with its
// argument. Returns the exit code.
int runViewerOn(const std::string& figurePath, const SessionFiles& files);

// Loads the regular file at `path` into `figure`; false with a one-line
// `error` ("path: reason") when it is no regular file, cannot be read or
// is no figure, `figure` then left as it was.
bool loadFigureFile(const std::string& path, figure::Figure& figure, std::string& error);

// The character a keypad-block scan code stands for (71..83), else 0.
std::uint8_t translateScanCode(std::uint8_t scanCode);

// One command key: a character key as it comes, an extended key (0 and a
// scan code, both consumed) translated by translateScanCode. Returns
// platform::windowClosed when the window was closed.
int readCommandKey(platform::Platform& machine);

// A number in the output stream's default form: fixed-point with six
// decimals for magnitudes from 0.0001 to below 10 000 000, otherwise one
// digit, six decimals and a signed exponent of at least two digits; trailing
// zeros and a trailing point dropped in both.
std::string formatStreamNumber(double value);

// A prompt answer as a number: leading white space skipped, then the longest
// leading decimal number (sign, digits with an optional point, optional
// exponent); 0 when the answer does not begin with one.
double convertAnswer(std::string_view answer);

// The texts.
extern const std::string_view usageText;
extern const std::string_view keyHelpText;
inline constexpr std::string_view fileErrorMessage = "file error\n\n";
inline constexpr std::string_view noGraphicsMessage = "Requires EGA or VGA graphics card.\n\n";

}  // namespace viewer
