#include "figconv/graph.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace figconv {

namespace {

constexpr std::uint32_t emptySlot = UINT32_MAX;

std::uint64_t mixed(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

std::uint64_t hashOf(Vec3 p) {
  return mixed(std::bit_cast<std::uint64_t>(p.x) ^
               mixed(std::bit_cast<std::uint64_t>(p.y) ^ mixed(std::bit_cast<std::uint64_t>(p.z))));
}

std::size_t tableSizeFor(std::size_t count) { return std::bit_ceil(std::max<std::size_t>(16, count * 2)); }

}  // namespace

PositionWelder::PositionWelder(std::vector<Vec3>& junctions, std::size_t expected)
    : junctions_(junctions), slots_(tableSizeFor(expected), emptySlot) {}

std::uint32_t PositionWelder::id(Vec3 p) {
  // Adding zero turns -0 into 0, so both hash alike.
  p = {p.x + 0.0, p.y + 0.0, p.z + 0.0};
  if (junctions_.size() * 2 >= slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hashOf(p) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t id = slots_[slot];
    if (id == emptySlot) {
      slots_[slot] = static_cast<std::uint32_t>(junctions_.size());
      junctions_.push_back(p);
      return slots_[slot];
    }
    if (junctions_[id] == p) return id;
  }
}

void PositionWelder::grow() {
  slots_.assign(slots_.size() * 2, emptySlot);
  const std::size_t mask = slots_.size() - 1;
  for (std::uint32_t id = 0; id < junctions_.size(); ++id) {
    std::size_t slot = hashOf(junctions_[id]) & mask;
    while (slots_[slot] != emptySlot) slot = (slot + 1) & mask;
    slots_[slot] = id;
  }
}

namespace {

// Newell's normal: right for any planar polygon, and a fair average for a
// warped one; zero for a degenerate face.
Vec3 faceNormal(const Model& model, std::size_t face) {
  const auto indices = model.face(face);
  Vec3 normal;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const Vec3 p = model.positions[indices[i]];
    const Vec3 q = model.positions[indices[(i + 1) % indices.size()]];
    normal.x += (p.y - q.y) * (p.z + q.z);
    normal.y += (p.z - q.z) * (p.x + q.x);
    normal.z += (p.x - q.x) * (p.y + q.y);
  }
  return normal;
}

// Whether two faces sharing an edge meet at more than the angle whose
// cosine is given. Faces wound against each other (both running the edge
// the same way) have one normal turned round first; a degenerate face
// makes no crease.
bool isSharp(Vec3 first, Vec3 second, bool consistent, double cosLimit) {
  const double lengths = length(first) * length(second);
  if (!(lengths > 0)) return false;
  const double cosine = dot(first, second) / lengths * (consistent ? 1 : -1);
  return cosine < cosLimit;
}

}  // namespace

namespace {

constexpr std::uint32_t noFace = UINT32_MAX;

// One side of an edge as a face or a line gives it, filed under its lower junction.
struct EdgeUse {
  std::uint32_t upper = 0;  // the higher junction
  std::uint32_t face = noFace;
  bool runsUp = false;  // the face runs from the lower junction to the upper
};

}  // namespace

DrawGraph buildGraph(const Model& model, const EdgeChoice& choice, std::optional<Vec3> outlineSeenFrom) {
  DrawGraph graph;
  // Sized for a mesh whose corners are shared by a few faces each; it grows
  // when they are not (a triangle soup such as STL).
  PositionWelder welder(graph.junctions, model.faceIndices.size() / 6 + 2 * model.lineCount());
  std::vector<std::uint32_t> faceJunctions(model.faceIndices.size());
  for (std::size_t i = 0; i < model.faceIndices.size(); ++i)
    faceJunctions[i] = welder.id(model.positions[model.faceIndices[i]]);

  // Lines: repeated points dropped; a single segment is an edge like a
  // face's, so a line over a face's edge, or the same line twice, is drawn once.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> lineSegments;
  std::vector<Link> polylines;
  std::vector<std::uint32_t> points;
  for (std::size_t l = 0; l < model.lineCount(); ++l) {
    points.clear();
    for (const std::uint32_t index : model.line(l))
      if (points.empty() || !(model.positions[points.back()] == model.positions[index])) points.push_back(index);
    if (points.size() < 2) continue;
    const std::uint32_t from = welder.id(model.positions[points.front()]);
    const std::uint32_t to = welder.id(model.positions[points.back()]);
    if (points.size() == 2) {
      lineSegments.push_back({from, to});
      continue;
    }
    const auto begin = static_cast<std::uint32_t>(graph.polylinePoints.size());
    graph.polylinePoints.insert(graph.polylinePoints.end(), points.begin(), points.end());
    polylines.push_back({from, to, begin, static_cast<std::uint32_t>(graph.polylinePoints.size())});
  }

  // Every use of an edge, sorted by its lower junction in two passes
  // (count, then place): the uses of one edge end up side by side without
  // a hash table's random reads.
  const std::size_t junctions = graph.junctions.size();
  std::vector<std::uint32_t> start(junctions + 1, 0);
  auto forEachFaceEdge = [&](auto&& use) {
    for (std::size_t f = 0; f < model.faceCount(); ++f) {
      const std::uint32_t begin = f == 0 ? 0 : model.faceEnds[f - 1];
      const std::uint32_t count = model.faceEnds[f] - begin;
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t a = faceJunctions[begin + i];
        const std::uint32_t b = faceJunctions[begin + (i + 1) % count];
        if (a != b) use(std::min(a, b), EdgeUse{std::max(a, b), static_cast<std::uint32_t>(f), a < b});
      }
    }
    for (const auto& [a, b] : lineSegments) use(std::min(a, b), EdgeUse{std::max(a, b), noFace, false});
  };
  forEachFaceEdge([&](std::uint32_t lower, const EdgeUse&) { ++start[lower + 1]; });
  for (std::size_t j = 0; j < junctions; ++j) start[j + 1] += start[j];
  std::vector<EdgeUse> uses(start.back());
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  forEachFaceEdge([&](std::uint32_t lower, const EdgeUse& use) { uses[fill[lower]++] = use; });

  const bool wantsAngles = choice.selection == EdgeSelection::feature;
  const double cosLimit = std::cos(choice.featureDegrees * std::numbers::pi / 180);
  std::vector<Vec3> normals;
  if (wantsAngles) {
    normals.resize(model.faceCount());
    for (std::size_t f = 0; f < model.faceCount(); ++f) normals[f] = faceNormal(model, f);
  }
  for (std::uint32_t lower = 0; lower < junctions; ++lower) {
    const auto first = uses.begin() + start[lower];
    const auto last = uses.begin() + start[lower + 1];
    // Faces stay in file order within an edge: the first two decide a crease.
    // Most junctions have a handful of uses: an insertion sort (stable too)
    // spares stable_sort's buffer allocation for each.
    const auto byUpper = [](const EdgeUse& x, const EdgeUse& y) { return x.upper < y.upper; };
    if (last - first <= 32) {
      for (auto next = first + (first != last); next < last; ++next) {
        const EdgeUse moving = *next;
        auto hole = next;
        for (; hole != first && byUpper(moving, *(hole - 1)); --hole) *hole = *(hole - 1);
        *hole = moving;
      }
    } else {
      std::stable_sort(first, last, byUpper);
    }
    for (auto use = first; use != last;) {
      auto end = use;
      std::size_t faceCount = 0;
      bool isLine = false;
      const EdgeUse* firstFace = nullptr;
      bool sharp = false;
      bool outline = false;
      for (; end != last && end->upper == use->upper; ++end) {
        if (end->face == noFace) {
          isLine = true;
          continue;
        }
        ++faceCount;
        if (faceCount == 1) firstFace = &*end;
        if (faceCount == 2 && wantsAngles) {
          const bool consistent = end->runsUp != firstFace->runsUp;
          sharp = isSharp(normals[firstFace->face], normals[end->face], consistent, cosLimit);
          if (!sharp && outlineSeenFrom) {
            const Vec3 towardsEye = *outlineSeenFrom - graph.junctions[lower];
            const Vec3 one = normals[firstFace->face];
            const Vec3 other = normals[end->face];
            const bool towards = dot(one, towardsEye) > 0;
            const bool otherTowards = dot(other, towardsEye) * (consistent ? 1 : -1) > 0;
            outline = dot(one, one) > 0 && dot(other, other) > 0 && towards != otherTowards;
          }
        }
      }
      bool drawn = isLine;
      switch (choice.selection) {
        case EdgeSelection::all:
          drawn = drawn || faceCount > 0;
          break;
        case EdgeSelection::boundary:
          drawn = drawn || faceCount == 1;
          break;
        case EdgeSelection::feature:
          // An edge of three faces or more is a seam of its own.
          drawn = drawn || faceCount == 1 || faceCount > 2 || sharp;
          if (!drawn && outline) {
            drawn = true;
            ++graph.outlineCount;
          }
          break;
      }
      if (drawn) graph.links.push_back({lower, use->upper});
      use = end;
    }
  }
  graph.segmentCount = graph.links.size();
  for (const Link& polyline : polylines) {
    graph.links.push_back(polyline);
    graph.segmentCount += polyline.end - polyline.begin - 1;
  }
  return graph;
}

}  // namespace figconv
