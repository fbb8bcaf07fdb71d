// One or two small inputs per format, each converted by the built program
// and compared with the figure text it must give. At --scale 1 with
// --no-center the coordinates are the input's own, so each expected text
// can be checked by eye against its input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/figconv/figconv_run.h"
#include "tests/figconv/test_meshes.h"

namespace {

using figconv_tests::runFigconv;
using figconv_tests::TestMesh;
using testing_support::TempDir;

const std::string header = "10000\r\n 1.00000000000000E+0000\r\n";

std::string figure(const std::vector<std::string>& lines) {
  std::string text = header + std::to_string(lines.size()) + "\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Two triangles of a square, split along (0 0 0)-(100 100 0): five edges,
// the diagonal's ends odd, so one stroke from one of them to the other.
TestMesh splitSquare() { return {{{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}}, {{0, 1, 2}, {0, 2, 3}}, {}}; }
const std::vector<std::string> splitSquareFigure = {"0 0 0 M", "100 0 0 L", "100 100 0 L",
                                                    "0 0 0 L", "0 100 0 L", "100 100 0 L"};

// A triangle, a line to (0 0 100) and a line over one of its edges, which
// is drawn once.
TestMesh triangleWithEdges() {
  return {{{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 100}}, {{0, 1, 2}}, {{0, 3}, {1, 0}}};
}
const std::vector<std::string> triangleWithEdgesFigure = {"0 0 0 M", "100 0 0 L", "0 100 0 L", "0 0 0 L", "0 0 100 L"};

struct FormatCase {
  const char* name;
  std::string fileName;
  std::string bytes;
  std::vector<std::string> extraArgs;
  std::vector<std::string> expected;  // point lines
  std::string summary;                // what standard error says
};

std::vector<FormatCase> formatCases() {
  return {
      {"ObjLinesOnly",
       "lines.obj",
       "v 0 0 0\nv 100 0 0\nv 100 100 0\nl 1 2 3\n",
       {"--up", "z"},
       {"0 0 0 M", "100 0 0 L", "100 100 0 L"},
       "lines.obj: 2 lines -> 2 edges -> 1 stroke, 3 points"},
      // OBJ is y up: the square in the input's x-y plane stands upright,
      // input y becoming figure z.
      {"ObjFacesOnlyTurnedUp",
       "face.obj",
       "v 0 0 0\nv 100 0 0\nv 100 100 0\nv 0 100 0\nf 1 2 3 4\n",
       {},
       {"0 0 0 M", "100 0 0 L", "100 0 100 L", "0 0 100 L", "0 0 0 L"},
       "face.obj: 1 face -> 4 edges -> 1 stroke, 5 points"},
      {"ObjFacesAndLines",
       "both.obj",
       "v 0 0 0\nv 100 0 0\nv 0 100 0\nv -50 -50 0\nf 1 2 3\nl 1 4\nl 2 3\n",
       {"--up", "z"},
       {"0 0 0 M", "100 0 0 L", "0 100 0 L", "0 0 0 L", "-50 -50 0 L"},
       "both.obj: 1 face, 2 lines -> 4 edges -> 1 stroke, 5 points"},
      {"PlyAsciiWithEdges",
       "edges.ply",
       figconv_tests::asciiPly(triangleWithEdges()),
       {"--up", "z"},
       triangleWithEdgesFigure,
       "edges.ply: 1 face, 2 lines -> 4 edges -> 1 stroke, 5 points"},
      {"PlyBinaryLittleEndianWithEdges",
       "edges.ply",
       figconv_tests::binaryPly(triangleWithEdges(), false),
       {"--up", "z"},
       triangleWithEdgesFigure,
       "edges.ply: 1 face, 2 lines -> 4 edges -> 1 stroke, 5 points"},
      {"PlyBinaryBigEndianWithEdges",
       "edges.ply",
       figconv_tests::binaryPly(triangleWithEdges(), true),
       {"--up", "z"},
       triangleWithEdgesFigure,
       "edges.ply: 1 face, 2 lines -> 4 edges -> 1 stroke, 5 points"},
      // A tetrahedron: every corner has three edges, so two strokes.
      {"OffTetrahedron",
       "tet.off",
       "OFF\n4 4 0\n0 0 0\n100 0 0\n0 100 0\n0 0 100\n3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 2 3\n",
       {"--up", "z"},
       {"0 0 0 M", "0 100 0 L", "100 0 0 L", "0 0 0 L", "0 0 100 L", "0 100 0 L", "100 0 0 M", "0 0 100 L"},
       "tet.off: 4 faces -> 6 edges -> 2 strokes, 8 points"},
      // STL is z up already.
      {"StlAscii",
       "square.stl",
       figconv_tests::asciiStl(splitSquare()),
       {},
       splitSquareFigure,
       "square.stl: 2 faces -> 5 edges -> 1 stroke, 6 points"},
      {"StlBinary",
       "square.stl",
       figconv_tests::binaryStl(splitSquare()),
       {},
       splitSquareFigure,
       "square.stl: 2 faces -> 5 edges -> 1 stroke, 6 points"},
      // The header parser, not a search of the file, says where the body
      // starts: a comment may hold the word.
      {"PlyCommentHoldingEndHeader",
       "c.ply",
       "ply\nformat ascii 1.0\ncomment the body follows end_header\nelement vertex 3\nproperty float x\n"
       "property float y\nproperty float z\nelement edge 2\nproperty int vertex1\nproperty int vertex2\n"
       "end_header\n0 0 0\n100 0 0\n100 100 0\n0 1\n1 2\n",
       {"--up", "z"},
       {"0 0 0 M", "100 0 0 L", "100 100 0 L"},
       "c.ply: 2 lines -> 2 edges -> 1 stroke, 3 points"},
      // A vertex nothing uses is ignored whatever it holds, in every format.
      {"PlyAsciiUnusedNanVertex",
       "nan.ply",
       "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
       "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\nnan 0 0\n100 0 0\n0 100 0\n"
       "3 0 2 3\n",
       {"--up", "z"},
       {"0 0 0 M", "100 0 0 L", "0 100 0 L", "0 0 0 L"},
       "nan.ply: 1 face -> 3 edges -> 1 stroke, 4 points"},
      {"PlyBinaryUnusedNanVertex",
       "nan.ply",
       "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
       "property float z\nelement edge 1\nproperty int vertex1\nproperty int vertex2\nend_header\n" +
           std::string("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xc0\x7f\0\0\0\0\0\0\0\0\0\0\xc8\x42\0\0\0\0\0\0\0\0"
                       "\0\0\0\0\2\0\0\0",
                       44),
       {"--up", "z"},
       {"0 0 0 M", "100 0 0 L"},
       "nan.ply: 1 line -> 1 edge -> 1 stroke, 2 points"},
      {"ObjUnusedNanVertex",
       "nan.obj",
       "v 0 0 0\nv nan 0 0\nv 100 0 0\nv 0 100 0\nf 1 3 4\n",
       {"--up", "z"},
       {"0 0 0 M", "100 0 0 L", "0 100 0 L", "0 0 0 L"},
       "nan.obj: 1 face -> 3 edges -> 1 stroke, 4 points"},
      {"OffUnusedNanVertex",
       "nan.off",
       "OFF\n4 1 0\n0 0 0\nnan 0 0\n100 0 0\n0 100 0\n3 0 2 3\n",
       {"--up", "z"},
       {"0 0 0 M", "100 0 0 L", "0 100 0 L", "0 0 0 L"},
       "nan.off: 1 face -> 3 edges -> 1 stroke, 4 points"},
      // A mesh file of points only is a cloud: each point a dot, a move and
      // a line to where the pen is; a point with a NaN is skipped and counted.
      {"PlyPointsOnlyAsDots",
       "scan.ply",
       "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
       "end_header\n0 0 0\n100 0 0\n5 nan 5\n0 100 0\n",
       {"--up", "z"},
       {"0 0 0 M", "0 0 0 L", "100 0 0 M", "100 0 0 L", "0 100 0 M", "0 100 0 L"},
       "scan.ply: 4 points (1 not finite, skipped) -> dots, 3 of 3 kept -> 6 points"},
      // Columns stay a polyline unless dots are asked for; then every row,
      // a lone one too, is a dot.
      {"CsvAsDots",
       "track.csv",
       "x,y,z\n0,0,0\n10,0,0\n\n20,0,5\nnan,1,1\n",
       {"--as", "dots"},
       {"0 0 0 M", "0 0 0 L", "10 0 0 M", "10 0 0 L", "20 0 5 M", "20 0 5 L"},
       "track.csv: 4 points (1 not finite, skipped) -> dots, 3 of 3 kept -> 6 points"},
      {"GltfTrianglesAndLines",
       "model.gltf",
       figconv_tests::gltfText(triangleWithEdges()),
       {"--up", "z"},
       triangleWithEdgesFigure,
       "model.gltf: 1 face, 2 lines -> 4 edges -> 1 stroke, 5 points"},
      {"GlbTrianglesAndLines",
       "model.glb",
       figconv_tests::glbBytes(triangleWithEdges()),
       {"--up", "z"},
       triangleWithEdgesFigure,
       "model.glb: 1 face, 2 lines -> 4 edges -> 1 stroke, 5 points"},
      // A closed square (negative count) and an open segment; one colour.
      {"VectClosedAndOpen",
       "shape.vect",
       "VECT\n2 6 1\n-4 2\n1 0\n0 0 0  100 0 0  100 100 0  0 100 0\n0 0 50  0 0 150\n1 0 0 1\n",
       {},
       {"0 0 50 M", "0 0 150 L", "0 0 0 M", "100 0 0 L", "100 100 0 L", "0 100 0 L", "0 0 0 L"},
       "shape.vect: 2 lines -> 5 edges -> 2 strokes, 7 points"},
      {"CsvHeaderAndPenLift",
       "track.csv",
       "x,y,z\n0,0,0\n10,0,0\n10,10,0\n\n20,0,0\n30,0,5\n",
       {},
       {"0 0 0 M", "10 0 0 L", "10 10 0 L", "20 0 0 M", "30 0 5 L"},
       "track.csv: 2 lines -> 3 edges -> 2 strokes, 5 points"},
      {"BlankSeparatedColumns",
       "points.xyz",
       "0 0 0\n\t5 5 5\n  not a number\n7 7 7\n8 8 8  99\n",
       {},
       {"0 0 0 M", "5 5 5 L", "7 7 7 M", "8 8 8 L"},
       "points.xyz: 2 lines -> 2 edges -> 2 strokes, 4 points"},
      // One blank line lifts the pen, two start a new block; comment lines
      // are neither. At scale 10 the unit steps become 10.
      {"GnuplotBlocks",
       "data.dat",
       "# a comment\n0 0 0\n1 0 0 # trailing\n\n2 0 0\n3 0 0\n\n\n5 5 5\n# inside\n6 6 6\n",
       {"--scale", "10"},
       {"0 0 0 M", "10 0 0 L", "20 0 0 M", "30 0 0 L", "50 50 50 M", "60 60 60 L"},
       "data.dat: 3 lines -> 3 edges -> 3 strokes, 6 points"},
  };
}

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class FigconvFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(FigconvFormat, GivesItsFigureText) {
  const FormatCase& c = GetParam();
  TempDir dir;
  testing_support::writeFile(dir.file(c.fileName), c.bytes);
  std::vector<std::string> args = {c.fileName, "--scale", "1", "--no-center"};
  args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
  // A later --scale wins.
  if (std::find(c.extraArgs.begin(), c.extraArgs.end(), "--scale") != c.extraArgs.end())
    args.erase(args.begin() + 1, args.begin() + 3);
  const auto result = runFigconv(dir.path(), args);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const std::string output = c.fileName.substr(0, c.fileName.rfind('.')) + ".fig";
  EXPECT_EQ(result.err, "figconv: " + c.summary + " -> " + output + "\n");
  EXPECT_EQ(testing_support::readFile(dir.file(output)), figure(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Formats, FigconvFormat, testing::ValuesIn(formatCases()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
