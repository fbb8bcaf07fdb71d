// The two programs run the way most process tests run them: the viewer
// headless on a figure, its keys from a key file, its answers on standard
// input and every wait for input recorded as a snapshot; loopgen with its
// answers on standard input.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/png_read.h"
#include "tests/support/process.h"

namespace testing_support {

struct ViewerInput {
  std::string figurePath;                                // the viewer's one argument
  std::string keys;                                      // bytes of the key file
  std::optional<std::string> answers;                    // standard input; none: the test's own
  std::vector<std::pair<std::string, std::string>> env;  // over the headless set-up (a later value wins)
  bool answersKeptOpen = false;                          // the answers' pipe stays open after them
  std::chrono::milliseconds timeout{60000};              // a thousand snapshots under the sanitizers
  std::string program = "duoview";                       // a build of the viewer in the binary directory
};

struct ViewerOutcome {
  ProcessResult process;
  std::string snapshotDir;                 // the fresh directory DUOVIEWSNAPSHOTS named
  std::vector<std::string> snapshotPaths;  // screen-0001.png, ... found there, in order
};

// Runs the viewer in `workDir` with its key file and snapshots fresh below
// it (one set per call), no colour file and the default adapter.
ViewerOutcome runViewer(const std::string& workDir, const ViewerInput& input);

// `dir`/screen-NNNN.png, the name the viewer gives its snapshot `number`.
std::string snapshotPath(const std::string& dir, int number);

// Each snapshot decoded; one that cannot be read is a test failure.
std::vector<IndexedImage> readSnapshots(const ViewerOutcome& outcome);

// The bytes of each snapshot file.
std::vector<std::string> snapshotBytes(const ViewerOutcome& outcome);

std::set<int> pixelValues(const IndexedImage& image);

// Runs loopgen with `answers` on standard input (none: standard input
// closed) and `args` after its name.
ProcessResult runLoopgen(std::optional<std::string> answers, const std::vector<std::string>& args = {},
                         const std::string& workDir = {});

}  // namespace testing_support
