// The writer of files that appear whole or not at all: what is under the
// name after a commit, after a failure and after giving up, and that no
// temporary file stays behind in any of these.
#include "platform/base/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/process.h"

namespace {

using platform::AtomicFile;
using testing_support::TempDir;

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(AtomicFile, TheNameShowsTheOldFileUntilCommitThenTheWholeNewOne) {
  enum class End { commit, abandon, drop };
  struct Case {
    const char* what;
    bool oldFile;  // a file of that name is there before
    End end;
    std::string expected;  // under the name afterwards; empty: no file
  };
  const std::string big(200000, 'x');  // more than the writer buffers
  const Case cases[] = {
      {"new file, committed", false, End::commit, "first" + big + "last"},
      {"replaced file, committed", true, End::commit, "first" + big + "last"},
      {"new file, given up", false, End::abandon, ""},
      {"replaced file, given up", true, End::abandon, "old"},
      {"replaced file, dropped unfinished", true, End::drop, "old"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.file("out.bin");
    if (c.oldFile) testing_support::writeFile(path, "old");
    std::string error;
    auto file = AtomicFile::begin(path, error);
    ASSERT_TRUE(file) << c.what << ": " << error;
    ASSERT_TRUE(file->write("first", 5));
    ASSERT_TRUE(file->write(big.data(), big.size()));
    ASSERT_TRUE(file->write("last", 4));
    // Until the end the name shows what was there before.
    EXPECT_EQ(std::filesystem::exists(path), c.oldFile) << c.what;
    if (c.oldFile) {
      // A gtest assertion is an if-else statement of its own.
      EXPECT_EQ(testing_support::readFile(path), "old") << c.what;
    }
    switch (c.end) {
      case End::commit:
        EXPECT_TRUE(file->commit(error)) << c.what << ": " << error;
        break;
      case End::abandon:
        file->abandon();
        EXPECT_FALSE(file->commit(error)) << c.what << ": committed after giving up";
        break;
      case End::drop:
        break;
    }
    file.reset();
    if (c.expected.empty()) {
      EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{}) << c.what;
    } else {
      EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.bin"}) << c.what;
      EXPECT_EQ(testing_support::readFile(path), c.expected) << c.what;
    }
  }
}

TEST(AtomicFile, AFailedCommitSaysWhy) {
  // The directory goes away before the rename. (A full disk is tested on
  // the programs, under a file size limit.)
  TempDir dir;
  const std::string sub = dir.file("sub");
  ASSERT_TRUE(std::filesystem::create_directory(sub));
  std::string error;
  auto file = AtomicFile::begin(sub + "/out.bin", error);
  ASSERT_TRUE(file) << error;
  ASSERT_TRUE(file->write("data", 4));
  std::filesystem::remove_all(sub);
  EXPECT_FALSE(file->commit(error));
  EXPECT_EQ(error, sub + "/out.bin: No such file or directory");
  EXPECT_NE(file->failure(), 0);
}

TEST(AtomicFile, NoTemporaryFileWhereTheDirectoryIsMissing) {
  TempDir dir;
  std::string error;
  const auto file = AtomicFile::begin(dir.file("missing/out.bin"), error);
  EXPECT_FALSE(file);
  EXPECT_EQ(error, dir.file("missing/out.bin") + ": No such file or directory");
}

TEST(AtomicFile, AReplacedFileKeepsItsPermissions) {
  TempDir dir;
  const std::string path = dir.file("script");
  testing_support::writeFile(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0751), 0);
  std::string error;
  auto file = AtomicFile::begin(path, error);
  ASSERT_TRUE(file) << error;
  ASSERT_TRUE(file->write("new", 3));
  ASSERT_TRUE(file->commit(error)) << error;
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0751U);
}

TEST(AtomicFile, UnfinishedFilesAreRemovedOnRequest) {
  TempDir dir;
  std::string error;
  auto first = AtomicFile::begin(dir.file("a"), error);
  auto second = AtomicFile::begin(dir.file("b"), error);
  ASSERT_TRUE(first && second) << error;
  auto done = AtomicFile::begin(dir.file("c"), error);
  ASSERT_TRUE(done) << error;
  ASSERT_TRUE(done->commit(error)) << error;
  EXPECT_EQ(namesIn(dir.path()).size(), 3U);  // two temporary files and c
  platform::removeUnfinishedFiles();
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"c"});
}

}  // namespace

namespace {

// A name the user gave that is a link is written through, and stays a
// link; a name of the program's own that is a link is replaced.
TEST(AtomicFile, ALinkIsWrittenThroughUnderAGivenNameAndReplacedUnderAnOwnOne) {
  for (const auto whose : {AtomicFile::Name::given, AtomicFile::Name::own}) {
    const bool given = whose == AtomicFile::Name::given;
    SCOPED_TRACE(given ? "given" : "own");
    TempDir dir;
    testing_support::writeFile(dir.file("target"), "old");
    ASSERT_EQ(::symlink("target", dir.file("out").c_str()), 0);
    const int directoryFd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directoryFd, 0);
    std::string error;
    auto file = AtomicFile::beginAt(directoryFd, "out", dir.file("out"), whose, error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->direct(), given);
    ASSERT_TRUE(file->write("new", 3));
    ASSERT_TRUE(file->commit(error)) << error;
    ::close(directoryFd);
    struct stat info {};
    ASSERT_EQ(::lstat(dir.file("out").c_str(), &info), 0);
    EXPECT_EQ(S_ISLNK(info.st_mode), given);
    EXPECT_EQ(testing_support::readFile(dir.file("target")), given ? "new" : "old");
    EXPECT_EQ(testing_support::readFile(dir.file("out")), "new");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"out", "target"}));
  }
}

// A file that may not be written is refused before anything replaces it,
// and a name with a zero byte in it is no name at all.
TEST(AtomicFile, WhatCannotBeWrittenIsRefusedUpFront) {
  TempDir dir;
  std::string error;
  const std::string zero = dir.file(std::string("a\0b", 3));
  EXPECT_FALSE(AtomicFile::begin(zero, error));
  EXPECT_EQ(errno, EINVAL);
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  testing_support::writeFile(dir.file("locked"), "old");
  ASSERT_EQ(::chmod(dir.file("locked").c_str(), 0444), 0);
  EXPECT_FALSE(AtomicFile::begin(dir.file("locked"), error));
  EXPECT_EQ(error, dir.file("locked") + ": Permission denied");
  EXPECT_EQ(testing_support::readFile(dir.file("locked")), "old");
}

}  // namespace
