#include "host/cleanup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/signals.h"
#include "base/testing.h"
#include "messages/catalog.h"
#include "ui/output.h"

namespace {

std::string CleanupText() {
  char* text = GetLocalizedMessage("performing_cleanup");
  std::string copy = text;
  free(text);
  return copy;
}

// A small work directory: nested directories, files, a FIFO, links to
// outside (a directory and a file), a dangling link, and a "keep" subtree.
// outside holds what the links point at.
void MakeTree(const std::string& root, const std::string& outside) {
  mkdir(outside.c_str(), 0700);
  WriteFile(outside + "/precious", "precious");
  mkdir(root.c_str(), 0700);
  for (const char* dir : {"a", "a/b", "a/b/c", "keep", "keep/inner"})
    mkdir((root + "/" + dir).c_str(), 0700);
  for (const char* file : {"a/file", "a/b/c/deep", ".hidden", "keep/kept", "keep/inner/x"})
    WriteFile(root + "/" + file, file);
  mkfifo((root + "/fifo").c_str(), 0600);
  symlink(outside.c_str(), (root + "/link-to-dir").c_str());
  symlink((outside + "/precious").c_str(), (root + "/a/link-to-file").c_str());
  symlink("/nonexistent/target", (root + "/dangling").c_str());
}

void ExpectOutsideIntact(const std::string& outside) {
  EXPECT_EQ(ReadFile(outside + "/precious"), "precious");
}

// Installs handler for sig as the launcher does: every signal blocked
// while it runs, no flags.
void Install(int sig, void (*handler)(int)) {
  struct sigaction action = {};
  sigfillset(&action.sa_mask);
  action.sa_flags = 0;
  action.sa_handler = handler;
  sigaction(sig, &action, nullptr);
}

// The handler set-up of a launcher whose work directory is dir (or none).
void PrepareLauncher(const std::string& dir) {
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);  // the abort must not leave a core file
  PrepareCleanup();
  for (int sig : {SIGINT, SIGTERM, SIGALRM}) Install(sig, HandleSignalAndExit);
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS}) Install(sig, HandleSignalAndAbort);
  workdir = dir.empty() ? nullptr : StrDup(dir.c_str());
}

}  // namespace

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

TEST(Cleanup, PerformCleanupShowsTheLineAndDeletesTheWorkDirectory) {
  ScopedTempDir dir;
  MakeTree(dir.Sub("work"), dir.Sub("outside"));
  for (char flag : {0, 1}) {
    ChildResult result = RunChild([&] {
      workdir = StrDup(dir.Sub("work").c_str());
      doCleanup = flag;
      PerformCleanup();
      if (workdir) return 3;
      PerformCleanup();  // nothing left to delete: only the line again
      return workdir ? 4 : 0;
    });
    ASSERT_FALSE(result.timedOut);
    EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0) << result.status;
    EXPECT_EQ(result.out, CleanupText() + CleanupText());
    EXPECT_FALSE(Exists(dir.Sub("work")));
    ExpectOutsideIntact(dir.Sub("outside"));
  }
}

namespace {

// Raises a real SIGSEGV: a write to a page without access.
void Fault() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile char*>(page) = 1;
}

// Runs deliver on a thread of its own, as a signal reaches the X event
// thread, while this thread goes on adding files to the work directory root.
[[noreturn]] void OnAnotherThread(void (*deliver)(), const std::string& root) {
  pthread_t thread;
  pthread_create(&thread, nullptr, [](void* arg) -> void* {
    usleep(20000);
    reinterpret_cast<void (*)()>(arg)();
    for (;;) pause();
  }, reinterpret_cast<void*>(deliver));
  for (unsigned i = 0;; i++) WriteFile(root + "/late" + std::to_string(i % 100), "x");
}

}  // namespace

TEST(Cleanup, HandlersCleanUpAndEnd) {
  ScopedTempDir dir;
  const std::string root = dir.Sub("work");
  struct Row {
    const char* what;
    std::function<void()> deliver;
    bool withWorkdir;
    int exitStatus;  // -1: ended by SIGABRT
  } rows[] = {
      {"SIGTERM", [] { raise(SIGTERM); }, true, 255},
      {"SIGINT from outside", [] { kill(getpid(), SIGINT); pause(); }, true, 255},
      {"SIGALRM", [] { struct itimerval soon = {{0, 0}, {0, 10000}}; setitimer(ITIMER_REAL, &soon, nullptr); pause(); }, true, 255},
      {"SIGTERM before the work directory", [] { raise(SIGTERM); }, false, 255},
      {"SIGTERM in window mode", [] { SetPrintToConsole(0); raise(SIGTERM); }, true, 255},
      {"SIGTERM after the run", [] { doCleanup = 1; raise(SIGTERM); }, true, 255},
      {"SIGSEGV", Fault, true, -1},
      {"SIGABRT", [] { abort(); }, true, -1},
      {"SIGBUS", [] { raise(SIGBUS); }, true, -1},
      {"SIGTERM on another thread", [&] { OnAnotherThread([] { raise(SIGTERM); }, root); }, true, 255},
      {"SIGSEGV on another thread", [&] { OnAnotherThread(Fault, root); }, true, -1},
  };
  for (const Row& row : rows) {
    MakeTree(root, dir.Sub("outside"));
    ChildResult result = RunChild([&] {
      PrepareLauncher(row.withWorkdir ? root : "");
      row.deliver();
      return 3;  // not reached
    });
    ASSERT_FALSE(result.timedOut) << row.what;
    if (row.exitStatus < 0) {
      EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGABRT)
          << row.what << ": status " << result.status;
    } else {
      EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == row.exitStatus)
          << row.what << ": status " << result.status;
    }
    EXPECT_EQ(result.out, CleanupText()) << row.what;
    EXPECT_EQ(Exists(root), !row.withWorkdir) << row.what;
    ExpectOutsideIntact(dir.Sub("outside"));
    DeleteFilesAndDirectories(root.c_str(), nullptr);
  }
}

namespace {

// Makes standard output a pipe whose reader never reads, filled to the last
// byte, as a pager that has stopped leaves it; false when it cannot.
bool StallStandardOutput() {
  static int stalled[2] = {-1, -1};
  if (pipe(stalled) != 0) return false;
  int flags = fcntl(stalled[1], F_GETFL);
  fcntl(stalled[1], F_SETFL, flags | O_NONBLOCK);
  char block[4096] = {};
  while (write(stalled[1], block, sizeof block) > 0) {
  }
  while (write(stalled[1], block, 1) > 0) {
  }
  fcntl(stalled[1], F_SETFL, flags);
  return errno == EAGAIN && dup2(stalled[1], STDOUT_FILENO) == STDOUT_FILENO;
}

}  // namespace

// A handler never waits on standard output: the tree goes and the process
// ends, the line left out when the output takes nothing.
TEST(Cleanup, HandlersDoNotWaitOnAStalledOutput) {
  ScopedTempDir dir;
  const std::string root = dir.Sub("work");
  for (int sig : {SIGTERM, SIGSEGV}) {
    MakeTree(root, dir.Sub("outside"));
    ChildResult result = RunChild([&] {
      if (!StallStandardOutput()) return 3;
      PrepareLauncher(root);
      raise(sig);
      return 4;  // not reached
    });
    ASSERT_FALSE(result.timedOut) << strsignal(sig);
    if (sig == SIGTERM)
      EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 255) << result.status;
    else
      EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGABRT) << result.status;
    EXPECT_FALSE(Exists(root)) << strsignal(sig);
    ExpectOutsideIntact(dir.Sub("outside"));
    DeleteFilesAndDirectories(root.c_str(), nullptr);
  }
}

namespace {

// A second thread that takes no signals: with it the C library takes its
// locks in malloc and stdio, as in a launcher with its X event thread.
void StartQuietThread() {
  AllSignalsBlocked blocked;
  pthread_t thread;
  pthread_create(&thread, nullptr, [](void*) -> void* { for (;;) pause(); }, nullptr);
}

// Keeps the allocator, stdio and iconv busy until a signal ends the process.
[[noreturn]] void BusyLoop(unsigned seed) {
  StartQuietThread();
  FILE* sink = fopen("/dev/null", "w");
  std::minstd_rand random(seed);
  char latin1[] = "Instalaci\xf3n de archivos temporales";
  for (;;) {
    size_t size = 16 + random() % 4096;
    char* block = static_cast<char*>(malloc(size));
    snprintf(block, size, "%s %d %f %s", "block", static_cast<int>(size), size / 3.0, latin1);
    fputs(block, sink);
    iconv_t cd = iconv_open("UTF-8", "ISO-8859-1");
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      char out[256];
      char* in = latin1;
      char* to = out;
      size_t inLeft = strlen(latin1), outLeft = sizeof out;
      iconv(cd, &in, &inLeft, &to, &outLeft);
      iconv_close(cd);
    }
    char* grown = static_cast<char*>(realloc(block, size * 2));
    free(grown ? grown : block);
  }
}

}  // namespace

// A signal that lands anywhere (inside malloc, stdio or iconv) neither hangs
// nor crashes the handler; every run ends with 255 and leaves no tree.
TEST(Cleanup, StressSignalsDuringBusyMainThread) {
  ScopedTempDir dir;
  const std::string root = dir.Sub("work");
  const std::string text = CleanupText();
  std::random_device device;
  const unsigned seed = device();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::minstd_rand random(seed);
  const int runs = 200;
  int failures = 0;
  for (int run = 0; run < runs && failures < 3; ++run) {
    MakeTree(root, dir.Sub("outside"));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    unsigned childSeed = random();
    Child child = StartChild([&] {
      close(ready[0]);
      PrepareLauncher(root);
      if (write(ready[1], "r", 1) != 1) return 3;
      BusyLoop(childSeed);
    });
    close(ready[1]);
    char byte;
    bool started = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    usleep(random() % 3000);
    kill(child.pid, SIGTERM);
    ChildResult result = WaitChild(child, 10);
    bool ok = started && !result.timedOut && WIFEXITED(result.status) &&
              WEXITSTATUS(result.status) == 255 && result.out == text && !Exists(root);
    if (!ok) {
      ++failures;
      ADD_FAILURE() << "run " << run << ": started " << started << ", timed out "
                    << result.timedOut << ", status " << result.status << ", output '"
                    << result.out << "', tree left " << Exists(root);
      DeleteFilesAndDirectories(root.c_str(), nullptr);
    }
  }
  ExpectOutsideIntact(dir.Sub("outside"));
}
