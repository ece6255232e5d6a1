// The executable's own path, the application home and small path helpers.
#pragma once
#include <functional>

extern char* execname;         // the executable path; set once by the launch
extern char* applicationHome;  // derived from execname, later the work directory

// 1 when path begins with "/", else 0 (the empty text gives 0).
int IsAbsolutePath(const char* path);

// Releases execname and the application home: the state of a process that
// has not located itself yet.
void ResetPaths();

// Resolves argv[0] to an executable path (new text), or null.
char* FindExecName(const char* program);

// FindExecName's path when it leads to the running program's own file, else
// a path of that file (its recorded name, or /proc/self/exe); a new text, or
// null when the file is not executable and readable. When the system does
// not show the running file (no /proc, or the file is not readable), what
// FindExecName gives.
char* LocateExecutable(const char* program);

// The stored execname (may be null); never freed by callers.
const char* GetExecName();

// The stored application home, derived from execname on first use; null when
// there is no executable path. Never freed by callers.
const char* GetApplicationHome();

// name alone when dir is null, else "dir/name"; a new text, never null.
char* Resolve(const char* dir, const char* name);

// 1 when path is readable and executable by the real user and not a directory.
int IsExecutable(const char* path);

// path made absolute against the working directory (a new text): the
// working directory, "/" and path. A copy of path when it is absolute already
// or the working directory cannot be obtained.
char* MakeAbsolute(const char* path);

// Calls visit with each entry of a colon-separated list such as PATH, split
// at character boundaries, until visit returns true; false when none did.
bool VisitPathList(const char* list, const std::function<bool(const char* entry)>& visit);

// The current working directory as a new text, growing the buffer by 1025
// bytes while it is too small; null when it cannot be obtained otherwise.
char* GetWorkingDirectory();
