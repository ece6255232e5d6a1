// STUB: replaced by the command line.
#include "launcher/args.h"
char* progname = nullptr;
int ParseArguments(int*, char***, char**, char**, char*, int* status) { *status = 1; return 0; }
