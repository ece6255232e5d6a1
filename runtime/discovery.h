// Which Java runtime to use: the payload's, /usr/j2se, JAVA_HOME, PATH or the
// places where distributions install runtimes.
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

// 1 when the runtime at home is a development kit: its tools.jar, or, with
// the profile's modern discovery, bin/javac and a release file naming
// JAVA_VERSION (the kits since Java 9).
int IsJDK(const char* home);

// The payload runtime's home, extracted on first need as unzip allows; null
// when none, or, with a version range, when it cannot run on this system's C
// library (PayloadGlibcShortfall): passed over like a missing one, unextracted.
const char* GetBundledJREPath(const UnzipOptions& unzip);

// The C library version that the payload's runtime needs (the profile's
// runtime_glibc, which the installer tool read from its ELF files) when this
// system's is older, else null: that runtime would stop at the dynamic loader.
const char* PayloadGlibcShortfall();

// This system's C library version ("2.36"), as the C library tells it.
const char* RunningGlibcVersion();

// 1 when home is the payload runtime's and it cannot run on this system's C
// library: the runtime the default search may still choose.
int IsUnrunnablePayloadRuntime(const char* home);

// Whether the archive carries a runtime under package/jre: its java program.
bool CarriesRuntime(ZipArchive* zip);

// How the latest extraction of the payload runtime ended: kExtracted when
// none has failed. A damaged archive or a refused write there is why the
// search may have found no runtime.
UnzipOutcome GetPayloadRuntimeOutcome();

// The newest runtime that passes the version test among the directories
// directly under the count places (/usr/lib/jvm), each taken at its real
// home; of equal versions a development kit. A new text, or null.
char* FindNewestInstalled(const char* const* places, int count);

// The full search: a new runtime home, or null. With the profile's modern
// discovery: the payload runtime, the first passing runtime of JAVA_HOME and
// PATH (a java that is a link judged at its real home), then
// FindNewestInstalled in /usr/lib/jvm, /usr/lib64/jvm, /usr/java and
// /opt/java; without it, the payload's and the best of /usr/j2se, JAVA_HOME
// and PATH. With installed runtimes first, the payload's comes last. The
// payload runtime is extracted as unzip allows.
char* GetPublicJREPath(const UnzipOptions& unzip);
