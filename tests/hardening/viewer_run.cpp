/*
 * Runs the viewer once per call on a key file and a snapshot directory of its own, then collects
 * what it left behind. promptWaits works out from the same keys which of those snapshots show a
 * prompt, so its list lines up index by index with snapshotPaths.
 */
#include "tests/hardening/viewer_run.h"

#include <atomic>
#include <cstdio>
#include <filesystem>

namespace hardening {

ViewerOutcome runViewer(const std::string& workDir, const ViewerInput& input) {
  // The number is shared by the whole process, so calls with the same workDir never mix their
  // snapshots.
  static std::atomic<int> runs{0};
  const std::string tag = std::to_string(++runs);
  const std::string keyFile = workDir + "/keys-" + tag;
  const std::string shots = workDir + "/shots-" + tag;
  testing_support::writeFile(keyFile, input.keys);

  testing_support::ProcessOptions options;
  options.args = {input.figurePath};
  options.stdinData = input.answers;
  options.env = {{"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWKEYS", keyFile}, {"DUOVIEWSNAPSHOTS", shots}};
  options.env.insert(options.env.end(), input.env.begin(), input.env.end());
  options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER"};
  options.workDir = workDir;
  options.timeout = std::chrono::seconds(60);  // a thousand snapshots under the sanitizers

  ViewerOutcome outcome{testing_support::runProcess(testing_support::programPath("duoview"), options), {}};
  // The first missing number ends the list; a run that drew nothing gives an empty one.
  for (int i = 1;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/screen-%04d.png", i);
    if (!std::filesystem::exists(shots + name)) break;
    outcome.snapshotPaths.push_back(shots + name);
  }
  return outcome;
}

std::vector<bool> promptWaits(const std::string& keys) {
  std::vector<bool> waits{false};
  for (const char key : keys) {
    if (key == 'q' || key == 'Q' || key == '\x1b' || key == '\x03') break;
    // Traced for "\rq": the first frame gives false, Enter adds true and false, q ends it, so
    // three waits.
    if (key == '\r' || key == ' ' || key == 'j' || key == 'J') waits.push_back(true);
    waits.push_back(false);
  }
  return waits;
}

std::set<int> pixelValues(const testing_support::IndexedImage& image) {
  return {image.indices.begin(), image.indices.end()};
}

std::vector<std::string> snapshotBytes(const ViewerOutcome& outcome) {
  std::vector<std::string> bytes;
  for (const auto& path : outcome.snapshotPaths) bytes.push_back(testing_support::readFile(path));
  return bytes;
}

}  // namespace hardening
