// STUB: replaced by the version check.
#include "runtime/version.h"
int CheckVersion(const char*) { return 0; }
char* CheckJREVersion(const char*) { return nullptr; }
