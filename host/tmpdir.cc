// The launcher's temporary directory (default "/var/tmp/").
#include "host/tmpdir.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>

#include "base/alloc.h"
#include "host/paths.h"

char* tmpdir = nullptr;

namespace {

// The default keeps its trailing "/"; names formed under it get a doubled
// "/", which is harmless.
const char kDefaultTempDir[] = "/var/tmp/";

// How much of a name a work directory's name starts from, and what stands
// in when none of it is portable.
const size_t kPrefixBytes = 5;
const char kFixedPrefix[] = "setup";

bool IsPortableNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// Whether no other user can rename or replace what is made in the
// directory: it belongs to this user or to root, and if everyone may write
// to it, the sticky bit keeps them to their own entries.
bool IsSafeDirectory(const struct stat& status) {
  if (status.st_uid != geteuid() && status.st_uid != 0) return false;
  return !(status.st_mode & S_IWOTH) || (status.st_mode & S_ISVTX);
}

// Accepted when the real user may list, write and search the directory
// (links followed) and no other user controls it.
TempDirVerdict TestDirectory(const char* path) {
  struct stat status;
  if (access(path, R_OK | W_OK | X_OK) != 0 || stat(path, &status) != 0 || !S_ISDIR(status.st_mode))
    return TempDirVerdict::kNotWritableDirectory;
  return IsSafeDirectory(status) ? TempDirVerdict::kAccepted : TempDirVerdict::kOthersControl;
}

// The variable's value when it is set and not empty, else null.
const char* SetVariable(const char* name) {
  const char* value = getenv(name);
  return value && value[0] ? value : nullptr;
}

char* CopyOrNull(const char* text) { return text ? StrDup(text) : nullptr; }

char* UserCacheDirectory() {
  if (const char* cache = SetVariable("XDG_CACHE_HOME")) return StrDup(cache);
  const char* home = SetVariable("HOME");
  return home ? Resolve(home, ".cache") : nullptr;
}

}  // namespace

TempDirVerdict TrySetTempDir(const char* path) {
  char* candidate = MakeAbsolute(path);
  TempDirVerdict verdict = TestDirectory(candidate);
  if (verdict != TempDirVerdict::kAccepted) {
    free(candidate);
    return verdict;
  }
  free(tmpdir);  // path may be tmpdir itself: it was copied first
  tmpdir = candidate;
  return verdict;
}

int SetTempDir(const char* path) {
  return TrySetTempDir(path) == TempDirVerdict::kAccepted ? 1 : 0;
}

void ResetTempDir() {
  free(tmpdir);
  tmpdir = nullptr;
}

const char* GetTempDir() {
  if (!tmpdir) SetTempDir(kDefaultTempDir);
  return tmpdir;
}

char* TempDirCandidate(int index) {
  switch (index) {
    case 0: {
      const char* fromEnvironment = SetVariable("TMPDIR");
      return StrDup(fromEnvironment ? fromEnvironment : kDefaultTempDir);
    }
    case 1:
      return CopyOrNull(SetVariable("XDG_RUNTIME_DIR"));
    case 2:
      return UserCacheDirectory();
    default:
      return nullptr;
  }
}

bool ReadDirLimits(const char* path, DirLimits* limits) {
  struct statvfs fs;
  if (statvfs(path, &fs) != 0) return false;
  limits->runsPrograms = !(fs.f_flag & ST_NOEXEC);
  limits->nameMax = fs.f_namemax;
  return true;
}

char* WorkDirPrefix(const char* name) {
  char kept[kPrefixBytes + 1];
  size_t length = 0;
  for (size_t i = 0; i < kPrefixBytes && name[i]; i++) {
    if (IsPortableNameByte(name[i])) kept[length++] = name[i];
  }
  kept[length] = '\0';
  return StrDup(length ? kept : kFixedPrefix);
}
