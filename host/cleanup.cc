// Deletion of the work directory, the cleanup steps and the signal handlers.
//
// A handler may interrupt the program anywhere, inside malloc, stdio or iconv
// among others, so the deletion and the handlers use async-signal-safe calls
// only: the status text is fetched beforehand and written with write(2), and
// the tree is walked through directory descriptors (openat, getdents64,
// unlinkat) with buffers on the stack.
#include "host/cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/signals.h"
#include "host/paths.h"
#include "messages/catalog.h"
#include "profile/profile.h"
#include "ui/report.h"

char* volatile workdir = nullptr;
volatile char doCleanup = 0;

namespace {

// The performing_cleanup text for the handlers, fetched by PrepareCleanup.
const char* cleanupText = nullptr;
size_t cleanupTextLength = 0;

// The thread that runs the launch; the handlers do their work there alone.
pthread_t mainThread;

// Stops the threads writing into the work directory, or null.
void (*volatile stopWriters)() = nullptr;

// The text of the path being deleted, kept for the exclusion list. A path
// that does not fit could not be named to the host either, so such an
// entry is passed over.
struct TreePath {
  char text[PATH_MAX];
  size_t length;
};

bool RemoveTree(int dirfd, const char* name, unsigned char type, TreePath* path,
                const char** excludes);

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool IsExcluded(const char* path, const char** excludes) {
  for (; excludes && *excludes; ++excludes)
    if (strcmp(path, *excludes) == 0) return true;
  return false;
}

// Appends "/" and name; false, with path unchanged, when it does not fit.
bool Append(TreePath* path, const char* name) {
  size_t length = strlen(name);
  if (path->length + 1 + length >= sizeof path->text) return false;
  path->text[path->length] = '/';
  memcpy(path->text + path->length + 1, name, length + 1);
  path->length += 1 + length;
  return true;
}

void Truncate(TreePath* path, size_t length) {
  path->length = length;
  path->text[length] = '\0';
}

// Deletes the entry name of directory dirfd unless excluded; true when gone.
bool RemoveEntry(int dirfd, const char* name, unsigned char type, TreePath* path,
                 const char** excludes) {
  size_t parent = path->length;
  if (!Append(path, name)) return false;
  bool removed = !IsExcluded(path->text, excludes) && RemoveTree(dirfd, name, type, path, excludes);
  Truncate(path, parent);
  return removed;
}

// Deletes every entry of the open directory fd, whose path is path.
void EmptyDirectory(int fd, TreePath* path, const char** excludes) {
  alignas(struct dirent64) char buffer[1024];
  // Removing entries while the listing is read may make some file systems
  // skip others; a new pass finds them, for as long as passes make progress.
  for (bool progress = true; progress;) {
    progress = false;
    if (lseek(fd, 0, SEEK_SET) != 0) return;
    ssize_t filled;
    while ((filled = getdents64(fd, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < filled;) {
        const struct dirent64* entry = reinterpret_cast<struct dirent64*>(buffer + at);
        at += entry->d_reclen;
        if (!IsDotOrDotDot(entry->d_name) &&
            RemoveEntry(fd, entry->d_name, entry->d_type, path, excludes))
          progress = true;
      }
    }
  }
}

// Deletes name in dirfd: a directory's entries first, then the directory; a
// link is removed itself, never followed. True when it is gone.
bool RemoveTree(int dirfd, const char* name, unsigned char type, TreePath* path,
                const char** excludes) {
  if (type == DT_DIR || type == DT_UNKNOWN) {
    int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      EmptyDirectory(fd, path, excludes);
      close(fd);
      return unlinkat(dirfd, name, AT_REMOVEDIR) == 0;
    }
  }
  // As remove() does: a file or link, else a directory that could not be
  // listed (which goes only when empty).
  if (unlinkat(dirfd, name, 0) == 0) return true;
  return errno == EISDIR && unlinkat(dirfd, name, AT_REMOVEDIR) == 0;
}

void WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, text, length);
    if (written < 0 && errno == EINTR) continue;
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
// the X side may be entered from a handler. workdir is not freed, as the
// process ends at once.
void CleanUpInHandler(int sig) {
  HandOnToTheMainThread(sig);
  // Nothing may be written into the tree while, or after, it is deleted.
  void (*stop)() = stopWriters;
  if (stop) stop();
  if (cleanupText) WriteAll(STDOUT_FILENO, cleanupText, cleanupTextLength);
  if (doCleanup) Cleanup();
  const char* dir = workdir;
  if (dir) DeleteFilesAndDirectories(dir, nullptr);
  workdir = nullptr;
}

}  // namespace

void DeleteFilesAndDirectories(const char* path, const char** excludes) {
  if (!IsAbsolutePath(path)) return;
  const char* last = strrchr(path, '/') + 1;
  if (IsDotOrDotDot(last)) return;
  TreePath tree;
  tree.length = strlen(path);
  if (tree.length >= sizeof tree.text) return;
  memcpy(tree.text, path, tree.length + 1);
  if (*last == '\0') {
    // "dir/" names dir: delete that, and nothing through the "/" (which
    // would follow dir were it a link, and get round an exclusion of dir).
    Truncate(&tree, tree.length - 1);
    DeleteFilesAndDirectories(tree.text, excludes);
    return;
  }
  if (!IsExcluded(path, excludes)) RemoveTree(AT_FDCWD, path, DT_UNKNOWN, &tree, excludes);
}

void PrepareCleanup() {
  if (cleanupText) return;  // a handler may already be reading it
  mainThread = pthread_self();
  char* text = GetLocalizedMessage("performing_cleanup");
  cleanupTextLength = strlen(text);
  cleanupText = text;
}

void SetStopWriters(void (*stop)()) { stopWriters = stop; }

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

void PerformCleanup() {
  ShowStatus("performing_cleanup");
  if (doCleanup) Cleanup();
  char* dir = workdir;
  if (dir) DeleteFilesAndDirectories(dir, nullptr);
  workdir = nullptr;  // before the release: a handler must never meet freed text
  free(dir);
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
