// Any colour file sets the five anaglyph registers to 6-bit colours and
// leaves the rest of the palette alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/screen/graphics.h"
#include "viewer/display_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::GraphicsKit kit(platform::Adapter::vga);
  int driver = platform::vgaDriver;
  int mode = platform::vgaHiMode;
  kit.initgraph(&driver, &mode, "");
  if (kit.graphresult() != platform::grOk) std::abort();
  // Taken after initgraph and before loadColours, so any difference found below comes from reading
  // the colour file. The kit is built anew for each input, so no palette carries over between
  // runs.
  const auto before = kit.shownColours();
  figure::TextInput input(std::string_view(reinterpret_cast<const char*>(data), size));
  viewer::loadColours(input, kit);
  const auto after = kit.shownColours();
  for (int entry = 0; entry < 16; ++entry) {
    const auto& c = after[static_cast<std::size_t>(entry)];
    if (c.red > 63 || c.green > 63 || c.blue > 63) std::abort();
    // Entry 5 is 1 | 4, the value of a pixel set by both pictures. The other eleven entries must
    // equal their earlier values exactly.
    const bool anaglyphEntry = entry == 0 || entry == 1 || entry == 4 || entry == 5 || entry == 7;
    if (!anaglyphEntry && !(c == before[static_cast<std::size_t>(entry)])) std::abort();
  }
  return 0;
}
