#include "runtime/child.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/testing.h"

namespace {
void ExitWith42(int) { _exit(42); }
void Catch(int) {}

unsigned long long Bit(int sig) { return 1ULL << (sig - 1); }

// The signals below SIGRTMIN that the C library keeps for itself (thread
// cancellation, set*id across threads): once it has needed one, its handler
// stays, and sigaction cannot reset it.
unsigned long long LibcSignals() {
  unsigned long long mask = 0;
  for (int sig = 32; sig < SIGRTMIN; sig++) mask |= Bit(sig);
  return mask;
}

// The SigBlk, SigIgn and SigCgt lines of a /proc/<pid>/status text, without
// the C library's own handlers.
std::string MaskLines(const std::string& status) {
  std::string lines;
  for (const char* field : {"SigBlk:", "SigIgn:", "SigCgt:"}) {
    size_t at = status.find(std::string("\n") + field);
    if (at == std::string::npos) continue;
    unsigned long long mask = strtoull(status.c_str() + at + 1 + strlen(field), nullptr, 16);
    if (strcmp(field, "SigCgt:") == 0) mask &= ~LibcSignals();
    char line[64];
    snprintf(line, sizeof line, "%s\t%016llx\n", field, mask);
    lines += line;
  }
  return lines;
}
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
  if (UnderEmulator())
    GTEST_SKIP() << "under qemu-user /proc shows the emulator's own signal handlers, and "
                    "real-time signals under other numbers";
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
