#include "host/tree_delete.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/testing.h"
#include "host/cleanup_testing.h"

TEST(Delete, TreeGoesAndLinksAreNotFollowed) {
  ScopedTempDir dir;
  const std::string root = dir.Sub("work"), outside = dir.Sub("outside");
  for (std::string path : {root, root + "/", root + "//"}) {
    MakeTree(root, outside);
    DeleteFilesAndDirectories(path.c_str(), nullptr);
    EXPECT_FALSE(Exists(root)) << path;
    ExpectOutsideIntact(outside);
    EXPECT_TRUE(Exists(dir.path()));
  }
}

TEST(Delete, IgnoredPathsDeleteNothing) {
  ScopedTempDir dir;
  const std::string root = dir.Sub("work"), outside = dir.Sub("outside");
  MakeTree(root, outside);
  ScopedWorkingDirectory cwd(dir.path());
  std::vector<std::string> paths = {"work", "./work", "", "/", root + "/.", root + "/..",
                                    root + "/a/..", root + "/a/./", dir.Sub("missing")};
  for (const std::string& path : paths) {
    DeleteFilesAndDirectories(path.c_str(), nullptr);
    EXPECT_TRUE(Exists(root + "/a/b/c/deep")) << path;
    EXPECT_TRUE(Exists(root + "/.hidden")) << path;
  }
  DeleteFilesAndDirectories(nullptr, nullptr);
  EXPECT_TRUE(Exists(root + "/keep/kept"));
}

TEST(Delete, LinkOrFileAsThePathIsRemovedItself) {
  ScopedTempDir dir;
  const std::string outside = dir.Sub("outside");
  MakeTree(dir.Sub("work"), outside);
  symlink(outside.c_str(), dir.Sub("link").c_str());
  DeleteFilesAndDirectories(dir.Sub("link").c_str(), nullptr);
  EXPECT_FALSE(Exists(dir.Sub("link")));
  ExpectOutsideIntact(outside);
  // With a trailing "/" the link is not followed either.
  symlink(outside.c_str(), dir.Sub("link").c_str());
  DeleteFilesAndDirectories((dir.Sub("link") + "/").c_str(), nullptr);
  EXPECT_FALSE(Exists(dir.Sub("link")));
  ExpectOutsideIntact(outside);
  DeleteFilesAndDirectories(dir.Sub("work/.hidden").c_str(), nullptr);
  EXPECT_FALSE(Exists(dir.Sub("work/.hidden")));
  EXPECT_TRUE(Exists(dir.Sub("work/a/file")));
}

TEST(Delete, ExclusionListSparesExactPaths) {
  ScopedTempDir dir;
  const std::string root = dir.Sub("work"), outside = dir.Sub("outside");
  struct Row {
    std::string path;
    std::vector<std::string> excludes;
    std::vector<std::string> kept;  // besides what lies under a kept directory
    std::vector<std::string> gone;
  } rows[] = {
      {root, {root + "/keep"}, {root, root + "/keep/kept", root + "/keep/inner/x"},
       {root + "/a", root + "/fifo", root + "/link-to-dir", root + "/.hidden"}},
      {root, {root + "/keep/inner", root + "/a/b/c/deep"},
       {root + "/keep/inner/x", root + "/a/b/c/deep"}, {root + "/keep/kept", root + "/a/file"}},
      // Byte for byte: a trailing "/" or a doubled one is another text.
      {root, {root + "/keep/", dir.path() + "//work/a"}, {}, {root}},
      {root, {root}, {root + "/a/file", root + "/keep/kept"}, {}},
      // "work/" names work: its exclusion holds through the "/".
      {root + "/", {root}, {root + "/a/file", root + "/keep/kept"}, {}},
  };
  for (const Row& row : rows) {
    MakeTree(root, outside);
    std::vector<const char*> excludes;
    for (const std::string& e : row.excludes) excludes.push_back(e.c_str());
    excludes.push_back(nullptr);
    DeleteFilesAndDirectories(row.path.c_str(), excludes.data());
    for (const std::string& p : row.kept) EXPECT_TRUE(Exists(p)) << p << " for " << row.excludes[0];
    for (const std::string& p : row.gone) EXPECT_FALSE(Exists(p)) << p << " for " << row.excludes[0];
    ExpectOutsideIntact(outside);
    DeleteFilesAndDirectories(root.c_str(), nullptr);
    ASSERT_FALSE(Exists(root));
  }
}

TEST(Delete, DeepAndWideTrees) {
  ScopedTempDir dir;
  std::string path = dir.Sub("work");
  mkdir(path.c_str(), 0700);
  for (int i = 0; i < 1500; ++i) WriteFile(path + "/file-with-a-longish-name-" + std::to_string(i), "");
  for (int depth = 0; depth < 300; ++depth) {
    path += "/d";
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    WriteFile(path + "/f", "");
  }
  DeleteFilesAndDirectories(dir.Sub("work").c_str(), nullptr);
  EXPECT_FALSE(Exists(dir.Sub("work")));
}

namespace {

// A chain of levels directories named name under root, made relative to
// descriptors (its paths are too long for the host), with a file at every
// level, links to outside (its precious file and itself) at the middle and
// the bottom, and a second branch at every tenth level.
void MakeChain(const std::string& root, const std::string& outside, int levels,
               const std::string& name) {
  mkdir(root.c_str(), 0700);
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < levels; ++level) {
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0700), 0) << level;
    int file = openat(fd, "file", O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(file, 0) << level;
    close(file);
    if (level % 10 == 0) {
      ASSERT_EQ(mkdirat(fd, "branch", 0700), 0);
    }
    if (level == levels / 2 || level == levels - 1) {
      ASSERT_EQ(symlinkat((outside + "/precious").c_str(), fd, "to-file"), 0);
      ASSERT_EQ(symlinkat(outside.c_str(), fd, "to-dir"), 0);
    }
    int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(next, 0) << level;
    fd = next;
  }
  close(fd);
}

}  // namespace

// Paths far beyond PATH_MAX, and more levels than the process may hold
// descriptors: the walk keeps a bounded set open and climbs back through "..".
TEST(Delete, TreesDeeperThanPathMaxAndTheDescriptorLimit) {
  ScopedTempDir dir;
  const std::string root = dir.Sub("work"), outside = dir.Sub("outside");
  mkdir(outside.c_str(), 0700);
  WriteFile(outside + "/precious", "precious");
  struct Row {
    int levels;
    size_t nameLength;
  } rows[] = {{100, 200}, {300, 200}, {2000, 1}};
  for (const Row& row : rows) {
    const std::string what = std::to_string(row.levels) + " levels of " +
                             std::to_string(row.nameLength) + " bytes";
    MakeChain(root, outside, row.levels, std::string(row.nameLength, 'n'));
    ChildResult result = RunChild([&] {
      struct rlimit few = {64, 64};
      if (setrlimit(RLIMIT_NOFILE, &few) != 0) return 3;
      DeleteFilesAndDirectories(root.c_str(), nullptr);
      return 0;
    });
    ASSERT_FALSE(result.timedOut) << what;
    EXPECT_EQ(result.status, 0) << what;
    EXPECT_FALSE(Exists(root)) << what;
    ExpectOutsideIntact(outside);
  }
}

// An excluded path below the levels kept open is spared when the walk comes
// back up through "..", and the listings go on where they stopped.
TEST(Delete, ExclusionsHoldBelowTheLevelsKeptOpen) {
  ScopedTempDir dir;
  const std::string root = dir.Sub("work"), outside = dir.Sub("outside");
  mkdir(outside.c_str(), 0700);
  WriteFile(outside + "/precious", "precious");
  MakeChain(root, outside, 100, "d");
  std::string kept = root, gone = root;
  for (int level = 0; level < 80; ++level) kept += "/d";
  for (int level = 0; level < 40; ++level) gone += "/d";
  const char* excludes[] = {kept.c_str(), nullptr};
  DeleteFilesAndDirectories(root.c_str(), excludes);
  EXPECT_TRUE(Exists(kept + "/d/file"));
  EXPECT_TRUE(Exists(kept + "/branch"));
  EXPECT_FALSE(Exists(kept + "/../file"));
  EXPECT_FALSE(Exists(kept + "/../to-file"));
  EXPECT_FALSE(Exists(gone + "/file"));
  EXPECT_FALSE(Exists(gone + "/branch"));
  EXPECT_FALSE(Exists(root + "/file"));
  ExpectOutsideIntact(outside);
}

TEST(Delete, UnlistableDirectoryIsNotDescended) {
  if (geteuid() == 0) GTEST_SKIP() << "root lists any directory";
  ScopedTempDir dir;
  mkdir(dir.Sub("work").c_str(), 0700);
  mkdir(dir.Sub("work/locked").c_str(), 0700);
  WriteFile(dir.Sub("work/locked/f"), "");
  WriteFile(dir.Sub("work/other"), "");
  chmod(dir.Sub("work/locked").c_str(), 0300);
  DeleteFilesAndDirectories(dir.Sub("work").c_str(), nullptr);
  chmod(dir.Sub("work/locked").c_str(), 0700);
  EXPECT_TRUE(Exists(dir.Sub("work/locked/f")));
  EXPECT_FALSE(Exists(dir.Sub("work/other")));
}

// Regression: a tree holding a bind mount had the mounted tree emptied. A
// mounted file system, below the top or as the top itself, is neither
// entered nor removed; the rest of the tree goes.
TEST(Delete, MountedFileSystemsAreNotEntered) {
  ScopedTempDir dir;
  const std::string root = dir.Sub("work"), outside = dir.Sub("outside");
  mkdir(outside.c_str(), 0700);
  ScopedMount fs("", outside);
  if (!fs.mounted()) GTEST_SKIP() << "mounting is not permitted";
  struct Row {
    const char* what;
    std::string at;  // where outside is bound
    std::vector<std::string> gone;
  } rows[] = {
      {"below the top", root + "/a/b/mnt", {root + "/a/file", root + "/a/b/c", root + "/keep"}},
      {"at the top", root, {}},
  };
  for (const Row& row : rows) {
    MakeTree(root, outside);
    WriteFile(outside + "/sub/file", "file");
    mkdir(row.at.c_str(), 0700);
    {
      ScopedMount bound(outside, row.at);
      ASSERT_TRUE(bound.mounted()) << row.what;
      DeleteFilesAndDirectories(root.c_str(), nullptr);
      EXPECT_EQ(ReadFile(row.at + "/sub/file"), "file") << row.what;
      for (const std::string& p : row.gone) EXPECT_FALSE(Exists(p)) << p << " " << row.what;
    }
    ExpectOutsideIntact(outside);
    EXPECT_EQ(ReadFile(outside + "/sub/file"), "file") << row.what;
    DeleteFilesAndDirectories(root.c_str(), nullptr);
    ASSERT_FALSE(Exists(root)) << row.what;
  }
}
