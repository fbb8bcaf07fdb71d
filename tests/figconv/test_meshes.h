// Meshes and polylines made by the tests, and the files they are written
// as, so no model file of anyone else's is needed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "figconv/model.h"

namespace figconv_tests {

using figconv::Vec3;

struct TestMesh {
  std::vector<Vec3> vertices;
  std::vector<std::vector<int>> faces;  // polygons, counter-clockwise seen from outside
  std::vector<std::vector<int>> lines;  // polylines
};

// A unit-radius icosahedron subdivided `levels` times onto the sphere, scaled.
TestMesh icosphere(int levels, double radius);
// A tube of `sides` around the (p, q) torus knot, `segments` rings along it.
TestMesh torusKnotTube(int p, int q, int segments, int sides);
// The trefoil knot as `count` points, the first repeated at the end.
std::vector<Vec3> trefoilCurve(int count, double size);

// Dense models of the kinds real files hold, too dense to read with every
// edge drawn. A height field of cells x cells squares: two hills under
// noise, each square cut in two.
TestMesh noisyTerrain(int cells, std::uint32_t seed);
// A machined part: a block with flat faces and sharp edges, each face cut
// into a fine grid of triangles, and a round boss on top.
TestMesh cadPart(int divisions);
// `count` points scattered over a torus as a binary PLY of vertices only;
// every `nanEvery`-th point (0: none) has a NaN coordinate.
std::string pointCloudPly(int count, int nanEvery, std::uint32_t seed);

// The readability table's inputs by file name: sphere.stl, terrain.obj,
// part.stl, knot.ply and scan.ply (70,000 points, 700 of them NaN).
std::vector<std::string> denseModelNames();
std::string denseModel(const std::string& fileName);

// Integer coordinates, so a figure written at scale 1 gives them back exactly.
// A height field of w x h cells, some cut into triangles and some left out.
TestMesh integerTerrain(int width, int height, std::uint32_t seed);
// Random walks, some starting where another ended.
TestMesh integerPolylines(int count, int length, std::uint32_t seed);

// The undirected edges of the faces, each once, and of every line.
std::vector<std::pair<Vec3, Vec3>> expectedSegments(const TestMesh& mesh);

std::string objText(const TestMesh& mesh);
std::string offText(const TestMesh& mesh);
std::string asciiStl(const TestMesh& mesh);   // faces cut into fans
std::string binaryStl(const TestMesh& mesh);  // faces cut into fans
std::string asciiPly(const TestMesh& mesh);   // faces, and lines as edge elements
std::string binaryPly(const TestMesh& mesh, bool bigEndian);
std::string csvText(const std::vector<std::vector<Vec3>>& polylines, bool header);
std::string gltfText(const TestMesh& mesh);  // triangles as mode 4, lines as mode 1, buffer inline
std::string glbBytes(const TestMesh& mesh);  // the same in a binary glTF container

// A figure file's text read back: header and points.
struct FigureText {
  std::string distance;
  std::string magnification;
  long count = -1;
  struct Point {
    double x, y, z;
    char command;
  };
  std::vector<Point> points;
};
FigureText parseFigureText(const std::string& text);

// The segments a figure draws: from each M or L to the next L.
std::vector<std::pair<Vec3, Vec3>> drawnSegments(const FigureText& figure);

// Both ends in a fixed order and the list sorted, for comparing.
std::vector<std::pair<Vec3, Vec3>> normalised(std::vector<std::pair<Vec3, Vec3>> segments);

}  // namespace figconv_tests
