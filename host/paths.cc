// STUB: replaced by the executable-location module.
#include "host/paths.h"
char* execname = nullptr;
char* applicationHome = nullptr;
int IsAbsolutePath(const char* path) { return path && path[0] == '/'; }
char* FindExecName(const char*) { return nullptr; }
const char* GetExecName() { return execname; }
const char* GetApplicationHome() { return applicationHome; }
char* Resolve(const char*, const char*) { return nullptr; }
int IsExecutable(const char*) { return 0; }
char* GetWorkingDirectory() { return nullptr; }
