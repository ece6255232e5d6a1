// Deletion of the work directory, the cleanup steps and the signal handlers.
#pragma once

#include <sys/types.h>

// The work directory, or null; the main thread alone writes it, and it is
// null or a valid path at every moment, since the handlers read it.
extern char* volatile workdir;
extern volatile char doCleanup;    // set once the Java run is over

// Deletes the file, link or tree at path (absolute paths only, shorter than
// PATH_MAX), sparing the entries of the null-terminated excludes list (may
// be null; an entry deeper than PATH_MAX bytes matches none). Links are
// removed, never followed. Any depth, with at most 35 descriptors open at
// once. Failures are silent. Async-signal-safe.
void DeleteFilesAndDirectories(const char* path, const char** excludes);

// Fetches what the signal handlers need (the performing_cleanup text) so that
// they never allocate or look anything up; call before installing them, on
// the main thread: a handler that runs on another thread hands the signal on
// to it.
void PrepareCleanup();

// Sets the routine that the handlers call, before they delete the work
// directory, to stop the threads that may be writing into it (it must be
// async-signal-safe and return within a bounded time).
void SetStopWriters(void (*stop)());

// Sets the process group of a child that runs in a group of its own (and so
// is out of reach of the terminal's signals): the handlers end it with
// SIGKILL before cleaning up. 0 for none. The caller clears it before it
// reaps the child, while the group's number cannot yet be taken again.
void SetChildGroup(pid_t group);

// Fetches the performing_cleanup text again, for a locale that has changed
// since PrepareCleanup (the X11 side falls back to "C"); on the main thread,
// with signals held while the handlers' copy is replaced.
void RefreshCleanupText();

// The cleanup steps: status line, the product hook when doCleanup is set,
// deletion of workdir, workdir released and set to null. The handlers take
// the same steps, with the line last and only as far as standard output
// takes it without waiting.
void PerformCleanup();

// Signal handlers: clean up, then _exit(255) / abort.
[[noreturn]] void HandleSignalAndExit(int sig);
[[noreturn]] void HandleSignalAndAbort(int sig);
