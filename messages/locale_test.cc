#include "messages/locale.h"

#include <gtest/gtest.h>
#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "messages/catalog.h"
#include "messages/locale_testing.h"

namespace {

// The tag, the locale then in force and its code set.
std::string LocaleState() {
  const char* tag = GetLocale();
  return std::string(tag) + " " + setlocale(LC_ALL, nullptr) + " " + nl_langinfo(CODESET);
}

// Sources for locale names that no host carries.
const LocaleSource kJapanese = {"ja_JP", "EUC-JP"};
const LocaleSource kBig5 = {"zh_TW", "BIG5"};
const LocaleSource kBritish = {"en_GB", "ISO-8859-1"};
const LocaleSource kHebrew = {"he_IL", "ISO-8859-8"};
const LocaleSource kBrazilian = {"pt_BR", "ISO-8859-1"};
const LocaleSource kEnglish = {"en_US", "ISO-8859-1"};

TEST(GetLocale, TagsAndProcessLocales) {
  struct Case {
    const char* name;
    const LocaleSource* source;
    const char* state;
  } cases[] = {
      {"C", nullptr, "en C ANSI_X3.4-1968"},
      {"POSIX", nullptr, "en C ANSI_X3.4-1968"},
      {"ja_JP.eucJP", nullptr, "ja_JP ja_JP.eucJP EUC-JP"},
      {"japanese", nullptr, "ja_JP japanese EUC-JP"},  // the C library's alias
      {"ja", &kJapanese, "ja_JP ja EUC-JP"},           // ours
      {"es_ES.ISO8859-1", nullptr, "es_ES es_ES.ISO8859-1 ISO-8859-1"},
      {"es_ES.ISO-8859-1", nullptr, "es_ES es_ES.ISO-8859-1 ISO-8859-1"},
      // UTF-8 locales give way to their base locales.
      {"en_US.UTF-8", nullptr, "en_US en_US ISO-8859-1"},
      {"ja_JP.UTF-8", nullptr, "ja_JP ja_JP EUC-JP"},
      {"ja_JP.utf8", nullptr, "ja_JP ja_JP EUC-JP"},
      {"de_DE.ISO8859-15@euro", nullptr, "de_DE de_DE.ISO8859-15 ISO-8859-15"},
      {"en_UK", &kBritish, "en_GB en_UK ISO-8859-1"},
      {"he_IL", &kHebrew, "iw_IL he_IL ISO-8859-8"},
      {"pt_BR", &kBrazilian, "pt_BR pt_BR ISO-8859-1"},
      {"big5", &kBig5, "zh big5 BIG5"},
      {"xx_YY", &kEnglish, "en xx_YY ISO-8859-1"},
      {"fr_FR.ISO8859-1", nullptr, "en C ANSI_X3.4-1968"},  // not on the host
  };
  for (const Case& c : cases) ExpectInLocale(c.name, LocaleState, c.state, c.source);
}

TEST(GetLocale, LaterCallsReturnTheCacheAndKeepTheLocale) {
  ExpectInLocale("ja_JP.eucJP", [] {
    const char* first = GetLocale();
    setlocale(LC_ALL, "es_ES.ISO-8859-1");
    const char* second = GetLocale();
    return std::string(first == second ? "same " : "new ") + second + " " +
           setlocale(LC_ALL, nullptr);
  }, "same ja_JP es_ES.ISO-8859-1");
}

// The X11 loader forces "C" when Xlib cannot handle the user's locale; the
// next tag must suit "C" and the user's locale must not come back.
TEST(GetLocale, AfterDiscardKeepsTheForcedCLocale) {
  ExpectInLocale("ja_JP.eucJP", [] {
    std::string before = GetLocale();
    setlocale(LC_ALL, "C");
    DiscardLocale();
    std::string after = LocaleState();
    char* text = GetLocalizedMessage("checking_java");
    after += std::string(" ") + text;
    free(text);
    return before + " / " + after;
  }, "ja_JP / en C ANSI_X3.4-1968 Checking Java(TM) 2 Runtime Environment...\n");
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
  const char* first = _strchr(c.text, c.c);
  const char* last = _strrchr(c.text, c.c);
  return std::to_string(first ? first - c.text : -1) + " " +
         std::to_string(last ? last - c.text : -1);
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
      // An invalid EUC-JP byte is a character of its own: the matches
      // behind it are found.
      {"ja_JP.eucJP", "/\xa4/a/", '/', 0, 4},
      // UTF-8 names, invalid in both Japanese code sets, keep their
      // separators: "ダウンロード/inst" and "日本語/ファイル.txt".
      {"ja_JP.eucJP", "\u30c0\u30a6\u30f3\u30ed\u30fc\u30c9/inst", '/', 18, 18},
      {"ja_JP.SJIS", "\u30c0\u30a6\u30f3\u30ed\u30fc\u30c9/inst", '/', 18, 18},
      {"ja_JP.eucJP", "\u65e5\u672c\u8a9e/\u30d5\u30a1\u30a4\u30eb.txt", '/', 9, 9},
      {"ja_JP.SJIS", "\u65e5\u672c\u8a9e/\u30d5\u30a1\u30a4\u30eb.txt", '/', 9, 9},
      // The terminator: never found forwards, found at the end backwards.
      {"ja_JP.SJIS", "ab\x83\x5f", '\0', -1, 4},
      {"C", "", '\0', -1, 0},
      {"C", "/home/jos\xe9/bin:/usr/bin", ':', 14, 14},
  };
  for (const SearchCase& c : cases) {
    ExpectInLocale(c.locale, [&c] { return Offsets(c); },
                   std::to_string(c.first) + " " + std::to_string(c.last));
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
      {"ja_JP.eucJP", "\xa4" "a_", "1111"},  // an invalid byte stands alone
      {"es_ES.ISO-8859-1", "\xf3\xf3", "111"},
      {"C", "", "1"},
      // The C locale: a path with a non-ASCII byte still has every separator.
      {"C", "/caf\xc3\xa9/x", "111111111"},
  };
  for (const Case& c : cases) {
    ExpectInLocale(c.locale, [&c] {
      std::string starts;
      for (int offset = 0; offset <= static_cast<int>(strlen(c.text)); ++offset) {
        starts += IsMultiByteChar(c.text, offset) ? '1' : '0';
      }
      return starts;
    }, c.starts);
  }
}

}  // namespace
