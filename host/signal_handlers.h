// The signal handlers: the cleanup steps of host/cleanup.h taken in signal
// context, then the end of the process.
#pragma once

#include <sys/types.h>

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

// Signal handlers: clean up, then _exit(255) / abort.
[[noreturn]] void HandleSignalAndExit(int sig);
[[noreturn]] void HandleSignalAndAbort(int sig);
