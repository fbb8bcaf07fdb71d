// Inputs figconv must refuse: each gives its message on standard error and
// its exit code, and writes nothing: no figure, no temporary file, and an
// existing figure of the same name stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "tests/figconv/figconv_run.h"
#include "tests/support/sanitizer.h"
#include "tests/figconv/test_meshes.h"

namespace {

using figconv_tests::runFigconv;
using testing_support::TempDir;

// One refused run: the input to set up, the arguments, and the exit code and message expected. The
// rows of badInputs() fill the fields by position, so a new field belongs at the end with a
// default value, or the existing rows would shift.
struct BadInput {
  // Also the last part of the test's name, so it must be unique and made of letters and digits
  // only, as googletest requires.
  const char* name;
  std::string fileName;  // written with `bytes` unless empty
  std::string bytes;
  // The test puts the input's name in front of these, so a row lists only its options.
  std::vector<std::string> args;  // after the input's name
  int exitCode;
  std::string message;  // all of standard error
  // Large inputs are made only by the test that uses them, not each time
  // the test program starts.
  std::string (*makeBytes)() = nullptr;
  // Extra environment for the run, used to set the import library's memory and time limits.
  std::vector<std::pair<std::string, std::string>> env = {};
  // Comes before fifo, makeBytes and bytes: the test makes a link and writes nothing through it.
  std::string linkTo = {};       // the input is a link to this instead of a file
  bool fifo = false;             // the input is a FIFO
  bool needsLimitedAddressSpace = false;  // the sanitizers' own reservations forbid the memory limit
};

// FIXTURES_DIR is joined to "/" by the compiler, so it has to be a string literal and not a
// variable.
std::string fixture(const std::string& name) { return testing_support::readFile(FIXTURES_DIR "/" + name); }

// Writes the low byte first: little(20, 2) gives 0x14 0x00. At most 4 bytes may be asked for, as
// shifting a 32-bit value by 32 or more is undefined.
std::string little(std::uint32_t value, int bytes) {
  std::string text;
  for (int i = 0; i < bytes; ++i) text += static_cast<char>(value >> (8 * i) & 0xff);
  return text;
}

// A zip archive of `entries`, each deflated.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  // The archive gathers each entry's header and data, the directory one record per entry. The zip
  // format wants the directory after all the entries, so the two grow separately and are joined at
  // the end.
  std::string archive;
  std::string directory;
  for (const auto& [name, content] : entries) {
    z_stream stream{};
    // The negative window size gives a bare deflate stream without zlib's own header and checksum,
    // which is what a zip entry holds. Z_RLE looks only for runs of one byte, which is quick and
    // packs long stretches of blanks well.
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_RLE);
    // deflateBound gives the largest size the packed data can reach, so the single deflate call
    // with Z_FINISH has room to end the stream.
    std::string packed(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer from the upper bound to the bytes really written; the count is read before
    // deflateEnd gives the stream up.
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    // A zip stores the checksum of the content as it was before packing, not of the packed bytes.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    // The 26 bytes that an entry's own header and its directory record have in common: version,
    // flags, method 8 for deflate, time and date, checksum, packed size, full size, name length
    // and the length of an empty extra field. With the signature they make the 30-byte entry
    // header.
    const std::string common = little(20, 2) + little(0, 2) + little(8, 2) + little(0, 4) + little(crc, 4) +
                               little(static_cast<std::uint32_t>(packed.size()), 4) +
                               little(static_cast<std::uint32_t>(content.size()), 4) +
                               little(static_cast<std::uint32_t>(name.size()), 2) + little(0, 2);
    // The record holds the offset at which its entry starts, which is the size of the archive
    // before that entry is appended. This statement must therefore stay ahead of the next one; the
    // other way round, each offset would point past its entry.
    directory += "PK\x01\x02" + little(20, 2) + common + little(0, 2) + little(0, 2) + little(0, 2) + little(0, 4) +
                 little(static_cast<std::uint32_t>(archive.size()), 4) + name;
    archive += "PK\x03\x04" + common + name + packed;
  }
  // The closing record is 22 bytes long: signature, two disk numbers of 0, the entry count for
  // this disk and for all disks, the directory's size and offset, and an empty comment. The
  // directory starts where the entries end, so its offset is the archive's size. Counts are 16
  // bits wide and sizes 32, which limits what this helper can pack.
  const auto count = static_cast<std::uint32_t>(entries.size());
  return archive + directory + "PK\x05\x06" + little(0, 4) + little(count, 2) + little(count, 2) +
         little(static_cast<std::uint32_t>(directory.size()), 4) + little(static_cast<std::uint32_t>(archive.size()), 4) +
         little(0, 2);
}

// A 3D-printing package whose model is 640 MB of blanks in a small zip.
std::string blankPackage() {
  // The first two parts are what a reader needs to find the model: the content types, and the
  // relationship that points at 3D/3dmodel.model. 640 << 20 is 671,088,640 blanks, which still
  // fits an int. They stand between the tags, where XML allows them, so the reader has to unpack
  // and pass over them all; the case expects the 1 s limit to stop it.
  return zipOf({{"[Content_Types].xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                 "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
                 "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
                 "Extension=\"model\" ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/></Types>"},
                {"_rels/.rels",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                 "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                 "Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
                 "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/></Relationships>"},
                {"3D/3dmodel.model", "<?xml version=\"1.0\"?><model unit=\"millimeter\" "
                                     "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">" +
                                         std::string(640 << 20, ' ') + "</model>"}});
}

// Scene graphs and JSON nested deeper than the import library's recursion
// survives on an ordinary stack.
std::string deepColladaNodes() {
  // Each node opened is closed again and the scene refers to the id S, so the file is well formed
  // and only its depth is unusual.
  std::string text =
      "<?xml version=\"1.0\"?><COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
      "version=\"1.4.1\"><library_visual_scenes><visual_scene id=\"S\">";
  for (int i = 0; i < 20000; ++i) text += "<node>";
  for (int i = 0; i < 20000; ++i) text += "</node>";
  return text + "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#S\"/></scene></COLLADA>";
}

// The arrays are balanced and sit under "extras", beside a valid version 2.0. The message expected
// is therefore the ordinary one about the lacking scene, which shows that the run got past the
// nesting.
std::string deepGltfArrays() {
  return "{\"asset\":{\"version\":\"2.0\"},\"extras\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
}

// Ends the message of each row with exit code 2, and of no row with another code.
const std::string usageHint = "Run 'figconv --help' for the options.\n";

std::string binaryStlCutShort() {
  // The header promises two triangles; the second stops after its normal.
  const std::string whole =
      figconv_tests::binaryStl({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}, {}});
  // 84 bytes are the 80-byte header and the 4-byte triangle count, 50 are the first triangle and
  // 12 the three floats of the second one's normal. That leaves 146 of the 184 bytes that two
  // triangles need.
  return whole.substr(0, 84 + 50 + 12);
}

// Three vertices and two edges, without the last `missing` bytes.
std::string binaryPlyCutShort(std::size_t missing) {
  // The edges follow the vertices, so a small cut ends inside the edges and a larger one reaches
  // back into the vertices. The table uses 5 and 30 and expects a different element named for
  // each.
  const std::string whole = figconv_tests::binaryPly({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {{0, 1, 2}}}, false);
  return whole.substr(0, whole.size() - missing);
}

std::string tenMillionRows() {
  std::string text;
  // The longest row, "9999999 0 0" with its newline, is 12 bytes; ten million of those fit in the
  // reserve, so the text never has to be moved while it grows.
  text.reserve(120'000'000);
  char row[32];
  // snprintf fills the row and returns its length before append reads it, so each row is added
  // without its closing zero.
  for (int i = 0; i < 10'000'000; ++i)
    text.append(row, static_cast<std::size_t>(std::snprintf(row, sizeof row, "%d 0 0\n", i)));
  return text;
}

std::vector<BadInput> badInputs() {
  return {
      {"EmptyObj", "empty.obj", "", {}, 1, "figconv: empty.obj: OBJ-file is too small.\n"},
      {"EmptyStl", "empty.stl", "", {}, 1, "figconv: empty.stl: File is empty\n"},
      {"EmptyCsv", "empty.csv", "", {}, 1, "figconv: empty.csv: the file is empty\n"},
      {"TruncatedBinaryStl",
       "cut.stl",
       binaryStlCutShort(),
       {},
       1,
       "figconv: cut.stl: Failed to determine STL storage representation for cut.stl.\n"},
      // The library would hang on these; our own pass over the file stops them first.
      {"TruncatedBinaryPlyEdges",
       "cut.ply",
       binaryPlyCutShort(5),
       {},
       1,
       "figconv: cut.ply: file ends inside the edge element (binary data cut short)\n"},
      {"TruncatedBinaryPlyVertices",
       "cut.ply",
       binaryPlyCutShort(30),
       {},
       1,
       "figconv: cut.ply: file ends inside the vertex element (binary data cut short)\n"},
      {"PlyHeaderCutShort",
       "cut.ply",
       figconv_tests::asciiPly({{{0, 0, 0}, {1, 0, 0}}, {}, {{0, 1}}}).substr(0, 60),
       {},
       1,
       "figconv: cut.ply:4: the PLY header has no end_header\n"},
      // A table of columns named as a mesh.
      {"WrongExtension",
       "table.stl",
       "0,0,0\n1,1,1\n",
       {},
       1,
       "figconv: table.stl: Failed to determine STL storage representation for table.stl.\n"},
      {"NanInCsv",
       "nan.csv",
       "x,y,z\n1,2,3\n1,nan,3\n",
       {},
       1,
       "figconv: nan.csv:3: coordinate is not a finite number\n"},
      {"InfinityInGnuplot",
       "inf.dat",
       "1 2 3\n# note\n4 inf 6\n",
       {},
       1,
       "figconv: inf.dat:3: coordinate is not a finite number\n"},
      {"BeyondDoubleInVect",
       "big.vect",
       "VECT\n1 2 0\n2\n0\n0 0 0\n1e999 0 0\n",
       {},
       1,
       "figconv: big.vect:6: coordinate is not a finite number\n"},
      {"NanInObj",
       "nan.obj",
       "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
       {},
       1,
       "figconv: nan.obj: coordinate is not a finite number\n"},
      {"NanInBinaryPly",
       "nan.ply",
       "ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty float x\nproperty float y\nproperty float z\n"
       "element edge 1\nproperty int vertex1\nproperty int vertex2\nend_header\n" +
           std::string("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xc0\x7f\0\0\0\0\0\0\0\0\1\0\0\0", 32),
       {},
       1,
       "figconv: nan.ply: coordinate is not a finite number\n"},
      {"TwoColumnRow",
       "flat.csv",
       "1 2 3\n4 5\n",
       {},
       1,
       "figconv: flat.csv:2: expected three numbers x y z, found 2\n"},
      {"WordInGnuplot",
       "word.dat",
       "1 2 3\n4 five 6\n",
       {},
       1,
       "figconv: word.dat:2: expected a number, found \"five\"\n"},
      {"VectCountsDisagree",
       "bad.vect",
       "VECT\n2 5 0\n2 2\n0 0\n",
       {},
       1,
       "figconv: bad.vect:3: the polylines have 4 vertices, the header says 5\n"},
      {"VectCutShort",
       "short.vect",
       "VECT\n1 3 0\n3\n0\n0 0 0\n1 1 1\n",
       {},
       1,
       "figconv: short.vect:6: file ends before a vertex coordinate\n"},
      {"PlyEdgeBeyondVertices",
       "edge.ply",
       "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\nproperty float z\n"
       "element edge 1\nproperty int vertex1\nproperty int vertex2\nend_header\n0 0 0\n1 1 1\n0 7\n",
       {},
       1,
       "figconv: edge.ply:13: an edge refers to vertex 7 of 2\n"},
      {"PlyVerticesWithoutProperties",
       "bare.ply",
       "ply\nformat ascii 1.0\nelement vertex 6222222222222222222\nelement face 1000000000000000000\n"
       "end_header\n0 0 0\n",
       {},
       1,
       "figconv: bare.ply:6: the vertex element has no properties\n"},
      {"PointsOnly", "dots.csv", "1 2 3\n\n4 5 6\n", {}, 1, "figconv: dots.csv: no faces or lines to draw\n"},
      {"Missing", "", "", {}, 1, "figconv: missing.obj: No such file or directory\n"},
      // Every edge asked for: too many, as before the default chose.
      {"TenMillionRows",
       "rows.csv",
       "",
       {"--edges", "all"},
       3,
       "figconv: rows.csv: the figure needs 10,000,000 points, more than the 32,767 a figure file holds; "
       "try --edges feature, or --max-points N to simplify it\n",
       tenMillionRows},
      // An icosphere of 81,920 faces has 122,880 edges.
      {"MeshTooLarge",
       "big.stl",
       "",
       {"--edges", "all"},
       3,
       "figconv: big.stl: the figure needs 122,886 points, more than the 32,767 a figure file holds; "
       "try --edges feature, or --max-points N to simplify it\n",
       [] { return figconv_tests::binaryStl(figconv_tests::icosphere(6, 1)); }},
      // At 0 degrees every edge of the sphere is a crease; feature edges were
      // tried, so the hint names only the other way.
      {"FeatureEdgesTooLarge",
       "big.stl",
       "",
       {"--edges", "feature=0"},
       3,
       "figconv: big.stl: the figure needs 122,886 points, more than the 32,767 a figure file holds; "
       "try --max-points N to simplify it\n",
       [] { return figconv_tests::binaryStl(figconv_tests::icosphere(6, 1)); }},
      // A binary glTF's header: magic, version 1, total length; then a
      // version 1 content chunk (length, type 0 for JSON) and its JSON.
      {"GltfOneBinary",
       "old.glb",
       std::string("glTF\1\0\0\0\x1c\0\0\0\x08\0\0\0\0\0\0\0{\"a\": 1}", 28),
       {},
       1,
       "figconv: old.glb: glTF 1.0 is not supported (only 2.0)\n"},
      // A NaN vertex that a face uses is refused with its line (the second
      // vertex, line 11), whether or not another is unused.
      {"NanVertexUsedInAsciiPly",
       "nan.ply",
       "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
       "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\nnan 1 0\n0 1 0\n5 inf 5\n"
       "3 0 1 2\n",
       {},
       1,
       "figconv: nan.ply:11: coordinate is not a finite number\n"},
      {"NanVertexUsedInObj",
       "nan.obj",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\nv nan 0 0\nv 5 5 5\nf 1 2 4\n",
       {},
       1,
       "figconv: nan.obj: coordinate is not a finite number\n"},
      {"ScaleBeyondThePen",
       "wide.csv",
       "0 0 0\n100 0 0\n",
       {"--scale", "400", "--no-center"},
       3,
       "figconv: wide.csv: a coordinate of 40000 times the magnification 1 leaves the viewer's 16-bit range "
       "(-32768 to 32767); use a smaller --scale or --magnification\n"},
      // The fit asks for the pen radius 1447.63 over 1e-30, beyond an integer field.
      {"MagnificationTooSmallForIntegers",
       "tiny.csv",
       "0 0 0\n1 0 0\n",
       {"--magnification", "1e-30"},
       3,
       "figconv: tiny.csv: a coordinate of -1.44763e+33 is too large to write as an integer; use --reals or a "
       "larger --magnification\n"},
      {"UnknownExtension",
       "model.xyzzy",
       "1 2 3\n",
       {},
       2,
       "figconv: cannot tell the format of model.xyzzy from its name; give it with --format NAME\n" + usageHint},
      {"UnknownFormat",
       "model.obj",
       "v 0 0 0\n",
       {"--format", "nosuch"},
       2,
       "figconv: unknown format \"nosuch\"\n" + usageHint},
      {"FeatureAngleBeyond180",
       "model.obj",
       "v 0 0 0\n",
       {"--edges", "feature=200"},
       2,
       "figconv: --edges: expected all, boundary, feature or feature=DEGREES (0 to 180)\n" + usageHint},
      {"EdgesWord",
       "model.obj",
       "v 0 0 0\n",
       {"--edges", "some"},
       2,
       "figconv: --edges: expected all, boundary, feature or feature=DEGREES (0 to 180)\n" + usageHint},
      {"MaxPointsOne",
       "model.obj",
       "v 0 0 0\n",
       {"--max-points", "1"},
       2,
       "figconv: --max-points: Value 1 not in range 2 to 32767\n" + usageHint},
      {"DetailAutoWithEdges",
       "model.obj",
       "v 0 0 0\n",
       {"--detail", "auto", "--edges", "feature"},
       2,
       "figconv: --detail: auto chooses the edges and points itself; leave out --edges and --max-points\n" + usageHint},
      {"DetailWord",
       "model.obj",
       "v 0 0 0\n",
       {"--detail", "most"},
       2,
       "figconv: --detail: most not in {auto,full}\n" + usageHint},
      {"AsWord",
       "model.obj",
       "v 0 0 0\n",
       {"--as", "points"},
       2,
       "figconv: --as: points not in {lines,dots}\n" + usageHint},
      {"UpW", "model.obj", "v 0 0 0\n", {"--up", "w"}, 2, "figconv: --up: w not in {x,y,z}\n" + usageHint},
      {"DistanceZero",
       "model.obj",
       "v 0 0 0\n",
       {"--distance", "0"},
       2,
       "figconv: --distance: Value 0 not in range 1 to 2147483647\n" + usageHint},
      {"MagnificationNan",
       "model.obj",
       "v 0 0 0\n",
       {"--magnification", "nan"},
       2,
       "figconv: --magnification: expected a positive number from 1.2e-38 to 3.4e38\n" + usageHint},
      {"MagnificationBeyondAFloat",
       "model.obj",
       "v 0 0 0\n",
       {"--magnification", "1e39"},
       2,
       "figconv: --magnification: expected a positive number from 1.2e-38 to 3.4e38\n" + usageHint},
      {"NegativeScale",
       "model.obj",
       "v 0 0 0\n",
       {"--scale", "-2"},
       2,
       "figconv: --scale: expected a positive number\n" + usageHint},
      {"OutputOverInput",
       "model.csv",
       "0 0 0\n1 1 1\n",
       {"-o", "model.csv"},
       2,
       "figconv: the output model.csv would replace the input\n" + usageHint},
      // The import library's own faults end in its child process, with one line.
      {"ColladaNodeInstancingItself",
       "self.dae",
       "",
       {},
       1,
       "figconv: self.dae: the import library failed on this file (segmentation fault)\n",
       [] { return fixture("self_instance.dae"); }},
      {"ColladaNodesNestedTwentyThousandDeep",
       "deep.dae",
       "",
       {},
       1,
       "figconv: deep.dae: the scene's node hierarchy is too deep\n",
       deepColladaNodes},
      {"GltfArraysNestedTwoHundredThousandDeep", "deep.gltf", "", {}, 1, "figconv: deep.gltf: GLTF: No scene\n",
       deepGltfArrays},
      {"ColladaArrayCountBeyondTheMemoryLimit",
       "big.dae",
       "",
       {},
       1,
       "figconv: big.dae: the import library ran out of memory (limit 256 MB)\n",
       [] { return fixture("float_array_count_beyond_memory.dae"); },
       {{"FIGCONV_MEMORY_MB", "256"}},
       "",
       false,
       true},
      {"PackageOfBlanksBeyondTheTimeLimit",
       "blank.3mf",
       "",
       {},
       1,
       "figconv: blank.3mf: the import library took longer than 1 s\n",
       blankPackage,
       {{"FIGCONV_CPU_SECONDS", "1"}}},
      {"MemoryLimitNotANumber",
       "model.obj",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
       {},
       2,
       "figconv: FIGCONV_MEMORY_MB: expected a whole number of megabytes from 16 to 1073741824, not \"lots\"\n" +
           usageHint,
       nullptr,
       {{"FIGCONV_MEMORY_MB", "lots"}}},
      // Sizes the file cannot hold are refused before the library allocates them.
      {"GlbChunkPastTheEnd",
       "chunk.glb",
       "",
       {},
       1,
       "figconv: chunk.glb: a GLB chunk of 4294967280 bytes runs past the end of the file\n",
       [] { return fixture("chunk_past_end.glb"); }},
      {"OffCountPastTheEnd",
       "count.off",
       "",
       {},
       1,
       "figconv: count.off: the header declares 1000000000 vertices and 1 face, more than the 17 bytes after it "
       "can hold\n",
       [] { return fixture("count_past_end.off"); }},
      // Only standard input may be something other than a file.
      {"DeviceBehindALink",
       "zero.ply",
       "",
       {},
       1,
       "figconv: zero.ply: not a regular file (a FIFO, device or socket is read only as - on standard input)\n",
       nullptr,
       {},
       "/dev/zero"},
      {"Fifo",
       "pipe.obj",
       "",
       {},
       1,
       "figconv: pipe.obj: not a regular file (a FIFO, device or socket is read only as - on standard input)\n",
       nullptr,
       {},
       "",
       true},
      {"OutputFolderMissing",
       "model.csv",
       "0 0 0\n1 1 1\n",
       {"-o", "no/such/folder/out.fig"},
       1,
       "figconv: cannot write no/such/folder/out.fig: No such file or directory\n"},
  };
}

// Found by googletest through the namespace of BadInput, so it has to stay in the same one.
// Without it a failure would print the raw bytes of the struct instead of the case's name.
void PrintTo(const BadInput& input, std::ostream* out) { *out << input.name; }

// Has no state of its own; it only ties the tests below to BadInput as their parameter.
class FigconvBadInput : public testing::TestWithParam<BadInput> {};

TEST_P(FigconvBadInput, RefusedWithItsMessageAndNothingWritten) {
  const BadInput& c = GetParam();
  // Asked before anything is made, so a skipped case costs nothing.
  if (c.needsLimitedAddressSpace && testing_support::sanitizedBuild)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
  TempDir dir;
  // The row without a file name stands for an input that does not exist: nothing is created, but
  // the run is still given a name to look for.
  const std::string input = c.fileName.empty() ? "missing.obj" : c.fileName;
  // The first kind that applies wins: link, FIFO, then an ordinary file, whose content comes from
  // makeBytes if the row has one and from bytes if not.
  if (!c.linkTo.empty())
    ASSERT_EQ(::symlink(c.linkTo.c_str(), dir.file(c.fileName).c_str()), 0);
  else if (c.fifo)
    ASSERT_EQ(::mkfifo(dir.file(c.fileName).c_str(), 0600), 0);
  else if (!c.fileName.empty())
    testing_support::writeFile(dir.file(c.fileName), c.makeBytes ? c.makeBytes() : c.bytes);
  // The figure the run would write, already there from before.
  const std::string previous = "10000\r\n 1.00000000000000E+0000\r\n0\r\n";
  // The name the figure would get by default: cut.stl gives cut.fig. It is put in place even for
  // rows that name another output with -o, and must stay untouched there too.
  const std::string output = input.substr(0, input.rfind('.')) + ".fig";
  // An input that is itself called .fig would be overwritten by the old figure, so such a row goes
  // without one.
  if (output != input) testing_support::writeFile(dir.file(output), previous);

  std::vector<std::string> args{input};
  args.insert(args.end(), c.args.begin(), c.args.end());
  // The run works inside the folder and gets bare names, which is why the messages expected hold
  // no path. No standard input is passed.
  const auto result = runFigconv(dir.path(), args, std::nullopt, c.env);
  EXPECT_EQ(result.exitCode, c.exitCode);
  // Compared whole, so an extra warning or a second line from the import library fails the case as
  // well.
  EXPECT_EQ(result.err, c.message);
  EXPECT_EQ(result.out, "");
  // Read again after the run: the old content must be there to the byte, not merely a file of that
  // name.
  const std::string left = output != input ? testing_support::readFile(dir.file(output)) : previous;
  EXPECT_EQ(left, previous) << "the figure from before was touched";
  // Lists everything in the folder, links and FIFOs by their own names. A temporary file fails the
  // comparison, and so does an input or an old figure that has gone.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    files.push_back(entry.path().filename().string());
  // A directory is listed in no set order, so both lists are sorted before they are compared.
  std::sort(files.begin(), files.end());
  std::vector<std::string> expected;
  // For the row without a file only missing.fig is expected, the old figure put there above.
  if (!c.fileName.empty()) expected.push_back(c.fileName);
  if (output != input) expected.push_back(output);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected) << "a file was left behind";
}

// Makes one test per row and takes the last part of its name from the row, as in EmptyObj, so that
// a single case can be picked with a filter. The outer param is googletest's description of the
// case, the inner one the BadInput itself.
INSTANTIATE_TEST_SUITE_P(Refused, FigconvBadInput, testing::ValuesIn(badInputs()),
                         [](const auto& param) { return std::string(param.param.name); });

// Standard input needs a format, and with one converts like a file.
TEST(FigconvStandardInput, NeedsAFormatThenWritesStandardOutput) {
  TempDir dir;
  // A dash has no ending to tell the format from, so the run stops as a usage error although the
  // data would be readable.
  const auto refused = runFigconv(dir.path(), {"-"}, "0 0 0\n1 0 0\n");
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.err, "figconv: standard input needs --format NAME\n" + usageHint);
  // A scale of 1 without centring leaves the coordinates as typed, so the figure can be written
  // out in the expected text.
  const auto converted =
      runFigconv(dir.path(), {"-", "--format", "csv", "--scale", "1", "--no-center"}, "0 0 0\n1 0 0\n");
  EXPECT_EQ(converted.exitCode, 0) << converted.err;
  // After the first two lines come the number of points and one row for each, with M where a
  // stroke starts and L where it is drawn on. Every line ends in CR LF.
  EXPECT_EQ(converted.out, "10000\r\n 1.00000000000000E+0000\r\n2\r\n0 0 0 M\r\n1 0 0 L\r\n");
  // The summary goes to standard error because standard output carries the figure itself; mixed
  // in, it would spoil the file for a reader.
  EXPECT_EQ(converted.err, "figconv: standard input: 1 line -> 1 edge -> 1 stroke, 2 points -> standard output\n");
  // The format's name is accepted in capitals too, and with z up the axes stay as they are: the 5
  // in y is still in the second column.
  const auto mesh = runFigconv(dir.path(), {"-", "--format", "OBJ", "--scale", "1", "--no-center", "--up", "z"},
                               "v 0 0 0\nv 5 0 0\nv 0 5 0\nf 1 2 3\n");
  EXPECT_EQ(mesh.exitCode, 0) << mesh.err;
  // The three edges become one stroke that returns to its start, so the first corner is there
  // twice and the count is 4, not 3.
  EXPECT_EQ(mesh.out, "10000\r\n 1.00000000000000E+0000\r\n4\r\n0 0 0 M\r\n5 0 0 L\r\n0 5 0 L\r\n0 0 0 L\r\n");
}

TEST(FigconvCommandLine, HelpAndVersionOnStandardOutput) {
  TempDir dir;
  const auto help = runFigconv(dir.path(), {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // Only the opening words and the presence of each option are checked, so the wording of the help
  // can change freely.
  EXPECT_TRUE(help.out.starts_with("figconv: turns a 3D model")) << help.out;
  for (const char* option : {"--output", "--format", "--detail", "--edges", "--as", "--max-points", "--up",
                             "--distance", "--magnification", "--reals", "--scale", "--no-center", "--version"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  EXPECT_EQ(help.err, "");
  const auto version = runFigconv(dir.path(), {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(version.out.starts_with("figconv ")) << version.out;
  // No input is a mistake in the command line and not a request for help: it exits with 2 and
  // writes to standard error.
  const auto none = runFigconv(dir.path(), {});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_EQ(none.err, "figconv: INPUT is required\n" + usageHint);
}

}  // namespace
