// The default on models too dense to read with every edge drawn: figconv
// picks what to draw so that duoview's first frame, taken from the viewer
// itself run headless, is sparse enough to see between its lines, while
// --edges all still asks for every edge and is refused as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/figconv/figconv_run.h"
#include "tests/figconv/test_meshes.h"
#include "tests/support/program_runs.h"

namespace {

using figconv_tests::runFigconv;
using testing_support::TempDir;

struct DenseInput {
  std::string name;
  std::string fileName;       // of figconv_tests::denseModel
  std::string chosen;         // what the summary says was drawn
  std::string allEdgesError;  // all of standard error for --edges all
  int allEdgesExitCode;
};

std::vector<DenseInput> denseInputs() {
  return {
      {"SmoothSphere", "sphere.stl", "81,920 faces -> simplified to ",
       "figconv: sphere.stl: the figure needs 122,886 points, more than the 32,767 a figure file holds; "
       "try --edges feature, or --max-points N to simplify it\n",
       3},
      {"NoisyTerrain", "terrain.obj", "51,200 faces -> simplified to ",
       "figconv: terrain.obj: the figure needs 77,121 points, more than the 32,767 a figure file holds; "
       "try --edges feature, or --max-points N to simplify it\n",
       3},
      {"CadPart", "part.stl", "67,072 faces -> feature edges (",
       "figconv: part.stl: the figure needs 101,121 points, more than the 32,767 a figure file holds; "
       "try --edges feature, or --max-points N to simplify it\n",
       3},
      {"TorusKnotTube", "knot.ply", "38,400 faces -> simplified to ",
       "figconv: knot.ply: the figure needs 76,801 points, more than the 32,767 a figure file holds; "
       "try --edges feature, or --max-points N to simplify it\n",
       3},
      {"PointCloud", "scan.ply", "70,000 points (700 not finite, skipped) -> dots, ",
       "figconv: scan.ply: no faces or lines to draw\n", 1},
  };
}

void PrintTo(const DenseInput& input, std::ostream* out) { *out << input.name; }

// Lit pixels of the first frame over its bounding box's.
double litShare(const testing_support::IndexedImage& screen) {
  int left = screen.width, right = -1, top = screen.height, bottom = -1;
  std::size_t lit = 0;
  for (int y = 0; y < screen.height; ++y)
    for (int x = 0; x < screen.width; ++x)
      if (screen.at(x, y) != 0) {
        ++lit;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  if (right < left) return 0;
  return static_cast<double>(lit) / (static_cast<double>(right - left + 1) * (bottom - top + 1));
}

class FigconvReadable : public testing::TestWithParam<DenseInput> {};

TEST_P(FigconvReadable, DefaultFirstFrameIsReadableAndAllEdgesIsRefused) {
  const DenseInput& c = GetParam();
  TempDir dir;
  testing_support::writeFile(dir.file(c.fileName), figconv_tests::denseModel(c.fileName));
  const auto result = runFigconv(dir.path(), {c.fileName, "-o", "made.fig"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find(c.chosen), std::string::npos) << result.err;
  const auto figure = figconv_tests::parseFigureText(testing_support::readFile(dir.file("made.fig")));
  EXPECT_GE(figure.count, 2);
  EXPECT_LE(figure.count, 32767);

  testing_support::ViewerInput view;
  view.figurePath = dir.file("made.fig");
  const auto viewer = testing_support::runViewer(dir.path(), view);
  ASSERT_EQ(viewer.process.exitCode, 0) << viewer.process.err;
  const auto frames = testing_support::readSnapshots(viewer);
  ASSERT_FALSE(frames.empty());
  const double share = litShare(frames.front());
  EXPECT_LE(share, 0.35) << result.err;
  EXPECT_GE(share, 0.03) << "the model all but vanished: " << result.err;
  std::printf("%s: lit share %.1f%%, %s", c.name.c_str(), 100 * share, result.err.c_str());

  const auto all = runFigconv(dir.path(), {c.fileName, "--edges", "all", "-o", "all.fig"});
  EXPECT_EQ(all.exitCode, c.allEdgesExitCode);
  EXPECT_EQ(all.err, c.allEdgesError);
  // --detail full is the same as --edges all.
  const auto full = runFigconv(dir.path(), {c.fileName, "--detail", "full", "-o", "all.fig"});
  EXPECT_EQ(full.exitCode, all.exitCode);
  EXPECT_EQ(full.err, all.err);
}

INSTANTIATE_TEST_SUITE_P(Dense, FigconvReadable, testing::ValuesIn(denseInputs()),
                         [](const auto& param) { return param.param.name; });

// The area between each row's leftmost and rightmost lit pixel: the
// outline as a filled shape, which a coarser mesh should keep.
std::vector<bool> filledOutline(const testing_support::IndexedImage& screen) {
  std::vector<bool> inside(static_cast<std::size_t>(screen.width) * static_cast<std::size_t>(screen.height));
  for (int y = 0; y < screen.height; ++y) {
    int left = screen.width, right = -1;
    for (int x = 0; x < screen.width; ++x)
      if (screen.at(x, y) != 0) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    for (int x = left; x <= right; ++x) inside[static_cast<std::size_t>(y * screen.width + x)] = true;
  }
  return inside;
}

// How much of two frames' filled outlines overlap: pixels inside both,
// and inside either.
struct OutlineMatch {
  std::size_t both = 0;
  std::size_t either = 0;
  double overlap() const { return static_cast<double>(both) / static_cast<double>(either); }
};

OutlineMatch matchOutlines(const testing_support::IndexedImage& one, const testing_support::IndexedImage& other) {
  const std::vector<bool> a = filledOutline(one), b = filledOutline(other);
  OutlineMatch match;
  for (std::size_t i = 0; i < a.size(); ++i) {
    match.both += a[i] && b[i];
    match.either += a[i] || b[i];
  }
  return match;
}

testing_support::IndexedImage firstFrame(const TempDir& dir, const std::string& figure) {
  testing_support::ViewerInput view;
  view.figurePath = dir.file(figure);
  const auto viewer = testing_support::runViewer(dir.path(), view);
  EXPECT_EQ(viewer.process.exitCode, 0) << viewer.process.err;
  auto frames = testing_support::readSnapshots(viewer);
  if (frames.empty()) ADD_FAILURE() << "no snapshot of " << figure;
  return frames.empty() ? testing_support::IndexedImage{} : std::move(frames.front());
}

// A small --max-points budget on a large mesh (the simplifier's coarse
// first pass at work, on a thin tube that a coarse grid would break): the
// figure fits, uses its allowance, and keeps the outline of the mesh
// simplified only to the file's limit. A user's budget promises no
// readable frame; the bound is what the precise simplifier alone gave
// here (49% lit, outline overlap 0.886), with a little room.
TEST(FigconvReduction, SmallBudgetOnALargeMeshKeepsTheOutline) {
  TempDir dir;
  // 250,000 triangles.
  testing_support::writeFile(dir.file("knot.stl"),
                             figconv_tests::binaryStl(figconv_tests::torusKnotTube(2, 3, 6250, 20)));
  const auto fine = runFigconv(dir.path(), {"knot.stl", "--max-points", "32767", "-o", "fine.fig"});
  ASSERT_EQ(fine.exitCode, 0) << fine.err;
  const auto coarse = runFigconv(dir.path(), {"knot.stl", "--max-points", "1500", "-o", "coarse.fig"});
  ASSERT_EQ(coarse.exitCode, 0) << coarse.err;
  const auto figure = figconv_tests::parseFigureText(testing_support::readFile(dir.file("coarse.fig")));
  EXPECT_LE(figure.count, 1500);
  EXPECT_GE(figure.count, 750) << coarse.err;

  const testing_support::IndexedImage coarseFrame = firstFrame(dir, "coarse.fig");
  const testing_support::IndexedImage fineFrame = firstFrame(dir, "fine.fig");
  ASSERT_EQ(coarseFrame.width, fineFrame.width);
  ASSERT_EQ(coarseFrame.height, fineFrame.height);
  const double share = litShare(coarseFrame);
  EXPECT_LE(share, 0.55) << coarse.err;
  EXPECT_GE(share, 0.03) << "the model all but vanished: " << coarse.err;
  const OutlineMatch outlines = matchOutlines(coarseFrame, fineFrame);
  ASSERT_GT(outlines.either, 0u);
  const double overlap = outlines.overlap();
  EXPECT_GE(overlap, 0.85) << coarse.err;
  std::printf("lit share %.1f%%, outline overlap %.3f, %s", 100 * share, overlap, coarse.err.c_str());
}

// Scan-sized meshes (over the 200,000 faces from which the default judges
// a mesh against its first simplification rather than every edge): the
// default still finds feature edges where there are creases, and a
// readable drawing with the outline of the mesh simplified only to the
// file's limit where there are none.
TEST(FigconvReadable, LargeMeshesStayReadableWithTheirOutline) {
  struct LargeInput {
    std::string fileName;
    std::string mesh;
    std::string chosen;
  };
  const std::vector<LargeInput> inputs = {
      {"knot.stl", figconv_tests::binaryStl(figconv_tests::torusKnotTube(2, 3, 6250, 20)),
       "250,000 faces -> simplified to "},
      {"part.stl", figconv_tests::binaryStl(figconv_tests::cadPart(128)), "265,216 faces -> feature edges ("},
  };
  for (const LargeInput& input : inputs) {
    SCOPED_TRACE(input.fileName);
    TempDir dir;
    testing_support::writeFile(dir.file(input.fileName), input.mesh);
    const auto made = runFigconv(dir.path(), {input.fileName, "-o", "made.fig"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(made.err.find(input.chosen), std::string::npos) << made.err;
    const auto figure = figconv_tests::parseFigureText(testing_support::readFile(dir.file("made.fig")));
    EXPECT_GE(figure.count, 2);
    EXPECT_LE(figure.count, 32767);
    const auto fine = runFigconv(dir.path(), {input.fileName, "--max-points", "32767", "-o", "fine.fig"});
    ASSERT_EQ(fine.exitCode, 0) << fine.err;

    const testing_support::IndexedImage frame = firstFrame(dir, "made.fig");
    const testing_support::IndexedImage fineFrame = firstFrame(dir, "fine.fig");
    ASSERT_EQ(frame.width, fineFrame.width);
    ASSERT_EQ(frame.height, fineFrame.height);
    const double share = litShare(frame);
    EXPECT_LE(share, 0.35) << made.err;
    EXPECT_GE(share, 0.03) << "the model all but vanished: " << made.err;
    const OutlineMatch outlines = matchOutlines(frame, fineFrame);
    ASSERT_GT(outlines.either, 0u);
    const double overlap = outlines.overlap();
    EXPECT_GE(overlap, 0.85) << made.err;
    std::printf("%s: lit share %.1f%%, outline overlap %.3f, %s", input.fileName.c_str(), 100 * share, overlap,
                made.err.c_str());
  }
}

// A budget of the user's is the dots' too, two points a dot, and the
// readability search stays out of it; --as lines asks for edges a cloud
// does not have; a mesh drawn as dots gives each shared corner once.
TEST(FigconvDots, BudgetGivenAndShapeAskedFor) {
  TempDir dir;
  testing_support::writeFile(dir.file("scan.ply"), figconv_tests::denseModel("scan.ply"));
  const auto budget = runFigconv(dir.path(), {"scan.ply", "--max-points", "1000"});
  ASSERT_EQ(budget.exitCode, 0) << budget.err;
  EXPECT_EQ(budget.err,
            "figconv: scan.ply: 70,000 points (700 not finite, skipped) -> dots, 499 of 69,300 kept (every 139th) -> "
            "998 points -> scan.fig\n");
  const auto figure = figconv_tests::parseFigureText(testing_support::readFile(dir.file("scan.fig")));
  EXPECT_EQ(figure.count, 998);
  const auto lines = runFigconv(dir.path(), {"scan.ply", "--as", "lines"});
  EXPECT_EQ(lines.exitCode, 1);
  EXPECT_EQ(lines.err, "figconv: scan.ply: no faces or lines to draw\n");

  testing_support::writeFile(dir.file("sphere.stl"), figconv_tests::denseModel("sphere.stl"));
  const auto sphere = runFigconv(dir.path(), {"sphere.stl", "--as", "dots"});
  ASSERT_EQ(sphere.exitCode, 0) << sphere.err;
  // The icosphere's 40,962 corners, each repeated by the STL in every
  // triangle it has, are welded back to 40,962 points.
  EXPECT_NE(sphere.err.find("81,920 faces -> dots, 13,654 of 40,962 kept (every 3rd)"), std::string::npos)
      << sphere.err;
}

}  // namespace
