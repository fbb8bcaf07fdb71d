/*
 * Opens a graphics mode, measures the screen in it, then passes the colour file's triples to the
 * DAC registers. The mode comes first because the size and aspect are those of the open mode. One
 * ColourStream serves all five registers, so a failed read in one leaves the rest on their
 * defaults.
 */
#include "viewer/display_setup.h"

#include <array>

namespace viewer {

namespace {

bool openMode(platform::GraphicsKit& kit, int driver, int mode) {
  kit.initgraph(&driver, &mode, "");
  return kit.graphresult() == platform::grOk;
}

std::uint8_t lowByte(std::int16_t value) { return static_cast<std::uint8_t>(static_cast<std::uint16_t>(value)); }

}  // namespace

bool setUpGraphics(platform::GraphicsKit& kit, ScreenGeometry& geometry, const ColourFileLocations& locations) {
  kit.registerbgidriver();
  if (!openMode(kit, platform::vgaDriver, platform::vgaHiMode) &&
      !openMode(kit, platform::egaDriver, platform::egaHiMode))
    return false;

  // Integer division rounds down: a largest x of 639 gives 319.
  geometry.centreX = static_cast<std::int16_t>(kit.getmaxx() / 2);
  geometry.centreY = static_cast<std::int16_t>(kit.getmaxy() / 2);
  int xAspect = 0;
  int yAspect = 0;
  kit.getaspectratio(&xAspect, &yAspect);
  geometry.xAspect = static_cast<std::int16_t>(xAspect);
  geometry.yAspect = static_cast<std::int16_t>(yAspect);
  kit.setwritemode(0);

  std::FILE* file = openColourFile(locations);
  if (file == nullptr) return true;  // no colour file: the kit's default colours, silently
  {
    // The inner block ends the reader's life before the file under it is closed.
    figure::TextInput input(file);
    loadColours(input, kit);
  }
  std::fclose(file);
  return true;
}

bool setUpGraphics(platform::GraphicsKit& kit, ScreenGeometry& geometry) {
  return setUpGraphics(kit, geometry, colourFileLocationsFromEnvironment());
}

void loadColours(figure::TextInput& colourFile, platform::GraphicsKit& kit) {
  // Background, first picture, second picture, overlap, entry 7: the order
  // of the triples in the file.
  static constexpr std::array<std::int16_t, 5> registers = {0, 4, 1, 5, 7};
  for (const int entry : {0, 1, 4, 5, 7}) kit.setpalette(entry, entry);
  ColourStream stream(colourFile);
  // With four numbers in the file, register 0 is read whole, register 4 gets only its red, and all
  // else stays default.
  for (const std::int16_t reg : registers) loadDacRegister(stream, reg, kit);
}

void loadDacRegister(ColourStream& colourStream, std::int16_t reg, platform::GraphicsKit& kit) {
  const platform::Rgb6 fallback = platform::defaultDacRegister(lowByte(reg));
  const auto component = [&colourStream](std::uint8_t defaultValue) {
    const auto number = colourStream.readNumber();
    // Out-of-range numbers wrap: 300 is passed on as 44, -1 as 255.
    return number ? lowByte(*number) : defaultValue;
  };
  // Separate statements fix the reading order, which function arguments would leave unspecified.
  const std::uint8_t red = component(fallback.red);
  const std::uint8_t green = component(fallback.green);
  const std::uint8_t blue = component(fallback.blue);
  kit.setDacRegister(static_cast<std::uint16_t>(reg), red, green, blue);
}

void closeGraphics(platform::GraphicsKit& kit) { kit.closegraph(); }

}  // namespace viewer
