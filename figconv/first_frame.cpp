/*
 * Builds a figure in memory from the placed points, draws a single frame of it on an emulated VGA
 * screen, then scans that screen pixel by pixel. The scan fills the lit count, the bounding box
 * and the tile counts together. The share of lit pixels is worked out later, on request, from the
 * count and the box.
 */
#include "figconv/first_frame.h"

#include <cmath>

#include "figure/figure.h"
#include "platform/screen/graphics.h"
#include "viewer/display_setup.h"
#include "viewer/frame.h"
#include "viewer/view_state.h"

namespace figconv {

double FrameMeasure::litShare() const {
  const double box = static_cast<double>(width()) * static_cast<double>(height());
  return box > 0 ? static_cast<double>(lit) / box : 0;
}

FrameMeasure measureFirstFrame(const std::vector<PlacedPoint>& points, std::int32_t distance, double magnification,
                               bool reals) {
  figure::Figure figure;
  figure.storage.reserve(points.size());
  // What the loader reads back from the written text: integers, or the
  // written doubles as floats.
  auto readBack = [reals](double value) { return static_cast<float>(reals ? value : std::nearbyint(value)); };
  for (const PlacedPoint& point : points)
    figure.storage.push_back({readBack(point.position.x), readBack(point.position.y), readBack(point.position.z),
                              static_cast<std::int8_t>(point.command), nullptr});
  figure::linkPoints(figure);
  // The count is 16-bit, so it stops at 32767 while the storage keeps every point: 40000 points
  // give a count of 32767.
  figure.pointCount = static_cast<std::int16_t>(std::min<std::size_t>(points.size(), 32767));
  figure.distance = static_cast<float>(distance);
  figure.magnification = static_cast<float>(magnification);

  platform::GraphicsKit kit(platform::Adapter::vga);
  viewer::ScreenGeometry geometry;
  // No colour file: colours do not change which pixels are lit.
  viewer::setUpGraphics(kit, geometry, viewer::ColourFileLocations{"", std::nullopt});
  viewer::ViewState view;
  viewer::initTurnSines(view);
  viewer::takeFigureView(view, figure);
  viewer::resetOrientation(view);
  viewer::PenPosition pen;
  std::int16_t currentColour = 0;
  viewer::drawFrame(figure, view, pen, geometry, currentColour, kit);

  const platform::PlanarScreen& screen = kit.screen();
  FrameMeasure measure;
  // Left and top start past the last pixel, right and bottom at -1, so the first lit pixel sets
  // all four and a blank screen keeps right < left.
  measure.left = screen.width();
  measure.top = screen.height();
  // Rounded up so a partial tile at the edge counts: 650 pixels give 665 / 16 = 41 columns.
  measure.tileColumns = (screen.width() + frameTileSize - 1) / frameTileSize;
  const int tileRows = (screen.height() + frameTileSize - 1) / frameTileSize;
  measure.tiles.assign(static_cast<std::size_t>(measure.tileColumns) * static_cast<std::size_t>(tileRows), 0);
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x) {
      if (screen.pixel(x, y) == 0) continue;
      ++measure.lit;
      measure.left = std::min(measure.left, x);
      measure.right = std::max(measure.right, x);
      measure.top = std::min(measure.top, y);
      measure.bottom = std::max(measure.bottom, y);
      // With 40 columns, pixel (35, 20) falls in tile 1 * 40 + 2 = 42.
      ++measure.tiles[static_cast<std::size_t>(y / frameTileSize) * static_cast<std::size_t>(measure.tileColumns) +
                      static_cast<std::size_t>(x / frameTileSize)];
    }
  return measure;
}

}  // namespace figconv
