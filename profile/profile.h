// The product profile: what is particular to one product's launcher. The
// build chooses it: each launcher is linked with a generated source that
// defines the profile* constants below.
#pragma once

// The build's choices, as the generated profile source defines them.
extern const char profileJavaMinVersion[];  // "" for the classic prefix table
extern const char profileJavaMaxVersion[];  // "" for a range without a maximum
extern const int profileUninstaller;        // 1 for the uninstaller's launcher
extern const int profileGraceSeconds;       // status window time after Java starts
extern const char profileNote[];            // the same, one line the installer tool reads

// The installer's main Java class ("quorvel", or "quorvel_uninstall").
const char* GetJavaClassName();

// The class-path elements inside the payload; returns their count.
int GetJavaClasspathElements(const char* const** elements);

// "setup_" + key ("uninstall_" + key for the uninstaller), a new text the
// caller frees.
char* GetMessageKeyPrefix(const char* key);

// The localized product title, fetched once; never freed by callers.
const char* GetTitle();

// 1 when "-silent" takes a state file name (the installer's, not the
// uninstaller's).
int IsStateFileRequired();

// The lowest runtime version of a range rule ("11"), or null when runtimes
// are judged by the classic prefix table.
const char* GetJavaMinVersion();

// The highest runtime version of a range rule, or null when it has none.
const char* GetJavaMaxVersion();

// The minimum version the usage texts name: the range's, or "1.4.1".
const char* GetMinimumJavaVersionText();

// Seconds the status window stays up once the Java child has started.
int GetGraceSeconds();

// The product's end-of-run hook.
void Cleanup();
