// The browser build against the native viewer: the same sessions run in a
// page in headless Chromium (keys and typed answers as a keyboard gives
// them) and natively headless (a key file and standard input) must show
// the same frames at every wait, pixel for pixel and palette for palette;
// and the module under Node must draw what the native viewer draws for
// random figures and views.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/png_read.h"
#include "tests/support/process.h"
#include "tests/support/program_runs.h"

namespace {

namespace fs = std::filesystem;
using testing_support::IndexedImage;
using testing_support::TempDir;

const std::string sourceDir = DUOVIEW_SOURCE_DIR;
const std::string webModule = DUOVIEW_WEB_MODULE;

// One frame as the page or the module under Node wrote it.
struct WebFrame {
  int width = 0;
  int height = 0;
  std::vector<testing_support::Rgb8> palette;
  std::vector<std::uint8_t> indices;
};

std::vector<WebFrame> readWebFrames(const std::string& dir) {
  std::vector<WebFrame> frames;
  for (int i = 1;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%04d.bin", i);
    const std::string path = dir + name;
    if (!fs::exists(path)) break;
    const std::string bytes = testing_support::readFile(path);
    WebFrame frame;
    if (bytes.size() < 52) {
      ADD_FAILURE() << path << ": too short";
      break;
    }
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); };
    frame.width = byte(0) | byte(1) << 8;
    frame.height = byte(2) | byte(3) << 8;
    for (std::size_t k = 0; k < 16; ++k) frame.palette.push_back({byte(4 + 3 * k), byte(5 + 3 * k), byte(6 + 3 * k)});
    frame.indices.assign(bytes.begin() + 52, bytes.end());
    frames.push_back(std::move(frame));
  }
  return frames;
}

// Every frame the same in size, pixel values and the colours of the 16
// values.
void expectSameFrames(const std::vector<IndexedImage>& native, const std::vector<WebFrame>& web,
                      const std::string& what) {
  ASSERT_FALSE(native.empty()) << what << ": the native viewer showed no frame";
  ASSERT_EQ(web.size(), native.size()) << what << ": frames shown at waits";
  for (std::size_t i = 0; i < native.size(); ++i) {
    const IndexedImage& expected = native[i];
    const WebFrame& got = web[i];
    ASSERT_EQ(got.width, expected.width) << what << " frame " << i + 1;
    ASSERT_EQ(got.height, expected.height) << what << " frame " << i + 1;
    ASSERT_EQ(got.indices.size(), expected.indices.size()) << what << " frame " << i + 1;
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t p = 0; p < got.indices.size(); ++p)
      if (got.indices[p] != expected.indices[p] && differing++ == 0) first = p;
    EXPECT_EQ(differing, 0U) << what << " frame " << i + 1 << ": pixels differ, the first at x "
                             << first % static_cast<std::size_t>(expected.width) << " y "
                             << first / static_cast<std::size_t>(expected.width);
    for (std::size_t k = 0; k < expected.palette.size() && k < 16; ++k)
      EXPECT_TRUE(got.palette[k] == expected.palette[k]) << what << " frame " << i + 1 << ": colour " << k;
  }
}

// A session's input: keys as a keyboard gives them (a character, or a DOM
// key name) or answers typed at a prompt ("\b" a Backspace).
struct Step {
  enum Kind { key, answer, mouse } kind = key;
  std::string text;
  std::string nativeKeys;  // of a mouse step: the keys the window gives for it
};
Step key(std::string name) { return {Step::key, std::move(name), {}}; }
Step answer(std::string text) { return {Step::answer, std::move(text), {}}; }
// A mouse step as harness.mjs takes it (JSON), with the window's keys for it.
Step mouse(std::string json, std::string keys) { return {Step::mouse, std::move(json), std::move(keys)}; }

// The native viewer's key-file bytes of a key.
std::string nativeKey(const std::string& name) {
  static const std::vector<std::pair<std::string, std::string>> named = {
      {"Enter", "\r"},
      {"Escape", "\033"},
      {"Backspace", "\b"},
      {"ArrowUp", std::string("\0\x48", 2)},
      {"ArrowDown", std::string("\0\x50", 2)},
      {"ArrowLeft", std::string("\0\x4B", 2)},
      {"ArrowRight", std::string("\0\x4D", 2)},
      {"Home", std::string("\0\x47", 2)},
      {"PageUp", std::string("\0\x49", 2)},
      {"Numpad8", std::string("\0\x48", 2)},
      {"Numpad4", std::string("\0\x4B", 2)},
      {"F1", std::string("\0\x3B", 2)},
  };
  for (const auto& [domName, bytes] : named)
    if (domName == name) return bytes;
  EXPECT_EQ(name.size(), 1U) << "no key named " << name;
  return name;
}

// An answer as the line editor leaves it: each Backspace erases one character.
std::string editedAnswer(const std::string& typed) {
  std::string line;
  for (const char c : typed) {
    if (c == '\b') {
      if (!line.empty()) line.pop_back();
    } else {
      line.push_back(c);
    }
  }
  return line;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\b') {
      out += "\\b";
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

struct BrowserSession {
  const char* name;
  std::string figure;  // a path
  std::vector<Step> steps;
  std::string adapter;  // "" (VGA) or "ega"
  std::string colours;  // a preset's name, or ""
};

std::string writeFigure(const TempDir& dir, const std::string& name, const std::string& text) {
  const std::string path = dir.file(name);
  testing_support::writeFile(path, text);
  return path;
}

// n points on a closed curve, the largest count the point field takes.
std::string manyPointFigure(int count) {
  std::string text = "6000\n1.0\n" + std::to_string(count) + "\n";
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coordinate(-1500, 1500);
  for (int i = 0; i < count; ++i)
    text += std::to_string(coordinate(random)) + " " + std::to_string(coordinate(random)) + " " +
            std::to_string(coordinate(random)) + (i % 5 == 0 ? " M\n" : " L\n");
  return text;
}

std::string relativeFigure() {
  return "5000\n1.5\n10\n"
         "-400 -400 -400 M\n800 0 0 l\n0 800 0 l\n-800 0 0 l\n0 -800 0 l\n"
         "0 0 800 m\n800 0 0 l\n0 800 0 l\n-800 0 0 l\n0 -800 0 l\n";
}

std::string randomFigure(std::mt19937& random);

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(webModule)) GTEST_SKIP() << "no browser build at " << webModule << " (scripts/build-web)";
  }
};

// The page for `figure`, made by duoview-page.
std::string makePage(const TempDir& dir, const std::string& figure) {
  const std::string page = dir.file(fs::path(figure).stem().string() + ".html");
  testing_support::ProcessOptions options;
  options.args = {figure, "-o", page, "--module", webModule};
  const auto made = testing_support::runProcess(sourceDir + "/webpage/duoview-page", options);
  EXPECT_EQ(made.exitCode, 0) << made.err;
  return page;
}

TEST_F(BrowserTest, EverySessionShowsTheNativeFramesInChromium) {
  TempDir dir;
  const std::string knot = sourceDir + "/figures/knot.fig";
  const std::string many = writeFigure(dir, "many.fig", manyPointFigure(32767));
  const std::string relative = writeFigure(dir, "relative.fig", relativeFigure());
  std::mt19937 random(99);
  const std::string randomOne = writeFigure(dir, "random.fig", randomFigure(random));
  const std::vector<BrowserSession> sessions = {
      {"view keys",
       knot,
       {key("8"), key("8"), key("6"), key("4"), key("2"), key("9"), key("3"), key("+"), key("6"), key("-"), key("/"),
        key("*"), key("0"), key("."), key("7"), key("ArrowUp"), key("ArrowLeft"), key("Numpad8"), key("Home"),
        key("PageUp"), key("x")},
       "",
       ""},
      {"prompt answers",
       knot,
       {key("8"), key("Enter"), answer("12.5"), key("j"), answer("-30"), key(" "), answer(""), key("6"), key("Enter"),
        answer("1x\b5"), key("4")},
       "",
       ""},
      {"help screen", knot, {key("6"), key("?"), key("x"), key("8"), key("h"), key("ArrowUp"), key("2")}, "", ""},
      {"colour preset", knot, {key("8"), key("6"), key("Enter"), answer("20")}, "", "red-cyan"},
      {"350-line mode", knot, {key("8"), key("Enter"), answer("30"), key("6"), key("?"), key("q")}, "ega", ""},
      // A drag gives a key for each 10 screen pixels (the page shows the
      // screen at a whole scale: 1 here), the wheel enhances or shrinks, a
      // double click is the first view, and none of them acts at the help.
      {"mouse",
       knot,
       {mouse(R"({"drag":[35,0]})", "666"), mouse(R"({"drag":[0,-25]})", "88"), mouse(R"({"drag":[-22,0],"button":"right"})", "99"),
        mouse(R"({"wheel":-100})", "*"), mouse(R"({"wheel":100})", "/"), mouse(R"({"wheel":-300})", "***"),
        mouse(R"({"doubleClick":true})", "7"), key("?"), mouse(R"({"drag":[50,0]})", ""), key("x"),
        mouse(R"({"drag":[0,12]})", "2")},
       "",
       ""},
      // A sample of the random figures that the test under Node runs in bulk.
      {"a random figure",
       randomOne,
       {key("8"), key("6"), key("*"), key("Enter"), answer("-37.25"), key("9"), key("j"), answer("12"), key("0"),
        key("3")},
       "",
       ""},
      {"32767 points", many, {key("8"), key("6"), key("*")}, "", ""},
      {"relative moves", relative, {key("8"), key("*"), key("6"), key("9"), key("0")}, "", ""},
      {"answers at the 16-bit wrap",
       knot,
       {key("Enter"), answer("70000"), key("j"), answer("40000"), key("j"), answer("-32769"), key("Enter"),
        answer("65536.5"), key("6")},
       "",
       ""},
  };
  for (const auto& session : sessions) {
    SCOPED_TRACE(session.name);
    std::string keys;
    std::string answers;
    std::string steps;
    for (const Step& step : session.steps) {
      if (!steps.empty()) steps += ",";
      if (step.kind == Step::key) {
        keys += nativeKey(step.text);
        steps += jsonString(step.text);
      } else if (step.kind == Step::mouse) {
        keys += step.nativeKeys;
        steps += step.text;
      } else {
        answers += editedAnswer(step.text) + "\n";
        steps += "{\"type\":" + jsonString(step.text) + "}";
      }
    }
    keys += "\033";
    steps += ",\"Escape\"";
    std::vector<std::pair<std::string, std::string>> env;
    std::string hash;
    if (!session.adapter.empty()) {
      env.emplace_back("DUOVIEWADAPTER", session.adapter);
      hash += "adapter=" + session.adapter + "&";
    }
    if (!session.colours.empty()) {
      env.emplace_back("DUOVIEWCOLORS", sourceDir + "/presets/" + session.colours + ".colors");
      hash += "colours=" + session.colours;
    }
    const auto native = testing_support::runViewer(dir.path(), {session.figure, keys, answers, env});
    ASSERT_EQ(native.process.exitCode, 0) << native.process.err;

    const std::string page = makePage(dir, session.figure);
    const std::string script = dir.file("session.json");
    testing_support::writeFile(script, "{\"hash\":" + jsonString(hash) + ",\"steps\":[" + steps + "]}");
    const std::string out = dir.file(std::string("web-") + std::to_string(&session - sessions.data()));
    testing_support::ProcessOptions options;
    options.args = {sourceDir + "/tests/browser/harness.mjs", "session", page, script, out};
    options.timeout = std::chrono::milliseconds(120000);
    const auto web = testing_support::runProcess(DUOVIEW_NODE, options);
    ASSERT_EQ(web.exitCode, 0) << web.err;
    EXPECT_NE(testing_support::readFile(out + "/summary.json").find("\"exitCode\":0"), std::string::npos);
    expectSameFrames(testing_support::readSnapshots(native), readWebFrames(out), session.name);
  }
}

// Ctrl-C at a prompt ends the session as a break at the console did, with
// exit code 255, after the frames the native viewer shows up to that prompt.
TEST_F(BrowserTest, CtrlCAtAPromptEndsTheSessionWith255) {
  TempDir dir;
  const std::string knot = sourceDir + "/figures/knot.fig";
  const auto native = testing_support::runViewer(dir.path(), {knot, "8\r\033", "\n", {}});
  ASSERT_EQ(native.process.exitCode, 0) << native.process.err;
  auto expected = testing_support::readSnapshots(native);
  ASSERT_GE(expected.size(), 3U);
  expected.resize(3);  // the first view, the turn, the prompt
  const std::string page = makePage(dir, knot);
  const std::string script = dir.file("session.json");
  testing_support::writeFile(script, R"({"hash":"","steps":["8","Enter","1",{"ctrl":"c"}]})");
  const std::string out = dir.file("web");
  testing_support::ProcessOptions options;
  options.args = {sourceDir + "/tests/browser/harness.mjs", "session", page, script, out};
  options.timeout = std::chrono::milliseconds(60000);
  const auto web = testing_support::runProcess(DUOVIEW_NODE, options);
  ASSERT_EQ(web.exitCode, 0) << web.err;
  EXPECT_NE(testing_support::readFile(out + "/summary.json").find("\"exitCode\":255"), std::string::npos);
  expectSameFrames(expected, readWebFrames(out), "break at a prompt");
}

// A figure the viewer refuses: the page says why, as the viewer's line on
// standard error does, and shows no frame; duoview-page itself refuses a
// figure it cannot read, and writes through a symlink named as its output.
TEST_F(BrowserTest, APageOfABadFigureSaysWhy) {
  TempDir dir;
  const std::string bad = writeFigure(dir, "bad.fig", "6000\n1.0\n3\n1 2 3 M\n4 5 X L\n");
  const auto native = testing_support::runViewer(dir.path(), {bad, "", "", {}});
  ASSERT_EQ(native.process.exitCode, 1);
  const std::string page = makePage(dir, bad);
  const std::string script = dir.file("session.json");
  testing_support::writeFile(script, R"({"hash":"","steps":[]})");
  const std::string out = dir.file("web");
  testing_support::ProcessOptions options;
  options.args = {sourceDir + "/tests/browser/harness.mjs", "session", page, script, out};
  options.timeout = std::chrono::milliseconds(60000);
  const auto web = testing_support::runProcess(DUOVIEW_NODE, options);
  ASSERT_EQ(web.exitCode, 0) << web.err;
  const std::string summary = testing_support::readFile(out + "/summary.json");
  EXPECT_NE(summary.find("\"frames\":0"), std::string::npos) << summary;
  EXPECT_NE(summary.find("\"exitCode\":1"), std::string::npos) << summary;
  // The reason is the one the native viewer gives after its name (up to a
  // quote, which the summary's JSON escapes).
  const std::string& err = native.process.err;
  const std::string reason = err.substr(err.find(".fig: ") + 6);
  ASSERT_FALSE(reason.empty()) << err;
  EXPECT_NE(summary.find(reason.substr(0, reason.find_first_of("\"\n"))), std::string::npos) << summary << err;

  options.args = {dir.file("missing.fig"), "-o", dir.file("missing.html"), "--module", webModule};
  const auto missing = testing_support::runProcess(sourceDir + "/webpage/duoview-page", options);
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_NE(missing.err.find("missing.fig"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(dir.file("missing.html")));

  const std::string target = dir.file("target.html");
  testing_support::writeFile(target, "");
  fs::create_symlink(target, dir.file("link.html"));
  options.args = {bad, "-o", dir.file("link.html"), "--module", webModule};
  const auto linked = testing_support::runProcess(sourceDir + "/webpage/duoview-page", options);
  EXPECT_EQ(linked.exitCode, 0) << linked.err;
  EXPECT_TRUE(fs::is_symlink(dir.file("link.html")));
  EXPECT_NE(testing_support::readFile(target).find("<!DOCTYPE html>"), std::string::npos);
}

// What one eye sees of a screen value: its own plane's bit, or the whole
// value where plane 1 or 3 is set (text), which both eyes see.
std::uint8_t throughEye(std::uint8_t value, bool left) {
  if ((value & 0x0A) != 0) return value;
  return static_cast<std::uint8_t>(value & (left ? 4 : 1));
}

// The page's canvas in the window's stereo layouts that keep the screen's
// pixels, at a whole scale: each picture the screen as one eye sees it, in
// the text colour (neutral, the default) or in its own anaglyph colour.
TEST_F(BrowserTest, TheCanvasShowsEachStereoLayoutOfTheScreen) {
  TempDir dir;
  const std::string page = makePage(dir, sourceDir + "/figures/knot.fig");
  struct Layout {
    const char* name;
    const char* hash;
    int across;
    int down;
    bool firstLeft;  // the first picture is the left eye's
    bool both;       // the anaglyph: both eyes in one picture
    bool neutral;    // the pictures in the text colour
  };
  const std::vector<Layout> layouts = {
      {"anaglyph", "stereo=anaglyph", 1, 1, true, true, false},
      {"side-by-side", "stereo=side-by-side", 2, 1, true, false, true},
      {"side-by-side in colour", "stereo=side-by-side&pictures=anaglyph", 2, 1, true, false, false},
      {"cross-eyed", "stereo=cross-eyed", 2, 1, false, false, true},
      {"over-under", "stereo=over-under&pictures=anaglyph", 1, 2, true, false, false},
      {"left", "stereo=left", 1, 1, true, false, true},
      {"right", "stereo=right&pictures=anaglyph", 1, 1, false, false, false}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const std::string script = dir.file("session.json");
    // A turn, then the key help: lines of both eyes, and text.
    testing_support::writeFile(script, std::string("{\"hash\":\"") + layout.hash +
                                           "\",\"frames\":3,\"steps\":[\"8\",\"?\"]}");
    const std::string out = dir.file("canvas-" + std::to_string(&layout - layouts.data()));
    testing_support::ProcessOptions options;
    options.args = {sourceDir + "/tests/browser/harness.mjs", "canvas", page, script, out};
    options.timeout = std::chrono::milliseconds(60000);
    const auto run = testing_support::runProcess(DUOVIEW_NODE, options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto frames = readWebFrames(out);
    ASSERT_EQ(frames.size(), 1U);
    const WebFrame& screen = frames[0];
    const std::string canvas = testing_support::readFile(out + "/canvas.bin");
    ASSERT_GE(canvas.size(), 4U);
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(canvas[at]); };
    const int width = byte(0) | byte(1) << 8;
    const int height = byte(2) | byte(3) << 8;
    // A whole scale, the same both ways (a 480-line screen is 4:3).
    const int scale = width / (screen.width * layout.across);
    ASSERT_GE(scale, 1);
    ASSERT_EQ(width, screen.width * layout.across * scale);
    ASSERT_EQ(height, screen.height * layout.down * scale);
    ASSERT_EQ(canvas.size(), 4 + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    std::size_t differing = 0;
    for (int canvasY = 0; canvasY < height; ++canvasY)
      for (int canvasX = 0; canvasX < width; ++canvasX) {
        const int x = canvasX / scale;
        const int y = canvasY / scale;
        const int picture = x / screen.width + y / screen.height;  // 0 or 1
        const std::uint8_t value =
            screen.indices[static_cast<std::size_t>(y % screen.height) * static_cast<std::size_t>(screen.width) +
                           static_cast<std::size_t>(x % screen.width)];
        const bool left = (picture == 0) == layout.firstLeft;
        const std::uint8_t shown = layout.both ? value : throughEye(value, left);
        const bool eyeLine = shown == 4 || shown == 1;
        const testing_support::Rgb8 colour = screen.palette[layout.neutral && eyeLine ? 7 : shown];
        const std::size_t at = 4 + 4 * (static_cast<std::size_t>(canvasY) * static_cast<std::size_t>(width) +
                                        static_cast<std::size_t>(canvasX));
        if (byte(at) != colour.red || byte(at + 1) != colour.green || byte(at + 2) != colour.blue || byte(at + 3) != 255)
          ++differing;
      }
    EXPECT_EQ(differing, 0U);
  }
}

// The page with the viewer's module left out: its WebAssembly and its
// script, which change with every change to the viewer's code.
std::string withoutModule(std::string page) {
  const std::string wasmStart = R"(<script type="application/octet-stream" id="wasm" data-encoding="gzip">)";
  const std::size_t wasm = page.find(wasmStart);
  if (wasm == std::string::npos) return page;
  const std::size_t module = page.find("var createDuoview", wasm);
  const std::size_t wasmEnd = page.find("</script>", wasm);
  const std::size_t moduleEnd = page.find("</script>", module);
  if (module == std::string::npos || wasmEnd == std::string::npos || moduleEnd == std::string::npos) return page;
  // The WebAssembly's text, then the module's script; what lies between
  // (the script that compiles it) is the page's own.
  page.replace(module, moduleEnd - module, "(module)");
  page.replace(wasm + wasmStart.size(), wasmEnd - wasm - wasmStart.size(), "(WebAssembly)");
  return page;
}

// The committed generic page is the one the script makes (its module aside:
// that is current when the page still shows the native viewer's frames),
// and a figure chosen with its file chooser runs there as the native viewer
// runs it.
TEST_F(BrowserTest, TheGenericPageIsCurrentAndOpensAChosenFigure) {
  TempDir dir;
  const std::string page = dir.file("index.html");
  const std::string committed = sourceDir + "/docs/web/index.html";
  testing_support::ProcessOptions options;
  options.args = {"-o", page, "--module", webModule};
  const auto made = testing_support::runProcess(sourceDir + "/webpage/duoview-page", options);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string fresh = withoutModule(testing_support::readFile(page));
  ASSERT_NE(fresh.find("(module)"), std::string::npos) << "the page's module is not where the test looks";
  ASSERT_NE(fresh.find("(WebAssembly)"), std::string::npos) << "the page's WebAssembly is not where the test looks";
  EXPECT_TRUE(fresh == withoutModule(testing_support::readFile(committed)))
      << "docs/web/index.html is out of date: run scripts/make-web-page";

  const std::string figure = writeFigure(dir, "chosen.fig", relativeFigure());
  const auto native = testing_support::runViewer(dir.path(), {figure, "86*\033", "", {}});
  ASSERT_EQ(native.process.exitCode, 0) << native.process.err;
  const std::string script = dir.file("session.json");
  testing_support::writeFile(script, "{\"hash\":\"\",\"open\":" + jsonString(figure) +
                                       ",\"steps\":[\"8\",\"6\",\"*\",\"Escape\"]}");
  for (const std::string& shown : {page, committed}) {
    SCOPED_TRACE(shown);
    const std::string out = dir.file(shown == page ? "web" : "web-committed");
    options.args = {sourceDir + "/tests/browser/harness.mjs", "session", shown, script, out};
    options.timeout = std::chrono::milliseconds(120000);
    const auto web = testing_support::runProcess(DUOVIEW_NODE, options);
    ASSERT_EQ(web.exitCode, 0) << web.err;
    expectSameFrames(testing_support::readSnapshots(native), readWebFrames(out), "chosen figure");
  }
}

// Random figures (absolute and relative moves, coordinates near the 16-bit
// limits, odd distances and scales) turned by random keys and answers.
std::string randomFigure(std::mt19937& random) {
  std::uniform_int_distribution<int> count(1, 400);
  std::uniform_int_distribution<int> small(-3000, 3000);
  std::uniform_int_distribution<int> large(-32768, 32767);
  std::uniform_int_distribution<int> distance(300, 30000);
  std::uniform_real_distribution<double> scale(0.05, 6.0);
  std::uniform_int_distribution<int> choice(0, 9);
  const int n = count(random);
  char head[64];
  std::snprintf(head, sizeof head, "%d\n%.9g\n%d\n", distance(random), scale(random), n);
  std::string text = head;
  const char commands[] = {'M', 'L', 'L', 'm', 'l', 'l'};
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) text += std::to_string(choice(random) == 0 ? large(random) : small(random)) + " ";
    text += commands[static_cast<std::size_t>(choice(random)) % 6];
    text += "\n";
  }
  return text;
}

TEST_F(BrowserTest, RandomFiguresAndViewsDrawTheSameUnderNode) {
  TempDir dir;
  std::mt19937 random(2026);
  const std::string viewKeys = "4689237+-/*0.";
  std::uniform_int_distribution<std::size_t> pick(0, viewKeys.size() - 1);
  std::uniform_int_distribution<int> length(3, 25);
  std::uniform_real_distribution<double> eyes(-200.0, 400.0);
  for (int figureNumber = 0; figureNumber < 24; ++figureNumber) {
    SCOPED_TRACE("figure " + std::to_string(figureNumber));
    const std::string figure = writeFigure(dir, "random-" + std::to_string(figureNumber) + ".fig", randomFigure(random));
    std::string keys;
    std::string answers;
    const int n = length(random);
    for (int i = 0; i < n; ++i) {
      if (i % 9 == 4) {
        keys += i % 2 ? "\r" : "j";
        char value[32];
        std::snprintf(value, sizeof value, "%.6g\n", eyes(random));
        answers += value;
      } else {
        keys += viewKeys[pick(random)];
      }
    }
    keys += "\033";
    const auto native = testing_support::runViewer(dir.path(), {figure, keys, answers, {}});
    ASSERT_EQ(native.process.exitCode, 0) << native.process.err;
    const std::string keyFile = dir.file("keys");
    const std::string answerFile = dir.file("answers");
    testing_support::writeFile(keyFile, keys);
    testing_support::writeFile(answerFile, answers);
    const std::string out = dir.file("node-" + std::to_string(figureNumber));
    testing_support::ProcessOptions options;
    options.args = {sourceDir + "/tests/browser/run_module.mjs", webModule, figure, keyFile, answerFile, out};
    options.timeout = std::chrono::milliseconds(60000);
    const auto web = testing_support::runProcess(DUOVIEW_NODE, options);
    ASSERT_EQ(web.exitCode, 0) << web.err;
    expectSameFrames(testing_support::readSnapshots(native), readWebFrames(out), "random figure");
  }
}

}  // namespace
