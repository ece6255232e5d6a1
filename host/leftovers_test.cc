#include "host/leftovers.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "base/testing.h"

namespace {

class LeftoversTest : public ::testing::Test {
 protected:
  // The mark is global to the process, so a test that stops at a failed ASSERT would otherwise
  // pass it on to the next one.
  void TearDown() override { ResetWorkDirectoryMark(); }

  // A work directory named name in tmp, marked and let go, as a killed run
  // leaves it, with a file inside.
  std::string LeftBehind(const std::string& name) {
    std::string dir = tmp.Sub(name);
    EXPECT_EQ(mkdir(dir.c_str(), 0700), 0);
    WriteFile(dir + "/package/notes.txt", "notes\n", 0600);
    EXPECT_TRUE(MarkWorkDirectory(dir.c_str()));
    ResetWorkDirectoryMark();
    return dir;
  }

  ScopedTempDir tmp;
};

TEST_F(LeftoversTest, MarkIsALockedPrivateFile) {
  std::string dir = tmp.Sub("setupAbc123");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  ASSERT_TRUE(MarkWorkDirectory(dir.c_str()));
  struct stat st;
  std::string marker = dir + "/" + kWorkDirMarker;
  ASSERT_EQ(lstat(marker.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(Exists(dir + "/.workdir.lock.new"));
  EXPECT_EQ(ReadFile(marker).rfind("setup work directory\n", 0), 0u);
  EXPECT_EQ(ReadFile(marker).substr(ReadFile(marker).size() - 13), " setupAbc123\n");
  int fd = open(marker.c_str(), O_RDONLY);
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);  // held by the mark
  ResetWorkDirectoryMark();
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
}

// Each case spoils a left-behind directory one way (or not); only the sound
// ones go.
TEST_F(LeftoversTest, SweepRemovesOnlyWhatEarlierRunsLeftAndNoneHolds) {
  int held = -1;
  // A sound marker, made for another directory.
  ScopedTempDir other;
  const std::string otherDir = other.Sub("setupOther1");
  ASSERT_EQ(mkdir(otherDir.c_str(), 0700), 0);
  ASSERT_TRUE(MarkWorkDirectory(otherDir.c_str()));
  ResetWorkDirectoryMark();
  const std::string otherStamp = ReadFile(otherDir + "/" + kWorkDirMarker);
  const struct {
    const char* label;
    const char* name;
    std::function<void(const std::string& dir)> spoil;
    bool removed;
  } cases[] = {
      {"left behind", "setupAb12Cd", [](const std::string&) {}, true},
      {"held by a live run", "setupHeld01",
       [&](const std::string& dir) {
         held = open((dir + "/" + kWorkDirMarker).c_str(), O_RDONLY | O_CLOEXEC);
         ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
       },
       false},
      {"no marker", "setupNoMark",
       [](const std::string& dir) { unlink((dir + "/" + kWorkDirMarker).c_str()); }, false},
      {"marker a link", "setupLinked",
       [](const std::string& dir) {
         std::string marker = dir + "/" + kWorkDirMarker;
         rename(marker.c_str(), (dir + "/real").c_str());
         ASSERT_EQ(symlink("real", marker.c_str()), 0);
       },
       false},
      // Regression: a classic run's tree was swept for the marker its
      // payload carried, a plain file of the user's that nothing locks.
      {"marker a payload's file", "setupForged",
       [](const std::string& dir) { WriteFile(dir + "/" + kWorkDirMarker, "", 0600); }, false},
      {"marker stamped for another directory", "setupCopied",
       [&](const std::string& dir) { WriteFile(dir + "/" + kWorkDirMarker, otherStamp, 0600); },
       false},
      {"mode 0755", "setupOpen01", [](const std::string& dir) { chmod(dir.c_str(), 0755); }, false},
      {"five characters", "setupAb12C", [](const std::string&) {}, false},
      {"seven characters", "setupAb12Cde", [](const std::string&) {}, false},
      {"another prefix", "othersAb12C", [](const std::string&) {}, false},
      {"not letters or digits", "setupAb-12C", [](const std::string&) {}, false},
  };
  for (const auto& c : cases) {
    std::string dir = LeftBehind(c.name);
    c.spoil(dir);
  }
  // A link named like a work directory, to a left-behind one elsewhere.
  ScopedTempDir elsewhere;
  std::string target = elsewhere.Sub("target");
  ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
  ASSERT_TRUE(MarkWorkDirectory(target.c_str()));
  ResetWorkDirectoryMark();
  ASSERT_EQ(symlink(target.c_str(), tmp.Sub("setupLink01").c_str()), 0);

  SweepLeftoverWorkDirectories(tmp.path().c_str(), "setup");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Exists(tmp.Sub(c.name)), !c.removed);
    if (!c.removed) {
      EXPECT_TRUE(Exists(tmp.Sub(c.name) + "/package/notes.txt"));
    }
  }
  EXPECT_TRUE(Exists(tmp.Sub("setupLink01")));
  EXPECT_TRUE(Exists(target + "/" + kWorkDirMarker));
  close(held);
}

TEST_F(LeftoversTest, AnotherUsersDirectoryIsKept) {
  if (geteuid() != 0) GTEST_SKIP() << "chown needs root";
  std::string dir = LeftBehind("setupOther1");
  ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
  std::string mine = LeftBehind("setupMine01");
  // Here the directory is still this user's and only the marker is not, so the marker's owner is
  // tested apart from the directory's.
  ASSERT_EQ(chown((mine + "/" + kWorkDirMarker).c_str(), 65534, 65534), 0);
  SweepLeftoverWorkDirectories(tmp.path().c_str(), "setup");
  EXPECT_TRUE(Exists(dir + "/package/notes.txt"));
  EXPECT_TRUE(Exists(mine + "/package/notes.txt"));
}

// Regression: a leftover holding a bind mount had the mounted tree emptied.
// The sweep deletes the leftover's own files only: a mounted file system,
// inside a leftover or as the leftover itself, is neither entered nor
// removed.
TEST_F(LeftoversTest, MountedFileSystemsAreNotEntered) {
  ScopedTempDir elsewhere;
  const std::string outside = elsewhere.Sub("fs");
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  ScopedMount fs("", outside);
  if (!fs.mounted()) GTEST_SKIP() << "mounting is not permitted";
  WriteFile(outside + "/sub/precious", "precious\n", 0600);
  const std::string holding = LeftBehind("setupBound1");
  const std::string mounted = tmp.Sub("setupMount1");
  ASSERT_EQ(mkdir((holding + "/package/mnt").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(mounted.c_str(), 0700), 0);
  ScopedMount bound(outside, holding + "/package/mnt");
  ScopedMount own("", mounted);
  ASSERT_TRUE(bound.mounted() && own.mounted());
  WriteFile(mounted + "/package/notes.txt", "notes\n", 0600);
  ASSERT_TRUE(MarkWorkDirectory(mounted.c_str()));
  ResetWorkDirectoryMark();

  SweepLeftoverWorkDirectories(tmp.path().c_str(), "setup");
  EXPECT_EQ(ReadFile(outside + "/sub/precious"), "precious\n");
  EXPECT_TRUE(Exists(holding + "/package/mnt/sub/precious"));
  EXPECT_FALSE(Exists(holding + "/package/notes.txt"));
  EXPECT_FALSE(Exists(holding + "/" + kWorkDirMarker));
  EXPECT_TRUE(Exists(mounted + "/package/notes.txt"));
  EXPECT_TRUE(Exists(mounted + "/" + kWorkDirMarker));
}

// The mark is inherited: a child still running (the Java installer of a
// launcher that was killed) keeps the directory held.
TEST_F(LeftoversTest, AChildThatInheritedTheMarkHoldsIt) {
  std::string dir = tmp.Sub("setupChild1");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  ASSERT_TRUE(MarkWorkDirectory(dir.c_str()));
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();
  if (child == 0) {
    char byte;
    // With its own copy of the write end open, the child would never see end of file and would not
    // end.
    close(go[1]);
    // Blocks until the parent closes its write end; read then gives 0 and the child exits with 0.
    _exit(read(go[0], &byte, 1) < 0);
  }
  close(go[0]);
  ResetWorkDirectoryMark();  // the launcher is gone; its child is not
  SweepLeftoverWorkDirectories(tmp.path().c_str(), "setup");
  EXPECT_TRUE(Exists(dir));
  close(go[1]);
  int status;
  // Once the child has been waited for, its descriptors are closed and the lock is gone, so the
  // second sweep can take the marker.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  SweepLeftoverWorkDirectories(tmp.path().c_str(), "setup");
  EXPECT_FALSE(Exists(dir));
}

}  // namespace
