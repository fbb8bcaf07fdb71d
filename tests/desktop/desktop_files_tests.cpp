// The files a desktop reads about us, checked with the desktop's own tools
// in a private data directory: the figure file type, the launchers for figures
// and models, the metainfo, the icons, and the README's picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/support/desktop.h"
#include "tests/support/png_read.h"
#include "tests/support/process.h"

namespace {

using desktop_testing::runTool;
using desktop_testing::sourcePath;
using testing_support::ProcessOptions;
using testing_support::TempDir;
namespace fs = std::filesystem;

// The start of a real XFig drawing: its "#FIG" magic must keep it XFig.
constexpr const char* xfigDrawing =
    "#FIG 3.2  Produced by hand\nLandscape\nCenter\nMetric\nA4\n100.00\nSingle\n-2\n1200 2\n"
    "2 1 0 1 0 7 50 -1 -1 0.000 0 0 -1 0 0 2\n\t 1000 1000 2000 2000\n";

// A data directory of our own, as a user's ~/.local/share, holding our MIME
// package (and, when asked, the launcher) with the caches the system's
// triggers would build.
class DataHome {
 public:
  // The order matters: each cache is built from files that must already be in place, and the
  // launchers are added only if the MIME step worked. A tool that fails does not throw but is
  // reported by ok(), which tests assert first. A failed copy does throw.
  explicit DataHome(bool withLauncher) {
    fs::create_directories(dir_.file("mime/packages"));
    fs::copy_file(sourcePath("desktop/duoview.xml"), dir_.file("mime/packages/duoview.xml"));
    ProcessOptions options;
    // The tool takes the directory above packages and writes the merged database into it.
    options.args = {dir_.file("mime")};
    const auto mime = runTool("update-mime-database", options);
    ok_ = mime.exitCode == 0;
    failure_ = mime.err;
    if (withLauncher && ok_) {
      fs::create_directories(dir_.file("applications"));
      // Both launchers are installed together, so a test can show which one is offered for a type
      // and which is not.
      for (const char* entry : {"duoview.desktop", "duoview-open.desktop"})
        fs::copy_file(sourcePath(std::string("desktop/") + entry), dir_.file(std::string("applications/") + entry));
      options.args = {dir_.file("applications")};
      const auto desktop = runTool("update-desktop-database", options);
      ok_ = desktop.exitCode == 0;
      failure_ = desktop.err;
    }
  }
  bool ok() const { return ok_; }
  // The error output of the last tool run. It may hold warnings even when ok() is true, so it is
  // no test of success by itself.
  const std::string& failure() const { return failure_; }

  // The environment a desktop program sees: our data first, the system's
  // after it, and the built viewer on PATH for the launcher's TryExec.
  std::vector<std::pair<std::string, std::string>> env() const {
    // getenv returns null when PATH is unset, and a null pointer must not be added to a string,
    // hence the fallback.
    const char* path = std::getenv("PATH");
    // The build's bin directory comes first, so the freshly built viewer is found before an
    // installed one.
    return {{"XDG_DATA_HOME", dir_.path()},
            {"PATH", std::string(DUOVIEW_BUILD_DIR) + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin")}};
  }
  // Only forms a path inside the data directory. Tests also use it to place their sample files
  // there.
  std::string file(const std::string& name) const { return dir_.file(name); }

 private:
  TempDir dir_;
  // Stays false until a tool has succeeded.
  bool ok_ = false;
  std::string failure_;
};

// Stops at the first tool not found and names it for the skip message. When all are present, the
// name is left untouched.
bool haveTools(std::initializer_list<const char*> tools, std::string& missing) {
  for (const char* tool : tools)
    if (!testing_support::findProgram(tool)) {
      missing = tool;
      return false;
    }
  return true;
}

// Returns the type gio reports, or a message in its place. The message cannot equal a real type,
// so a comparison fails and shows the reason.
std::string contentType(const DataHome& home, const std::string& file) {
  ProcessOptions options;
  options.args = {"info", "--attributes=standard::content-type", file};
  options.env = home.env();
  const auto result = runTool("gio", options);
  const std::string key = "standard::content-type: ";
  const auto at = result.out.find(key);
  if (result.exitCode != 0 || at == std::string::npos) return "gio failed: " + result.err;
  // Takes the text between the key and the end of its line. If the key starts at 14, its 24
  // characters are followed by "model/stl" and the newline is at 47, so 47 - 14 - 24 = 9
  // characters are taken.
  return result.out.substr(at + key.size(), result.out.find('\n', at) - at - key.size());
}

// Keeps to the same contract as contentType(): a type, or a message that matches no type.
std::string xdgMimeFiletype(const DataHome& home, const std::string& file) {
  ProcessOptions options;
  options.args = {"query", "filetype", file};
  options.env = home.env();
  // xdg-mime asks the desktop's own database only on a known desktop; on
  // none it falls back to file(1), which knows no shared-mime-info package.
  options.env.emplace_back("XDG_CURRENT_DESKTOP", "GNOME");
  const auto result = runTool("xdg-mime", options);
  // The tool ends its answer with a newline, which would spoil the comparison with a bare type
  // name.
  std::string type = result.out;
  while (!type.empty() && (type.back() == '\n' || type.back() == ' ')) type.pop_back();
  return result.exitCode == 0 ? type : "xdg-mime failed: " + result.err;
}

// Each file is put to both gio and xdg-mime, since desktop programs may ask either. Three things
// are covered: the bundled figures, a name in capitals, and a drawing that shares the extension
// but not the content.
TEST(FileType, OurFiguresAreFiguresAndXfigDrawingsStayXfig) {
  std::string missing;
  if (!haveTools({"update-mime-database", "gio", "xdg-mime"}, missing)) GTEST_SKIP() << missing << " is not installed";
  DataHome home(false);
  ASSERT_TRUE(home.ok()) << home.failure();
  testing_support::writeFile(home.file("drawing.fig"), xfigDrawing);
  // The same content as a bundled figure, so only the capitals in its name differ.
  testing_support::writeFile(home.file("SHOUTED.FIG"), testing_support::readFile(sourcePath("figures/cube.fig")));

  struct Case {
    std::string file;
    std::string type;
  };
  std::vector<Case> cases;
  for (const std::string& name : desktop_testing::filesIn("figures"))
    if (fs::path(name).extension() == ".fig")
      cases.push_back({sourcePath("figures/" + name), "application/x-duoview-figure"});
  // Without this, an empty figures directory would leave only the two cases added below, and the
  // test could still pass.
  ASSERT_GE(cases.size(), 3u) << "the bundled figures are missing";
  cases.push_back({home.file("SHOUTED.FIG"), "application/x-duoview-figure"});
  cases.push_back({home.file("drawing.fig"), "image/x-xfig"});
  for (const Case& c : cases) {
    EXPECT_EQ(contentType(home, c.file), c.type) << "gio info " << c.file;
    EXPECT_EQ(xdgMimeFiletype(home, c.file), c.type) << "xdg-mime query filetype " << c.file;
  }
}

// Reads the file as a flat map of keys, splitting at the first "=" so that a value may contain
// more of them. Group headings without "=" are dropped, so groups are merged and a key repeated in
// a later group replaces the earlier value.
std::map<std::string, std::string> desktopEntry(const std::string& path) {
  std::map<std::string, std::string> keys;
  std::istringstream text(testing_support::readFile(path));
  std::string line;
  while (std::getline(text, line))
    if (const auto eq = line.find('='); eq != std::string::npos && line[0] != '#')
      keys[line.substr(0, eq)] = line.substr(eq + 1);
  return keys;
}

TEST(Launcher, IsValidAndOpensFigures) {
  std::string missing;
  if (!haveTools({"desktop-file-validate", "update-mime-database", "update-desktop-database", "gio", "xdg-mime"},
                 missing))
    GTEST_SKIP() << missing << " is not installed";
  ProcessOptions validate;
  validate.args = {sourcePath("desktop/duoview.desktop")};
  const auto checked = runTool("desktop-file-validate", validate);
  EXPECT_EQ(checked.exitCode, 0);
  EXPECT_EQ(checked.out + checked.err, "") << "hints and warnings count too";

  // Not const, because operator[] adds a missing key with an empty value. A missing key then fails
  // its comparison instead of throwing.
  auto keys = desktopEntry(sourcePath("desktop/duoview.desktop"));
  EXPECT_EQ(keys["Exec"], "duoview %f");
  EXPECT_EQ(keys["NoDisplay"], "true") << "the viewer needs a file, so it has no place in a menu";
  EXPECT_EQ(keys["MimeType"], "application/x-duoview-figure;");
  EXPECT_EQ(keys["Icon"], "duoview");

  // Installed as a package installs it, the launcher is what "Open with"
  // offers first for a figure.
  DataHome home(true);
  ASSERT_TRUE(home.ok()) << home.failure();
  ProcessOptions query;
  query.args = {"query", "default", "application/x-duoview-figure"};
  query.env = home.env();
  query.env.emplace_back("XDG_CURRENT_DESKTOP", "GNOME");
  // The whole output is compared, newline included, so a different or additional launcher fails.
  EXPECT_EQ(runTool("xdg-mime", query).out, "duoview.desktop\n");
  ProcessOptions gio;
  gio.args = {"mime", "application/x-duoview-figure"};
  gio.env = home.env();
  const auto apps = runTool("gio", gio);
  EXPECT_NE(apps.out.find("application/x-duoview-figure\u201d: duoview.desktop\n"), std::string::npos) << apps.out;
}

// duoview-open is offered for the model types shared-mime-info defines,
// and for no type of its own: an STL the test writes is a model/stl that
// "Open with" lists it for.
TEST(ModelLauncher, IsValidAndOfferedForTheModelTypes) {
  std::string missing;
  if (!haveTools({"desktop-file-validate", "update-mime-database", "update-desktop-database", "gio"}, missing))
    GTEST_SKIP() << missing << " is not installed";
  ProcessOptions validate;
  validate.args = {sourcePath("desktop/duoview-open.desktop")};
  const auto checked = runTool("desktop-file-validate", validate);
  EXPECT_EQ(checked.exitCode, 0);
  EXPECT_EQ(checked.out + checked.err, "") << "hints and warnings count too";

  auto keys = desktopEntry(sourcePath("desktop/duoview-open.desktop"));
  EXPECT_EQ(keys["Exec"], "duoview-open %f");
  EXPECT_EQ(keys["NoDisplay"], "true") << "it needs a file, so it has no place in a menu";
  EXPECT_EQ(keys["Icon"], "duoview");
  // Each type one the system's database defines (its list of all types).
  const std::string known = testing_support::readFile("/usr/share/mime/types");
  // Splitting at ";" gives no empty last entry for the closing one: "a;b;" yields a and b.
  std::istringstream types(keys["MimeType"]);
  std::vector<std::string> listed;
  for (std::string type; std::getline(types, type, ';');) listed.push_back(type);
  EXPECT_GE(listed.size(), 4U);
  // The newline makes the match run to the end of a line. Without it, a shortened name such as
  // model/gltf-bin would be found inside model/gltf-binary.
  for (const std::string& type : listed)
    EXPECT_NE(known.find(type + "\n"), std::string::npos) << type << " is not a type shared-mime-info defines";
  for (const char* type : {"model/stl", "model/obj", "model/gltf-binary"})
    EXPECT_NE(std::find(listed.begin(), listed.end(), type), listed.end()) << type;

  DataHome home(true);
  ASSERT_TRUE(home.ok()) << home.failure();
  // The smallest text STL, a solid with no facets, is enough for the type to be recognised.
  testing_support::writeFile(home.file("part.stl"), "solid part\nendsolid part\n");
  EXPECT_EQ(contentType(home, home.file("part.stl")), "model/stl");
  ProcessOptions gio;
  gio.args = {"mime", "model/stl"};
  gio.env = home.env();
  const auto apps = runTool("gio", gio);
  // The search for the launcher starts at this heading, so being named on the default application
  // line above it is not enough.
  const auto registered = apps.out.find("Registered applications:");
  ASSERT_NE(registered, std::string::npos) << apps.out;
  EXPECT_NE(apps.out.find("\tduoview-open.desktop\n", registered), std::string::npos) << apps.out;
  // Never offered for figures, which the viewer opens itself.
  gio.args = {"mime", "application/x-duoview-figure"};
  // Searches the whole output, so the launcher may appear neither as the default nor in any list.
  EXPECT_EQ(runTool("gio", gio).out.find("duoview-open.desktop"), std::string::npos);
}

TEST(Metainfo, Validates) {
  if (!testing_support::findProgram("appstreamcli")) GTEST_SKIP() << "appstreamcli is not installed";
  ProcessOptions options;
  // --no-net keeps the result independent of the network, so links in the metainfo are not fetched
  // here.
  options.args = {"validate", "--no-net", "--pedantic", sourcePath("desktop/io.github.duoview.metainfo.xml")};
  const auto result = runTool("appstreamcli", options);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
}

// The size is stated in the metainfo and held by the picture itself, and both are checked against
// 640 by 480. A new picture size has to be changed in the metainfo and here together.
TEST(Metainfo, ScreenshotIsThePictureTheViewerMade) {
  const std::string text = testing_support::readFile(sourcePath("desktop/io.github.duoview.metainfo.xml"));
  EXPECT_NE(text.find("width=\"640\" height=\"480\">https://"), std::string::npos);
  EXPECT_NE(text.find("/docs/duoview.png</image>"), std::string::npos);
  const auto picture = testing_support::readIndexedPng(sourcePath("docs/duoview.png"));
  EXPECT_EQ(picture.width, 640);
  EXPECT_EQ(picture.height, 480);
}

// Reads the size straight from the header, without decoding the picture: the chunk name is at byte
// 12, the width at 16 and the height at 20, which is why 24 bytes are needed. A file that is too
// short or has no IHDR there gives {0, 0}.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& path) {
  const std::string bytes = testing_support::readFile(path);
  if (bytes.size() < 24 || bytes.compare(12, 4, "IHDR") != 0) return {0, 0};
  const auto be32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    // PNG stores numbers with the high byte first: 0, 0, 1, 0 becomes 1 at the third step and 256
    // at the fourth. The cast matters where char is signed, since a byte of 0x80 or more would
    // otherwise set all the higher bits.
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  return {be32(16), be32(20)};
}

TEST(Icons, EachHicolorSizeHoldsAPictureOfThatSize) {
  const fs::path hicolor = sourcePath("desktop/icons/hicolor");
  // Counts only the directories of PNG icons, so the last check fails if nothing but the scalable
  // one is left.
  int sizes = 0;
  for (const auto& dir : fs::directory_iterator(hicolor)) {
    const std::string name = dir.path().filename().string();
    if (name == "scalable") {
      const std::string svg = testing_support::readFile((dir.path() / "apps/duoview.svg").string());
      EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
      continue;
    }
    const auto x = name.find('x');
    ASSERT_NE(x, std::string::npos) << name;
    // For "48x48" the x is at 2 and the side is 48. A name that does not start with a number makes
    // stoul throw, which fails the test.
    const auto side = static_cast<std::uint32_t>(std::stoul(name.substr(0, x)));
    // Building the name again from the number rejects names such as "48x32" or "048x048", which
    // would otherwise pass as 48.
    EXPECT_EQ(name, std::to_string(side) + "x" + std::to_string(side));
    EXPECT_EQ(pngSize((dir.path() / "apps/duoview.png").string()), std::make_pair(side, side)) << name;
    ++sizes;
  }
  // The loop checks only what it finds, so the icons that must exist are asked for by name.
  EXPECT_TRUE(fs::exists(hicolor / "scalable/apps/duoview.svg"));
  EXPECT_TRUE(fs::exists(hicolor / "48x48/apps/duoview.png")) << "the window's icon size";
  EXPECT_GT(sizes, 0);
}

// Makes the pictures again in a temporary directory and compares decoded pixels and palettes, not
// file bytes, so a difference in compression alone does not matter.
TEST(ReadmePicture, IsWhatTheViewerMakesWithTheCommittedCommand) {
  TempDir out;
  ProcessOptions options;
  options.args = {DUOVIEW_BUILD_DIR, out.path()};
  const auto made = testing_support::runProcess(sourcePath("scripts/make-pictures"), options);
  // Stops here on failure, since the checks below need the files the script writes.
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const auto fresh = testing_support::readIndexedPng(out.file("duoview.png"));
  const auto committed = testing_support::readIndexedPng(sourcePath("docs/duoview.png"));
  EXPECT_EQ(fresh.width, committed.width);
  EXPECT_EQ(fresh.height, committed.height);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing the picture's data in the log. The
  // indices mean nothing without their colours, so the palette is compared as well.
  EXPECT_TRUE(fresh.indices == committed.indices) << "docs/duoview.png is out of date: run scripts/make-pictures";
  EXPECT_TRUE(fresh.palette == committed.palette);
  // The README opens with it.
  const std::string readme = testing_support::readFile(sourcePath("README.md"));
  // A missing picture link gives npos, the largest value, so it fails this check too.
  EXPECT_LT(readme.find("](docs/duoview.png)"), readme.find("\n## ")) << "the picture belongs above the first section";

  // duocal's calibration screen, shown where the README describes it.
  const auto page = testing_support::readIndexedPng(out.file("duocal.png"));
  const auto shown = testing_support::readIndexedPng(sourcePath("docs/duocal.png"));
  EXPECT_EQ(page.width, 640);
  EXPECT_EQ(page.height, 480);
  // Both pictures come from the same run of the script, so one run brings both up to date.
  EXPECT_TRUE(page.indices == shown.indices) << "docs/duocal.png is out of date: run scripts/make-pictures";
  EXPECT_TRUE(page.palette == shown.palette);
  EXPECT_NE(readme.find("](docs/duocal.png)"), std::string::npos);
}

}  // namespace
