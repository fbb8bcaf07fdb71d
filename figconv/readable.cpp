#include "figconv/readable.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "figconv/figconv.h"
#include "figconv/reduce.h"

namespace figconv {

Drawing drawingOf(Model model, const EdgeChoice& edges, std::optional<Vec3> outlineSeenFrom) {
  Drawing drawing{std::make_shared<const Model>(std::move(model)), {}, {}};
  drawing.graph = buildGraph(*drawing.model, edges, outlineSeenFrom);
  drawing.strokes = coverWithStrokes(drawing.graph);
  return drawing;
}

Drawing drawingOf(std::shared_ptr<const Model> model, DrawGraph graph) {
  Drawing drawing{std::move(model), std::move(graph), {}};
  drawing.strokes = coverWithStrokes(drawing.graph);
  return drawing;
}

std::vector<PlacedPoint> strokePoints(const Drawing& drawing) {
  std::vector<PlacedPoint> points;
  points.reserve(drawing.strokes.pointCount);
  const DrawGraph& graph = drawing.graph;
  std::uint32_t step = 0;
  for (std::size_t s = 0; s < drawing.strokes.ends.size(); ++s) {
    points.push_back({graph.junctions[drawing.strokes.starts[s]], 'M'});
    for (; step < drawing.strokes.ends[s]; ++step) {
      const Step& along = drawing.strokes.steps[step];
      const Link& link = graph.links[along.link];
      if (link.begin == noPolyline) {
        points.push_back({graph.junctions[along.reversed ? link.from : link.to], 'L'});
        continue;
      }
      // The polyline's first point is where the pen already is.
      const std::size_t count = link.end - link.begin;
      for (std::size_t i = 1; i < count; ++i) {
        const std::size_t at = along.reversed ? link.end - 1 - i : link.begin + i;
        points.push_back({drawing.model->positions[graph.polylinePoints[at]], 'L'});
      }
    }
  }
  return points;
}

bool readableFrame(const FrameMeasure& frame) {
  return frame.litShare() <= readableLitShare ||
         frame.lit <= 4 * static_cast<std::size_t>(frame.width() + frame.height());
}

bool keepsOutline(const FrameMeasure& full, const FrameMeasure& candidate) {
  if (candidate.width() * 10 < full.width() * 9 || candidate.height() * 10 < full.height() * 9) return false;
  const int columns = full.tileColumns;
  const int rows = columns > 0 ? static_cast<int>(full.tiles.size()) / columns : 0;
  auto litIn = [columns](const FrameMeasure& frame, int x, int y) {
    return x >= 0 && y >= 0 && x < columns && frame.tiles[static_cast<std::size_t>(y * columns + x)] > 0;
  };
  const auto tilesApart = [](int pixels) {
    return static_cast<int>(std::lround(static_cast<double>(pixels) / frameTileSize));
  };
  const int shiftX = tilesApart(candidate.left - full.left);
  const int shiftY = tilesApart(candidate.top - full.top);
  std::size_t outline = 0;
  std::size_t kept = 0;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) {
      if (!litIn(full, x, y)) continue;
      const bool inner = y > 0 && y + 1 < rows && litIn(full, x - 1, y) && litIn(full, x + 1, y) &&
                         litIn(full, x, y - 1) && litIn(full, x, y + 1);
      if (inner) continue;
      ++outline;
      // Each drawing is fitted to its own bounding sphere, so the two
      // pictures may stand apart: compared with their boxes' corners laid
      // together, and a neighbouring square counts.
      bool near = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int cy = y + shiftY + dy;
          near = near || (cy >= 0 && cy < rows && litIn(candidate, x + shiftX + dx, cy));
        }
      kept += near ? 1 : 0;
    }
  return outline > 0 && kept * 4 >= outline * 3;
}

namespace {

struct Tried {
  Drawing drawing;
  FrameMeasure frame;
};

Tried tried(Drawing drawing, const FrameOfPoints& frameOf) {
  FrameMeasure frame = frameOf(strokePoints(drawing));
  return {std::move(drawing), std::move(frame)};
}

bool readable(const Tried& candidate, std::size_t pointBudget) {
  return candidate.drawing.strokes.pointCount <= pointBudget && readableFrame(candidate.frame);
}

// Feature edges are worth drawing when they form lines: a crease or an
// outline runs along many edges, while a noisy surface's creases are specks
// of one or two edges each. And the creases must be most of the drawing: a
// smooth surface's outline alone would show a disc for a ball.
bool runsInLines(const Drawing& drawing) {
  const std::size_t strokes = drawing.strokes.ends.size();
  const std::size_t segments = drawing.graph.segmentCount;
  return strokes > 0 && segments >= 4 * strokes && drawing.graph.outlineCount * 2 <= segments;
}

std::string simplifiedText(const Model& original, const Model& reduced) {
  if (original.faceCount() > 0) {
    std::string text = "simplified to " + withThousands(reduced.faceCount()) + " faces";
    if (original.lineCount() > 0) text += " and thinned lines";
    return text;
  }
  return "lines thinned to " + withThousands(reduced.lineIndices.size()) + " points";
}

}  // namespace

ReadableDrawing readableDrawing(Model input, std::size_t pointBudget, const FrameOfPoints& frameOf,
                                const EyeOfPoints& eyeOf) {
  const auto model = std::make_shared<const Model>(std::move(input));
  // Welded and grouped once for every choice below and the simplifier.
  std::optional<EdgeTable> table(std::in_place, *model, model->faceCount() > 0);
  // A figure of every edge has a move for each stroke besides.
  const bool everyEdgeFits = table->segmentCount() < pointBudget;
  const bool large = model->faceCount() >= largeMeshFaces && !everyEdgeFits;
  std::optional<Reducer> reducer;
  auto firstReduction = [&](std::size_t everyEdgePoints) {
    if (!reducer) reducer.emplace(*model, table->junctions(), table->faceCorners());
    const double toFit =
        0.97 * static_cast<double>(pointBudget) / static_cast<double>(std::max<std::size_t>(1, everyEdgePoints));
    return tried(drawingOf(reducer->reduced(std::min(1.0, toFit)), EdgeChoice{}), frameOf);
  };

  // What the other choices must keep of the picture, and where the first
  // view's eyes are: every edge, or for a large mesh its simplification,
  // which is then the first try of the last step too.
  std::optional<Tried> reduced;
  Tried reference;
  if (large) {
    // The points every edge would take: its segments and a move for each
    // trail between odd junctions.
    reduced = firstReduction(table->segmentCount() + std::max<std::size_t>(1, table->oddJunctionCount() / 2));
    reference = *reduced;
  }
  // A simplification that kept nothing (faces of zero area) shows no outline.
  if (!large || reference.drawing.graph.segmentCount == 0) {
    reference = tried(drawingOf(model, table->graph(EdgeChoice{EdgeSelection::all})), frameOf);
    if (readable(reference, pointBudget)) return {std::move(reference.drawing), "", std::move(reference.frame)};
  }

  if (model->faceCount() > 0) {
    // A round part's outline is no crease; the first view's is added, so
    // that a cylinder keeps its sides.
    const Vec3 eye = eyeOf(strokePoints(reference.drawing));
    const FeatureGraphs features(*table, {20.0, 30.0, 40.0, 50.0, 60.0}, eye);
    for (std::size_t k = 0; k < features.degrees().size(); ++k) {
      const double degrees = features.degrees()[k];
      // The same graph as the angle before gives the same drawing, which failed.
      if (!features.differsFromPrevious(k)) continue;
      // Each segment is a point of its own: too many are never readable,
      // and drawing them would only say so.
      DrawGraph graph = features.graph(k);
      if (graph.segmentCount >= pointBudget) continue;
      Tried feature = tried(drawingOf(model, std::move(graph)), frameOf);
      if (!runsInLines(feature.drawing) || !keepsOutline(reference.frame, feature.frame)) continue;
      if (!readable(feature, pointBudget)) continue;
      return {std::move(feature.drawing),
              "feature edges (" + withThousands(static_cast<std::size_t>(degrees)) + " degrees) and outline",
              std::move(feature.frame)};
    }
  }

  // The largest share of the detail that is readable, by bisection on a
  // logarithmic scale: density falls steadily, if not exactly, with detail.
  // The first try fits the point budget; the finer steps simplify that one
  // further, which is many times faster than starting from the input each
  // time and looks as good.
  Tried best = reduced ? std::move(*reduced) : firstReduction(reference.drawing.strokes.pointCount);
  reducer.reset();
  table.reset();
  if (!readable(best, pointBudget)) {
    const std::shared_ptr<const Model> base = best.drawing.model;
    const Reducer further(*base);
    auto attempt = [&](double fraction) { return tried(drawingOf(further.reduced(fraction), EdgeChoice{}), frameOf); };
    const std::size_t detail = std::max<std::size_t>(1, base->faceCount() + base->lineIndices.size());
    double low = std::min(1.0, 24.0 / static_cast<double>(detail));
    double high = 1;
    Tried sparsest = attempt(low);
    const bool lowReadable = readable(sparsest, pointBudget);
    best = std::move(sparsest);
    if (lowReadable)
      for (int step = 0; step < 9; ++step) {
        const double middle = std::sqrt(low * high);
        Tried candidate = attempt(middle);
        if (readable(candidate, pointBudget)) {
          low = middle;
          best = std::move(candidate);
        } else {
          high = middle;
        }
      }
  }
  std::string chosen = simplifiedText(*model, *best.drawing.model);
  if (!readable(best, pointBudget)) chosen += " (the sparsest tried, still dense)";
  return {std::move(best.drawing), std::move(chosen), std::move(best.frame)};
}

}  // namespace figconv
