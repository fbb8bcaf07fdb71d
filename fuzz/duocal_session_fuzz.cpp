// duocal on any start file and any keys: the input up to its first 0xFF
// byte is the start file (read by the viewer's reader, searched for the
// glasses), the rest the key codes. Every palette stays within the DAC,
// the overlap stays derived, and the file written names the glasses on its
// one comment line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "duocal/calibration.h"
#include "platform/screen/graphics.h"
#include "viewer/display_setup.h"

namespace {

bool withinDac(const platform::Rgb6& c) { return c.red <= 63 && c.green <= 63 && c.blue <= 63; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = std::min(bytes.find('\xFF'), bytes.size());
  const std::string_view startFile = bytes.substr(0, split);
  const std::string_view keys = split < bytes.size() ? bytes.substr(split + 1) : std::string_view();

  platform::GraphicsKit kit(platform::Adapter::vga);
  int driver = platform::vgaDriver;
  int mode = platform::vgaHiMode;
  kit.initgraph(&driver, &mode, "");
  figure::TextInput input(startFile);
  viewer::loadColours(input, kit);
  const auto shown = kit.shownColours();
  duocal::Session session({shown[0], shown[4], shown[1], shown[5], shown[7]});
  const std::string glasses = duocal::glassesNamedIn(startFile).value_or("red/blue");
  if (glasses.find('\n') != std::string::npos) std::abort();
  for (const char key : keys) {
    session.key(static_cast<unsigned char>(key));
    const duocal::Palette& p = session.palette();
    if (!withinDac(p.background) || !withinDac(p.left) || !withinDac(p.right) || !withinDac(p.text)) std::abort();
    if (!(p.overlap == duocal::derivedOverlap(p.left, p.right))) std::abort();
  }
  const std::string text = duocal::colourFileText(session.palette(), glasses);
  // Fifteen numbers, a blank line, and the comment as the last line.
  if (std::count(text.begin(), text.end(), '\n') != 7) std::abort();
  return 0;
}
