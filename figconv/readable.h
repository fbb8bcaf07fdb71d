// What figconv draws when the user names neither the edges nor a point
// budget: the most detail whose first frame is still readable, i.e. sparse
// enough to see between its lines.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "figconv/first_frame.h"
#include "figconv/graph.h"
#include "figconv/model.h"
#include "figconv/output.h"
#include "figconv/strokes.h"

namespace figconv {

struct Drawing {
  std::shared_ptr<const Model> model;  // what the graph refers to, shared by the tries of one model
  DrawGraph graph;
  StrokeSet strokes;
};

Drawing drawingOf(Model model, const EdgeChoice& edges, std::optional<Vec3> outlineSeenFrom = std::nullopt);
// The drawing of a graph made from `model`.
Drawing drawingOf(std::shared_ptr<const Model> model, DrawGraph graph);

// The strokes as figure points, still in input space.
std::vector<PlacedPoint> strokePoints(const Drawing& drawing);

// A first frame is readable when at most this share of its bounding box is lit.
inline constexpr double readableLitShare = 0.35;

// At most readableLitShare of the box lit, or no more pixels than twice the
// box's perimeter: a few lines seen edge-on fill their thin box, yet there
// is nothing to see between.
bool readableFrame(const FrameMeasure& frame);

// The first frame of points in input space, placed as the figure will be.
using FrameOfPoints = std::function<FrameMeasure(const std::vector<PlacedPoint>&)>;
// Where, in input space, the viewer's eyes are for the figure those points make.
using EyeOfPoints = std::function<Vec3(const std::vector<PlacedPoint>&)>;

struct ReadableDrawing {
  Drawing drawing;
  std::string chosen;  // for the summary; empty when every edge is drawn
  FrameMeasure frame;
};

// From this many faces on, a mesh whose every edge cannot fit the budget
// is judged against its first simplification instead of every edge: the
// picture every edge of a scan makes is a blob of the same outline, and
// drawing millions of edges to see it took most of the time.
inline constexpr std::size_t largeMeshFaces = 200'000;

// In this order, the first whose frame is readable and within `pointBudget`:
// every edge; feature edges at 20 to 60 degrees with the outline the first
// view sees, where they keep the picture's outline and run in lines rather
// than specks; the mesh simplified as little as reaches the density (its
// lines thinned alike). When no step reaches it, the sparsest
// simplification tried. The outline kept and the first view are every
// edge's, or, for a mesh of largeMeshFaces or more whose every edge
// cannot fit, those of its simplification to the budget.
ReadableDrawing readableDrawing(Model model, std::size_t pointBudget, const FrameOfPoints& frameOf,
                                const EyeOfPoints& eyeOf);

// Whether `candidate` still shows what `full` shows: nearly the same extent,
// and most of the coarse squares the full picture's outline runs through.
bool keepsOutline(const FrameMeasure& full, const FrameMeasure& candidate);

}  // namespace figconv
