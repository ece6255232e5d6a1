// Extraction of an archive's entries into a directory tree.
//
// The calling thread walks the entries in central-directory order and makes
// all that their names take in the tree: the directories, and each file
// whose name could meet another's, created empty. The files' data is
// written by a few worker threads, the largest entries first; they make the
// other files themselves. The tree still ends as the serial order makes it:
// - a worker makes a file only in a directory this extraction made, on a
//   file system that tells names apart by case, under a name that no other
//   file there and no directory this extraction made has taken: nothing
//   else can be there, nor come there before it;
// - a directory, or a file given twice, at the name of a file handed out
//   to a worker first waits for all writing handed out so far;
// - a step that would replace something already there (a file in the way of
//   a directory, a file of the same name) first waits for all writing handed
//   out so far, so that an earlier entry is never overtaken by a later one;
// - after a failed entry the earlier entries are finished, and the files and
//   directories that later entries made are removed again.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "archive/unzip_pool.h"
#include "archive/zip.h"
#include "archive/zip_internal.h"
#include "base/alloc.h"
#include "base/signals.h"
#include "messages/locale.h"

namespace {

constexpr size_t kInitialPathRoom = 1025;
// More writers than this gain little for whole files: the disk and the
// main thread's pace set the limit. The chunks of a large entry inflate on
// up to kMaxChunkWorkers.
constexpr int kMaxWorkers = 4;
constexpr int kMaxChunkWorkers = 8;

// What the extractions of this process left in their target directory,
// entry by entry: the next call into the directory of the same spelling,
// from the same archive file, skips the entries still there as left (the
// runtime step extracts package/jre, the whole extraction then writes the
// rest). Nothing here is taken on trust, which is what makes a key as loose
// as the directory's spelling safe, however the tree was reached or changed
// in between:
// - every mark is held against lstat of the entry's path before the entry
//   is skipped (a file's inode, size and change time, a directory's type);
//   anything changed since, or gone, is written again;
// - the first replacement of something already there (a name given twice,
//   an alias through "//", a file in the way of a directory) ends all
//   skipping for the rest of that call, and such a call keeps no earlier
//   marks: the serial order cannot be told from marks any more;
// - a call that replaced something marks each of its files as its place is
//   when the call ends, not as the file was written: a file that a later
//   entry replaced by a directory is marked as that directory, which one
//   call over the whole archive leaves there too (a later call then skips
//   the file, as the directory is still there);
// - a failed call keeps none of its own marks from the failed entry on;
//   what it removed again is gone, so an earlier mark for it fails lstat.
// Only the latest directory is kept. Only the thread inside UnzipWith reads
// or writes it, and calls come one at a time (the workers never see it);
// ResetUnzip forgets it.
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

// One call of UnzipWith.
struct Extraction {
  ZipArchive* zip;
  const char* dir;
  size_t dirlen;
  PathBuffer path;
  PoolHandle pool;
  std::vector<std::pair<int, std::string>> made;  // directories made, with their entry
  std::vector<EntryMark> left;                    // what this call wrote, by index
  const std::vector<EntryMark>* earlier;          // what earlier calls wrote here, or null
  bool replaced;  // something already there was replaced: earlier work is not relied on
  const UnzipOptions* options;  // the caller's, for the call
  bool apart;  // on the thread of an extraction ahead, not the handlers' thread
  UnzipOutcome failure;  // why an entry failed on this thread (the workers keep their own)
  // The deepest directory on the latest entry's path, which this call made
  // or found with every directory above it: the next entries in the same
  // directory make none of those again. Only this call changes the tree
  // under the target, and it never replaces a directory, so those stay.
  std::string known;
  // Where the workers make files (see the top): the names, as Key spells
  // them, of the directories this call made; the hashes of those of the
  // files in them (a hash that two names share only costs a wait); and
  // known, open, when the workers may make its files (null otherwise), for
  // the directory spelt knownOpen.
  std::unordered_set<std::string> madeDirs;
  std::unordered_set<size_t> madeFiles;
  std::shared_ptr<OpenDir> knownDir;
  std::string knownOpen;
};

// The path with its empty and "." components left out: the one spelling of
// every path that names the same place in a tree without links.
std::string Key(const char* path) {
  std::string key;
  for (const char* p = path; *p;) {
    const char* end = strchrnul(p, '/');
    size_t len = size_t(end - p);
    if (len != 0 && !(len == 1 && *p == '.')) key.append(p, len).push_back('/');
    p = *end ? end + 1 : end;
  }
  return key;
}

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

// The workers the options ask for, at most most when they leave it open.
int Workers(const UnzipOptions& options, int most) {
  if (options.workers > 0) return options.workers;
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  return std::clamp(CPU_COUNT(&cpus), 1, most);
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
// out so far.
Settled BeforeReplacing(Extraction* x) {
  x->replaced = true;
  return Settle(x->pool.get());
}

size_t HashOf(const std::string& key) { return std::hash<std::string>{}(key); }

// Before a directory is made at path: when a worker may still have to make
// a file there, waits for the writing handed out so far, after which the
// file is there to be replaced as in the serial order. false: an earlier
// entry failed.
bool AfterFileAt(Extraction* x, const char* path) {
  if (x->madeFiles.empty() || !x->madeFiles.count(HashOf(Key(path)))) return true;
  return Settle(x->pool.get()) == Settled::kAllWritten;
}

// Whether the extraction goes on after an entry.
enum class Staged { kGoOn, kEnd };

// Ends the extraction at entry index, for the reason given.
Staged Fail(Extraction* x, int index, UnzipEnd end, int error = 0, const char* path = nullptr) {
  x->failure = {end, error, path ? path : ""};
  MarkFailed(x->pool.get(), index);
  return Staged::kEnd;
}

// A file or directory the system would not make or write, with its errno.
// In a tree that only this extraction makes, a directory where a file goes,
// or the other way round, comes from the archive's own names: that archive
// is at fault, not the disk.
UnzipOutcome Refusal(int error, const std::string& path) {
  bool clash = error == EISDIR || error == ENOTDIR || error == EEXIST;
  if (clash) return {UnzipEnd::kDamaged, 0, {}};
  return {UnzipEnd::kWriteFailed, error, path};
}

Staged Refuse(Extraction* x, int index, int error, const char* path) {
  UnzipOutcome refusal = Refusal(error, path);
  return Fail(x, index, refusal.end, refusal.error, refusal.path.c_str());
}

// Whether path is a directory, looked at as MakeDirectories does.
bool IsDirectory(const char* path, bool target) {
  struct stat st;
  return (target ? stat(path, &st) : lstat(path, &st)) == 0 && S_ISDIR(st.st_mode);
}

// What an entry's path names once its directories are made.
enum class Place {
  kDirectory,      // the path ends with "/": nothing more to make
  kFile,           // the file is still to be made
  kRefused,        // a directory cannot be made: the entry has failed
  kEarlierFailed,  // an earlier entry failed: the extraction ends
};

// Whether the path up to the separator at n names a directory known to be
// there: known itself or one above it.
bool Known(const Extraction& x, const char* path, size_t n) {
  const std::string& known = x.known;
  return n <= known.size() && (n == known.size() || known[n] == '/') && memcmp(path, known.data(), n) == 0;
}

// How one directory on an entry's path came out.
enum class Component {
  kThere,          // a directory, found or made
  kRefused,        // it cannot be made: the entry has failed
  kEarlierFailed,  // an earlier entry failed: the extraction ends
};

// Makes the directory at path, replacing whatever else is there.
Component MakeDirectory(Extraction* x, int index, const char* path, bool top) {
  struct stat st;
  if (!AfterFileAt(x, path)) return Component::kEarlierFailed;
  // The target directory may be reached through a link; a link below it
  // is removed like any other non-directory instead of being followed.
  int found = top ? stat(path, &st) : lstat(path, &st);
  if (found == 0 && S_ISDIR(st.st_mode)) return Component::kThere;
  if (found == 0) {
    if (BeforeReplacing(x) == Settled::kEntryFailed) return Component::kEarlierFailed;
    remove(path);
  }
  if (mkdir(path, 0700) == 0) {
    x->made.emplace_back(index, path);
    x->madeDirs.insert(Key(path));
    return Component::kThere;
  }
  // Harmless when the directory exists; any other refusal (no room, a name
  // too long) is told here, where its errno is still the true one.
  int error = errno;
  if (IsDirectory(path, top)) return Component::kThere;
  Refuse(x, index, error, path);
  return Component::kRefused;
}

// Makes every directory on the path from the separator first (the one after
// the target directory) onwards, replacing whatever else is in the way;
// those known to be there already are passed by.
Place MakeDirectories(Extraction* x, int index, char* path, char* first) {
  bool known = true;
  for (char* sep = first, *next; sep; sep = next) {
    next = _strchr(sep + 1, '/');
    size_t n = size_t(sep - path);
    known = known && Known(*x, path, n);
    if (!known) {
      *sep = '\0';
      Component made = MakeDirectory(x, index, path, sep == first);
      *sep = '/';
      if (made == Component::kEarlierFailed) return Place::kEarlierFailed;
      if (made == Component::kRefused) {
        x->known.clear();
        return Place::kRefused;
      }
    }
    if (!next) {  // the last: the entry's own directory, or the entry itself
      x->known.assign(path, n);
      if (sep[1] == '\0') return Place::kDirectory;
    }
  }
  return Place::kFile;
}

// What became of an entry's file.
enum class Created {
  kMade,           // *fd is open on it, new and empty; or -1, for a worker to make
  kRefused,        // it cannot be made (*error says why): the entry fails
  kEarlierFailed,  // an earlier entry failed: the extraction ends
};

Created CreateFile(Extraction* x, const char* path, int* fd, int* error) {
  // O_NOFOLLOW: a link found there is not followed out of the tree.
  *fd = OpenOutput(AT_FDCWD, path, O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
  if (*fd == -1 && errno == EEXIST) {
    if (BeforeReplacing(x) == Settled::kEntryFailed) return Created::kEarlierFailed;
    // O_TRUNC: a file already there ends with exactly the entry's bytes.
    *fd = OpenOutput(AT_FDCWD, path, O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  }
  *error = errno;
  return *fd == -1 ? Created::kRefused : Created::kMade;
}

// Gives a file just made the mode its entry records, when recorded modes
// are kept: set on the descriptor, so that the umask neither narrows nor
// widens it. 0, or the errno of the refusal, the descriptor then closed.
int KeepRecordedMode(const Extraction& x, int fd, const ZipEntryInfo* entry) {
  if (!x.options->recordedModes || fchmod(fd, entry->mode) == 0) return 0;
  int error = errno;
  close(fd);
  return error;
}

// Whether the file system of the directory open on dir tells names apart
// by case: a probe made there is not found under another case.
bool TellsCaseApart(int dir) {
  int fd = openat(dir, "case-probe", O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd == -1) return false;
  close(fd);
  struct stat st;
  bool apart = fstatat(dir, "CASE-PROBE", &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
  unlinkat(dir, "case-probe", 0);
  return apart;
}

// The directory of the latest entry, open, when the workers may make its
// files (see the top); else null.
std::shared_ptr<OpenDir> DirForWorkers(Extraction* x) {
  if (x->knownOpen == x->known && !x->known.empty()) return x->knownDir;
  x->knownOpen = x->known;
  x->knownDir = nullptr;
  if (!HasWorkers(x->pool.get()) || !x->madeDirs.count(Key(x->known.c_str()))) return nullptr;
  int fd = open(x->known.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd == -1) return nullptr;
  auto dir = std::make_shared<OpenDir>(fd);
  if (TellsCaseApart(fd)) x->knownDir = dir;
  return x->knownDir;
}

// Where the file of entry at path comes from: made by a worker when nothing
// else can meet its name, else made here as in the serial order.
Created FileFor(Extraction* x, const ZipEntryInfo* entry, const char* path, JobFile* file, int* error) {
  std::shared_ptr<OpenDir> dir = DirForWorkers(x);
  std::string key = Key(path);
  if (dir && !x->madeDirs.count(key) && x->madeFiles.insert(HashOf(key)).second) {
    *file = {-1, std::move(dir), x->options->recordedModes ? int(entry->mode) : -1};
    return Created::kMade;
  }
  // Given twice: the worker's file must be there before it is replaced.
  if (dir && Settle(x->pool.get()) == Settled::kEntryFailed) return Created::kEarlierFailed;
  Created created = CreateFile(x, path, &file->fd, error);
  if (created == Created::kMade && (*error = KeepRecordedMode(*x, file->fd, entry)) != 0) return Created::kRefused;
  return created;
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

// Makes what the entry takes in the tree and hands out its data; the
// extraction ends when this entry or an earlier one failed, or a stop came.
Staged Stage(Extraction* x, int index, ZipEntryInfo* entry) {
  if (Stopped()) return Fail(x, index, UnzipEnd::kStopped);
  if (LeavesTarget(entry->name)) return Fail(x, index, UnzipEnd::kDamaged);
  FormPath(x, entry->name);
  char* path = x->path.text;
  if (StillThere(*x, index, path)) {
    x->left[size_t(index)] = (*x->earlier)[size_t(index)];
    return Staged::kGoOn;
  }
  Place place = MakeDirectories(x, index, path, path + x->dirlen);
  if (place == Place::kEarlierFailed || place == Place::kRefused) return Staged::kEnd;
  if (place == Place::kDirectory) {
    struct stat st;
    if (lstat(path, &st) == 0) x->left[size_t(index)] = MarkOf(st);
    return Staged::kGoOn;
  }
  JobFile file = {-1, nullptr, -1};
  int error;
  Created created = FileFor(x, entry, path, &file, &error);
  if (created == Created::kEarlierFailed) return Staged::kEnd;
  if (created == Created::kRefused) return Refuse(x, index, error, path);
  HandOut(x->pool.get(), index, DataOf(x->zip, entry), zipEntryChunks(x->zip, index, entry), path, std::move(file));
  return FirstFailed(x->pool.get()) == INT_MAX ? Staged::kGoOn : Staged::kEnd;
}

// Stage on a thread apart from the handlers' (the stop's rule in
// unzip_pool.cc): counted as a writer while it makes anything.
Staged StageApart(Extraction* x, int index, ZipEntryInfo* entry) {
  if (!EnterWriting()) return Fail(x, index, UnzipEnd::kStopped);
  Staged staged = Stage(x, index, entry);
  LeaveWriting();
  return staged;
}

// An extraction ahead that is dropped ends as if its first entry failed
// before it was made: the undo then takes away all it made.
constexpr int kBeforeAll = -1;

// The caller's word to the extraction ahead, which waits for it once its
// workers are joined: the call that asks for the whole archive claims what
// it made, any other drops it. dropAhead tells the same to its walk, which
// then ends at once.
enum class Verdict { kPending, kClaimed, kDropped };
std::mutex verdictMutex;
std::condition_variable verdictGiven;
Verdict verdict = Verdict::kPending;
std::atomic<bool> dropAhead{false};

bool AwaitDropped() {
  std::unique_lock<std::mutex> lock(verdictMutex);
  verdictGiven.wait(lock, [] { return verdict != Verdict::kPending; });
  return verdict == Verdict::kDropped;
}

void Give(Verdict given) {
  {
    std::lock_guard<std::mutex> lock(verdictMutex);
    verdict = given;
  }
  if (given == Verdict::kDropped) dropAhead = true;
  verdictGiven.notify_all();
}

// After entry failed (or kBeforeAll), with the workers joined: removes what
// later entries made, files first, then their directories, the deepest
// first.
void UndoLaterEntries(Extraction* x, int failed) {
  for (const ExtractJob& job : Jobs(x->pool.get())) {
    if (job.index > failed) unlink(job.path.c_str());
  }
  for (auto made = x->made.rbegin(); made != x->made.rend(); ++made) {
    if (made->first > failed) rmdir(made->second.c_str());
  }
  for (size_t i = size_t(std::max(failed, 0)); i < x->left.size(); i++) x->left[i].there = false;
}

// What is at a written file's place now: the file as written, what a later
// entry of the same call made there instead (a directory), or nothing.
EntryMark PlaceNow(const ExtractJob& job) {
  struct stat st;
  if (lstat(job.path.c_str(), &st) != 0) return EntryMark{};
  EntryMark now = MarkOf(st);
  if (now.dir) return now;
  bool same = S_ISREG(st.st_mode) && now.ino == job.result.ino && now.size == job.result.size &&
              now.ctime == job.result.ctime;
  return same ? job.result : EntryMark{};
}

// Keeps what this call wrote, for a later call on the same archive file and
// directory; with the workers joined.
void Remember(Extraction* x, const struct stat& archive) {
  int failed = FirstFailed(x->pool.get());
  for (const ExtractJob& job : Jobs(x->pool.get())) {
    if (job.state != kJobWritten || job.index >= failed) continue;
    // Without a replacement no later entry touched the file.
    x->left[size_t(job.index)] = x->replaced ? PlaceNow(job) : job.result;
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

// Why entry failed, with the workers joined: how its writing ended when it
// was handed out, else what this thread found.
UnzipOutcome OutcomeAt(const Extraction& x, int failed) {
  for (const ExtractJob& job : Jobs(x.pool.get())) {
    if (job.index != failed || job.state != kJobFailed) continue;
    switch (job.end) {
      case Written::kBadData: return {UnzipEnd::kDamaged, 0, {}};
      case Written::kOutputFailed: return Refusal(job.error, job.path);
      case Written::kWhole:
      case Written::kStopped: return {UnzipEnd::kStopped, 0, {}};
    }
  }
  return x.failure;
}

UnzipOutcome Extract(Extraction* x, const char* prefix) {
  size_t prefixlen = prefix ? strlen(prefix) : 0;
  for (int i = 0; i < x->zip->total; i++) {
    // An entry outside the prefix is passed by on its central name, its
    // local header unread, unless that header is the first one missing.
    if (prefix && i < x->zip->readable && zipNameLacksPrefix(x->zip, i, prefix)) continue;
    // An entry the directory lists but whose local header cannot be read
    // is missing from the payload: the extraction is not complete.
    if (x->apart && dropAhead) {
      Fail(x, kBeforeAll, UnzipEnd::kStopped);
      break;
    }
    ZipEntryInfo* entry = zipGetNextEntry(x->zip, i);
    if (!entry) {
      Fail(x, i, UnzipEnd::kDamaged);
      break;
    }
    Staged staged = Staged::kGoOn;
    if (!prefix || strncmp(entry->name, prefix, prefixlen) == 0)
      staged = x->apart ? StageApart(x, i, entry) : Stage(x, i, entry);
    zipFreeEntry(x->zip, entry);
    if (staged == Staged::kEnd) break;
  }
  ClosePool(x->pool.get());
  if (x->apart && AwaitDropped()) Fail(x, kBeforeAll, UnzipEnd::kStopped);
  int failed = FirstFailed(x->pool.get());
  if (failed == INT_MAX) return {UnzipEnd::kExtracted, 0, {}};
  UnzipOutcome outcome = OutcomeAt(*x, failed);
  // After a stop the tree is the handlers' to delete.
  if (!Stopped()) UndoLaterEntries(x, failed);
  return outcome;
}

UnzipOutcome ExtractCall(ZipArchive* zip, const char* dir, const char* prefix, const UnzipOptions& options,
                         bool apart) {
  if (!zip || !dir) return {UnzipEnd::kNotTried, 0, {}};
  if (Stopped()) return {UnzipEnd::kStopped, 0, {}};
  struct stat archive = {};
  fstat(zip->fd, &archive);
  Extraction x;
  x.options = &options;
  x.apart = apart;
  x.zip = zip;
  x.dir = dir;
  x.dirlen = strlen(dir);
  x.path = {static_cast<char*>(MemAlloc(kInitialPathRoom)), kInitialPathRoom};
  x.left.assign(size_t(std::max(zip->total, 0)), EntryMark{});
  bool same = extracted.dir == dir && SameArchive(extracted.archive, archive) &&
              extracted.entries.size() == x.left.size();
  x.earlier = same ? &extracted.entries : nullptr;
  x.replaced = false;
  x.failure = {UnzipEnd::kExtracted, 0, {}};
  x.pool = StartPool(Workers(options, kMaxWorkers), Workers(options, kMaxChunkWorkers));
  UnzipOutcome outcome = Extract(&x, prefix);
  Remember(&x, archive);
  free(x.path.text);
  return outcome;
}

// The extraction ahead (UnzipOptions::restAhead), at most one: the whole
// archive on a thread of its own, every signal blocked there, after the
// call for a prefix. Only the thread that calls UnzipWith touches this;
// the ahead's thread reads it before its call and writes outcome, which is
// read after the join.
struct Ahead {
  bool running = false;
  pthread_t thread;
  ZipArchive* zip;  // held by a reference of its own until the join
  std::string dir;
  UnzipOptions options;
  UnzipOutcome outcome;
};
Ahead ahead;

void* ExtractAhead(void*) {
  ahead.outcome = ExtractCall(ahead.zip, ahead.dir.c_str(), nullptr, ahead.options, true);
  return nullptr;
}

// Without workers the ahead would write on its own thread, outside the
// stop's rule: the next call then extracts the rest as before.
void StartAhead(ZipArchive* zip, const char* dir, const UnzipOptions& options) {
  if (!options.restAhead || Workers(options, kMaxWorkers) < 2 || Stopped()) return;
  zip->refs++;
  ahead.zip = zip;
  ahead.dir = dir;
  ahead.options = options;
  verdict = Verdict::kPending;
  dropAhead = false;
  AllSignalsBlocked blocked;
  ahead.running = pthread_create(&ahead.thread, nullptr, ExtractAhead, nullptr) == 0;
  if (!ahead.running) zipClose(zip);
}

UnzipOutcome JoinAhead(Verdict given) {
  Give(given);
  pthread_join(ahead.thread, nullptr);
  ahead.running = false;
  zipClose(ahead.zip);
  return ahead.outcome;
}

bool IsAheadOf(ZipArchive* zip, const char* dir, const char* prefix, const UnzipOptions& options) {
  return zip == ahead.zip && dir && ahead.dir == dir && !prefix &&
         options.recordedModes == ahead.options.recordedModes && options.workers == ahead.options.workers;
}

}  // namespace

void ResetUnzip() {
  DropUnzipAhead();
  extracted = Extracted{};
}

void DropUnzipAhead() {
  if (ahead.running) JoinAhead(Verdict::kDropped);
}

UnzipOutcome UnzipWith(ZipArchive* zip, const char* dir, const char* prefix, const UnzipOptions& options) {
  if (ahead.running && IsAheadOf(zip, dir, prefix, options)) return JoinAhead(Verdict::kClaimed);
  DropUnzipAhead();
  UnzipOutcome outcome = ExtractCall(zip, dir, prefix, options, false);
  if (prefix && outcome.end == UnzipEnd::kExtracted) StartAhead(zip, dir, options);
  return outcome;
}

int UnzipFiles(ZipArchive* zip, const char* dir, const char* prefix) {
  return UnzipWith(zip, dir, prefix, UnzipOptions{}).end == UnzipEnd::kExtracted;
}
