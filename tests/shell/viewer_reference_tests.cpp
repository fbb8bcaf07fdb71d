// The viewer checked from outside against what a user must see: its exact
// texts, and every frame of a scripted session against a reference of the
// projection written here independently of the viewer's own code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/shell/viewer_texts.h"
#include "tests/support/png_read.h"
#include "tests/support/process.h"
#include "tests/support/program_runs.h"

namespace {

using testing_support::IndexedImage;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::TempDir;

struct SessionRun {
  ProcessResult result;
  std::vector<IndexedImage> snapshots;
};

// The viewer headless on `figureText`, with `keys` as its keyboard and
// `input` as its standard input.
SessionRun runViewer(const TempDir& dir, const std::string& figureText, const std::string& keys,
                     std::optional<std::string> input = std::nullopt,
                     std::vector<std::pair<std::string, std::string>> env = {}) {
  static int runs = 0;
  const std::string figurePath = dir.file("figure-" + std::to_string(++runs) + ".fig");
  testing_support::writeFile(figurePath, figureText);
  const auto outcome = testing_support::runViewer(dir.path(), {figurePath, keys, std::move(input), std::move(env)});
  return {outcome.process, testing_support::readSnapshots(outcome)};
}

// ---------------------------------------------------------------------------
// Texts, spelled out character by character in viewer_texts.h.

TEST(ConformanceTexts, UsageTextExactly) {
  const std::string& expected = viewer_texts::usage;
  const auto result = testing_support::runProcess(testing_support::programPath("duoview"));
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.err, "");
}

TEST(ConformanceTexts, KeyHelpTextExactlyForEveryHelpKey) {
  const std::string& help = viewer_texts::keyHelp;
  TempDir dir;
  // Each help key, ended by a different kind of key: a character, an exit
  // key (which only ends the help) and an extended key.
  const std::string keys{'?', 'x', 'H', 'q', 'h', '\0', 72, 'q'};
  const SessionRun run = runViewer(dir, "5000\n1\n2\n0 0 0 M\n100 0 100 L\n", keys);
  EXPECT_EQ(run.result.exitCode, 0);
  EXPECT_EQ(run.result.out, help + help + help);
  // first frame, then help wait and redraw three times
  ASSERT_EQ(run.snapshots.size(), 7U);
  for (std::size_t i : {2U, 4U, 6U}) EXPECT_EQ(run.snapshots[i].indices, run.snapshots[0].indices) << i;
}

// ---------------------------------------------------------------------------
// A reference of the view, the projection and the screen mapping, in
// extended precision.

// What the graphics mode gives the screen mapping.
struct Mode {
  const char* adapter;  // DUOVIEWADAPTER
  int width, height;
  int centreX, centreY;
  int xAspect, yAspect;
};

using ld = long double;

std::int16_t truncate16(ld value) {
  if (!(value > -0x1p63L && value < 0x1p63L)) return 0;
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value))));
}

struct ReferencePoint {
  float x, y, z;
  char command;
};

struct ReferenceView {
  float distance = 5000.0F;
  float eyeHalfSeparation = 310.0F;
  float projectionScale = 5000.0F;
  float magnification = 1.0F;
  float pictureShift = 0.9F;
  float figureDistance = 5000.0F;
  float figureMagnification = 1.0F;
  bool fastSteps = true;
  float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  std::array<std::int16_t, 3> pen{};
  Mode mode{"vga", 640, 480, 319, 239, 10000, 10000};

  static float cosOf(float angle) { return static_cast<float>(std::cos(static_cast<double>(angle))); }
  static float sinOf(float angle) { return static_cast<float>(std::sin(static_cast<double>(angle))); }

  void turn(int a, int b, float c, float s) {
    float r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    r[a][a] = c;
    r[a][b] = -s;
    r[b][a] = s;
    r[b][b] = c;
    float t[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        float sum = 0.0F;
        for (int k = 0; k < 3; ++k) sum = static_cast<float>(static_cast<ld>(sum) + static_cast<ld>(r[i][k]) * m[k][j]);
        t[i][j] = sum;
      }
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = t[i][j];
  }

  void key(char k) {
    const float angle = fastSteps ? 0.157079637F : 0.0157079641F;
    const float c = cosOf(angle);
    const float s = sinOf(angle);
    const float step = fastSteps ? 2000.0F : 200.0F;
    const double factor = fastSteps ? 1.2 : 1.02;
    switch (k) {
      case '6':
        turn(0, 1, c, s);
        break;
      case '4':
        turn(0, 1, c, -s);
        break;
      case '2':
        turn(1, 2, c, s);
        break;
      case '8':
        turn(1, 2, c, -s);
        break;
      case '3':
        turn(2, 0, c, s);
        break;
      case '9':
        turn(2, 0, c, -s);
        break;
      case '7':
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) m[i][j] = i == j ? 1.0F : 0.0F;
        distance = figureDistance;
        magnification = figureMagnification;
        break;
      case '+':
        fastSteps = true;
        break;
      case '-':
        fastSteps = false;
        break;
      case '*':
        magnification = static_cast<float>(static_cast<ld>(magnification) * factor);
        break;
      case '/':
        magnification = static_cast<float>(static_cast<ld>(magnification) / factor);
        break;
      case '0':
        distance = static_cast<float>(static_cast<ld>(distance) + step);
        break;
      case '.':
        distance = static_cast<float>(static_cast<ld>(distance) - step);
        if (!(distance >= 500.0F)) distance = 500.0F;
        break;
      default:
        break;
    }
  }

  // The pixel of one point for one eye; moves the pen.
  std::pair<int, int> pixel(const ReferencePoint& p, std::int16_t eye) {
    const ld coordinate[3] = {p.x, p.y, p.z};
    const bool relative = static_cast<signed char>(p.command) > 90;
    for (int i = 0; i < 3; ++i)
      pen[static_cast<std::size_t>(i)] = truncate16(
          (relative ? static_cast<ld>(pen[static_cast<std::size_t>(i)]) : 0.0L) + coordinate[i] * magnification);
    std::int16_t v[3];
    for (int i = 0; i < 3; ++i) {
      std::int16_t sum = 0;
      for (int k = 0; k < 3; ++k)
        sum = truncate16(static_cast<ld>(sum) + static_cast<ld>(pen[static_cast<std::size_t>(k)]) * m[i][k]);
      v[i] = sum;
    }
    const ld depth = static_cast<ld>(v[1]) + distance;
    const auto shifted = static_cast<std::int16_t>(static_cast<std::uint16_t>(v[0] + eye));
    const float x =
        static_cast<float>((shifted / depth - static_cast<ld>(eye) * pictureShift / distance) * projectionScale);
    const float y = static_cast<float>(v[2] / depth * -static_cast<ld>(projectionScale));
    // The horizontal scale takes the second aspect value, the vertical the first.
    const float sx = static_cast<float>(static_cast<ld>(mode.yAspect) * x / 38100.0L + mode.centreX);
    const float sy = static_cast<float>(static_cast<ld>(mode.xAspect) * y / 38100.0L + mode.centreY);
    return {truncate16(sx), truncate16(sy)};
  }

  // A frame of a figure made of "M p, L p" pairs: each pair is one pixel.
  std::vector<std::uint8_t> frame(const std::vector<ReferencePoint>& points) {
    const auto width = static_cast<std::size_t>(mode.width);
    std::vector<std::uint8_t> screen(width * static_cast<std::size_t>(mode.height), 0);
    const std::int16_t eyes[2] = {truncate16(eyeHalfSeparation), truncate16(-eyeHalfSeparation)};
    const std::uint8_t bits[2] = {4, 1};
    for (int pass = 0; pass < 2; ++pass) {
      for (const ReferencePoint& p : points) {
        const auto [x, y] = pixel(p, eyes[pass]);
        if ((p.command & 0xDF) == 'L' && x >= 0 && x < mode.width && y >= 0 && y < mode.height)
          screen[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] |= bits[pass];
      }
    }
    return screen;
  }
};

// Where two frames differ, for the failure message.
std::string firstDifferences(const std::vector<std::uint8_t>& expected, const std::vector<std::uint8_t>& actual,
                             std::size_t width) {
  std::string text;
  int shown = 0;
  long count = 0;
  for (std::size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
    if (expected[i] == actual[i]) continue;
    ++count;
    if (shown++ < 6)
      text += " (" + std::to_string(i % width) + "," + std::to_string(i / width) + "): expected " +
              std::to_string(expected[i]) + " got " + std::to_string(actual[i]) + ";";
  }
  return std::to_string(count) + " pixels differ:" + text;
}

class ConformanceFrames : public ::testing::TestWithParam<Mode> {};

TEST_P(ConformanceFrames, EveryFrameOfAScriptedSessionMatchesTheReference) {
  const Mode mode = GetParam();
  // Random points, each drawn as a single pixel (a line from the point to
  // itself), with fractions, over and beyond the screen; some of them
  // relative, so that the pen carries over from pass to pass and frame to
  // frame, and some points between them with commands that draw nothing.
  std::mt19937 random(20240611);
  std::uniform_real_distribution<double> near(-2600.0, 2600.0);
  std::uniform_real_distribution<double> far(-30000.0, 30000.0);
  std::uniform_real_distribution<double> step(-300.0, 300.0);
  const char silentCommands[] = {'Z', '[', '\xc8', 'x', '#'};
  std::vector<ReferencePoint> points;
  std::string text = "4321.5\n1.37\n";
  std::string body;
  int count = 0;
  const auto add = [&](const double(&c)[3], char command) {
    char line[128];
    std::snprintf(line, sizeof line, "%.3f %.3f %.3f %c\n", c[0], c[1], c[2], command);
    float f[3] = {0, 0, 0};
    ASSERT_EQ(std::sscanf(line, "%f %f %f", &f[0], &f[1], &f[2]), 3);
    body += line;
    points.push_back({f[0], f[1], f[2], command});
    ++count;
  };
  for (int i = 0; i < 1500; ++i) {
    double c[3];
    if (i % 7 == 3) {
      for (double& value : c) value = step(random);
      add(c, silentCommands[static_cast<std::size_t>(i) % sizeof silentCommands]);
    }
    const double none[3] = {0, 0, 0};
    if (i % 3 == 1) {
      for (double& value : c) value = step(random);
      add(c, 'm');
      add(none, 'l');
    } else {
      for (double& value : c) value = i % 10 == 9 ? far(random) : near(random);
      add(c, 'M');
      add(c, 'L');
    }
  }
  text += std::to_string(count) + "\n" + body;

  ReferenceView view;
  view.mode = mode;
  view.distance = view.figureDistance = 4321.5F;
  view.magnification = view.figureMagnification = 1.37F;

  // Keys, with the answers of the prompts on standard input: the eye
  // distance halved, a negative one, a picture shift above 1.
  const std::string keys = "66-2*3.9+8/\r4j0-.....667\r2";
  const std::string input = "123.4\n1.05\n-77\n";
  const float eyeAnswers[] = {static_cast<float>(123.4 / 2.0), static_cast<float>(-77.0 / 2.0)};
  const float shiftAnswers[] = {static_cast<float>(1.05)};

  TempDir dir;
  const SessionRun run = runViewer(dir, text, keys + "q", input, {{"DUOVIEWADAPTER", mode.adapter}});
  ASSERT_EQ(run.result.exitCode, 0);

  std::vector<std::vector<std::uint8_t>> expected;
  std::vector<std::size_t> frameShots;  // the snapshots that show a frame, not a prompt
  expected.push_back(view.frame(points));
  frameShots.push_back(0);
  std::size_t shot = 0;
  std::size_t eyePrompts = 0;
  std::size_t shiftPrompts = 0;
  for (const char k : keys) {
    if (k == '\r') {
      view.eyeHalfSeparation = eyeAnswers[eyePrompts++];
      shot += 2;
    } else if (k == 'j') {
      view.pictureShift = shiftAnswers[shiftPrompts++];
      shot += 2;
    } else {
      view.key(k);
      shot += 1;
    }
    expected.push_back(view.frame(points));
    frameShots.push_back(shot);
  }
  // The figure is on the screen in every frame, in both colours.
  for (const auto& frame : expected) {
    ASSERT_GT(std::count(frame.begin(), frame.end(), 4), 100);
    ASSERT_GT(std::count(frame.begin(), frame.end(), 1), 100);
  }
  ASSERT_EQ(run.snapshots.size(), shot + 1);
  for (std::size_t n = 0; n < expected.size(); ++n) {
    const IndexedImage& image = run.snapshots[frameShots[n]];
    ASSERT_EQ(image.width, mode.width);
    ASSERT_EQ(image.height, mode.height);
    EXPECT_TRUE(image.indices == expected[n])
        << "frame " << n << " (after key " << (n == 0 ? std::string("none") : keys.substr(n - 1, 1))
        << "): " << firstDifferences(expected[n], image.indices, static_cast<std::size_t>(mode.width));
  }
}

// ---------------------------------------------------------------------------
// No usable colour file: silently the kit's colours.

TEST(ConformanceColours, WithoutAColourFileTheViewerStartsSilentlyInTheDefaultColours) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("a-directory"));
  using testing_support::Rgb8;
  const Rgb8 black{0, 0, 0}, red{170, 0, 0}, blue{0, 0, 170}, magenta{170, 0, 170}, grey{170, 170, 170};
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
  };
  const Case cases[] = {
      {"unset", {}},
      {"empty", {{"DUOVIEWCOLORS", ""}}},
      {"a file that does not exist", {{"DUOVIEWCOLORS", dir.file("no-such-file")}}},
      {"a directory", {{"DUOVIEWCOLORS", dir.file("a-directory")}}},
  };
  for (const Case& c : cases) {
    const SessionRun run = runViewer(dir, "5000\n1\n2\n0 0 0 M\n100 0 100 L\n", "q", std::nullopt, c.env);
    EXPECT_EQ(run.result.exitCode, 0) << c.name;
    EXPECT_EQ(run.result.out, "") << c.name;
    EXPECT_EQ(run.result.err, "") << c.name;
    ASSERT_EQ(run.snapshots.size(), 1U) << c.name;
    const auto& palette = run.snapshots[0].palette;
    ASSERT_GE(palette.size(), 8U) << c.name;
    EXPECT_EQ(palette[0], black) << c.name;
    EXPECT_EQ(palette[4], red) << c.name;
    EXPECT_EQ(palette[1], blue) << c.name;
    EXPECT_EQ(palette[5], magenta) << c.name;
    EXPECT_EQ(palette[7], grey) << c.name;
  }
}

// ---------------------------------------------------------------------------
// An answer typed into the window, with a terminal as standard input.

std::optional<std::string> findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string candidate = rest.substr(0, colon) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
  }
  return std::nullopt;
}

// Reads what `fd` holds now, waiting at most `ms` for the first byte.
void drain(int fd, std::string& into, int ms) {
  pollfd watch{fd, POLLIN, 0};
  while (::poll(&watch, 1, ms) > 0) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    into.append(buffer, static_cast<std::size_t>(n));
    ms = 0;
  }
}

// A private X server; the display number is the one it chose.
class PrivateXServer {
 public:
  explicit PrivateXServer(const std::string& program) {
    int number[2];
    if (::pipe(number) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(number[0]);
      const int devNull = ::open("/dev/null", O_RDWR);
      ::dup2(devNull, 0);
      ::dup2(devNull, 1);
      ::dup2(devNull, 2);
      const std::string fd = std::to_string(number[1]);
      ::execl(program.c_str(), program.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24", "-nolisten",
              "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(number[1]);
    std::string text;
    for (int i = 0; i < 100 && text.find('\n') == std::string::npos; ++i) drain(number[0], text, 200);
    ::close(number[0]);
    if (text.find('\n') != std::string::npos) display_ = ":" + text.substr(0, text.find('\n'));
  }
  ~PrivateXServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

TEST(ConformanceWindow, RestOfATypedLineLongerThan79IsTheNextAnswer) {
  const auto xvfb = findOnPath("Xvfb");
  const auto xdotool = findOnPath("xdotool");
  if (!xvfb || !xdotool) GTEST_SKIP() << "needs Xvfb and xdotool";
  PrivateXServer server(*xvfb);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  TempDir dir;
  const std::string figure = dir.file("window.fig");
  testing_support::writeFile(figure, "5000\n1\n2\n0 0 0 M\n100 0 100 L\n");

  // The viewer in a window, with a terminal as standard input, so that the
  // answers are typed into the window.
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string terminalName = ::ptsname(terminal);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const std::string viewer = testing_support::programPath("duoview");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int slave = ::open(terminalName.c_str(), O_RDWR | O_NOCTTY);
    ::dup2(slave, 0);
    ::dup2(out[1], 1);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 2);
    for (const char* name :
         {"DUOVIEWKEYS", "DUOVIEWCOLORS", "DUOVIEWADAPTER", "DUOVIEWSNAPSHOTS", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
      ::unsetenv(name);
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::setenv("DUOVIEWDISPLAY", "window", 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    ::execl(viewer.c_str(), viewer.c_str(), figure.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);

  ProcessOptions x;
  x.env = {{"DISPLAY", server.display()}};
  x.timeout = std::chrono::milliseconds(20000);
  x.args = {"search", "--sync", "--name", "duoview - " + figure};
  const auto found = testing_support::runProcess(*xdotool, x);
  std::string window = found.out.substr(0, found.out.find('\n'));
  const auto send = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"windowfocus", "--sync", window});
    x.args = args;
    EXPECT_EQ(testing_support::runProcess(*xdotool, x).exitCode, 0);
  };
  if (!window.empty()) {
    // "1", 78 blanks and "25": the first 79 characters are the answer 1;
    // the "25" and the line end stay for the next prompt, which takes them
    // at once. The third prompt then shows 25 and takes the empty line.
    send({"key", "j"});
    send({"type", "--delay", "5", "1" + std::string(78, ' ') + "25"});
    send({"key", "Return", "j", "j", "Return", "q"});
  }

  std::string output;
  int status = -1;
  // Up to 60 s: typing through the X server is slow on a loaded machine,
  // and the loop ends as soon as the viewer does.
  for (int i = 0; i < 1200; ++i) {
    drain(out[0], output, 50);
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    status = -1;
  }
  if (status == -1) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  drain(out[0], output, 0);
  ::close(out[0]);
  ::close(terminal);
  ASSERT_FALSE(window.empty()) << "no window appeared";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Each line typed into the window is echoed with its line end; the rest
  // the second prompt takes was not typed again, so it is not echoed.
  EXPECT_EQ(output, "Shift two pictures relative to each other: (0.9): 1" + std::string(78, ' ') +
                        "25\n"
                        "Shift two pictures relative to each other: (1): "
                        "Shift two pictures relative to each other: (25): \n");
}

INSTANTIATE_TEST_SUITE_P(BothModes, ConformanceFrames,
                         ::testing::Values(Mode{"vga", 640, 480, 319, 239, 10000, 10000},
                                           Mode{"ega", 640, 350, 319, 174, 7750, 10000}),
                         [](const auto& param) { return std::string(param.param.adapter); });

}  // namespace
