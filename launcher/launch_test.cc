/*
 * Checks the process-wide signal routing against a table of signals and expected handlers, then
 * runs the whole launch with no way to find its own executable. The first test changes the test
 * process itself and puts the old dispositions back at its end; the second works in a child, which
 * has its own mounts and exit status.
 */
#include "launcher/launch.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "base/testing.h"
#include "host/signal_handlers.h"

namespace {
constexpr int kRestorer = 0x04000000;

struct Route {
  int sig;
  void (*handler)(int);
};

TEST(SignalHandlers, RoutedWithEverySignalBlocked) {
  const Route routes[] = {
      {SIGHUP, SIG_IGN},  {SIGPWR, SIG_IGN},  {SIGWINCH, SIG_IGN},
      {SIGALRM, HandleSignalAndExit},  {SIGINT, HandleSignalAndExit},
      {SIGIO, HandleSignalAndExit},    {SIGTERM, HandleSignalAndExit},
      {SIGVTALRM, HandleSignalAndExit},
      {SIGABRT, HandleSignalAndAbort}, {SIGBUS, HandleSignalAndAbort},
      {SIGFPE, HandleSignalAndAbort},  {SIGILL, HandleSignalAndAbort},
      {SIGPIPE, HandleSignalAndAbort}, {SIGQUIT, HandleSignalAndAbort},
      {SIGSEGV, HandleSignalAndAbort},
  };
  struct sigaction saved[std::size(routes)];
  // With a null new action sigaction only reads, so this keeps what the last loop puts back.
  for (size_t i = 0; i < std::size(routes); i++) sigaction(routes[i].sig, nullptr, &saved[i]);

  InstallSignalHandlers();

  for (size_t i = 0; i < std::size(routes); i++) {
    SCOPED_TRACE(strsignal(routes[i].sig));
    struct sigaction now;
    ASSERT_EQ(sigaction(routes[i].sig, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, routes[i].handler);
    // The C library adds its own return trampoline to every action.
    EXPECT_EQ(now.sa_flags & ~kRestorer, 0);
    for (int s = 1; s < NSIG; s++) {
      // The kernel never lets SIGKILL or SIGSTOP be blocked, and the C library keeps the numbers
      // from 32 up to SIGRTMIN for itself, so a full mask lacks them.
      if (s == SIGKILL || s == SIGSTOP || (s > 31 && s < SIGRTMIN)) continue;
      EXPECT_EQ(sigismember(&now.sa_mask, s), 1) << "signal " << s << " not blocked";
    }
  }
  for (size_t i = 0; i < std::size(routes); i++) sigaction(routes[i].sig, &saved[i], nullptr);
}

// An argv[0] that leads nowhere, and no record of the running program (/proc
// hidden in a mount namespace of the child's own): no executable path.
TEST(LaunchMain, NoExecutablePath) {
  if (UnderEmulator()) GTEST_SKIP() << "qemu-user answers /proc/self/exe itself";
  const int kNoNamespace = 77;
  ChildResult result = RunChild([&] {
    // The order matters: the mounts are made private first, or the tmpfs over /proc could
    // propagate out of the child's namespace.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/proc", "tmpfs", 0, "size=4k") != 0)
      return kNoNamespace;
    char empty[] = "";
    char* argv[] = {empty, nullptr};
    return LaunchMain(1, argv);
  });
  ASSERT_TRUE(WIFEXITED(result.status)) << result.status;
  // 77 keeps a refused namespace or mount apart from the launch's own failure status, 1.
  if (WEXITSTATUS(result.status) == kNoNamespace) GTEST_SKIP() << "needs a mount namespace";
  EXPECT_EQ(result.err, "Error: Could not resolve the absolute path of this application.\n");
  EXPECT_EQ(WEXITSTATUS(result.status), 1);
}
}  // namespace
