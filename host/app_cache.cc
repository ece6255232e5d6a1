// The user's cache of applications' trees; the protocol is in the header.
//
// fcntl locks belong to a process and a file: closing any descriptor of the
// file ends them all. So each file is opened once per run, and a run never
// tests the lock of its own stamp.
#include "host/app_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/alloc.h"
#include "host/tmpdir.h"
#include "host/tree_delete.h"

const char kAppStampName[] = ".setup-stamp";

namespace {

const char kAppsDir[] = "setup-apps";
const char kLockName[] = ".lock";
const char kDraftPrefix[] = ".tmp-";
constexpr size_t kMaxIdBytes = 64;
// A stamp is two short lines; anything longer is no stamp of ours.
constexpr size_t kMaxStampBytes = 4096;

bool IsIdByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// A directory of this user's that nobody else may enter.
bool IsOwnPrivate(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// Makes path (mode 0700) unless it is there, and checks that it is a private
// directory of this user's, not a link.
bool MakePrivateDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && IsOwnPrivate(st);
}

// An fcntl lock of type on the whole file fd; wait: until it is granted.
bool LockFile(int fd, short type, bool wait) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  int result;
  do result = fcntl(fd, wait ? F_SETLKW : F_SETLK, &lock);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

std::string StampText(const std::string& digest, const std::string& runtime) {
  return "digest=" + digest + "\nruntime=" + runtime + "\n";
}

// The runtime a stamp's text records, when the text names digest.
bool ReadStamp(int fd, const std::string& digest, std::string* runtime) {
  char text[kMaxStampBytes + 1];
  ssize_t length = pread(fd, text, kMaxStampBytes, 0);
  if (length <= 0) return false;
  text[length] = '\0';
  std::string expected = "digest=" + digest + "\nruntime=";
  if (strncmp(text, expected.c_str(), expected.size()) != 0) return false;
  const char* value = text + expected.size();
  const char* end = strchr(value, '\n');
  if (!end || end[1] != '\0') return false;
  runtime->assign(value, size_t(end - value));
  return true;
}

// Whether fd is still the file at path: a sweep may have removed it, or a
// run put its tree aside, between the open and the lock.
bool StillAt(int fd, const std::string& path) {
  struct stat opened, named;
  return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The names in dir, read whole before anything is removed.
std::vector<std::string> EntryNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (const struct dirent* entry = readdir(d))
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  closedir(d);
  return names;
}

// Removes the entry name of the id directory (open as idFd) unless a live
// run holds its stamp. The tree removed is the one checked, held open,
// with its stamp locked throughout.
void RemoveUnlessHeld(int idFd, const char* name) {
  int dirFd = openat(idFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return;
  struct stat st;
  if (fstat(dirFd, &st) == 0 && IsOwnPrivate(st)) {
    int stamp = openat(dirFd, kAppStampName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (stamp < 0 || LockFile(stamp, F_WRLCK, false)) DeleteHeldTreeAt(idFd, name, dirFd);
    if (stamp >= 0) close(stamp);
  }
  close(dirFd);
}

}  // namespace

std::string AppCacheId(const char* name) {
  std::string id;
  for (size_t i = 0; name[i] && id.size() < kMaxIdBytes; i++)
    id += IsIdByte(name[i]) && (i > 0 || name[i] != '.') ? name[i] : '_';
  return id.empty() ? "app" : id;
}

bool OpenAppCache(const char* id, const std::string& digest, AppCache* cache) {
  char* root = UserCacheDirectory();
  if (!root) return false;
  // The cache directory itself is made as the XDG rules ask, in a parent
  // that exists; then it must be as safe as a temporary directory.
  mkdir(root, 0700);
  DirLimits limits;
  bool usable = root[0] == '/' && TestTempDir(root) == TempDirVerdict::kAccepted &&
                ReadDirLimits(root, &limits) && limits.runsPrograms;
  std::string apps = std::string(root) + "/" + kAppsDir;
  free(root);
  if (!usable || !MakePrivateDirectory(apps)) return false;
  cache->idDir = apps + "/" + id;
  cache->digest = digest;
  cache->tree = cache->idDir + "/" + digest;
  return MakePrivateDirectory(cache->idDir) && access(cache->idDir.c_str(), W_OK) == 0;
}

bool HoldAppTree(AppCache* cache, std::string* runtime) {
  ReleaseAppTree(cache);
  std::string stamp = cache->tree + "/" + kAppStampName;
  // Not close-on-exec: the hold lasts as long as Java runs.
  int fd = open(stamp.c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat tree;
  bool held = lstat(cache->tree.c_str(), &tree) == 0 && IsOwnPrivate(tree) &&
              LockFile(fd, F_RDLCK, false) && StillAt(fd, stamp) &&
              ReadStamp(fd, cache->digest, runtime);
  if (!held) {
    close(fd);
    return false;
  }
  cache->stampFd = fd;
  return true;
}

void ReleaseAppTree(AppCache* cache) {
  if (cache->stampFd >= 0) close(cache->stampFd);
  cache->stampFd = -1;
}

bool LockAppCache(AppCache* cache) {
  std::string path = cache->idDir + "/" + kLockName;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (!LockFile(fd, F_WRLCK, true)) {
    close(fd);
    return false;
  }
  cache->lockFd = fd;
  return true;
}

bool TryLockAppCache(AppCache* cache) {
  std::string path = cache->idDir + "/" + kLockName;
  int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  if (!LockFile(fd, F_WRLCK, false)) {
    close(fd);
    return false;
  }
  cache->lockFd = fd;
  return true;
}

void UnlockAppCache(AppCache* cache) {
  if (cache->lockFd >= 0) close(cache->lockFd);
  cache->lockFd = -1;
}

void SweepAppCache(const AppCache& cache) {
  int idFd = open(cache.idDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (idFd < 0) return;
  for (const std::string& name : EntryNames(cache.idDir))
    if (name != kLockName && name != cache.digest) RemoveUnlessHeld(idFd, name.c_str());
  close(idFd);
}

char* MakeAppDraft(const AppCache& cache) {
  char* draft = StrPrintf("%s/%sXXXXXX", cache.idDir.c_str(), kDraftPrefix);
  if (mkdtemp(draft)) return draft;
  free(draft);
  return nullptr;
}

bool PublishAppDraft(const AppCache& cache, const char* draft, const std::string& runtime) {
  std::string stamp = std::string(draft) + "/" + kAppStampName;
  std::string text = StampText(cache.digest, runtime);
  int fd = open(stamp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
  if (close(fd) != 0) written = false;
  return written && rename(draft, cache.tree.c_str()) == 0;
}

void PutAppTreeAside(AppCache* cache) {
  ReleaseAppTree(cache);
  char* aside = MakeAppDraft(*cache);
  // The empty sibling is replaced by the tree; without one the tree stays.
  if (aside && rename(cache->tree.c_str(), aside) != 0) rmdir(aside);
  free(aside);
}
