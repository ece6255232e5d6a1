// The user's cache of applications' trees: <cache>/setup-apps/<id>/<digest>,
// where <cache> is $XDG_CACHE_HOME, else ~/.cache, <id> names the
// application and <digest> its payload. Every directory is private (0700).
//
// The protocol, between any number of runs of any digests of one id:
// - <id>/.lock: a run that makes or removes a tree holds an exclusive fcntl
//   lock on it; so at most one extracts, and the others wait and use its
//   tree.
// - A tree is made in a temporary sibling (<id>/.tmp-XXXXXX), its stamp
//   written last, then renamed into place: <digest> exists whole or not at
//   all. A crash leaves only the sibling, which the next lock holder
//   removes.
// - <digest>/.setup-stamp names the digest (and the runtime a run
//   accepted). A run holds a shared fcntl lock on it while Java runs: the
//   lock survives the exec, the launcher process becoming Java. A lock
//   holder removes every other entry of <id> whose stamp it can lock
//   exclusively: no live run holds it.
#pragma once

#include <string>

// The file that names a tree's digest; a payload cannot carry it.
extern const char kAppStampName[];

// One application's place in the cache.
struct AppCache {
  std::string idDir;     // <cache>/setup-apps/<id>
  std::string digest;
  std::string tree;      // idDir/<digest>
  int lockFd = -1;       // <id>/.lock while held exclusively, else -1
  int stampFd = -1;      // the tree's stamp while this run holds it, else -1
};

// The id of an application named name (the product's title, or the
// program's file name): its bytes with every one outside A-Za-z0-9._-
// (and a "." first) as "_", at most 64; "app" for an empty name.
std::string AppCacheId(const char* name);

// Finds, or makes, the directory of id in the user's cache, and judges it:
// false when it cannot serve (no cache directory, another user's, one that
// others may write without the sticky bit, a file system mounted noexec, not
// writable); nothing is made then beyond the missing directories.
bool OpenAppCache(const char* id, const std::string& digest, AppCache* cache);

// Holds the tree of the cache's digest when it is there, whole (its stamp
// names the digest): true, with *runtime the runtime directory its stamp
// records (relative to the tree, "" for none). The hold lasts until
// ReleaseAppTree, or across an exec until the process ends.
bool HoldAppTree(AppCache* cache, std::string* runtime);

// Lets go of the tree held.
void ReleaseAppTree(AppCache* cache);

// Takes <id>/.lock, waiting for another run that makes or removes a tree;
// false when it cannot be had.
bool LockAppCache(AppCache* cache);

// Takes <id>/.lock only when free at once.
bool TryLockAppCache(AppCache* cache);

// Lets go of <id>/.lock.
void UnlockAppCache(AppCache* cache);

// With the lock held: removes every entry of <id> but the lock and this
// digest's tree that no live run holds (temporary siblings, other digests'
// trees, a tree put aside).
void SweepAppCache(const AppCache& cache);

// With the lock held: a new temporary sibling for a tree, a new text, or
// null when none can be made.
char* MakeAppDraft(const AppCache& cache);

// With the lock held: writes the stamp into draft (with runtime, relative
// to the tree, "" for none) and renames draft into the digest's place;
// false when either fails (draft then stays, for a later sweep).
bool PublishAppDraft(const AppCache& cache, const char* draft, const std::string& runtime);

// With the lock held: puts the digest's tree aside, as a temporary sibling
// that the sweep removes once no run holds it, so that the next run
// extracts afresh; the hold on it ends.
void PutAppTreeAside(AppCache* cache);
