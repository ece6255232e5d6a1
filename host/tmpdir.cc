// STUB: replaced by the temporary-directory module.
#include "host/tmpdir.h"
char* tmpdir = nullptr;
int SetTempDir(const char*) { return 0; }
const char* GetTempDir() { return tmpdir; }
