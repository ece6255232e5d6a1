// The signal handlers: the cleanup steps of host/cleanup.h taken in signal
// context, then the end of the process. The exit handler first lets a Java
// child that still runs end, so that the installer never runs on without its
// files.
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

// Sets the Java child, which runs in the launcher's own process group: the
// exit handler passes its signal on to it (SIGINT as SIGINT, any other as
// SIGTERM) and waits for its end, 30 s at most, and not past a second signal;
// then it kills it with SIGKILL. Only then does it clean up. 0 for none. The
// caller clears it once the child has ended and before it reaps it, while
// the pid cannot yet name another process.
void SetJavaChild(pid_t pid);

// With on, the exit handler ends the process with the Java child's status
// when the child ended of itself after the signal was passed on (its exit
// code, or 128 and the signal that ended it), for a run whose status is
// Java's (an application's); else, and always when the handler had to kill
// it or there was none, with 255. Set before the handlers are installed.
void SetJavaStatusOnExit(bool on);

// For the tests: how long the exit handler waits for the Java child after
// passing the signal on, in milliseconds; 0 restores the 30 s.
void SetJavaEndBound(long milliseconds);

// Fetches the performing_cleanup text again, for a locale that has changed
// since PrepareCleanup (the X11 side falls back to "C"); on the main thread,
// with signals held while the handlers' copy is replaced.
void RefreshCleanupText();

// Signal handlers: clean up (the exit one after the Java child has ended),
// remove the lock file as its exit handler does, then _exit (255, or Java's
// status: SetJavaStatusOnExit) / abort.
[[noreturn]] void HandleSignalAndExit(int sig);
[[noreturn]] void HandleSignalAndAbort(int sig);
