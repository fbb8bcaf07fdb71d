// duoview-open run as the desktop runs it, headless: a model the test
// writes is shown as figconv's figure of it is shown by duoview, through a
// cache entry that is found again, made again when damaged and removed when
// the cache grows past its bound; a figure is opened as duoview opens it;
// a model that cannot be converted ends as figconv ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/launcher/models.h"
#include "tests/support/background_run.h"
#include "tests/support/process.h"
#include "tests/support/program_runs.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::TempDir;
namespace fs = std::filesystem;

struct ProgramRun {
  ProcessResult process;
  std::vector<std::string> frames;  // the snapshots' bytes
};

// `program` headless on `file` with the keys `keys`, the cache under
// dir/cache.
ProgramRun headless(const std::string& program, const TempDir& dir, const std::string& file, const std::string& keys,
                    std::vector<std::pair<std::string, std::string>> env = {}) {
  // Each call gets its own key file and snapshot directory, while calls with the same TempDir
  // share dir/cache. That is how a second run can find the entry the first one made.
  static int runs = 0;
  const std::string tag = std::to_string(++runs);
  testing_support::writeFile(dir.file("keys-" + tag), keys);
  ProcessOptions options;
  options.args = {file};
  options.workDir = dir.path();
  options.env = {{"DUOVIEWDISPLAY", "headless"},
                 {"DUOVIEWKEYS", dir.file("keys-" + tag)},
                 {"DUOVIEWSNAPSHOTS", dir.file("shots-" + tag)},
                 {"XDG_CACHE_HOME", dir.file("cache")}};
  options.env.insert(options.env.end(), env.begin(), env.end());
  // DUOVIEWCACHESIZE can be here and in `env` at once, as in the test of the cache's bound. That
  // test needs the value given in `env` to reach the program in spite of this list.
  options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER", "DUOVIEWCACHESIZE", "DUOVIEWWATCH"};
  ProgramRun run{testing_support::runProcess(testing_support::programPath(program), options), {}};
  for (int n = 1; fs::exists(testing_support::snapshotPath(dir.file("shots-" + tag), n)); ++n)
    run.frames.push_back(testing_support::readFile(testing_support::snapshotPath(dir.file("shots-" + tag), n)));
  return run;
}

// The figure figconv writes for `model`.
std::string figconvFigure(const TempDir& dir, const std::string& model) {
  ProcessOptions options;
  // The output name is the same for every model. A caller may show dir/figconv.fig straight after
  // the call; figconvFigureFile copies the bytes to a name made from the model's, so figures of
  // several models can stand side by side.
  options.args = {model, "-o", dir.file("figconv.fig")};
  const auto result = testing_support::runProcess(testing_support::programPath("figconv"), options);
  // EXPECT, because an ASSERT can only be used in a function that returns void.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return testing_support::readFile(dir.file("figconv.fig"));
}

// figconv's figure of `model`, written beside it.
std::string figconvFigureFile(const TempDir& dir, const std::string& model) {
  const std::string path = model + ".figconv.fig";
  testing_support::writeFile(path, figconvFigure(dir, model));
  return path;
}

bool waitForFile(const std::string& path) {
  // Up to 2000 waits of 10 ms, so about 20 seconds before the caller's assertion fails.
  for (int i = 0; i < 2000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(path);
}

std::vector<fs::path> cacheEntries(const TempDir& dir) {
  std::vector<fs::path> entries;
  // Iterating over a directory that does not exist would throw. Tests that expect no entry also
  // pass through here when the cache was never created.
  if (!fs::exists(dir.file("cache/duoview"))) return entries;
  for (const auto& entry : fs::directory_iterator(dir.file("cache/duoview")))
    if (entry.path().extension() == ".fig") entries.push_back(entry.path());
  // Directory order is unspecified; sorted lists can be compared before and after a run.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Tells a file left alone from one replaced by a rename, which comparing bytes cannot do when the
// new content is the same. 0 stands for a failed stat.
ino_t inode(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST(Launcher, AModelIsShownAsDuoviewShowsFigconvsFigureOfIt) {
  TempDir dir;
  const std::string model = dir.file("tetra.stl");
  testing_support::writeFile(model, launcher_testing::tetrahedronStl(10));
  const std::string figure = figconvFigure(dir, model);
  // Shows the file figconvFigure has just left in dir, so that call must come first. The four
  // frames are the first one and one after each of 6, * and 8; q ends the run without another.
  const ProgramRun reference = headless("duoview", dir, dir.file("figconv.fig"), "6*8q");
  ASSERT_EQ(reference.frames.size(), 4U);

  const ProgramRun first = headless("duoview-open", dir, model, "6*8q");
  EXPECT_EQ(first.process.exitCode, 0) << first.process.err;
  EXPECT_EQ(first.process.out, "");
  EXPECT_EQ(first.process.err, "");
  EXPECT_EQ(first.frames, reference.frames);
  const auto entries = cacheEntries(dir);
  ASSERT_EQ(entries.size(), 1U);
  // The entry is figconv's output byte for byte, with nothing added to it by the launcher.
  EXPECT_EQ(testing_support::readFile(entries[0]), figure);

  // Opened again: the same entry, not written anew.
  const ino_t before = inode(entries[0]);
  const ProgramRun again = headless("duoview-open", dir, model, "6*8q");
  EXPECT_EQ(again.frames, reference.frames);
  EXPECT_EQ(cacheEntries(dir), entries);
  EXPECT_EQ(inode(entries[0]), before) << "the entry was made again";

  // Other bytes, another entry; the first stays.
  const std::string larger = dir.file("larger.stl");
  testing_support::writeFile(larger, launcher_testing::tetrahedronStl(20));
  EXPECT_EQ(headless("duoview-open", dir, larger, "q").process.exitCode, 0);
  EXPECT_EQ(cacheEntries(dir).size(), 2U);
}

TEST(Launcher, ADamagedCacheEntryIsMadeAgainNeverShown) {
  struct Case {
    const char* what;
    std::string (*damage)(const std::string& good);
  };
  const Case cases[] = {
      {"cut short", [](const std::string& good) { return good.substr(0, good.size() / 2); }},
      {"emptied", [](const std::string&) { return std::string(); }},
      {"one digit changed",
       [](const std::string& good) {
         std::string bad = good;
         // Flipping the lowest bit of an ASCII digit gives another digit: '0' becomes '1', '9'
         // becomes '8'. The entry keeps its length and still reads as a figure, so neither its
         // size nor its syntax gives the damage away.
         bad[bad.find_last_of("0123456789")] ^= 1;
         return bad;
       }},
  };
  for (const Case& c : cases) {
    // A fresh directory per case, so the single entry found below is the one this case made and
    // then damages.
    TempDir dir;
    const std::string model = dir.file("tetra.stl");
    testing_support::writeFile(model, launcher_testing::tetrahedronStl(10));
    const ProgramRun good = headless("duoview-open", dir, model, "6q");
    ASSERT_EQ(good.process.exitCode, 0) << good.process.err;
    const auto entries = cacheEntries(dir);
    ASSERT_EQ(entries.size(), 1U);
    const std::string bytes = testing_support::readFile(entries[0]);
    testing_support::writeFile(entries[0], c.damage(bytes));

    const ProgramRun rebuilt = headless("duoview-open", dir, model, "6q");
    EXPECT_EQ(rebuilt.process.exitCode, 0) << c.what << ": " << rebuilt.process.err;
    EXPECT_EQ(rebuilt.process.out, "") << c.what;
    EXPECT_EQ(rebuilt.frames, good.frames) << c.what;
    // The same path and, below, the same bytes: the good figure takes the damaged one's place
    // instead of being added as a second entry.
    EXPECT_EQ(cacheEntries(dir), entries) << c.what;
    EXPECT_EQ(testing_support::readFile(entries[0]), bytes) << c.what;
  }
}

TEST(Launcher, TheCacheKeepsToItsBoundByRemovingTheLeastRecentlyUsed) {
  TempDir dir;
  fs::create_directories(dir.file("cache/duoview"));
  // Two earlier entries of 600 KiB, the older used a day before the other,
  // and a file of someone else's that is no entry.
  const std::string older = dir.file("cache/duoview/00000000000000000000000000000001-0000000000000001.fig");
  const std::string newer = dir.file("cache/duoview/00000000000000000000000000000002-0000000000000002.fig");
  const std::string foreign = dir.file("cache/duoview/notes.fig");
  // Each file has 614400 bytes. Two entries make 1228800, over the 1048576 of 1 MiB, while one of
  // them and the small new figure fit. Were the foreign file counted too, the newer entry would
  // have to go as well, so its survival shows that it is not.
  for (const std::string& path : {older, newer, foreign}) testing_support::writeFile(path, std::string(600 << 10, ' '));
  const auto now = fs::file_time_type::clock::now();
  // The modification time stands for the last use. It has to be set after the files are written,
  // since writing sets it to the present.
  fs::last_write_time(older, now - std::chrono::hours(48));
  fs::last_write_time(newer, now - std::chrono::hours(24));

  const std::string model = dir.file("tetra.stl");
  testing_support::writeFile(model, launcher_testing::tetrahedronStl(10));
  const ProgramRun run = headless("duoview-open", dir, model, "q", {{"DUOVIEWCACHESIZE", "1"}});
  EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
  EXPECT_FALSE(fs::exists(older)) << "over 1 MiB, the least recently used entry goes";
  EXPECT_TRUE(fs::exists(newer)) << "only as many go as the bound needs";
  EXPECT_TRUE(fs::exists(foreign)) << "a file not named as an entry is not ours";
  EXPECT_EQ(cacheEntries(dir).size(), 3U);  // the new one, the newer and the foreign file

  // Without the setting, 256 MiB: nothing more goes.
  const std::string other = dir.file("other.stl");
  testing_support::writeFile(other, launcher_testing::tetrahedronStl(30));
  // headless unsets DUOVIEWCACHESIZE when no value is passed, so a setting in the tester's own
  // environment cannot change the bound here.
  EXPECT_EQ(headless("duoview-open", dir, other, "q").process.exitCode, 0);
  EXPECT_TRUE(fs::exists(newer));
  EXPECT_EQ(cacheEntries(dir).size(), 4U);

  // Below the range, not a number, negative, and too large for 64 bits. The model already has an
  // entry from the run above, so a bad setting is refused even when nothing needs converting.
  for (const char* bad : {"0", "lots", "-5", "99999999999999999999"}) {
    const ProgramRun refused = headless("duoview-open", dir, model, "q", {{"DUOVIEWCACHESIZE", bad}});
    EXPECT_EQ(refused.process.exitCode, 4) << bad;
    EXPECT_EQ(refused.process.err, "duoview-open: DUOVIEWCACHESIZE: unknown value \"" + std::string(bad) +
                                       "\" (use whole MiB, 1 to 1073741824)\n");
  }
}

TEST(Launcher, AModelThatCannotBeConvertedEndsAsFigconvEnds) {
  TempDir dir;
  const std::string broken = dir.file("broken.stl");
  testing_support::writeFile(broken, "not a model");
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here. A
  // launcher that tried to read it would hang instead of giving the message.
  const std::string fifo = dir.file("pipe.obj");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = dir.file("missing.stl");
  struct Case {
    std::string model;
    std::string message;  // empty: figconv's own, run on the same file
  };
  const Case cases[] = {
      {broken, ""}, {missing, ""}, {fifo, "figconv: " + fifo + ": not a regular file\n"},  // never waited on
  };
  for (const Case& c : cases) {
    ProcessOptions options;
    options.args = {c.model, "-o", dir.file("out.fig")};
    // For the FIFO the expected result is written out, exit code 1 and the message, and figconv is
    // not started on it.
    const auto figconv = c.message.empty()
                             ? testing_support::runProcess(testing_support::programPath("figconv"), options)
                             : ProcessResult{1, 0, false, "", c.message};
    // Without this, a figconv that succeeded would let a launcher that also succeeded pass the
    // comparison of exit codes.
    ASSERT_NE(figconv.exitCode, 0) << c.model;
    const ProgramRun run = headless("duoview-open", dir, c.model, "q");
    EXPECT_EQ(run.process.exitCode, figconv.exitCode) << c.model;
    EXPECT_EQ(run.process.err, figconv.err) << c.model;
    EXPECT_EQ(run.process.out, "") << c.model;
    EXPECT_TRUE(run.frames.empty()) << c.model;
    // The cases share one cache, so an entry left by a failed conversion would show up in the
    // later cases too.
    EXPECT_TRUE(cacheEntries(dir).empty()) << c.model;
  }
}

// DUOVIEWWATCH=1 watches the model, not its cached figure: a model
// renamed over it is converted again and shown at the next wait.
TEST(Launcher, TheWatchedModelIsConvertedAgainWhenRewritten) {
  TempDir dir;
  const std::string model = dir.file("tetra.stl");
  testing_support::writeFile(model, launcher_testing::tetrahedronStl(10));
  testing_support::writeFile(dir.file("tall.stl"), launcher_testing::tetrahedronStl(10, 3));
  // The two pictures expected below: the plain model before any key, and the tall one after the
  // key 6.
  const ProgramRun tall = headless("duoview", dir, figconvFigureFile(dir, dir.file("tall.stl")), "6q");
  const ProgramRun plain = headless("duoview", dir, figconvFigureFile(dir, model), "q");
  ASSERT_EQ(tall.frames.size(), 2U);
  ASSERT_NE(tall.frames[1], plain.frames[0]);

  const std::string fifo = dir.file("keys");
  // With a FIFO as the key file the test decides when each key arrives, so the model can be
  // replaced while the viewer waits between two frames.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  hardening::BackgroundRun::Options options;
  options.args = {model};
  options.env = {{"DUOVIEWDISPLAY", "headless"},
                 {"DUOVIEWKEYS", fifo},
                 {"DUOVIEWSNAPSHOTS", dir.file("shots")},
                 {"DUOVIEWWATCH", "1"},
                 {"XDG_CACHE_HOME", dir.file("cache")}};
  options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER", "DUOVIEWCACHESIZE"};
  options.workDir = dir.path();
  hardening::BackgroundRun run(testing_support::programPath("duoview-open"), options);
  // This open returns only when the other end is opened for reading, so the program has to be
  // started before it. The descriptor then stays open until q is sent; closing it earlier would
  // give the viewer the end of its keys.
  const int writer = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  // The first frame must be taken before the rename, or it could already show the tall model.
  ASSERT_TRUE(waitForFile(testing_support::snapshotPath(dir.file("shots"), 1)));
  // A rename within one directory swaps the file in one step, so the launcher finds either the old
  // model or the new one, never a half-written mixture.
  ASSERT_EQ(std::rename(dir.file("tall.stl").c_str(), model.c_str()), 0);
  ASSERT_EQ(::write(writer, "6", 1), 1);
  ASSERT_TRUE(waitForFile(testing_support::snapshotPath(dir.file("shots"), 2)));
  ASSERT_EQ(::write(writer, "q", 1), 1);
  ::close(writer);
  EXPECT_EQ(run.exitCode(), 0) << run.err();
  EXPECT_EQ(testing_support::readFile(testing_support::snapshotPath(dir.file("shots"), 1)), plain.frames[0]);
  EXPECT_EQ(testing_support::readFile(testing_support::snapshotPath(dir.file("shots"), 2)), tall.frames[1]);
  // One entry for each content the model had: the path stayed the same, yet the second conversion
  // did not replace the first entry.
  EXPECT_EQ(cacheEntries(dir).size(), 2U);
}

// A figure file, and a file whose name says no model, are duoview's: the
// same texts, frames and exit codes.
TEST(Launcher, AFigureIsOpenedAsDuoviewOpensIt) {
  TempDir dir;
  testing_support::writeFile(dir.file("bad.fig"), "6000\n1\n2\n0 0 0 M\n");
  testing_support::writeFile(dir.file("figure.data"), "5000\n1\n3\n-600 -200 -300 M\n500 300 400 L\n0 0 600 L\n");
  const std::string cube = std::string(DUOVIEW_SOURCE_DIR) + "/figures/cube.fig";
  // A good figure, a good one under another extension, one with bad content and one that does not
  // exist. Equal standard error means that failures carry duoview's name, not the launcher's.
  for (const std::string& file : {cube, dir.file("figure.data"), dir.file("bad.fig"), dir.file("absent.fig")}) {
    const ProgramRun viewer = headless("duoview", dir, file, "6q");
    const ProgramRun opened = headless("duoview-open", dir, file, "6q");
    EXPECT_EQ(opened.process.exitCode, viewer.process.exitCode) << file;
    EXPECT_EQ(opened.process.out, viewer.process.out) << file;
    EXPECT_EQ(opened.process.err, viewer.process.err) << file;
    EXPECT_EQ(opened.frames, viewer.frames) << file;
  }
  // Checked after all the runs, each of which had its cache directed to this path, so its absence
  // covers the failed figures as well.
  EXPECT_FALSE(fs::exists(dir.file("cache"))) << "no cache for figures";
}

}  // namespace
