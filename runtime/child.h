// Starting the launcher's child processes.
#pragma once
#include <sys/types.h>

// Flushes the output streams and forks. The child starts with the
// launcher's signal handlers put back to their defaults and the user's umask
// (host/umask.h), and signals are held while that happens, so that a signal
// before the child's exec never runs the launcher's cleanup in the child.
// note, when given, is called in the parent with the child's pid while
// signals are still held, so that a signal handler either runs before the
// child exists or finds it noted. Returns as fork does.
pid_t ForkChild(void (*note)(pid_t) = nullptr);

// Waits for pid, retrying a wait that a signal interrupted; as waitpid
// returns (without WNOHANG).
pid_t WaitForChild(pid_t pid, int* status);

// Whether pid has ended, leaving it unreaped: 1, 0 while it runs, -1 when
// it cannot be waited for.
int ChildHasEnded(pid_t pid);

// Waits for pid to end, retrying a wait that a signal interrupted, and
// leaves it unreaped (its pid names no other process until it is reaped):
// 0, or -1 when it cannot be waited for.
int WaitUntilEnded(pid_t pid);
