#include "runtime/child.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "base/testing.h"

namespace {
void ExitWith42(int) { _exit(42); }
void Catch(int) {}

// The SigBlk, SigIgn and SigCgt lines of a /proc/<pid>/status text.
std::string MaskLines(const std::string& status) {
  std::string lines;
  for (const char* field : {"SigBlk:", "SigIgn:", "SigCgt:"}) {
    size_t at = status.find(std::string("\n") + field);
    if (at != std::string::npos) lines += status.substr(at + 1, status.find('\n', at + 1) - at);
  }
  return lines;
}

unsigned long long Bit(int sig) { return 1ULL << (sig - 1); }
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

// What the launcher ignores stays ignored in its children (as whoever
// started it asked, with nohup for instance), what it catches is back to the
// default, and no signal is held: both before the exec and in the program
// executed (cat, which leaves its signals alone, shows its own status).
TEST(ForkChild, ChildKeepsTheIgnoredSignalsAndHoldsNone) {
  for (bool exec : {false, true}) {
    ChildResult result = RunChild([exec] {
      struct sigaction action = {};
      action.sa_handler = SIG_DFL;
      for (int sig = 1; sig < NSIG; sig++) sigaction(sig, &action, nullptr);
      action.sa_handler = SIG_IGN;
      for (int sig : {SIGHUP, SIGPIPE, SIGRTMIN + 2}) sigaction(sig, &action, nullptr);
      action.sa_handler = Catch;
      for (int sig : {SIGINT, SIGTERM, SIGUSR1, SIGRTMIN + 3}) sigaction(sig, &action, nullptr);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      pid_t pid = ForkChild();
      if (pid == 0) {
        if (exec) execl("/bin/cat", "cat", "/proc/self/status", nullptr);
        std::string status = ReadFile("/proc/self/status");
        _exit(write(STDOUT_FILENO, status.data(), status.size()) > 0 ? 0 : 1);
      }
      int status = 0;
      return WaitForChild(pid, &status) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    });
    char expected[128];
    snprintf(expected, sizeof expected, "SigBlk:\t%016llx\nSigIgn:\t%016llx\nSigCgt:\t%016llx\n",
             0ULL, Bit(SIGHUP) | Bit(SIGPIPE) | Bit(SIGRTMIN + 2), 0ULL);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(MaskLines(result.out), expected) << (exec ? "after the exec" : "before the exec");
  }
}
