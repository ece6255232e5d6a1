// Extraction of an archive's entries into a directory tree.
//
// The calling thread walks the entries in central-directory order and makes
// all that their names take in the tree: the directories, and each file,
// created empty. The files' data is written by a few worker threads, the
// largest entries first. The tree still ends as the serial order makes it:
// - a step that would replace something already there (a file in the way of
//   a directory, a file of the same name) first waits for all writing handed
//   out so far, so that an earlier entry is never overtaken by a later one;
// - after a failed entry the earlier entries are finished, and the files and
//   directories that later entries made are removed again.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "archive/unzip_pool.h"
#include "archive/zip.h"
#include "base/alloc.h"
#include "messages/locale.h"

namespace {

constexpr size_t kInitialPathRoom = 1025;
// More writers than this gain little: the disk and the main thread's pace
// set the limit.
constexpr int kMaxWorkers = 4;

// What the extractions of this process wrote and checked, for one archive
// file and one target directory.
struct Extracted {
  struct stat archive;
  std::string dir;
  std::vector<EntryMark> entries;  // by index
};
Extracted extracted;

// One path buffer for all entries, replaced only when a path needs more.
struct PathBuffer {
  char* text;
  size_t room;
};

// One call of UnzipFiles.
struct Extraction {
  ZipArchive* zip;
  const char* dir;
  size_t dirlen;
  PathBuffer path;
  ExtractPool pool;
  std::vector<std::pair<int, std::string>> made;  // directories made, with their entry
  std::vector<EntryMark> left;                    // what this call wrote, by index
  const std::vector<EntryMark>* earlier;          // what earlier calls wrote here, or null
  bool replaced;  // something already there was replaced: earlier work is not relied on
};

bool SameArchive(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Whether what an earlier call made for entry index is still at path as made.
bool StillThere(const Extraction& x, int index, const char* path) {
  if (!x.earlier || x.replaced || size_t(index) >= x.earlier->size()) return false;
  const EntryMark& was = (*x.earlier)[size_t(index)];
  struct stat st;
  if (!was.there || lstat(path, &st) != 0) return false;
  if (was.dir) return S_ISDIR(st.st_mode);
  EntryMark now = MarkOf(st);
  return S_ISREG(st.st_mode) && now.ino == was.ino && now.size == was.size && now.ctime == was.ctime;
}

int Workers() {
  if (unzipWorkers > 0) return unzipWorkers;
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  return std::clamp(CPU_COUNT(&cpus), 1, kMaxWorkers);
}

// Whether a component of the name is "..", which leads out of the target
// directory. The file system splits at every "/" byte, so this scan does not
// ask the locale where characters begin.
bool LeavesTarget(const char* name) {
  for (const char* p = name;;) {
    const char* end = strchr(p, '/');
    size_t len = end ? size_t(end - p) : strlen(p);
    if (len == 2 && p[0] == '.' && p[1] == '.') return true;
    if (!end) return false;
    p = end + 1;
  }
}

// Before something already there is replaced: waits for the writing handed
// out so far; false when an entry failed.
bool BeforeReplacing(Extraction* x) {
  x->replaced = true;
  return Settle(&x->pool);
}

// Makes every directory on the path from the separator first (the one after
// the target directory) onwards, replacing whatever else is in the way.
// 1 when the path ends with "/" and so names a directory, 0 when it names a
// file, -1 when an earlier entry failed.
int MakeDirectories(Extraction* x, int index, char* path, char* first) {
  for (char* sep = first; sep; sep = _strchr(sep + 1, '/')) {
    *sep = '\0';
    struct stat st;
    // The target directory may be reached through a link; a link below it
    // is removed like any other non-directory instead of being followed.
    int found = sep == first ? stat(path, &st) : lstat(path, &st);
    if (found == 0 && !S_ISDIR(st.st_mode)) {
      if (!BeforeReplacing(x)) return -1;
      remove(path);
    }
    // Fails harmlessly when the directory exists.
    if (mkdir(path, 0700) == 0) x->made.emplace_back(index, path);
    *sep = '/';
    if (sep[1] == '\0') return 1;
  }
  return 0;
}

// The entry's file, new and empty: a descriptor, -1 when it cannot be made,
// -2 when an earlier entry failed.
int CreateFile(Extraction* x, const char* path) {
  // O_NOFOLLOW: a link found there is not followed out of the tree.
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd != -1 || errno != EEXIST) return fd;
  if (!BeforeReplacing(x)) return -2;
  // O_TRUNC: a file already there ends with exactly the entry's bytes.
  return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0700);
}

void FormPath(Extraction* x, const char* name) {
  size_t need = x->dirlen + strlen(name) + 2;
  if (need > x->path.room) {
    free(x->path.text);
    x->path.text = static_cast<char*>(MemAlloc(need));
    x->path.room = need;
  }
  snprintf(x->path.text, need, "%s/%s", x->dir, name);
}

bool Fail(Extraction* x, int index) {
  MarkFailed(&x->pool, index);
  return false;
}

// Makes what the entry takes in the tree and hands out its data; false when
// the extraction ends here (this entry or an earlier one failed).
bool Stage(Extraction* x, int index, ZipEntryInfo* entry) {
  if (LeavesTarget(entry->name)) return Fail(x, index);
  FormPath(x, entry->name);
  char* path = x->path.text;
  if (StillThere(*x, index, path)) {
    x->left[size_t(index)] = (*x->earlier)[size_t(index)];
    return true;
  }
  int kind = MakeDirectories(x, index, path, path + x->dirlen);
  if (kind < 0) return false;
  if (kind == 1) {
    struct stat st;
    if (lstat(path, &st) == 0) x->left[size_t(index)] = MarkOf(st);
    return true;
  }
  int fd = CreateFile(x, path);
  if (fd == -2) return false;
  if (fd == -1) return Fail(x, index);
  HandOut(&x->pool, index, DataOf(x->zip, entry), path, fd);
  return x->pool.failed == INT_MAX;
}

// After entry failed: removes what later entries made, files first, then
// their directories, the deepest first.
void UndoLaterEntries(Extraction* x, int failed) {
  for (const ExtractJob& job : x->pool.jobs) {
    if (job.index > failed) unlink(job.path.c_str());
  }
  for (auto made = x->made.rbegin(); made != x->made.rend(); ++made) {
    if (made->first > failed) rmdir(made->second.c_str());
  }
  for (size_t i = size_t(failed); i < x->left.size(); i++) x->left[i].there = false;
}

// Keeps what this call wrote, for a later call on the same archive file and
// directory.
void Remember(Extraction* x, const struct stat& archive) {
  for (const ExtractJob& job : x->pool.jobs) {
    if (job.state == kJobWritten && job.index < x->pool.failed) x->left[size_t(job.index)] = job.result;
  }
  if (x->earlier) {
    for (size_t i = 0; i < x->left.size(); i++) {
      if (!x->left[i].there && !x->replaced) x->left[i] = extracted.entries[i];
    }
  }
  extracted.archive = archive;
  extracted.dir = x->dir;
  extracted.entries = std::move(x->left);
}

int Extract(Extraction* x, const char* prefix) {
  size_t prefixlen = prefix ? strlen(prefix) : 0;
  for (int i = 0; i < x->zip->total; i++) {
    // An entry the directory lists but whose local header cannot be read
    // is missing from the payload: the extraction is not complete.
    ZipEntryInfo* entry = zipGetNextEntry(x->zip, i);
    if (!entry) {
      MarkFailed(&x->pool, i);
      break;
    }
    bool go = true;
    if (!prefix || strncmp(entry->name, prefix, prefixlen) == 0) go = Stage(x, i, entry);
    zipFreeEntry(x->zip, entry);
    if (!go) break;
  }
  ClosePool(&x->pool);
  int failed = x->pool.failed;
  if (failed != INT_MAX) UndoLaterEntries(x, failed);
  return failed == INT_MAX;
}

}  // namespace

int UnzipFiles(ZipArchive* zip, const char* dir, const char* prefix) {
  if (!zip || !dir) return 0;
  struct stat archive = {};
  fstat(zip->fd, &archive);
  Extraction x;
  x.zip = zip;
  x.dir = dir;
  x.dirlen = strlen(dir);
  x.path = {static_cast<char*>(MemAlloc(kInitialPathRoom)), kInitialPathRoom};
  x.left.assign(size_t(std::max(zip->total, 0)), EntryMark{});
  bool same = extracted.dir == dir && SameArchive(extracted.archive, archive) &&
              extracted.entries.size() == x.left.size();
  x.earlier = same ? &extracted.entries : nullptr;
  x.replaced = false;
  StartPool(&x.pool, Workers());
  int ok = Extract(&x, prefix);
  Remember(&x, archive);
  free(x.path.text);
  return ok;
}
