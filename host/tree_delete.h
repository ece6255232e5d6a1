// Deletion of directory trees relative to directory descriptors.
//
// Every operation here is async-signal-safe (the signal handlers delete the
// work directory): buffers of fixed size on the stack, no path longer than a
// name handed to the host whatever the depth, and at most 35 descriptors
// open at once. Links are removed, never followed. A directory on another
// file system than the directory holding it (a mount point, a bind mount) is
// neither entered nor removed, so nothing of another file system is deleted;
// what therefore cannot be removed stays. Failures are silent.
#pragma once

// Deletes the entry name of the directory dirfd (relative to it as openat
// takes it, so dirfd may be AT_FDCWD): a file or link itself, a directory
// with everything under it, children before their directory. path is the
// text that names the entry for the null-terminated excludes list (may be
// null): an entry whose path (path joined with "/" and the names down to it)
// equals one of them byte for byte stays, with everything under it; a path
// of PATH_MAX bytes or more matches none.
void DeleteTreeAt(int dirfd, const char* name, const char* path, const char** excludes);

// Deletes the directory held open as dir, the entry name of dirfd: the
// entries of dir itself, whatever name leads to meanwhile, then name, if it
// still leads to dir.
void DeleteHeldTreeAt(int dirfd, const char* name, int dir);

// Deletes the file, link or tree at path (absolute paths only, shorter than
// PATH_MAX; a last component "." or ".." deletes nothing, a trailing "/"
// names the tree without it), sparing the entries of the excludes list as
// DeleteTreeAt does.
void DeleteFilesAndDirectories(const char* path, const char** excludes);
