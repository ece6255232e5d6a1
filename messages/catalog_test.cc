#include "messages/catalog.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/testing.h"
#include "messages/locale.h"
#include "messages/locale_testing.h"

namespace {
// It is filled inside the locale callback just before the lookup, and messages_test_text returns a
// pointer into it, so it must not change while that pointer is in use.
std::string testText;  // the text of the entry test_text
}  // namespace

// Entries that only the tests define, found by the same lookup as the
// catalog's own.
extern "C" const char* messages_test_text() { return testText.c_str(); }
// An entry that exists but has no text; the lookup must give an empty string for it, as it does
// for an unknown key.
extern "C" const char* messages_test_null() { return nullptr; }
// The three test_pick entries share one key, and each returns the tag that led to it, so the
// result shows where the search stopped. es_ES is found with the whole tag; ja_JP has no entry of
// its own and falls to ja; en_US matches neither form and falls to the entry without a tag.
extern "C" const char* messages_es_ES_test_pick() { return "es_ES"; }
extern "C" const char* messages_ja_test_pick() { return "ja"; }
extern "C" const char* messages_test_pick() { return "English"; }

namespace {

const char* const kEnglishKeys[] = {
    "cancel", "checking_disk_space", "checking_java", "connecting_x11", "corrupted_zip_file",
    "executing_java", "installusage", "java_aborted", "jvm_version_unsupported",
    "missing_file_name", "missing_jvm_dir", "missing_writable_dir", "need_more_colors", "no",
    "no_connect_x11", "no_connect_x11_usage", "no_find_exec_dir", "no_find_java",
    "no_find_java_range_usage", "no_find_java_usage", "no_find_specified_java", "no_motif_libs",
    "no_motif_libs_usage", "no_resolve_exec_path", "no_set_specified_working_dir",
    "no_space_system_tmpdir", "no_valid_arg", "no_writable_dir", "no_writable_system_tmpdir",
    "no_writable_system_tmpdir_usage", "no_write_file", "ok", "pass_arguments_usage",
    "performing_cleanup", "refused_specified_java", "setup_already_started",
    "setup_no_files", "setup_title", "uninstall_already_started", "uninstall_no_files",
    "uninstall_title", "uninstallusage", "unsafe_tmpdir", "unzipping_files", "unzipping_java_files",
    "yes", "tmpdir_noexec", "tmpdir_too_long", "no_status_window",
    "runtime_needs_glibc", "java_exec_failed", "java_command_too_long",
};

// Texts shown without a final newline.
const std::set<std::string> kLabels = {"cancel", "no", "ok", "yes", "setup_title",
                                       "uninstall_title", "java_command_too_long"};

// The symbol and its key are kept side by side because dlsym and nm need the full name, while
// kLabels is searched by key.
struct Entry {
  // The full symbol, such as messages_ja_yes.
  std::string name;
  // The key without prefix or language, such as yes.
  std::string key;
};

// Every entry: English and Japanese have the English keys; Spanish lacks
// uninstallusage and has usage.
std::vector<Entry> AllEntries() {
  std::vector<Entry> entries;
  for (const char* prefix : {"messages_", "messages_es_", "messages_ja_"}) {
    for (std::string key : kEnglishKeys) {
      // The key is a copy, so the swap touches this round alone: Spanish gives messages_es_usage,
      // while the other two prefixes keep uninstallusage.
      if (key == "uninstallusage" && !strcmp(prefix, "messages_es_")) key = "usage";
      entries.push_back({prefix + key, key});
    }
  }
  return entries;
}

// The text of key in the locale, looked up after the code set was switched
// to that of codeSetLocale when one is given.
std::string Lookup(const char* key, const char* codeSetLocale) {
  // GetLocale must run before the switch, because it settles the language. In the case ja_JP.eucJP
  // with code set locale C, the lookup still picks the Japanese text and then cannot convert it to
  // ASCII, which gives an empty string. Switching first would lose the Japanese choice that this
  // case depends on.
  GetLocale();
  if (codeSetLocale) setlocale(LC_ALL, codeSetLocale);
  // The returned string belongs to the caller, so it is copied before it is freed. A missing text
  // arrives as an empty string, not as null, or the copy would fail.
  char* text = GetLocalizedMessage(key);
  std::string result = text;
  free(text);
  return result;
}

// A usage text as it must read, kept in a file that the black-box tests of
// the binary read too: entry is the catalog entry's symbol
// (messages_installusage, messages_ja_uninstallusage,
// messages_no_find_java_usage, ...).
std::string UsageText(const std::string& entry) {
  // The entry's full symbol is the file name, so messages_ja_installusage is read from
  // messages_ja_installusage.txt.
  return ReadFile(TestSourcePath("messages/catalog_testing/" + entry + ".txt"));
}

// Each case sets the locale, looks up one key and compares raw bytes. Spanish uninstallusage gives
// the English text because the Spanish entry is named usage, and Japanese usage gives nothing
// because neither Japanese nor English has that key.
TEST(GetLocalizedMessage, ConvertsToTheLocaleCodeSetWithFallbacks) {
  // The three characters 検査中 in EUC-JP, two bytes each. The ja_JP.UTF-8 case expects these same
  // bytes, not UTF-8.
  const char eucJapaneseCheck[] =
      "Java(TM) 2 Runtime Environment\xb8\xa1\xba\xba\xc3\xe6...\n";
  struct Case {
    const char* locale;
    const char* key;
    // Null keeps the code set of the locale under test.
    const char* codeSetLocale;
    std::string expected;
  } cases[] = {
      {"es_ES.ISO-8859-1", "setup_title", nullptr, "Instalaci\xf3n"},
      {"es_ES.ISO-8859-1", "yes", nullptr, "S\xed"},
      {"es_ES.ISO-8859-1", "ok", nullptr, "OK"},
      {"es_ES.ISO-8859-1", "uninstallusage", nullptr, UsageText("messages_uninstallusage")},
      {"es_ES.ISO-8859-1", "unsafe_tmpdir", nullptr,
       "Error: \xab%s\xbb no es una carpeta temporal segura: pertenece a otro usuario, "
       "o otros pueden escribir en ella sin el bit sticky.\n"},
      {"es_ES.ISO-8859-1", "no_write_file", nullptr, "Error: No se pudo escribir \xab%s\xbb: %s.\n"},
      {"ja_JP.eucJP", "checking_java", nullptr, eucJapaneseCheck},
      {"ja_JP.UTF-8", "checking_java", nullptr, eucJapaneseCheck},
      {"ja_JP.eucJP", "setup_title", nullptr, "Setup"},
      {"ja_JP.eucJP", "checking_java", "C", ""},  // ASCII cannot hold it
      {"ja_JP.eucJP", "setup_title", "C", "Setup"},
      {"ja_JP.eucJP", "usage", nullptr, ""},
      {"C", "usage", nullptr, ""},
      {"C", "no_such_key", nullptr, ""},
      {"C", "test_null", nullptr, ""},
      {"de_DE.ISO8859-15@euro", "checking_java", nullptr,
       "Checking Java(TM) 2 Runtime Environment...\n"},
      // The tag is tried whole, then without its country, then not at all.
      {"es_ES.ISO-8859-1", "test_pick", nullptr, "es_ES"},
      {"ja_JP.eucJP", "test_pick", nullptr, "ja"},
      {"en_US", "test_pick", nullptr, "English"},
      {"C", "test_pick", nullptr, "English"},
  };
  for (const Case& c : cases) {
    ExpectInLocale(c.locale, [&c] { return Lookup(c.key, c.codeSetLocale); }, c.expected);
  }
}

// A product's text loses only the characters the locale's code set lacks,
// each shown as "?", where the whole text was once lost.
TEST(ConvertToLocale, ReplacesWhatTheCodeSetLacks) {
  struct Case {
    const char* locale;
    const char* text;  // UTF-8
    std::string expected;
  } cases[] = {
      {"C", "Acme\xe2\x80\x99s setup\n", "Acme?s setup\n"},                // typographic apostrophe
      {"es_ES.ISO-8859-1", "\xe2\x9c\x97 Instalaci\xc3\xb3n", "? Instalaci\xf3n"},  // ballot x
      {"ja_JP.eucJP", "\xf0\x9f\x98\x80\xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x98\x80",
       "?\xc6\xfc\xcb\xdc?"},                                             // emoji around Japanese
      {"es_ES.ISO-8859-1", "a\xff" "b\xc3", "a?b?"},                        // no UTF-8
      {"es_ES.ISO-8859-1", "caf\xc3\xa9 ?", "caf\xe9 ?"},                   // converts whole
  };
  for (const Case& c : cases) {
    ExpectInLocale(c.locale, [&c] {
      char* text = ConvertToLocale(c.text);
      std::string result = text;
      free(text);
      return result;
    }, c.expected);
  }
}

// Converted texts longer than the first output buffer come back whole.
TEST(GetLocalizedMessage, GrowsItsBufferForLongTexts) {
  // Half of the characters take two bytes in UTF-8 and one in ISO-8859-1, so input and output
  // differ in size: length 1024 goes in as 1536 bytes and comes out as 1024. The steps of one byte
  // catch an error at the edge of a buffer.
  for (size_t length : {1024, 1025, 1026, 2050, 2051, 5000}) {
    std::string expected;
    // Even positions hold a and odd ones ó as the single byte F3, so a lost, doubled or shifted
    // byte shows in the comparison.
    for (size_t i = 0; i < length; ++i) expected += i % 2 ? '\xf3' : 'a';
    ExpectInLocale("es_ES.ISO-8859-1", [length] {
      // This appends without clearing, so each run of the callback has to start with an empty
      // testText. If text stayed over from the length before, the result would be longer than
      // expected.
      for (size_t i = 0; i < length; ++i) testText += i % 2 ? "\xc3\xb3" : "a";  // "ó"
      return Lookup("test_text", nullptr);
    }, expected);
  }
}

// The English text stands whatever the locale and its code set.
TEST(GetEnglishMessage, IgnoresTheLocale) {
  // The cases choose keys that have a different text in the locale's own language, such as
  // Instalación for setup_title and ja for test_pick, so a result taken from the wrong language
  // cannot pass.
  struct Case {
    const char* locale;
    const char* key;
    std::string expected;
  } cases[] = {
      {"es_ES.ISO-8859-1", "setup_title", "Setup"},
      {"es_ES.ISO-8859-1", "uninstall_title", "Uninstall"},
      {"ja_JP.eucJP", "test_pick", "English"},
      {"C", "setup_title", "Setup"},
      {"C", "no_such_key", ""},
  };
  for (const Case& c : cases) {
    ExpectInLocale(c.locale, [&c] {
      // The locale is taken up first, as for a localized lookup, so that the test shows English
      // coming back in spite of it.
      GetLocale();
      char* text = GetEnglishMessage(c.key);
      std::string result = text;
      free(text);
      return result;
    }, c.expected);
  }
}

// The lookup finds entries through the program's dynamic symbols only, so
// every entry must be exported under its plain name.
TEST(Catalog, EveryEntryIsExportedWithAWellFormedText) {
  void* self = dlopen(nullptr, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(self, nullptr);
  std::vector<Entry> entries = AllEntries();
  ASSERT_EQ(entries.size(), 156u);
  for (const Entry& e : entries) {
    auto entry = reinterpret_cast<const char* (*)()>(dlsym(self, e.name.c_str()));
    ASSERT_NE(entry, nullptr) << e.name;
    std::string text = entry();
    ASSERT_FALSE(text.empty()) << e.name;
    EXPECT_EQ(text.back() == '\n', kLabels.count(e.key) == 0) << e.name;
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
      EXPECT_EQ(text[at + 1], 's') << e.name;
    }
  }
}

// The test above sees only the test program. The launcher is linked separately and could lack
// entries that are present here, so its own symbol table is read with nm.
TEST(Catalog, SetupBinaryExportsEveryEntry) {
  const char* binary = getenv("SETUP_BINARY");
  if (!binary) GTEST_SKIP() << "SETUP_BINARY is not set";
  // -D reads the dynamic symbols, the ones dlsym can find, and --defined-only leaves out names
  // that the binary merely imports.
  std::string command = std::string("nm -D --defined-only '") + binary + "'";
  FILE* nm = popen(command.c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> symbols;
  char line[512];
  while (fgets(line, sizeof line, nm)) {
    char name[512];
    // An nm line reads address, type, name; the first two are skipped. The width 511 leaves room
    // for the terminating null in name, and a line with fewer than three fields stores nothing and
    // is passed over.
    if (sscanf(line, "%*s %*s %511s", name) == 1) symbols.insert(name);
  }
  // A failed nm is reported here as such; otherwise every entry would seem to be missing from the
  // binary.
  ASSERT_EQ(pclose(nm), 0);
  for (const Entry& e : AllEntries()) EXPECT_EQ(symbols.count(e.name), 1u) << e.name;
}

// The printf conversions of text in order, each as written ("%s", "%-5d");
// "%%" is none.
std::vector<std::string> Conversions(const std::string& text) {
  std::vector<std::string> found;
  for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
    size_t end = text.find_first_not_of("-+ #0123456789.hlLqjzt", at + 1);
    if (end == std::string::npos) end = text.size() - 1;
    if (text[end] != '%' || end != at + 1) found.push_back(text.substr(at, end + 1 - at));
    at = end + 1;
  }
  return found;
}

std::string EntryOrNone(const std::string& name) {
  void* self = dlopen(nullptr, RTLD_NOW | RTLD_GLOBAL);
  auto entry = self ? reinterpret_cast<const char* (*)()>(dlsym(self, name.c_str())) : nullptr;
  return entry ? entry() : "(no entry)";
}

// The reviewed texts stand in for every English key and are filled with the
// same arguments, so each asks for exactly the English text's conversions.
TEST(ReviewedTexts, EveryKeyWithTheEnglishPlaceholders) {
  for (const std::string language : {"es", "ja"}) {
    for (const std::string key : kEnglishKeys) {
      SCOPED_TRACE(language + " " + key);
      std::string english = EntryOrNone("messages_" + key);
      std::string text = EntryOrNone("messages_modern_" + language + "_" + key);
      ASSERT_NE(text, "(no entry)");
      ASSERT_FALSE(text.empty());
      EXPECT_EQ(Conversions(text), Conversions(english));
      EXPECT_EQ(text.back() == '\n', kLabels.count(key) == 0);
      // Japanese throughout: only the button label stays "OK".
      if (language == "ja" && key != "ok") {
        EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](char c) { return c & 0x80; }));
      }
    }
  }
  EXPECT_EQ(Conversions("%s %% %-5d %ld%%"), (std::vector<std::string>{"%s", "%-5d", "%ld"}));
}

TEST(ReviewedTexts, UsageTextsAsTheBinaryTestsReadThem) {
  for (const std::string name :
       {"messages_modern_installusage", "messages_modern_no_find_java_usage",
        "messages_modern_no_find_java_range_usage", "messages_modern_es_installusage",
        "messages_modern_ja_installusage"}) {
    EXPECT_EQ(EntryOrNone(name), UsageText(name)) << name;
  }
}

// The English reviewed texts replace some keys only, each asking for the
// English text's conversions.
TEST(ReviewedTexts, EnglishOnesWithTheEnglishPlaceholders) {
  int reviewed = 0;
  for (const std::string key : kEnglishKeys) {
    std::string text = EntryOrNone("messages_modern_" + key);
    if (text == "(no entry)") continue;
    SCOPED_TRACE(key);
    reviewed++;
    EXPECT_EQ(Conversions(text), Conversions(EntryOrNone("messages_" + key)));
    EXPECT_EQ(text.back(), '\n');
  }
  EXPECT_EQ(reviewed, 10);
}

// Today's Java is plain "Java": with the reviewed texts no lookup, in any
// language, names the runtime as it was once sold.
TEST(ReviewedTexts, NoneNamesTheOldRuntime) {
  for (const char* locale : {"C", "es_ES.UTF-8", "ja_JP.UTF-8", "de_DE.UTF-8"}) {
    ExpectInLocale(locale, [] {
      std::string found;
      GetLocale();
      SetKeepUtf8Locale(1);
      SetModernTexts(1);
      for (const char* key : kEnglishKeys) {
        std::string text = Lookup(key, nullptr);
        if (text.empty() || text.find("Runtime Environment") != std::string::npos)
          found += std::string(key) + " ";
      }
      return found;
    }, "");
  }
}

// The reviewed texts come first only when asked for, and a UTF-8 locale
// keeps its code set only when asked for; each choice stands alone.
TEST(ReviewedTexts, LookupUnderTheTwoSwitches) {
  const struct {
    const char* locale;
    int keepUtf8;
    int modern;
    const char* key;
    std::string expected;
  } cases[] = {
      {"ja_JP.UTF-8", 1, 1, "setup_title", "セットアップ"},
      {"ja_JP.UTF-8", 1, 0, "setup_title", "Setup"},
      {"ja_JP.UTF-8", 1, 0, "checking_java", "Java(TM) 2 Runtime Environment検査中...\n"},
      {"ja_JP.UTF-8", 0, 1, "setup_title", "\xa5\xbb\xa5\xc3\xa5\xc8\xa5\xa2\xa5\xc3\xa5\xd7"},
      {"es_ES.UTF-8", 1, 1, "checking_disk_space", "Comprobando el espacio disponible en el disco...\n"},
      {"es_ES.UTF-8", 1, 0, "setup_title", "Instalación"},
      {"es_ES.UTF-8", 0, 0, "setup_title", "Instalaci\xf3n"},
      {"es_ES.UTF-8", 1, 1, "ok", "Aceptar"},
      {"C.UTF-8", 1, 1, "ok", "OK"},
      // A key without a reviewed text keeps the catalog's walk.
      {"ja_JP.UTF-8", 1, 1, "test_pick", "ja"},
      {"es_ES.UTF-8", 1, 1, "test_pick", "es_ES"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.key);
    ExpectInLocale(c.locale, [&c] {
      GetLocale();  // fixed before the switches arrive, as in the launcher
      SetKeepUtf8Locale(c.keepUtf8);
      SetModernTexts(c.modern);
      return Lookup(c.key, nullptr);
    }, c.expected);
  }
}

// Kept, the UTF-8 locale is the process locale; a change forgets the tag
// fixed under the other rule.
TEST(ReviewedTexts, KeptUtf8LocaleIsTheProcessLocale) {
  ExpectInLocale("ja_JP.UTF-8", [] {
    auto state = [] {
      std::string tag = GetLocale();  // first: it may set the locale
      return tag + " " + setlocale(LC_ALL, nullptr);
    };
    std::string before = state();
    SetKeepUtf8Locale(1);
    std::string kept = state();
    SetKeepUtf8Locale(0);
    return before + ", " + kept + ", " + state();
  }, "ja_JP ja_JP, ja_JP ja_JP.UTF-8, ja_JP ja_JP");
}

// Every text of the catalog, entry by entry, as it must read: English and
// Japanese word for word (their usage texts from the shared files), Spanish
// word for word but for its three long texts, which are checked by their
// parts. The entries are called directly, as the lookup is tested on its own
// above.
using Texts = std::map<std::string, std::string>;

const Texts kEnglish = {
    {"cancel", "Cancel"},
    {"checking_disk_space", "Checking available disk space...\n"},
    {"checking_java", "Checking Java(TM) 2 Runtime Environment...\n"},
    {"connecting_x11", "Connecting to X11 server '%s'.\n"},
    {"corrupted_zip_file", "Error: The '%s' file appears to be corrupted.\n"},
    {"executing_java", "Launching Java(TM) 2 Runtime Environment...\n"},
    {"java_aborted", "Error: The Java(TM) Virtual Machine has aborted.\n"},
    {"jvm_version_unsupported",
     "Error: The Java(TM) Virtual Machine is not a supported version.\n"},
    {"missing_file_name", "Error: '%s' must be followed by a file name.\n"},
    {"missing_jvm_dir", "Error: '%s' must be followed by a Java(TM) installation directory.\n"},
    {"missing_writable_dir", "Error: '%s' must be followed by a writable directory.\n"},
    {"need_more_colors",
     "This computer has less than 256 colors. This application requires at least\n"
     "256 colors to display windows.\n"
     "\n"
     "Do you want to run this application in console mode?\n"},
    {"no", "No"},
    {"no_connect_x11", "Error: Cannot connect to X11 server '%s'.\n"},
    {"no_connect_x11_usage",
     "Check that the DISPLAY environment variable is correctly set or try\n"
     "rerunning this application with the following usage:\n"
     "    '%s' -console\n"},
    {"no_find_exec_dir", "Error: Could not find directory of executable.\n"},
    {"no_find_java",
     "Error: Could not find the required version of the Java(TM) 2 Runtime Environment.\n"},
    {"no_find_specified_java",
     "Error: Could not find the required version of the Java(TM) 2 Runtime Environment in '%s'.\n"},
    {"no_motif_libs", "Error: Cannot find the required Motif binaries.\n"},
    {"no_motif_libs_usage",
     "Check that the LD_LIBRARY_PATH environment variable includes the\n"
     "directories that contain the Motif binaries\n"},
    {"no_resolve_exec_path", "Error: Could not resolve the absolute path of this application.\n"},
    {"no_set_specified_working_dir", "Error: Could set working directory to '%s'.\n"},
    {"no_space_system_tmpdir",
     "\n"
     "Error: There is not enough free disk space in the '%s' temporary directory.\n"
     "%s bytes are required and only %s bytes are available.\n"},
    {"no_valid_arg", "Error: '%s' is not a valid argument.\n"},
    {"no_writable_dir", "Error: '%s' is not a writable directory.\n"},
    {"no_writable_system_tmpdir",
     "Error: The '%s' temporary directory is not a writable directory.\n"},
    {"no_writable_system_tmpdir_usage",
     "Try rerunning this application with the following usage:\n"
     "    '%s' -tmpdir <temporary directory>\n"},
    {"ok", "OK"},
    {"pass_arguments_usage",
     "    -- <installer arguments>\n"
     "        pass the arguments that follow to the installer as typed\n"},
    {"performing_cleanup", "Deleting temporary files...\n"},
    {"refused_specified_java",
     "Error: The Java(TM) 2 Runtime Environment in '%s' is version %s, which this application\n"
     "cannot use.\n"},
    {"setup_already_started", "Another installation process is already running. Exiting.\n"},
    {"setup_no_files", "Error: There are no files requiring installation.\n"},
    {"setup_title", "Setup"},
    {"uninstall_already_started", "Another uninstallation process is already running. Exiting.\n"},
    {"uninstall_no_files", "There are no files requiring uninstallation.\n"},
    {"uninstall_title", "Uninstall"},
    {"unzipping_files", "Extracting installation files...\n"},
    {"unzipping_java_files", "Extracting Java(TM) 2 Runtime Environment files...\n"},
    {"yes", "Yes"},
};

// The Japanese entries that differ from the English ones, with the two usage
// texts, which name no runtime version; the other 35 hold the English texts.
const Texts kJapaneseOwn = {
    {"pass_arguments_usage",
     "    -- <インストーラの引数>\n"
     "        続く引数を入力したとおりにインストーラに渡します\n"},
    {"checking_disk_space", "ディスクスペースの容量を検査中...\n"},
    {"checking_java", "Java(TM) 2 Runtime Environment検査中...\n"},
    {"executing_java", "Java(TM) 2 Runtime Environment を起動しています...\n"},
    {"no_space_system_tmpdir",
     "Error: There is not enough free disk space in the '%s' temporary directory.\n"
     "%s bytes are required and only %s bytes are available.\n"},
    {"refused_specified_java",
     "エラー: '%s' の Java(TM) 2 Runtime Environment はバージョン %s です。"
     "このアプリケーションでは使用できません。\n"},
};

// Every Spanish entry but installusage, usage and no_find_java_usage.
const Texts kSpanish = {
    {"cancel", "Cancelar"},
    {"checking_disk_space", "Detiendo espacio disposible de disco...\n"},
    {"checking_java", "Detiendo Java(TM) 2 Runtime Environment...\n"},
    {"connecting_x11", "Conectando al servidor de X11 «%s».\n"},
    {"corrupted_zip_file", "Error: El archivo «%s» parece corrompido.\n"},
    {"executing_java", "Lanzando Java(TM) 2 Runtime Environment...\n"},
    {"java_aborted", "Error: La Java(TM) Virtual Machine ha abortado.\n"},
    {"jvm_version_unsupported", "Error: La Java(TM) Virtual Machine no es una versión apoyada.\n"},
    {"missing_file_name", "Error: «%s» debe ser seguido por una ruta de archivo.\n"},
    {"missing_jvm_dir", "Error: «%s» debe ser seguido por una carpeta instalación de Java(TM).\n"},
    {"missing_writable_dir", "Error: «%s» debe ser seguido por una carpeta escrita.\n"},
    {"need_more_colors",
     "Esta computadora tiene menos de 256 colores. A menos de 256 colores es\n"
     "requerido para correr esta aplicación ventanas.\n"
     "\n"
     "¿Quieres correr esta aplicación en modo de consola?\n"},
    {"no", "No"},
    {"no_connect_x11", "Error: No poder conectar al servidor de X11 «%s».\n"},
    {"no_connect_x11_usage",
     "Deten que la variable ambiente DISPLAY es correcta o intenta esta\n"
     "aplicación con el tratamiento siguiente:\n"
     "    '%s' -console\n"},
    {"no_find_exec_dir", "Error: No poder encontrar la carpeta de esta aplicación.\n"},
    {"no_find_java",
     "Error: No poder encontrar la versión requerida de la Java(TM) 2 Runtime Environment.\n"},
    {"no_find_specified_java",
     "Error: No poder encontrar la versión requerida de la Java(TM) 2 Runtime Environment en «%s».\n"},
    {"no_motif_libs", "Error: No poder encontrar los binarios de Motif.\n"},
    {"no_motif_libs_usage",
     "Deten que la variable ambiente LD_LIBRARY_PATH incluye las carpetas que\n"
     "contiene los binarios de Motif.\n"},
    {"no_resolve_exec_path", "Error: No poder resolver la ruta absoluta de esta aplicación.\n"},
    {"no_set_specified_working_dir", "Error: No poder cambiar la carpeta actual a «%s».\n"},
    {"no_space_system_tmpdir",
     "Error: No hay espacio bastante en la carpeta temporal «%s».\n"
     "%s bytes son requeridos y %s bytes disonible sólo.\n"},
    {"no_valid_arg", "Error: «%s» no es un argumento válido.\n"},
    {"no_writable_dir", "Error: «%s» no es una carpeta escrita.\n"},
    {"no_writable_system_tmpdir", "Error: La carpeta temporal «%s» no es una carpeta escrita.\n"},
    {"no_writable_system_tmpdir_usage",
     "Intenta recorrer esta aplicación con el tratamiento siguiente:\n"
     "    '%s' -tmpdir <carpeta temporal>\n"},
    {"ok", "OK"},
    {"pass_arguments_usage",
     "    -- <argumentos del instalador>\n"
     "        pasar al instalador los argumentos que siguen, tal como se escriben\n"},
    {"performing_cleanup", "Borrando archivos temporales...\n"},
    {"refused_specified_java",
     "Error: La Java(TM) 2 Runtime Environment en «%s» es de la versión %s, que esta aplicación\n"
     "no puede usar.\n"},
    {"setup_already_started", "Another installation process is already running. Exiting.\n"},
    {"setup_no_files", "No hay ningún archivos que requiere instalación.\n"},
    {"setup_title", "Instalación"},
    {"uninstall_already_started", "Another uninstallation process is already running. Exiting.\n"},
    {"uninstall_no_files", "No hay ningún archivos que requiere desinstalación.\n"},
    {"uninstall_title", "Desinstalación"},
    {"unzipping_files", "Extraendo archivos de instalación...\n"},
    {"unzipping_java_files", "Extraendo archivos de Java(TM) Runtime Environment...\n"},
    {"yes", "Sí"},
};

// The text of the entry name, or "(no entry)".
std::string EntryText(const std::string& name) {
  // The handle is opened at the first call and kept for all later ones.
  static void* self = dlopen(nullptr, RTLD_NOW | RTLD_GLOBAL);
  auto entry = reinterpret_cast<const char* (*)()>(dlsym(self, name.c_str()));
  const char* text = entry ? entry() : nullptr;
  // A missing symbol and a null text both become the marker, so a comparison fails with a readable
  // message and does not crash.
  return text ? text : "(no entry)";
}

// The lines of a text that ends in a newline, without their newlines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  // Empty lines are kept, and anything after the last newline is dropped: "a\n\nb" gives "a" and
  // "". Callers therefore check the final newline on the text itself.
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

// Only %s is counted, so "%s %s" gives 2 and "%d" gives 0.
int Placeholders(const std::string& text) {
  int n = 0;
  for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + 2)) n++;
  return n;
}

TEST(CatalogTexts, EnglishAndJapaneseWordForWord) {
  Texts english = kEnglish, japaneseOwn = kJapaneseOwn;
  for (const std::string key : {"installusage", "uninstallusage"}) {
    english[key] = UsageText("messages_" + key);
    japaneseOwn[key] = UsageText("messages_ja_" + key);
  }
  for (const std::string key : {"no_find_java_usage", "no_find_java_range_usage"})
    english[key] = UsageText("messages_" + key);  // the Japanese entries hold them too
  ASSERT_EQ(english.size(), 44u);
  for (const auto& [key, text] : english) {
    EXPECT_EQ(EntryText("messages_" + key), text) << key;
    auto own = japaneseOwn.find(key);
    const std::string& japanese = own == japaneseOwn.end() ? text : own->second;
    EXPECT_EQ(EntryText("messages_ja_" + key), japanese) << key;
  }
}

TEST(CatalogTexts, SpanishWordForWord) {
  ASSERT_EQ(kSpanish.size(), 40u);
  for (const auto& [key, text] : kSpanish) EXPECT_EQ(EntryText("messages_es_" + key), text) << key;
  // Its uninstaller usage is under usage, which no lookup asks for.
  EXPECT_EQ(EntryText("messages_es_uninstallusage"), "(no entry)");
}

// The texts each language words for itself: why a temporary directory that
// others control is refused, what the disk would not take, and that a run
// goes on without its status window.
TEST(CatalogTexts, OwnTextsInEachLanguage) {
  const Texts texts = {
      {"messages_unsafe_tmpdir",
       "Error: '%s' is not a safe temporary directory: another user owns it, "
       "or others may write to it without the sticky bit.\n"},
      {"messages_es_unsafe_tmpdir",
       "Error: «%s» no es una carpeta temporal segura: pertenece a otro usuario, "
       "o otros pueden escribir en ella sin el bit sticky.\n"},
      {"messages_ja_unsafe_tmpdir",
       "Error: '%s' は安全な一時ディレクトリではありません。"
       "別のユーザーが所有しているか、スティッキービットなしで他のユーザーも書き込めます。\n"},
      {"messages_no_write_file", "Error: Could not write '%s': %s.\n"},
      {"messages_es_no_write_file", "Error: No se pudo escribir «%s»: %s.\n"},
      {"messages_ja_no_write_file", "Error: '%s' を書き込めませんでした: %s。\n"},
      {"messages_no_status_window",
       "The Motif libraries cannot be loaded: going on without the status window.\n"},
      {"messages_es_no_status_window",
       "No se pueden cargar las bibliotecas de Motif: se continúa sin la ventana de estado.\n"},
      {"messages_ja_no_status_window",
       "Motif ライブラリを読み込めないため、状態ウィンドウなしで続行します。\n"},
  };
  for (const auto& [name, text] : texts) EXPECT_EQ(EntryText(name), text) << name;
}

TEST(CatalogTexts, SpanishUsageTextsByTheirParts) {
  const struct {
    const char* key;
    // Compared exactly and in order, so the space after "-silent " in the uninstaller's text
    // counts.
    std::vector<std::string> options;  // the lines that begin with "    -"
  } usages[] = {
      {"installusage",
       {"    -console", "    -silent <archivo de estato>", "    -savestate <archivo de estato>",
        "    -javahome <carpeta instalación de Java(TM)>", "    -tmpdir <carpeta temporal>",
        "    -id", "    -h", "    -help"}},
      {"usage",
       {"    -console", "    -silent ", "    -javahome <carpeta instalación de Java(TM)>",
        "    -tmpdir <carpeta temporal>", "    -h", "    -help"}},
  };
  for (const auto& u : usages) {
    std::string text = EntryText(std::string("messages_es_") + u.key);
    std::vector<std::string> lines = Lines(text);
    // The checks below read the first two lines and the last one, so a shorter text has to stop
    // the test here.
    ASSERT_GE(lines.size(), 3u) << u.key;
    EXPECT_EQ(text.back(), '\n') << u.key;
    EXPECT_EQ(lines[0], "Tratamiento: '%s' [-opciones]") << u.key;
    EXPECT_EQ(lines[1], "donde opciones incluyen:") << u.key;
    std::vector<std::string> options;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. Descriptions are indented by eight spaces, so they have no dash in the fifth column
    // and are left out.
    for (const std::string& line : lines)
      if (line.rfind("    -", 0) == 0) options.push_back(line);
    EXPECT_EQ(options, u.options) << u.key;
    EXPECT_EQ(lines.back(), "        imprimir esta mensaje") << u.key;
    // Unlike the English usage texts, the Spanish ones name no runtime version. This is also why
    // CanReplaceMessage refuses a text with two placeholders for installusage in Spanish.
    EXPECT_EQ(Placeholders(text), 1) << u.key;  // the program name alone
  }
  std::vector<std::string> install = Lines(EntryText("messages_es_installusage"));
  auto id = std::find(install.begin(), install.end(), "    -id");
  // The next check reads the line after -id, so the option has to be found first.
  ASSERT_NE(id, install.end());
  // The description of -id is in English within the Spanish text, and that wording is what is
  // expected.
  EXPECT_EQ(*(id + 1), "        print WizardID value to standard output");
}

// Version, download address, program name: in that order, as the caller
// fills them.
TEST(CatalogTexts, SpanishRuntimeUsageByItsParts) {
  std::string text = EntryText("messages_es_no_find_java_usage");
  std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 8u) << text;
  EXPECT_EQ(text.back(), '\n');
  // With three placeholders in all, one before the address line and one in the last line fix the
  // order of version, address and program name.
  EXPECT_EQ(Placeholders(text), 3);
  // The newlines on both sides make sure that this finds the line holding nothing but the address,
  // not one of the other two placeholders.
  size_t address = text.find("\n    %s\n");  // on a line of its own
  ASSERT_NE(address, std::string::npos) << text;
  // The address position is that of the newline before its line, so the first %s has to lie in an
  // earlier line.
  EXPECT_LT(text.find("%s"), address);  // the version comes first
  EXPECT_EQ(lines.back(), "    '%s' -javahome <carpeta instalación de Java(TM)>");
}

}  // namespace

namespace {

// A text may replace the one the lookup finds for its language, the English
// one where the language has none of its own, when it asks for the same
// placeholders.
TEST(CanReplaceMessage, TakesTextsOfTheCatalogsKeysWithTheirPlaceholders) {
  const struct {
    const char* language;
    const char* key;
    const char* text;
    int usable;
  } cases[] = {
      {"en", "no_valid_arg", "'%s'?\n", 1},
      {"es", "no_valid_arg", "\xc2\xab%s\xc2\xbb?\n", 1},
      {"ja", "yes", "\xe3\x81\xaf\xe3\x81\x84", 1},
      {"es", "usage", "%s", 1},                // Spanish only
      {"es", "uninstallusage", "%s %s", 1},    // English under Spanish
      {"ja", "usage", "%s", 0},
      {"en", "usage", "%s", 0},
      {"en", "no_such_key", "", 0},
      {"de", "yes", "Ja", 0},
      {"", "yes", "Yep", 0},
      {"en", "no_valid_arg", "'%d'?\n", 0},
      {"es", "installusage", "%s %s", 0},       // the Spanish text has one
      // Regression: keys that only complete another entry's name.
      {"en", "es_no_valid_arg", "\xc2\xab%s\xc2\xbb?\n", 0},
      {"es", "ja_yes", "S\xc3\xad", 0},
      {"en", "modern_no_find_java", "Java?\n", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CanReplaceMessage(c.language, c.key, c.text), c.usable) << c.language << "." << c.key;
  }
}

}  // namespace
