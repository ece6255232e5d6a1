// The product profile: the installer's or the uninstaller's constants, and
// the settings read from the launcher's profile area.
#include "profile/profile.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "messages/catalog.h"
#include "profile/profile_area.h"

namespace {
const char* const classpath_elements[] = {"/package/PackageFormat.jar"};
// The longest status window an area may ask for.
constexpr int kMaxGraceSeconds = 3600;

// The profile as read from the area. The launch sequence reads it first of
// all, on the main thread before any other thread exists; afterwards it is
// only read. After an unsound area every value is empty.
bool loaded = false;  // the area has been read, soundly or not
bool sound = false;
char* javaMinVersion = nullptr;  // null: the classic prefix table
char* javaMaxVersion = nullptr;  // null: a range without a maximum
int uninstaller = 0;
int graceSeconds = 0;
char* javaArch = nullptr;
char* title = nullptr;  // cache of the localized title
int passArguments = 0;  // "--" ends the options; what follows goes to the installer
int fileModes = 0;      // extracted files take the modes the archive records

const char* KeyPrefix() { return uninstaller ? "uninstall_" : "setup_"; }

void EnsureLoaded() {
  if (!loaded) LoadProfile();
}

bool ReadOptionalText(const char* value, char** into) {
  *into = value[0] ? StrDup(value) : nullptr;
  return true;
}

bool ReadJavaMinVersion(const char* value) { return ReadOptionalText(value, &javaMinVersion); }

bool ReadJavaMaxVersion(const char* value) { return ReadOptionalText(value, &javaMaxVersion); }

// An on/off setting: "1" or "0".
bool ReadFlag(const char* value, int* into) {
  if (strcmp(value, "0") != 0 && strcmp(value, "1") != 0) return false;
  *into = value[0] == '1';
  return true;
}

bool ReadUninstaller(const char* value) { return ReadFlag(value, &uninstaller); }

bool ReadGraceSeconds(const char* value) {
  int seconds = 0;
  size_t digits = strspn(value, "0123456789");
  // Four digits at most: the bound is checked before anything can overflow.
  if (digits == 0 || digits > 4 || value[digits] != '\0') return false;
  for (size_t i = 0; i < digits; i++) seconds = seconds * 10 + (value[i] - '0');
  if (seconds > kMaxGraceSeconds) return false;
  graceSeconds = seconds;
  return true;
}

bool ReadJavaArch(const char* value) {
  if (!value[0]) return false;
  javaArch = StrDup(value);
  return true;
}

bool ReadPassArguments(const char* value) { return ReadFlag(value, &passArguments); }

bool ReadFileModes(const char* value) { return ReadFlag(value, &fileModes); }

// A setting of the area: its record key and the reading of its value, false
// when the value is refused. Every setting appears exactly once.
struct Setting {
  const char* key;
  bool (*read)(const char* value);
};

const Setting kSettings[] = {
    {"java_min_version", ReadJavaMinVersion},
    {"java_max_version", ReadJavaMaxVersion},
    {"uninstaller", ReadUninstaller},
    {"grace_seconds", ReadGraceSeconds},
    {"java_arch", ReadJavaArch},
    {"pass_arguments", ReadPassArguments},
    {"file_modes", ReadFileModes},
};
constexpr size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];
bool seen[kSettingCount];  // while an area is read: the settings met so far

int ReadSetting(const char* key, const char* value) {
  for (size_t i = 0; i < kSettingCount; i++) {
    if (strcmp(kSettings[i].key, key) != 0) continue;
    if (seen[i]) return 0;  // a second value for one setting
    seen[i] = true;
    return kSettings[i].read(value) ? 1 : 0;
  }
  return 0;  // a key this launcher does not know
}

bool AllSeen() {
  for (bool s : seen)
    if (!s) return false;
  return true;
}

void ForgetValues() {
  free(javaMinVersion);
  free(javaMaxVersion);
  free(javaArch);
  javaMinVersion = javaMaxVersion = javaArch = nullptr;
  uninstaller = 0;
  graceSeconds = 0;
  passArguments = 0;
  fileModes = 0;
}
}  // namespace

int LoadProfile() {
  if (loaded) return sound;
  unsigned char* area = CopyOwnProfileArea();
  int result = LoadProfileFrom(area, kProfileAreaSize);
  free(area);
  return result;
}

int LoadProfileFrom(const unsigned char* bytes, size_t size) {
  ForgetValues();
  memset(seen, 0, sizeof seen);
  sound = ReadProfileArea(bytes, size, ReadSetting) && AllSeen();
  if (!sound) ForgetValues();
  loaded = true;
  return sound;
}

void ResetProfile() {
  ForgetValues();
  free(title);
  title = nullptr;
  loaded = sound = false;
}

const char* GetJavaClassName() {
  EnsureLoaded();
  return uninstaller ? "quorvel_uninstall" : "quorvel";
}

int GetJavaClasspathElements(const char* const** elements) {
  *elements = classpath_elements;
  return sizeof classpath_elements / sizeof classpath_elements[0];
}

char* GetMessageKeyPrefix(const char* key) {
  EnsureLoaded();
  return StrPrintf("%s%s", KeyPrefix(), key);
}

const char* GetTitle() {
  if (!title) {
    char* key = GetMessageKeyPrefix("title");
    title = GetLocalizedMessage(key);
    free(key);
  }
  return title;
}

// The uninstaller's silent mode asks nothing, so it reads no answers.
int IsStateFileRequired() {
  EnsureLoaded();
  return !uninstaller;
}

const char* GetJavaMinVersion() {
  EnsureLoaded();
  return javaMinVersion;
}

const char* GetJavaMaxVersion() {
  EnsureLoaded();
  return javaMaxVersion;
}

const char* GetMinimumJavaVersionText() {
  const char* min = GetJavaMinVersion();
  return min ? min : "1.4.1";
}

int GetGraceSeconds() {
  EnsureLoaded();
  return graceSeconds;
}

const char* GetProfileJavaArch() {
  EnsureLoaded();
  return javaArch ? javaArch : "";
}

int PassesArguments() {
  EnsureLoaded();
  return passArguments;
}

int KeepsFileModes() {
  EnsureLoaded();
  return fileModes;
}

void Cleanup() {}
