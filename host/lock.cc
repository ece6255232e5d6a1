// The per-user, per-executable single-instance lock.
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
#include "profile/profile.h"
#include "ui/report.h"

char* lockfile = nullptr;
int lockfd = -1;

namespace {

// tmpdir/title.device.inode.euid: one name per executable file (hard links
// included), user and title language.
char* LockFileName(const char* dir, const struct stat& executable) {
  unsigned long device = executable.st_dev;
  unsigned long long inode = executable.st_ino;
  unsigned long user = geteuid();
  return StrPrintf("%s/%s.%lu.%llu.%lu", dir, GetTitle(), device, inode, user);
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

// Only a plain file of this user with no other name can serve: another
// user's file could be locked by them to keep this launcher out, and a
// device or FIFO is not a lock file at all.
bool IsOwnLockFile(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1;
}

[[noreturn]] void ExitAlreadyStarted() {
  char* key = GetMessageKeyPrefix("already_started");
  ReportError(key);
  free(key);
  // No exit handler is registered: the other launcher's file stays.
  close(lockfd);
  lockfd = -1;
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
  // Never truncates, never follows a link planted at the name, and never
  // waits for a FIFO's reader or a device.
  lockfd = open(lockfile, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (lockfd >= 0 && !IsOwnLockFile(lockfd)) {
    close(lockfd);
    lockfd = -1;
  }
  if (lockfd < 0) {
    // The file is not ours (a link, another user's file, a FIFO, a
    // device): go on without a lock and leave it alone at exit.
    free(lockfile);
    lockfile = nullptr;
    return;
  }
  // Linux reports a lock held elsewhere with EAGAIN or EACCES.
  if (LockWholeFile(lockfd) != 0 && (errno == EAGAIN || errno == EACCES)) ExitAlreadyStarted();
  // Locked, or the lock failed otherwise: either way the file is removed at exit.
  atexit(DeleteLockFile);
}

void DeleteLockFile() {
  if (lockfd >= 0) {
    close(lockfd);  // releases the record lock
    lockfd = -1;
  }
  if (lockfile) {
    remove(lockfile);
    free(lockfile);
    lockfile = nullptr;
  }
}
