/*
 * Walks the keys up to the first q, Esc or Ctrl-C, which adds no wait: "j6q" gives false, true,
 * false, false.
 */
#include "tests/hardening/prompt_waits.h"

namespace hardening {

std::vector<bool> promptWaits(const std::string& keys) {
  std::vector<bool> waits{false};
  for (const char key : keys) {
    if (key == 'q' || key == 'Q' || key == '\x1b' || key == '\x03') break;
    if (key == '\r' || key == ' ' || key == 'j' || key == 'J') waits.push_back(true);
    waits.push_back(false);
  }
  return waits;
}

}  // namespace hardening
