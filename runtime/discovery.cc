// STUB: replaced by runtime discovery.
#include "runtime/discovery.h"
char* bundledJREPath = nullptr;
const char* fixedJREDir = "/usr/j2se";
const char* GetArch() { return "amd64"; }
char* GetJREPath(const char*) { return nullptr; }
int IsJDK(const char*) { return 0; }
const char* GetBundledJREPath() { return nullptr; }
char* GetPublicJREPath() { return nullptr; }
