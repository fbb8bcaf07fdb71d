// What gets drawn, as a graph: junctions are the welded positions where
// faces and lines meet, links are what a stroke runs along (one edge of
// the faces or a line segment, each once, or a whole polyline of the
// input).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "figconv/model.h"

namespace figconv {

enum class EdgeSelection {
  all,       // every edge of the faces
  boundary,  // edges of one face only
  feature,   // boundary edges and creases sharper than the feature angle
};

struct EdgeChoice {
  EdgeSelection selection = EdgeSelection::all;
  double featureDegrees = 30;
};

inline constexpr std::uint32_t noPolyline = UINT32_MAX;

struct Link {
  std::uint32_t from = 0;  // junctions
  std::uint32_t to = 0;
  // A single segment from `from` to `to`, or the points
  // polylinePoints[begin .. end) (model positions) of a polyline.
  std::uint32_t begin = noPolyline;
  std::uint32_t end = noPolyline;
};

struct DrawGraph {
  std::vector<Vec3> junctions;
  std::vector<Link> links;
  std::vector<std::uint32_t> polylinePoints;
  std::size_t segmentCount = 0;  // straight pieces drawn, polylines' pieces included
  std::size_t outlineCount = 0;  // of them, edges drawn only as the outline seen from a point
};

// The faces' corners as welded: ids[i] is the junction of model.faceIndices[i];
// they are the junctions 0 to count - 1, numbered in the order first met.
struct FaceCorners {
  std::vector<std::uint32_t> ids;
  std::size_t count = 0;
};

// Of a model whose faces are welded (Model::facesWelded), how many
// positions the faces use: one more than their highest index.
std::size_t weldedFaceCount(const Model& model);

// Whether the faces number their positions 0, 1, 2, ... in the order they
// first meet them, as welded faces do.
bool facesNumberedAsMet(const Model& model);

// Faces' edges (each undirected edge once, chosen by `choice`) and every
// line, with repeated consecutive points dropped and single-segment lines
// that repeat an edge merged into it. Positions must be finite.
// With feature edges and `outlineSeenFrom`, also the outline seen from that
// point: the edges between a face turned towards it and one turned away.
DrawGraph buildGraph(const Model& model, const EdgeChoice& choice, std::optional<Vec3> outlineSeenFrom = std::nullopt);
// The same, and the faces' corners as welded there, for the simplifier.
DrawGraph buildGraph(const Model& model, const EdgeChoice& choice, FaceCorners& corners);

// Every undirected edge of the faces and every line once, welded and
// grouped as buildGraph does, with what decides whether each is drawn: made
// once, it gives the graph of any EdgeChoice and outline without welding
// or sorting the edges again. buildGraph(model, choice, from) equals
// EdgeTable(model, true).graph(choice, from).
class EdgeTable {
 public:
  // `forFeatures`: the faces' normals too, which feature choices need.
  EdgeTable(const Model& model, bool forFeatures);

  DrawGraph graph(const EdgeChoice& choice, std::optional<Vec3> outlineSeenFrom = std::nullopt) const;

  // The segments every edge and line make: the graph's segmentCount for EdgeSelection::all.
  std::size_t segmentCount() const { return edges_.size() + polylineSegments_; }
  // Junctions where an odd number of edges and lines end: twice the fewest
  // strokes that draw every edge, but for closed parts.
  std::size_t oddJunctionCount() const;
  const std::vector<Vec3>& junctions() const { return junctions_; }
  const FaceCorners& faceCorners() const { return corners_; }

 private:
  struct Edge {
    static constexpr std::uint32_t boundary = 1;    // of a line or one face
    static constexpr std::uint32_t seam = 2;        // of a line, or of other than two faces
    static constexpr std::uint32_t consistent = 4;  // the two faces run it in opposite directions
    std::uint32_t lower, upper;                     // junctions
    std::uint32_t firstFace, secondFace;            // the first two in file order, when there are two
    std::uint32_t flags;
  };
  // Into `graph` as they come, without keeping them.
  EdgeTable(const Model& model, const EdgeChoice& choice, std::optional<Vec3> outlineSeenFrom, DrawGraph& graph);
  // Welds and groups; `reserve` is told about how many edges there are,
  // `take` is given each.
  template <typename Reserve, typename Take>
  void build(const Model& model, bool forFeatures, Reserve&& reserve, Take&& take);
  bool drawn(const Edge& edge, const EdgeChoice& choice, double cosLimit, std::optional<Vec3> outlineSeenFrom,
             std::size_t& outlineCount) const;
  void addPolylines(DrawGraph& graph) const;
  friend DrawGraph buildGraph(const Model&, const EdgeChoice&, std::optional<Vec3>);
  friend DrawGraph buildGraph(const Model&, const EdgeChoice&, FaceCorners&);
  friend class FeatureGraphs;

  std::vector<Vec3> junctions_;
  FaceCorners corners_;
  std::vector<Edge> edges_;  // by lower junction, then upper
  std::vector<Link> polylines_;
  std::vector<std::uint32_t> polylinePoints_;
  std::size_t polylineSegments_ = 0;
  std::vector<Vec3> normals_;  // per face, with forFeatures
};

// Feature choices at up to six angles with one outline: each edge's crease
// angle and outline worked out once, each graph then a pass over marks.
// graph(k) equals table.graph({EdgeSelection::feature, degrees[k]}, outlineSeenFrom).
// The table must outlive it.
class FeatureGraphs {
 public:
  FeatureGraphs(const EdgeTable& table, std::vector<double> degrees, std::optional<Vec3> outlineSeenFrom);
  DrawGraph graph(std::size_t which) const;
  const std::vector<double>& degrees() const { return degrees_; }
  // Whether graph(which) differs from graph(which - 1) at all (crease or
  // outline); always for the first.
  bool differsFromPrevious(std::size_t which) const { return changed_[which]; }

 private:
  static constexpr std::uint8_t seam = 0x40;     // drawn at every angle
  static constexpr std::uint8_t outline = 0x80;  // on the outline; below: bit k, a crease at degrees[k]
  const EdgeTable& table_;
  std::vector<double> degrees_;
  std::vector<std::uint8_t> marks_;  // per edge of the table
  std::vector<bool> changed_;        // per angle: differsFromPrevious
};

// Equal positions share one id, -0 and 0 alike; ids count up from 0 in the
// order positions are first met. Open addressing, so welding is linear.
// Junctions already there keep their ids (they should differ).
class PositionWelder {
 public:
  explicit PositionWelder(std::vector<Vec3>& junctions, std::size_t expected = 0);
  std::uint32_t id(Vec3 p);

 private:
  void grow();
  void index();  // every junction into the empty slots
  std::vector<Vec3>& junctions_;
  std::vector<std::uint32_t> slots_;
};

// The same welding for float positions (what the import library gives),
// for scan-sized meshes: each slot holds its key, so that a lookup reads
// one cache line, and the lookups of a block are fetched ahead of use.
// The ids and the junctions are those PositionWelder gives the same
// positions as doubles, in the same order.
class FloatWelder {
 public:
  explicit FloatWelder(std::vector<Vec3>& junctions, std::size_t expected = 0);
  // The ids of `count` positions (x, y, z each) into `ids`. They must be
  // finite: NaN is no key.
  void weld(const float* xyz, std::size_t count, std::uint32_t* ids);

 private:
  struct Slot {
    std::uint32_t x, y, z;  // the floats' bits, -0 as 0
    std::uint32_t id;
  };
  void grow();
  // The positions met last, by hash: a mesh's neighbouring faces share
  // corners, so most lookups end here, in the processor's cache.
  static constexpr int recentBits = 15;
  static constexpr std::size_t recentSize = std::size_t{1} << recentBits;
  std::vector<Vec3>& junctions_;
  std::vector<Slot> slots_;
  std::vector<Slot> recent_;
  struct Key {
    Slot slot;
    std::uint64_t hash;
  };
  std::vector<Key> keys_;  // of the block being welded
};

}  // namespace figconv
