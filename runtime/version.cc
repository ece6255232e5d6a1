// The version test of a Java runtime: run its java with -version and judge
// the first line it writes on standard error.
#include "runtime/version.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "base/alloc.h"
#include "host/signal_handlers.h"
#include "host/paths.h"
#include "messages/locale.h"
#include "profile/profile.h"
#include "runtime/child.h"
#include "runtime/pipe.h"

namespace {

const char* const supported_vm_versions[] = {
    "1.4.1", "1.4.2", "1.4.3", "1.4.4", "1.4.5", "1.4.6", "1.4.7",
    "1.4.8", "1.4.9", "1.5",   "1.6",   "1.7",   "1.8",   "1.9",
};

const int kMaxParts = 8;         // version parts compared; later ones are ignored
const long kMaxPart = 999999999;  // larger numbers compare as this

const int kCaptureMax = 512;  // only this much of the output is looked at
const int kPollMillis = 100;  // how often a silent child is checked on

// After the end of its output a child is usually a moment from its end, but
// not yet waitable: the pipe closes before the exit is reported. It is
// checked on after 1 ms, then twice as long each time, up to kPollMillis.
const int kFirstQuietMillis = 1;

// How long one version test may take: room for a cold start of a runtime on
// a slow, busy host. A runtime that has not ended by then is refused.
const long kVersionTimeLimitMillis = 60000;

// The bound in force; only the tests change it.
long versionTimeLimitMillis = kVersionTimeLimitMillis;

// The version each runtime home passed the test with; main thread only.
std::map<std::string, std::string> acceptedVersions;

// The first kCaptureMax bytes that the child wrote; the rest is drained.
struct Capture {
  char text[kCaptureMax + 1];
  int len;
};

// Reads the n bytes waiting in fd: the first ones into the capture, the
// others into a scratch buffer. Never blocks, since they are already there.
// Returns 1 when it read anything.
int TakePending(int fd, long n, Capture* capture) {
  char scratch[4096];
  int any = 0;
  while (n > 0) {
    int room = kCaptureMax - capture->len;
    char* into = room > 0 ? capture->text + capture->len : scratch;
    long want = room > 0 ? room : static_cast<long>(sizeof scratch);
    ssize_t got = read(fd, into, static_cast<size_t>(n < want ? n : want));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (room > 0) capture->len += static_cast<int>(got);
    n -= got;
    any = 1;
  }
  return any;
}

long NowMillis() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000;
}

// Collects the child's standard error while it runs, so that a runtime
// that writes more than a pipe holds cannot stall: returns as ChildHasEnded
// does, once the child has ended (1), the time limit has passed (0) or the
// child cannot be waited for (-1). The child is not reaped, so that its
// process group cannot be taken over before it has been ended.
int CollectUntilEnd(pid_t pid, int fd, Capture* capture) {
  long deadline = NowMillis() + versionTimeLimitMillis;
  bool reading = true;
  int quietMillis = kFirstQuietMillis;
  for (;;) {
    long left = deadline - NowMillis();
    if (left <= 0) return 0;
    // A pipe at its end stays readable: from then on poll only sleeps.
    pollfd p = {reading ? fd : -1, POLLIN, 0};
    int sleepMillis = reading ? kPollMillis : quietMillis;
    if (!reading) quietMillis = std::min(quietMillis * 2, kPollMillis);
    int ready = poll(&p, 1, static_cast<int>(left < sleepMillis ? left : sleepMillis));
    if (ready > 0) {
      // Readable with nothing pending: every writer is gone. An unknown
      // count still allows one byte, as poll found the pipe readable.
      long n = PendingBytes(fd);
      if (!TakePending(fd, n < 0 ? 1 : n, capture)) reading = false;
    } else if (ready < 0 && errno != EINTR) {
      reading = false;
    }
    // Checked on every pass: a child that has ended while something it
    // started still holds the pipe open gives no end of file, and may keep
    // it busy so that it is never quiet.
    int ended = ChildHasEnded(pid);
    if (ended < 0) return -1;
    if (ended) {
      long n = reading ? PendingBytes(fd) : 0;
      if (n > 0) TakePending(fd, n, capture);
      return 1;
    }
  }
}

// Reaps the child, which must be unreaped still: *status is how it ended.
// The handlers stop ending its group first, as once it is reaped the group's
// number may name another process. What the runtime started stays: a
// wrapper script may have left it running on purpose. Returns 1 once it has
// been waited for.
int Reap(pid_t pid, int* status) {
  SetChildGroup(0);
  return WaitForChild(pid, status) == pid;
}

// Ends the child's process group, whatever the child left running in it,
// and reaps the child, which must be unreaped still (its pid and group id
// then name nothing else): for a runtime that outran its bound. *status is
// how the child ended, a kill by this call when it was still running.
// Returns 1 once it has been waited for.
int EndAndReap(pid_t pid, int* status) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);  // should it have had no group of its own: never an endless wait
  return Reap(pid, status);
}

// The version text of the first line: cut at its last double quote, what
// follows the quote before that one, or else the whole line. Points into
// text.
char* ExtractVersion(char* text) {
  char* newline = _strchr(text, '\n');
  if (newline) *newline = '\0';
  char* quote = _strrchr(text, '"');
  if (quote) *quote = '\0';
  quote = _strrchr(text, '"');
  return quote ? quote + 1 : text;
}

// In the child: only async-signal-safe calls, as the launcher may have
// other threads whose locks the fork copied.
[[noreturn]] void RunVersionChild(const char* java, char* const* argv, int errFd) {
  static char* const emptyEnvironment[] = {nullptr};
  // A group of its own, so that what the runtime starts can be ended with
  // it. The parent makes the same call: whichever comes first holds.
  setpgid(0, 0);
  // A runtime may refuse to start in a working directory that has been
  // deleted or cannot be read. "/" always serves; a relative java (the
  // working directory gone from the launcher too) is left where it works.
  if (java[0] == '/' && chdir("/") != 0) _exit(127);
  // A launcher started with standard error closed may get it as the pipe's
  // write end, where dup2 would leave close-on-exec set.
  int moved = errFd == STDERR_FILENO ? fcntl(errFd, F_SETFD, 0) : dup2(errFd, STDERR_FILENO);
  if (moved < 0) _exit(127);
  close(STDIN_FILENO);
  close(STDOUT_FILENO);
  execve(java, argv, emptyEnvironment);
  _exit(127);
}

// 1 when version begins with a prefix of the classic table.
int HasSupportedPrefix(const char* version) {
  for (const char* prefix : supported_vm_versions)
    if (strncmp(version, prefix, strlen(prefix)) == 0) return 1;
  return 0;
}

// The numbers of a version text in either scheme, into parts: "1.8.0_392"
// gives 8 0 392, "21.0.1+12" gives 21 0 1, "25-ea" gives 25. Reading stops
// at anything but a digit after "." or "_". Returns the count, 0 when the
// text does not begin with a digit.
int VersionParts(const char* text, long* parts) {
  int n = 0;
  const char* p = text;
  while (n < kMaxParts && *p >= '0' && *p <= '9') {
    long value = 0;
    for (; *p >= '0' && *p <= '9'; p++)
      value = value <= kMaxPart / 10 ? value * 10 + (*p - '0') : kMaxPart;
    parts[n++] = value;
    if ((*p != '.' && *p != '_') || p[1] < '0' || p[1] > '9') break;
    p++;
  }
  // The old scheme's "1." names the release that the new one numbers alone.
  if (n >= 2 && parts[0] == 1) {
    memmove(parts, parts + 1, (n - 1) * sizeof *parts);
    n--;
  }
  return n;
}

// Compares the first count parts of a and b, a missing part counting as 0:
// negative, zero or positive.
int CompareParts(const long* a, int na, const long* b, int nb, int count) {
  for (int i = 0; i < count; i++) {
    long x = i < na ? a[i] : 0;
    long y = i < nb ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace

int CheckVersionRange(const char* version, const char* min, const char* max) {
  long v[kMaxParts], low[kMaxParts], high[kMaxParts];
  int nv = VersionParts(version, v);
  int nlow = VersionParts(min, low);
  if (nv == 0 || nlow == 0) return 0;
  if (CompareParts(v, nv, low, nlow, nv > nlow ? nv : nlow) < 0) return 0;
  if (!max) return 1;
  // The maximum bounds only the parts it names: "17" takes 17.0.9.
  int nhigh = VersionParts(max, high);
  return nhigh > 0 && CompareParts(v, nv, high, nhigh, nhigh) <= 0;
}

int CompareVersions(const char* a, const char* b) {
  long x[kMaxParts], y[kMaxParts];
  int nx = VersionParts(a, x);
  int ny = VersionParts(b, y);
  return CompareParts(x, nx, y, ny, nx > ny ? nx : ny);
}

int CheckVersion(const char* version) {
  const char* min = GetJavaMinVersion();
  if (min) return CheckVersionRange(version, min, GetJavaMaxVersion());
  return HasSupportedPrefix(version);
}

void SetVersionTimeLimit(long milliseconds) {
  versionTimeLimitMillis = milliseconds > 0 ? milliseconds : kVersionTimeLimitMillis;
}

char* ReadJREVersion(const char* home) {
  struct stat st;
  if (stat(home, &st) != 0) return nullptr;

  Pipe channel;
  if (pipe2(channel.fds, O_CLOEXEC) != 0) return nullptr;

  // Built before the fork: the child must not allocate. Absolute, as the
  // child leaves the working directory.
  char* relative = Resolve(home, "bin/java");
  char* java = MakeAbsolute(relative);
  free(relative);
  char* argv[] = {java, const_cast<char*>("-version"), nullptr};

  pid_t pid = ForkChild();
  if (pid == 0) RunVersionChild(java, argv, channel.fds[1]);
  free(java);
  if (pid < 0) return nullptr;
  setpgid(pid, pid);  // before any kill of the group below
  // Out of the terminal's reach in its group, the child is ended by the
  // launcher's signal handlers instead.
  SetChildGroup(pid);

  // The parent's copy of the write end would keep end of file away.
  channel.CloseWriteEnd();
  Capture capture;
  capture.len = 0;
  int ended = CollectUntilEnd(pid, channel.fds[0], &capture);
  if (ended < 0) {  // gone already: nothing of it may be killed
    SetChildGroup(0);
    return nullptr;
  }
  // Only a runtime past its bound is ended with its group; a signal that
  // ends the launcher meanwhile ends the group through the handlers.
  int status = 0;
  if (!(ended ? Reap(pid, &status) : EndAndReap(pid, &status)) || !ended) return nullptr;
  if (!WIFEXITED(status) || capture.len == 0) return nullptr;
  capture.text[capture.len] = '\0';

  return StrDup(ExtractVersion(capture.text));
}

int AcceptVersion(const char* home, const char* version) {
  if (!CheckVersion(version)) return 0;
  acceptedVersions[home] = version;
  return 1;
}

const char* AcceptedVersionOf(const char* home) {
  auto found = acceptedVersions.find(home);
  return found == acceptedVersions.end() ? nullptr : found->second.c_str();
}

char* CheckJREVersion(const char* home) {
  char* version = ReadJREVersion(home);
  if (version && !AcceptVersion(home, version)) {
    free(version);
    return nullptr;
  }
  return version;
}
