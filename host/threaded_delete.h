// Deletion of a work directory on a few threads at once, for the run's own
// cleanup. Not async-signal-safe: the signal handlers keep the serial walk
// of host/tree_delete.h.
#pragma once

// Deletes the tree at path as DeleteFilesAndDirectories does without
// exclusions, with the same promises (links removed, never followed; no
// other file system entered), its top-level directories each walked on one
// of up to four threads, every signal blocked in them, all joined before
// this returns.
void DeleteTreeOnThreads(const char* path);
