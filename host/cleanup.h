// Deletion of the work directory, the cleanup steps and the signal handlers.
#pragma once

// The work directory, or null; the main thread alone writes it, and it is
// null or a valid path at every moment, since the handlers read it.
extern char* volatile workdir;
extern volatile char doCleanup;    // set once the Java run is over

// Deletes the file, link or tree at path (absolute paths only), sparing the
// entries of the null-terminated excludes list (may be null). Links are
// removed, never followed. Failures are silent.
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

// Fetches the performing_cleanup text again, for a locale that has changed
// since PrepareCleanup (the X11 side falls back to "C"); on the main thread,
// with signals held while the handlers' copy is replaced.
void RefreshCleanupText();

// The cleanup steps: status line, the product hook when doCleanup is set,
// deletion of workdir, workdir released and set to null.
void PerformCleanup();

// Signal handlers: clean up, then _exit(255) / abort.
[[noreturn]] void HandleSignalAndExit(int sig);
[[noreturn]] void HandleSignalAndAbort(int sig);
