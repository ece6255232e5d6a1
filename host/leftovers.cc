// Marking work directories as held, and removing those left behind.
//
// The mark is a flock(2) lock on a file inside the directory. Such a lock
// belongs to the open file, not to the process, and the descriptor is
// inherited on purpose: a Java installer still running from the tree after
// its launcher was killed keeps the tree held, and a later run leaves it.
// Only when the last holder has ended may the tree go.
//
// The lock alone tells nothing about who made the file: a payload extracted
// into a run that makes no marker (or a file put there any other way) could
// carry one, unlocked, and have that live run's tree swept. So the marker
// also holds a stamp naming the directory it lies in (see MarkerStamp), and
// the sweep takes only a marker whose stamp names the directory it checked.
#include "host/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/tree_delete.h"

const char kWorkDirMarker[] = ".workdir.lock";

namespace {

// The held marker of this run, or -1. Written on the main thread only.
int markFd = -1;

// The marker is made under this name and locked before it takes its own:
// a sweep never finds it unlocked.
const char kDraftMarker[] = ".workdir.lock.new";

// The first line of a marker's stamp.
const char kStampLine[] = "setup work directory\n";

// The stamp of the directory dir (its status), named name: kStampLine, then
// its device, inode and name. A file extracted from an archive holds what
// the archive was built with, before the directory (whose name mkdtemp
// draws) existed.
std::string MarkerStamp(const struct stat& dir, const char* name) {
  char line[64];
  snprintf(line, sizeof line, "%llu %llu ", static_cast<unsigned long long>(dir.st_dev),
           static_cast<unsigned long long>(dir.st_ino));
  return std::string(kStampLine) + line + name + "\n";
}

// Whether the file open at fd holds exactly stamp.
bool HoldsStamp(int fd, const std::string& stamp) {
  char text[512];
  if (stamp.size() >= sizeof text) return false;
  ssize_t got = pread(fd, text, sizeof text, 0);
  return got == static_cast<ssize_t>(stamp.size()) && memcmp(text, stamp.data(), stamp.size()) == 0;
}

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

// A directory of this user's, private, and not a link.
bool IsOwnPrivateDirectory(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0700;
}

// The marker of the directory dirfd (its status dir), named name, locked:
// its descriptor, or -1 when it has none of this user's stamped for it, or
// a live run holds it.
int TakeMarker(int dirfd, const struct stat& dir, const char* name) {
  int fd = openat(dirfd, kWorkDirMarker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      !HoldsStamp(fd, MarkerStamp(dir, name)) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Deletes the entry name of tmp, open as tmpfd, when it is a work directory
// left behind. It is checked through a descriptor of its own, and the tree
// deleted is the one held open: a name replaced since it was looked at
// leads to nothing that the deletion follows. The marker stays locked until
// the tree is gone.
void RemoveIfLeftBehind(int tmpfd, const char* name) {
  int dirfd = openat(tmpfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirfd < 0) return;
  struct stat st;
  int marker = fstat(dirfd, &st) == 0 && IsOwnPrivateDirectory(st) ? TakeMarker(dirfd, st, name) : -1;
  if (marker >= 0) {
    DeleteHeldTreeAt(tmpfd, name, dirfd);
    close(marker);
  }
  close(dirfd);
}

// The names in tmp (open as tmpfd) that a work directory of prefix may
// have; read whole before anything is deleted, as removals while a listing
// is read may make it skip entries.
std::vector<std::string> CandidateNames(int tmpfd, const char* prefix) {
  std::vector<std::string> names;
  // A listing of its own: the stream takes its descriptor and offset.
  int fd = openat(tmpfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!dir) {
    if (fd >= 0) close(fd);
    return names;
  }
  while (const struct dirent* entry = readdir(dir))
    if (IsWorkDirectoryName(entry->d_name, prefix)) names.emplace_back(entry->d_name);
  closedir(dir);
  return names;
}

// Makes the marker of the directory dirfd, holding stamp, and locks it
// before it takes its name: its descriptor, or -1 when it could not be made.
int PlaceMarker(int dirfd, const std::string& stamp) {
  // Not close-on-exec: the Java installer holds the mark too (see above).
  int fd = openat(dirfd, kDraftMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  bool placed = flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                write(fd, stamp.data(), stamp.size()) == static_cast<ssize_t>(stamp.size()) &&
                renameat(dirfd, kDraftMarker, dirfd, kWorkDirMarker) == 0;
  if (placed) return fd;
  unlinkat(dirfd, kDraftMarker, 0);
  close(fd);
  return -1;
}

}  // namespace

bool MarkWorkDirectory(const char* dir) {
  int dirfd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirfd < 0) return false;
  struct stat st;
  const char* slash = strrchr(dir, '/');
  int fd = fstat(dirfd, &st) == 0 ? PlaceMarker(dirfd, MarkerStamp(st, slash ? slash + 1 : dir)) : -1;
  close(dirfd);
  if (fd < 0) return false;
  ResetWorkDirectoryMark();
  markFd = fd;
  return true;
}

void SweepLeftoverWorkDirectories(const char* tmp, const char* prefix) {
  int tmpfd = open(tmp, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tmpfd < 0) return;
  for (const std::string& name : CandidateNames(tmpfd, prefix))
    RemoveIfLeftBehind(tmpfd, name.c_str());
  close(tmpfd);
}

void ResetWorkDirectoryMark() {
  if (markFd >= 0) close(markFd);
  markFd = -1;
}
