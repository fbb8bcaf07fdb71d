/*
 * Prepares option sets for runProcess and gathers what the viewer leaves on disk. runViewer writes
 * the key file, runs the viewer and lists its snapshots; readSnapshots and snapshotBytes open
 * those paths later, so the working directory must outlive them.
 */
#include "tests/support/program_runs.h"

#include <atomic>
#include <cstdio>
#include <filesystem>

namespace testing_support {

ViewerOutcome runViewer(const std::string& workDir, const ViewerInput& input) {
  // Numbers the calls within this process, so two runs in one directory use keys-1 and shots-1,
  // then keys-2 and shots-2.
  static std::atomic<int> runs{0};
  const std::string tag = std::to_string(++runs);
  const std::string keyFile = workDir + "/keys-" + tag;
  const std::string shots = workDir + "/shots-" + tag;
  writeFile(keyFile, input.keys);

  ProcessOptions options;
  options.args = {input.figurePath};
  options.stdinData = input.answers;
  options.stdinKeptOpen = input.answersKeptOpen;
  options.env = {{"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWKEYS", keyFile}, {"DUOVIEWSNAPSHOTS", shots}};
  // Later entries overwrite earlier ones, and execInChild unsets before it sets, so input.env can
  // even bring back a name from unsetEnv.
  options.env.insert(options.env.end(), input.env.begin(), input.env.end());
  options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER"};
  options.workDir = workDir;
  options.timeout = input.timeout;

  ViewerOutcome outcome{runProcess(programPath(input.program), options), shots, {}};
  // Stops at the first missing number: with 1, 2 and 4 present, only 1 and 2 are listed.
  for (int i = 1;; ++i) {
    const std::string path = snapshotPath(shots, i);
    if (!std::filesystem::exists(path)) break;
    outcome.snapshotPaths.push_back(path);
  }
  return outcome;
}

// Pads to at least four digits: 7 gives /screen-0007.png, 12345 gives /screen-12345.png.
std::string snapshotPath(const std::string& dir, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "/screen-%04d.png", number);
  return dir + name;
}

std::vector<IndexedImage> readSnapshots(const ViewerOutcome& outcome) {
  std::vector<IndexedImage> images;
  for (const auto& path : outcome.snapshotPaths) images.push_back(readIndexedPng(path));
  return images;
}

std::vector<std::string> snapshotBytes(const ViewerOutcome& outcome) {
  std::vector<std::string> bytes;
  for (const auto& path : outcome.snapshotPaths) bytes.push_back(readFile(path));
  return bytes;
}

std::set<int> pixelValues(const IndexedImage& image) { return {image.indices.begin(), image.indices.end()}; }

ProcessResult runLoopgen(std::optional<std::string> answers, const std::vector<std::string>& args,
                         const std::string& workDir) {
  ProcessOptions options;
  options.args = args;
  options.stdinData = std::move(answers);
  // Asks options.stdinData, because `answers` has been moved from.
  options.stdinClosed = !options.stdinData;
  options.workDir = workDir;
  return runProcess(programPath("loopgen"), options);
}

}  // namespace testing_support
