// Smaller versions of a model for --max-points: the faces simplified by
// meshoptimizer, the polylines thinned by Douglas-Peucker.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "figconv/graph.h"
#include "figconv/model.h"

namespace figconv {

class Reducer {
 public:
  explicit Reducer(const Model& model);
  // The same, with the faces' corners welded as an edge table or graph of
  // the same model has them (`junctions` and `corners`): the same ids, so
  // the same results, without welding again.
  Reducer(const Model& model, const std::vector<Vec3>& junctions, const FaceCorners& corners);

  // About `fraction` (0 to 1) of the triangles and of the polylines'
  // points; the polylines' ends always stay.
  Model reduced(double fraction) const;

 private:
  // The sloppy simplifier's copy of a large mesh at about coarseFactor
  // times the wanted size, over its own compact vertices.
  struct Coarse {
    std::size_t aimedAt = 0;          // triangles asked of the sloppy simplifier
    std::vector<unsigned> triangles;  // over welded
    std::vector<unsigned> welded;     // each vertex's index in welded_
    std::vector<float> floats;        // its x, y, z
  };
  static constexpr std::size_t coarseFactor = 10;
  static constexpr std::size_t coarseLeast = 100'000;

  void takeFacesAndLines(const std::vector<unsigned>& ids);
  const Coarse& coarseFor(std::size_t targetTriangles) const;
  Model reducedFaces(double fraction) const;
  void addThinnedLines(double fraction, Model& out) const;

  const Model& model_;
  std::vector<Vec3> welded_;                // the faces' positions, each once
  std::vector<float> weldedFloats_;         // the same as x, y, z floats for the simplifier
  std::vector<unsigned> triangles_;         // polygons cut into fans, over welded_
  std::vector<double> importance_;          // per lineIndices entry: the tolerance it survives below
  mutable std::unique_ptr<Coarse> coarse_;  // kept across the tries of one reduction
};

// Douglas-Peucker importance of each point of a polyline: the point stays
// in the thinned line for every tolerance below it. The ends are infinite.
std::vector<double> douglasPeuckerImportance(const std::vector<Vec3>& points);

}  // namespace figconv
