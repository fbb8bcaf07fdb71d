// Graphics set-up with the VGA-then-EGA fall-back, the screen values the
// frame maps points with, the colour file's palette, and closing graphics.
#pragma once

#include <cstdint>

#include "platform/screen/graphics.h"
#include "viewer/colour_file.h"

namespace viewer {

// Captured once at set-up.
struct ScreenGeometry {
  std::int16_t centreX = 0;  // getmaxx() / 2
  std::int16_t centreY = 0;  // getmaxy() / 2
  std::int16_t xAspect = 0;  // first value of getaspectratio
  std::int16_t yAspect = 0;  // second value of getaspectratio
};

// Opens 640 x 480 VGA, else 640 x 350 EGA, fills `geometry`, sets write
// mode 0 and loads the colour file found at `locations` if there is one.
// Returns false when neither mode opened; the caller then prints the
// "Requires EGA or VGA graphics card." message and ends with exit code 0.
bool setUpGraphics(platform::GraphicsKit& kit, ScreenGeometry& geometry, const ColourFileLocations& locations);

// The same with the colour file looked for where the process stands.
bool setUpGraphics(platform::GraphicsKit& kit, ScreenGeometry& geometry);

// Sets palette entries 0, 1, 4, 5 and 7 to show DAC registers of the same
// number, then loads the registers 0, 4, 1, 5 and 7 from the file.
void loadColours(figure::TextInput& colourFile, platform::GraphicsKit& kit);

// Reads red, green and blue and sets DAC register `reg` to their low 8
// bits. A component that could not be read keeps the register's default
// colour component, so a short or broken file never blacks out a picture.
void loadDacRegister(ColourStream& colourStream, std::int16_t reg, platform::GraphicsKit& kit);

// Leaves graphics.
void closeGraphics(platform::GraphicsKit& kit);

}  // namespace viewer
