// The Debian package built from this build tree with cpack, unpacked as
// dpkg would lay it out, and the programs in it run from there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/desktop.h"
#include "tests/support/display.h"
#include "tests/support/png_read.h"
#include "tests/support/process.h"

namespace {

using desktop_testing::runTool;
using desktop_testing::sourcePath;
using testing_support::ProcessOptions;
using testing_support::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Answers piped to loopgen's standard input, one a line. The first is the name of the file it
// writes, so the test below looks for loop.fig in the run's working directory.
const char* const loopAnswers = "loop.fig\n800\n360\n1\n90\n2\n0\n3\n0\n";

// The programs this build made, each with its completion and man page.
std::vector<std::string> programs() {
  // A name counts only if its binary stands in the build tree's bin directory, so a program left
  // out of this build is not demanded of the package either.
  std::vector<std::string> built;
  for (const char* name : {"duoview", "loopgen", "duoview-thumbnailer", "figconv", "duokeys", "duocal", "duoview-open"})
    if (fs::exists(std::string(DUOVIEW_BUILD_DIR) + "/bin/" + name)) built.push_back(name);
  return built;
}

// Every file the package must hold, and no other.
std::set<std::string> expectedFiles() {
  // Paths are written without a leading slash or "./", the form packagedFiles() reduces its
  // listing to; otherwise the two sets would never match.
  std::set<std::string> files = {
      "usr/share/applications/duoview.desktop",
      "usr/share/doc/duoview/changelog.gz",
      "usr/share/applications/duoview-open.desktop",
      "usr/share/doc/duoview/copyright",
      "usr/share/metainfo/io.github.duoview.metainfo.xml",
      "usr/share/mime/packages/duoview.xml",
      "usr/share/thumbnailers/duoview.thumbnailer",
      // The window, opened by the viewer at run time.
      "usr/" DUOVIEW_INSTALL_LIBDIR "/duoview/duoview-window.so",
  };
  for (const std::string& program : programs()) {
    files.insert("usr/bin/" + program);
    files.insert("usr/share/bash-completion/completions/" + program);
  }
  // Man pages follow the docs directory and not programs(), so a page is expected whether or not
  // its program was built. duoview.1 becomes usr/share/man/man1/duoview.1.gz, and files with
  // another extension are passed over.
  for (const std::string& page : desktop_testing::filesIn("docs"))
    if (fs::path(page).extension() == ".1") files.insert("usr/share/man/man1/" + page + ".gz");
  for (const std::string& figure : desktop_testing::filesIn("figures"))
    files.insert("usr/share/duoview/figures/" + figure);
  for (const std::string& preset : desktop_testing::filesIn("presets"))
    files.insert("usr/share/duoview/presets/" + preset);
  // The path below desktop/icons is kept whole: a/b.png there is expected as
  // usr/share/icons/a/b.png.
  for (const auto& entry : fs::recursive_directory_iterator(sourcePath("desktop/icons")))
    if (entry.is_regular_file())
      files.insert("usr/share/icons/" + fs::relative(entry.path(), sourcePath("desktop/icons")).string());
  return files;
}

// Reads the table of contents that dpkg-deb prints, without unpacking. The result is a set of
// files only, ready to be compared with expectedFiles().
std::set<std::string> packagedFiles(const std::string& deb) {
  ProcessOptions options;
  options.args = {"-c", deb};
  const auto listing = runTool("dpkg-deb", options);
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot
  // stand in a function that returns one.
  EXPECT_EQ(listing.exitCode, 0) << listing.err;
  std::set<std::string> files;
  std::istringstream lines(listing.out);
  std::string line;
  while (std::getline(lines, line)) {
    // The path is the last column, so it starts after the last space: a line ending in "
    // ./usr/bin/duoview" gives "./usr/bin/duoview", stored as "usr/bin/duoview". This relies on
    // packaged names holding no space. Directories end in a slash and are dropped.
    const std::string path = line.substr(line.rfind(' ') + 1);
    if (!path.empty() && path.back() != '/') files.insert(path.substr(path.find_first_not_of("./")));
  }
  return files;
}

// Asked for a single field, dpkg-deb prints the bare value and a newline, which is why callers
// compare with "duoview\n" or cut the newline off.
std::string field(const std::string& deb, const std::string& name) {
  ProcessOptions options;
  options.args = {"-f", deb, name};
  return runTool("dpkg-deb", options).out;
}

// Runs a viewer without a window, its keys taken from a file and its screens saved under shots in
// `dir`. Give each run a directory of its own, or one run's snapshots mix with another's.
testing_support::ProcessResult headlessRun(const std::string& viewer, const std::string& figure, const TempDir& dir,
                                           const std::string& keys) {
  testing_support::writeFile(dir.file("keys"), keys);
  ProcessOptions options;
  options.args = {figure};
  options.workDir = dir.path();
  // Settings from the tester's own shell would change the colours or the adapter, and with them
  // the pictures compared.
  options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER"};
  options.env = {
      {"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWKEYS", dir.file("keys")}, {"DUOVIEWSNAPSHOTS", dir.file("shots")}};
  return testing_support::runProcess(viewer, options);
}

TEST(Package, BuildsWithItsDependenciesAndRunsUnpacked) {
  // dpkg-shlibdeps is not called here by name; the Depends field checked below needs it while
  // cpack builds the package.
  for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "gzip"})
    if (!testing_support::findProgram(tool)) GTEST_SKIP() << tool << " is not installed";
  TempDir work;
  ProcessOptions cpack;
  // The package goes to the temporary directory, so a .deb left in the build tree by an earlier
  // run cannot be mistaken for this one.
  cpack.args = {"--config", std::string(DUOVIEW_BUILD_DIR) + "/CPackConfig.cmake", "-G", "DEB", "-B", work.file("out")};
  cpack.workDir = DUOVIEW_BUILD_DIR;
  cpack.timeout = 300s;
  const auto built = runTool("cpack", cpack);
  ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
  std::vector<std::string> debs;
  for (const auto& entry : fs::directory_iterator(work.file("out")))
    if (entry.path().extension() == ".deb") debs.push_back(entry.path().string());
  // Must stop the test on failure: debs[0] is read next, and two packages would leave it open
  // which one is tested.
  ASSERT_EQ(debs.size(), 1u) << built.out;
  const std::string deb = debs[0];

  EXPECT_EQ(field(deb, "Package"), "duoview\n");
  EXPECT_EQ(field(deb, "Section"), "graphics\n");
  // Depends as dpkg-shlibdeps finds it: the libraries the programs link,
  // each with a version.
  const std::string depends = field(deb, "Depends");
  // The open "(>= " is part of the text sought, so a library listed without a minimum version
  // fails as well.
  for (const char* library : {"libc6 (>= ", "libsdl2-2.0-0 (>= ", "libpng16-16 (>= ", "libstdc++6 (>= "})
    EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
  // Matched as part of a name: "x11" also finds libx11-6.
  for (const char* notNeeded : {"gtest", "benchmark", "x11"})
    EXPECT_EQ(depends.find(notNeeded), std::string::npos) << notNeeded << " in " << depends;

  const auto expected = expectedFiles();
  const auto packaged = packagedFiles(deb);
  // Compared in both directions, so a forgotten file and a stray one are each reported by name.
  for (const auto& file : expected) EXPECT_TRUE(packaged.count(file)) << "missing from the package: " << file;
  for (const auto& file : packaged) EXPECT_TRUE(expected.count(file)) << "not expected in the package: " << file;

  ProcessOptions unpack;
  // -x only extracts: no maintainer script runs and dpkg's database is untouched, so the test
  // needs no root and leaves the system as it was.
  unpack.args = {"-x", deb, work.file("root")};
  ASSERT_EQ(runTool("dpkg-deb", unpack).exitCode, 0);
  const std::string root = work.file("root");
  const std::string share = root + "/usr/share/duoview";

  {
    SCOPED_TRACE("the unpacked viewer draws an installed figure as the built one does");
    TempDir unpacked;
    TempDir reference;
    // The length is given because the text begins with a zero byte, where a plain C string would
    // end. The five bytes are three keys: 0 M and 0 H are extended keys of two codes each (right
    // and up arrow), then q. Three snapshots are read below.
    const std::string turnAndQuit("\0M\0Hq", 5);
    const auto run = headlessRun(root + "/usr/bin/duoview", share + "/figures/cube.fig", unpacked, turnAndQuit);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // Same figure file and same keys as the run above, so only the viewer's binary differs between
    // the two sets of pictures.
    headlessRun(testing_support::programPath("duoview"), share + "/figures/cube.fig", reference, turnAndQuit);
    for (const char* shot : {"screen-0001.png", "screen-0002.png", "screen-0003.png"}) {
      const auto got = testing_support::readIndexedPng(unpacked.file(std::string("shots/") + shot));
      const auto want = testing_support::readIndexedPng(reference.file(std::string("shots/") + shot));
      EXPECT_EQ(got.width, 640) << shot;
      EXPECT_TRUE(got.indices == want.indices) << shot;
      // Two blank screens would be equal too; at least one pixel must differ from the background.
      EXPECT_TRUE(std::any_of(got.indices.begin(), got.indices.end(), [](auto i) { return i != 0; })) << shot;
    }
  }
  {
    SCOPED_TRACE("the unpacked viewer opens its window with the unpacked window module");
    if (!testing_support::findProgram("Xvfb")) {
      // A failure and not a skip: the package would otherwise pass with its window module untried,
      // while the blocks after this one still run.
      ADD_FAILURE() << "Xvfb is not installed: the package's window module is not tried";
    } else {
      display_testing::XvfbServer server;
      ASSERT_TRUE(server.running()) << server.failure();
      TempDir dir;
      testing_support::writeFile(dir.file("keys"), "q");
      ProcessOptions options;
      options.args = {share + "/figures/cube.fig"};
      options.workDir = dir.path();
      // With these two video variables gone, SDL is not steered to the tester's own desktop
      // instead of the Xvfb server.
      options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
      // This assignment replaces the whole list, so the two settings added below must come after
      // it.
      options.env = display_testing::windowEnvironment(server.display());
      options.env.emplace_back("DUOVIEWKEYS", dir.file("keys"));
      options.env.emplace_back("DUOVIEWSNAPSHOTS", dir.file("shots"));
      const auto run = testing_support::runProcess(root + "/usr/bin/duoview", options);
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_TRUE(fs::exists(dir.file("shots/screen-0001.png")));
    }
  }
  {
    SCOPED_TRACE("the unpacked loopgen answers its dialogue and writes a figure the unpacked viewer shows");
    TempDir unpacked;
    TempDir reference;
    ProcessOptions answers;
    answers.args = {"6000", "1"};
    answers.stdinData = loopAnswers;
    answers.workDir = unpacked.path();
    const auto run = testing_support::runProcess(root + "/usr/bin/loopgen", answers);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Only the working directory changes between the runs. Both write loop.fig by its relative
    // name, so sharing a directory would overwrite the first file and compare it with itself.
    answers.workDir = reference.path();
    const auto referenceRun = testing_support::runProcess(testing_support::programPath("loopgen"), answers);
    EXPECT_EQ(run.out, referenceRun.out);
    EXPECT_EQ(testing_support::readFile(unpacked.file("loop.fig")),
              testing_support::readFile(reference.file("loop.fig")));
    TempDir view;
    EXPECT_EQ(headlessRun(root + "/usr/bin/duoview", unpacked.file("loop.fig"), view, "q").exitCode, 0);
  }
  {
    SCOPED_TRACE("the unpacked thumbnailer runs the unpacked viewer beside it");
    TempDir out;
    ProcessOptions thumbnail;
    thumbnail.args = {"-s", "256", share + "/figures/knot.fig", out.file("knot.png")};
    // PATH names a directory that was never created, so a viewer installed on the system cannot be
    // found there and stand in for the unpacked one.
    thumbnail.env = {{"PATH", out.file("nothing-here")}};
    const auto run = testing_support::runProcess(root + "/usr/bin/duoview-thumbnailer", thumbnail);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(testing_support::readIndexedPng(out.file("knot.png")).width, 256);
  }
  {
    SCOPED_TRACE("the man pages are compressed, have examples, and every installed path they name is there");
    // The last character may not be a dot, slash or hyphen, so the full stop of a sentence stays
    // out: "/usr/share/duoview/figures/cube.fig." gives the path without its final dot.
    const std::regex installedPath(R"(/usr/share/[A-Za-z0-9_./-]*[A-Za-z0-9_])");
    for (const auto& entry : fs::directory_iterator(root + "/usr/share/man/man1")) {
      ProcessOptions gunzip;
      gunzip.args = {"-dc", entry.path().string()};
      const auto page = runTool("gzip", gunzip);
      ASSERT_EQ(page.exitCode, 0) << entry.path() << ": " << page.err;
      EXPECT_NE(page.out.find("\n.SH EXAMPLES\n"), std::string::npos) << entry.path();
      // Each match starts with a slash, so it is appended to root as it stands and looked up in
      // the unpacked tree, not on the system.
      for (std::sregex_iterator it(page.out.begin(), page.out.end(), installedPath), end; it != end; ++it)
        EXPECT_TRUE(fs::exists(root + it->str())) << entry.path().filename() << " names " << it->str();
    }
  }
  {
    SCOPED_TRACE("the copyright file carries the MIT licence");
    const std::string copyright = testing_support::readFile(root + "/usr/share/doc/duoview/copyright");
    EXPECT_NE(copyright.find("Copyright: 2026 the duoview developers\nLicense: Expat\n"), std::string::npos);
    EXPECT_NE(copyright.find("Permission is hereby granted, free of charge"), std::string::npos);
  }
  {
    SCOPED_TRACE("the changelog's latest entry is this version");
    ProcessOptions gunzip;
    gunzip.args = {"-dc", root + "/usr/share/doc/duoview/changelog.gz"};
    const auto changelog = runTool("gzip", gunzip);
    ASSERT_EQ(changelog.exitCode, 0) << changelog.err;
    const std::string version = field(deb, "Version");
    // rfind from position 0 is a test of the beginning, so only the first entry counts. A Version
    // of "1.2.0\n" demands "duoview (1.2.0) "; the closing bracket keeps 1.2 from matching 1.2.0.
    EXPECT_EQ(changelog.out.rfind("duoview (" + version.substr(0, version.find('\n')) + ") ", 0), 0u) << changelog.out;
  }
  // lintian and desktop-file-validate are optional: without them these checks are left out and the
  // test can still pass, unlike the tools required at the top.
  if (testing_support::findProgram("lintian")) {
    SCOPED_TRACE("lintian finds no error and no warning");
    ProcessOptions lint;
    lint.args = {deb};
    lint.timeout = 120s;
    const auto result = runTool("lintian", lint);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // One finding a line, "E: ", "W: " or "I: " (information, which may stay) and the package's name.
    std::istringstream findings(result.out);
    // Findings are read line by line besides the exit code, so each error or warning is shown as a
    // failure of its own.
    for (std::string line; std::getline(findings, line);)
      EXPECT_FALSE(line.starts_with("E: ") || line.starts_with("W: ")) << line;
  }
  if (testing_support::findProgram("desktop-file-validate")) {
    for (const char* entry : {"duoview.desktop", "duoview-open.desktop"}) {
      ProcessOptions validate;
      validate.args = {root + "/usr/share/applications/" + entry};
      EXPECT_EQ(runTool("desktop-file-validate", validate).exitCode, 0) << entry;
    }
  }
}

}  // namespace
