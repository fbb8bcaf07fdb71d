// What the bad-input tables expect of a viewer run's waits.
#pragma once

#include <string>
#include <vector>

namespace hardening {

// What each wait of a run of `keys` shows, as the command loop waits: the
// first frame, then per key its frame, with a prompt wait before it for
// Enter, space and J. True marks a prompt wait, whose snapshot may show
// text. Help keys and extended keys are not used by these tables.
std::vector<bool> promptWaits(const std::string& keys);

}  // namespace hardening
