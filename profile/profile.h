// The product profile: what is particular to one product's launcher. It is
// read from the launcher's own profile area (profile/profile_area.h), which
// the build fills with the default profile and the installer tool rewrites.
// Its settings are declared once, in the table that profile/profile_table.h
// is made from; a record of the area becomes a field of struct Profile,
// typed by its kind.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "profile/profile_table.h"

// A behaviour of today's launchers: on, off, or on exactly when the profile
// has a version range (IsOn).
enum class Switch { kAuto, kOn, kOff };

// What a setting of each kind holds.
using VersionSetting = std::string;  // "11", "1.8.0_392"; "" for none
using SecondsSetting = int;          // 0 to 3600
using FlagSetting = bool;
using SwitchSetting = Switch;
using OnoffSetting = bool;           // a product's choice, never auto
using ClassSetting = std::string;    // a binary name; "" for the profile's own
using PathsSetting = std::vector<std::string>;    // payload paths, each behind a "/"
using OptionsSetting = std::vector<std::string>;  // options for java, in order
using TitleSetting = std::string;    // "" for the catalog's title
using AddressSetting = std::string;
using ArchSetting = std::string;     // the Java architecture directory ("amd64")
using GlibcSetting = std::string;    // a C library version ("2.34"); "" for none
using ModuleSetting = std::string;   // module/class ("com.acme/com.acme.Main"); "" for none
using DigestSetting = std::string;   // 64 lowercase hex digits; "" for none

// A product's text, a record text.<language>.<key>: it replaces the
// catalog's text of key in language, whose placeholders it has.
struct ProductText {
  std::string language;
  std::string key;
  std::string text;
};

// One profile: a field per record of the area, then the product's texts.
// An unsound area gives the empty record: every value empty, zero or auto,
// and sound false.
struct Profile {
#define SETUP_PROFILE_FIELD(field, key, Kind) Kind##Setting field{};
  SETUP_PROFILE_RECORDS(SETUP_PROFILE_FIELD)
#undef SETUP_PROFILE_FIELD
  std::vector<ProductText> texts;
  bool sound = false;  // the area was whole and every value one this layer can use
};

// Reads the area held in bytes[0..size) into *profile: true when it is sound,
// each setting once with a value this layer can use and each text one that
// may replace the catalog's (checked against the built-in text's
// placeholders); else false, and *profile is the empty record. The values
// that only higher layers can judge (the version range, the architecture)
// are theirs to check.
bool ReadProfile(const unsigned char* bytes, size_t size, Profile* profile);

// The profile of the build's default area, as every launcher holds it before
// the installer tool rewrites it.
Profile DefaultProfile();

// Reads this launcher's own area, once, into the current profile and
// returns its soundness; later calls return the same. The launch sequence
// calls it first of all, on the main thread. A sound profile's texts replace
// the catalog's from then on.
int LoadProfile();

// The current profile: the own area's (read on first use if LoadProfile has
// not run), or the one a test set. Read-only.
const Profile& CurrentProfile();

// For the tests: makes profile the current one, as LoadProfile would have
// (texts, the messages' switches), and forgets the title fetched.
void SetProfileForTest(const Profile& profile);

// 1 when s, a switch of the current profile, is on: kOn, or kAuto with a
// version range.
int IsOn(Switch s);

// The rules of values that the installer tool applies too
// (tests/rules/cases.tsv).
// A Java version as a profile names one: numbers joined by "." or "_".
bool IsProfileVersion(const char* text);
// A binary name such as com.acme.setup.Main: Java identifiers joined by ".".
bool IsBinaryName(const char* text);
// A main class in a named module: two binary names joined by one "/".
bool IsMainModule(const char* text);
// A C library version as the dynamic loader names one: numbers joined by ".".
bool IsGlibcVersion(const char* text);
// A path inside the payload: relative, of names other than "." and "..",
// without ":" (the class path's separator).
bool IsPayloadPath(const char* text);
// An option for the java launcher: it begins with "-", or java would take it
// for the main class, and it is none that chooses what java starts or its
// class path ("-jar", "-cp", "-Djava.class.path=...").
bool IsJavaOption(const char* text);

// The installer's main Java class: the binary name the profile names
// ("com.acme.setup.Main"), or its main module's class, else "quorvel", or
// "quorvel_uninstall".
const char* GetJavaClassName();

// The profile's main module and class as java's -m takes them
// ("com.acme.setup/com.acme.setup.Main"), or null when java starts a main
// class from the class path.
const char* GetJavaMainModule();

// The class-path elements inside the payload, each beginning with "/" so that
// it follows the application home.
const std::vector<std::string>& GetJavaClasspathElements();

// The module-path elements inside the payload, formed as the class path's.
const std::vector<std::string>& GetJavaModulePathElements();

// "setup_" + key ("uninstall_" + key for the uninstaller), a new text the
// caller frees.
char* GetMessageKeyPrefix(const char* key);

// The product title, fetched once: the profile's own, else the catalog's in
// the locale's language; in the locale's code set, never freed by callers.
// The first call comes from the main thread before any other thread exists.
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

// The product's end-of-run hook.
void Cleanup();
