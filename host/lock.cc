// The per-user, per-executable single-instance lock.
//
// Exclusion rests on one rule: the path names the file whose lock a running
// launcher holds. A launcher that ends removes the path while it still holds
// the lock, and one that gets a lock checks that the path still names the
// locked file, else drops it and tries again: a file that lost its name while
// another launcher waited on it never lets two launchers run.
#include "host/lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/alloc.h"
#include "host/paths.h"
#include "host/tmpdir.h"
#include "messages/catalog.h"
#include "profile/profile.h"
#include "ui/report.h"

char* volatile lockfile = nullptr;
volatile int lockfd = -1;

namespace {

// Each retry means a launcher ended between this one's open and its lock; so
// many in a row are others starting and ending without pause.
const int kLockAttempts = 64;

// What one attempt at the lock came to.
enum class Attempt {
  kHeld,      // locked, and the path names the locked file
  kBusy,      // another launcher holds it
  kStale,     // the file lost its name meanwhile: try again
  kUnusable,  // not a lock file of this user, or no lock to be had
};

// tmpdir/title.device.inode.euid: one name per executable file (hard links
// included) and user. The title is the English one, so that launches under
// different locales meet at one file.
char* LockFileName(const char* dir, const struct stat& executable) {
  char* key = GetMessageKeyPrefix("title");
  char* title = GetEnglishMessage(key);
  free(key);
  unsigned long device = executable.st_dev;
  unsigned long long inode = executable.st_ino;
  unsigned long user = geteuid();
  char* name = StrPrintf("%s/%s.%lu.%llu.%lu", dir, title, device, inode, user);
  free(title);
  return name;
}

// An exclusive lock over the whole file, without waiting; 0 or -1 (errno).
int LockWholeFile(int fd) {
  struct flock request = {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  request.l_start = 0;
  request.l_len = 0;  // to the end of the file, however long it grows
  return fcntl(fd, F_SETLK, &request);
}

// Whether path itself (not a link's target) is the file open at fd.
bool NamesFile(const char* path, int fd) {
  struct stat named, open;
  return lstat(path, &named) == 0 && fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

// Only a plain file of this user with no other name can serve: another
// user's file could be locked by them to keep this launcher out, and a
// device or FIFO is not a lock file at all. A file with no name left was
// removed by the launcher that held it.
Attempt Inspect(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    return Attempt::kUnusable;
  }
  if (st.st_nlink == 0) return Attempt::kStale;
  return st.st_nlink == 1 ? Attempt::kHeld : Attempt::kUnusable;
}

// Opens and locks path; *fd is the open file when the result is kHeld.
Attempt TryLock(const char* path, int* fd) {
  // Never truncates, never follows a link planted at the name, and never
  // waits for a FIFO's reader or a device.
  *fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (*fd < 0) return Attempt::kUnusable;
  Attempt result = Inspect(*fd);
  if (result == Attempt::kHeld && LockWholeFile(*fd) != 0) {
    // Linux reports a lock held elsewhere with EAGAIN or EACCES.
    result = errno == EAGAIN || errno == EACCES ? Attempt::kBusy : Attempt::kUnusable;
  }
  // Removed, or replaced, between the open and the lock.
  if (result == Attempt::kHeld && !NamesFile(path, *fd)) result = Attempt::kStale;
  if (result != Attempt::kHeld) {
    close(*fd);
    *fd = -1;
  }
  return result;
}

[[noreturn]] void ExitAlreadyStarted() {
  char* key = GetMessageKeyPrefix("already_started");
  ReportError(key);
  free(key);
  // No exit handler is registered: the other launcher's file stays.
  free(lockfile);
  lockfile = nullptr;
  exit(1);
}

}  // namespace

void ExitIfNotOnlyInstance() {
  const char* dir = GetTempDir();
  const char* executable = GetExecName();
  struct stat status;
  if (!dir || !executable || stat(executable, &status) != 0) return;
  lockfile = LockFileName(dir, status);
  for (int attempt = 0; attempt < kLockAttempts; attempt++) {
    int fd;
    switch (TryLock(lockfile, &fd)) {
      case Attempt::kHeld:
        lockfd = fd;
        atexit(DeleteLockFile);
        return;
      case Attempt::kBusy:
        ExitAlreadyStarted();
      case Attempt::kStale:
        continue;
      case Attempt::kUnusable:
        // Not ours (a link, another user's file, a FIFO, a device), or
        // the file system gives no locks: go on without a lock and leave
        // the file alone at exit.
        free(lockfile);
        lockfile = nullptr;
        return;
    }
  }
  // Others kept taking and removing the file: one of them runs.
  ExitAlreadyStarted();
}

void DeleteLockFile() {
  RemoveHeldLockFile();
  int fd = lockfd;
  char* file = lockfile;
  // A handler from here on finds no lock, never a closed descriptor or a
  // freed path.
  lockfd = -1;
  lockfile = nullptr;
  if (fd >= 0) close(fd);  // releases the record lock
  free(file);
}

void RemoveHeldLockFile() {
  // Removed before the lock is released, so that whoever gets the lock next
  // finds the file nameless and tries again with a new one; and only while
  // the name is still this file's. lstat and fstat are async-signal-safe.
  const char* file = lockfile;
  int fd = lockfd;
  if (file && fd >= 0 && NamesFile(file, fd)) unlink(file);
}
