// The signal handlers.
//
// A handler may interrupt the program anywhere, inside malloc, stdio or iconv
// among others, so the handlers use async-signal-safe calls only: the status
// text is fetched beforehand and written with poll(2) and write(2), and the
// tree is deleted through directory descriptors (host/tree_delete.h). The
// wait for the Java child polls with waitpid(WNOHANG), sigpending and
// nanosleep.
#include "host/signal_handlers.h"

#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/signals.h"
#include "host/cleanup.h"
#include "host/lock.h"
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

// The Java child the exit handler waits for, or 0 (SetJavaChild). Unreaped
// while it is set, so the pid names no other process.
volatile sig_atomic_t javaChild = 0;

// Whether the exit handler ends the process with the Java child's status
// (SetJavaStatusOnExit); set before the handlers are installed.
volatile sig_atomic_t passJavaStatus = 0;

// How long the Java child has to end once the signal is passed on: room for
// an installer's shutdown hooks to finish or undo a step.
const long kJavaEndMillis = 30000;
// How long a Java child killed with SIGKILL has to be gone: one stuck in an
// uninterruptible wait (a hung network file system) must not hold the
// launcher for ever, and writes nothing meanwhile.
const long kKilledJavaMillis = 5000;
// Signals within this time of the first are one request (SecondSignal).
const long kOneRequestMillis = 1000;
// The wait's polling step.
const long kJavaPollMillis = 10;

// The bound in force; only the tests change it.
long javaEndMillis = kJavaEndMillis;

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

long NowMillis() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// Fills waiting with the signals routed to these handlers that are held
// back behind the one being handled (every signal is blocked while a
// handler runs, and one taken by another thread is handed on to this one):
// whether there is one. SIGCHLD, pending once Java ends, and the ignored
// signals are not among them.
bool HandledSignalsWait(sigset_t* waiting) {
  sigset_t pending;
  sigemptyset(waiting);
  if (sigpending(&pending) != 0) return false;
  bool any = false;
  for (int sig = 1; sig < NSIG; sig++) {
    struct sigaction action;
    if (sigismember(&pending, sig) == 1 && sigaction(sig, nullptr, &action) == 0 &&
        (action.sa_handler == HandleSignalAndExit || action.sa_handler == HandleSignalAndAbort)) {
      sigaddset(waiting, sig);
      any = true;
    }
  }
  return any;
}

// Whether a second signal asks for Java's end at once. Signals that come
// within kOneRequestMillis of the first are the same request, and are taken
// back unhandled: timeout(1) signals the launcher and then its whole process
// group, the launcher again; a service manager may signal every process it
// started.
bool SecondSignal(long firstMillis) {
  sigset_t waiting;
  if (!HandledSignalsWait(&waiting)) return false;
  if (NowMillis() - firstMillis >= kOneRequestMillis) return true;
  const timespec now = {0, 0};
  while (sigtimedwait(&waiting, nullptr, &now) > 0) {
  }
  return false;
}

// Waits ms at most for pid to end and reaps it: true once it has ended (or
// is no child to wait for), with *status its wait status when it was
// reaped here. With firstMillis (the first signal's time, or -1), false as
// soon as a second signal comes.
bool AwaitEnd(pid_t pid, long ms, long firstMillis, int* status) {
  long deadline = NowMillis() + ms;
  for (;;) {
    pid_t waited = waitpid(pid, status, WNOHANG);
    if (waited == pid || (waited < 0 && errno != EINTR)) return true;
    if (NowMillis() >= deadline) return false;
    if (firstMillis >= 0 && SecondSignal(firstMillis)) return false;
    timespec step = {0, kJavaPollMillis * 1000000L};
    nanosleep(&step, nullptr);
  }
}

// Lets the Java child end before its files go: the signal passed on (the
// terminal's SIGINT as itself, every other as SIGTERM, on which a JVM runs
// its shutdown hooks), then javaEndMillis for it to end. A second signal
// cuts the wait short, never into a deletion under a live Java: Java is
// killed then, as after the bound, and its end is waited for. Only Java is
// signalled: it shares the launcher's process group with whatever else the
// launcher's starter runs there (a pipeline's other commands); what Java
// started is its own to end. Java's status when it ended of itself, as a
// shell tells it (its exit code, or 128 and the signal that ended it); -1
// when there is none, or the launcher killed it.
int EndJava(int sig) {
  pid_t java = javaChild;
  if (java <= 0) return -1;
  kill(java, sig == SIGINT ? SIGINT : SIGTERM);
  kill(java, SIGCONT);  // a stopped Java takes it at once
  int status = -1;
  if (AwaitEnd(java, javaEndMillis, NowMillis(), &status)) {
    if (status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  kill(java, SIGKILL);
  AwaitEnd(java, kKilledJavaMillis, -1, &status);
  return -1;
}

// The cleanup steps in signal context, on the main thread. The status line
// goes straight to standard output, in window mode too: neither stdio nor
// the X side may be entered from a handler; and only when it takes the line
// at once. workdir is not freed, as the process ends at once. The Java
// child's status as EndJava tells it, or -1.
int CleanUpInHandler(int sig, bool endJava) {
  HandOnToTheMainThread(sig);
  // Nothing may be written into the tree while, or after, it is deleted.
  void (*stop)() = stopWriters;
  if (stop) stop();
  pid_t group = childGroup;
  if (group > 0) kill(-group, SIGKILL);
  int javaStatus = endJava ? EndJava(sig) : -1;
  if (doCleanup) Cleanup();
  const char* dir = workdir;
  if (dir) DeleteFilesAndDirectories(dir, nullptr);
  workdir = nullptr;
  // As at a normal end: the name goes while the lock is held, so the next
  // launcher never locks a file that is about to lose its name.
  RemoveHeldLockFile();
  // The line comes after the deletion: another writer of the same output
  // (the Java child) may fill it between the poll and the write, and then
  // only the end of the process waits, not the tree.
  if (cleanupText && !GetQuietStatus())
    WriteWithoutWaiting(STDOUT_FILENO, cleanupText, cleanupTextLength);
  return javaStatus;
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

void SetJavaChild(pid_t pid) { javaChild = pid; }

void SetJavaStatusOnExit(bool on) { passJavaStatus = on; }

void SetJavaEndBound(long milliseconds) {
  javaEndMillis = milliseconds > 0 ? milliseconds : kJavaEndMillis;
}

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
  int javaStatus = CleanUpInHandler(sig, true);
  _exit(passJavaStatus && javaStatus >= 0 ? javaStatus : 255);
}

void HandleSignalAndAbort(int sig) {
  // A fault or SIGQUIT ends the launcher at once; Java is not waited for.
  CleanUpInHandler(sig, false);
  // Until now SIGABRT came here too; the default lets abort() end the process.
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGABRT, &action, nullptr);
  abort();
}
