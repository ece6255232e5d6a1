// Deletion of a work directory on a few threads at once.
//
// Each thread deletes whole top-level directories through the walker
// (DeleteTreeAt relative to the top's descriptor), one after another; what
// is left, the top-level files and the top itself, goes by the serial walk
// after the join, which also deletes whatever the threads could not.
#include "host/threaded_delete.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "base/signals.h"
#include "host/tree_delete.h"

namespace {

// Each walk holds at most 35 descriptors: four threads take 140 beside the
// top's, well within the smallest usual limit of 1024.
constexpr int kMaxThreads = 4;

// The top-level directories of one tree and the next one to take; the
// threads only read the rest.
struct TopLevel {
  int fd;  // the top
  std::vector<std::string> dirs;
  std::atomic<size_t> next{0};
};

void* DeleteSome(void* arg) {
  auto* top = static_cast<TopLevel*>(arg);
  for (size_t i; (i = top->next++) < top->dirs.size();) DeleteTreeAt(top->fd, top->dirs[i].c_str(), nullptr, nullptr);
  return nullptr;
}

bool IsDirectoryEntry(int fd, const struct dirent* entry) {
  if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
  struct stat st;
  return fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// The names of the directories directly under the top.
std::vector<std::string> Directories(int fd) {
  std::vector<std::string> dirs;
  int listed = fcntl(fd, F_DUPFD_CLOEXEC, 0);  // the listing's own, which closedir closes
  DIR* d = listed >= 0 ? fdopendir(listed) : nullptr;
  if (!d) {
    if (listed >= 0) close(listed);
    return dirs;
  }
  while (struct dirent* entry = readdir(d)) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && IsDirectoryEntry(fd, entry)) dirs.push_back(name);
  }
  closedir(d);
  return dirs;
}

int Threads(size_t dirs) {
  cpu_set_t cpus;
  int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  return int(std::min<size_t>(size_t(std::min(cores, kMaxThreads)), dirs));
}

// The top at path, open, when the serial walk would enter it: a directory
// named plainly (absolute, without a trailing "/" that would follow a link,
// nor "." or ".." last) and no mount point; else -1.
int OpenTop(const char* path) {
  const char* last = strrchr(path, '/');
  if (path[0] != '/' || !last[1] || strcmp(last + 1, ".") == 0 || strcmp(last + 1, "..") == 0) return -1;
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat top, up;
  if (fd >= 0 && (fstat(fd, &top) != 0 || fstatat(fd, "..", &up, 0) != 0 || up.st_dev != top.st_dev)) {
    close(fd);
    fd = -1;
  }
  return fd;
}

// Deletes the top-level directories of the top open as fd, on threads.
void DeleteDirectoriesOf(int fd) {
  TopLevel top;
  top.fd = fd;
  top.dirs = Directories(fd);
  int count = Threads(top.dirs.size());
  if (count < 2) return;  // the serial walk alone is as fast
  std::vector<pthread_t> threads;
  {
    // Signals reach the main thread only, whose handlers delete the tree
    // themselves (the walks tolerate one another).
    AllSignalsBlocked blocked;
    for (int i = 0; i < count; i++) {
      pthread_t thread;
      if (pthread_create(&thread, nullptr, DeleteSome, &top) != 0) break;
      threads.push_back(thread);
    }
  }
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
}

}  // namespace

void DeleteTreeOnThreads(const char* path) {
  int fd = OpenTop(path);
  if (fd >= 0) {
    DeleteDirectoriesOf(fd);
    close(fd);
  }
  DeleteFilesAndDirectories(path, nullptr);
}
