#include "host/lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "base/testing.h"
#include "host/paths.h"
#include "host/tmpdir.h"
#include "messages/catalog.h"
#include "messages/locale_testing.h"
#include "profile/profile.h"

// The lock's name carries the whole inode number, and stat does not fail with
// EOVERFLOW where inode numbers or sizes pass 32 bits, on 32-bit builds too.
static_assert(sizeof(ino_t) == 8 && sizeof(off_t) == 8, "64-bit inode numbers and file offsets");

namespace {

std::string AlreadyStartedText() {
  char* key = GetMessageKeyPrefix("already_started");
  char* text = GetLocalizedMessage(key);
  std::string copy = text;
  free(text);
  free(key);
  return copy;
}

// The name carries the English title whatever the locale.
std::string LockFileFor(const std::string& dir, const std::string& exec, uid_t user) {
  struct stat status;
  stat(exec.c_str(), &status);
  return dir + "/Setup." + std::to_string(status.st_dev) + "." +
         std::to_string(status.st_ino) + "." + std::to_string(user);
}

// A launcher's first steps in a child process: the executable path, the
// temporary directory (none: the default) and the lock. It reports 'L' (a
// lock held) or 'N' (none) and ends through exit(), which runs the exit
// handlers, once told to.
struct Launcher {
  Child child;
  int ready = -1;
  int go = -1;
};

Launcher Start(const std::string& exec, const std::string& dir, uid_t user = 0) {
  int ready[2], go[2];
  if (pipe(ready) != 0 || pipe(go) != 0) abort();
  Launcher launcher;
  launcher.child = StartChild([&] {
    close(ready[0]);
    close(go[1]);
    if (user && seteuid(user) != 0) return 5;
    if (!dir.empty() && !SetTempDir(dir.c_str())) return 4;
    execname = strdup(exec.c_str());
    ExitIfNotOnlyInstance();
    char state = lockfd >= 0 ? 'L' : 'N';
    if (write(ready[1], &state, 1) != 1) return 3;
    char byte;
    if (read(go[0], &byte, 1) != 1) return 3;
    // Back to root for the leak checker of sanitized builds, which fails
    // under another effective user.
    if (user && seteuid(0) != 0) return 5;
    exit(0);
  });
  close(ready[1]);
  close(go[0]);
  launcher.ready = ready[0];
  launcher.go = go[1];
  return launcher;
}

// 'L' or 'N' once the lock step is over; 0 when the launcher ended in it.
char State(const Launcher& launcher) {
  char state = 0;
  return read(launcher.ready, &state, 1) == 1 ? state : 0;
}

ChildResult Finish(const Launcher& launcher) {
  // The launcher may have ended already: no SIGPIPE for the test.
  struct sigaction ignore = {}, old;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  ssize_t told = write(launcher.go, "q", 1);
  sigaction(SIGPIPE, &old, nullptr);
  (void)told;
  close(launcher.go);
  close(launcher.ready);
  return WaitChild(launcher.child);
}

bool ExitedWith(const ChildResult& result, int status) {
  return !result.timedOut && WIFEXITED(result.status) && WEXITSTATUS(result.status) == status;
}

class Lock : public testing::Test {
 protected:
  void SetUp() override {
    exec = dir.Sub("setup");
    WriteFile(exec, "#!/bin/sh\n", 0755);
    lock = LockFileFor(dir.path(), exec, geteuid());
  }
  ScopedTempDir dir;
  std::string exec;
  std::string lock;
};

}  // namespace

TEST_F(Lock, FileIsNamedPrivateEmptyAndRemovedAtExit) {
  Launcher first = Start(exec, dir.path());
  ASSERT_EQ(State(first), 'L');
  struct stat status;
  ASSERT_EQ(lstat(lock.c_str(), &status), 0) << lock;
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_size, 0);
  EXPECT_TRUE(ExitedWith(Finish(first), 0));
  EXPECT_FALSE(Exists(lock));
}

TEST_F(Lock, SecondLaunchOfTheSameFileIsRefused) {
  link(exec.c_str(), dir.Sub("hard-link").c_str());
  Launcher first = Start(exec, dir.path());
  ASSERT_EQ(State(first), 'L');
  for (std::string name : {exec, dir.Sub("hard-link"), dir.Sub("./setup")}) {
    Launcher second = Start(name, dir.path());
    EXPECT_EQ(State(second), 0) << name;
    ChildResult refused = Finish(second);
    EXPECT_TRUE(ExitedWith(refused, 1)) << name << ": status " << refused.status;
    EXPECT_EQ(refused.err, AlreadyStartedText()) << name;
    EXPECT_TRUE(Exists(lock)) << "the first launcher's file stays";
  }
  EXPECT_TRUE(ExitedWith(Finish(first), 0));
  EXPECT_FALSE(Exists(lock));
}

// Launches under locales with different titles meet at one file.
TEST_F(Lock, NameIsTheSameInEveryLocale) {
  for (const char* locale : {"C", "es_ES.ISO-8859-1", "ja_JP.eucJP"}) {
    ExpectInLocale(locale, [&] {
      GetTitle();  // the translated one, as the launch fetches it first
      SetTempDir(dir.path().c_str());
      execname = strdup(exec.c_str());
      ExitIfNotOnlyInstance();
      std::string name = lockfile ? lockfile : "(none)";
      DeleteLockFile();
      return name;
    }, lock);
  }
}

// The file is removed only while its name is still the launcher's: a file
// put in its place meanwhile stays.
TEST_F(Lock, FileReplacedMeanwhileIsLeftAtExit) {
  Launcher first = Start(exec, dir.path());
  ASSERT_EQ(State(first), 'L');
  WriteFile(dir.Sub("new"), "", 0600);
  ASSERT_EQ(rename(dir.Sub("new").c_str(), lock.c_str()), 0);
  struct stat replaced, after;
  ASSERT_EQ(lstat(lock.c_str(), &replaced), 0);
  EXPECT_TRUE(ExitedWith(Finish(first), 0));
  ASSERT_EQ(lstat(lock.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, replaced.st_ino);
}

TEST_F(Lock, CopyOfTheFileStarts) {
  std::string copy = dir.Sub("copy");
  WriteFile(copy, "#!/bin/sh\n", 0755);
  Launcher first = Start(exec, dir.path());
  ASSERT_EQ(State(first), 'L');
  Launcher second = Start(copy, dir.path());
  EXPECT_EQ(State(second), 'L');
  EXPECT_TRUE(Exists(LockFileFor(dir.path(), copy, geteuid())));
  EXPECT_TRUE(ExitedWith(Finish(second), 0));
  EXPECT_TRUE(ExitedWith(Finish(first), 0));
}

TEST_F(Lock, OtherUserStarts) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  chmod(dir.path().c_str(), 01777);  // shared as /var/tmp is
  Launcher first = Start(exec, dir.path());
  ASSERT_EQ(State(first), 'L');
  Launcher other = Start(exec, dir.path(), 65534);
  EXPECT_EQ(State(other), 'L');
  EXPECT_TRUE(Exists(LockFileFor(dir.path(), exec, 65534)));
  ChildResult ended = Finish(other);
  EXPECT_TRUE(ExitedWith(ended, 0)) << ended.status << " " << ended.err;
  EXPECT_TRUE(ExitedWith(Finish(first), 0));
}

TEST_F(Lock, FileLeftByAKilledLauncherDoesNotBlock) {
  Launcher killed = Start(exec, dir.path());
  ASSERT_EQ(State(killed), 'L');
  kill(killed.child.pid, SIGKILL);
  Finish(killed);
  ASSERT_TRUE(Exists(lock));
  Launcher next = Start(exec, dir.path());
  EXPECT_EQ(State(next), 'L');
  EXPECT_TRUE(ExitedWith(Finish(next), 0));
  EXPECT_FALSE(Exists(lock));
}

TEST_F(Lock, PlantedLinkIsNotFollowed) {
  std::string target = dir.Sub("target");
  for (bool targetExists : {true, false}) {
    if (targetExists) WriteFile(target, "keep", 0640);
    ASSERT_EQ(symlink(target.c_str(), lock.c_str()), 0);
    Launcher launcher = Start(exec, dir.path());
    EXPECT_EQ(State(launcher), 'N') << "goes on without a lock";
    EXPECT_TRUE(ExitedWith(Finish(launcher), 0));
    struct stat status;
    if (targetExists) {
      EXPECT_EQ(ReadFile(target), "keep");
      ASSERT_EQ(stat(target.c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, 0640u);
    } else {
      EXPECT_FALSE(Exists(target)) << "not created through the link";
    }
    // The link is not the launcher's own file: it is left alone.
    EXPECT_EQ(lstat(lock.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    unlink(lock.c_str());
    unlink(target.c_str());
  }
}

// Whatever is planted at the lock path and is not this user's own plain
// file neither blocks the launcher nor keeps it out, and stays as it was.
TEST_F(Lock, PlantedFilesAreNeitherWaitedForNorUsed) {
  struct Plant {
    const char* name;
    bool root;  // making it needs root
    std::function<int()> make;
  };
  const Plant plants[] = {
      {"FIFO", false, [&] { return mkfifo(lock.c_str(), 0600); }},
      {"second name of a file", false,
       [&] {
         WriteFile(dir.Sub("other"), "", 0600);
         return link(dir.Sub("other").c_str(), lock.c_str());
       }},
      {"character device", true, [&] { return mknod(lock.c_str(), S_IFCHR | 0666, makedev(1, 3)); }},
      {"another user's writable file", true,
       [&] {
         WriteFile(lock, "", 0666);
         return chown(lock.c_str(), 65534, 65534) | chmod(lock.c_str(), 0666);
       }},
  };
  for (const Plant& p : plants) {
    SCOPED_TRACE(p.name);
    if (p.root && geteuid() != 0) continue;
    ASSERT_EQ(p.make(), 0);
    struct stat before, after;
    ASSERT_EQ(lstat(lock.c_str(), &before), 0);
    Launcher launcher = Start(exec, dir.path());
    EXPECT_EQ(State(launcher), 'N');
    EXPECT_TRUE(ExitedWith(Finish(launcher), 0));
    ASSERT_EQ(lstat(lock.c_str(), &after), 0) << "left in place";
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    unlink(lock.c_str());
    unlink(dir.Sub("other").c_str());
  }
}

TEST_F(Lock, NoExecutablePathMeansNoLock) {
  Launcher launcher = Start(dir.Sub("missing"), dir.path());
  EXPECT_EQ(State(launcher), 'N');
  EXPECT_TRUE(ExitedWith(Finish(launcher), 0));
}

TEST_F(Lock, DefaultDirectoryIsTheSystemOne) {
  ChildResult result = RunChild([&] {
    ResetTempDir();
    execname = strdup(exec.c_str());
    ExitIfNotOnlyInstance();
    if (lockfd < 0 || !lockfile) return 2;
    printf("%s", lockfile);
    fflush(stdout);
    exit(0);
  });
  EXPECT_TRUE(ExitedWith(result, 0));
  EXPECT_EQ(result.out, LockFileFor("/var/tmp/", exec, geteuid()));
  EXPECT_EQ(result.out.rfind("/var/tmp//", 0), 0u);
  EXPECT_FALSE(Exists(result.out));
}
