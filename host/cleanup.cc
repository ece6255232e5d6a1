// STUB: replaced by the cleanup module.
#include "host/cleanup.h"
#include <cstdlib>
#include <unistd.h>
char* workdir = nullptr;
volatile char doCleanup = 0;
void DeleteFilesAndDirectories(const char*, const char**) {}
void PrepareCleanup() {}
void PerformCleanup() {}
void HandleSignalAndExit(int) { _exit(255); }
void HandleSignalAndAbort(int) { abort(); }
