#include "messages/catalog.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "messages/locale.h"
#include "messages/locale_testing.h"

namespace {
std::string testText;  // the text of the entry test_text
}  // namespace

// Entries that only the tests define, found by the same lookup as the
// catalog's own.
extern "C" const char* messages_test_text() { return testText.c_str(); }
extern "C" const char* messages_test_null() { return nullptr; }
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
    "no_writable_system_tmpdir_usage", "ok", "performing_cleanup", "setup_already_started",
    "setup_no_files", "setup_title", "uninstall_already_started", "uninstall_no_files",
    "uninstall_title", "uninstallusage", "unzipping_files", "unzipping_java_files", "yes",
};

// Texts shown without a final newline.
const std::set<std::string> kLabels = {"cancel", "no", "ok", "yes", "setup_title",
                                       "uninstall_title"};

struct Entry {
  std::string name;
  std::string key;
};

// Every entry: English and Japanese have the English keys; Spanish lacks
// uninstallusage and has usage.
std::vector<Entry> AllEntries() {
  std::vector<Entry> entries;
  for (const char* prefix : {"messages_", "messages_es_", "messages_ja_"}) {
    for (std::string key : kEnglishKeys) {
      if (key == "uninstallusage" && !strcmp(prefix, "messages_es_")) key = "usage";
      entries.push_back({prefix + key, key});
    }
  }
  return entries;
}

// The text of key in the locale, looked up after the code set was switched
// to that of codeSetLocale when one is given.
std::string Lookup(const char* key, const char* codeSetLocale) {
  GetLocale();
  if (codeSetLocale) setlocale(LC_ALL, codeSetLocale);
  char* text = GetLocalizedMessage(key);
  std::string result = text;
  free(text);
  return result;
}

const char kEnglishUninstallUsage[] =
    "Usage: '%s' [-options]\n"
    "where options include:\n"
    "    -console\n"
    "        run this application in a console\n"
    "    -silent \n"
    "        run this application silently \n"
    "    -javahome <JRE (%s or higher) installation directory>\n"
    "        force this application to use the specified \n"
    "        Java(TM) 2 Runtime Environment installation\n"
    "    -tmpdir <temporary directory>\n"
    "        put all temporary files in the specified directory\n"
    "    -h\n"
    "    -help\n"
    "        print this help message\n";

TEST(GetLocalizedMessage, ConvertsToTheLocaleCodeSetWithFallbacks) {
  const char eucJapaneseCheck[] =
      "Java(TM) 2 Runtime Environment\xb8\xa1\xba\xba\xc3\xe6...\n";
  struct Case {
    const char* locale;
    const char* key;
    const char* codeSetLocale;
    std::string expected;
  } cases[] = {
      {"es_ES.ISO-8859-1", "setup_title", nullptr, "Instalaci\xf3n"},
      {"es_ES.ISO-8859-1", "yes", nullptr, "S\xed"},
      {"es_ES.ISO-8859-1", "ok", nullptr, "OK"},
      {"es_ES.ISO-8859-1", "uninstallusage", nullptr, kEnglishUninstallUsage},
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

// Converted texts longer than the first output buffer come back whole.
TEST(GetLocalizedMessage, GrowsItsBufferForLongTexts) {
  for (size_t length : {1024, 1025, 1026, 2050, 2051, 5000}) {
    std::string expected;
    for (size_t i = 0; i < length; ++i) expected += i % 2 ? '\xf3' : 'a';
    ExpectInLocale("es_ES.ISO-8859-1", [length] {
      for (size_t i = 0; i < length; ++i) testText += i % 2 ? "\xc3\xb3" : "a";  // "ó"
      return Lookup("test_text", nullptr);
    }, expected);
  }
}

// The lookup finds entries through the program's dynamic symbols only, so
// every entry must be exported under its plain name.
TEST(Catalog, EveryEntryIsExportedWithAWellFormedText) {
  void* self = dlopen(nullptr, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(self, nullptr);
  std::vector<Entry> entries = AllEntries();
  ASSERT_EQ(entries.size(), 126u);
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

TEST(Catalog, SetupBinaryExportsEveryEntry) {
  const char* binary = getenv("SETUP_BINARY");
  if (!binary) GTEST_SKIP() << "SETUP_BINARY is not set";
  std::string command = std::string("nm -D --defined-only '") + binary + "'";
  FILE* nm = popen(command.c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> symbols;
  char line[512];
  while (fgets(line, sizeof line, nm)) {
    char name[512];
    if (sscanf(line, "%*s %*s %511s", name) == 1) symbols.insert(name);
  }
  ASSERT_EQ(pclose(nm), 0);
  for (const Entry& e : AllEntries()) EXPECT_EQ(symbols.count(e.name), 1u) << e.name;
}

}  // namespace
