// The cleanup steps at the end of a run, and the state they share with the
// signal handlers (host/signal_handlers.h), which take the same steps.
#pragma once

// The work directory, or null; the main thread alone writes it, and it is
// null or a valid path at every moment, since the handlers read it.
extern char* volatile workdir;
extern volatile char doCleanup;    // set once the Java run is over

// The cleanup steps: status line, the product hook when doCleanup is set,
// deletion of workdir, workdir released and set to null. The handlers take
// the same steps, with the line last and only as far as standard output
// takes it without waiting.
void PerformCleanup();
