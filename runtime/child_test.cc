#include "runtime/child.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace {
void ExitWith42(int) { _exit(42); }
}  // namespace

// A signal that reaches a child before its exec ends the child by that
// signal; the handler of the parent (the launcher's cleanup) never runs there.
TEST(ForkChild, ChildDoesNotRunTheParentsHandlers) {
  struct sigaction action = {}, saved;
  action.sa_handler = ExitWith42;
  sigaction(SIGTERM, &action, &saved);
  struct sigaction ignore = {}, savedHup;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &savedHup);
  pid_t pid = ForkChild();
  if (pid == 0) {
    raise(SIGHUP);  // still ignored
    raise(SIGTERM);
    _exit(0);
  }
  sigaction(SIGTERM, &saved, nullptr);
  sigaction(SIGHUP, &savedHup, nullptr);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}
