// Starting the launcher's child processes.
#pragma once
#include <sys/types.h>

// Flushes the output streams and forks. The child starts with the
// launcher's signal handlers put back to their defaults and the user's umask
// (host/umask.h), and signals are held while that happens, so that a signal before the child's exec never runs the
// launcher's cleanup in the child. Returns as fork does.
pid_t ForkChild();

// Waits for pid, retrying a wait that a signal interrupted; as waitpid
// returns (without WNOHANG).
pid_t WaitForChild(pid_t pid, int* status);
