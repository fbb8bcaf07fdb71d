// The viewer run headless as a process on a given figure: its keys from a
// key file, its answers on standard input, every wait for input recorded as
// a snapshot. Shared by the bad-input tables.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/png_read.h"
#include "tests/support/process.h"

namespace hardening {

struct ViewerInput {
  std::string figurePath;
  std::string keys;                                      // bytes of the key file
  std::optional<std::string> answers;                    // standard input; none: /dev/null
  std::vector<std::pair<std::string, std::string>> env;  // added to the headless set-up
};

struct ViewerOutcome {
  testing_support::ProcessResult process;
  std::vector<std::string> snapshotPaths;  // screen-0001.png, ... in order
};

// Runs the viewer in `workDir` with its snapshots in a fresh directory
// below it (one per call).
ViewerOutcome runViewer(const std::string& workDir, const ViewerInput& input);

// What each wait of a run of `keys` shows, as the command loop waits: the
// first frame, then per key its frame, with a prompt wait before it for
// Enter, space and J. True marks a prompt wait, whose snapshot may show
// text. Help keys and extended keys are not used by these tables.
std::vector<bool> promptWaits(const std::string& keys);

std::set<int> pixelValues(const testing_support::IndexedImage& image);

// The bytes of each snapshot file.
std::vector<std::string> snapshotBytes(const ViewerOutcome& outcome);

}  // namespace hardening
