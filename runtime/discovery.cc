// Which Java runtime the installer runs on: the payload's own, or one found
// through the fixed location, JAVA_HOME, PATH or the distributions' places
// and version-tested.
#include "runtime/discovery.h"

#include <dirent.h>
#include <gnu/libc-version.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/zip.h"
#include "base/alloc.h"
#include "host/paths.h"
#include "messages/catalog.h"
#include "messages/locale.h"
#include "profile/profile.h"
#include "runtime/java_arch.h"
#include "runtime/version.h"
#include "ui/report.h"

char* bundledJREPath = nullptr;
const char* fixedJREDir = "/usr/j2se";

namespace {

// How the latest extraction of the payload runtime ended, for the launcher
// to tell why no runtime was found. Main thread only; ResetDiscovery
// forgets it.
UnzipOutcome payloadOutcome = {UnzipEnd::kExtracted, 0, {}};

const char kLibJava[] = "lib/" JAVA_ARCH "/libjava.so";
// Where distributions and vendors' packages put installed runtimes, one
// directory each (/usr/lib/jvm/java-17-openjdk-amd64): Debian, Fedora and
// SUSE; 64-bit SUSE; vendors' RPMs; container images.
const char* const kRuntimePlaces[] = {"/usr/lib/jvm", "/usr/lib64/jvm", "/usr/java", "/opt/java"};
// A release file longer than this names no version this launcher reads.
const int kReleaseLines = 64;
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

// The bin directory of JAVA_HOME, then every entry of PATH, as one list (a
// new text); null when neither is set.
char* SearchListText() {
  const char* javaHome = getenv("JAVA_HOME");
  const char* path = getenv("PATH");
  if (!javaHome && !path) return nullptr;
  return StrPrintf("%s%s%s%s", javaHome ? javaHome : "", javaHome ? "/bin" : "",
                   javaHome && path ? ":" : "", path ? path : "");
}

void SearchList(Collections* found) {
  char* list = SearchListText();
  if (!list) return;
  VisitPathList(list, [found](const char* entry) {
    SearchEntry(found, entry);
    return false;
  });
  free(list);
}

// Drops the last "/" of path and what follows; false when there is none to
// drop or only the root would remain.
bool DropLastComponent(char* path) {
  char* slash = _strrchr(path, '/');
  if (!slash || slash == path) return false;
  *slash = '\0';
  return true;
}

// The home of the java in a PATH-style entry, judged where that java really
// lies: /usr/bin/java, a link through /etc/alternatives, is the java of
// /usr/lib/jvm/<runtime>/bin. A new text when that home passes the version
// test, else null.
char* PassingRealHome(const char* entry) {
  char* java = Resolve(entry[0] ? entry : ".", "java");
  char* real = access(java, X_OK) == 0 ? realpath(java, nullptr) : nullptr;
  free(java);
  char* home = real && DropLastComponent(real) && DropLastComponent(real) ? GetJREPath(real)
                                                                          : nullptr;
  free(real);
  char* version = home ? CheckJREVersion(home) : nullptr;
  if (version) {
    free(version);
    return home;
  }
  free(home);
  return nullptr;
}

// The first runtime of the search list that passes, in the list's order: the
// one the user's own shell would run comes first.
char* FirstPassingOnList() {
  char* list = SearchListText();
  if (!list) return nullptr;
  char* home = nullptr;
  VisitPathList(list, [&home](const char* entry) {
    home = PassingRealHome(entry);
    return home != nullptr;
  });
  free(list);
  return home;
}

bool IsFound(const RuntimeCandidate* list, const char* home) {
  for (; list; list = list->next)
    if (strcmp(list->home, home) == 0) return true;
  return false;
}

// Names that are not runtimes: ".", "..", and the packages' own records
// (/usr/lib/jvm/.java-17-openjdk-amd64.jinfo).
int IsListed(const dirent* entry) { return entry->d_name[0] != '.'; }

// Every runtime directly under place, at its real home, each once (a
// distribution's aliases are links to the same runtime): version-tested and
// filed in found.
void SearchPlace(Collections* found, const char* place) {
  dirent** names = nullptr;
  int count = scandir(place, &names, IsListed, alphasort);
  for (int i = 0; i < count; i++) {
    char* dir = Resolve(place, names[i]->d_name);
    char* real = realpath(dir, nullptr);
    char* home = real ? GetJREPath(real) : nullptr;
    if (home && (IsFound(found->jdks, home) || IsFound(found->jres, home))) {
      free(home);
      home = nullptr;
    }
    if (home) AddInstalled(found, home);
    free(real);
    free(dir);
    free(names[i]);
  }
  free(names);
}

// 1 when home's release file has a JAVA_VERSION="..." line among its first
// kReleaseLines: the bound keeps a strange file from costing much.
int ReleaseNamesVersion(const char* home) {
  char* path = Resolve(home, "release");
  FILE* release = fopen(path, "r");
  free(path);
  if (!release) return 0;
  char line[512];
  int named = 0;
  for (int n = 0; !named && n < kReleaseLines && fgets(line, sizeof line, release); n++)
    named = strncmp(line, "JAVA_VERSION=\"", 14) == 0;
  fclose(release);
  return named;
}

// A development kit since Java 9, which has no tools.jar: its compiler beside
// its java, and the release file that names its version.
int IsTodaysKit(const char* home) {
  return ExistsUnder(home, "bin/javac") && ReleaseNamesVersion(home);
}

// Extracts package/jre from the launcher's own archive into appHome, as
// unzip allows: 1 on success.
int ExtractPayloadRuntime(const char* appHome, const UnzipOptions& unzip) {
  const char* exec = GetExecName();
  int code = 0;
  ZipArchive* zip = exec ? zipOpen(exec, &code) : nullptr;
  if (!zip) return 0;
  // The reviewed texts tell of a runtime only when there is one to extract.
  if (!IsModernTexts() || CarriesRuntime(zip)) ShowStatus("unzipping_java_files");
  payloadOutcome = UnzipWith(zip, appHome, "package/jre", unzip);
  zipClose(zip);
  return payloadOutcome.end == UnzipEnd::kExtracted;
}

// The greatest version text, byte-wise or as numbers ("11.0.10" over
// "11.0.9"); the earliest of equals in list order, which is the one found
// last.
RuntimeCandidate* Greatest(RuntimeCandidate* list, bool numeric) {
  RuntimeCandidate* best = list;
  for (RuntimeCandidate* c = list; c; c = c->next) {
    int order = numeric ? CompareVersions(c->version, best->version)
                        : strcmp(c->version, best->version);
    if (order > 0) best = c;
  }
  return best;
}

// The best candidate: byte-wise with the classic prefix table, as numbers
// with a range.
RuntimeCandidate* Best(RuntimeCandidate* list) {
  return Greatest(list, GetJavaMinVersion() != nullptr);
}

// The search of the classic launcher: every installed candidate, then the
// kits before plain runtimes and the payload's before an installed one of
// its kind, or, when installed ones come first, the payload's only when none
// is installed.
char* ClassicSearch(bool installedFirst, const UnzipOptions& unzip) {
  const char* bundled = installedFirst ? nullptr : GetBundledJREPath(unzip);
  Collections found;
  if (Exists(fixedJREDir)) {
    char* home = GetJREPath(fixedJREDir);
    if (home) AddInstalled(&found, home);
  }
  SearchList(&found);
  if (installedFirst && !found.jdks && !found.jres) bundled = GetBundledJREPath(unzip);
  int bundledIsJDK = bundled && IsJDK(bundled);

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

// The search of today's launchers, first found first taken: the payload's
// runtime, the search list's, the newest in the distributions' places; the
// payload's last when installed ones come first. The payload runtime is
// extracted only when it is wanted.
char* ModernSearch(bool installedFirst, const UnzipOptions& unzip) {
  const char* bundled = installedFirst ? nullptr : GetBundledJREPath(unzip);
  if (bundled) return MakeAbsolute(bundled);
  char* home = FirstPassingOnList();
  if (!home)
    home = FindNewestInstalled(kRuntimePlaces, sizeof kRuntimePlaces / sizeof kRuntimePlaces[0]);
  if (!home && installedFirst && (bundled = GetBundledJREPath(unzip))) home = MakeAbsolute(bundled);
  return home;
}

}  // namespace

void ResetDiscovery() {
  free(bundledJREPath);
  bundledJREPath = nullptr;
  fixedJREDir = "/usr/j2se";
  payloadOutcome = {UnzipEnd::kExtracted, 0, {}};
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
  return ExistsUnder(home, tools) || (IsOn(CurrentProfile().modernDiscovery) && IsTodaysKit(home));
}

const char* GetBundledJREPath(const UnzipOptions& unzip) {
  if (bundledJREPath) return bundledJREPath;
  // The default build keeps the classic choice; the launch tells why its
  // choice cannot run (IsUnrunnablePayloadRuntime).
  if (GetJavaMinVersion() && PayloadGlibcShortfall()) return nullptr;
  const char* appHome = GetApplicationHome();
  if (!appHome) return nullptr;
  char* dir = Resolve(appHome, "package/jre");
  bundledJREPath = GetJREPath(dir);
  if (!bundledJREPath && ExtractPayloadRuntime(appHome, unzip)) bundledJREPath = GetJREPath(dir);
  free(dir);
  return bundledJREPath;
}

const char* PayloadGlibcShortfall() {
  const std::string& needed = CurrentProfile().runtimeGlibc;
  if (needed.empty() || CompareVersions(RunningGlibcVersion(), needed.c_str()) >= 0) return nullptr;
  return needed.c_str();
}

// No process is started: the C library answers from its own data.
const char* RunningGlibcVersion() { return gnu_get_libc_version(); }

int IsUnrunnablePayloadRuntime(const char* home) {
  return bundledJREPath && strcmp(home, bundledJREPath) == 0 && PayloadGlibcShortfall();
}

bool CarriesRuntime(ZipArchive* zip) {
  ZipEntryInfo* java = zipGetEntry(zip, "package/jre/bin/java");
  zipFreeEntry(zip, java);
  return java != nullptr;
}

char* FindNewestInstalled(const char* const* places, int count) {
  Collections found;
  for (int i = 0; i < count; i++) SearchPlace(&found, places[i]);
  RuntimeCandidate* kit = found.jdks ? Greatest(found.jdks, true) : nullptr;
  RuntimeCandidate* plain = found.jres ? Greatest(found.jres, true) : nullptr;
  // Of equal versions the kit, which can do all the plain runtime can.
  if (kit && plain && CompareVersions(plain->version, kit->version) > 0) kit = nullptr;
  RuntimeCandidate* chosen = kit ? kit : plain;
  return chosen ? StrDup(chosen->home) : nullptr;
}

char* GetPublicJREPath(const UnzipOptions& unzip) {
  const Profile& profile = CurrentProfile();
  return IsOn(profile.modernDiscovery) ? ModernSearch(profile.installedFirst, unzip)
                                        : ClassicSearch(profile.installedFirst, unzip);
}
