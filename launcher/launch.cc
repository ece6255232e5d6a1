// STUB: replaced by the launch sequence.
#include "launcher/launch.h"
int LaunchMain(int, char**) { return 1; }
