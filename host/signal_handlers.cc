// The signal handlers.
//
// A handler may interrupt the program anywhere, inside malloc, stdio or iconv
// among others, so the handlers use async-signal-safe calls only: the status
// text is fetched beforehand and written with poll(2) and write(2), and the
// tree is deleted through directory descriptors (host/tree_delete.h).
#include "host/signal_handlers.h"

#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/signals.h"
#include "host/cleanup.h"
#include "host/tree_delete.h"
#include "messages/catalog.h"
#include "profile/profile.h"
#include "ui/output.h"

namespace {

// The performing_cleanup text for the handlers, fetched by PrepareCleanup.
const char* cleanupText = nullptr;
size_t cleanupTextLength = 0;

// The thread that runs the launch; the handlers do their work there alone.
pthread_t mainThread;

// Stops the threads writing into the work directory, or null.
void (*volatile stopWriters)() = nullptr;

// The group of a child the handlers end, or 0 (SetChildGroup).
volatile sig_atomic_t childGroup = 0;

// Writes text to fd as far as fd takes it without waiting. Standard output
// may be a pipe whose reader has stopped (a pager held), or a terminal held
// by flow control: a handler blocked there would never end the process, and
// a second signal is held back meanwhile. O_NONBLOCK is not set instead: it
// belongs to the open file, shared with the Java child. A pipe that polls
// ready has room for PIPE_BUF bytes, which a write then takes whole.
void WriteWithoutWaiting(int fd, const char* text, size_t length) {
  while (length > 0) {
    struct pollfd ready = {fd, POLLOUT, 0};
    if (poll(&ready, 1, 0) != 1 || !(ready.revents & POLLOUT)) return;
    ssize_t written = write(fd, text, length < PIPE_BUF ? length : PIPE_BUF);
    if (written <= 0) return;
    text += written;
    length -= written;
  }
}

// A signal taken by another thread (the X event thread) is handed on to the
// main thread, and this thread waits, every signal blocked, for the end:
// deleting the work directory while the main thread goes on filling it, or
// exits, or creates it, would leave files behind.
void HandOnToTheMainThread(int sig) {
  if (pthread_equal(pthread_self(), mainThread)) return;
  pthread_kill(mainThread, sig);
  for (;;) pause();
}

// The cleanup steps in signal context, on the main thread. The status line
// goes straight to standard output, in window mode too: neither stdio nor
// the X side may be entered from a handler; and only when it takes the line
// at once. workdir is not freed, as the process ends at once.
void CleanUpInHandler(int sig) {
  HandOnToTheMainThread(sig);
  // Nothing may be written into the tree while, or after, it is deleted.
  void (*stop)() = stopWriters;
  if (stop) stop();
  pid_t group = childGroup;
  if (group > 0) kill(-group, SIGKILL);
  if (doCleanup) Cleanup();
  const char* dir = workdir;
  if (dir) DeleteFilesAndDirectories(dir, nullptr);
  workdir = nullptr;
  // The line comes after the deletion: another writer of the same output
  // (the Java child) may fill it between the poll and the write, and then
  // only the end of the process waits, not the tree.
  if (cleanupText && !GetQuietStatus())
    WriteWithoutWaiting(STDOUT_FILENO, cleanupText, cleanupTextLength);
}

}  // namespace

void PrepareCleanup() {
  if (cleanupText) return;  // a handler may already be reading it
  mainThread = pthread_self();
  char* text = GetLocalizedMessage("performing_cleanup");
  cleanupTextLength = strlen(text);
  cleanupText = text;
}

void SetStopWriters(void (*stop)()) { stopWriters = stop; }

void SetChildGroup(pid_t group) { childGroup = group; }

void RefreshCleanupText() {
  char* text = GetLocalizedMessage("performing_cleanup");
  const char* previous;
  {
    AllSignalsBlocked blocked;
    previous = cleanupText;
    cleanupText = text;
    cleanupTextLength = strlen(text);
  }
  free(const_cast<char*>(previous));
}

void HandleSignalAndExit(int sig) {
  CleanUpInHandler(sig);
  _exit(255);
}

void HandleSignalAndAbort(int sig) {
  CleanUpInHandler(sig);
  // Until now SIGABRT came here too; the default lets abort() end the process.
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGABRT, &action, nullptr);
  abort();
}
