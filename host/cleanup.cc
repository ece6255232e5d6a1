// Deletion of the work directory, the cleanup steps and the signal handlers.
//
// A handler may interrupt the program anywhere, inside malloc, stdio or iconv
// among others, so the deletion and the handlers use async-signal-safe calls
// only: the status text is fetched beforehand and written with poll(2) and
// write(2), and the tree is walked through directory descriptors (openat,
// getdents64, unlinkat, fstat) with buffers of fixed size on the stack: no
// path is longer than a name, whatever the depth.
#include "host/cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/signals.h"
#include "host/paths.h"
#include "messages/catalog.h"
#include "profile/profile.h"
#include "ui/output.h"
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

// The group of a child the handlers end, or 0 (SetChildGroup).
volatile sig_atomic_t childGroup = 0;

// The text of the path being deleted, kept for the exclusion list while it
// fits. Exclusions name paths the host accepts, shorter than PATH_MAX, so a
// longer path matches none; only its length is followed then.
struct TreePath {
  char text[PATH_MAX];
  size_t length;
};

// How many directory levels the walk keeps open: deeper ones are closed on
// the way down and opened again through ".." on the way up, so a tree of any
// depth takes this many descriptors at most.
constexpr size_t kOpenLevels = 32;

// A directory being emptied.
struct Level {
  int fd;
  off_t resume;             // where its listing goes on after the walk below
  char name[NAME_MAX + 1];  // its entry in the level above (unused at the top)
};

// One walk down the tree under one directory, the top, with buffers of
// fixed size only. The levels depth - open + 1 to depth are open.
struct Walk {
  Level levels[kOpenLevels];  // level d at levels[d % kOpenLevels]
  size_t depth;
  size_t open;
  struct stat top;  // for the check of a way back up through ".."
  bool removed;     // the walk removed something
  TreePath* path;
  const char** excludes;
};

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool IsExcluded(const TreePath* path, const char** excludes) {
  if (path->length >= sizeof path->text) return false;
  for (; excludes && *excludes; ++excludes)
    if (strcmp(path->text, *excludes) == 0) return true;
  return false;
}

// Appends "/" and name; the text stays as it was once it no longer fits.
void Append(TreePath* path, const char* name) {
  size_t length = strlen(name);
  if (path->length < sizeof path->text && path->length + 1 + length < sizeof path->text) {
    path->text[path->length] = '/';
    memcpy(path->text + path->length + 1, name, length + 1);
  }
  path->length += 1 + length;
}

void Truncate(TreePath* path, size_t length) {
  path->length = length;
  if (length < sizeof path->text) path->text[length] = '\0';
}

// Takes "/" and name off the end. A level found again through ".." under
// a name of another length (it was renamed meanwhile) must not take the
// length below 0.
void Shorten(TreePath* path, const char* name) {
  size_t length = 1 + strlen(name);
  Truncate(path, path->length > length ? path->length - length : 0);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Level* At(Walk* walk, size_t depth) { return &walk->levels[depth % kOpenLevels]; }

Level* Current(Walk* walk) { return At(walk, walk->depth); }

// Removes a file or link of dirfd, else a directory that could not be
// listed (which goes only when empty), as remove() does. True when gone.
bool RemoveEntry(int dirfd, const char* name) {
  if (unlinkat(dirfd, name, 0) == 0) return true;
  return errno == EISDIR && unlinkat(dirfd, name, AT_REMOVEDIR) == 0;
}

// Enters the directory fd, entry name of the current level. The oldest open
// level is closed when every slot is taken.
void Descend(Walk* walk, int fd, const char* name) {
  if (walk->open == kOpenLevels)
    close(At(walk, walk->depth + 1)->fd);
  else
    ++walk->open;
  Level* level = At(walk, ++walk->depth);
  level->fd = fd;
  level->resume = 0;
  memcpy(level->name, name, strlen(name) + 1);
}

// Deals with one entry of the current level: a directory is opened (never
// through a link) and returned, to be walked; anything else is removed
// unless excluded. -1 when there is nothing to walk.
int Visit(Walk* walk, const char* name, unsigned char type) {
  Level* level = Current(walk);
  size_t parent = walk->path->length;
  Append(walk->path, name);
  if (!IsExcluded(walk->path, walk->excludes)) {
    if (type == DT_DIR || type == DT_UNKNOWN) {
      int fd = openat(level->fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) return fd;  // the path keeps name while the walk is below
    }
    if (RemoveEntry(level->fd, name)) walk->removed = true;
  }
  Truncate(walk->path, parent);
  return -1;
}

// Lists the current level from where it stopped, removing what is not a
// directory, and descends into the first directory met. False when the
// listing is over.
bool DescendOrFinish(Walk* walk) {
  Level* level = Current(walk);
  alignas(struct dirent64) char buffer[1024];
  if (lseek(level->fd, level->resume, SEEK_SET) < 0) return false;
  ssize_t filled;
  while ((filled = getdents64(level->fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < filled;) {
      const struct dirent64* entry = reinterpret_cast<struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (IsDotOrDotDot(entry->d_name)) continue;
      int fd = Visit(walk, entry->d_name, entry->d_type);
      if (fd >= 0) {
        level->resume = entry->d_off;
        Descend(walk, fd, entry->d_name);
        return true;
      }
    }
  }
  return false;
}

// Finds the entry of directory dirfd that is the file child: its name and
// the listing offset after it.
bool FindEntry(int dirfd, const struct stat& child, char* name, off_t* resume) {
  alignas(struct dirent64) char buffer[1024];
  if (lseek(dirfd, 0, SEEK_SET) < 0) return false;
  ssize_t filled;
  while ((filled = getdents64(dirfd, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < filled;) {
      const struct dirent64* entry = reinterpret_cast<struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      struct stat st;
      if (entry->d_ino == child.st_ino && !IsDotOrDotDot(entry->d_name) &&
          fstatat(dirfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, child)) {
        memcpy(name, entry->d_name, strlen(entry->d_name) + 1);
        *resume = entry->d_off;
        return true;
      }
    }
  }
  return false;
}

// Opens level depth - 1 again as the parent of level depth: the directory
// its ".." leads to, which must hold it as an entry (that entry gives its
// name and the place where the listing goes on).
bool OpenParent(Walk* walk, size_t depth) {
  Level* level = At(walk, depth);
  Level* parent = At(walk, depth - 1);
  struct stat child;
  if (fstat(level->fd, &child) != 0) return false;
  int fd = openat(level->fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (!FindEntry(fd, child, level->name, &parent->resume)) {
    close(fd);
    return false;
  }
  parent->fd = fd;
  return true;
}

// Whether climbing depth levels up through ".." from fd ends on the top: a
// directory has one parent, so then fd lies in the tree at that depth.
bool LeadsToTheTop(const Walk* walk, int fd, size_t depth) {
  int at = fd;
  for (; depth > 0 && at >= 0; --depth) {
    int up = openat(at, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at != fd) close(at);
    at = up;
  }
  struct stat st;
  bool top = at >= 0 && fstat(at, &st) == 0 && SameFile(st, walk->top);
  if (at != fd && at >= 0) close(at);
  return top;
}

// Opens again the levels above the current one, the only one open, as many
// as there are slots. A directory moved out of the tree meanwhile leads
// elsewhere by "..", where nothing may be deleted: so the levels are used
// only when the climb goes on from the highest of them to the top itself.
bool Reopen(Walk* walk) {
  const size_t bottom = walk->depth;
  const size_t highest = bottom > kOpenLevels - 1 ? bottom - (kOpenLevels - 1) : 0;
  size_t depth = bottom;
  while (depth > highest && OpenParent(walk, depth)) --depth;
  bool sound = depth == highest && LeadsToTheTop(walk, At(walk, highest)->fd, highest);
  if (sound)
    walk->open = bottom - highest + 1;
  else
    for (size_t d = depth; d < bottom; ++d) close(At(walk, d)->fd);
  return sound;
}

// Leaves the current level, which is as empty as it will get, and removes
// it from the level above. False when the way up is not sound.
bool Ascend(Walk* walk) {
  if (walk->open == 1 && !Reopen(walk)) return false;
  Level* done = Current(walk);
  Level* parent = At(walk, walk->depth - 1);
  close(done->fd);
  --walk->open;
  --walk->depth;
  if (unlinkat(parent->fd, done->name, AT_REMOVEDIR) == 0) walk->removed = true;
  Shorten(walk->path, done->name);
  return true;
}

// One walk depth-first, children before their directory, from the top fd
// (which stays open); true when it removed something.
bool WalkOnce(int fd, const struct stat& top, TreePath* path, const char** excludes) {
  Walk walk;
  walk.levels[0] = {fcntl(fd, F_DUPFD_CLOEXEC, 0), 0, {}};
  if (walk.levels[0].fd < 0) return false;
  const size_t topLength = path->length;
  walk.depth = 0;
  walk.open = 1;
  walk.top = top;
  walk.removed = false;
  walk.path = path;
  walk.excludes = excludes;
  while (DescendOrFinish(&walk) || (walk.depth > 0 && Ascend(&walk))) {
  }
  for (size_t d = walk.depth; walk.open > 0; --d, --walk.open) close(At(&walk, d)->fd);
  Truncate(path, topLength);  // a walk that found no sound way up ends below
  return walk.removed;
}

// Deletes every entry of the open directory fd, whose path is path.
// Removing entries while a listing is read may make some file systems skip
// others, and a walk never goes back in a listing (a directory it cannot
// empty would be walked again and again): so walks follow one another for
// as long as one removes something.
void EmptyDirectory(int fd, TreePath* path, const char** excludes) {
  struct stat top;
  if (fstat(fd, &top) != 0) return;
  while (WalkOnce(fd, top, path, excludes)) {
  }
}

// Deletes name in dirfd: a directory's entries first, then the directory; a
// link is removed itself, never followed.
void RemoveTree(int dirfd, const char* name, TreePath* path, const char** excludes) {
  int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    EmptyDirectory(fd, path, excludes);
    close(fd);
    unlinkat(dirfd, name, AT_REMOVEDIR);
    return;
  }
  RemoveEntry(dirfd, name);
}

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

void DeleteFilesAndDirectories(const char* path, const char** excludes) {
  if (!IsAbsolutePath(path)) return;
  const char* last = strrchr(path, '/') + 1;
  if (IsDotOrDotDot(last)) return;
  TreePath tree;
  tree.length = strlen(path);
  if (tree.length >= sizeof tree.text) return;  // the host takes no such path
  memcpy(tree.text, path, tree.length + 1);
  if (*last == '\0') {
    // "dir/" names dir: delete that, and nothing through the "/" (which
    // would follow dir were it a link, and get round an exclusion of dir).
    Truncate(&tree, tree.length - 1);
    DeleteFilesAndDirectories(tree.text, excludes);
    return;
  }
  if (!IsExcluded(&tree, excludes)) RemoveTree(AT_FDCWD, path, &tree, excludes);
}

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
