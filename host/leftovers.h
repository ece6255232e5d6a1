// The work directories that runs which could not clean up (killed with
// SIGKILL, a machine reset) leave behind: each run marks its own as held,
// and a later run removes those that no live run holds.
#pragma once

// The marker file inside a marked work directory. A payload never holds a
// file of that name at its root (the launcher refuses such an archive as
// damaged), and none could pass for one all the same: a marker counts only
// when it holds the stamp the launcher writes, a fixed line followed by the
// device, inode and name of the very directory it lies in, which a payload's
// bytes, fixed when it was built, cannot know.
extern const char kWorkDirMarker[];

// Marks dir, the work directory this run has just made, as held: a lock on
// the marker file, held until this process and every child that inherits
// the descriptor (the Java installer among them) have ended. False when the
// directory could not be marked; it is then never swept.
bool MarkWorkDirectory(const char* dir);

// Removes the directories in tmp left behind by earlier runs: those named
// prefix and six letters or digits (as mkdtemp completes them), real
// directories (not links) of this user with mode 0700, holding the marker
// as a plain file of this user, stamped for that directory, whose lock can
// be taken. The lock is held
// while the tree is deleted, so no two runs delete one tree and none
// deletes a tree a live run holds; the tree deleted is the directory that
// was checked, and nothing on another file system (a mount inside it).
void SweepLeftoverWorkDirectories(const char* tmp, const char* prefix);

// Lets go of this run's mark; for the tests.
void ResetWorkDirectoryMark();
