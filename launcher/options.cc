// The Java option list and the launcher's own options.
#include "launcher/options.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/alloc.h"
#include "host/paths.h"
#include "host/cleanup.h"
#include "profile/profile.h"
#include "runtime/discovery.h"
#include "runtime/version.h"

JavaOption* options = nullptr;
int numOptions = 0;
int maxOptions = 0;
unsigned char isDebug = 0, noPortVerification = 0, noDomainCreation = 0, visiblePassword = 0;
unsigned char printWizardID = 0;

namespace {
// The system properties that tell the installer its own file, and the
// directory its user started it in: Java runs in the work directory, so a
// relative path among the installer arguments means something there only
// against that directory.
const char kInstallerProperty[] = "-Dsetup.installer=";
const char kStartDirProperty[] = "-Dsetup.cwd=";
// An application's own tree.
const char kHomeProperty[] = "-Dsetup.home=";

// Class-path entries of a development kit, appended to its runtime home.
const char* const jdkClassPath[] = {"/lib/tools.jar", "/classes"};

// The longest argument the system passes to a program, with its NUL: 32
// pages (MAX_ARG_STRLEN on Linux); a longer one fails java's exec (E2BIG).
constexpr size_t kMaxArgumentBytes = 32 * 4096;

// The first Java whose launcher reads options from an argument file.
const char kFirstArgumentFileJava[] = "9";

// prefix followed by value, a new text.
char* Prefixed(const char* prefix, const char* value) { return StrPrintf("%s%s", prefix, value); }

// Whether the kit's entries go first on the class path: always for a
// development kit under the classic search; under today's, only for a kit
// that has a tools.jar (those since Java 9 have none), so that the
// application home stays the first element.
bool TakesKitEntries(const char* runtimeHome) {
  if (!runtimeHome || !IsJDK(runtimeHome)) return false;
  if (!IsOn(CurrentProfile().modernDiscovery)) return true;
  char* tools = Resolve(runtimeHome, "lib/tools.jar");
  bool there = access(tools, F_OK) == 0;
  free(tools);
  return there;
}

// Whether the runtime at runtimeHome reads argument files: a range
// launcher accepted it as Java 9 or later. The default build's test tells
// no such thing.
bool ReadsArgumentFiles(const char* runtimeHome) {
  const char* version = runtimeHome ? AcceptedVersionOf(runtimeHome) : nullptr;
  return GetJavaMinVersion() && version && CompareVersions(version, kFirstArgumentFileJava) >= 0;
}

// option as one argument of a Java argument file: in double quotes, with
// its backslashes and quotes escaped.
std::string QuotedForArgumentFile(const std::string& option) {
  std::string quoted = "\"";
  for (char c : option) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted.append("\"\n");
}

// "@<file>" naming a new argument file in dir (0600, gone with dir) that
// holds option, or null when it cannot be written.
char* ArgumentFileOption(const char* dir, const std::string& option) {
  char* path = StrPrintf("%s/java-argsXXXXXX", dir);
  int fd = mkstemp(path);  // 0600, a name no payload entry took
  FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (fd >= 0 && !file) close(fd);
  bool written = file && fputs(QuotedForArgumentFile(option).c_str(), file) >= 0;
  if (file && fclose(file) != 0) written = false;
  char* argument = written ? Prefixed("@", path) : nullptr;
  if (fd >= 0 && !written) unlink(path);
  free(path);
  return argument;
}

// "-Djava.class.path=" with the kit's entries (for a development kit), the
// application home and the profile's elements below it; one that would not
// fit in an argument goes in an argument file in argsDir (when not null) for
// a runtime that reads one.
char* ClassPathOption(const char* home, const char* runtimeHome, const char* argsDir) {
  std::string text = "-Djava.class.path=";
  if (TakesKitEntries(runtimeHome))
    for (const char* suffix : jdkClassPath) text.append(runtimeHome).append(suffix).append(":");
  text.append(home);
  for (const std::string& element : GetJavaClasspathElements())
    text.append(":").append(home).append(element);
  if (argsDir && text.size() + 1 > kMaxArgumentBytes && ReadsArgumentFiles(runtimeHome))
    if (char* argument = ArgumentFileOption(argsDir, text)) return argument;
  return StrDup(text.c_str());
}

// The main module's path: its elements below the application home, joined
// by ":" (a new text).
char* ModulePathText(const char* home) {
  std::string text;
  for (const std::string& element : GetJavaModulePathElements())
    text.append(text.empty() ? "" : ":").append(home).append(element);
  return StrDup(text.c_str());
}
}  // namespace

void ResetJavaOptions() {
  for (int i = 0; i < numOptions; i++) free(options[i].text);
  free(options);
  options = nullptr;
  numOptions = maxOptions = 0;
  isDebug = noPortVerification = noDomainCreation = visiblePassword = printWizardID = 0;
}

void AppendJavaOption(char* text) {
  if (numOptions >= maxOptions) {
    int room = options ? maxOptions * 2 : 4;
    auto* grown = static_cast<JavaOption*>(MemAlloc(sizeof(JavaOption) * room));
    if (options) memcpy(grown, options, sizeof(JavaOption) * numOptions);
    free(options);
    options = grown;
    maxOptions = room;
  }
  options[numOptions].text = text;
  options[numOptions].extra = nullptr;
  numOptions++;
}

int AppendLauncherOptions(const char* workdirPath, const char* tempDirText, const char* runtimeHome,
                          const char* startDir) {
  AppendJavaOption(Prefixed("-Djava.io.tmpdir=", workdirPath));
  AppendJavaOption(Prefixed("-Dtemp.dir=", tempDirText));
  // Still unset when the executable carries no archive.
  const char* home = GetApplicationHome();
  if (!home) return 0;
  // A main module is found on the module path, in place of the class path.
  if (GetJavaMainModule()) {
    AppendJavaOption(StrDup("--module-path"));
    AppendJavaOption(ModulePathText(home));
  } else {
    AppendJavaOption(ClassPathOption(home, runtimeHome, workdirPath));
  }
  AppendJavaOption(StrDup("-Djava.endorsed.dirs="));
  const Profile& profile = CurrentProfile();
  for (const std::string& option : profile.javaOptions) AppendJavaOption(StrDup(option.c_str()));
  // After the product's options: java takes the last of a repeated property.
  if (profile.installerProperty) {
    if (GetExecName()) AppendJavaOption(Prefixed(kInstallerProperty, GetExecName()));
    if (startDir) AppendJavaOption(Prefixed(kStartDirProperty, startDir));
  }
  if (isDebug) AppendJavaOption(StrDup("-Ddebug=true"));
  if (noPortVerification) AppendJavaOption(StrDup("-Dno.port.verification=true"));
  if (noDomainCreation) AppendJavaOption(StrDup("-Dno.domain=true"));
  if (visiblePassword) AppendJavaOption(StrDup("-Dpassword.visible=true"));
  return 1;
}

void AppendApplicationOptions(const char* home, const char* runtimeHome) {
  // An application run from the cache has no work directory.
  AppendJavaOption(ClassPathOption(home, runtimeHome, workdir));
  for (const std::string& option : CurrentProfile().javaOptions)
    AppendJavaOption(StrDup(option.c_str()));
  AppendJavaOption(Prefixed(kHomeProperty, home));
  if (GetExecName()) AppendJavaOption(Prefixed(kInstallerProperty, GetExecName()));
}
