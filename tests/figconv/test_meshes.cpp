/*
 * Generates the meshes, curves and point clouds the figconv tests use as input, writes them in
 * several file formats, and reads figure text back for comparison. A generator fills a TestMesh
 * whose faces and lines name vertices by index, and a writer turns that mesh into the text or
 * bytes of one format. The STL and glTF writers first split faces into triangles through fans, and
 * the binary writers put their numbers down through appendBytes. For checking, parseFigureText
 * feeds drawnSegments, whose result, once passed through normalised, can be compared with
 * expectedSegments of the source mesh. No state outlives a call: each random generator seeds its
 * own engine from its argument.
 */
#include "tests/figconv/test_meshes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <random>
#include <sstream>

namespace figconv_tests {

namespace {

// Seventeen significant digits are enough for any finite double to read back as the same value, so
// the text formats lose nothing to rounding.
std::string number(double value) {
  std::ostringstream text;
  text.precision(17);
  text << value;
  return text.str();
}

// Splits each face into triangles that share its first corner, keeping the winding: {0, 1, 2, 3}
// gives {0, 1, 2} and {0, 2, 3}. A face of n corners gives n - 2 triangles, and one with fewer
// than three gives none. The split suits convex faces.
std::vector<std::vector<int>> fans(const TestMesh& mesh) {
  std::vector<std::vector<int>> triangles;
  for (const auto& face : mesh.faces)
    for (std::size_t i = 1; i + 1 < face.size(); ++i) triangles.push_back({face[0], face[i], face[i + 1]});
  return triangles;
}

// The cross product of two sides, scaled to unit length, so counter-clockwise corners give a
// normal towards the viewer. A triangle without area gets the zero vector instead of a division by
// zero.
Vec3 normalOf(const TestMesh& mesh, const std::vector<int>& triangle) {
  const Vec3 n = figconv::cross(mesh.vertices[triangle[1]] - mesh.vertices[triangle[0]],
                                mesh.vertices[triangle[2]] - mesh.vertices[triangle[0]]);
  const double l = figconv::length(n);
  return l > 0 ? n * (1 / l) : Vec3{};
}

// The size written is that of T, so callers cast to the exact width the format wants before the
// call.
template <typename T>
void appendBytes(std::string& out, T value, bool bigEndian = false) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  // Reverses when the wanted order is not the machine's. On a little-endian host the right side is
  // true, so only bigEndian = true reverses; on a big-endian host it is false, so only bigEndian =
  // false does.
  if (bigEndian == (std::endian::native == std::endian::little)) std::reverse(bytes, bytes + sizeof value);
  out.append(bytes, sizeof value);
}

// The point must not be the origin, which has no direction to scale.
Vec3 onSphere(Vec3 p) { return p * (1 / figconv::length(p)); }

}  // namespace

// Starts from the 20 faces of an icosahedron and splits each triangle into four per level, pushing
// new points out to the unit sphere. That gives 20 * 4^levels faces and 10 * 4^levels + 2
// vertices: 81,920 and 40,962 at level 6.
TestMesh icosphere(int levels, double radius) {
  const double t = (1 + std::sqrt(5.0)) / 2;
  TestMesh mesh;
  for (const Vec3 p : {Vec3{-1, t, 0}, Vec3{1, t, 0}, Vec3{-1, -t, 0}, Vec3{1, -t, 0}, Vec3{0, -1, t}, Vec3{0, 1, t},
                       Vec3{0, -1, -t}, Vec3{0, 1, -t}, Vec3{t, 0, -1}, Vec3{t, 0, 1}, Vec3{-t, 0, -1}, Vec3{-t, 0, 1}})
    mesh.vertices.push_back(onSphere(p));
  mesh.faces = {{0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  for (int level = 0; level < levels; ++level) {
    // Maps an edge to the vertex at its middle. The two triangles on an edge must get the same
    // vertex, or the sphere would come apart along its edges.
    std::map<std::pair<int, int>, int> middles;
    auto middle = [&](int a, int b) {
      // Neighbouring triangles walk their shared edge in opposite directions, so the smaller index
      // goes first. The pair holds references to a and b, which last for this call; the map stores
      // its own copies.
      const auto key = std::minmax(a, b);
      const auto found = middles.find(key);
      if (found != middles.end()) return found->second;
      mesh.vertices.push_back(onSphere((mesh.vertices[a] + mesh.vertices[b]) * 0.5));
      const int id = static_cast<int>(mesh.vertices.size()) - 1;
      middles[key] = id;
      return id;
    };
    std::vector<std::vector<int>> finer;
    for (const auto& f : mesh.faces) {
      // This appends vertices while the faces are being walked, which is fine because mesh.faces
      // stays as it is until the level ends and older vertices keep their indices.
      const int ab = middle(f[0], f[1]), bc = middle(f[1], f[2]), ca = middle(f[2], f[0]);
      // Three corner triangles and the middle one, each wound like the face they replace.
      finer.push_back({f[0], ab, ca});
      finer.push_back({f[1], bc, ab});
      finer.push_back({f[2], ca, bc});
      finer.push_back({ab, bc, ca});
    }
    mesh.faces = std::move(finer);
  }
  // The radius comes last because onSphere brings each new middle to unit length.
  for (Vec3& v : mesh.vertices) v = v * radius;
  return mesh;
}

// Sweeps a ring of `sides` points along a closed knot and joins neighbouring rings with quads,
// segments * sides of them: 240 by 8 gives 1,920. p and q must be whole numbers for the curve to
// close.
TestMesh torusKnotTube(int p, int q, int segments, int sides) {
  auto centre = [&](double t) {
    // The distance from the z axis stays between 1 and 3. With p other than 0 the curve therefore
    // always moves around the axis, its tangent is never vertical, and the cross product with z
    // below has a length to divide by.
    const double r = 2 + std::cos(q * t);
    return Vec3{r * std::cos(p * t), r * std::sin(p * t), -std::sin(q * t)};
  };
  TestMesh mesh;
  const double tube = 0.35;
  for (int s = 0; s < segments; ++s) {
    const double t = 2 * std::numbers::pi * s / segments;
    const Vec3 c = centre(t);
    // A central difference. Its length does not matter, since both directions made from it are
    // scaled to unit length.
    const Vec3 tangent = centre(t + 1e-4) - centre(t - 1e-4);
    // Two directions across the tube: one towards the knot's axis, one normal to both.
    Vec3 across = figconv::cross(tangent, Vec3{0, 0, 1});
    across = across * (1 / figconv::length(across));
    Vec3 other = figconv::cross(across, tangent);
    other = other * (1 / figconv::length(other));
    for (int k = 0; k < sides; ++k) {
      const double a = 2 * std::numbers::pi * k / sides;
      mesh.vertices.push_back(c + across * (tube * std::cos(a)) + other * (tube * std::sin(a)));
    }
  }
  for (int s = 0; s < segments; ++s)
    for (int k = 0; k < sides; ++k) {
      // Both directions wrap, so the last ring joins the first. The ring's directions depend on t
      // alone, so point k of the last ring lines up with point k of the first without a twist.
      const int next = (s + 1) % segments, around = (k + 1) % sides;
      mesh.faces.push_back({s * sides + k, next * sides + k, next * sides + around, s * sides + around});
    }
  return mesh;
}

// A square height field from -2 to 2 in x and y: two smooth hills with noise on each vertex, in
// (cells + 1)^2 vertices and 2 * cells^2 triangles. 160 cells give 51,200 triangles. cells must be
// at least 1.
TestMesh noisyTerrain(int cells, std::uint32_t seed) {
  std::mt19937 random(seed);
  // The engine's sequence is fixed by the C++ standard but the distribution's algorithm is not, so
  // exact heights can differ between standard libraries. The face count does not depend on them.
  std::uniform_real_distribution<double> noise(-0.03, 0.03);
  TestMesh mesh;
  for (int j = 0; j <= cells; ++j)
    for (int i = 0; i <= cells; ++i) {
      const double x = 4.0 * i / cells - 2, y = 4.0 * j / cells - 2;
      const double hills = 0.8 * std::exp(-((x - 0.7) * (x - 0.7) + (y - 0.4) * (y - 0.4))) +
                           0.5 * std::exp(-2 * ((x + 0.9) * (x + 0.9) + (y + 0.8) * (y + 0.8)));
      mesh.vertices.push_back({x, y, hills + noise(random)});
    }
  // A row has one more vertex than it has cells, so this is the step to the vertex above.
  const int row = cells + 1;
  for (int j = 0; j < cells; ++j)
    for (int i = 0; i < cells; ++i) {
      const int a = j * row + i;
      mesh.faces.push_back({a, a + 1, a + row + 1});
      mesh.faces.push_back({a, a + row + 1, a + row});
    }
  return mesh;
}

// A block of 4 by 3 by 1 with a cylinder standing on it: flat, finely divided areas meeting at
// sharp creases. Once quads are split there are 12 * divisions^2 triangles on the block, 2 *
// segments * rings on the cylinder's side and `segments` on its top. 64 divisions give 49,152 +
// 17,408 + 512 = 67,072.
TestMesh cadPart(int divisions) {
  TestMesh mesh;
  // One face of the block: a grid over the corner and two edge vectors.
  auto face = [&](Vec3 corner, Vec3 u, Vec3 v) {
    // Each face adds its own vertices, so neighbours meet at equal coordinates but under different
    // indices. Joining them is left to whatever reads the mesh.
    const int first = static_cast<int>(mesh.vertices.size());
    for (int j = 0; j <= divisions; ++j)
      for (int i = 0; i <= divisions; ++i)
        mesh.vertices.push_back(corner + u * (static_cast<double>(i) / divisions) +
                                v * (static_cast<double>(j) / divisions));
    const int row = divisions + 1;
    for (int j = 0; j < divisions; ++j)
      for (int i = 0; i < divisions; ++i) {
        const int a = first + j * row + i;
        mesh.faces.push_back({a, a + 1, a + row + 1});
        mesh.faces.push_back({a, a + row + 1, a + row});
      }
  };
  const double w = 4, d = 3, h = 1;
  // In each call u cross v points out of the block, which makes the triangles face outwards.
  // Swapping the two vectors would turn that face inside out.
  face({0, 0, 0}, {0, d, 0}, {w, 0, 0});  // bottom
  face({0, 0, h}, {w, 0, 0}, {0, d, 0});  // top
  face({0, 0, 0}, {w, 0, 0}, {0, 0, h});  // front
  face({0, d, 0}, {0, 0, h}, {w, 0, 0});  // back
  face({0, 0, 0}, {0, 0, h}, {0, d, 0});  // left
  face({w, 0, 0}, {0, d, 0}, {0, 0, h});  // right
  // The boss: a cylinder standing on the top, its side in rings, its top a fan.
  const int segments = 8 * divisions;
  // The added 1 keeps at least one ring when divisions is below 4, where the integer division
  // gives 0.
  const int rings = divisions / 4 + 1;
  const Vec3 centre{w * 0.62, d * 0.5, h};
  const double radius = 0.8, height = 0.9;
  const int first = static_cast<int>(mesh.vertices.size());
  for (int r = 0; r <= rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const double a = 2 * std::numbers::pi * s / segments;
      // Ring 0 lies on the block's top, which is neither cut out under the cylinder nor joined to
      // it by index.
      mesh.vertices.push_back(centre + Vec3{radius * std::cos(a), radius * std::sin(a), height * r / rings});
    }
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      // The ring wraps through the remainder, and adding `segments` moves one ring up.
      const int a = first + r * segments + s, b = first + r * segments + (s + 1) % segments;
      mesh.faces.push_back({a, b, b + segments, a + segments});
    }
  mesh.vertices.push_back(centre + Vec3{0, 0, height});
  // Taken after the push, so it is the index of the fan's centre; the fan's rim is the last ring
  // of the side.
  const int top = static_cast<int>(mesh.vertices.size()) - 1;
  for (int s = 0; s < segments; ++s)
    mesh.faces.push_back({first + rings * segments + s, first + rings * segments + (s + 1) % segments, top});
  return mesh;
}

// Random points on a torus as a binary PLY that has vertices and no faces. A positive nanEvery
// spoils one point in that many; 0 leaves them all finite.
std::string pointCloudPly(int count, int nanEvery, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> angle(0, 2 * std::numbers::pi);
  std::string bytes = "ply\nformat binary_little_endian 1.0\ncomment a scan\nelement vertex " + std::to_string(count) +
                      "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
  for (int i = 0; i < count; ++i) {
    // Separate declarators fix the order of the two draws; as arguments of one call the order
    // could vary between compilers.
    const double a = angle(random), b = angle(random);
    const double r = 2 + 0.7 * std::cos(b);
    Vec3 p{r * std::cos(a), r * std::sin(a), 0.7 * std::sin(b)};
    // Spoils the last point of each group: with 100, indices 99, 199 and so on, which is 700 of
    // 70,000. Only y is not a number, so x and z alone would look valid. The first test also keeps
    // the remainder from dividing by zero.
    if (nanEvery > 0 && i % nanEvery == nanEvery - 1) p.y = std::nan("");
    for (const double c : {p.x, p.y, p.z}) appendBytes(bytes, static_cast<float>(c));
  }
  return bytes;
}

// These names must match the ones denseModel knows.
std::vector<std::string> denseModelNames() { return {"sphere.stl", "terrain.obj", "part.stl", "knot.ply", "scan.ply"}; }

// The sizes and seeds here settle the face and point counts that tests quote in expected messages,
// so changing one means changing those too. An unknown name gives an empty string.
std::string denseModel(const std::string& fileName) {
  if (fileName == "sphere.stl") return binaryStl(icosphere(6, 1));
  if (fileName == "terrain.obj") return objText(noisyTerrain(160, 7));
  if (fileName == "part.stl") return binaryStl(cadPart(64));
  if (fileName == "knot.ply") return binaryPly(torusKnotTube(2, 3, 2400, 16), false);
  if (fileName == "scan.ply") return pointCloudPly(70000, 100, 3);
  return {};
}

// Gives count + 1 points, the last repeating the first, so 600 makes 600 segments. count must be
// at least 1.
std::vector<Vec3> trefoilCurve(int count, double size) {
  std::vector<Vec3> points;
  for (int i = 0; i <= count; ++i) {
    // The remainder sends the last point back to t = 0. Using a full turn instead would leave a
    // tiny gap, because the sine of the rounded 2 pi is not exactly zero.
    const double t = 2 * std::numbers::pi * (i % count) / count;
    points.push_back(Vec3{std::sin(t) + 2 * std::sin(2 * t), std::cos(t) - 2 * std::cos(2 * t), -std::sin(3 * t)} *
                     size);
  }
  return points;
}

// A grid with random holes, triangles and quads. Its coordinates are small whole numbers, which
// float holds exactly, so segments can be compared for equality even after a binary format.
TestMesh integerTerrain(int width, int height, std::uint32_t seed) {
  std::mt19937 random(seed);
  TestMesh mesh;
  // The raw engine output with a remainder gives the same heights on any standard library, unlike
  // a distribution.
  for (int y = 0; y <= height; ++y)
    for (int x = 0; x <= width; ++x) mesh.vertices.push_back({10.0 * x, 10.0 * y, static_cast<double>(random() % 7)});
  auto at = [&](int x, int y) { return y * (width + 1) + x; };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Of eight outcomes, 0 leaves a hole, 1 and 2 give two triangles, and 3 to 7 give one quad.
      // A vertex surrounded by holes stays in the mesh unused.
      const unsigned kind = random() % 8;
      if (kind == 0) continue;  // a hole
      if (kind <= 2) {
        mesh.faces.push_back({at(x, y), at(x + 1, y), at(x + 1, y + 1)});
        mesh.faces.push_back({at(x, y), at(x + 1, y + 1), at(x, y + 1)});
      } else {
        mesh.faces.push_back({at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)});
      }
    }
  return mesh;
}

// Random walks on whole-number coordinates, sharing a vertex wherever they return to a point
// already used. That gives a reader branches, crossings and repeated segments to deal with.
TestMesh integerPolylines(int count, int length, std::uint32_t seed) {
  std::mt19937 random(seed);
  TestMesh mesh;
  std::map<std::tuple<double, double, double>, int> ids;
  // Returns the vertex already at p, or adds one, so equal points always have equal indices.
  auto id = [&](Vec3 p) {
    const auto key = std::make_tuple(p.x, p.y, p.z);
    const auto found = ids.find(key);
    if (found != ids.end()) return found->second;
    mesh.vertices.push_back(p);
    return ids[key] = static_cast<int>(mesh.vertices.size()) - 1;
  };
  Vec3 last{0, 0, 0};
  for (int l = 0; l < count; ++l) {
    // About half the lines start where the previous one ended, the first of them at the origin;
    // the others start at a random point from 0 to 199 on each axis.
    Vec3 p = random() % 2 ? last
                          : Vec3{static_cast<double>(random() % 200), static_cast<double>(random() % 200),
                                 static_cast<double>(random() % 200)};
    std::vector<int> line{id(p)};
    while (static_cast<int>(line.size()) < length) {
      // The cast to int comes before the subtraction because the engine's result is unsigned and
      // would wrap below zero. Steps run from -10 to 10.
      Vec3 step{static_cast<double>(static_cast<int>(random() % 21) - 10),
                static_cast<double>(static_cast<int>(random() % 21) - 10),
                static_cast<double>(static_cast<int>(random() % 21) - 10)};
      // A zero step is drawn again, as it would make a segment without length. The line has not
      // grown, so it still reaches its full length.
      if (step == Vec3{}) continue;
      p = p + step;
      line.push_back(id(p));
    }
    last = p;
    mesh.lines.push_back(line);
  }
  return mesh;
}

// What a drawing of the mesh should contain: each face edge once, however many faces share it, and
// each line segment as often as it occurs. Two triangles with a common side give 5 segments, not
// 6.
std::vector<std::pair<Vec3, Vec3>> expectedSegments(const TestMesh& mesh) {
  std::vector<std::pair<Vec3, Vec3>> faceEdges;
  for (const auto& face : mesh.faces)
    for (std::size_t i = 0; i < face.size(); ++i)
      faceEdges.push_back({mesh.vertices[face[i]], mesh.vertices[face[(i + 1) % face.size()]]});
  // Sorting with the ends in a fixed order puts equal edges side by side, which std::unique needs.
  // They are compared by position, so edges match even when their vertices have different indices.
  faceEdges = normalised(faceEdges);
  faceEdges.erase(std::unique(faceEdges.begin(), faceEdges.end()), faceEdges.end());
  // Added after the duplicates are gone, so a repeated line segment, or one lying on a face edge,
  // is kept.
  for (const auto& line : mesh.lines)
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
      faceEdges.push_back({mesh.vertices[line[i]], mesh.vertices[line[i + 1]]});
  return normalised(faceEdges);
}

// OBJ counts vertices from 1, hence the i + 1 for faces and lines.
std::string objText(const TestMesh& mesh) {
  std::string text = "# made by the tests\n";
  for (const Vec3 v : mesh.vertices) text += "v " + number(v.x) + " " + number(v.y) + " " + number(v.z) + "\n";
  for (const auto& face : mesh.faces) {
    text += "f";
    for (const int i : face) {
      text += ' ';
      text += std::to_string(i + 1);
    }
    text += "\n";
  }
  for (const auto& line : mesh.lines) {
    text += "l";
    for (const int i : line) {
      text += ' ';
      text += std::to_string(i + 1);
    }
    text += "\n";
  }
  return text;
}

// Writes vertices and faces; the mesh's lines are left out. Indices count from 0.
std::string offText(const TestMesh& mesh) {
  std::string text = "OFF\n" + std::to_string(mesh.vertices.size()) + " " + std::to_string(mesh.faces.size()) + " 0\n";
  for (const Vec3 v : mesh.vertices) text += number(v.x) + " " + number(v.y) + " " + number(v.z) + "\n";
  for (const auto& face : mesh.faces) {
    text += std::to_string(face.size());
    for (const int i : face) {
      text += ' ';
      text += std::to_string(i);
    }
    text += "\n";
  }
  return text;
}

// STL has no shared vertices, so each triangle spells out its three corners and a reader has to
// join them again. Lines are left out.
std::string asciiStl(const TestMesh& mesh) {
  std::string text = "solid test\n";
  for (const auto& triangle : fans(mesh)) {
    const Vec3 n = normalOf(mesh, triangle);
    text += "facet normal " + number(n.x) + " " + number(n.y) + " " + number(n.z) + "\nouter loop\n";
    for (const int i : triangle) {
      const Vec3 v = mesh.vertices[i];
      text += "vertex " + number(v.x) + " " + number(v.y) + " " + number(v.z) + "\n";
    }
    text += "endloop\nendfacet\n";
  }
  return text + "endsolid test\n";
}

// An 80-byte header, a 32-bit count, then 50 bytes a triangle: twelve floats and a 16-bit field.
// 250,000 triangles take 84 + 12,500,000 bytes.
std::string binaryStl(const TestMesh& mesh) {
  std::string bytes(80, ' ');
  // Replaces 16 characters by 16, so the header stays 80 bytes. It must not begin with "solid",
  // the word that opens a text STL.
  bytes.replace(0, 16, "made by the test");
  const auto triangles = fans(mesh);
  appendBytes(bytes, static_cast<std::uint32_t>(triangles.size()));
  for (const auto& triangle : triangles) {
    const Vec3 n = normalOf(mesh, triangle);
    for (const double c : {n.x, n.y, n.z}) appendBytes(bytes, static_cast<float>(c));
    for (const int i : triangle)
      for (const double c : {mesh.vertices[i].x, mesh.vertices[i].y, mesh.vertices[i].z})
        appendBytes(bytes, static_cast<float>(c));
    appendBytes(bytes, std::uint16_t{0});
  }
  return bytes;
}

namespace {

// A line of n points has n - 1 segments. No line may be empty, since the subtraction is unsigned.
std::size_t segmentCount(const TestMesh& mesh) {
  std::size_t count = 0;
  for (const auto& line : mesh.lines) count += line.size() - 1;
  return count;
}

// Shared by both PLY writers, whose bodies must follow its order: vertices, faces, then edges. The
// edge count must equal the pairs they write. Corner counts are one byte, so a binary face can
// have at most 255 corners.
std::string plyHeader(const TestMesh& mesh, const std::string& format) {
  return "ply\nformat " + format + " 1.0\ncomment made by the tests\nelement vertex " +
         std::to_string(mesh.vertices.size()) +
         "\nproperty float x\nproperty float y\nproperty float z\nelement face " + std::to_string(mesh.faces.size()) +
         "\nproperty list uchar int vertex_indices\nelement edge " + std::to_string(segmentCount(mesh)) +
         "\nproperty int vertex1\nproperty int vertex2\nend_header\n";
}

}  // namespace

std::string asciiPly(const TestMesh& mesh) {
  std::string text = plyHeader(mesh, "ascii");
  for (const Vec3 v : mesh.vertices) text += number(v.x) + " " + number(v.y) + " " + number(v.z) + "\n";
  for (const auto& face : mesh.faces) {
    text += std::to_string(face.size());
    for (const int i : face) {
      text += ' ';
      text += std::to_string(i);
    }
    text += "\n";
  }
  for (const auto& line : mesh.lines)
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
      text += std::to_string(line[i]) + " " + std::to_string(line[i + 1]) + "\n";
  return text;
}

// The header stays text; bigEndian picks both the format it names and the order of the numbers
// after it, so the two agree.
std::string binaryPly(const TestMesh& mesh, bool bigEndian) {
  std::string bytes = plyHeader(mesh, bigEndian ? "binary_big_endian" : "binary_little_endian");
  for (const Vec3 v : mesh.vertices)
    for (const double c : {v.x, v.y, v.z}) appendBytes(bytes, static_cast<float>(c), bigEndian);
  for (const auto& face : mesh.faces) {
    appendBytes(bytes, static_cast<std::uint8_t>(face.size()), bigEndian);
    for (const int i : face) appendBytes(bytes, static_cast<std::int32_t>(i), bigEndian);
  }
  for (const auto& line : mesh.lines)
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      appendBytes(bytes, static_cast<std::int32_t>(line[i]), bigEndian);
      appendBytes(bytes, static_cast<std::int32_t>(line[i + 1]), bigEndian);
    }
  return bytes;
}

// A blank line separates one polyline from the next; the column names, if asked for, appear once
// at the top.
std::string csvText(const std::vector<std::vector<Vec3>>& polylines, bool header) {
  std::string text = header ? "x,y,z\n" : "";
  for (std::size_t l = 0; l < polylines.size(); ++l) {
    if (l > 0) text += "\n";
    for (const Vec3 p : polylines[l]) text += number(p.x) + "," + number(p.y) + "," + number(p.z) + "\n";
  }
  return text;
}

namespace {

std::string base64(const std::string& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to unsigned char stops a byte of 128 or more from being widened as a negative
    // number and filling the upper bits.
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    text += digits[group >> 18 & 63];
    text += digits[group >> 12 & 63];
    // A missing byte becomes "=". The single byte "M" (77) gives digits 19 and 16, so "TQ==".
    text += i + 1 < bytes.size() ? digits[group >> 6 & 63] : '=';
    text += i + 2 < bytes.size() ? digits[group & 63] : '=';
  }
  return text;
}

}  // namespace

namespace {

// The glTF document for `mesh` with its buffer inline (as a data URI) or
// left to a GLB container's binary chunk.
std::string gltfDocument(const TestMesh& mesh, bool inlineBuffer, std::string& buffer) {
  // The buffer is handed back to the caller and filled before the JSON is put together, because
  // offsets and lengths in the text come from its size. The mesh needs at least one vertex for the
  // bounds to start from.
  buffer.clear();
  Vec3 low = mesh.vertices.front(), high = mesh.vertices.front();
  for (const Vec3 v : mesh.vertices) {
    for (const double c : {v.x, v.y, v.z}) appendBytes(buffer, static_cast<float>(c));
    low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
    high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
  }
  const std::size_t positionBytes = buffer.size();
  std::size_t triangleIndices = 0, lineIndices = 0;
  for (const auto& triangle : fans(mesh))
    for (const int i : triangle) {
      appendBytes(buffer, static_cast<std::uint32_t>(i));
      ++triangleIndices;
    }
  for (const auto& line : mesh.lines)
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      appendBytes(buffer, static_cast<std::uint32_t>(line[i]));
      appendBytes(buffer, static_cast<std::uint32_t>(line[i + 1]));
      lineIndices += 2;
    }
  const auto n = [](std::size_t value) { return std::to_string(value); };
  std::string primitives;
  std::string accessors = R"({"bufferView":0,"componentType":5126,"count":)" + n(mesh.vertices.size()) +
                          R"(,"type":"VEC3","min":[)" + number(low.x) + "," + number(low.y) + "," + number(low.z) +
                          "],\"max\":[" + number(high.x) + "," + number(high.y) + "," + number(high.z) + "]}";
  std::string views = R"({"buffer":0,"byteOffset":0,"byteLength":)" + n(positionBytes) + "}";
  // View 0 and accessor 0 hold the positions. Each index block adds one of both, so a single
  // number serves for the two.
  int accessor = 1;
  auto addIndices = [&](std::size_t count, std::size_t offset, int mode) {
    // A mesh without faces or without lines gets no primitive for them, rather than an accessor
    // with nothing in it.
    if (count == 0) return;
    views += R"(,{"buffer":0,"byteOffset":)" + n(offset) + R"(,"byteLength":)" + n(count * 4) + "}";
    accessors +=
        R"(,{"bufferView":)" + n(accessor) + R"(,"componentType":5125,"count":)" + n(count) + R"(,"type":"SCALAR"})";
    if (!primitives.empty()) primitives += ",";
    primitives +=
        R"({"attributes":{"POSITION":0},"indices":)" + n(accessor) + R"(,"mode":)" + std::to_string(mode) + "}";
    ++accessor;
  };
  // The offsets repeat the order in which the buffer was filled. With 3 vertices and one triangle,
  // positions take 36 bytes, triangle indices start at 36 and line indices at 48.
  addIndices(triangleIndices, positionBytes, 4);
  addIndices(lineIndices, positionBytes + triangleIndices * 4, 1);
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
         R"("meshes":[{"primitives":[)" +
         primitives + "]}],\"accessors\":[" + accessors + "],\"bufferViews\":[" + views +
         R"(],"buffers":[{"byteLength":)" + n(buffer.size()) +
         (inlineBuffer ? R"(,"uri":"data:application/octet-stream;base64,)" + base64(buffer) + "\"" : "") + "}]}\n";
}

}  // namespace

std::string gltfText(const TestMesh& mesh) {
  std::string buffer;
  return gltfDocument(mesh, true, buffer);
}

// Wraps the same document in a binary container: a 12-byte header, then a JSON chunk and a binary
// chunk, each with 8 bytes of length and type in front.
std::string glbBytes(const TestMesh& mesh) {
  std::string buffer;
  std::string json = gltfDocument(mesh, false, buffer);
  // GLB chunks end on a multiple of four bytes: 5 more than a multiple of 8 needs 3 bytes, and the
  // outer remainder turns 4 into 0. JSON is padded with spaces so it still parses. Both are padded
  // before the lengths are written.
  json.append((4 - json.size() % 4) % 4, ' ');
  buffer.append((4 - buffer.size() % 4) % 4, '\0');
  std::string bytes = "glTF";
  appendBytes(bytes, std::uint32_t{2});
  appendBytes(bytes, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + buffer.size()));
  appendBytes(bytes, static_cast<std::uint32_t>(json.size()));
  bytes += "JSON" + json;
  appendBytes(bytes, static_cast<std::uint32_t>(buffer.size()));
  // The explicit length keeps the closing zero byte of the type, where a plain C string would
  // stop.
  bytes += std::string("BIN\0", 4) + buffer;
  return bytes;
}

// Reads the three header numbers, then points until one cannot be read whole. The count is the
// header's own figure and is not checked against the points found.
FigureText parseFigureText(const std::string& text) {
  FigureText figure;
  std::istringstream in(text);
  in >> figure.distance >> figure.magnification >> figure.count;
  FigureText::Point point{};
  while (in >> point.x >> point.y >> point.z >> point.command) figure.points.push_back(point);
  return figure;
}

// An 'L' draws from the previous point to this one; other commands only move the pen. A stroke of
// n points therefore gives n - 1 segments.
std::vector<std::pair<Vec3, Vec3>> drawnSegments(const FigureText& figure) {
  std::vector<std::pair<Vec3, Vec3>> segments;
  Vec3 pen;
  for (const auto& point : figure.points) {
    const Vec3 p{point.x, point.y, point.z};
    if (point.command == 'L') segments.push_back({pen, p});
    pen = p;
  }
  return segments;
}

// Puts the smaller end of each segment first, by x, then y, then z, and sorts the list, so two
// drawings compare equal whatever their stroke order or direction. Duplicates stay. Coordinates
// must not be NaN, which would break the sort's ordering.
std::vector<std::pair<Vec3, Vec3>> normalised(std::vector<std::pair<Vec3, Vec3>> segments) {
  auto key = [](Vec3 v) { return std::make_tuple(v.x, v.y, v.z); };
  for (auto& [a, b] : segments)
    if (key(b) < key(a)) std::swap(a, b);
  std::sort(segments.begin(), segments.end(), [&](const auto& s, const auto& t) {
    return std::make_pair(key(s.first), key(s.second)) < std::make_pair(key(t.first), key(t.second));
  });
  return segments;
}

}  // namespace figconv_tests
