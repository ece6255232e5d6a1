// The product profile: what is particular to one product's launcher. It is
// read from the launcher's own profile area (profile/profile_area.h), which
// the build fills with the default profile and the installer tool rewrites.
#pragma once
#include <cstddef>

// Reads this launcher's profile area on first use; 1 when it is sound and
// every value is one this layer can use, else 0 (the profile is then empty:
// no range, the installer, no grace period, no architecture). Every other
// operation below reads the area through it. The values that only higher
// layers can judge (the version range, the architecture) are theirs to check.
// A sound area's texts (records text.<language>.<key>) replace the catalog's
// from then on, each checked against the built-in text's placeholders.
int LoadProfile();

// For the tests: replaces the profile with the one read from the area in
// bytes[0..size); the result as LoadProfile's.
int LoadProfileFrom(const unsigned char* bytes, size_t size);

// Forgets the profile read and the title; the next use reads the own area.
void ResetProfile();

// The installer's main Java class: the binary name the profile names
// ("com.acme.setup.Main"), else "quorvel", or "quorvel_uninstall".
const char* GetJavaClassName();

// 1 when the profile names the main class itself, which may then lie in one
// of the class-path entries rather than in the application home.
int HasOwnMainClass();

// 1 for the uninstaller's profile.
int IsUninstaller();

// The class-path elements inside the payload, each beginning with "/" so that
// it follows the application home; returns their count.
int GetJavaClasspathElements(const char* const** elements);

// The product's Java options (such as "-Xmx256m"), in their order; returns
// their count.
int GetProfileJavaOptions(const char* const** options);

// "setup_" + key ("uninstall_" + key for the uninstaller), a new text the
// caller frees.
char* GetMessageKeyPrefix(const char* key);

// The product title, fetched once: the profile's own, else the catalog's in
// the locale's language; in the locale's code set, never freed by callers.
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

// The Java architecture directory the launcher was built for, as the area
// records it for the installer tool ("amd64"); "" when the area is unsound.
const char* GetProfileJavaArch();

// 1 when "-silent" writes no status lines (quiet_silent).
int IsQuietSilent();

// 1 when the grace period ends as soon as the Java child has ended
// (end_with_java).
int IsEndWithJava();

// 1 when a failed run removes its work directory and a run removes those of
// earlier runs that no live run holds (remove_leftovers).
int IsRemoveLeftovers();

// The address of the runtime's download page that the no-Java usage texts
// name; "" when the area is unsound.
const char* GetDownloadUrl();

// 1 when the installer is told the installer file's path (a system property).
int IsInstallerPathPassed();

// 1 when installed runtimes are found as today's systems hold them: a java
// that is a link judged at its real home, today's development kits known as
// kits, "-javahome" refused with its reason rather than replaced, and the
// kits in the distributions' places searched last. By default on exactly
// with a version range.
int IsModernDiscovery();

// 1 when installed runtimes are chosen before the payload's (off by default).
int IsInstalledFirst();

// 1 when the launcher checks, before extracting, that programs may run from
// the temporary directory and that the payload's paths fit there, falls back
// to the next usable place, and honours TMPDIR (on by default with a range).
int IsUsableTmpdirOn();

// 1 when "--" ends the launcher's options and every argument after it
// reaches the installer unchanged, after the launcher's own; 0 when "--" is
// refused like any other argument that is no option.
int PassesArguments();

// 1 when extracted files take the permission bits the archive records (the
// archive reader masks them); 0 when every file is 0700.
int KeepsFileModes();

// The product's end-of-run hook.
void Cleanup();
