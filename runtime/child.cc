#include "runtime/child.h"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "base/signals.h"
#include "host/umask.h"

namespace {
// In the child: every caught signal back to its default. Ignored ones stay
// ignored, as they would across the exec.
void DefaultCaughtSignals() {
  struct sigaction byDefault;
  memset(&byDefault, 0, sizeof byDefault);
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (int sig = 1; sig < NSIG; sig++) {
    struct sigaction current;
    if (sigaction(sig, nullptr, &current) != 0) continue;
    if (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN)
      sigaction(sig, &byDefault, nullptr);
  }
}
}  // namespace

pid_t ForkChild(void (*note)(pid_t)) {
  fflush(nullptr);  // else the child would write the buffered text again
  AllSignalsBlocked blocked;
  pid_t pid = fork();
  if (pid == 0) {
    DefaultCaughtSignals();
    RestoreUsersUmask();
  }
  if (pid > 0 && note) note(pid);
  return pid;
}

pid_t WaitForChild(pid_t pid, int* status) {
  pid_t r;
  while ((r = waitpid(pid, status, 0)) < 0 && errno == EINTR) {
  }
  return r;
}

int ChildHasEnded(pid_t pid) {
  siginfo_t info;
  info.si_pid = 0;
  int r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  if (r != 0) return errno == EINTR ? 0 : -1;
  return info.si_pid == pid;
}

int WaitUntilEnded(pid_t pid) {
  siginfo_t info;
  int r;
  while ((r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT)) != 0 &&
         errno == EINTR) {
  }
  return r;
}
