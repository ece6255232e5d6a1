#include "host/signal_handlers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "base/alloc.h"
#include "base/signals.h"
#include "base/testing.h"
#include "host/cleanup.h"
#include "host/cleanup_testing.h"
#include "host/tree_delete.h"
#include "ui/output.h"

namespace {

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

// Expects the child to have ended with exitStatus, or by SIGABRT for -1.
void ExpectEnd(const ChildResult& result, int exitStatus, const char* what) {
  if (exitStatus < 0) {
    EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGABRT)
        << what << ": status " << result.status;
  } else {
    EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == exitStatus)
        << what << ": status " << result.status;
  }
}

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
    ExpectEnd(result, row.exitStatus, row.what);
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

namespace {

// A Java child for the handlers to wait for: on SIGTERM or SIGINT it waits
// 200 ms, notes whether root (its work directory) is still there and ends;
// or, ignoring both, it goes on until it is killed.
pid_t StartJavaChild(bool ignores, const std::string& root, const std::string& note) {
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigset_t saved;
  sigprocmask(SIG_BLOCK, &ending, &saved);  // none may come before it waits
  pid_t pid = fork();
  if (pid == 0) {
    // The launcher's output ends with the launcher, as the tests read it.
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (ignores) {
      signal(SIGTERM, SIG_IGN);
      signal(SIGINT, SIG_IGN);
      for (;;) pause();
    }
    int sig = 0;
    sigwait(&ending, &sig);
    usleep(200000);
    WriteFile(note, std::string(strsignal(sig)) + (Exists(root) ? ", present" : ", gone"));
    _exit(0);
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  return pid;
}

}  // namespace

// The exit handler passes its signal on to a running Java and cleans up
// only once Java has ended: on its own, killed after the bound, or killed
// at once on a second signal. The abort handler does not wait.
TEST(Cleanup, ExitHandlerLetsJavaEndFirst) {
  ScopedTempDir dir;
  const std::string root = dir.Sub("work");
  const std::string note = dir.Sub("note");
  const std::string pidFile = dir.Sub("java");
  struct Row {
    const char* what;
    int sig;
    bool ignores;
    long boundMillis;     // 0: the launcher's own
    bool secondSignal;    // a SIGINT from outside 1.5 s later
    int exitStatus;       // -1: ended by SIGABRT
    const char* noted;    // what Java noted, "" for nothing
    bool javaLeftRunning;
  } rows[] = {
      {"SIGTERM, Java ends", SIGTERM, false, 0, false, 255, "Terminated, present", false},
      {"SIGINT, Java ends", SIGINT, false, 0, false, 255, "Interrupt, present", false},
      {"SIGALRM is passed on as SIGTERM", SIGALRM, false, 0, false, 255, "Terminated, present", false},
      {"Java ignores it: killed after the bound", SIGTERM, true, 300, false, 255, "", false},
      {"Java ignores it: killed on a second signal", SIGTERM, true, 0, true, 255, "", false},
      {"SIGQUIT does not wait", SIGQUIT, true, 0, false, -1, "", true},
  };
  for (const Row& row : rows) {
    MakeTree(root, dir.Sub("outside"));
    unlink(note.c_str());
    Child child = StartChild([&] {
      pid_t java = StartJavaChild(row.ignores, root, note);
      WriteFile(pidFile, std::to_string(java));
      PrepareLauncher(root);
      Install(SIGQUIT, HandleSignalAndAbort);
      SetJavaEndBound(row.boundMillis);
      SetJavaChild(java);
      raise(row.sig);
      return 3;  // not reached
    });
    if (row.secondSignal) {
      usleep(1500000);
      kill(child.pid, SIGINT);
    }
    ChildResult result = WaitChild(child, 10);
    ASSERT_FALSE(result.timedOut) << row.what;
    ExpectEnd(result, row.exitStatus, row.what);
    EXPECT_EQ(ReadFile(note), row.noted) << row.what;
    EXPECT_FALSE(Exists(root)) << row.what;
    pid_t java = static_cast<pid_t>(std::stol(ReadFile(pidFile)));
    // Reaped by the launcher, or else left running, reparented.
    EXPECT_EQ(kill(java, 0) == 0, row.javaLeftRunning) << row.what;
    kill(java, SIGKILL);
    DeleteFilesAndDirectories(root.c_str(), nullptr);
  }
}
