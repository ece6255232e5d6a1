// The launcher's temporary directory (default "/var/tmp/").
#pragma once

extern char* tmpdir;  // accepted directory, absolute; owned here

// What the test of a candidate directory found.
enum class TempDirVerdict {
  kAccepted,
  kNotWritableDirectory,  // missing, no directory, or not readable, writable and searchable
  kOthersControl,         // another user owns it, or others may write it without the sticky bit
};

// Tests path (made absolute against the working directory) and makes it the
// temporary directory when it is accepted; tmpdir is unchanged otherwise.
TempDirVerdict TrySetTempDir(const char* path);

// TrySetTempDir as 1 when accepted, 0 when refused.
int SetTempDir(const char* path);

// Forgets the accepted directory.
void ResetTempDir();

// tmpdir, trying "/var/tmp/" first when none was accepted; null when unusable.
const char* GetTempDir();

// The start of a work directory's name made from name: the portable
// file-name characters (A-Za-z0-9._-) among its first five bytes, or "setup"
// when none is left; a new text. Bytes of other characters are dropped,
// since a cut character, or one that another locale reads otherwise, makes
// a name the Java child cannot load its classes from.
char* WorkDirPrefix(const char* name);
