// The launch sequence from start to exit.
#pragma once

// The whole run; the result is the process's exit status.
int LaunchMain(int argc, char** argv);

// Prepares the cleanup and routes the signals to their handlers, every
// signal blocked while a handler runs.
void InstallSignalHandlers();
