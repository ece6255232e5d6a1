// The Java option list: the options put before the main class name.
#pragma once
#include "runtime/java_launch.h"

extern JavaOption* options;
extern int numOptions;
extern int maxOptions;

// Flags set by the command line.
extern unsigned char isDebug, noPortVerification, noDomainCreation, visiblePassword;
extern unsigned char printWizardID;

// Empties the list and clears the flags.
void ResetJavaOptions();

// Appends an option; the list takes ownership of the allocated text.
void AppendJavaOption(char* text);

// Appends the launcher's own options in their fixed order: the temporary
// directories, the class path for runtimeHome (in an argument file in the
// work directory when it would not fit in one argument and a range accepted
// the runtime as Java 9 or later), the profile's Java options,
// the installer file's path and startDir (the directory the launcher was
// started in; null when unknown, then left out) when the profile passes them,
// and the flags. Derives the application home when still unset; 0 when there
// is none.
int AppendLauncherOptions(const char* workdirPath, const char* tempDirText, const char* runtimeHome,
                          const char* startDir);

// Appends the options of an application run from home (its tree in the
// cache, or a work directory): the class path for runtimeHome (as
// AppendLauncherOptions puts it, when there is a work directory), the
// profile's Java options, then the application's home and the installer
// file's path as setup.home and setup.installer.
void AppendApplicationOptions(const char* home, const char* runtimeHome);
