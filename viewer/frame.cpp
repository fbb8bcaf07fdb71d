#include "viewer/frame.h"

#include "figure/figure.h"
#include "viewer/batch_projection.h"
#include "viewer/trunc16.h"

namespace viewer {

namespace {

constexpr std::uint8_t caseBit = 0x20;  // cleared, it makes "l" "L" and "m" "M"
constexpr std::uint8_t allPlanes = 0x0F;

std::int16_t passColour(int pass) { return pass == 1 ? 4 : 1; }

// The colour number doubles as the Map Mask: bit k enables plane k.
void setMapMask(platform::GraphicsKit& kit, std::uint8_t mask) {
  kit.outportb(platform::sequencerIndexPort, platform::mapMaskIndex);
  kit.outportb(platform::sequencerDataPort, mask);
}

std::int16_t mapCoordinate(std::int16_t scale, float value, std::int16_t centre) {
  using ld = long double;
  const float mapped = static_cast<float>(
      static_cast<ld>(scale) * static_cast<ld>(value) / static_cast<ld>(screenDivisor) + static_cast<ld>(centre));
  return trunc16(mapped);
}

}  // namespace

ScreenPoint mapToScreen(PicturePoint p, const ScreenGeometry& geometry) {
  return {mapCoordinate(geometry.yAspect, p.x, geometry.centreX),
          mapCoordinate(geometry.xAspect, p.y, geometry.centreY)};
}

void plotScreenPoint(FrameTarget& target, ScreenPoint screen, std::int8_t command, int pass) {
  const auto code = static_cast<std::uint8_t>(static_cast<std::uint8_t>(command) & ~caseBit);
  if (code == 'L') {
    const std::int16_t colour = passColour(pass);
    if (colour != target.currentColour) {
      target.kit.setcolor(colour);
      target.currentColour = colour;
    }
    setMapMask(target.kit, static_cast<std::uint8_t>(colour));
    target.kit.lineto(screen.x, screen.y);
    setMapMask(target.kit, allPlanes);
  } else if (code == 'M') {
    target.kit.moveto(screen.x, screen.y);
  }
}

void plotPicturePoint(FrameTarget& target, PicturePoint p, std::int8_t command, int pass) {
  plotScreenPoint(target, mapToScreen(p, target.geometry), command, pass);
}

const figure::FigurePoint* drawPoint(FrameTarget& target, const figure::FigurePoint& point, std::int16_t eyeOffset,
                                     int pass) {
  const PicturePoint p = projectPoint(point, eyeOffset, target.view, target.pen);
  plotPicturePoint(target, p, point.command, pass);
  return point.next;
}

// The passes draw through ScreenProjector (batch_projection.h), which
// computes in double precision and keeps a pixel only where it has proved
// it equal to drawPoint's extended-precision one, recomputing the others
// that way; the frames are the same bit for bit.
void drawPass(FrameTarget& target, const figure::Figure& figure, std::int16_t eyeOffset, int pass) {
  const ScreenProjector projector(target.view, eyeOffset, target.geometry);
  // A batch at a time, so that the processor overlaps the arithmetic of
  // consecutive points; the drawing keeps the list order.
  ScreenProjector::Batch batch;
  for (const figure::FigurePoint* point = figure.firstPoint; point != nullptr;) {
    point = projector.projectBatch(point, target.pen, batch);
    for (std::size_t i = 0; i < batch.count; ++i) plotScreenPoint(target, batch.screen[i], batch.command[i], pass);
  }
}

void drawFrame(const figure::Figure& figure, const ViewState& view, PenPosition& pen, const ScreenGeometry& geometry,
               std::int16_t& currentColour, platform::GraphicsKit& kit) {
  FrameTarget target{view, pen, geometry, currentColour, kit};
  kit.cleardevice();
  drawPass(target, figure, trunc16(view.eyeHalfSeparation), 1);
  // The float is negated before it is converted.
  drawPass(target, figure, trunc16(-view.eyeHalfSeparation), 2);
}

}  // namespace viewer
