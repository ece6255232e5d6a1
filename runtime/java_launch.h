// Running the installer in a Java child process, and the upgrade script.
#pragma once

// One option put before the main class name.
struct JavaOption {
  char* text;   // the option's text, owned by its list
  void* extra;  // always null
};

// Forgets the package directory formed so far.
void ResetJavaLaunch();

// 1 when the main class file is readable in the application home or in a
// class-path directory below it, or, for a main class the profile names, when
// a class-path file (a jar) is readable there; for a main module, in or at a
// module-path element.
int CheckJavaClassFile();

// The payload's package directory ("<home>/package"), or null.
const char* GetBundledLibraryPath();

// Starts java, waits out the grace period, closes the status window, waits
// for the installer: its exit status, or 1 when it could not run.
int ExecuteJava(const char* home, int numOptions, JavaOption* options, int numArgs, char** args);

// Replaces the launcher with java, as ExecuteJava would start it, in the
// same process: its locks and descriptors stay, its status is the
// process's. Returns only when the exec failed.
void ExecJava(const char* home, int numOptions, JavaOption* options, int numArgs, char** args);

// Runs the upgrade script: its exit status, or -1.
int InvokeUpgradeTool(const char* path);
