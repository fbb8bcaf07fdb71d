// The window code is a module loaded only when a window is wanted: a run
// without a window never loads SDL, and a program that cannot find the
// module behaves as one that cannot open a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/display.h"
#include "tests/support/process.h"

namespace {

using display_testing::probePath;
using testing_support::ProcessOptions;
using testing_support::TempDir;

// Every library the dynamic loader opened during the run, as its trace
// files tell (one per process).
std::string loaderTrace(const TempDir& dir) {
  std::string trace;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().filename().string().rfind("ld-trace", 0) == 0)
      trace += testing_support::readFile(entry.path().string());
  return trace;
}

ProcessOptions tracedRun(const TempDir& dir, std::vector<std::pair<std::string, std::string>> env) {
  ProcessOptions options;
  options.args = {"open", "draw", "key"};
  options.env = std::move(env);
  options.env.emplace_back("LD_DEBUG", "files");
  options.env.emplace_back("LD_DEBUG_OUTPUT", dir.file("ld-trace"));
  options.env.emplace_back("DUOVIEWKEYS", dir.file("keys"));
  options.unsetEnv = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "DUOVIEWSNAPSHOTS", "DUOVIEWADAPTER"};
  testing_support::writeFile(dir.file("keys"), "q");
  return options;
}

TEST(WindowModule, AHeadlessRunNeverLoadsTheWindowLibraries) {
  TempDir dir;
  const auto result = testing_support::runProcess(probePath(), tracedRun(dir, {{"DUOVIEWDISPLAY", "headless"}}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "mode 640 480\nDisplay probe 0123456789\nkey 113\n");
  const std::string trace = loaderTrace(dir);
  ASSERT_NE(trace.find("libstdc++"), std::string::npos) << "no loader trace was written";
  EXPECT_EQ(trace.find("libSDL2"), std::string::npos);
  EXPECT_EQ(trace.find("duoview-window"), std::string::npos);
}

TEST(WindowModule, AWindowRunLoadsTheModuleAndSdl) {
  if (const auto missing = display_testing::missingWindowTool()) GTEST_SKIP() << *missing << " is not installed";
  display_testing::XvfbServer server;
  ASSERT_TRUE(server.running()) << server.failure();
  TempDir dir;
  const auto result =
      testing_support::runProcess(probePath(), tracedRun(dir, display_testing::windowEnvironment(server.display())));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "mode 640 480\nDisplay probe 0123456789\nkey 113\n");
  const std::string trace = loaderTrace(dir);
  EXPECT_NE(trace.find("duoview-window"), std::string::npos);
  EXPECT_NE(trace.find("libSDL2"), std::string::npos);
}

// A copy of the program away from the build tree has no module beside it:
// with a display that works for the original, the mode fails as it does
// without any display, with one line naming what could not be loaded.
TEST(WindowModule, WithoutTheModuleTheModeFailsAsWithoutADisplay) {
  if (const auto missing = display_testing::missingWindowTool()) GTEST_SKIP() << *missing << " is not installed";
  display_testing::XvfbServer server;
  ASSERT_TRUE(server.running()) << server.failure();
  TempDir dir;
  const std::string copy = dir.file("display_probe");
  std::filesystem::copy_file(probePath(), copy);

  ProcessOptions options;
  options.args = {"open", "key"};
  options.env = display_testing::windowEnvironment(server.display());
  options.env.emplace_back("DUOVIEWKEYS", dir.file("keys"));
  options.unsetEnv = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "DUOVIEWSNAPSHOTS", "DUOVIEWADAPTER"};
  testing_support::writeFile(dir.file("keys"), "q");

  const auto original = testing_support::runProcess(probePath(), options);
  ASSERT_EQ(original.exitCode, 0) << original.err;
  EXPECT_EQ(original.out, "mode 640 480\nkey 113\n");

  const auto moved = testing_support::runProcess(copy, options);
  EXPECT_EQ(moved.exitCode, 0);
  EXPECT_EQ(moved.out, "no graphics\nkey 113\n");
  EXPECT_EQ(std::count(moved.err.begin(), moved.err.end(), '\n'), 1) << moved.err;
  EXPECT_EQ(moved.err.rfind("duoview: cannot open a window: " + dir.path() + "/", 0), 0u) << moved.err;
  EXPECT_NE(moved.err.find("duoview-window.so"), std::string::npos) << moved.err;
  EXPECT_NE(moved.err.find("; DUOVIEWDISPLAY=headless runs without a window\n"), std::string::npos) << moved.err;
}

}  // namespace
