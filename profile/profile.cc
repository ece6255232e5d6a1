// The product profile: the record read from the launcher's profile area, the
// current one of the run, and the installer's or the uninstaller's constants
// answered from it.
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
constexpr char kTextPrefix[] = SETUP_PROFILE_TEXT_PREFIX;
// A SHA-256 in hex.
constexpr size_t kDigestDigits = 64;
// The options that would have java start something else than the main
// class, or take another class path than the launcher's.
constexpr char kStartOptions[][16] = {"-cp", "-classpath", "--class-path", "-jar", "-m", "--module"};
constexpr char kStartPrefixes[][24] = {"-Djava.class.path=", "--class-path=", "--module="};

// The profile of this run and the title fetched under it. LoadProfile sets
// the profile on the main thread before any other thread exists, and
// GetTitle the title before the X event thread starts; afterwards both are
// only read. Only SetProfileForTest replaces them later.
Profile current;
bool loaded = false;
char* localizedTitle = nullptr;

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

// The readers of the kinds, one each: true when value is one the kind
// holds, stored into the field.

bool ReadVersion(const char* value, VersionSetting* into) {
  if (*value && !IsProfileVersion(value)) return false;
  *into = value;
  return true;
}

bool ReadSeconds(const char* value, SecondsSetting* into) {
  int seconds = 0;
  size_t digits = strspn(value, "0123456789");
  // Four digits at most: the bound is checked before anything can overflow.
  if (digits == 0 || digits > 4 || value[digits] != '\0') return false;
  for (size_t i = 0; i < digits; i++) seconds = seconds * 10 + (value[i] - '0');
  if (seconds > kMaxGraceSeconds) return false;
  *into = seconds;
  return true;
}

bool ReadFlag(const char* value, FlagSetting* into) {
  if (strcmp(value, "0") != 0 && strcmp(value, "1") != 0) return false;
  *into = value[0] == '1';
  return true;
}

bool ReadSwitch(const char* value, SwitchSetting* into) {
  if (strcmp(value, "auto") == 0) *into = Switch::kAuto;
  else if (strcmp(value, "on") == 0) *into = Switch::kOn;
  else if (strcmp(value, "off") == 0) *into = Switch::kOff;
  else return false;
  return true;
}

bool ReadOnoff(const char* value, OnoffSetting* into) {
  if (strcmp(value, "on") != 0 && strcmp(value, "off") != 0) return false;
  *into = value[1] == 'n';
  return true;
}

bool ReadClass(const char* value, ClassSetting* into) {
  if (*value && !IsBinaryName(value)) return false;
  *into = value;
  return true;
}

// The elements of a list value, one per line (none for the empty value),
// each accepted by valid and stored behind prefix.
bool ReadList(const char* value, bool (*valid)(const char*), const char* prefix,
              std::vector<std::string>* into) {
  if (!*value) return true;
  for (const char* line = value;;) {
    std::string element(line, strcspn(line, "\n"));
    if (!valid(element.c_str())) return false;
    into->push_back(prefix + element);
    if (!line[element.size()]) return true;
    line += element.size() + 1;
  }
}

bool ReadPaths(const char* value, PathsSetting* into) {
  return ReadList(value, IsPayloadPath, "/", into);
}

bool ReadOptions(const char* value, OptionsSetting* into) {
  return ReadList(value, IsJavaOption, "", into);
}

bool ReadTitle(const char* value, TitleSetting* into) {
  if (strlen(value) > kMaxTitleBytes || !IsPrintable(value)) return false;
  *into = value;
  return true;
}

// An address on a line of its own: no blanks either.
bool ReadAddress(const char* value, AddressSetting* into) {
  if (!*value || strlen(value) > kMaxAddressBytes || strchr(value, ' ') || !IsPrintable(value))
    return false;
  *into = value;
  return true;
}

bool ReadGlibc(const char* value, GlibcSetting* into) {
  if (*value && !IsGlibcVersion(value)) return false;
  *into = value;
  return true;
}

bool ReadModule(const char* value, ModuleSetting* into) {
  if (*value && !IsMainModule(value)) return false;
  *into = value;
  return true;
}

bool ReadArch(const char* value, ArchSetting* into) {
  if (!*value) return false;
  *into = value;
  return true;
}

bool ReadDigest(const char* value, DigestSetting* into) {
  size_t length = strlen(value);
  if (length != 0 && (length != kDigestDigits || strspn(value, "0123456789abcdef") != length))
    return false;
  *into = value;
  return true;
}

// A record of the area: its key and the reading of its value into its
// field, by the reader of its kind.
struct Setting {
  const char* key;
  bool (*read)(const char* value, Profile* into);
};

#define SETUP_PROFILE_SETTING(field, key, Kind) \
  {key, [](const char* value, Profile* into) { return Read##Kind(value, &into->field); }},
constexpr Setting kSettings[] = {SETUP_PROFILE_RECORDS(SETUP_PROFILE_SETTING)};
#undef SETUP_PROFILE_SETTING
constexpr size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];

// One reading of an area: the record filled and the settings met so far.
struct Reading {
  Profile* profile;
  bool seen[kSettingCount];
};

// The product's text of key in language in profile, or null.
const char* TextOf(const Profile& profile, const char* language, const char* key) {
  for (const ProductText& t : profile.texts)
    if (t.language == language && t.key == key) return t.text.c_str();
  return nullptr;
}

// The catalog's overrides: the current profile's texts.
const char* ProductTextOf(const char* language, const char* key) {
  return TextOf(current, language, key);
}

// name is "<language>.<key>": refused when it names no text of the catalog,
// repeats one, or when value's placeholders differ from the built-in text's
// (a printf call would read arguments that the launcher never passed).
bool ReadProductText(const char* name, const char* value, Profile* into) {
  const char* dot = strchr(name, '.');
  if (!dot) return false;
  std::string language(name, size_t(dot - name));
  if (TextOf(*into, language.c_str(), dot + 1) || !CanReplaceMessage(language.c_str(), dot + 1, value))
    return false;
  into->texts.push_back({language, dot + 1, value});
  return true;
}

int ReadSetting(void* context, const char* key, const char* value) {
  auto* reading = static_cast<Reading*>(context);
  if (strncmp(key, kTextPrefix, sizeof kTextPrefix - 1) == 0)
    return ReadProductText(key + sizeof kTextPrefix - 1, value, reading->profile) ? 1 : 0;
  for (size_t i = 0; i < kSettingCount; i++) {
    if (strcmp(kSettings[i].key, key) != 0) continue;
    if (reading->seen[i]) return 0;  // a second value for one setting
    reading->seen[i] = true;
    return kSettings[i].read(value, reading->profile) ? 1 : 0;
  }
  return 0;  // a key this launcher does not know
}

bool AllSeen(const Reading& reading) {
  for (bool s : reading.seen)
    if (!s) return false;
  return true;
}

// The messages layer cannot ask the profile: it is told its switches each
// time the profile changes, before any text is looked up under them.
void HandDownMessageSwitches(bool keepUtf8, bool reviewedTexts) {
  SetKeepUtf8Locale(keepUtf8);
  SetModernTexts(reviewedTexts);
}

void MakeCurrent(const Profile& profile) {
  current = profile;
  loaded = true;
  free(localizedTitle);
  localizedTitle = nullptr;
  SetCatalogOverrides(current.sound ? ProductTextOf : nullptr);
  HandDownMessageSwitches(IsOn(current.utf8Output), IsOn(current.modernTexts));
}

// The profile as areas read, in bytes[0..size) as CopyOwnProfileArea and
// CopyDefaultProfileArea give them (freed here).
Profile ProfileOfCopy(unsigned char* area) {
  Profile profile;
  ReadProfile(area, kProfileAreaSize, &profile);
  free(area);
  return profile;
}
}  // namespace

bool ReadProfile(const unsigned char* bytes, size_t size, Profile* profile) {
  *profile = Profile();
  Reading reading{profile, {}};
  bool sound = ReadProfileArea(bytes, size, ReadSetting, &reading) && AllSeen(reading);
  if (!sound) *profile = Profile();
  profile->sound = sound;
  return sound;
}

Profile DefaultProfile() { return ProfileOfCopy(CopyDefaultProfileArea()); }

int LoadProfile() {
  if (!loaded) MakeCurrent(ProfileOfCopy(CopyOwnProfileArea()));
  return current.sound;
}

const Profile& CurrentProfile() {
  LoadProfile();
  return current;
}

void SetProfileForTest(const Profile& profile) { MakeCurrent(profile); }

int IsOn(Switch s) {
  return s == Switch::kOn || (s == Switch::kAuto && !CurrentProfile().javaMinVersion.empty());
}

bool IsProfileVersion(const char* text) {
  for (const char* c = text;; c++) {
    size_t digits = strspn(c, "0123456789");
    if (digits == 0) return false;
    c += digits;
    if (!*c) return true;
    if (*c != '.' && *c != '_') return false;
  }
}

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

bool IsMainModule(const char* text) {
  const char* slash = strchr(text, '/');
  if (!slash) return false;
  std::string module(text, size_t(slash - text));
  return IsBinaryName(module.c_str()) && IsBinaryName(slash + 1);
}

bool IsGlibcVersion(const char* text) {
  return IsProfileVersion(text) && !strchr(text, '_');
}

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

bool IsJavaOption(const char* text) {
  if (text[0] != '-' || !text[1] || !IsPrintable(text)) return false;
  for (const char* option : kStartOptions)
    if (strcmp(text, option) == 0) return false;
  for (const char* prefix : kStartPrefixes)
    if (strncmp(text, prefix, strlen(prefix)) == 0) return false;
  return true;
}

const char* GetJavaClassName() {
  const Profile& p = CurrentProfile();
  if (!p.mainClass.empty()) return p.mainClass.c_str();
  if (const char* module = GetJavaMainModule()) return strchr(module, '/') + 1;
  return p.uninstaller ? "quorvel_uninstall" : "quorvel";
}

const char* GetJavaMainModule() {
  const std::string& module = CurrentProfile().mainModule;
  return module.empty() ? nullptr : module.c_str();
}

const std::vector<std::string>& GetJavaClasspathElements() { return CurrentProfile().classPath; }

const std::vector<std::string>& GetJavaModulePathElements() {
  return CurrentProfile().modulePath;
}

char* GetMessageKeyPrefix(const char* key) {
  return StrPrintf("%s%s", CurrentProfile().uninstaller ? "uninstall_" : "setup_", key);
}

const char* GetTitle() {
  if (localizedTitle) return localizedTitle;
  const std::string& own = CurrentProfile().title;
  if (!own.empty()) {
    localizedTitle = ConvertToLocale(own.c_str());
  } else {
    char* key = GetMessageKeyPrefix("title");
    localizedTitle = GetLocalizedMessage(key);
    free(key);
  }
  return localizedTitle;
}

// The uninstaller's silent mode asks nothing, so it reads no answers.
int IsStateFileRequired() { return !CurrentProfile().uninstaller; }

const char* GetJavaMinVersion() {
  const std::string& min = CurrentProfile().javaMinVersion;
  return min.empty() ? nullptr : min.c_str();
}

const char* GetJavaMaxVersion() {
  const std::string& max = CurrentProfile().javaMaxVersion;
  return max.empty() ? nullptr : max.c_str();
}

const char* GetMinimumJavaVersionText() {
  const char* min = GetJavaMinVersion();
  return min ? min : "1.4.1";
}

void Cleanup() {}
