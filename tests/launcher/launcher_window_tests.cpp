// duoview-open in a window under Xvfb, as a file manager starts it: an STL
// the test writes is shown as duoview shows figconv's figure of it, a model
// dropped on the window is converted the same way, and a model that cannot
// be converted says why in a small window and ends with figconv's code.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/launcher/models.h"
#include "tests/support/display.h"
#include "tests/support/png_read.h"
#include "tests/support/process.h"
#include "tests/support/program_runs.h"

namespace {

using display_testing::BackgroundProcess;
using testing_support::IndexedImage;
using testing_support::ProcessOptions;
using testing_support::TempDir;
using namespace std::chrono_literals;

// The headless frames of duoview on figconv's figure of `model`, keys
// `keys` then q.
std::vector<IndexedImage> figconvFrames(const TempDir& dir, const std::string& model, const std::string& keys) {
  // The reference lies beside the model under its own name plus .reference.fig, so the figures of
  // two models in one directory do not overwrite each other.
  ProcessOptions options;
  options.args = {model, "-o", model + ".reference.fig"};
  const auto converted = testing_support::runProcess(testing_support::programPath("figconv"), options);
  EXPECT_EQ(converted.exitCode, 0) << converted.err;
  const auto run = testing_support::runViewer(dir.path(), {model + ".reference.fig", keys + "q", std::nullopt, {}});
  // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which a function that
  // returns frames may not do. A failed run is recorded here and the test goes on.
  EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
  return testing_support::readSnapshots(run);
}

// Used for duoview-open and for duoview alike; only `file` and the program differ. Whatever the
// run writes goes below `dir`, so each test starts with no cache and no snapshots.
BackgroundProcess::Options launcherOptions(const TempDir& dir, const std::string& display, const std::string& file) {
  BackgroundProcess::Options options;
  options.args = {file};
  options.workDir = dir.path();
  // Settings of whoever runs the tests would change the colours, keys or scale and with them the
  // frames compared.
  options.unsetEnv = {"DUOVIEWCOLORS",   "DUOVIEWADAPTER", "DUOVIEWKEYS",      "WAYLAND_DISPLAY",
                      "SDL_VIDEODRIVER", "DUOVIEWSCALE",   "DUOVIEWCACHESIZE", "DUOVIEWWATCH"};
  options.env = display_testing::windowEnvironment(display);
  // A cache of the test's own lets it count the entries afterwards and leaves the user's cache
  // alone.
  options.env.emplace_back("XDG_CACHE_HOME", dir.file("cache"));
  // In these tests the snapshots mostly tell how far the viewer has come: a new one appears when
  // it waits for the user again.
  options.env.emplace_back("DUOVIEWSNAPSHOTS", dir.file("shots"));
  options.input = display_testing::StdinKind::devNull;
  return options;
}

TEST(LauncherWindow, AGeneratedStlIsShownAsDuoviewShowsItsFigureAndADroppedModelIsConverted) {
  if (const auto missing = display_testing::missingWindowTool()) GTEST_SKIP() << *missing << " is not installed";
  display_testing::XvfbServer server;
  ASSERT_TRUE(server.running()) << server.failure();
  TempDir dir;
  const std::string model = dir.file("tetra.stl");
  testing_support::writeFile(model, launcher_testing::tetrahedronStl(10));
  // The blank in the name shows that a path reaches the viewer and its title in one piece.
  const std::string tall = dir.file("tall tetra.stl");
  testing_support::writeFile(tall, launcher_testing::tetrahedronStl(10, 3));
  // Two frames: one at the wait that 6 answers, one at the wait that q answers. No keys, as for
  // the tall model, leave just the first of these.
  const std::vector<IndexedImage> expected = figconvFrames(dir, model, "6");
  const std::vector<IndexedImage> tallExpected = figconvFrames(dir, tall, "");
  // Fatal, since expected[1] is read further down.
  ASSERT_EQ(expected.size(), 2U);
  // If both models looked alike, the check after the drop would pass even with the old figure
  // still on the screen.
  ASSERT_NE(tallExpected[0].indices, expected[0].indices);

  BackgroundProcess run(testing_support::programPath("duoview-open"), launcherOptions(dir, server.display(), model));
  // The model's own name in the title.
  const auto window = display_testing::findViewerWindow(server.display(), model);
  ASSERT_TRUE(window.has_value()) << run.errors();
  // Gives the mismatches between the window on the screen and `frame`, 0 when they agree. It reads
  // *window, so it may be called only once the window is known to be there.
  const auto settled = [&](const IndexedImage& frame) {
    const long last = display_testing::settledMismatches(
        server.display(), dir.file("shot.ppm"),
        [&](const display_testing::RgbImage& shot) {
          return display_testing::doubledMismatches(shot, *window, frame);
        });
    return last;
  };
  // xdotool sends the key to the window that has the focus, so the focus is set first and --sync
  // waits until it has arrived. False means that xdotool failed.
  const auto press = [&](const std::string& key) {
    return display_testing::xdotool(server.display(), {"windowfocus", "--sync", window->id, "key", key}).has_value();
  };
  EXPECT_EQ(settled(expected[0]), 0);
  ASSERT_TRUE(press("6"));
  // Snapshot 1 belongs to the first wait; number 2 shows that 6 has been dealt with. Without this
  // wait the old picture might be compared.
  ASSERT_TRUE(display_testing::waitForFile(testing_support::snapshotPath(dir.file("shots"), 2)));
  EXPECT_EQ(settled(expected[1]), 0);

  ProcessOptions drop;
  drop.args = {window->id, tall};
  drop.env = {{"DISPLAY", server.display()}};
  const auto dropped = testing_support::runProcess(display_testing::dropFilesPath(), drop);
  ASSERT_EQ(dropped.exitCode, 0) << dropped.err;
  // The drop is answered by a new wait, the third: start, after 6, after the drop.
  ASSERT_TRUE(display_testing::waitForFile(testing_support::snapshotPath(dir.file("shots"), 3)));
  EXPECT_EQ(settled(tallExpected[0]), 0);
  // The line end is xdotool's own. A failed call gives an empty string, which cannot equal the
  // title.
  EXPECT_EQ(display_testing::xdotool(server.display(), {"getwindowname", window->id}).value_or(""),
            "duoview - " + tall + " - distance 10000 - zoom 1 - large steps - ? for keys\n");

  ASSERT_TRUE(press("q"));
  EXPECT_EQ(run.waitForExit(), 0) << run.errors();
  // Looked at after the exit, when nothing more can be written.
  EXPECT_EQ(run.errors(), "");
  // One figure for each of the two models. The reference figures lie beside the models and not in
  // the cache, so they do not count; each comparison adds 0 or 1.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("cache/duoview")))
    entries += entry.path().extension() == ".fig";
  EXPECT_EQ(entries, 2);
}

// duoview's own window takes a dropped model as duoview-open does, through
// the models module it loads for that.
TEST(LauncherWindow, AModelDroppedOnDuoviewIsConvertedAsTheLauncherDoes) {
  if (const auto missing = display_testing::missingWindowTool()) GTEST_SKIP() << *missing << " is not installed";
  display_testing::XvfbServer server;
  ASSERT_TRUE(server.running()) << server.failure();
  TempDir dir;
  const std::string model = dir.file("tetra.stl");
  testing_support::writeFile(model, launcher_testing::tetrahedronStl(10));
  const std::vector<IndexedImage> expected = figconvFrames(dir, model, "");
  // Starting on a finished figure leaves the dropped model as the one thing to convert.
  const std::string cube = std::string(DUOVIEW_SOURCE_DIR) + "/figures/cube.fig";

  BackgroundProcess run(testing_support::programPath("duoview"), launcherOptions(dir, server.display(), cube));
  const auto window = display_testing::findViewerWindow(server.display(), cube);
  ASSERT_TRUE(window.has_value()) << run.errors();
  // The cube's snapshot has to be there before the drop, so that number 2 is surely the dropped
  // model's.
  ASSERT_TRUE(display_testing::waitForFile(testing_support::snapshotPath(dir.file("shots"), 1)));
  ProcessOptions drop;
  drop.args = {window->id, model};
  drop.env = {{"DISPLAY", server.display()}};
  const auto dropped = testing_support::runProcess(display_testing::dropFilesPath(), drop);
  ASSERT_EQ(dropped.exitCode, 0) << dropped.err;
  ASSERT_TRUE(display_testing::waitForFile(testing_support::snapshotPath(dir.file("shots"), 2)));
  // The snapshot is compared by palette index first; the loop below then compares what the window
  // really shows.
  EXPECT_EQ(testing_support::readIndexedPng(testing_support::snapshotPath(dir.file("shots"), 2)).indices,
            expected[0].indices);
  // -1 means that no screenshot has been compared yet, so a run in which none can be taken fails
  // too.
  long last = -1;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  do {
    if (const auto shot = display_testing::screenshot(server.display(), dir.file("shot.ppm")))
      last = display_testing::doubledMismatches(*shot, *window, expected[0]);
    // The snapshot may be there before the window shows the picture, hence the repeated shots up
    // to the deadline.
    if (last != 0) std::this_thread::sleep_for(100ms);
  } while (last != 0 && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(last, 0);
  EXPECT_EQ(display_testing::xdotool(server.display(), {"getwindowname", window->id}).value_or(""),
            "duoview - " + model + " - distance 10000 - zoom 1 - large steps - ? for keys\n");
  ASSERT_TRUE(display_testing::xdotool(server.display(), {"windowfocus", "--sync", window->id, "key", "q"}));
  EXPECT_EQ(run.waitForExit(), 0) << run.errors();
  EXPECT_EQ(run.errors(), "");
}

// The id of a top-level window called `name`, once there is one; empty
// after 10 s. xwininfo, since xdotool does not match the UTF-8 name SDL
// gives a message window.
std::string windowNamed(const std::string& display, const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  do {
    ProcessOptions options;
    options.args = {"-root", "-children"};
    options.env = {{"DISPLAY", display}};
    // A call that lists no such window, for whatever reason, counts as not there yet and is
    // repeated.
    const auto tree = testing_support::runProcess("/usr/bin/xwininfo", options);
    std::istringstream lines(tree.out);
    // The quotes and the colon make the whole title match: for duoview-open, a window called
    // "duoview-open - x" is passed over.
    for (std::string line; std::getline(lines, line);)
      if (const auto at = line.find(" \"" + name + "\":"); at != std::string::npos) {
        // The id is the first word of the line; >> skips the indent before it.
        std::istringstream words(line);
        std::string id;
        words >> id;
        return id;
      }
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return "";
}

TEST(LauncherWindow, AModelThatCannotBeConvertedSaysWhyInASmallWindow) {
  if (const auto missing = display_testing::missingWindowTool()) GTEST_SKIP() << *missing << " is not installed";
  display_testing::XvfbServer server;
  ASSERT_TRUE(server.running()) << server.failure();
  TempDir dir;
  const std::string broken = dir.file("broken.stl");
  testing_support::writeFile(broken, "not a model");
  ProcessOptions figconv;
  figconv.args = {broken};
  // figconv's own exit code and message are the expectation, so its wording can change without
  // this test.
  const auto expected = testing_support::runProcess(testing_support::programPath("figconv"), figconv);
  ASSERT_NE(expected.exitCode, 0);

  BackgroundProcess run(testing_support::programPath("duoview-open"), launcherOptions(dir, server.display(), broken));
  const std::string box = windowNamed(server.display(), "duoview-open");
  ASSERT_FALSE(box.empty()) << run.errors();
  // No value means that the program still runs after half a second: it waits for the window to be
  // closed.
  EXPECT_FALSE(run.waitForExit(500ms).has_value()) << "ended before the message was read";
  // Closed as a window manager closes it.
  ProcessOptions close;
  close.args = {box};
  close.env = {{"DISPLAY", server.display()}};
  ASSERT_EQ(testing_support::runProcess(display_testing::closeWindowPath(), close).exitCode, 0);
  EXPECT_EQ(run.waitForExit(), expected.exitCode);
  EXPECT_EQ(run.errors(), expected.err);
  // No snapshot directory: the viewer never came to show a screen.
  EXPECT_FALSE(std::filesystem::exists(dir.file("shots")));
}

}  // namespace
