// STUB: replaced by the single-instance lock.
#include "host/lock.h"
char* lockfile = nullptr;
int lockfd = -1;
void ExitIfNotOnlyInstance() {}
void DeleteLockFile() {}
