#include "host/tmpdir.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/testing.h"

namespace {

// Each test starts and ends with no directory accepted.
class TempDir : public testing::Test {
 protected:
  // A directory left over from earlier would keep GetTempDir from trying its default.
  void SetUp() override { Forget(); }
  void TearDown() override { Forget(); }
  static void Forget() { ResetTempDir(); }
};

}  // namespace

TEST_F(TempDir, DefaultKeepsItsTrailingSlash) {
  EXPECT_STREQ(GetTempDir(), "/var/tmp/");
  EXPECT_EQ(GetTempDir(), tmpdir);
}

TEST_F(TempDir, AbsolutePathIsKeptAsTyped) {
  ScopedTempDir dir;
  mkdir(dir.Sub("sub").c_str(), 0700);
  // Each accepted path replaces the one before and is stored without tidying. "sub" has to exist
  // because the system walks through it to resolve "/./sub/..".
  for (std::string path : {dir.path(), dir.path() + "/", dir.path() + "/./sub/..", dir.Sub("sub//")}) {
    ASSERT_EQ(SetTempDir(path.c_str()), 1) << path;
    EXPECT_EQ(std::string(tmpdir), path);
  }
  EXPECT_EQ(GetTempDir(), tmpdir) << "no default once one is accepted";
}

TEST_F(TempDir, RelativePathIsMadeAbsolute) {
  ScopedTempDir dir;
  mkdir(dir.Sub("scratch").c_str(), 0700);
  ScopedWorkingDirectory cwd(dir.path());
  ASSERT_EQ(SetTempDir("scratch"), 1);
  EXPECT_EQ(std::string(tmpdir), dir.Sub("scratch"));
  ASSERT_EQ(SetTempDir("."), 1);
  EXPECT_EQ(std::string(tmpdir), dir.Sub("."));
}

TEST_F(TempDir, RelativePathUnderLongWorkingDirectory) {
  ScopedTempDir dir;
  std::string path = dir.path();
  // The path ends between 2200 and 2350 bytes, so the working directory fits only the third
  // buffer, 3075 bytes, after 1025 and 2050 fail.
  while (path.size() < 2200) {
    path += "/" + std::string(150, 'w');
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  }
  mkdir((path + "/scratch").c_str(), 0700);
  ScopedWorkingDirectory cwd(path);
  ASSERT_EQ(SetTempDir("scratch"), 1);
  EXPECT_EQ(std::string(tmpdir), path + "/scratch");
}

TEST_F(TempDir, RefusalKeepsThePreviousDirectory) {
  ScopedTempDir dir;
  WriteFile(dir.Sub("file"), "");
  // Mode 0600 lacks search permission and 0500 below lacks write permission; the access test needs
  // both, along with read.
  mkdir(dir.Sub("nosearch").c_str(), 0600);
  mkdir(dir.Sub("readonly").c_str(), 0500);
  symlink(dir.Sub("file").c_str(), dir.Sub("link-to-file").c_str());
  ASSERT_EQ(SetTempDir(dir.path().c_str()), 1);
  // Held as a pointer so that the rows can check the global itself was left alone; the text is
  // compared after the loop.
  const char* accepted = tmpdir;
  struct Row {
    std::string path;
    bool needsUser;  // root passes the access test on any directory
  } rows[] = {
      {dir.Sub("file"), false},     {dir.Sub("missing"), false}, {dir.Sub("link-to-file"), false},
      {dir.Sub("nosearch"), true},  {dir.Sub("readonly"), true}, {"missing-relative", false},
  };
  for (const Row& row : rows) {
    if (row.needsUser && geteuid() == 0) continue;
    EXPECT_EQ(TrySetTempDir(row.path.c_str()), TempDirVerdict::kNotWritableDirectory) << row.path;
    EXPECT_EQ(SetTempDir(row.path.c_str()), 0) << row.path;
    EXPECT_EQ(tmpdir, accepted) << row.path;
  }
  EXPECT_EQ(std::string(GetTempDir()), dir.path());
}

TEST_F(TempDir, LinkToDirectoryIsAccepted) {
  ScopedTempDir dir;
  mkdir(dir.Sub("real").c_str(), 0700);
  symlink("real", dir.Sub("link").c_str());
  ASSERT_EQ(SetTempDir(dir.Sub("link").c_str()), 1);
  // The test follows the link, but the name stored is the link's, not its target's.
  EXPECT_EQ(std::string(tmpdir), dir.Sub("link"));
}

TEST_F(TempDir, ReplacingWithItselfIsSafe) {
  ScopedTempDir dir;
  ASSERT_EQ(SetTempDir(dir.path().c_str()), 1);
  // The argument is the very text that gets freed on acceptance, so this works only while the copy
  // is made before the release.
  ASSERT_EQ(SetTempDir(tmpdir), 1);
  EXPECT_EQ(std::string(tmpdir), dir.path());
}

// The primary group of an account other than this user, which is therefore
// not this user's own; 0 when there is none.
gid_t AnotherAccountsGroup() {
  gid_t found = 0;
  setpwent();
  while (const struct passwd* account = getpwent()) {
    if (account->pw_uid != geteuid() && account->pw_gid != getegid()) {
      found = account->pw_gid;
      break;
    }
  }
  endpwent();
  return found;
}

// Only a directory where no other user can rename or replace the work
// directory is taken: shared ones need the sticky bit, unless only the
// user's own group may write, and the owner must be this user or root.
// Whose a group is depends on the host's accounts: the rows with a writable
// group run as root, whose group (the one its directories get) is root's
// alone.
TEST_F(TempDir, DirectoryOthersControlIsRefused) {
  ScopedTempDir dir;
  const TempDirVerdict accepted = TempDirVerdict::kAccepted, others = TempDirVerdict::kOthersControl;
  const gid_t own = getegid(), shared = AnotherAccountsGroup();
  struct Row {
    const char* name;
    mode_t mode;
    uid_t owner;  // 0: this user
    gid_t group;
    TempDirVerdict verdict;
  } rows[] = {
      {"private", 0700, 0, own, accepted},
      {"writable by the user's own group", 0770, 0, own, accepted},
      {"writable by another account's group", 0770, 0, shared, others},
      {"writable by another account's group, set-group-id", 02770, 0, shared, others},
      {"writable by another account's group, sticky", 01770, 0, shared, accepted},
      {"shared with the sticky bit", 01777, 0, own, accepted},
      {"world-writable", 0777, 0, own, others},
      {"world-writable with set-group-id", 02777, 0, own, others},
      {"another user's, shared with the sticky bit", 01777, 65534, own, others},
      {"another user's, private", 0700, 65534, own, others},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if ((row.owner || (row.mode & S_IWGRP)) && geteuid() != 0) continue;
    ASSERT_NE(shared, 0u) << "no other account's group";
    std::string path = dir.Sub(row.name);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    ASSERT_EQ(chown(path.c_str(), row.owner ? row.owner : geteuid(), row.group), 0);
    ASSERT_EQ(chmod(path.c_str(), row.mode), 0);
    EXPECT_EQ(TrySetTempDir(path.c_str()), row.verdict);
    EXPECT_EQ(SetTempDir(path.c_str()), row.verdict == accepted ? 1 : 0);
  }
  for (const char* system : {"/var/tmp/", "/tmp"}) {
    EXPECT_EQ(SetTempDir(system), 1) << system;
  }
}

// Only bytes that name the same character in every locale start a work
// directory's name; a name with none of them among its first five bytes
// gives the fixed prefix.
TEST(WorkDirPrefix, KeepsPortableBytesOfTheFirstFive) {
  struct Case {
    const char* name;
    const char* prefix;
  } cases[] = {
      {"setup", "setup"},
      {"setup.bin", "setup"},
      {"ab", "ab"},
      {"a b-c_d", "ab-c"},
      {"abcd\xc3\xa9.bin", "abcd"},              // UTF-8 "abcdé.bin"
      {"\xe6\x97\xa5\xe6\x9c\xac.bin", "setup"},  // UTF-8 "日本.bin"
      {"\xc3\xa9.bin", "bi"},  // never a hidden directory
      {".setup", "setu"},
      {"..\xc3\xa9.", "setup"},
      {"x\xe9yz", "xyz"},  // Latin-1
      {"", "setup"},
  };
  for (const Case& c : cases) {
    char* prefix = WorkDirPrefix(c.name);
    EXPECT_STREQ(prefix, c.prefix) << c.name;
    free(prefix);
  }
}
