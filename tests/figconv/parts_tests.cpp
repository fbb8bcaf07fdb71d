// figconv's parts in process: edge choice, stroke cover, thinning, the fit
// and the field readers, each over a table of small cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "figconv/dots.h"
#include "figconv/figconv.h"
#include "figconv/first_frame.h"
#include "figconv/graph.h"
#include "figconv/output.h"
#include "figconv/placement.h"
#include "figconv/readable.h"
#include "figconv/reduce.h"
#include "figconv/strokes.h"
#include "figconv/text_readers.h"
#include "tests/figconv/test_meshes.h"

namespace {

using figconv::EdgeChoice;
using figconv::EdgeSelection;
using figconv::Model;
using figconv::Vec3;

Model modelOf(const std::vector<Vec3>& positions, const std::vector<std::vector<std::uint32_t>>& faces,
              const std::vector<std::vector<std::uint32_t>>& lines = {}) {
  Model model;
  model.positions = positions;
  for (const auto& face : faces) {
    model.faceIndices.insert(model.faceIndices.end(), face.begin(), face.end());
    model.endFace();
  }
  for (const auto& line : lines) {
    model.lineIndices.insert(model.lineIndices.end(), line.begin(), line.end());
    model.endLine();
  }
  return model;
}

const std::vector<Vec3> cubeCorners = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                       {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
// Counter-clockwise from outside.
const std::vector<std::vector<std::uint32_t>> cubeQuads = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                                           {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};

std::vector<std::vector<std::uint32_t>> triangulated(const std::vector<std::vector<std::uint32_t>>& quads) {
  std::vector<std::vector<std::uint32_t>> triangles;
  for (const auto& q : quads) {
    triangles.push_back({q[0], q[1], q[2]});
    triangles.push_back({q[0], q[2], q[3]});
  }
  return triangles;
}

// A 2 x 2 grid of unit squares in the plane z = 0.
Model flatGrid() {
  std::vector<Vec3> positions;
  for (int y = 0; y <= 2; ++y)
    for (int x = 0; x <= 2; ++x) positions.push_back({static_cast<double>(x), static_cast<double>(y), 0});
  std::vector<std::vector<std::uint32_t>> quads;
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 2; ++x) quads.push_back({y * 3 + x, y * 3 + x + 1, y * 3 + x + 4, y * 3 + x + 3});
  return modelOf(positions, quads);
}

// Two unit squares meeting along the x axis, the second folded up by `degrees`.
Model fold(double degrees) {
  const double a = degrees * std::numbers::pi / 180;
  return modelOf(
      {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, -std::cos(a), std::sin(a)}, {0, -std::cos(a), std::sin(a)}},
      {{0, 1, 2, 3}, {1, 0, 5, 4}});
}

struct SelectionCase {
  const char* name;
  Model model;
  EdgeChoice choice;
  std::size_t edges;
};

TEST(FigconvEdges, EachChoiceDrawsItsEdges) {
  std::vector<std::vector<std::uint32_t>> oneFlipped = cubeQuads;
  std::reverse(oneFlipped[1].begin(), oneFlipped[1].end());
  const std::vector<SelectionCase> cases = {
      {"cube of quads, all", modelOf(cubeCorners, cubeQuads), {EdgeSelection::all}, 12},
      {"cube of quads, boundary", modelOf(cubeCorners, cubeQuads), {EdgeSelection::boundary}, 0},
      {"cube of quads, feature", modelOf(cubeCorners, cubeQuads), {EdgeSelection::feature}, 12},
      {"cube of triangles, all", modelOf(cubeCorners, triangulated(cubeQuads)), {EdgeSelection::all}, 18},
      // The diagonals lie flat, the cube's edges are at 90 degrees.
      {"cube of triangles, feature", modelOf(cubeCorners, triangulated(cubeQuads)), {EdgeSelection::feature}, 12},
      // A face wound the other way still meets its neighbours at 90, not 90 turned round.
      {"cube with a flipped face, feature", modelOf(cubeCorners, oneFlipped), {EdgeSelection::feature}, 12},
      {"flat grid, all", flatGrid(), {EdgeSelection::all}, 12},
      {"flat grid, boundary", flatGrid(), {EdgeSelection::boundary}, 8},
      {"flat grid, feature", flatGrid(), {EdgeSelection::feature}, 8},
      {"fold of 45, feature at 30", fold(45), {EdgeSelection::feature, 30}, 7},
      {"fold of 45, feature at 60", fold(45), {EdgeSelection::feature, 60}, 6},
      {"fold of 45, boundary", fold(45), {EdgeSelection::boundary}, 6},
      // A flat crease is not sharper than 0 degrees: the diagonal stays out.
      {"flat square of two triangles, feature at 0",
       modelOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}),
       {EdgeSelection::feature, 0},
       4},
      // The second triangle wound the other way: still flat along the diagonal.
      {"flat square, second triangle wound the other way, feature",
       modelOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 3, 2}}),
       {EdgeSelection::feature},
       4},
      // Lines are drawn whatever the choice, and one over a face's edge once.
      {"grid with lines, boundary",
       modelOf(flatGrid().positions, {{0, 1, 4, 3}}, {{4, 8}, {0, 1}, {1, 0}, {8, 4}}),
       {EdgeSelection::boundary},
       5},
      {"repeated points in a line",
       modelOf({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {}, {{0, 1, 2, 3}}),
       {EdgeSelection::all},
       1},
  };
  for (const SelectionCase& c : cases)
    EXPECT_EQ(figconv::buildGraph(c.model, c.choice).segmentCount, c.edges) << c.name;
}

// A closed prism of `sides` around the z axis, smooth enough that no side
// edge is a crease at 30 degrees; its end caps are fans.
Model prism(int sides) {
  std::vector<Vec3> positions;
  for (int z = 0; z <= 1; ++z)
    for (int k = 0; k < sides; ++k) {
      const double a = 2 * std::numbers::pi * k / sides;
      positions.push_back({std::cos(a), std::sin(a), static_cast<double>(z)});
    }
  positions.push_back({0, 0, 0});
  positions.push_back({0, 0, 1});
  const auto n = static_cast<std::uint32_t>(sides);
  std::vector<std::vector<std::uint32_t>> faces;
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t next = (k + 1) % n;
    faces.push_back({k, next, n + next, n + k});
    faces.push_back({next, k, 2 * n});
    faces.push_back({n + k, n + next, 2 * n + 1});
  }
  return modelOf(positions, faces);
}

// Seen from the side, the outline is the two side edges where the faces
// turn away; from above, the cap's rim, which is a crease anyway.
TEST(FigconvEdges, OutlineSeenFromAPointAddsTheEdgesWhereFacesTurnAway) {
  const Model round = prism(32);
  const EdgeChoice feature{EdgeSelection::feature, 30};
  const figconv::DrawGraph creases = figconv::buildGraph(round, feature);
  EXPECT_EQ(creases.segmentCount, 64U);  // the two rims
  EXPECT_EQ(creases.outlineCount, 0U);
  // From far along -y the faces at x = +1 and x = -1 turn away: the side
  // edges at angles 0 and 180 degrees.
  const figconv::DrawGraph side = figconv::buildGraph(round, feature, Vec3{0, -1000, 0.5});
  EXPECT_EQ(side.outlineCount, 2U);
  EXPECT_EQ(side.segmentCount, 66U);
  const figconv::DrawGraph above = figconv::buildGraph(round, feature, Vec3{0, 0, 1000});
  EXPECT_EQ(above.outlineCount, 0U);
  // All edges: nothing to add.
  EXPECT_EQ(figconv::buildGraph(round, {EdgeSelection::all}, Vec3{0, -1000, 0.5}).outlineCount, 0U);
}

Model modelOf(const figconv_tests::TestMesh& mesh) {
  Model model;
  model.positions = mesh.vertices;
  for (const auto* parts : {&mesh.faces, &mesh.lines})
    for (const auto& part : *parts) {
      for (const int index : part)
        (parts == &mesh.faces ? model.faceIndices : model.lineIndices).push_back(static_cast<std::uint32_t>(index));
      if (parts == &mesh.faces)
        model.endFace();
      else
        model.endLine();
    }
  return model;
}

void expectSameGraph(const figconv::DrawGraph& expected, const figconv::DrawGraph& got, const std::string& what) {
  EXPECT_EQ(got.segmentCount, expected.segmentCount) << what;
  EXPECT_EQ(got.outlineCount, expected.outlineCount) << what;
  EXPECT_EQ(got.junctions.size(), expected.junctions.size()) << what;
  EXPECT_TRUE(std::equal(got.junctions.begin(), got.junctions.end(), expected.junctions.begin(),
                         expected.junctions.end(), [](Vec3 a, Vec3 b) { return a == b; }))
      << what;
  EXPECT_EQ(got.polylinePoints, expected.polylinePoints) << what;
  ASSERT_EQ(got.links.size(), expected.links.size()) << what;
  for (std::size_t i = 0; i < got.links.size(); ++i) {
    const figconv::Link& a = got.links[i];
    const figconv::Link& b = expected.links[i];
    ASSERT_TRUE(a.from == b.from && a.to == b.to && a.begin == b.begin && a.end == b.end) << what << ", link " << i;
  }
}

// The readable default asks one edge table for every choice and all feature
// angles at once: the graphs must be buildGraph's, link for link, on meshes
// with creases, outlines, noise, lines and polylines.
TEST(FigconvEdges, TableAndFeatureGraphsAreBuildGraphsGraphs) {
  figconv_tests::TestMesh withLines = figconv_tests::torusKnotTube(2, 3, 60, 6);
  withLines.lines = {{0, 1, 2, 3}, {5, 6}, {6, 5}, {7, 7, 8}};
  const std::vector<std::pair<std::string, Model>> models = {
      {"prism", prism(32)},
      {"fold", fold(45)},
      {"terrain", modelOf(figconv_tests::noisyTerrain(12, 5))},
      {"cad part", modelOf(figconv_tests::cadPart(6))},
      {"knot with lines", modelOf(withLines)},
      {"lines only", modelOf(cubeCorners, {}, {{0, 1, 2}, {2, 3}, {4, 4}})},
  };
  const std::vector<double> degrees = {0, 20, 45, 30, 90, 180};
  for (const auto& [name, model] : models) {
    const figconv::EdgeTable table(model, true);
    EXPECT_EQ(table.segmentCount(), figconv::buildGraph(model, {EdgeSelection::all}).segmentCount) << name;
    for (const std::optional<Vec3> eye : {std::optional<Vec3>{}, std::optional<Vec3>{Vec3{0.3, -50, 2}}}) {
      const figconv::FeatureGraphs features(table, degrees, eye);
      for (std::size_t k = 0; k < degrees.size(); ++k) {
        const EdgeChoice choice{EdgeSelection::feature, degrees[k]};
        const std::string what = name + ", " + std::to_string(degrees[k]) + " degrees" + (eye ? ", outline" : "");
        const figconv::DrawGraph expected = figconv::buildGraph(model, choice, eye);
        expectSameGraph(expected, table.graph(choice, eye), what);
        expectSameGraph(expected, features.graph(k), what + ", all angles at once");
        if (k == 0) continue;
        const figconv::DrawGraph before = features.graph(k - 1);
        const bool differs = before.outlineCount != expected.outlineCount ||
                             !std::equal(before.links.begin(), before.links.end(), expected.links.begin(),
                                         expected.links.end(), [](const figconv::Link& a, const figconv::Link& b) {
                                           return a.from == b.from && a.to == b.to;
                                         });
        EXPECT_EQ(features.differsFromPrevious(k), differs) << what;
      }
      for (const EdgeSelection selection : {EdgeSelection::all, EdgeSelection::boundary})
        expectSameGraph(figconv::buildGraph(model, {selection}, eye), table.graph({selection}, eye), name);
    }
  }
}

// A square outline of side `size` pen units at (x, z) in the picture
// plane, with `bars` vertical lines across it, as the viewer draws it.
figconv::FrameMeasure squareFrame(double x, double z, double size, int bars) {
  std::vector<figconv::PlacedPoint> points = {{{x, 0, z}, 'M'},
                                              {{x + size, 0, z}, 'L'},
                                              {{x + size, 0, z + size}, 'L'},
                                              {{x, 0, z + size}, 'L'},
                                              {{x, 0, z}, 'L'}};
  for (int i = 1; i <= bars; ++i) {
    const double at = x + size * i / (bars + 1);
    points.push_back({{at, 0, z}, 'M'});
    points.push_back({{at, 0, z + size}, 'L'});
  }
  return figconv::measureFirstFrame(points, 10000, 1, false);
}

// The measure is the viewer's frame: lit pixels, their box, and its share.
// Whether a sparser drawing keeps the picture is judged with the two boxes'
// corners laid together, since each drawing is fitted on its own.
TEST(FigconvReadable, FrameMeasureAndOutlineKept) {
  const figconv::FrameMeasure dense = squareFrame(-700, -700, 1400, 200);
  EXPECT_GT(dense.litShare(), 0.35);
  EXPECT_FALSE(figconv::readableFrame(dense));
  const figconv::FrameMeasure sparse = squareFrame(-700, -700, 1400, 10);
  EXPECT_LT(sparse.litShare(), 0.35);
  EXPECT_TRUE(figconv::readableFrame(sparse));
  // 1400 pen units at distance 10000 are 1400 / 2 / 3.81 = 184 pixels wide;
  // both eyes' pictures, a little apart, make the box wider than high.
  EXPECT_NEAR(sparse.height(), 184, 2);
  EXPECT_GT(sparse.width(), sparse.height());
  EXPECT_TRUE(figconv::keepsOutline(dense, sparse));
  EXPECT_TRUE(figconv::keepsOutline(dense, squareFrame(-400, -500, 1400, 10))) << "moved, not changed";
  EXPECT_FALSE(figconv::keepsOutline(dense, squareFrame(-500, -500, 1000, 10))) << "smaller";
  // A few lines seen edge-on fill their thin box, yet are readable.
  const figconv::FrameMeasure flat = figconv::measureFirstFrame(
      {{{-700, 0, 0}, 'M'}, {{700, 0, 0}, 'L'}, {{-700, 50, 0}, 'M'}, {{700, 50, 0}, 'L'}}, 10000, 1, false);
  EXPECT_GT(flat.litShare(), 0.35);
  EXPECT_TRUE(figconv::readableFrame(flat));
}

TEST(FigconvEdges, EqualPositionsWeldAcrossFacesAndSigns) {
  // Two triangles given with their own copies of the shared corners, one as -0.
  const Model model =
      modelOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, -0.0, 0}, {0, 1, -0.0}, {1, 1, 0}}, {{0, 1, 2}, {3, 5, 4}});
  const auto graph = figconv::buildGraph(model, {});
  EXPECT_EQ(graph.junctions.size(), 4u);
  EXPECT_EQ(graph.segmentCount, 5u);
}

// A closed fan of triangles round a hub, given out of order, so that the
// hub's edges are met scrambled; small and large fans take different sorts.
TEST(FigconvEdges, ScrambledFanGivesEachEdgeOnceInOrder) {
  for (const std::uint32_t n : {5u, 40u, 101u}) {
    std::vector<Vec3> positions = {{0, 0, 0}};
    for (std::uint32_t k = 0; k < n; ++k) {
      const double a = 2 * std::numbers::pi * k / n;
      positions.push_back({std::cos(a), std::sin(a), 0.25 * (k % 2)});
    }
    std::vector<std::vector<std::uint32_t>> faces;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t k = i * 7 % n;
      faces.push_back({0, 1 + k, 1 + (k + 1) % n});
    }
    for (const EdgeChoice choice : {EdgeChoice{EdgeSelection::all}, EdgeChoice{EdgeSelection::feature, 1}}) {
      const auto graph = figconv::buildGraph(modelOf(positions, faces), choice);
      EXPECT_EQ(graph.segmentCount, 2 * n) << n;
      std::vector<std::uint32_t> hubEnds;
      std::set<std::pair<std::uint32_t, std::uint32_t>> distinct;
      for (const auto& link : graph.links) {
        if (link.from == 0) hubEnds.push_back(link.to);
        distinct.insert({std::min(link.from, link.to), std::max(link.from, link.to)});
      }
      EXPECT_EQ(distinct.size(), graph.links.size()) << n;
      ASSERT_EQ(hubEnds.size(), n) << n;
      EXPECT_TRUE(std::is_sorted(hubEnds.begin(), hubEnds.end())) << n;
    }
  }
}

struct CoverCase {
  const char* name;
  Model model;
  std::size_t strokes;
  std::size_t points;
};

TEST(FigconvStrokes, FewestStrokesEachLinkOnceAndConnected) {
  const std::vector<CoverCase> cases = {
      {"path", modelOf({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {}, {{0, 1}, {1, 2}}), 1, 3},
      {"triangle", modelOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}), 1, 4},
      {"star of four",
       modelOf({{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}}, {}, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}), 2, 6},
      {"tetrahedron",
       modelOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}), 2, 8},
      {"two apart", modelOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}}, {{0, 1, 2}}, {{3, 4}}), 2, 6},
      {"cube", modelOf(cubeCorners, cubeQuads), 4, 16},
      // A closed polyline is a loop at one junction; an open one runs on from its end.
      {"loop and tail", modelOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {-1, 0, 0}}, {}, {{0, 1, 2, 3}, {3, 4}}),
       1, 5},
      {"two polylines end to end",
       modelOf({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}}, {}, {{0, 1, 2}, {3, 4, 5}}), 1, 5},
  };
  for (const CoverCase& c : cases) {
    const auto graph = figconv::buildGraph(c.model, {});
    const auto strokes = figconv::coverWithStrokes(graph);
    EXPECT_EQ(strokes.ends.size(), c.strokes) << c.name;
    EXPECT_EQ(strokes.pointCount, c.points) << c.name;
    std::multiset<std::uint32_t> used;
    std::uint32_t step = 0;
    for (std::size_t s = 0; s < strokes.ends.size(); ++s) {
      std::uint32_t at = strokes.starts[s];
      for (; step < strokes.ends[s]; ++step) {
        const auto& link = graph.links[strokes.steps[step].link];
        const bool reversed = strokes.steps[step].reversed;
        EXPECT_EQ(reversed ? link.to : link.from, at) << c.name << ": a stroke jumps";
        at = reversed ? link.from : link.to;
        used.insert(strokes.steps[step].link);
      }
    }
    EXPECT_EQ(used.size(), graph.links.size()) << c.name;
    for (std::uint32_t link = 0; link < graph.links.size(); ++link) EXPECT_EQ(used.count(link), 1u) << c.name;
  }
}

TEST(FigconvThinning, DouglasPeuckerImportance) {
  // Split first at (2, 2) (2 from the chord), then (1, 0.5) and (3, 0.25)
  // from the halves; the straight run's middle point counts for nothing.
  const std::vector<Vec3> points = {{0, 0, 0}, {1, 0.5, 0}, {2, 2, 0}, {3, 0.25 + 1.5, 0}, {4, 0, 0}};
  const auto importance = figconv::douglasPeuckerImportance(points);
  ASSERT_EQ(importance.size(), 5u);
  EXPECT_TRUE(std::isinf(importance[0]));
  EXPECT_TRUE(std::isinf(importance[4]));
  EXPECT_DOUBLE_EQ(importance[2], 2);
  // (1, 0.5) from the chord (0, 0)-(2, 2): |1 * 2 - 0.5 * 2| / sqrt(8).
  EXPECT_NEAR(importance[1], 1 / std::sqrt(8.0), 1e-12);
  // (3, 1.75) from (2, 2)-(4, 0): |(3 - 2) + (1.75 - 2)| / sqrt(2).
  EXPECT_NEAR(importance[3], 0.75 / std::sqrt(2.0), 1e-12);
  // A point is never worth more than the split that exposed it.
  const auto capped = figconv::douglasPeuckerImportance({{0, 0, 0}, {1, 1, 0}, {1.5, 9, 0}, {2, 1, 0}, {10, 0, 0}});
  for (const double value : {capped[1], capped[3]}) EXPECT_LE(value, capped[2]);
  const auto straight = figconv::douglasPeuckerImportance({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  EXPECT_EQ(straight[1], 0);
  EXPECT_EQ(straight[2], 0);
}

TEST(FigconvThinning, ReducedKeepsAboutTheShareAsked) {
  std::vector<Vec3> positions;
  std::vector<std::uint32_t> line;
  for (int i = 0; i < 1000; ++i) {
    positions.push_back({std::cos(i * 0.01), std::sin(i * 0.013), i * 0.001});
    line.push_back(static_cast<std::uint32_t>(i));
  }
  const Model model = modelOf(positions, {}, {line});
  const figconv::Reducer reducer(model);
  for (const double fraction : {0.5, 0.1, 0.01}) {
    const Model thinned = reducer.reduced(fraction);
    EXPECT_LE(thinned.lineIndices.size(), static_cast<std::size_t>(1000 * fraction)) << fraction;
    EXPECT_GE(thinned.lineIndices.size(), static_cast<std::size_t>(1000 * fraction) - 1) << fraction;
    EXPECT_EQ(thinned.positions[thinned.lineIndices.front()], positions.front());
    EXPECT_EQ(thinned.positions[thinned.lineIndices.back()], positions.back());
  }
}

TEST(FigconvPlacement, TurnsAreProperRotationsTakingUpToZ) {
  for (const auto up : {figconv::UpAxis::x, figconv::UpAxis::y, figconv::UpAxis::z}) {
    const Vec3 x = figconv::turnedUp({1, 0, 0}, up), y = figconv::turnedUp({0, 1, 0}, up),
               z = figconv::turnedUp({0, 0, 1}, up);
    EXPECT_EQ(figconv::cross(x, y), z) << "a mirror, not a turn";
    const Vec3 upward = up == figconv::UpAxis::x ? x : up == figconv::UpAxis::y ? y : z;
    EXPECT_EQ(upward, (Vec3{0, 0, 1}));
  }
  // y up: the input's front (+z, towards the viewer) faces the viewer (-y).
  EXPECT_EQ(figconv::turnedUp({0, 0, 1}, figconv::UpAxis::y), (Vec3{0, -1, 0}));
}

TEST(FigconvPlacement, TurnedBackUndoesTheTurn) {
  for (const auto up : {figconv::UpAxis::x, figconv::UpAxis::y, figconv::UpAxis::z})
    for (const Vec3 p : {Vec3{1, 2, 3}, Vec3{-4, 0.5, 7}})
      EXPECT_EQ(figconv::turnedBack(figconv::turnedUp(p, up), up), p);
}

// Lines that end where the pen already is once rounded are left out, and
// a move then left without a line too; a line that rounds elsewhere stays.
TEST(FigconvOutput, ZeroLengthLinesAfterRoundingAreDropped) {
  using figconv::PlacedPoint;
  const std::vector<PlacedPoint> points = {
      {{0, 0, 0}, 'M'},    {{0.4, 0, 0}, 'L'}, {{10, 0, 0}, 'L'}, {{10.2, 0.3, -0.4}, 'L'}, {{20, 0, 0}, 'M'},
      {{20.3, 0, 0}, 'L'}, {{30, 0, 0}, 'M'},  {{30, 0, 0}, 'L'}, {{31, 0, 0}, 'L'},        {{40, 0, 0}, 'M'},
  };
  const std::vector<PlacedPoint> kept = figconv::withoutZeroLengthLines(points);
  std::vector<std::pair<double, char>> shown;
  for (const PlacedPoint& p : kept) shown.push_back({p.position.x, p.command});
  const std::vector<std::pair<double, char>> expected = {{0, 'M'}, {10, 'L'}, {30, 'M'}, {31, 'L'}};
  EXPECT_EQ(shown, expected);
}

// Every k-th point from the first, k the smallest that keeps the budget.
TEST(FigconvDots, ThinnedEvenlyToTheBudget) {
  const std::vector<std::pair<std::size_t, std::size_t>> countAndBudget = {{10, 3},        {10, 10}, {10, 20},
                                                                           {69300, 16383}, {1, 1},   {16384, 16383}};
  for (const auto& [count, budget] : countAndBudget) {
    const std::size_t every = figconv::everyForBudget(count, budget);
    std::vector<Vec3> points(count);
    for (std::size_t i = 0; i < count; ++i) points[i] = {static_cast<double>(i), 0, 0};
    const auto dots = figconv::dotPoints(points, every);
    EXPECT_LE(dots.size() / 2, budget) << count << " " << budget;
    // One step fewer would not fit.
    EXPECT_TRUE(every == 1 || (count + every - 2) / (every - 1) > budget) << count << " " << budget;
    for (std::size_t i = 0; i < dots.size(); i += 2) {
      EXPECT_EQ(dots[i].command, 'M');
      EXPECT_EQ(dots[i + 1].command, 'L');
      EXPECT_EQ(dots[i].position, dots[i + 1].position);
      EXPECT_EQ(dots[i].position.x, static_cast<double>(i / 2 * every));
    }
  }
  // Shared corners and NaN positions: each point once, the NaN counted.
  const figconv::Cloud cloud = figconv::cloudOf(
      modelOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {std::nan(""), 0, 0}, {9, 9, 9}}, {{0, 1, 2}, {3, 2, 4}}));
  EXPECT_EQ(cloud.points.size(), 3U);
  EXPECT_EQ(cloud.notFinite, 1U);
}

TEST(FigconvPlacement, BoundingSphereHoldsEveryPointAndIsTight) {
  std::vector<Vec3> points;
  for (int i = 0; i < 500; ++i) {
    const double t = i * 2.399963, z = 1 - 2 * (i + 0.5) / 500;
    const double r = std::sqrt(1 - z * z);
    points.push_back(Vec3{r * std::cos(t), r * std::sin(t), z} * 3 + Vec3{10, -4, 7});
  }
  points.push_back({10, -4, 7});  // the centre itself changes nothing
  const auto sphere = figconv::boundingSphere(points);
  for (const Vec3 p : points) EXPECT_LE(figconv::length(p - sphere.centre), sphere.radius * (1 + 1e-12));
  EXPECT_LE(sphere.radius, 3 * 1.05);
  EXPECT_NEAR(sphere.centre.x, 10, 0.2);
  // At the viewer's 5000 to the picture plane and 3.81 units a pixel, the
  // radius for a distance fills 384 of 480 lines.
  for (const double distance : {1000.0, 10000.0, 200000.0}) {
    const double r = figconv::screenFillingRadius(distance);
    EXPECT_NEAR(2 * 5000 * r / std::sqrt(distance * distance - r * r) / 3.81, 384, 1e-9) << distance;
  }
}

TEST(FigconvFields, NumbersOfOurReaders) {
  using figconv::NumberKind;
  const std::vector<std::tuple<std::string, NumberKind, double>> cases = {
      {"1", NumberKind::number, 1},        {"+1.5", NumberKind::number, 1.5},    {"-.25", NumberKind::number, -0.25},
      {"1e3", NumberKind::number, 1000},   {"2.5E-1", NumberKind::number, 0.25}, {"1e-999", NumberKind::number, 0},
      {"nan", NumberKind::notFinite, 0},   {"-inf", NumberKind::notFinite, 0},   {"Infinity", NumberKind::notFinite, 0},
      {"1e999", NumberKind::notFinite, 0}, {"-1e400", NumberKind::notFinite, 0}, {"", NumberKind::notNumber, 0},
      {"+", NumberKind::notNumber, 0},     {"++1", NumberKind::notNumber, 0},    {"1.2.3", NumberKind::notNumber, 0},
      {"0x10", NumberKind::notNumber, 0},  {"x", NumberKind::notNumber, 0},      {"3,", NumberKind::notNumber, 0},
  };
  for (const auto& [text, kind, value] : cases) {
    const auto parsed = figconv::parseNumber(text);
    EXPECT_EQ(parsed.kind, kind) << '"' << text << '"';
    EXPECT_EQ(kind == NumberKind::number ? parsed.value : value, value) << text;
  }
}

TEST(FigconvFields, EdgeChoicesAndThousands) {
  EXPECT_EQ(figconv::parseEdgeChoice("all")->selection, EdgeSelection::all);
  EXPECT_EQ(figconv::parseEdgeChoice("boundary")->selection, EdgeSelection::boundary);
  EXPECT_EQ(figconv::parseEdgeChoice("feature")->featureDegrees, 30);
  EXPECT_EQ(figconv::parseEdgeChoice("feature=12.5")->featureDegrees, 12.5);
  EXPECT_EQ(figconv::parseEdgeChoice("feature=0")->featureDegrees, 0);
  EXPECT_EQ(figconv::parseEdgeChoice("feature=180")->featureDegrees, 180);
  for (const char* bad : {"feature=", "feature=-1", "feature=181", "feature=x", "Feature", "all=1", ""})
    EXPECT_FALSE(figconv::parseEdgeChoice(bad)) << bad;
  const std::vector<std::pair<std::size_t, std::string>> numbers = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {12480, "12,480"}, {100000, "100,000"}, {10000000, "10,000,000"}};
  for (const auto& [value, text] : numbers) EXPECT_EQ(figconv::withThousands(value), text);
}

}  // namespace
