// The launcher's temporary directory (default "/var/tmp/").
#pragma once

extern char* tmpdir;  // accepted directory, absolute; owned here

// What the test of a candidate directory found.
enum class TempDirVerdict {
  kAccepted,
  kNotWritableDirectory,  // missing, no directory, or not readable, writable and searchable
  kOthersControl,         // another user owns it, or others (a group not the user's own
                          // too) may write it without the sticky bit
};

// Tests path (made absolute against the working directory) and makes it the
// temporary directory when it is accepted; tmpdir is unchanged otherwise.
TempDirVerdict TrySetTempDir(const char* path);

// TrySetTempDir's test of path (absolute) alone: nothing is set.
TempDirVerdict TestTempDir(const char* path);

// TrySetTempDir as 1 when accepted, 0 when refused.
int SetTempDir(const char* path);

// Forgets the accepted directory.
void ResetTempDir();

// tmpdir, trying "/var/tmp/" first when none was accepted; null when unusable.
const char* GetTempDir();

// How many places TempDirCandidate names.
constexpr int kTempDirCandidates = 3;

// The index-th place, in the order they are tried, where a work directory
// may go when no directory was chosen: 0 TMPDIR when it is set, else the
// default; 1 the user's runtime directory ($XDG_RUNTIME_DIR); 2 the user's
// cache directory ($XDG_CACHE_HOME, else ~/.cache). A new text, or null when
// the environment names none; the place is not tested.
char* TempDirCandidate(int index);

// The user's cache directory: $XDG_CACHE_HOME, else ~/.cache; a new text, or
// null when the environment names neither.
char* UserCacheDirectory();

// Makes place, the index-th candidate, when it is the user's cache
// directory and missing: mode 0700, as the XDG base directory rules ask, in
// a parent that exists. The other places are never made.
void MakeMissingTempDirCandidate(int index, const char* place);

// What the file system of a directory allows the tree made in it.
struct DirLimits {
  bool runsPrograms;  // not mounted noexec
  unsigned long nameMax;  // the longest name of one component
};

// The limits of path's file system; false when they cannot be read.
bool ReadDirLimits(const char* path, DirLimits* limits);

// The start of a work directory's name made from name: the portable
// file-name characters (A-Za-z0-9._-) among its first five bytes, without
// the dots that would begin it (a hidden directory), or "setup" when none is
// left; a new text. Bytes of other characters are dropped,
// since a cut character, or one that another locale reads otherwise, makes
// a name the Java child cannot load its classes from.
char* WorkDirPrefix(const char* name);
