// The figures in figures/ that figconv made: each is what figconv writes
// today from a mesh or curve these tests generate, so a change in either
// shows here. DUOVIEW_REFRESH_FIGURES=1 writes the new ones over them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/figconv/figconv_run.h"
#include "tests/figconv/test_meshes.h"

namespace {

using figconv::Vec3;
using testing_support::TempDir;

struct ShippedFigure {
  const char* figure;  // in figures/
  std::string inputName;
  std::string inputBytes;
  std::vector<std::string> args;
  std::string summary;
};

std::vector<ShippedFigure> shippedFigures() {
  // The trefoil in the upright x-z plane, so it faces the viewer.
  std::vector<Vec3> trefoil;
  for (const Vec3 p : figconv_tests::trefoilCurve(600, 100)) trefoil.push_back({p.x, p.z, p.y});
  return {
      // OBJ is y up: the knot's axis, its z, turns to point away from the viewer.
      {"torus-knot.fig",
       "torus-knot.obj",
       figconv_tests::objText(figconv_tests::torusKnotTube(2, 3, 240, 8)),
       {},
       "torus-knot.obj: 1,920 faces -> 3,840 edges -> 1 stroke, 3,841 points"},
      {"icosphere.fig",
       "icosphere.ply",
       figconv_tests::asciiPly(figconv_tests::icosphere(3, 1)),
       {},
       "icosphere.ply: 1,280 faces -> 1,920 edges -> 6 strokes, 1,926 points"},
      {"trefoil.fig",
       "trefoil.csv",
       figconv_tests::csvText({trefoil}, true),
       {},
       "trefoil.csv: 1 line -> 600 edges -> 1 stroke, 601 points"},
  };
}

TEST(ShippedFigures, AreWhatFigconvMakesOfTheGeneratedMeshes) {
  const bool refresh = std::getenv("DUOVIEW_REFRESH_FIGURES") != nullptr;
  for (const ShippedFigure& shipped : shippedFigures()) {
    TempDir dir;
    testing_support::writeFile(dir.file(shipped.inputName), shipped.inputBytes);
    // Every edge, as the figures were made before the default chose.
    std::vector<std::string> args{shipped.inputName, "--edges", "all", "-o", "made.fig"};
    args.insert(args.end(), shipped.args.begin(), shipped.args.end());
    const auto result = figconv_tests::runFigconv(dir.path(), args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "figconv: " + shipped.summary + " -> made.fig\n");
    const std::string made = testing_support::readFile(dir.file("made.fig"));
    const std::string path = std::string(FIGURES_DIR) + "/" + shipped.figure;
    if (refresh) testing_support::writeFile(path, made);
    EXPECT_EQ(testing_support::readFile(path), made) << shipped.figure << " differs from what figconv makes now";
  }
}

}  // namespace
