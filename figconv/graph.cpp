#include "figconv/graph.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>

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
    : junctions_(junctions), slots_(tableSizeFor(std::max(expected, junctions.size())), emptySlot) {
  index();
}

std::size_t weldedFaceCount(const Model& model) {
  std::uint32_t highest = 0;
  for (const std::uint32_t index : model.faceIndices) highest = std::max(highest, index);
  return model.faceIndices.empty() ? 0 : std::size_t{highest} + 1;
}

bool facesNumberedAsMet(const Model& model) {
  std::uint64_t next = 0;
  for (const std::uint32_t index : model.faceIndices) {
    if (index > next) return false;
    if (index == next) ++next;
  }
  return true;
}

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
  index();
}

void PositionWelder::index() {
  const std::size_t mask = slots_.size() - 1;
  for (std::uint32_t id = 0; id < junctions_.size(); ++id) {
    std::size_t slot = hashOf(junctions_[id]) & mask;
    while (slots_[slot] != emptySlot) slot = (slot + 1) & mask;
    slots_[slot] = id;
  }
}

namespace {

std::uint32_t floatBits(float value) { return std::bit_cast<std::uint32_t>(value + 0.0f); }

std::uint64_t floatKeyHash(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return mixed((std::uint64_t{x} << 32 | y) ^ (std::uint64_t{z} * 0x9e3779b97f4a7c15ULL));
}

}  // namespace

FloatWelder::FloatWelder(std::vector<Vec3>& junctions, std::size_t expected)
    : junctions_(junctions), slots_(tableSizeFor(expected), Slot{0, 0, 0, emptySlot}), recent_(recentSize, Slot{0, 0, 0, emptySlot}) {}

void FloatWelder::weld(const float* xyz, std::size_t count, std::uint32_t* ids) {
  keys_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const float* p = xyz + 3 * i;
    Key& key = keys_[i];
    key.slot = {floatBits(p[0]), floatBits(p[1]), floatBits(p[2]), 0};
    key.hash = floatKeyHash(key.slot.x, key.slot.y, key.slot.z);
  }
  const auto same = [](const Slot& a, const Slot& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
  // The table's slots are fetched well ahead of use, for the corners not
  // among the recent ones: a scan's table is far larger than the caches.
  constexpr std::size_t ahead = 32;
  for (std::size_t i = 0; i < count + ahead; ++i) {
    if (i < count) {
      const Key& coming = keys_[i];
        __builtin_prefetch(slots_.data() + (coming.hash & (slots_.size() - 1)));
    }
    if (i < ahead) continue;
    const std::size_t at = i - ahead;
    const Key& key = keys_[at];
    Slot& recent = recent_[key.hash >> (64 - recentBits)];
    if (recent.id != emptySlot && same(recent, key.slot)) {
      ids[at] = recent.id;
      continue;
    }
    // Keys in the slots keep probing within a cache line or two at three
    // quarters full; growing later spares the memory.
    if (junctions_.size() * 4 >= slots_.size() * 3) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = key.hash & mask;
    while (slots_[slot].id != emptySlot && !same(slots_[slot], key.slot)) slot = (slot + 1) & mask;
    Slot& held = slots_[slot];
    if (held.id == emptySlot) {
      held = key.slot;
      held.id = static_cast<std::uint32_t>(junctions_.size());
      const float* p = xyz + 3 * at;
      junctions_.push_back({p[0] + 0.0, p[1] + 0.0, p[2] + 0.0});
    }
    recent = held;
    ids[at] = held.id;
  }
}

void FloatWelder::grow() {
  std::vector<Slot> old(slots_.size() * 2, Slot{0, 0, 0, emptySlot});
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& held : old) {
    if (held.id == emptySlot) continue;
    std::size_t slot = floatKeyHash(held.x, held.y, held.z) & mask;
    while (slots_[slot].id != emptySlot) slot = (slot + 1) & mask;
    slots_[slot] = held;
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
std::optional<double> creaseCosine(Vec3 first, Vec3 second, bool consistent) {
  const double lengths = length(first) * length(second);
  if (!(lengths > 0)) return std::nullopt;
  return dot(first, second) / lengths * (consistent ? 1 : -1);
}

bool isSharp(Vec3 first, Vec3 second, bool consistent, double cosLimit) {
  const std::optional<double> cosine = creaseCosine(first, second, consistent);
  return cosine && *cosine < cosLimit;
}

// Whether, seen from a point `towardsEye` away, one face is turned
// towards the eyes and the other away.
bool onOutline(Vec3 one, Vec3 other, bool consistent, Vec3 towardsEye) {
  const bool towards = dot(one, towardsEye) > 0;
  const bool otherTowards = dot(other, towardsEye) * (consistent ? 1 : -1) > 0;
  return dot(one, one) > 0 && dot(other, other) > 0 && towards != otherTowards;
}

}  // namespace

namespace {

constexpr std::uint32_t noFace = UINT32_MAX;

double featureCosine(const EdgeChoice& choice) { return std::cos(choice.featureDegrees * std::numbers::pi / 180); }

// One side of an edge as a face or a line gives it, filed under its lower junction.
struct EdgeUse {
  std::uint32_t upper = 0;  // the higher junction
  std::uint32_t face = noFace;
  bool runsUp = false;  // the face runs from the lower junction to the upper
};

}  // namespace

template <typename Reserve, typename Take>
void EdgeTable::build(const Model& model, bool forFeatures, Reserve&& reserve, Take&& take) {
  std::optional<PositionWelder> welder;
  if (model.facesWelded) {
    // Welded where the model was read: the faces' positions are the
    // junctions, their indices the corners' ids; only lines need a welder.
    junctions_.assign(model.positions.begin(),
                      model.positions.begin() + static_cast<std::ptrdiff_t>(weldedFaceCount(model)));
    corners_.ids.assign(model.faceIndices.begin(), model.faceIndices.end());
    if (model.lineCount() > 0) welder.emplace(junctions_, junctions_.size() + 2 * model.lineCount());
  } else {
    // Sized for a mesh whose corners are shared by a few faces each; it grows
    // when they are not (a triangle soup such as STL).
    welder.emplace(junctions_, model.faceIndices.size() / 6 + 2 * model.lineCount());
    corners_.ids.resize(model.faceIndices.size());
    for (std::size_t i = 0; i < model.faceIndices.size(); ++i)
      corners_.ids[i] = welder->id(model.positions[model.faceIndices[i]]);
  }
  corners_.count = junctions_.size();

  // Lines: repeated points dropped; a single segment is an edge like a
  // face's, so a line over a face's edge, or the same line twice, is drawn once.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> lineSegments;
  std::vector<std::uint32_t> points;
  for (std::size_t l = 0; l < model.lineCount(); ++l) {
    points.clear();
    for (const std::uint32_t index : model.line(l))
      if (points.empty() || !(model.positions[points.back()] == model.positions[index])) points.push_back(index);
    if (points.size() < 2) continue;
    const std::uint32_t from = welder->id(model.positions[points.front()]);
    const std::uint32_t to = welder->id(model.positions[points.back()]);
    if (points.size() == 2) {
      lineSegments.push_back({from, to});
      continue;
    }
    const auto begin = static_cast<std::uint32_t>(polylinePoints_.size());
    polylinePoints_.insert(polylinePoints_.end(), points.begin(), points.end());
    polylines_.push_back({from, to, begin, static_cast<std::uint32_t>(polylinePoints_.size())});
    polylineSegments_ += points.size() - 1;
  }

  // Every use of an edge, sorted by its lower junction in two passes
  // (count, then place): the uses of one edge end up side by side without
  // a hash table's random reads.
  const std::size_t junctions = junctions_.size();
  std::vector<std::uint32_t> start(junctions + 1, 0);
  auto forEachFaceEdge = [&](auto&& use) {
    for (std::size_t f = 0; f < model.faceCount(); ++f) {
      const std::uint32_t begin = f == 0 ? 0 : model.faceEnds[f - 1];
      const std::uint32_t count = model.faceEnds[f] - begin;
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t a = corners_.ids[begin + i];
        const std::uint32_t b = corners_.ids[begin + (i + 1 == count ? 0 : i + 1)];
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
  // Most edges have two uses: room for them at once, not by doubling.
  reserve(uses.size() / 2 + 1);

  if (forFeatures) {
    normals_.resize(model.faceCount());
    for (std::size_t f = 0; f < model.faceCount(); ++f) normals_[f] = faceNormal(model, f);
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
      Edge edge{lower, use->upper, noFace, noFace, 0};
      bool firstRunsUp = false;
      for (; end != last && end->upper == use->upper; ++end) {
        if (end->face == noFace) {
          isLine = true;
          continue;
        }
        ++faceCount;
        if (faceCount == 1) {
          edge.firstFace = end->face;
          firstRunsUp = end->runsUp;
        }
        if (faceCount == 2) {
          edge.secondFace = end->face;
          if (end->runsUp != firstRunsUp) edge.flags |= Edge::consistent;
        }
      }
      if (isLine || faceCount == 1) edge.flags |= Edge::boundary;
      // An edge of three faces or more is a seam of its own.
      if (isLine || faceCount != 2) edge.flags |= Edge::seam;
      take(edge);
      use = end;
    }
  }
}

EdgeTable::EdgeTable(const Model& model, bool forFeatures) {
  build(
      model, forFeatures, [this](std::size_t edges) { edges_.reserve(edges); },
      [this](const Edge& edge) { edges_.push_back(edge); });
}

bool EdgeTable::drawn(const Edge& edge, const EdgeChoice& choice, double cosLimit, std::optional<Vec3> outlineSeenFrom,
                      std::size_t& outlineCount) const {
  switch (choice.selection) {
    case EdgeSelection::all:
      return true;
    case EdgeSelection::boundary:
      return (edge.flags & Edge::boundary) != 0;
    case EdgeSelection::feature:
      break;
  }
  // Without normals (a table not made for features) no edge is a crease.
  if ((edge.flags & Edge::seam) != 0 || normals_.empty()) return (edge.flags & Edge::seam) != 0;
  const bool consistent = (edge.flags & Edge::consistent) != 0;
  const Vec3 one = normals_[edge.firstFace];
  const Vec3 other = normals_[edge.secondFace];
  if (isSharp(one, other, consistent, cosLimit)) return true;
  if (!outlineSeenFrom) return false;
  const bool outline = onOutline(one, other, consistent, *outlineSeenFrom - junctions_[edge.lower]);
  outlineCount += outline ? 1 : 0;
  return outline;
}

void EdgeTable::addPolylines(DrawGraph& graph) const {
  graph.segmentCount = graph.links.size();
  for (const Link& polyline : polylines_) {
    graph.links.push_back(polyline);
    graph.segmentCount += polyline.end - polyline.begin - 1;
  }
}

std::size_t EdgeTable::oddJunctionCount() const {
  std::vector<bool> odd(junctions_.size(), false);
  auto flip = [&odd](std::uint32_t junction) { odd[junction] = !odd[junction]; };
  for (const Edge& edge : edges_) {
    flip(edge.lower);
    flip(edge.upper);
  }
  for (const Link& polyline : polylines_) {
    flip(polyline.from);
    flip(polyline.to);
  }
  return static_cast<std::size_t>(std::count(odd.begin(), odd.end(), true));
}

DrawGraph EdgeTable::graph(const EdgeChoice& choice, std::optional<Vec3> outlineSeenFrom) const {
  DrawGraph graph;
  const double cosLimit = featureCosine(choice);
  for (const Edge& edge : edges_)
    if (drawn(edge, choice, cosLimit, outlineSeenFrom, graph.outlineCount))
      graph.links.push_back({edge.lower, edge.upper});
  addPolylines(graph);
  graph.junctions = junctions_;
  graph.polylinePoints = polylinePoints_;
  return graph;
}

FeatureGraphs::FeatureGraphs(const EdgeTable& table, std::vector<double> degrees, std::optional<Vec3> outlineSeenFrom)
    : table_(table), degrees_(std::move(degrees)), marks_(table.edges_.size(), 0), changed_(degrees_.size(), true) {
  if (degrees_.size() > 6) throw std::length_error("FeatureGraphs: more than six angles");
  std::vector<double> cosLimits;
  for (const double angle : degrees_) cosLimits.push_back(featureCosine(EdgeChoice{EdgeSelection::feature, angle}));
  std::fill(changed_.begin() + (degrees_.empty() ? 0 : 1), changed_.end(), false);
  for (std::size_t e = 0; e < marks_.size(); ++e) {
    const EdgeTable::Edge& edge = table.edges_[e];
    if ((edge.flags & EdgeTable::Edge::seam) != 0 || table.normals_.empty()) {
      marks_[e] = (edge.flags & EdgeTable::Edge::seam) != 0 ? seam : 0;
      continue;
    }
    // What EdgeTable::graph works out for each choice, once: the same
    // cosine against each limit, and the outline, which no limit changes.
    const bool consistent = (edge.flags & EdgeTable::Edge::consistent) != 0;
    const Vec3 one = table.normals_[edge.firstFace];
    const Vec3 other = table.normals_[edge.secondFace];
    const std::optional<double> cosine = creaseCosine(one, other, consistent);
    std::uint8_t mark = 0;
    for (std::size_t k = 0; k < cosLimits.size(); ++k)
      if (cosine && *cosine < cosLimits[k]) mark |= static_cast<std::uint8_t>(1U << k);
    if (outlineSeenFrom && onOutline(one, other, consistent, *outlineSeenFrom - table.junctions_[edge.lower]))
      mark |= outline;
    marks_[e] = mark;
    for (std::size_t k = 1; k < degrees_.size(); ++k)
      changed_[k] = changed_[k] || ((mark >> k) & 1U) != ((mark >> (k - 1)) & 1U);
  }
}

DrawGraph FeatureGraphs::graph(std::size_t which) const {
  DrawGraph graph;
  const auto sharp = static_cast<std::uint8_t>(seam | (1U << which));
  for (std::size_t e = 0; e < marks_.size(); ++e) {
    const std::uint8_t mark = marks_[e];
    const bool drawn = (mark & sharp) != 0 || (mark & outline) != 0;
    if (!drawn) continue;
    graph.outlineCount += (mark & sharp) == 0 ? 1 : 0;
    graph.links.push_back({table_.edges_[e].lower, table_.edges_[e].upper});
  }
  table_.addPolylines(graph);
  graph.junctions = table_.junctions_;
  graph.polylinePoints = table_.polylinePoints_;
  return graph;
}

// The edges chosen as they are grouped, none kept: the plain conversion
// pays nothing for the table.
EdgeTable::EdgeTable(const Model& model, const EdgeChoice& choice, std::optional<Vec3> outlineSeenFrom,
                     DrawGraph& graph) {
  const double cosLimit = featureCosine(choice);
  const bool everyEdge = choice.selection == EdgeSelection::all;
  build(
      model, choice.selection == EdgeSelection::feature,
      [&](std::size_t edges) { graph.links.reserve(edges + polylines_.size()); },
      [&](const Edge& edge) {
        // Every edge, the plain conversion's choice, asks nothing of it.
        if (everyEdge) {
          graph.links.push_back({edge.lower, edge.upper});
          return;
        }
        const Edge asked = edge;
        if (drawn(asked, choice, cosLimit, outlineSeenFrom, graph.outlineCount))
          graph.links.push_back({asked.lower, asked.upper});
      });
  addPolylines(graph);
}

DrawGraph buildGraph(const Model& model, const EdgeChoice& choice, std::optional<Vec3> outlineSeenFrom) {
  DrawGraph graph;
  EdgeTable table(model, choice, outlineSeenFrom, graph);
  graph.junctions = std::move(table.junctions_);
  graph.polylinePoints = std::move(table.polylinePoints_);
  return graph;
}

DrawGraph buildGraph(const Model& model, const EdgeChoice& choice, FaceCorners& corners) {
  DrawGraph graph;
  EdgeTable table(model, choice, std::nullopt, graph);
  graph.junctions = std::move(table.junctions_);
  graph.polylinePoints = std::move(table.polylinePoints_);
  corners = std::move(table.corners_);
  return graph;
}

}  // namespace figconv
