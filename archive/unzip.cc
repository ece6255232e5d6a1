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
// A call for a prefix with the rest ahead walks the prefix's entries, then
// hands the same extraction, its pool still writing, to a thread of its
// own that walks the rest in central-directory order, taking the prefix's
// entries as there (as marks of an earlier call would be) until it
// replaces something itself; the call returns once the prefix's data is
// written, which the workers take before the rest's. What is later than a
// failure is later in the order walked. The rest ends by the verdict of
// the thread that calls the extractions: claimed, its outcome is the next
// call's; dropped, it removes all the rest made, the prefix's entries kept.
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

// One call of UnzipWith, or of one for a prefix and the rest of the archive
// ahead.
struct Extraction {
  ZipArchive* zip;
  std::string dir;
  PathBuffer path;
  PoolHandle pool;
  // Each entry made room for, in the order walked, by its index: what is
  // later than a failure is later in this order.
  std::vector<int> walked;
  std::vector<std::pair<int, std::string>> made;  // directories made, with their entry's order
  std::vector<EntryMark> left;                    // what this call wrote, by index
  const std::vector<EntryMark>* earlier;          // what earlier calls wrote here, or null
  bool replaced;  // something already there was replaced: earlier work is not relied on
  int replacements;  // how often; the rest ahead skips the first part's entries while none is its own
  UnzipOptions options;
  std::string prefixText;
  const char* prefix;  // of the first part (prefixText's), or null
  // The rest walked ahead, on a thread apart from the handlers', from this
  // order on; INT_MAX: the call walks on the calling thread alone.
  int restFrom;
  int replacementsBeforeRest;
  UnzipOutcome failure;  // why an entry failed on a walking thread (the workers keep their own)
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
  x->replacements++;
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

// Ends the extraction at the entry walked order-th, for the reason given.
Staged Fail(Extraction* x, int order, UnzipEnd end, int error = 0, const char* path = nullptr) {
  x->failure = {end, error, path ? path : ""};
  MarkFailed(x->pool.get(), order);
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

Staged Refuse(Extraction* x, int order, int error, const char* path) {
  UnzipOutcome refusal = Refusal(error, path);
  return Fail(x, order, refusal.end, refusal.error, refusal.path.c_str());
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
Component MakeDirectory(Extraction* x, int order, const char* path, bool top) {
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
    x->made.emplace_back(order, path);
    x->madeDirs.insert(Key(path));
    return Component::kThere;
  }
  // Harmless when the directory exists; any other refusal (no room, a name
  // too long) is told here, where its errno is still the true one.
  int error = errno;
  if (IsDirectory(path, top)) return Component::kThere;
  Refuse(x, order, error, path);
  return Component::kRefused;
}

// Makes every directory on the path from the separator first (the one after
// the target directory) onwards, replacing whatever else is in the way;
// those known to be there already are passed by.
Place MakeDirectories(Extraction* x, int order, char* path, char* first) {
  bool known = true;
  for (char* sep = first, *next; sep; sep = next) {
    next = _strchr(sep + 1, '/');
    size_t n = size_t(sep - path);
    known = known && Known(*x, path, n);
    if (!known) {
      *sep = '\0';
      Component made = MakeDirectory(x, order, path, sep == first);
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
  if (!x.options.recordedModes || fchmod(fd, entry->mode) == 0) return 0;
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
    *file = {-1, std::move(dir), x->options.recordedModes ? int(entry->mode) : -1};
    return Created::kMade;
  }
  // Given twice: the worker's file must be there before it is replaced.
  if (dir && Settle(x->pool.get()) == Settled::kEntryFailed) return Created::kEarlierFailed;
  Created created = CreateFile(x, path, &file->fd, error);
  if (created == Created::kMade && (*error = KeepRecordedMode(*x, file->fd, entry)) != 0) return Created::kRefused;
  return created;
}

void FormPath(Extraction* x, const char* name) {
  size_t need = x->dir.size() + strlen(name) + 2;
  if (need > x->path.room) {
    free(x->path.text);
    x->path.text = static_cast<char*>(MemAlloc(need));
    x->path.room = need;
  }
  snprintf(x->path.text, need, "%s/%s", x->dir.c_str(), name);
}

// Makes what the entry takes in the tree and hands out its data; the
// extraction ends when this entry or an earlier one failed, or a stop came.
Staged Stage(Extraction* x, int index, ZipEntryInfo* entry) {
  int order = int(x->walked.size());
  x->walked.push_back(index);
  if (Stopped()) return Fail(x, order, UnzipEnd::kStopped);
  if (LeavesTarget(entry->name)) return Fail(x, order, UnzipEnd::kDamaged);
  FormPath(x, entry->name);
  char* path = x->path.text;
  if (StillThere(*x, index, path)) {
    x->left[size_t(index)] = (*x->earlier)[size_t(index)];
    return Staged::kGoOn;
  }
  Place place = MakeDirectories(x, order, path, path + x->dir.size());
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
  if (created == Created::kRefused) return Refuse(x, order, error, path);
  HandOut(x->pool.get(), order, index, DataOf(x->zip, entry), zipEntryChunks(x->zip, index, entry), path,
          std::move(file));
  return FirstFailed(x->pool.get()) == INT_MAX ? Staged::kGoOn : Staged::kEnd;
}

// Stage on the thread ahead, apart from the handlers' (the stop's rule in
// unzip_pool.cc): counted as a writer while it makes anything.
Staged StageApart(Extraction* x, int index, ZipEntryInfo* entry) {
  if (!EnterWriting()) return Fail(x, int(x->walked.size()), UnzipEnd::kStopped);
  Staged staged = Stage(x, index, entry);
  LeaveWriting();
  return staged;
}

// The caller's word to the rest ahead, which waits for it once its workers
// are joined: the call that asks for the whole archive claims it, any
// other drops it. dropAhead tells the same to its walk, which then ends at
// once.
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

// With the workers joined: removes what the entries walked after the
// order-th made, files first, then their directories, the deepest first.
void UndoLaterEntries(Extraction* x, int failed) {
  for (const ExtractJob& job : Jobs(x->pool.get())) {
    if (job.order > failed) unlink(job.path.c_str());
  }
  for (auto made = x->made.rbegin(); made != x->made.rend(); ++made) {
    if (made->first > failed) rmdir(made->second.c_str());
  }
  for (size_t i = size_t(std::max(failed, 0)); i < x->walked.size(); i++) x->left[size_t(x->walked[i])].there = false;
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
    if (job.state != kJobWritten || job.order >= failed) continue;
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

// Why the entry walked failed-th failed, with the workers joined: how its
// writing ended when it was handed out, else what a walking thread found.
UnzipOutcome OutcomeAt(const Extraction& x, int failed) {
  for (const ExtractJob& job : Jobs(x.pool.get())) {
    if (job.order != failed || job.state != kJobFailed) continue;
    switch (job.end) {
      case Written::kBadData: return {UnzipEnd::kDamaged, 0, {}};
      case Written::kOutputFailed: return Refusal(job.error, job.path);
      case Written::kWhole:
      case Written::kStopped: return {UnzipEnd::kStopped, 0, {}};
    }
  }
  return x.failure;
}

// Whether an entry is passed by on its central name as outside the prefix:
// its local header unread, unless that header is the first one missing.
bool PassedBy(const Extraction& x, int i) {
  return x.prefix && i < x.zip->readable && zipNameLacksPrefix(x.zip, i, x.prefix);
}

// Whether the call for the prefix takes the entry (all without a prefix).
bool InFirstPart(const Extraction& x, int i, const ZipEntryInfo* entry) {
  return !x.prefix || (!PassedBy(x, i) && strncmp(entry->name, x.prefix, strlen(x.prefix)) == 0);
}

// Walks the entries: those in the prefix (all without one) on the calling
// thread; or, on the thread ahead, those outside it, and those in it again
// once something was replaced. false: the extraction has ended.
bool Walk(Extraction* x, bool ahead) {
  for (int i = 0; i < x->zip->total; i++) {
    if (ahead && dropAhead) {
      Fail(x, x->restFrom, UnzipEnd::kStopped);
      return false;
    }
    if (!ahead && PassedBy(*x, i)) continue;
    // An entry the directory lists but whose local header cannot be read
    // is missing from the payload: the extraction is not complete.
    ZipEntryInfo* entry = zipGetNextEntry(x->zip, i);
    if (!entry) {
      Fail(x, int(x->walked.size()), UnzipEnd::kDamaged);
      return false;
    }
    bool first = InFirstPart(*x, i, entry);
    // The first part is in the tree as it left it: taken as there, as an
    // earlier call's marks would be, until the rest replaces something.
    bool wanted = ahead ? !first || x->replacements != x->replacementsBeforeRest : first;
    Staged staged = !wanted ? Staged::kGoOn : ahead ? StageApart(x, i, entry) : Stage(x, i, entry);
    zipFreeEntry(x->zip, entry);
    if (staged == Staged::kEnd) return false;
  }
  return true;
}

// Ends the extraction: joins the workers, tells how it went, undoes what
// followed a failure, keeps the marks. A rest ahead waits for its verdict
// first; dropped, it undoes all the rest made.
UnzipOutcome Finish(Extraction* x, const struct stat& archive, bool ahead) {
  ClosePool(x->pool.get());
  UnzipOutcome outcome = {UnzipEnd::kExtracted, 0, {}};
  int failed = FirstFailed(x->pool.get());
  if (ahead && AwaitDropped()) {
    // A failure in the prefix is never dropped (GoAhead claims it): all
    // that follows the prefix's last entry goes, and no mark of it stays.
    MarkFailed(x->pool.get(), x->restFrom);
    failed = x->restFrom - 1;
    outcome = {UnzipEnd::kStopped, 0, {}};
  } else if (failed != INT_MAX) {
    outcome = OutcomeAt(*x, failed);
  }
  // After a stop the tree is the handlers' to delete.
  if (failed != INT_MAX && !Stopped()) UndoLaterEntries(x, failed);
  Remember(x, archive);
  free(x->path.text);
  return outcome;
}

// A new extraction of the entries of zip in prefix (null: all) into dir,
// its pool started; *archive: the archive file's status, for the marks.
std::unique_ptr<Extraction> Begin(ZipArchive* zip, const char* dir, const char* prefix,
                                  const UnzipOptions& options, struct stat* archive) {
  fstat(zip->fd, archive);
  auto x = std::make_unique<Extraction>();
  x->options = options;
  if (prefix) x->prefixText = prefix;
  x->prefix = prefix ? x->prefixText.c_str() : nullptr;
  x->restFrom = INT_MAX;
  x->zip = zip;
  x->dir = dir;
  x->path = {static_cast<char*>(MemAlloc(kInitialPathRoom)), kInitialPathRoom};
  x->left.assign(size_t(std::max(zip->total, 0)), EntryMark{});
  bool same = extracted.dir == dir && SameArchive(extracted.archive, *archive) &&
              extracted.entries.size() == x->left.size();
  x->earlier = same ? &extracted.entries : nullptr;
  x->replaced = false;
  x->replacements = 0;
  x->failure = {UnzipEnd::kExtracted, 0, {}};
  x->pool = StartPool(Workers(options, kMaxWorkers), Workers(options, kMaxChunkWorkers));
  return x;
}

// The rest ahead (UnzipOptions::restAhead), at most one: the extraction of
// a prefix, carried on over the rest of the archive on a thread of its own,
// every signal blocked there. Only the thread that calls UnzipWith touches
// this; the thread ahead reads it before it walks, and writes outcome,
// which is read after the join.
struct Ahead {
  bool running = false;
  pthread_t thread;
  std::unique_ptr<Extraction> x;
  struct stat archive;
  ZipArchive* zip;  // held by a reference of its own until the join
  UnzipOutcome outcome;
};
Ahead ahead;

void* WalkAhead(void*) {
  Walk(ahead.x.get(), true);
  ahead.outcome = Finish(ahead.x.get(), ahead.archive, true);
  return nullptr;
}

UnzipOutcome JoinAhead(Verdict given) {
  Give(given);
  pthread_join(ahead.thread, nullptr);
  ahead.running = false;
  ahead.x.reset();
  zipClose(ahead.zip);
  return ahead.outcome;
}

// Hands the extraction of a prefix, walked, to a thread that walks the
// rest while the prefix's data is still being written; waits for that
// writing only. Without workers, or without a thread, the call ends as
// before: the next call then extracts the rest.
UnzipOutcome GoAhead(std::unique_ptr<Extraction> x, const struct stat& archive) {
  if (!x->options.restAhead || !HasWorkers(x->pool.get()) || Stopped()) return Finish(x.get(), archive, false);
  ExtractPool* pool = x->pool.get();
  x->restFrom = int(x->walked.size());
  x->replacementsBeforeRest = x->replacements;
  BeginRest(pool);
  x->zip->refs++;
  ahead.zip = x->zip;
  ahead.archive = archive;
  ahead.x = std::move(x);
  verdict = Verdict::kPending;
  dropAhead = false;
  {
    AllSignalsBlocked blocked;
    ahead.running = pthread_create(&ahead.thread, nullptr, WalkAhead, nullptr) == 0;
  }
  if (!ahead.running) {
    zipClose(ahead.zip);
    std::unique_ptr<Extraction> alone = std::move(ahead.x);
    return Finish(alone.get(), archive, false);
  }
  SettleFirst(pool);
  // A failure in the prefix is the call's own, told as without the rest.
  if (FirstFailed(pool) < ahead.x->restFrom) return JoinAhead(Verdict::kClaimed);
  return {UnzipEnd::kExtracted, 0, {}};
}

bool IsAheadOf(ZipArchive* zip, const char* dir, const char* prefix, const UnzipOptions& options) {
  const Extraction& x = *ahead.x;
  return zip == ahead.zip && dir && x.dir == dir && !prefix && options.recordedModes == x.options.recordedModes &&
         options.workers == x.options.workers;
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
  if (!zip || !dir) return {UnzipEnd::kNotTried, 0, {}};
  if (Stopped()) return {UnzipEnd::kStopped, 0, {}};
  struct stat archive = {};
  std::unique_ptr<Extraction> x = Begin(zip, dir, prefix, options, &archive);
  if (!Walk(x.get(), false) || !prefix) return Finish(x.get(), archive, false);
  return GoAhead(std::move(x), archive);
}

int UnzipFiles(ZipArchive* zip, const char* dir, const char* prefix) {
  return UnzipWith(zip, dir, prefix, UnzipOptions{}).end == UnzipEnd::kExtracted;
}
