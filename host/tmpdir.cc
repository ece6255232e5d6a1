// The launcher's temporary directory (default "/var/tmp/").
#include "host/tmpdir.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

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

// TempDirCandidate's index of the user's cache directory, the one place that
// is made when it is missing.
const int kCacheCandidate = 2;

bool IsPortableNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// Whether gid is a group of the user alone: the user belongs to it (as its
// primary group or a listed member), no other name is listed, and no other
// account has it as its primary group. Such user-private groups let a umask
// of 002 make group-writable directories that nobody else may write. The
// whole account list is read, so this is asked only of a directory that its
// group may write.
bool IsUsersOwnGroup(gid_t gid) {
  uid_t uid = geteuid();
  const struct passwd* self = getpwuid(uid);
  const struct group* group = self ? getgrgid(gid) : nullptr;
  if (!group) return false;
  bool member = self->pw_gid == gid;
  for (char* const* name = group->gr_mem; *name; name++) {
    if (strcmp(*name, self->pw_name) != 0) return false;
    member = true;
  }
  if (!member) return false;
  // getpwent reuses the storage self points into: nothing of it is read below.
  bool alone = true;
  setpwent();
  for (const struct passwd* account; alone && (account = getpwent());)
    alone = account->pw_gid != gid || account->pw_uid == uid;
  endpwent();
  return alone;
}

// Whether no other user can rename or replace what is made in the
// directory: it belongs to this user or to root, and if others, or a group
// that is not the user's own, may write to it, the sticky bit keeps them to
// their own entries.
bool IsSafeDirectory(const struct stat& status) {
  if (status.st_uid != geteuid() && status.st_uid != 0) return false;
  if (status.st_mode & S_ISVTX) return true;
  if (status.st_mode & S_IWOTH) return false;
  return !(status.st_mode & S_IWGRP) || IsUsersOwnGroup(status.st_gid);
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

}  // namespace

char* UserCacheDirectory() {
  if (const char* cache = SetVariable("XDG_CACHE_HOME")) return StrDup(cache);
  const char* home = SetVariable("HOME");
  return home ? Resolve(home, ".cache") : nullptr;
}

TempDirVerdict TestTempDir(const char* path) { return TestDirectory(path); }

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
    case kCacheCandidate:
      return UserCacheDirectory();
    default:
      return nullptr;
  }
}

void MakeMissingTempDirCandidate(int index, const char* place) {
  // An existing place, or one whose parent is missing, is left as it is;
  // the test that follows judges it.
  if (index == kCacheCandidate) mkdir(place, 0700);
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
    // A dot first would hide the work directory: "\xc3\xa9.bin" would give ".bi".
    if (IsPortableNameByte(name[i]) && (length || name[i] != '.')) kept[length++] = name[i];
  }
  kept[length] = '\0';
  return StrDup(length ? kept : kFixedPrefix);
}
