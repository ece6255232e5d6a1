// Which Java runtime the installer runs on: the payload's own, or one found
// through the fixed location, JAVA_HOME or PATH and version-tested.
#include "runtime/discovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/zip.h"
#include "base/alloc.h"
#include "host/paths.h"
#include "messages/locale.h"
#include "profile/profile.h"
#include "runtime/java_arch.h"
#include "runtime/version.h"
#include "ui/report.h"

char* bundledJREPath = nullptr;
const char* fixedJREDir = "/usr/j2se";

namespace {

// How the payload runtime's extraction failed, kept apart from the archive
// reader's own record, which the next extraction replaces; payloadPath is
// owned here.
UnzipOutcome payloadOutcome = {UnzipEnd::kExtracted, 0, nullptr};
char* payloadPath = nullptr;

void KeepPayloadOutcome(const UnzipOutcome& outcome) {
  free(payloadPath);
  payloadPath = outcome.path ? StrDup(outcome.path) : nullptr;
  payloadOutcome = {outcome.end, outcome.error, payloadPath};
}

const char kLibJava[] = "lib/" JAVA_ARCH "/libjava.so";
const char kFlatLibJava[] = "lib/libjava.so";  // runtimes since 9 (jlink's too)

// One runtime found by the search.
struct RuntimeCandidate {
  char* version;  // the accepted version text
  char* home;
  RuntimeCandidate* next;
};

// The two collections of installed candidates, newest first.
struct Collections {
  RuntimeCandidate* jdks = nullptr;
  RuntimeCandidate* jres = nullptr;
  ~Collections() {
    Release(jdks);
    Release(jres);
  }
  static void Release(RuntimeCandidate* list) {
    while (list) {
      RuntimeCandidate* next = list->next;
      free(list->version);
      free(list->home);
      free(list);
      list = next;
    }
  }
};

int Exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// 1 when dir/name exists.
int ExistsUnder(const char* dir, const char* name) {
  char* path = Resolve(dir, name);
  int found = Exists(path);
  free(path);
  return found;
}

// 1 when dir holds the runtime library where this build looks: under
// lib/<arch>, or, with a version range, directly under lib as well.
int HoldsLibJava(const char* dir) {
  return ExistsUnder(dir, kLibJava) || (GetJavaMinVersion() && ExistsUnder(dir, kFlatLibJava));
}

// entry made absolute (a new text); the empty text and "." stand for the
// working directory itself.
char* AbsoluteEntry(const char* entry) {
  if (entry[0] == '\0' || strcmp(entry, ".") == 0) {
    if (char* cwd = GetWorkingDirectory()) return cwd;
  }
  return MakeAbsolute(entry);
}

// Version-tests home and files it in its collection; takes home.
void AddInstalled(Collections* found, char* home) {
  char* version = CheckJREVersion(home);
  if (!version) {
    free(home);
    return;
  }
  auto* candidate = static_cast<RuntimeCandidate*>(MemAlloc(sizeof(RuntimeCandidate)));
  candidate->version = version;
  candidate->home = home;
  RuntimeCandidate** list = IsJDK(home) ? &found->jdks : &found->jres;
  candidate->next = *list;
  *list = candidate;
}

// The runtime whose java lies in the PATH-style entry, if any.
void SearchEntry(Collections* found, const char* entry) {
  char* java = Resolve(entry[0] ? entry : ".", "java");
  int runnable = access(java, X_OK) == 0;
  free(java);
  if (!runnable) return;
  // Made absolute first: the working directory changes before Java starts,
  // and an entry without a "/" would have no directory above it.
  char* dir = AbsoluteEntry(entry);
  char* slash = _strrchr(dir, '/');
  if (slash) *slash = '\0';
  char* home = slash ? GetJREPath(dir) : nullptr;
  free(dir);
  if (home) AddInstalled(found, home);
}

// The bin directory of JAVA_HOME, then every entry of PATH.
void SearchList(Collections* found) {
  const char* javaHome = getenv("JAVA_HOME");
  const char* path = getenv("PATH");
  if (!javaHome && !path) return;
  char* list = StrPrintf("%s%s%s%s", javaHome ? javaHome : "", javaHome ? "/bin" : "",
                         javaHome && path ? ":" : "", path ? path : "");
  VisitPathList(list, [found](const char* entry) {
    SearchEntry(found, entry);
    return false;
  });
  free(list);
}

// Extracts package/jre from the launcher's own archive into appHome: 1 on
// success.
int ExtractPayloadRuntime(const char* appHome) {
  const char* exec = GetExecName();
  int code = 0;
  ZipArchive* zip = exec ? zipOpen(exec, &code) : nullptr;
  if (!zip) return 0;
  ShowStatus("unzipping_java_files");
  int extracted = UnzipFiles(zip, appHome, "package/jre");
  KeepPayloadOutcome(LastUnzipOutcome());
  zipClose(zip);
  return extracted;
}

// The greatest version text, byte-wise with the classic prefix table and
// as numbers with a range ("11.0.10" over "11.0.9"); the earliest of equals
// in list order, which is the one found last.
RuntimeCandidate* Best(RuntimeCandidate* list) {
  int numeric = GetJavaMinVersion() != nullptr;
  RuntimeCandidate* best = list;
  for (RuntimeCandidate* c = list; c; c = c->next) {
    int order = numeric ? CompareVersions(c->version, best->version)
                        : strcmp(c->version, best->version);
    if (order > 0) best = c;
  }
  return best;
}

}  // namespace

void ResetDiscovery() {
  free(bundledJREPath);
  bundledJREPath = nullptr;
  fixedJREDir = "/usr/j2se";
  KeepPayloadOutcome({UnzipEnd::kExtracted, 0, nullptr});
}

UnzipOutcome GetPayloadRuntimeOutcome() { return payloadOutcome; }

const char* GetArch() { return JAVA_ARCH; }

char* GetJREPath(const char* dir) {
  char* home = HoldsLibJava(dir) ? StrDup(dir) : nullptr;
  if (!home) {  // perhaps a development kit's top directory
    home = Resolve(dir, "jre");
    if (!HoldsLibJava(home)) {
      free(home);
      return nullptr;
    }
  }
  char* java = Resolve(home, "bin/java");
  int usable = IsExecutable(java);
  free(java);
  if (usable) return home;
  free(home);
  return nullptr;
}

int IsJDK(const char* home) {
  const char* slash = _strrchr(home, '/');
  const char* tools = slash && strcmp(slash, "/jre") == 0 ? "../lib/tools.jar" : "lib/tools.jar";
  return ExistsUnder(home, tools);
}

const char* GetBundledJREPath() {
  if (bundledJREPath) return bundledJREPath;
  const char* appHome = GetApplicationHome();
  if (!appHome) return nullptr;
  char* dir = Resolve(appHome, "package/jre");
  bundledJREPath = GetJREPath(dir);
  if (!bundledJREPath && ExtractPayloadRuntime(appHome)) bundledJREPath = GetJREPath(dir);
  free(dir);
  return bundledJREPath;
}

char* GetPublicJREPath() {
  const char* bundled = GetBundledJREPath();
  int bundledIsJDK = bundled && IsJDK(bundled);

  Collections found;
  if (Exists(fixedJREDir)) {
    char* home = GetJREPath(fixedJREDir);
    if (home) AddInstalled(&found, home);
  }
  SearchList(&found);

  const char* chosen = nullptr;
  if (bundled && bundledIsJDK)
    chosen = bundled;
  else if (found.jdks)
    chosen = Best(found.jdks)->home;
  else if (bundled)
    chosen = bundled;
  else if (found.jres)
    chosen = Best(found.jres)->home;
  return chosen ? MakeAbsolute(chosen) : nullptr;
}
