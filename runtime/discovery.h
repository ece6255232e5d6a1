// Which Java runtime to use: the payload's, /usr/j2se, JAVA_HOME or PATH.
#pragma once

#include "archive/zip.h"

extern char* bundledJREPath;     // the payload runtime's home, once found
extern const char* fixedJREDir;  // the fixed location, "/usr/j2se"

// Forgets the payload runtime found so far, and why its extraction failed,
// and restores the fixed location.
void ResetDiscovery();

// The architecture directory under lib of a runtime home ("amd64", "sparc", ...).
const char* GetArch();

// dir or dir/jre when it holds a usable runtime (new text), else null.
char* GetJREPath(const char* dir);

// 1 when the runtime at home is a development kit.
int IsJDK(const char* home);

// The payload runtime's home, extracted on first need; null when none.
const char* GetBundledJREPath();

// How the latest extraction of the payload runtime ended: kExtracted when
// none has failed. A damaged archive or a refused write there is why the
// search may have found no runtime; the path lives until ResetDiscovery or
// the next extraction of the payload runtime.
UnzipOutcome GetPayloadRuntimeOutcome();

// The full search: a new runtime home, or null.
char* GetPublicJREPath();
