// The command line: options, mode choice and the installer arguments.
#pragma once

extern char* progname;  // the text after the executable path's last "/"

// Reads the options in *argc/*argv (without the program name) and replaces
// them with the installer arguments, followed, for a profile that passes
// arguments, by those after "--" as typed. Returns 1 to go on, 0 to end with
// *status.
int ParseArguments(int* argc, char*** argv, char** jreDir, char** tmpdirText,
                   char* console, int* status);
