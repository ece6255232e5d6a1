#include "messages/locale.h"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <stdlib.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <string>

#include "messages/catalog.h"
#include "messages/locale_child.h"

namespace {

// The tag, the locale then in force and its code set.
std::string LocaleState() {
  const char* tag = GetLocale();
  return std::string(tag) + " " + setlocale(LC_ALL, nullptr) + " " + nl_langinfo(CODESET);
}

// Locales under names that no host carries, made in a private directory for
// the children that point LOCPATH at it.
struct ExtraLocales {
  std::string dir;

  ExtraLocales() {
    char pattern[] = "/tmp/locales.XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir = pattern;
    std::string command = "cd '" + dir + "' && (" +
                          "localedef -c -i ja_JP -f EUC-JP ./ja & "
                          "localedef -c -i zh_TW -f BIG5 ./big5 & "
                          "localedef -c -i en_GB -f ISO-8859-1 ./en_UK & "
                          "localedef -c -i he_IL -f ISO-8859-8 ./he_IL & "
                          "localedef -c -i pt_BR -f ISO-8859-1 ./pt_BR & "
                          "localedef -c -i en_US -f ISO-8859-1 ./xx_YY & "
                          "wait) >/dev/null 2>&1";
    if (system(command.c_str()) != 0) dir.clear();
  }
  ~ExtraLocales() {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
};

TEST(GetLocale, TagsAndProcessLocales) {
  ExtraLocales extra;
  ASSERT_FALSE(extra.dir.empty());
  struct Case {
    const char* name;
    bool extra;
    const char* state;
  } cases[] = {
      {"C", false, "en C ANSI_X3.4-1968"},
      {"POSIX", false, "en C ANSI_X3.4-1968"},
      {"ja_JP.eucJP", false, "ja_JP ja_JP.eucJP EUC-JP"},
      {"japanese", false, "ja_JP japanese EUC-JP"},  // the C library's alias
      {"ja", true, "ja_JP ja EUC-JP"},               // ours
      {"es_ES.ISO8859-1", false, "es_ES es_ES.ISO8859-1 ISO-8859-1"},
      {"es_ES.ISO-8859-1", false, "es_ES es_ES.ISO-8859-1 ISO-8859-1"},
      // UTF-8 locales give way to their base locales.
      {"en_US.UTF-8", false, "en_US en_US ISO-8859-1"},
      {"ja_JP.UTF-8", false, "ja_JP ja_JP EUC-JP"},
      {"ja_JP.utf8", false, "ja_JP ja_JP EUC-JP"},
      {"de_DE.ISO8859-15@euro", false, "de_DE de_DE.ISO8859-15 ISO-8859-15"},
      {"en_UK", true, "en_GB en_UK ISO-8859-1"},
      {"he_IL", true, "iw_IL he_IL ISO-8859-8"},
      {"pt_BR", true, "pt_BR pt_BR ISO-8859-1"},
      {"big5", true, "zh big5 BIG5"},
      {"xx_YY", true, "en xx_YY ISO-8859-1"},
      {"fr_FR.ISO8859-1", false, "en C ANSI_X3.4-1968"},  // not on the host
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InLocale(c.name, LocaleState, c.extra ? extra.dir.c_str() : nullptr), c.state)
        << c.name;
  }
}

TEST(GetLocale, LaterCallsReturnTheCacheAndKeepTheLocale) {
  std::string result = InLocale("ja_JP.eucJP", [] {
    const char* first = GetLocale();
    setlocale(LC_ALL, "es_ES.ISO-8859-1");
    const char* second = GetLocale();
    return std::string(first == second ? "same " : "new ") + second + " " +
           setlocale(LC_ALL, nullptr);
  });
  EXPECT_EQ(result, "same ja_JP es_ES.ISO-8859-1");
}

// The X11 loader forces "C" when Xlib cannot handle the user's locale; the
// next tag must suit "C" and the user's locale must not come back.
TEST(GetLocale, AfterDiscardKeepsTheForcedCLocale) {
  std::string result = InLocale("ja_JP.eucJP", [] {
    std::string before = GetLocale();
    setlocale(LC_ALL, "C");
    DiscardLocale();
    std::string after = LocaleState();
    char* text = GetLocalizedMessage("checking_java");
    after += std::string(" ") + text;
    free(text);
    return before + " / " + after;
  });
  EXPECT_EQ(result, "ja_JP / en C ANSI_X3.4-1968 Checking Java(TM) 2 Runtime Environment...\n");
}

// Offsets of the first and last match, -1 for none.
struct SearchCase {
  const char* locale;
  const char* text;
  int c;
  int first;
  int last;
};

std::string Offsets(const SearchCase& c) {
  return InLocale(c.locale, [&c] {
    const char* first = _strchr(c.text, c.c);
    const char* last = _strrchr(c.text, c.c);
    return std::to_string(first ? first - c.text : -1) + " " +
           std::to_string(last ? last - c.text : -1);
  });
}

TEST(MultiByteSearch, MatchesOnlyAtCharacterBoundaries) {
  const SearchCase cases[] = {
      // Shift_JIS "ダ" is 83 5F and "表" is 95 5C: their second bytes are
      // "_" and "\" only in single-byte locales.
      {"ja_JP.SJIS", "a\x83\x5f_b", '_', 3, 3},
      {"en_US", "a\x83\x5f_b", '_', 2, 3},
      {"ja_JP.SJIS", "_\x95\x5c/\x95\x5c", '\\', -1, -1},
      {"ja_JP.SJIS", "x\\\x95\x5cy\\", '\\', 1, 5},
      // Big5 "功" is A5 5C.
      {"zh_TW.Big5", "\\\xa5\x5c", '\\', 0, 0},
      {"en_US", "\\\xa5\x5c", '\\', 0, 2},
      // An invalid EUC-JP sequence hides every match behind it.
      {"ja_JP.eucJP", "/\xa4/a/", '/', 0, 0},
      // The terminator: never found forwards, found at the end backwards.
      {"ja_JP.SJIS", "ab\x83\x5f", '\0', -1, 4},
      {"C", "", '\0', -1, 0},
  };
  for (const SearchCase& c : cases) {
    EXPECT_EQ(Offsets(c), std::to_string(c.first) + " " + std::to_string(c.last))
        << c.locale << " " << c.text;
  }
}

TEST(MultiByteSearch, NullTextFindsNothing) {
  EXPECT_EQ(_strchr(nullptr, '/'), nullptr);
  EXPECT_EQ(_strrchr(nullptr, '/'), nullptr);
}

TEST(IsMultiByteChar, ReportsCharacterStarts) {
  struct Case {
    const char* locale;
    const char* text;
    const char* starts;  // the result for offsets 0 to the text's length
  } cases[] = {
      {"ja_JP.SJIS", "a\x83\x5f_", "11011"},
      {"ja_JP.eucJP", "\xb8\xa1\xba\xba", "10101"},
      {"ja_JP.eucJP", "\xa4" "a_", "1000"},  // invalid from the first byte on
      {"es_ES.ISO-8859-1", "\xf3\xf3", "111"},
      {"C", "", "1"},
  };
  for (const Case& c : cases) {
    std::string starts = InLocale(c.locale, [&c] {
      std::string result;
      for (int offset = 0; offset <= static_cast<int>(strlen(c.text)); ++offset) {
        result += IsMultiByteChar(c.text, offset) ? '1' : '0';
      }
      return result;
    });
    EXPECT_EQ(starts, c.starts) << c.locale << " " << c.text;
  }
}

}  // namespace
