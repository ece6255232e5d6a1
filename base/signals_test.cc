#include "base/signals.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "base/testing.h"

namespace {

sigset_t CurrentMask() {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return mask;
}

// SIGKILL and SIGSTOP cannot be blocked, so the blocked set is checked on
// signals a program can catch; SIGUSR2, blocked before the scope, stays so.
TEST(AllSignalsBlocked, BlocksEverySignalForTheScopeAndRestoresTheMask) {
  sigset_t usr2;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &usr2, nullptr);
  sigset_t before = CurrentMask();
  {
    AllSignalsBlocked blocked;
    sigset_t inside = CurrentMask();
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGUSR1, SIGCHLD, SIGPIPE, SIGRTMIN, SIGRTMAX}) {
      // qemu-user keeps the last real-time signals for itself.
      if (sig == SIGRTMAX && UnderEmulator()) continue;
      EXPECT_TRUE(sigismember(&inside, sig)) << sig;
    }
  }
  sigset_t after = CurrentMask();
  for (int sig = 1; sig <= SIGRTMAX; sig++)
    EXPECT_EQ(sigismember(&after, sig), sigismember(&before, sig)) << sig;
  EXPECT_TRUE(sigismember(&after, SIGUSR2));
  pthread_sigmask(SIG_UNBLOCK, &usr2, nullptr);
}

}  // namespace
