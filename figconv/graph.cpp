#include "figconv/graph.h"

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

struct EdgeRecord {
  std::uint32_t a = 0;  // the lower junction id
  std::uint32_t b = 0;
  std::uint32_t firstFace = 0;
  std::uint32_t faceCount = 0;
  bool firstRunsUp = false;  // the first face runs from a to b
  bool sharp = false;        // two faces meet at more than the feature angle
  bool isLine = false;       // also a line of the input: drawn whatever the selection
};

// Undirected edges by their two junctions.
class EdgeTable {
 public:
  explicit EdgeTable(std::size_t expected) : slots_(tableSizeFor(expected), emptySlot) {}

  // The record of the edge, and whether it was new.
  std::pair<EdgeRecord&, bool> find(std::uint32_t a, std::uint32_t b) {
    if (a > b) std::swap(a, b);
    if (records_.size() * 2 >= slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = mixed(key(a, b)) & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t id = slots_[slot];
      if (id == emptySlot) {
        slots_[slot] = static_cast<std::uint32_t>(records_.size());
        records_.push_back({a, b});
        return {records_.back(), true};
      }
      if (records_[id].a == a && records_[id].b == b) return {records_[id], false};
    }
  }
  const std::vector<EdgeRecord>& records() const { return records_; }

 private:
  static std::uint64_t key(std::uint32_t a, std::uint32_t b) { return std::uint64_t{a} << 32 | b; }
  void grow() {
    slots_.assign(slots_.size() * 2, emptySlot);
    const std::size_t mask = slots_.size() - 1;
    for (std::uint32_t id = 0; id < records_.size(); ++id) {
      std::size_t slot = mixed(key(records_[id].a, records_[id].b)) & mask;
      while (slots_[slot] != emptySlot) slot = (slot + 1) & mask;
      slots_[slot] = id;
    }
  }
  std::vector<EdgeRecord> records_;
  std::vector<std::uint32_t> slots_;
};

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

DrawGraph buildGraph(const Model& model, const EdgeChoice& choice) {
  DrawGraph graph;
  PositionWelder welder(graph.junctions, model.faceIndices.size() / 2 + 2 * model.lineCount());
  std::vector<std::uint32_t> faceJunctions(model.faceIndices.size());
  for (std::size_t i = 0; i < model.faceIndices.size(); ++i)
    faceJunctions[i] = welder.id(model.positions[model.faceIndices[i]]);

  const bool wantsAngles = choice.selection == EdgeSelection::feature;
  const double cosLimit = std::cos(choice.featureDegrees * std::numbers::pi / 180);
  EdgeTable edges(model.faceIndices.size() / 2 + model.lineCount());
  std::vector<Vec3> normals;
  if (wantsAngles) {
    normals.resize(model.faceCount());
    for (std::size_t f = 0; f < model.faceCount(); ++f) normals[f] = faceNormal(model, f);
  }
  for (std::size_t f = 0; f < model.faceCount(); ++f) {
    const std::uint32_t begin = f == 0 ? 0 : model.faceEnds[f - 1];
    const std::uint32_t count = model.faceEnds[f] - begin;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t a = faceJunctions[begin + i];
      const std::uint32_t b = faceJunctions[begin + (i + 1) % count];
      if (a == b) continue;
      auto [record, isNew] = edges.find(a, b);
      const bool runsUp = a < b;
      if (isNew) {
        record.firstFace = static_cast<std::uint32_t>(f);
        record.firstRunsUp = runsUp;
      } else if (record.faceCount == 1 && wantsAngles) {
        record.sharp = isSharp(normals[record.firstFace], normals[f], runsUp != record.firstRunsUp, cosLimit);
      }
      if (record.faceCount < UINT32_MAX) ++record.faceCount;
    }
  }

  // Lines: repeated points dropped; a single segment joins the edge table,
  // so a line over a face's edge, or the same line twice, is drawn once.
  std::vector<std::uint32_t> points;
  struct PendingPolyline {
    std::uint32_t from, to, begin, end;
  };
  std::vector<PendingPolyline> polylines;
  for (std::size_t l = 0; l < model.lineCount(); ++l) {
    points.clear();
    for (const std::uint32_t index : model.line(l))
      if (points.empty() || !(model.positions[points.back()] == model.positions[index])) points.push_back(index);
    if (points.size() < 2) continue;
    const std::uint32_t from = welder.id(model.positions[points.front()]);
    const std::uint32_t to = welder.id(model.positions[points.back()]);
    if (points.size() == 2) {
      edges.find(from, to).first.isLine = true;
      continue;
    }
    const auto begin = static_cast<std::uint32_t>(graph.polylinePoints.size());
    graph.polylinePoints.insert(graph.polylinePoints.end(), points.begin(), points.end());
    polylines.push_back({from, to, begin, static_cast<std::uint32_t>(graph.polylinePoints.size())});
  }

  for (const EdgeRecord& record : edges.records()) {
    bool drawn = record.isLine;
    switch (choice.selection) {
      case EdgeSelection::all:
        drawn = drawn || record.faceCount > 0;
        break;
      case EdgeSelection::boundary:
        drawn = drawn || record.faceCount == 1;
        break;
      case EdgeSelection::feature:
        // An edge of three faces or more is a seam of its own.
        drawn = drawn || record.faceCount == 1 || record.faceCount > 2 || record.sharp;
        break;
    }
    if (drawn) graph.links.push_back({record.a, record.b});
  }
  graph.segmentCount = graph.links.size();
  for (const PendingPolyline& polyline : polylines) {
    graph.links.push_back({polyline.from, polyline.to, polyline.begin, polyline.end});
    graph.segmentCount += polyline.end - polyline.begin - 1;
  }
  return graph;
}

}  // namespace figconv
