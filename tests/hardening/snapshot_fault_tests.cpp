// Snapshots under faults: a disk that fills up, links planted under the
// names, and the snapshots of an earlier run in the same directory. A
// snapshot is there whole or not at all, never written through a link, and
// the first one that cannot be written ends the viewer with exit code 4.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/png_read.h"
#include "tests/support/process.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::TempDir;

// A square that grows with every '*', so each snapshot file is larger
// than the one before.
const std::string squareFigure = "5000\n1\n5\n-200 0 -200 M\n200 0 -200 L\n200 0 200 L\n-200 0 200 L\n-200 0 -200 L\n";
const std::string growingKeys = "***q";  // four snapshots

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// The viewer headless on `figure` with `keys`, its snapshots in `shots`;
// with `fileSizeLimit` every file it writes is limited to that many bytes,
// as on a disk that fills up.
ProcessResult runViewer(const TempDir& dir, const std::string& shots, const std::string& keys,
                        std::optional<long> fileSizeLimit = std::nullopt, const char* onLimit = "error") {
  const std::string figure = dir.file("square.fig");
  testing_support::writeFile(figure, squareFigure);
  const std::string keyFile = dir.file("keys");
  testing_support::writeFile(keyFile, keys);
  ProcessOptions options;
  options.env = {{"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWKEYS", keyFile}, {"DUOVIEWSNAPSHOTS", shots}};
  options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER"};
  options.workDir = dir.path();
  options.timeout = std::chrono::seconds(60);
  if (!fileSizeLimit) {
    options.args = {figure};
    return testing_support::runProcess(testing_support::programPath("duoview"), options);
  }
  options.args = {std::to_string(*fileSizeLimit), onLimit, testing_support::programPath("duoview"), figure};
  return testing_support::runProcess(FILE_SIZE_LIMIT_PATH, options);
}

std::string snapshotName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "screen-%04d.png", number);
  return name;
}

TEST(SnapshotFaults, TheFirstSnapshotThatCannotBeWrittenEndsTheViewer) {
  // The sizes of the four snapshots on a disk with room enough.
  TempDir reference;
  const std::string referenceShots = reference.file("shots");
  const ProcessResult full = runViewer(reference, referenceShots, growingKeys);
  ASSERT_EQ(full.exitCode, 0) << full.err;
  std::vector<long> sizes;
  for (int i = 1; i <= 4; ++i)
    sizes.push_back(static_cast<long>(std::filesystem::file_size(referenceShots + "/" + snapshotName(i))));
  ASSERT_LT(sizes[0], sizes[1]);
  ASSERT_LT(sizes[1], sizes[2]);

  struct Case {
    const char* what;
    long limit;         // bytes a file may hold
    int snapshotsKept;  // the complete ones before the failure
  };
  const Case cases[] = {
      {"no room for any file", 0, 0},
      {"room for the first snapshot only", sizes[0], 1},
      {"room for two, the third cut in the middle", (sizes[1] + sizes[2]) / 2, 2},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string shots = dir.file("shots");
    const ProcessResult result = runViewer(dir, shots, growingKeys, c.limit);
    EXPECT_FALSE(result.timedOut) << c.what;
    EXPECT_EQ(result.exitCode, 4) << c.what << ": " << result.err;
    EXPECT_EQ(result.out, "") << c.what;
    const std::string failed = shots + "/" + snapshotName(c.snapshotsKept + 1);
    EXPECT_EQ(result.err, "duoview: cannot write " + failed + ": File too large\n") << c.what;

    // Only the complete snapshots are there, each equal to the reference,
    // and no unfinished file is left.
    std::set<std::string> expected;
    for (int i = 1; i <= c.snapshotsKept; ++i) {
      expected.insert(snapshotName(i));
      EXPECT_EQ(testing_support::readFile(shots + "/" + snapshotName(i)),
                testing_support::readFile(referenceShots + "/" + snapshotName(i)))
          << c.what << ", snapshot " << i;
    }
    EXPECT_EQ(namesIn(shots), expected) << c.what;
  }
}

// DUOVIEWPAIR's pictures fail as the snapshots do: the first that cannot be
// written ends the viewer with exit code 4, and no unfinished file stays.
TEST(SnapshotFaults, AStereoPairThatCannotBeWrittenEndsTheViewer) {
  TempDir dir;
  const std::string figure = dir.file("square.fig");
  testing_support::writeFile(figure, squareFigure);
  testing_support::writeFile(dir.file("keys"), growingKeys);
  const std::string pairs = dir.file("pairs");
  ProcessOptions options;
  options.env = {{"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWKEYS", dir.file("keys")}, {"DUOVIEWPAIR", pairs}};
  options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER", "DUOVIEWSNAPSHOTS"};
  options.workDir = dir.path();
  options.args = {"0", "error", testing_support::programPath("duoview"), figure};
  const ProcessResult result = testing_support::runProcess(FILE_SIZE_LIMIT_PATH, options);
  EXPECT_EQ(result.exitCode, 4) << result.err;
  EXPECT_EQ(result.err, "duoview: cannot write " + pairs + "/left-0001.png: File too large\n");
  EXPECT_EQ(namesIn(pairs), std::set<std::string>{});
}

TEST(SnapshotFaults, AKillInTheMiddleOfASnapshotLeavesNoUnfinishedFile) {
  // The file size limit kills the viewer (SIGXFSZ) while it writes the
  // first snapshot.
  TempDir dir;
  const std::string shots = dir.file("shots");
  const ProcessResult result = runViewer(dir, shots, growingKeys, 100, "signal");
  EXPECT_EQ(result.exitCode, -1) << result.err;
  EXPECT_EQ(result.signal, SIGXFSZ);
  EXPECT_EQ(namesIn(shots), std::set<std::string>{});
}

TEST(SnapshotFaults, PlantedLinksAreReplacedAndTheirTargetsKept) {
  struct Case {
    const char* what;
    int number;         // the snapshot name the link takes
    bool targetExists;  // a dangling link otherwise
  };
  const Case cases[] = {
      {"link to a file at the first snapshot", 1, true},
      {"link to a file at a later snapshot", 3, true},
      {"dangling link", 2, false},
  };
  const std::string keys = "66q";  // three snapshots
  for (const Case& c : cases) {
    TempDir dir;
    const std::string shots = dir.file("shots");
    ASSERT_TRUE(std::filesystem::create_directory(shots));
    const std::string target = dir.file("precious.txt");
    const std::string targetText = "must stay as it is\n";
    if (c.targetExists) testing_support::writeFile(target, targetText);
    const std::string link = shots + "/" + snapshotName(c.number);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    const ProcessResult result = runViewer(dir, shots, keys);
    EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.err;
    EXPECT_EQ(result.err, "") << c.what;
    if (c.targetExists)
      EXPECT_EQ(testing_support::readFile(target), targetText) << c.what << ": written through the link";
    else
      EXPECT_FALSE(std::filesystem::exists(target)) << c.what << ": the link's target was created";
    struct stat info {};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0) << c.what;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << c.what << ": the link was not replaced by the snapshot";
    const auto image = testing_support::readIndexedPng(link);
    EXPECT_EQ(image.width, 640) << c.what;
    EXPECT_EQ(namesIn(shots), (std::set<std::string>{snapshotName(1), snapshotName(2), snapshotName(3)})) << c.what;
  }
}

TEST(SnapshotFaults, AnEarlierRunsSnapshotsAreRemovedAndNothingElse) {
  TempDir dir;
  const std::string shots = dir.file("shots");
  ASSERT_TRUE(std::filesystem::create_directory(shots));
  // An earlier run of eleven snapshots, and around them what is not ours.
  for (int i = 1; i <= 11; ++i) testing_support::writeFile(shots + "/" + snapshotName(i), "old snapshot");
  const std::string outside = dir.file("outside.png");
  testing_support::writeFile(outside, "not in the directory");
  const std::map<std::string, std::string> kept = {
      // Names that only look like ours.
      {"screen-1.png", "too few digits"},
      {"screen-0000.png", "number 0 is never written"},
      {"screen-00012.png", "a leading zero past four digits"},
      {"screen-0004.png.bak", "another suffix"},
      {"Screen-0004.png", "another case"},
      {"screen-0004.PNG", "another case"},
      {"screen-00a4.png", "not a number"},
      {"notes.txt", "a note"},
  };
  for (const auto& [name, text] : kept) testing_support::writeFile(shots + "/" + name, text);
  // Not regular files: a link (its target is outside) and a directory.
  ASSERT_TRUE(std::filesystem::remove(shots + "/" + snapshotName(8)));
  ASSERT_EQ(::symlink(outside.c_str(), (shots + "/" + snapshotName(8)).c_str()), 0);
  ASSERT_TRUE(std::filesystem::remove(shots + "/" + snapshotName(9)));
  ASSERT_TRUE(std::filesystem::create_directory(shots + "/" + snapshotName(9)));
  testing_support::writeFile(shots + "/" + snapshotName(9) + "/inside", "kept");
  // Past four digits the numbers grow wider: still ours.
  testing_support::writeFile(shots + "/screen-10000.png", "old snapshot");
  testing_support::writeFile(shots + "/screen-123456.png", "old snapshot");

  const ProcessResult result = runViewer(dir, shots, "66q");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");

  std::set<std::string> expected = {snapshotName(1), snapshotName(2), snapshotName(3), snapshotName(8),
                                    snapshotName(9)};
  for (const auto& entry : kept) expected.insert(entry.first);
  EXPECT_EQ(namesIn(shots), expected);
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(testing_support::readIndexedPng(shots + "/" + snapshotName(i)).width, 640) << "snapshot " << i;
  for (const auto& [name, text] : kept) EXPECT_EQ(testing_support::readFile(shots + "/" + name), text) << name;
  EXPECT_TRUE(std::filesystem::is_symlink(shots + "/" + snapshotName(8)));
  EXPECT_EQ(testing_support::readFile(outside), "not in the directory");
  EXPECT_EQ(testing_support::readFile(shots + "/" + snapshotName(9) + "/inside"), "kept");
}

}  // namespace

namespace {

// The snapshot directory renamed and a link to another put in its place
// while the viewer runs: the later snapshots still go where the first went.
TEST(SnapshotFaults, ADirectorySwappedForALinkMidRunIsNotFollowed) {
  TempDir dir;
  const std::string shots = dir.file("shots");
  const std::string moved = dir.file("shots.moved");
  const std::string elsewhere = dir.file("elsewhere");
  ASSERT_TRUE(std::filesystem::create_directory(elsewhere));
  testing_support::writeFile(dir.file("square.fig"), squareFigure);
  // Keys from a FIFO, so the test says when the next snapshot comes.
  const std::string keys = dir.file("keys");
  ASSERT_EQ(::mkfifo(keys.c_str(), 0600), 0);
  ProcessOptions options;
  options.args = {dir.file("square.fig")};
  options.env = {{"DUOVIEWDISPLAY", "headless"}, {"DUOVIEWKEYS", keys}, {"DUOVIEWSNAPSHOTS", shots}};
  options.unsetEnv = {"DUOVIEWCOLORS", "DUOVIEWADAPTER"};
  options.workDir = dir.path();
  options.timeout = std::chrono::seconds(60);
  auto viewer = std::async(std::launch::async, [&] {
    return testing_support::runProcess(testing_support::programPath("duoview"), options);
  });
  const int writer = ::open(keys.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(shots + "/" + snapshotName(1)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(shots + "/" + snapshotName(1)));
  std::filesystem::rename(shots, moved);
  std::filesystem::create_directory_symlink(elsewhere, shots);
  ASSERT_EQ(::write(writer, "*q", 2), 2);
  ::close(writer);
  const ProcessResult result = viewer.get();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(namesIn(elsewhere), std::set<std::string>{}) << "a snapshot followed the link";
  EXPECT_EQ(namesIn(moved), (std::set<std::string>{snapshotName(1), snapshotName(2)}));
}

}  // namespace
