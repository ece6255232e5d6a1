// Deletion of directory trees relative to directory descriptors.
//
// The tree is walked through directory descriptors (openat, getdents64,
// unlinkat, fstat) with buffers of fixed size on the stack, so that a signal
// handler may delete it: a handler may interrupt the program anywhere,
// inside malloc or stdio among others.
#include "host/tree_delete.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/paths.h"

namespace {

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
  struct stat top;  // its file system, and the check of a way back up through ".."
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

// Whether the directory fd lies on the file system of the top. Every level
// of a walk does, so this compares a directory with the one holding it.
bool OnTheTopsFileSystem(const Walk* walk, int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_dev == walk->top.st_dev;
}

// Deals with one entry of the current level: a directory is opened (never
// through a link) and returned, to be walked; anything else is removed
// unless excluded. A directory of another file system is left as it is:
// a mount point's tree is not the walk's to delete, and its mount point
// cannot be removed. -1 when there is nothing to walk.
int Visit(Walk* walk, const char* name, unsigned char type) {
  Level* level = Current(walk);
  size_t parent = walk->path->length;
  Append(walk->path, name);
  if (!IsExcluded(walk->path, walk->excludes)) {
    int fd = -1;
    if (type == DT_DIR || type == DT_UNKNOWN)
      fd = openat(level->fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && OnTheTopsFileSystem(walk, fd)) return fd;  // the path keeps name below
    if (fd >= 0)
      close(fd);
    else if (RemoveEntry(level->fd, name))
      walk->removed = true;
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

// Deletes the entries of the directory dir, the entry name of dirfd whose
// path is path, then name while it still leads to dir. Nothing is done to
// a directory whose ".." lies on another file system (a mount point's top);
// when ".." cannot be looked at (no search permission), no entry of dir can
// be reached either, and dir goes only when it is empty.
// Removing entries while a listing is read may make some file systems skip
// others, and a walk never goes back in a listing (a directory it cannot
// empty would be walked again and again): so walks follow one another for
// as long as one removes something.
void DeleteOpenTree(int dirfd, const char* name, int dir, TreePath* path, const char** excludes) {
  struct stat top, up;
  if (fstat(dir, &top) != 0) return;
  if (fstatat(dir, "..", &up, 0) == 0 && up.st_dev != top.st_dev) return;
  while (WalkOnce(dir, top, path, excludes)) {
  }
  struct stat now;
  if (fstatat(dirfd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, top))
    unlinkat(dirfd, name, AT_REMOVEDIR);
}

// The path text, kept while it fits; null is the empty text.
void Start(TreePath* tree, const char* path) {
  tree->length = path ? strlen(path) : 0;
  if (tree->length < sizeof tree->text) memcpy(tree->text, path ? path : "", tree->length + 1);
}

}  // namespace

void DeleteTreeAt(int dirfd, const char* name, const char* path, const char** excludes) {
  TreePath tree;
  Start(&tree, path);
  if (IsExcluded(&tree, excludes)) return;
  int dir = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) {
    RemoveEntry(dirfd, name);
    return;
  }
  DeleteOpenTree(dirfd, name, dir, &tree, excludes);
  close(dir);
}

void DeleteHeldTreeAt(int dirfd, const char* name, int dir) {
  TreePath tree;
  Start(&tree, nullptr);
  DeleteOpenTree(dirfd, name, dir, &tree, nullptr);
}

void DeleteFilesAndDirectories(const char* path, const char** excludes) {
  if (!IsAbsolutePath(path)) return;
  size_t length = strlen(path);
  if (length >= PATH_MAX) return;  // the host takes no such path
  // "dir/" names dir: delete that, and nothing through the "/" (which
  // would follow dir were it a link, and get round an exclusion of dir).
  char named[PATH_MAX];
  memcpy(named, path, length + 1);
  while (length > 0 && named[length - 1] == '/') named[--length] = '\0';
  if (length == 0 || IsDotOrDotDot(strrchr(named, '/') + 1)) return;
  DeleteTreeAt(AT_FDCWD, named, named, excludes);
}
