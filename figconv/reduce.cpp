#include "figconv/reduce.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "figconv/graph.h"

namespace figconv {

namespace {

double distanceToSegment(Vec3 p, Vec3 a, Vec3 b) {
  const Vec3 ab = b - a;
  const double lengthSquared = dot(ab, ab);
  double t = lengthSquared > 0 ? dot(p - a, ab) / lengthSquared : 0;
  t = std::clamp(t, 0.0, 1.0);
  return length(p - (a + ab * t));
}

}  // namespace

std::vector<double> douglasPeuckerImportance(const std::vector<Vec3>& points) {
  constexpr double kept = std::numeric_limits<double>::infinity();
  std::vector<double> importance(points.size(), kept);
  if (points.size() < 3) return importance;
  struct Span {
    std::size_t first, last;
    double parent;  // a point is only as important as the split that exposed it
  };
  std::vector<Span> spans{{0, points.size() - 1, kept}};
  while (!spans.empty()) {
    const Span span = spans.back();
    spans.pop_back();
    if (span.last - span.first < 2) continue;
    std::size_t farthest = span.first + 1;
    double distance = -1;
    for (std::size_t i = span.first + 1; i < span.last; ++i) {
      const double d = distanceToSegment(points[i], points[span.first], points[span.last]);
      if (d > distance) {
        distance = d;
        farthest = i;
      }
    }
    if (distance == 0) {
      // A straight run: none of its points matters, and splitting it point
      // by point would take quadratic time.
      std::fill(importance.begin() + static_cast<std::ptrdiff_t>(span.first) + 1,
                importance.begin() + static_cast<std::ptrdiff_t>(span.last), 0.0);
      continue;
    }
    importance[farthest] = std::min(distance, span.parent);
    spans.push_back({span.first, farthest, importance[farthest]});
    spans.push_back({farthest, span.last, importance[farthest]});
  }
  return importance;
}

Reducer::Reducer(const Model& model) : model_(model) {
  if (model.facesWelded) {
    // Welded where the model was read: the faces' indices are the ids.
    welded_.assign(model.positions.begin(), model.positions.begin() + static_cast<std::ptrdiff_t>(weldedFaceCount(model)));
    takeFacesAndLines(model.faceIndices);
    return;
  }
  PositionWelder welder(welded_, model.faceIndices.size() / 2);
  std::vector<unsigned> ids(model.faceIndices.size());
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = welder.id(model.positions[model.faceIndices[i]]);
  takeFacesAndLines(ids);
}

Reducer::Reducer(const Model& model, const std::vector<Vec3>& junctions, const FaceCorners& corners) : model_(model) {
  welded_.assign(junctions.begin(), junctions.begin() + static_cast<std::ptrdiff_t>(corners.count));
  takeFacesAndLines(corners.ids);
}

void Reducer::takeFacesAndLines(const std::vector<unsigned>& ids) {
  const Model& model = model_;
  triangles_.reserve(3 * (ids.size() - std::min(ids.size(), 2 * model.faceCount())));
  for (std::size_t f = 0; f < model.faceCount(); ++f) {
    const std::uint32_t begin = f == 0 ? 0 : model.faceEnds[f - 1];
    for (std::uint32_t i = begin + 1; i + 1 < model.faceEnds[f]; ++i) {
      triangles_.push_back(ids[begin]);
      triangles_.push_back(ids[i]);
      triangles_.push_back(ids[i + 1]);
    }
  }
  weldedFloats_.reserve(welded_.size() * 3);
  for (const Vec3 p : welded_) {
    weldedFloats_.push_back(static_cast<float>(p.x));
    weldedFloats_.push_back(static_cast<float>(p.y));
    weldedFloats_.push_back(static_cast<float>(p.z));
  }

  importance_.resize(model.lineIndices.size());
  std::vector<Vec3> points;
  for (std::size_t l = 0; l < model.lineCount(); ++l) {
    const auto line = model.line(l);
    points.clear();
    for (const std::uint32_t index : line) points.push_back(model.positions[index]);
    const std::vector<double> importance = douglasPeuckerImportance(points);
    std::copy(importance.begin(), importance.end(), importance_.begin() + (line.data() - model.lineIndices.data()));
  }
}

const Reducer::Coarse& Reducer::coarseFor(std::size_t targetTriangles) const {
  // A coarse mesh of about ten times the target is made once and kept while
  // the later tries aim near the same size; the precise simplifier then
  // works on a tenth of the scan or less, not on all of it.
  const std::size_t wanted = std::max(coarseFactor * targetTriangles, coarseLeast);
  if (coarse_ && coarse_->triangles.size() / 3 >= wanted / 2 && coarse_->aimedAt <= 2 * wanted) return *coarse_;
  auto made = std::make_unique<Coarse>();
  made->aimedAt = wanted;
  std::vector<unsigned> kept(triangles_.size());
  const std::size_t count =
      meshopt_simplifySloppy(kept.data(), triangles_.data(), triangles_.size(), weldedFloats_.data(), welded_.size(),
                             3 * sizeof(float), wanted * 3, std::numeric_limits<float>::max(), nullptr);
  // Only the corners still used, so that the precise pass's per-vertex
  // work is as small as its mesh.
  std::vector<unsigned> local(welded_.size(), std::numeric_limits<unsigned>::max());
  made->triangles.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    unsigned& id = local[kept[i]];
    if (id == std::numeric_limits<unsigned>::max()) {
      id = static_cast<unsigned>(made->welded.size());
      made->welded.push_back(kept[i]);
      made->floats.insert(made->floats.end(), weldedFloats_.begin() + 3 * static_cast<std::ptrdiff_t>(kept[i]),
                          weldedFloats_.begin() + 3 * static_cast<std::ptrdiff_t>(kept[i]) + 3);
    }
    made->triangles.push_back(id);
  }
  coarse_ = std::move(made);
  return *coarse_;
}

Model Reducer::reducedFaces(double fraction) const {
  Model out;
  if (triangles_.empty()) return out;
  const std::size_t triangleCount = triangles_.size() / 3;
  const auto target = static_cast<std::size_t>(std::floor(static_cast<double>(triangleCount) * fraction));
  // Large meshes go through a coarse copy first (coarseFor); the rest are
  // simplified from the input itself. The copy is never so coarse that the
  // sloppy pass's grid shows: thin parts lose their outline below about
  // coarseLeast triangles.
  const std::vector<unsigned>* triangles = &triangles_;
  const std::vector<float>* floats = &weldedFloats_;
  const std::vector<unsigned>* toWelded = nullptr;
  if (target > 0 && 2 * std::max(coarseFactor * target, coarseLeast) <= triangleCount) {
    const Coarse& coarse = coarseFor(target);
    triangles = &coarse.triangles;
    floats = &coarse.floats;
    toWelded = &coarse.welded;
  }
  const std::size_t vertexCount = floats->size() / 3;
  std::vector<unsigned> kept(triangles->size());
  // No error bound: the size is what was asked for, the simplifier decides
  // where detail goes. Where the topology stops it short, the sloppy
  // simplifier, which ignores topology, gets the rest of the way.
  const float anyError = std::numeric_limits<float>::max();
  std::size_t count = meshopt_simplify(kept.data(), triangles->data(), triangles->size(), floats->data(), vertexCount,
                                       3 * sizeof(float), target * 3, anyError, 0, nullptr);
  if (count > target * 3)
    count = meshopt_simplifySloppy(kept.data(), triangles->data(), triangles->size(), floats->data(), vertexCount,
                                   3 * sizeof(float), target * 3, anyError, nullptr);
  out.positions = welded_;
  for (std::size_t i = 0; i < count; i += 3) {
    if (toWelded != nullptr)
      out.faceIndices.insert(out.faceIndices.end(),
                             {(*toWelded)[kept[i]], (*toWelded)[kept[i + 1]], (*toWelded)[kept[i + 2]]});
    else
      out.faceIndices.insert(out.faceIndices.end(), {kept[i], kept[i + 1], kept[i + 2]});
    out.endFace();
  }
  return out;
}

void Reducer::addThinnedLines(double fraction, Model& out) const {
  if (model_.lineIndices.empty()) return;
  // Keep the ends, and of the inner points those above the tolerance that
  // leaves about the wanted share.
  std::vector<double> inner;
  for (const double value : importance_)
    if (!std::isinf(value)) inner.push_back(value);
  const auto wanted = static_cast<std::size_t>(std::floor(static_cast<double>(model_.lineIndices.size()) * fraction));
  const std::size_t ends = model_.lineIndices.size() - inner.size();
  const std::size_t innerWanted = wanted > ends ? wanted - ends : 0;
  double tolerance = -1;  // keep every inner point
  if (innerWanted < inner.size()) {
    std::nth_element(inner.begin(), inner.begin() + innerWanted, inner.end(), std::greater<>());
    tolerance = inner[innerWanted];
  }
  const auto offset = static_cast<std::uint32_t>(out.positions.size());
  out.positions.insert(out.positions.end(), model_.positions.begin(), model_.positions.end());
  for (std::size_t i = 0, l = 0; l < model_.lineCount(); ++l) {
    for (; i < model_.lineEnds[l]; ++i)
      if (importance_[i] > tolerance) out.lineIndices.push_back(offset + model_.lineIndices[i]);
    out.endLine();
  }
}

Model Reducer::reduced(double fraction) const {
  fraction = std::clamp(fraction, 0.0, 1.0);
  Model out = reducedFaces(fraction);
  addThinnedLines(fraction, out);
  return out;
}

}  // namespace figconv
