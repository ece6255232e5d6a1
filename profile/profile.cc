// The product profile: the installer's or the uninstaller's constants, and
// the settings read from the launcher's profile area.
#include "profile/profile.h"

#include <cstdlib>
#include <cstring>

#include <string>

#include "base/alloc.h"
#include "base/utf8.h"
#include "messages/catalog.h"
#include "messages/locale.h"
#include "profile/profile_area.h"

namespace {
// The longest status window an area may ask for.
constexpr int kMaxGraceSeconds = 3600;
// The longest main class name, title and download address an area may hold:
// each ends up in a file name, a window or one line of a text.
constexpr size_t kMaxClassNameBytes = 512;
constexpr size_t kMaxTitleBytes = 256;
constexpr size_t kMaxAddressBytes = 1024;

// A list setting: its elements, each a new text.
struct TextList {
  char** texts = nullptr;
  int count = 0;
};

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
char* mainClass = nullptr;  // null: the installer's or the uninstaller's own
TextList classPath;         // each entry with a "/" in front, to follow the home
TextList javaOptions;
char* productTitle = nullptr;  // null: the catalog's title
char* downloadUrl = nullptr;
int installerProperty = 0;
char* title = nullptr;  // cache of the localized title
int passArguments = 0;  // "--" ends the options; what follows goes to the installer
int fileModes = 0;      // extracted files take the modes the archive records

// The product's texts, records text.<language>.<key>: name holds
// "<language>.<key>". Each was checked against the built-in text it replaces
// when it was read; the catalog asks ProductTextOf while the area is sound.
struct ProductText {
  char* name;
  char* text;
};
ProductText* productTexts = nullptr;
size_t productTextCount = 0;
size_t productTextRoom = 0;
// The records of the family share this prefix; they may be absent and
// repeat, one per text.
const char kTextPrefix[] = "text.";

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

// A behaviour of today's launchers: on, off, or on exactly when the
// profile has a version range.
enum class Switch { kAuto, kOn, kOff };

// The switches of the area, read with the other settings.
Switch quietSilent = Switch::kAuto;
Switch endWithJava = Switch::kAuto;
Switch removeLeftovers = Switch::kAuto;
Switch utf8Output = Switch::kAuto;
Switch modernTexts = Switch::kAuto;
Switch usableTmpdir = Switch::kAuto;

// "auto", "on" or "off"; false for anything else.
bool ReadSwitch(const char* value, Switch* into) {
  if (strcmp(value, "auto") == 0) *into = Switch::kAuto;
  else if (strcmp(value, "on") == 0) *into = Switch::kOn;
  else if (strcmp(value, "off") == 0) *into = Switch::kOff;
  else return false;
  return true;
}

// kOn, or kAuto with a range.
bool IsOn(Switch s) {
  EnsureLoaded();
  return s == Switch::kOn || (s == Switch::kAuto && javaMinVersion);
}

bool ReadQuietSilent(const char* value) { return ReadSwitch(value, &quietSilent); }

bool ReadEndWithJava(const char* value) { return ReadSwitch(value, &endWithJava); }

bool ReadRemoveLeftovers(const char* value) { return ReadSwitch(value, &removeLeftovers); }

// The product's text of key in language, or null: the catalog's overrides.
const char* ProductTextOf(const char* language, const char* key) {
  size_t length = strlen(language);
  for (size_t i = 0; i < productTextCount; i++) {
    const char* name = productTexts[i].name;
    if (strncmp(name, language, length) == 0 && name[length] == '.' && strcmp(name + length + 1, key) == 0)
      return productTexts[i].text;
  }
  return nullptr;
}

void AddProductText(char* name, char* text) {
  if (productTextCount == productTextRoom) {
    productTextRoom = productTextRoom ? 2 * productTextRoom : 16;
    auto* grown = static_cast<ProductText*>(MemAlloc(productTextRoom * sizeof(ProductText)));
    if (productTextCount) memcpy(grown, productTexts, productTextCount * sizeof(ProductText));
    free(productTexts);
    productTexts = grown;
  }
  productTexts[productTextCount++] = {name, text};
}

// name is "<language>.<key>": refused when it names no text of the catalog,
// repeats one, or when value's placeholders differ from the built-in text's
// (a printf call would read arguments that the launcher never passed).
bool ReadProductText(const char* name, const char* value) {
  char* language = StrDup(name);
  char* dot = strchr(language, '.');
  bool usable = false;
  if (dot) {
    *dot = '\0';
    usable = !ProductTextOf(language, dot + 1) && CanReplaceMessage(language, dot + 1, value);
    *dot = '.';
  }
  if (!usable) {
    free(language);
    return false;
  }
  AddProductText(language, StrDup(value));
  return true;
}

void ForgetProductTexts() {
  SetCatalogOverrides(nullptr);
  for (size_t i = 0; i < productTextCount; i++) {
    free(productTexts[i].name);
    free(productTexts[i].text);
  }
  free(productTexts);
  productTexts = nullptr;
  productTextCount = productTextRoom = 0;
}

// The code points of text when it is UTF-8 without control characters (C0,
// DEL, C1): a text that goes on one line of a message, a window or a
// command line as it stands.
bool DecodePrintable(const char* text, std::u32string* out) {
  if (!DecodeUtf8(reinterpret_cast<const uint8_t*>(text), strlen(text), out)) return false;
  for (char32_t c : *out)
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  return true;
}

bool IsPrintable(const char* text) {
  std::u32string ignored;
  return DecodePrintable(text, &ignored);
}

// What may begin a Java identifier: the ASCII letters, "_" and "$", and,
// taken broadly, the code points from U+00C0 up but for the signs, blanks,
// separators and format characters that a name must not hide.
bool IsJavaLetter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
  if (c < 0xC0 || c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x206F) return false;  // general punctuation: blanks, marks
  return c != 0x3000 && c != 0xFEFF && (c < 0xFFF0 || c > 0xFFFF);
}

// A binary name such as com.acme.setup.Main: Java identifiers joined by ".".
bool IsBinaryName(const char* text) {
  std::u32string name;
  if (strlen(text) > kMaxClassNameBytes || !DecodePrintable(text, &name) || name.empty())
    return false;
  bool start = true;  // at the first character of an identifier
  for (char32_t c : name) {
    if (c == '.') {
      if (start) return false;  // an empty identifier
      start = true;
    } else if (IsJavaLetter(c) || (!start && c >= '0' && c <= '9')) {
      start = false;
    } else {
      return false;
    }
  }
  return !start;
}

// A path inside the payload: relative, of names other than "." and "..",
// without ":" (the class path's separator).
bool IsPayloadPath(const char* text) {
  if (!*text || *text == '/' || strchr(text, ':') || !IsPrintable(text)) return false;
  for (const char* part = text;;) {
    size_t length = strcspn(part, "/");
    if (length == 0 || (length == 1 && part[0] == '.') ||
        (length == 2 && part[0] == '.' && part[1] == '.'))
      return false;
    if (!part[length]) return true;
    part += length + 1;
  }
}

// An option for the java launcher: it must begin with "-", or java would
// take it for the main class.
bool IsJavaOption(const char* text) { return text[0] == '-' && text[1] && IsPrintable(text); }

void ForgetList(TextList* list) {
  for (int i = 0; i < list->count; i++) free(list->texts[i]);
  free(list->texts);
  *list = TextList();
}

// The elements of a list value, one per line (none for the empty value),
// each accepted by valid and stored behind prefix.
bool ReadList(const char* value, bool (*valid)(const char*), const char* prefix, TextList* into) {
  if (!*value) return true;
  size_t lines = 1;
  for (const char* c = value; *c; c++) lines += *c == '\n';
  into->texts = static_cast<char**>(MemAlloc(lines * sizeof(char*)));
  for (const char* line = value;;) {
    size_t length = strcspn(line, "\n");
    std::string element(line, length);
    if (!valid(element.c_str())) return false;
    into->texts[into->count++] = StrPrintf("%s%s", prefix, element.c_str());
    if (!line[length]) return true;
    line += length + 1;
  }
}

// Empty for the profile's own main class.
bool ReadMainClass(const char* value) {
  if (*value && !IsBinaryName(value)) return false;
  return ReadOptionalText(value, &mainClass);
}

bool ReadClassPath(const char* value) { return ReadList(value, IsPayloadPath, "/", &classPath); }

bool ReadJavaOptions(const char* value) { return ReadList(value, IsJavaOption, "", &javaOptions); }

// Empty for the catalog's title.
bool ReadTitle(const char* value) {
  if (strlen(value) > kMaxTitleBytes || !IsPrintable(value)) return false;
  return ReadOptionalText(value, &productTitle);
}

// An address on a line of its own: no blanks either.
bool ReadDownloadUrl(const char* value) {
  if (!*value || strlen(value) > kMaxAddressBytes || strchr(value, ' ') || !IsPrintable(value))
    return false;
  downloadUrl = StrDup(value);
  return true;
}

bool ReadInstallerProperty(const char* value) { return ReadFlag(value, &installerProperty); }

bool ReadUtf8Output(const char* value) { return ReadSwitch(value, &utf8Output); }

bool ReadModernTexts(const char* value) { return ReadSwitch(value, &modernTexts); }

// The messages layer cannot ask the profile: it is told its switches each
// time the profile changes, before any text is looked up under them.
void HandDownMessageSwitches(bool keepUtf8, bool reviewedTexts) {
  SetKeepUtf8Locale(keepUtf8);
  SetModernTexts(reviewedTexts);
}
bool ReadUsableTmpdir(const char* value) { return ReadSwitch(value, &usableTmpdir); }

bool ReadPassArguments(const char* value) { return ReadFlag(value, &passArguments); }

bool ReadFileModes(const char* value) { return ReadFlag(value, &fileModes); }

// A setting of the area: its record key and the reading of its value, false
// when the value is refused. Every setting appears exactly once.
struct Setting {
  const char* key;
  bool (*read)(const char* value);
};

// How installed runtimes are found (links resolved, today's kits, the
// distributions' places), and whether they come before the payload's.
// Read with the rest of the area, as the values above.
Switch modernDiscovery = Switch::kAuto;
Switch installedFirst = Switch::kOff;

bool ReadModernDiscovery(const char* value) { return ReadSwitch(value, &modernDiscovery); }

// A product's choice, not a behaviour of today's launchers: never "auto".
bool ReadInstalledFirst(const char* value) {
  return ReadSwitch(value, &installedFirst) && installedFirst != Switch::kAuto;
}

const Setting kSettings[] = {
    {"java_min_version", ReadJavaMinVersion},
    {"java_max_version", ReadJavaMaxVersion},
    {"uninstaller", ReadUninstaller},
    {"grace_seconds", ReadGraceSeconds},
    {"java_arch", ReadJavaArch},
    {"quiet_silent", ReadQuietSilent},
    {"end_with_java", ReadEndWithJava},
    {"remove_leftovers", ReadRemoveLeftovers},
    {"main_class", ReadMainClass},
    {"class_path", ReadClassPath},
    {"java_options", ReadJavaOptions},
    {"title", ReadTitle},
    {"download_url", ReadDownloadUrl},
    {"installer_property", ReadInstallerProperty},
    {"utf8_output", ReadUtf8Output},
    {"modern_texts", ReadModernTexts},
    {"modern_discovery", ReadModernDiscovery},
    {"installed_first", ReadInstalledFirst},
    {"usable_tmpdir", ReadUsableTmpdir},
    {"pass_arguments", ReadPassArguments},
    {"file_modes", ReadFileModes},
};
constexpr size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];
bool seen[kSettingCount];  // while an area is read: the settings met so far

int ReadSetting(const char* key, const char* value) {
  if (strncmp(key, kTextPrefix, sizeof kTextPrefix - 1) == 0)
    return ReadProductText(key + sizeof kTextPrefix - 1, value) ? 1 : 0;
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
  quietSilent = endWithJava = removeLeftovers = utf8Output = modernTexts = Switch::kAuto;
  ForgetProductTexts();
  free(mainClass);
  free(productTitle);
  free(downloadUrl);
  mainClass = productTitle = downloadUrl = nullptr;
  ForgetList(&classPath);
  ForgetList(&javaOptions);
  installerProperty = 0;
  modernDiscovery = Switch::kAuto;
  installedFirst = Switch::kOff;
  usableTmpdir = Switch::kAuto;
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
  if (sound) {
    SetCatalogOverrides(ProductTextOf);
  } else {
    ForgetValues();
  }
  loaded = true;
  HandDownMessageSwitches(IsOn(utf8Output), IsOn(modernTexts));
  return sound;
}

void ResetProfile() {
  ForgetValues();
  free(title);
  title = nullptr;
  loaded = sound = false;
  HandDownMessageSwitches(false, false);
}

const char* GetJavaClassName() {
  EnsureLoaded();
  if (mainClass) return mainClass;
  return uninstaller ? "quorvel_uninstall" : "quorvel";
}

int HasOwnMainClass() {
  EnsureLoaded();
  return mainClass != nullptr;
}

int IsUninstaller() {
  EnsureLoaded();
  return uninstaller;
}

int GetJavaClasspathElements(const char* const** elements) {
  EnsureLoaded();
  *elements = classPath.texts;
  return classPath.count;
}

int GetProfileJavaOptions(const char* const** options) {
  EnsureLoaded();
  *options = javaOptions.texts;
  return javaOptions.count;
}

char* GetMessageKeyPrefix(const char* key) {
  EnsureLoaded();
  return StrPrintf("%s%s", KeyPrefix(), key);
}

const char* GetTitle() {
  if (title) return title;
  EnsureLoaded();
  if (productTitle) {
    title = ConvertToLocale(productTitle);
  } else {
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

int IsQuietSilent() { return IsOn(quietSilent); }

int IsEndWithJava() { return IsOn(endWithJava); }

int IsRemoveLeftovers() { return IsOn(removeLeftovers); }

const char* GetDownloadUrl() {
  EnsureLoaded();
  return downloadUrl ? downloadUrl : "";
}

int IsInstallerPathPassed() {
  EnsureLoaded();
  return installerProperty;
}

int IsModernDiscovery() { return IsOn(modernDiscovery); }

int IsInstalledFirst() { return IsOn(installedFirst); }
int IsUsableTmpdirOn() { return IsOn(usableTmpdir); }

int PassesArguments() {
  EnsureLoaded();
  return passArguments;
}

int KeepsFileModes() {
  EnsureLoaded();
  return fileModes;
}

void Cleanup() {}
