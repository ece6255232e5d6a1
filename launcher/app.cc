// Application mode: the payload run from its tree in the user's cache.
#include "launcher/app.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/alloc.h"
#include "base/signals.h"
#include "host/app_cache.h"
#include "host/cleanup.h"
#include "host/paths.h"
#include "launcher/args.h"
#include "launcher/launch.h"
#include "launcher/options.h"
#include "profile/profile.h"
#include "runtime/java_launch.h"
#include "ui/report.h"

const char kLauncherEntry[] = "setup";

bool PayloadDigest(std::string* digest) {
  *digest = CurrentProfile().payloadDigest;
  if (!digest->empty()) return true;
  int code;
  ZipArchive* zip = zipOpen(execname, &code);
  if (!zip) return false;
  bool computed = zipPayloadDigest(zip, kLauncherEntry, digest);
  zipClose(zip);
  return computed;
}

namespace {

// How filling the cache ended.
enum class Fill { kMade, kUnusable, kFailed };

// The application's name in the cache: the product's title, the same in
// every language, else the program's file name.
std::string AppId() {
  const std::string& title = CurrentProfile().title;
  return AppCacheId(title.empty() ? progname : title.c_str());
}

void MakeTheHome(const char* dir) {
  free(applicationHome);
  applicationHome = StrDup(dir);
  ResetJavaLaunch();
}

// The runtime directory below tree, or "" for one outside it.
std::string RelativeRuntime(const char* tree, const char* home) {
  size_t length = strlen(tree);
  if (strncmp(home, tree, length) != 0 || home[length] != '/') return "";
  return home + length + 1;
}

// Extracts the payload into draft (workdir, so that the handlers delete
// it), choosing the runtime on the way; on success *runtime is the
// runtime's directory relative to the tree.
Fill ExtractDraft(const char* draft, const UnzipOptions& unzip, std::string* runtime) {
  MakeTheHome(draft);
  char* home = ChooseRuntime(nullptr, unzip);
  if (!home) return Fill::kFailed;
  *runtime = RelativeRuntime(draft, home);
  free(home);
  int code;
  ZipArchive* zip = zipOpen(execname, &code);
  if (!zip) return Fill::kFailed;
  UnzipOutcome outcome = UnzipWith(zip, draft, nullptr, unzip);
  zipClose(zip);
  if (outcome.end == UnzipEnd::kExtracted) return Fill::kMade;
  // A full or refusing cache gives way to a work directory.
  if (outcome.end == UnzipEnd::kWriteFailed) return Fill::kUnusable;
  ReportExtractionFailure(outcome);
  return Fill::kFailed;
}

// With the cache's lock: the tree of the digest made from a fresh draft.
Fill FillLockedCache(const AppCache& cache, const UnzipOptions& unzip) {
  char* draft;
  {
    // workdir never names a directory not yet made (host/cleanup.h).
    AllSignalsBlocked blocked;
    draft = MakeAppDraft(cache);
    if (draft) workdir = draft;
  }
  if (!draft) return Fill::kUnusable;
  std::string runtime;
  Fill fill = ExtractDraft(draft, unzip, &runtime);
  if (fill == Fill::kMade && !PublishAppDraft(cache, draft, runtime)) fill = Fill::kUnusable;
  if (fill != Fill::kMade) {
    PerformCleanup();
    return fill;
  }
  {
    AllSignalsBlocked blocked;
    workdir = nullptr;
  }
  free(draft);
  return fill;
}

// Makes the digest's tree unless another run made it meanwhile; the others
// wait on the lock and find it made.
Fill FillCache(AppCache* cache, const UnzipOptions& unzip) {
  if (!LockAppCache(cache)) return Fill::kUnusable;
  std::string ignored;
  Fill fill = Fill::kMade;
  if (!HoldAppTree(cache, &ignored)) {
    SweepAppCache(*cache);
    fill = FillLockedCache(*cache, unzip);
  }
  ReleaseAppTree(cache);
  UnlockAppCache(cache);
  return fill;
}

// The runtime to start from the tree: the one its stamp records, null when
// that has gone (*gone set); else the search's, null when there is none
// (reported).
char* ChooseTreeRuntime(const AppCache& cache, const std::string& recorded,
                        const UnzipOptions& unzip, bool* gone) {
  if (recorded.empty()) return ChooseRuntime(nullptr, unzip);
  char* home = Resolve(cache.tree.c_str(), recorded.c_str());
  char* java = Resolve(home, "bin/java");
  *gone = !IsExecutable(java);
  free(java);
  if (!*gone) return home;
  free(home);
  return nullptr;
}

// Becomes Java in the held tree; returns when that could not be, with
// *status set when the run must end.
void StartFromTree(const AppCache& cache, const std::string& recorded, const UnzipOptions& unzip,
                   int argc, char** argv, int* status) {
  MakeTheHome(cache.tree.c_str());
  bool gone = false;
  char* home = ChooseTreeRuntime(cache, recorded, unzip, &gone);
  if (!home) {
    if (!gone) *status = 1;
    return;
  }
  ResetJavaOptions();
  AppendApplicationOptions(cache.tree.c_str(), home);
  ExecJava(home, numOptions, options, argc, argv);
  free(home);
}

}  // namespace

bool RunFromCache(int argc, char** argv, const UnzipOptions& unzip, int* status) {
  std::string digest;
  AppCache cache;
  if (!PayloadDigest(&digest) || !OpenAppCache(AppId().c_str(), digest, &cache)) return false;
  // A tree Java cannot start from is put aside and made again, once.
  for (int round = 0; round < 2; round++) {
    std::string runtime;
    if (!HoldAppTree(&cache, &runtime)) {
      Fill fill = FillCache(&cache, unzip);
      if (fill == Fill::kFailed) *status = 1;
      if (fill != Fill::kMade) return fill == Fill::kFailed;
      if (!HoldAppTree(&cache, &runtime)) return false;
    }
    if (TryLockAppCache(&cache)) {
      SweepAppCache(cache);
      UnlockAppCache(&cache);
    }
    *status = 0;
    StartFromTree(cache, runtime, unzip, argc, argv, status);
    if (*status) return true;
    if (!LockAppCache(&cache)) return false;
    PutAppTreeAside(&cache);
    UnlockAppCache(&cache);
  }
  ReportError("java_aborted");
  *status = 1;
  return true;
}
