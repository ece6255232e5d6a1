// Marking work directories as held, and removing those left behind.
//
// The mark is a flock(2) lock on a file inside the directory. Such a lock
// belongs to the open file, not to the process, and the descriptor is
// inherited on purpose: a Java installer still running from the tree after
// its launcher was killed keeps the tree held, and a later run leaves it.
// Only when the last holder has ended may the tree go.
#include "host/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "host/cleanup.h"
#include "host/paths.h"

const char kWorkDirMarker[] = ".workdir.lock";

namespace {

// The held marker of this run, or -1. Written on the main thread only.
int markFd = -1;

// The marker is made under this name and locked before it takes its own:
// a sweep never finds it unlocked.
const char kDraftMarker[] = ".workdir.lock.new";

// The letters and digits mkdtemp puts after the prefix.
constexpr size_t kUniqueChars = 6;
const char kUniqueSet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool IsWorkDirectoryName(const char* name, const char* prefix) {
  size_t length = strlen(prefix);
  if (strncmp(name, prefix, length) != 0 || strlen(name) != length + kUniqueChars) return false;
  // Counted in bytes, of ASCII letters and digits, whatever the locale.
  const char* unique = name + length;
  return strspn(unique, kUniqueSet) == kUniqueChars;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A directory of this user's, private, and not a link.
bool IsOwnPrivateDirectory(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0700;
}

// The marker of the directory dirfd, locked: its descriptor, or -1 when it
// has none of this user's, or a live run holds it.
int TakeMarker(int dirfd) {
  int fd = openat(dirfd, kWorkDirMarker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Deletes the tree at path when it is a work directory left behind.
void RemoveIfLeftBehind(const char* path) {
  struct stat before;
  if (lstat(path, &before) != 0 || !IsOwnPrivateDirectory(before)) return;
  int dirfd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirfd < 0) return;
  struct stat opened;
  int marker = fstat(dirfd, &opened) == 0 && SameFile(opened, before) ? TakeMarker(dirfd) : -1;
  // The name must still lead to the directory whose marker is held: it may
  // have been replaced since it was looked at.
  struct stat now;
  if (marker >= 0 && lstat(path, &now) == 0 && SameFile(now, before))
    DeleteFilesAndDirectories(path, nullptr);
  if (marker >= 0) close(marker);  // after the deletion: held until it is done
  close(dirfd);
}

// The names in tmp that a work directory of prefix may have; read whole
// before anything is deleted, as removals while a listing is read may make
// it skip entries.
std::vector<std::string> CandidateNames(const char* tmp, const char* prefix) {
  std::vector<std::string> names;
  DIR* dir = opendir(tmp);
  if (!dir) return names;
  while (const struct dirent* entry = readdir(dir))
    if (IsWorkDirectoryName(entry->d_name, prefix)) names.emplace_back(entry->d_name);
  closedir(dir);
  return names;
}

}  // namespace

bool MarkWorkDirectory(const char* dir) {
  int dirfd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirfd < 0) return false;
  // Not close-on-exec: the Java installer holds the mark too (see above).
  int fd = openat(dirfd, kDraftMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  bool marked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                renameat(dirfd, kDraftMarker, dirfd, kWorkDirMarker) == 0;
  if (!marked && fd >= 0) {
    unlinkat(dirfd, kDraftMarker, 0);
    close(fd);
  }
  close(dirfd);
  if (!marked) return false;
  ResetWorkDirectoryMark();
  markFd = fd;
  return true;
}

void SweepLeftoverWorkDirectories(const char* tmp, const char* prefix) {
  for (const std::string& name : CandidateNames(tmp, prefix)) {
    char* path = Resolve(tmp, name.c_str());
    RemoveIfLeftBehind(path);
    free(path);
  }
}

void ResetWorkDirectoryMark() {
  if (markFd >= 0) close(markFd);
  markFd = -1;
}
