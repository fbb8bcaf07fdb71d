// figconv against models that name files they have no business reading, an
// output that fails after it was opened, too little memory, and a disk that
// fills up or a kill while the figure is written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/sanitizer.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::TempDir;
namespace fs = std::filesystem;

// 36 bytes that read as three points of three floats each.
const std::string secret = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// A glTF triangle whose positions are the 36 bytes of buffer `uri`.
std::string gltfReading(const std::string& uri) {
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
         R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"mode":4}]}],)"
         R"("buffers":[{"uri":")" +
         uri +
         R"(","byteLength":36}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36}],)"
         R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
         R"("min":[-1e38,-1e38,-1e38],"max":[1e38,1e38,1e38]}]})";
}

// (0,0,0) (1,0,0) (0,1,0) as little-endian floats.
const std::string trianglePoints = std::string(12, '\0') + std::string("\0\0\x80\x3f", 4) + std::string(12, '\0') +
                                   std::string("\0\0\x80\x3f", 4) + std::string(4, '\0');

const std::string triangleObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

ProcessResult figconv(const std::string& workDir, const std::vector<std::string>& args) {
  ProcessOptions options;
  options.args = args;
  options.workDir = workDir;
  options.timeout = std::chrono::seconds(60);
  return testing_support::runProcess(testing_support::programPath("figconv"), options);
}

// The model lies in DIR/model/, the secret in DIR/secret.bin beside that
// folder; figconv runs in DIR/model on the model's plain name.
TEST(FigconvConfinement, AModelReadsOnlyFilesInItsOwnFolder) {
  struct Case {
    const char* what;
    std::string fileName;
    std::string text;  // "SECRET" stands for the secret's absolute path
    int exitCode;
    std::string err;  // all of standard error
  };
  const Case cases[] = {
      {"glTF buffer by absolute path", "leak.gltf", gltfReading("SECRET"), 1,
       "figconv: leak.gltf: GLTF: could not open referenced file \"SECRET\" (1 referenced file refused: SECRET)\n"},
      {"glTF buffer out of the folder", "leak.gltf", gltfReading("../secret.bin"), 1,
       "figconv: leak.gltf: GLTF: could not open referenced file \"../secret.bin\" (1 referenced file refused: "
       "../secret.bin)\n"},
      {"glTF buffer through a link out of the folder", "leak.gltf", gltfReading("link.bin"), 1,
       "figconv: leak.gltf: GLTF: could not open referenced file \"link.bin\" (1 referenced file refused: "
       "link.bin)\n"},
      // The mesh converts without its materials, and says what it left out.
      {"OBJ material library out of the folder", "leak.obj", triangleObj + "mtllib ../secret.bin\nf 1 2 3\n", 0,
       "figconv: leak.obj: 1 face -> 3 edges -> 1 stroke, 4 points -> leak.fig (1 referenced file refused: "
       "../secret.bin)\n"},
      {"OBJ material library a device", "zero.obj", triangleObj + "mtllib ../../../../../../../../dev/zero\nf 1 2 3\n",
       0,
       "figconv: zero.obj: 1 face -> 3 edges -> 1 stroke, 4 points -> zero.fig (1 referenced file refused: "
       "../../../../../../../../dev/zero)\n"},
      // Beside and below the model is where its own files are.
      {"glTF buffer in a folder below", "below.gltf", gltfReading("parts/points.bin"), 0,
       "figconv: below.gltf: 1 face -> 3 edges -> 1 stroke, 4 points -> below.fig\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string secretPath = dir.file("secret.bin");
    testing_support::writeFile(secretPath, secret);
    const std::string model = dir.file("model");
    fs::create_directories(model + "/parts");
    testing_support::writeFile(model + "/parts/points.bin", trianglePoints);
    ASSERT_EQ(::symlink(secretPath.c_str(), (model + "/link.bin").c_str()), 0);
    std::string text = c.text;
    std::string err = c.err;
    for (std::string* s : {&text, &err})
      for (std::size_t at; (at = s->find("SECRET")) != std::string::npos;) s->replace(at, 6, secretPath);
    testing_support::writeFile(model + "/" + c.fileName, text);

    const ProcessResult result = figconv(model, {c.fileName, "--reals", "--scale", "1", "--no-center"});
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.err, err);
    const std::string figure = model + "/" + c.fileName.substr(0, c.fileName.rfind('.')) + ".fig";
    EXPECT_EQ(fs::exists(figure), c.exitCode == 0);
    if (fs::exists(figure)) {
      // None of the secret's numbers: "ABCD" as a float is 781.03...
      EXPECT_EQ(testing_support::readFile(figure).find("781.0"), std::string::npos);
    }
  }
}

// Data inside the model itself is no file, and keeps working.
TEST(FigconvConfinement, DataUrisStillWork) {
  TempDir dir;
  // Three points (0,0,0) (1,0,0) (0,1,0) as little-endian floats, in base64.
  const std::string data =
      "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA";
  testing_support::writeFile(dir.file("inline.gltf"), gltfReading(data));
  const ProcessResult result = figconv(dir.path(), {"inline.gltf", "--scale", "1", "--no-center", "-o", "-"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "10000\r\n 1.00000000000000E+0000\r\n4\r\n0 0 0 M\r\n1 0 0 L\r\n0 0 1 L\r\n0 0 0 L\r\n");
}

// Standard output that fails after it was opened loses data: exit 1 and why.
TEST(FigconvStandardOutput, AFailedWriteIsAnErrorWithItsReason) {
  struct Case {
    const char* what;
    std::string redirection;
    std::string err;
  };
  const Case cases[] = {
      {"a full disk", "> /dev/full", "figconv: cannot write standard output: No space left on device\n"},
      {"closed", ">&-", "figconv: cannot write standard output: Bad file descriptor\n"},
  };
  TempDir dir;
  // More than a pipe or buffer takes at once.
  std::string rows;
  for (int i = 0; i < 2000; ++i) rows += std::to_string(i) + " " + std::to_string(i % 7) + " 0\n";
  testing_support::writeFile(dir.file("rows.csv"), rows);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessOptions options;
    options.args = {"-c", "exec \"$0\" rows.csv -o - " + c.redirection, testing_support::programPath("figconv")};
    options.workDir = dir.path();
    const ProcessResult result = testing_support::runProcess("/bin/sh", options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, c.err);
  }
}

// Memory that runs out in our own code is one message and exit 1, not an abort.
TEST(FigconvMemory, TooLittleMemoryIsOneMessage) {
  if (testing_support::sanitizedBuild) GTEST_SKIP() << "the sanitizers need more address space than the limit";
  TempDir dir;
  std::string rows;
  rows.reserve(80 << 20);
  for (int i = 0; i < 5'000'000; ++i) rows += std::to_string(i) + " 1 2\n";
  testing_support::writeFile(dir.file("big.csv"), rows);
  ProcessOptions options;
  options.args = {"-c", "ulimit -v 200000; exec \"$0\" -o x.fig big.csv", testing_support::programPath("figconv")};
  options.workDir = dir.path();
  const ProcessResult result = testing_support::runProcess("/bin/sh", options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "figconv: big.csv: not enough memory to convert this file\n");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"big.csv"});
}

// A disk that fills up, or the file size limit's signal, in the middle of
// the figure: the previous figure stays, and no temporary file is left.
TEST(FigconvOutputFaults, TheFileItReplacesSurvivesAFullDiskAndAKill) {
  std::string rows;
  for (int i = 0; i < 2000; ++i) rows += std::to_string(i) + " " + std::to_string(i % 7) + " 0\n";
  const struct {
    const char* onLimit;
    int exitCode;  // -1: killed
    std::string err;
  } cases[] = {
      {"error", 1, "figconv: cannot write track.fig: File too large\n"},
      {"signal", -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.onLimit);
    TempDir dir;
    testing_support::writeFile(dir.file("track.csv"), rows);
    testing_support::writeFile(dir.file("track.fig"), "the previous figure\n");
    ProcessOptions options;
    options.args = {"4096", c.onLimit, testing_support::programPath("figconv"), "track.csv"};
    options.workDir = dir.path();
    const ProcessResult result = testing_support::runProcess(FILE_SIZE_LIMIT_PATH, options);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    if (c.exitCode == -1) {
      EXPECT_EQ(result.signal, SIGXFSZ);
    }
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(testing_support::readFile(dir.file("track.fig")), "the previous figure\n");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"track.csv", "track.fig"}));
  }
}

}  // namespace
