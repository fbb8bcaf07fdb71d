// The faces welded in the import library's child (and the float welder it
// uses) against the plain reference: the models read as the library gives
// them, welded by PositionWelder in the parent. Whatever the child sends,
// the drawing must come out the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "figconv/dots.h"
#include "figconv/graph.h"
#include "figconv/library_reader.h"
#include "figconv/reduce.h"
#include "figconv/strokes.h"
#include "tests/figconv/test_meshes.h"

namespace {

using figconv::Vec3;
using figconv_tests::TestMesh;

// Compares representations, not values: == would take 0 and -0 as equal and no NaN as equal to
// itself. The inputs below hold both signs of zero, so this also shows when two results keep a
// different sign for one position.
bool sameBits(Vec3 a, Vec3 b) {
  return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
         std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y) &&
         std::bit_cast<std::uint64_t>(a.z) == std::bit_cast<std::uint64_t>(b.z);
}

struct FloatCase {
  const char* name;
  std::vector<float> xyz;
  std::size_t expected;  // the welder's first size
  std::size_t block;     // corners welded at a time
};

// Random corners from a small lattice: many repeats, far apart as well as
// near (beyond the welder's cache of recent positions).
std::vector<float> latticeCorners(std::size_t count, int side, std::uint32_t seed) {
  // The standard fixes the output of mt19937, so a seed gives the same corners with every library
  // and a failure can be repeated. Few places and many draws force the repeats: side 12 has 12 *
  // 12 * 12 = 1,728 positions for 20,000 corners.
  std::mt19937 random(seed);
  std::vector<float> xyz;
  for (std::size_t i = 0; i < count; ++i)
    for (int axis = 0; axis < 3; ++axis) {
      // The remainder is cast to int before side / 2 is taken off, or the unsigned subtraction
      // would wrap around. Side 40 gives steps -20 to 19, so coordinates from -2.5 to 2.375; being
      // multiples of 1/8, they are exact in float.
      const auto step = static_cast<int>(random() % static_cast<unsigned>(side)) - side / 2;
      // Zero comes as -0 every other time.
      xyz.push_back(step == 0 && random() % 2 == 0 ? -0.0f : 0.125f * static_cast<float>(step));
    }
  return xyz;
}

// Nothing here filters out a repeat. One would do no harm, since the expected ids come from
// running PositionWelder on the same corners, not from an assumption that all differ.
std::vector<float> distinctCorners(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> any(-1e6f, 1e6f);
  std::vector<float> xyz;
  for (std::size_t i = 0; i < 3 * count; ++i) xyz.push_back(any(random));
  return xyz;
}

TEST(FigconvWelding, FloatWelderGivesThePositionWeldersIdsAndJunctions) {
  // The smallest positive float is an ordinary normal number once widened to double. The reference
  // therefore keeps tiny, -tiny and 0 apart, and a float welder that flushed denormals to zero
  // would give other ids.
  const float tiny = std::numeric_limits<float>::denorm_min();
  // The first sizes 0, 16 and 1000 are far below the number of different positions their large
  // cases bring, so the welder has to cope with more than it was told to expect.
  const std::vector<FloatCase> cases = {
      {"signs of zero", {0, 0, 0, -0.0f, 0, 0, 0, -0.0f, -0.0f, 1, 0, 0, -0.0f, -0.0f, -0.0f}, 0, 4096},
      {"denormals and their negatives", {tiny, 0, 0, -tiny, 0, 0, tiny, 0, 0, 0, tiny, -tiny}, 0, 4096},
      {"a lattice, grown from nothing", latticeCorners(200'000, 40, 1), 0, 4096},
      {"a lattice, one corner at a time", latticeCorners(20'000, 12, 2), 0, 1},
      {"a lattice in odd blocks", latticeCorners(50'000, 25, 3), 1000, 7},
      {"every corner new", distinctCorners(150'000, 4), 16, 4096},
  };
  for (const FloatCase& c : cases) {
    const std::size_t count = c.xyz.size() / 3;
    std::vector<Vec3> expectedJunctions;
    std::vector<std::uint32_t> expectedIds;
    // The reference takes corners one by one, widened to double. Widening is exact and keeps the
    // sign of zero, so both welders see the same positions.
    figconv::PositionWelder reference(expectedJunctions);
    for (std::size_t i = 0; i < count; ++i)
      expectedIds.push_back(reference.id({c.xyz[3 * i], c.xyz[3 * i + 1], c.xyz[3 * i + 2]}));

    std::vector<Vec3> junctions;
    // Sized in advance because weld writes the ids through a bare pointer, each block at its own
    // offset.
    std::vector<std::uint32_t> ids(count);
    figconv::FloatWelder welder(junctions, c.expected);
    // One welder serves all the blocks, so ids must carry on across their borders. The last block
    // may be short: 50,000 corners in sevens leave 6, which std::min allows for.
    for (std::size_t at = 0; at < count; at += c.block)
      welder.weld(c.xyz.data() + 3 * at, std::min(c.block, count - at), ids.data() + at);

    // Ids are compared as numbers, so grouping the same corners under a different numbering fails
    // too.
    EXPECT_EQ(ids, expectedIds) << c.name;
    // Fatal, because the loop below indexes both lists by the size of one.
    ASSERT_EQ(junctions.size(), expectedJunctions.size()) << c.name;
    for (std::size_t j = 0; j < junctions.size(); ++j)
      ASSERT_TRUE(sameBits(junctions[j], expectedJunctions[j])) << c.name << ", junction " << j;
  }
}

class WeldingFiles : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp replaces the X's in place; folder_ then takes a copy that
    // outlives it.
    char name[] = "/tmp/figconv-welding-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder_ = name;
  }
  // Also runs when an ASSERT has ended the test early, so the model files go away after a failure
  // as well.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Binary mode and an explicit size keep zero bytes and line ends as they are. The file is closed
  // before the path is returned, so that buffered bytes are on disk when the reader opens it.
  std::string write(const std::string& file, const std::string& bytes) const {
    const std::string path = folder_ + "/" + file;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    return path;
  }

  std::string folder_;
};

// Order counts: junctions and links must match place by place. A failed ASSERT leaves only this
// function, so the calling test goes on to compare the strokes.
void expectSameGraph(const figconv::DrawGraph& welded, const figconv::DrawGraph& reference, const std::string& what) {
  ASSERT_EQ(welded.junctions.size(), reference.junctions.size()) << what;
  for (std::size_t j = 0; j < welded.junctions.size(); ++j)
    ASSERT_TRUE(sameBits(welded.junctions[j], reference.junctions[j])) << what << ", junction " << j;
  ASSERT_EQ(welded.links.size(), reference.links.size()) << what;
  for (std::size_t l = 0; l < welded.links.size(); ++l) {
    const figconv::Link& a = welded.links[l];
    const figconv::Link& b = reference.links[l];
    // The value of begin is not compared, only whether each side is noPolyline.
    ASSERT_TRUE(a.from == b.from && a.to == b.to && (a.begin == figconv::noPolyline) == (b.begin == figconv::noPolyline))
        << what << ", link " << l;
  }
  EXPECT_EQ(welded.segmentCount, reference.segmentCount) << what;
  EXPECT_EQ(welded.outlineCount, reference.outlineCount) << what;
}

struct FileCase {
  const char* name;
  std::string file;
  std::string bytes;
  bool weldable;  // finite faces and no lines: welded in the child
};

TestMesh withCorners(std::vector<Vec3> vertices, std::vector<std::vector<int>> faces,
                     std::vector<std::vector<int>> lines = {}) {
  return TestMesh{std::move(vertices), std::move(faces), std::move(lines)};
}

// Every drawing made of the welded model is the one made of the model as read.
TEST_F(WeldingFiles, WeldedInTheChildDrawsAsTheModelAsRead) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A square of two triangles, a corner given as -0, a triangle with two
  // equal corners and one with all three, and a copy of the first triangle.
  const TestMesh soup = withCorners({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-0.0, 1, -0.0}, {2, 2, 2}},
                                    {{0, 1, 2}, {0, 2, 4}, {1, 1, 5}, {5, 5, 5}, {0, 1, 2}, {3, 2, 5}});
  // Only the second triangle uses the NaN vertex. One such face is enough for the whole model to
  // be expected unwelded, the finite triangle included.
  const TestMesh withNan = withCorners({{0, 0, 0}, {1, 0, 0}, {nan, 1, 0}, {0, 1, 0}}, {{0, 1, 3}, {1, 2, 3}});
  const TestMesh withInf = withCorners({{0, 0, 0}, {1, 0, 0}, {1, inf, 0}, {0, 1, 0}}, {{0, 1, 3}, {1, 2, 3}});
  const TestMesh quadsAndLines =
      withCorners({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2, 3}}, {{0, 4}, {4, 2, 1}});
  // Vertices shared, some used by no face, the faces naming them out of order.
  const TestMesh shared = withCorners({{5, 5, 5}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {9, 9, 9}, {1, 1, 0}, {0, 0, 1}},
                                      {{5, 3, 2}, {1, 2, 3}, {1, 6, 2}, {2, 6, 5}, {3, 5, 6}, {1, 3, 6}});
  // In the soup, vertex 4 (-0, 1, -0) is met in the second face and its twin, vertex 3 (0, 1, 0),
  // not until the last. The bitwise checks thus depend on which sign of zero is kept.
  const std::vector<FileCase> cases = {
      {"a soup with repeats, -0 and degenerate triangles", "soup.stl", figconv_tests::binaryStl(soup), true},
      {"the same as text", "soup_text.stl", figconv_tests::asciiStl(soup), true},
      {"a sphere", "sphere.stl", figconv_tests::binaryStl(figconv_tests::icosphere(3, 2)), true},
      {"a NaN corner", "nan.stl", figconv_tests::binaryStl(withNan), false},
      {"an infinite corner", "inf.stl", figconv_tests::binaryStl(withInf), false},
      {"quads and lines", "lines.obj", figconv_tests::objText(quadsAndLines), false},
      {"shared and unused vertices", "shared.obj", figconv_tests::objText(shared), true},
      {"a knot of shared vertices", "knot.ply", figconv_tests::binaryPly(figconv_tests::torusKnotTube(2, 3, 60, 6), false),
       true},
      {"points only", "cloud.ply", figconv_tests::pointCloudPly(500, 50, 1), false},
  };
  const figconv::LibraryLimits limits;
  for (const FileCase& c : cases) {
    const std::string path = write(c.file, c.bytes);
    const figconv::Model welded = figconv::readWithLibrary(path, limits).model;
    // The same file is read again with welding turned off, so any difference between the models
    // comes from the welding.
    const figconv::Model reference = figconv::readWithLibrary(path, limits, figconv::FaceWelding::none).model;
    EXPECT_FALSE(reference.facesWelded) << c.name;
    // Without this check, a child that never welded would pass all that follows, as two unwelded
    // models would be compared.
    ASSERT_EQ(welded.facesWelded, c.weldable) << c.name;
    EXPECT_EQ(welded.faceCount(), reference.faceCount()) << c.name;
    // Welding may renumber corners but must not drop or reorder faces, even those with equal
    // corners, so the face ends stay the same.
    EXPECT_EQ(welded.faceEnds, reference.faceEnds) << c.name;
    if (!c.weldable) {
      // As read: the same model exactly.
      EXPECT_EQ(welded.faceIndices, reference.faceIndices) << c.name;
      EXPECT_EQ(welded.lineIndices, reference.lineIndices) << c.name;
      ASSERT_EQ(welded.positions.size(), reference.positions.size()) << c.name;
      // NaNs may differ in their bits, so a NaN x on both sides counts as a match.
      for (std::size_t i = 0; i < welded.positions.size(); ++i)
        EXPECT_TRUE(sameBits(welded.positions[i], reference.positions[i]) ||
                    (std::isnan(welded.positions[i].x) && std::isnan(reference.positions[i].x)))
            << c.name << ", position " << i;
      continue;
    }
    EXPECT_TRUE(figconv::facesNumberedAsMet(welded)) << c.name;
    // Not strictly fewer: a file whose vertices are already shared may have nothing to merge.
    EXPECT_LE(welded.positions.size(), reference.positions.size()) << c.name;
    for (const figconv::EdgeChoice choice :
         {figconv::EdgeChoice{figconv::EdgeSelection::all}, figconv::EdgeChoice{figconv::EdgeSelection::boundary},
          figconv::EdgeChoice{figconv::EdgeSelection::feature, 20}}) {
      const std::string what = std::string(c.name) + ", edges " + std::to_string(static_cast<int>(choice.selection));
      const figconv::DrawGraph a = figconv::buildGraph(welded, choice, Vec3{0, -30, 3});
      const figconv::DrawGraph b = figconv::buildGraph(reference, choice, Vec3{0, -30, 3});
      expectSameGraph(a, b, what);
      // Steps name links by number, so equal strokes rely on both graphs listing their links in
      // the same order, as checked just before.
      const figconv::StrokeSet strokesA = figconv::coverWithStrokes(a);
      const figconv::StrokeSet strokesB = figconv::coverWithStrokes(b);
      EXPECT_EQ(strokesA.starts, strokesB.starts) << what;
      EXPECT_EQ(strokesA.ends, strokesB.ends) << what;
      ASSERT_EQ(strokesA.steps.size(), strokesB.steps.size()) << what;
      for (std::size_t s = 0; s < strokesA.steps.size(); ++s)
        ASSERT_TRUE(strokesA.steps[s].link == strokesB.steps[s].link &&
                    strokesA.steps[s].reversed == strokesB.steps[s].reversed)
            << what << ", step " << s;
    }
    // The dots of the same faces, and the simplified meshes.
    const figconv::Cloud cloudA = figconv::cloudOf(welded);
    const figconv::Cloud cloudB = figconv::cloudOf(reference);
    EXPECT_EQ(cloudA.notFinite, cloudB.notFinite) << c.name;
    ASSERT_EQ(cloudA.points.size(), cloudB.points.size()) << c.name;
    for (std::size_t i = 0; i < cloudA.points.size(); ++i)
      EXPECT_TRUE(sameBits(cloudA.points[i], cloudB.points[i])) << c.name << ", dot " << i;
    const figconv::Reducer reducerA(welded);
    const figconv::Reducer reducerB(reference);
    const figconv::Model halfA = reducerA.reduced(0.5);
    const figconv::Model halfB = reducerB.reduced(0.5);
    // The models as read may number their corners differently, so their indices are not compared
    // on this path. Their reductions must agree index by index.
    EXPECT_EQ(halfA.faceIndices, halfB.faceIndices) << c.name;
    ASSERT_EQ(halfA.positions.size(), halfB.positions.size()) << c.name;
    for (std::size_t i = 0; i < halfA.positions.size(); ++i)
      EXPECT_TRUE(sameBits(halfA.positions[i], halfB.positions[i])) << c.name << ", reduced position " << i;
  }
}

}  // namespace
