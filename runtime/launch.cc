// STUB: replaced by the Java launch.
#include "runtime/launch.h"
int CheckJavaClassFile() { return 0; }
const char* GetBundledLibraryPath() { return nullptr; }
int ExecuteJava(const char*, int, JavaOption*, int, char**) { return 1; }
int InvokeUpgradeTool(const char*) { return -1; }
