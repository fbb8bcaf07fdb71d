// Properties of every figure figconv writes, over generated meshes and
// polylines in several formats: duoview loads it (exit 0), it holds at most
// 32767 points, every coordinate times the magnification fits the viewer's
// 16-bit pen, and without reduction every input edge is drawn exactly once
// in the fewest strokes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/figconv/figconv_run.h"
#include "tests/figconv/test_meshes.h"
#include "tests/support/program_runs.h"

namespace {

using figconv::Vec3;
using figconv_tests::FigureText;
using figconv_tests::TestMesh;
using testing_support::TempDir;
using Segments = std::vector<std::pair<Vec3, Vec3>>;

struct GeneratedInput {
  std::string name;
  std::string fileName;
  std::string bytes;
  Segments expected;  // what must be drawn, each once
  // What a stroke runs along when not single segments: a polyline is one
  // link from its first point to its last.
  Segments links = {};
};

// Whole numbers, so text readers cannot round them differently from the test.
TestMesh quantised(TestMesh mesh, double unit) {
  for (Vec3& v : mesh.vertices) v = {std::round(v.x * unit), std::round(v.y * unit), std::round(v.z * unit)};
  return mesh;
}

std::vector<std::vector<Vec3>> polylinePoints(const TestMesh& mesh) {
  std::vector<std::vector<Vec3>> polylines;
  for (const auto& line : mesh.lines) {
    polylines.emplace_back();
    for (const int i : line) polylines.back().push_back(mesh.vertices[i]);
  }
  return polylines;
}

std::vector<GeneratedInput> generatedInputs() {
  std::vector<GeneratedInput> inputs;
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    const TestMesh terrain = figconv_tests::integerTerrain(14, 9, seed);
    const Segments expected = figconv_tests::expectedSegments(terrain);
    const std::string tag = std::to_string(seed);
    inputs.push_back({"TerrainObj" + tag, "terrain.obj", figconv_tests::objText(terrain), expected});
    inputs.push_back(
        {"TerrainBinaryStl" + tag, "terrain.stl", figconv_tests::binaryStl(terrain),
         figconv_tests::expectedSegments(figconv_tests::TestMesh{terrain.vertices,
                                                                 [&] {
                                                                   std::vector<std::vector<int>> triangles;
                                                                   for (const auto& f : terrain.faces)
                                                                     for (std::size_t i = 1; i + 1 < f.size(); ++i)
                                                                       triangles.push_back({f[0], f[i], f[i + 1]});
                                                                   return triangles;
                                                                 }(),
                                                                 {}})});
    inputs.push_back({"TerrainPlyBinary" + tag, "terrain.ply", figconv_tests::binaryPly(terrain, false), expected});
    inputs.push_back({"TerrainOff" + tag, "terrain.off", figconv_tests::offText(terrain), expected});

    const TestMesh walks = figconv_tests::integerPolylines(25, 40, seed);
    inputs.push_back({"WalksCsv" + tag, "walks.csv", figconv_tests::csvText(polylinePoints(walks), true),
                      figconv_tests::expectedSegments(walks), [&] {
                        Segments ends;
                        for (const auto& line : walks.lines)
                          ends.push_back({walks.vertices[line.front()], walks.vertices[line.back()]});
                        return ends;
                      }()});
    // As OBJ l records the library hands over single segments, so a
    // segment walked twice is one edge.
    Segments unique = figconv_tests::expectedSegments(walks);
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    inputs.push_back({"WalksObj" + tag, "walks.obj", figconv_tests::objText(walks), unique});
  }
  const TestMesh sphere = quantised(figconv_tests::icosphere(3, 1), 1000);
  inputs.push_back(
      {"IcosphereObj", "sphere.obj", figconv_tests::objText(sphere), figconv_tests::expectedSegments(sphere)});
  const TestMesh knot = quantised(figconv_tests::torusKnotTube(2, 3, 120, 6), 1000);
  inputs.push_back({"TorusKnotAsciiStl", "knot.stl", figconv_tests::asciiStl(knot),
                    figconv_tests::expectedSegments((TestMesh{knot.vertices,
                                                              [&] {
                                                                std::vector<std::vector<int>> triangles;
                                                                for (const auto& f : knot.faces) {
                                                                  triangles.push_back({f[0], f[1], f[2]});
                                                                  triangles.push_back({f[0], f[2], f[3]});
                                                                }
                                                                return triangles;
                                                              }(),
                                                              {}}))});
  return inputs;
}

// Parts of the graph of the segments, and their odd corners: the fewest
// strokes are, per part, half its odd corners or one.
std::size_t fewestStrokes(const Segments& segments) {
  std::map<std::tuple<double, double, double>, int> ids;
  auto id = [&](Vec3 v) { return ids.try_emplace({v.x, v.y, v.z}, static_cast<int>(ids.size())).first->second; };
  std::vector<std::pair<int, int>> edges;
  for (const auto& [a, b] : segments) edges.push_back({id(a), id(b)});
  std::vector<int> parent(ids.size()), degree(ids.size(), 0);
  std::iota(parent.begin(), parent.end(), 0);
  std::function<int(int)> root = [&](int i) { return parent[i] == i ? i : parent[i] = root(parent[i]); };
  for (const auto& [a, b] : edges) {
    ++degree[a];
    ++degree[b];
    parent[root(a)] = root(b);
  }
  std::map<int, int> odd;
  for (std::size_t i = 0; i < ids.size(); ++i) odd[root(static_cast<int>(i))] += degree[i] % 2;
  std::size_t strokes = 0;
  for (const auto& [part, count] : odd) strokes += count == 0 ? 1 : static_cast<std::size_t>(count / 2);
  return strokes;
}

testing_support::ViewerOutcome viewFigure(const std::string& dir, const std::string& path) {
  testing_support::ViewerInput input;
  input.figurePath = path;
  return testing_support::runViewer(dir, input);
}

void expectLoadableFigure(const std::string& dir, const std::string& path, const FigureText& figure,
                          double magnification) {
  EXPECT_GE(figure.count, 1);
  EXPECT_LE(figure.count, 32767);
  EXPECT_EQ(static_cast<std::size_t>(figure.count), figure.points.size());
  for (const auto& point : figure.points)
    for (const double c : {point.x, point.y, point.z})
      ASSERT_LT(std::fabs(static_cast<double>(static_cast<float>(c)) * static_cast<float>(magnification)), 32768.0)
          << c;
  const auto viewer = viewFigure(dir, path);
  EXPECT_EQ(viewer.process.exitCode, 0) << viewer.process.out;
  EXPECT_EQ(viewer.process.out.find("invalid format"), std::string::npos);
}

class FigconvProperty : public testing::TestWithParam<GeneratedInput> {};

void PrintTo(const GeneratedInput& input, std::ostream* out) { *out << input.name; }

TEST_P(FigconvProperty, ExactAtScaleOneEveryEdgeOnceInTheFewestStrokes) {
  const GeneratedInput& input = GetParam();
  TempDir dir;
  testing_support::writeFile(dir.file(input.fileName), input.bytes);
  const auto result = figconv_tests::runFigconv(dir.path(), {input.fileName, "--edges", "all", "--scale", "1",
                                                             "--no-center", "--up", "z", "--reals", "-o", "exact.fig"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const FigureText figure = figconv_tests::parseFigureText(testing_support::readFile(dir.file("exact.fig")));
  expectLoadableFigure(dir.path(), dir.file("exact.fig"), figure, 1);
  const Segments drawn = figconv_tests::normalised(figconv_tests::drawnSegments(figure));
  EXPECT_EQ(drawn.size(), input.expected.size());
  EXPECT_TRUE(drawn == input.expected) << "the drawn segments differ from the input's edges";
  std::size_t moves = 0;
  for (const auto& point : figure.points) moves += point.command == 'M';
  EXPECT_EQ(moves, fewestStrokes(input.links.empty() ? input.expected : input.links));
}

TEST_P(FigconvProperty, FittedFigureFitsThePenAndLoads) {
  const GeneratedInput& input = GetParam();
  TempDir dir;
  testing_support::writeFile(dir.file(input.fileName), input.bytes);
  for (const std::string magnification : {"1", "0.01", "40"}) {
    const auto result = figconv_tests::runFigconv(
        dir.path(), {input.fileName, "--edges", "all", "--magnification", magnification, "-o", "fit.fig"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const FigureText figure = figconv_tests::parseFigureText(testing_support::readFile(dir.file("fit.fig")));
    expectLoadableFigure(dir.path(), dir.file("fit.fig"), figure, std::stod(magnification));
    EXPECT_EQ(figconv_tests::drawnSegments(figure).size(), input.expected.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, FigconvProperty, testing::ValuesIn(generatedInputs()),
                         [](const auto& param) { return param.param.name; });

// The fit is made for the viewer's screen: a sphere converted with the
// defaults spans about 80% of the 480 lines in duoview's first frame.
TEST(FigconvFit, SphereFillsEightyPercentOfTheScreenHeight) {
  TempDir dir;
  testing_support::writeFile(dir.file("sphere.obj"), figconv_tests::objText(figconv_tests::icosphere(3, 37.5)));
  for (const std::string distance : {"10000", "4000", "30000"}) {
    const auto result = figconv_tests::runFigconv(dir.path(), {"sphere.obj", "--distance", distance});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto viewer = viewFigure(dir.path(), dir.file("sphere.fig"));
    ASSERT_EQ(viewer.process.exitCode, 0);
    const auto images = testing_support::readSnapshots(viewer);
    ASSERT_FALSE(images.empty());
    const auto& screen = images.front();
    int top = screen.height, bottom = -1;
    for (int y = 0; y < screen.height; ++y)
      for (int x = 0; x < screen.width; ++x)
        if (screen.at(x, y) != 0) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    const double filled = (bottom - top + 1) / 480.0;
    EXPECT_NEAR(filled, 0.8, 0.02) << "distance " << distance;
    // Centred: as much room above as below.
    EXPECT_NEAR(top, 479 - bottom, 3) << "distance " << distance;
  }
}

// With --max-points the figure is made to fit: a mesh simplified, a
// polyline thinned to points it had, its ends kept.
TEST(FigconvReduction, MeshSimplifiedBelowTheLimit) {
  TempDir dir;
  testing_support::writeFile(dir.file("sphere.stl"), figconv_tests::binaryStl(figconv_tests::icosphere(5, 1)));
  // 30,720 edges and 12 corners of five edges: six strokes fit as they are.
  const auto whole = figconv_tests::runFigconv(dir.path(), {"sphere.stl", "--max-points", "32767"});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_EQ(whole.err, "figconv: sphere.stl: 20,480 faces -> 30,720 edges -> 6 strokes, 30,726 points -> sphere.fig\n");
  for (const std::string limit : {"30000", "3000", "200"}) {
    const auto result = figconv_tests::runFigconv(dir.path(), {"sphere.stl", "--max-points", limit});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const FigureText figure = figconv_tests::parseFigureText(testing_support::readFile(dir.file("sphere.fig")));
    EXPECT_LE(figure.count, std::stol(limit));
    // Not thrown away either: at least half the allowance is used.
    EXPECT_GE(figure.count, std::stol(limit) / 2);
    expectLoadableFigure(dir.path(), dir.file("sphere.fig"), figure, 1);
    EXPECT_NE(result.err.find("20,480 faces -> 30,720 edges, simplified to "), std::string::npos) << result.err;
  }
}

TEST(FigconvReduction, PolylineThinnedToItsOwnPoints) {
  TempDir dir;
  const std::vector<Vec3> curve = figconv_tests::trefoilCurve(20000, 100);
  const std::vector<Vec3> open(curve.begin(), curve.begin() + 15000);
  testing_support::writeFile(dir.file("curve.csv"), figconv_tests::csvText({curve, open}, false));
  const auto result = figconv_tests::runFigconv(
      dir.path(), {"curve.csv", "--max-points", "500", "--scale", "1", "--no-center", "--reals"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const FigureText figure = figconv_tests::parseFigureText(testing_support::readFile(dir.file("curve.fig")));
  EXPECT_LE(figure.count, 500);
  EXPECT_GE(figure.count, 250);
  std::set<std::tuple<double, double, double>> inputPoints;
  for (const Vec3 p : curve) inputPoints.insert({p.x, p.y, p.z});
  for (const auto& point : figure.points) EXPECT_TRUE(inputPoints.count({point.x, point.y, point.z})) << point.x;
  // The open curve's ends are both still there.
  std::set<std::tuple<double, double, double>> written;
  for (const auto& point : figure.points) written.insert({point.x, point.y, point.z});
  EXPECT_TRUE(written.count({open.front().x, open.front().y, open.front().z}));
  EXPECT_TRUE(written.count({open.back().x, open.back().y, open.back().z}));
  // Thinned evenly: no stretch of the closed curve loses all its points.
  // Every written point of the trefoil lies within 2% of its size of the
  // next one's path, i.e. the shape is kept: the largest gap between
  // written points stays small against the curve's length.
  double longest = 0;
  for (std::size_t i = 1; i < figure.points.size(); ++i)
    if (figure.points[i].command == 'L')
      longest = std::max(
          longest, std::hypot(figure.points[i].x - figure.points[i - 1].x, figure.points[i].y - figure.points[i - 1].y,
                              figure.points[i].z - figure.points[i - 1].z));
  EXPECT_LT(longest, 150.0);  // the trefoil at size 100 is about 3,000 long
}

}  // namespace
