#include "messages/locale.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"

namespace {

// A name and what it stands for; every table ends with an empty key.
struct NamePair {
  const char* key;
  const char* value;
};

// Bare locale words and the locale names that replace them.
const NamePair locale_aliases[] = {
    {"ar", "ar_EG"},       {"be", "be_BY"},     {"bg", "bg_BG"},
    {"br", "br_FR"},       {"ca", "ca_ES"},     {"cs", "cs_CZ"},
    {"cz", "cs_CZ"},       {"da", "da_DK"},     {"de", "de_DE"},
    {"el", "el_GR"},       {"en", "en_US"},     {"eo", "eo"},
    {"es", "es_ES"},       {"et", "et_EE"},     {"eu", "eu_ES"},
    {"fi", "fi_FI"},       {"fr", "fr_FR"},     {"ga", "ga_IE"},
    {"gl", "gl_ES"},       {"he", "iw_IL"},     {"hr", "hr_HR"},
    {"hu", "hu_HU"},       {"id", "in_ID"},     {"in", "in_ID"},
    {"is", "is_IS"},       {"it", "it_IT"},     {"iw", "iw_IL"},
    {"ja", "ja_JP"},       {"kl", "kl_GL"},     {"ko", "ko_KR"},
    {"lt", "lt_LT"},       {"lv", "lv_LV"},     {"mk", "mk_MK"},
    {"nl", "nl_NL"},       {"no", "no_NO"},     {"pl", "pl_PL"},
    {"pt", "pt_PT"},       {"ro", "ro_RO"},     {"ru", "ru_RU"},
    {"sh", "sh_YU"},       {"sk", "sk_SK"},     {"sl", "sl_SI"},
    {"sq", "sq_AL"},       {"sr", "sr_YU"},     {"su", "fi_FI"},
    {"sv", "sv_SE"},       {"th", "th_TH"},     {"tr", "tr_TR"},
    {"uk", "uk_UA"},       {"zh", "zh_CN"},     {"big5", "zh_TW.Big5"},
    {"chinese", "zh_CN"},  {"japanese", "ja_JP"}, {"tchinese", "zh_TW"},
    {"", ""},
};

// The language part of a locale name and the language code of the tag.
const NamePair language_names[] = {
    {"C", "en"},        {"POSIX", "en"},   {"ar", "ar"},        {"be", "be"},
    {"bg", "bg"},       {"br", "br"},      {"ca", "ca"},        {"cs", "cs"},
    {"cz", "cs"},       {"da", "da"},      {"de", "de"},        {"el", "el"},
    {"en", "en"},       {"eo", "eo"},      {"es", "es"},        {"et", "et"},
    {"eu", "eu"},       {"fi", "fi"},      {"fo", "fo"},        {"fr", "fr"},
    {"ga", "ga"},       {"gl", "gl"},      {"hi", "hi"},        {"he", "iw"},
    {"hr", "hr"},       {"hu", "hu"},      {"id", "in"},        {"in", "in"},
    {"is", "is"},       {"it", "it"},      {"iw", "iw"},        {"ja", "ja"},
    {"kl", "kl"},       {"ko", "ko"},      {"lt", "lt"},        {"lv", "lv"},
    {"mk", "mk"},       {"nl", "nl"},      {"no", "no"},        {"nr", "nr"},
    {"pl", "pl"},       {"pt", "pt"},      {"ro", "ro"},        {"ru", "ru"},
    {"sh", "sh"},       {"sk", "sk"},      {"sl", "sl"},        {"sq", "sq"},
    {"sr", "sr"},       {"su", "fi"},      {"sv", "sv"},        {"th", "th"},
    {"tr", "tr"},       {"uk", "uk"},      {"zh", "zh"},        {"chinese", "zh"},
    {"japanese", "ja"}, {"korean", "ko"},
    {"", ""},
};

// The country part of a locale name and the country code of the tag.
const NamePair country_names[] = {
    {"AT", "AT"}, {"AU", "AU"}, {"AR", "AR"}, {"BE", "BE"}, {"BR", "BR"},
    {"BO", "BO"}, {"CA", "CA"}, {"CH", "CH"}, {"CL", "CL"}, {"CN", "CN"},
    {"CO", "CO"}, {"CR", "CR"}, {"CZ", "CZ"}, {"DE", "DE"}, {"DK", "DK"},
    {"DO", "DO"}, {"EC", "EC"}, {"EE", "EE"}, {"ES", "ES"}, {"FI", "FI"},
    {"FO", "FO"}, {"FR", "FR"}, {"GB", "GB"}, {"GR", "GR"}, {"GT", "GT"},
    {"HN", "HN"}, {"HR", "HR"}, {"HU", "HU"}, {"ID", "ID"}, {"IE", "IE"},
    {"IL", "IL"}, {"IN", "IN"}, {"IS", "IS"}, {"IT", "IT"}, {"JP", "JP"},
    {"KR", "KR"}, {"LT", "LT"}, {"LU", "LU"}, {"LV", "LV"}, {"MX", "MX"},
    {"NI", "NI"}, {"NL", "NL"}, {"NO", "NO"}, {"NZ", "NZ"}, {"PA", "PA"},
    {"PE", "PE"}, {"PL", "PL"}, {"PT", "PT"}, {"PY", "PY"}, {"RO", "RO"},
    {"RU", "RU"}, {"SE", "SE"}, {"SI", "SI"}, {"SK", "SK"}, {"SV", "SV"},
    {"TH", "TH"}, {"TR", "TR"}, {"UA", "UA"}, {"UK", "GB"}, {"US", "US"},
    {"UY", "UY"}, {"VE", "VE"}, {"TW", "TW"}, {"YU", "YU"},
    {"", ""},
};

// Locale modifiers that would become part of a tag: none.
const NamePair variant_names[] = {
    {"", ""},
};

// The cached tag; null until GetLocale computes it.
char* locale;
// Set by SetKeepUtf8Locale: a UTF-8 locale stays as the environment names
// it, code set included.
bool keepUtf8;
// Set by DiscardLocale: the next computation starts from the locale in
// force, which the caller forced to "C", instead of the environment's.
bool keepProcessLocale;

// The value of the first key equal to name, or null.
const char* Lookup(const NamePair* table, const char* name) {
  for (; *table->key; ++table) {
    if (strcmp(table->key, name) == 0) return table->value;
  }
  return nullptr;
}

// Sets LC_ALL to name, or to "C" when the host refuses it; returns the name
// now in force.
const char* SetLocaleOrC(const char* name) {
  const char* set = setlocale(LC_ALL, name);
  return set ? set : setlocale(LC_ALL, "C");
}

// Ends text where the first occurrence of part begins, if any.
void CutAt(char* text, const char* part) {
  char* found = strstr(text, part);
  if (found) *found = '\0';
}

// Fixes the process locale: the environment's (or the one in force after a
// discard), then without a UTF-8 code set unless it is kept, then without
// "@euro". Returns the name in force, valid until the next setlocale call.
const char* SetProcessLocale() {
  const char* name = keepProcessLocale ? setlocale(LC_ALL, nullptr) : SetLocaleOrC("");

  char* copy;
  if (!keepUtf8) {
    copy = StrDup(name);
    CutAt(copy, ".utf8");
    CutAt(copy, ".UTF-8");
    name = SetLocaleOrC(copy);
    free(copy);
  }

  copy = StrDup(name);
  CutAt(copy, "@euro");
  name = SetLocaleOrC(copy);
  free(copy);
  return name;
}

// The tag for a process locale name: the language, then "_" and the
// country, then "_" and the variant, each when found in its table.
char* TagForLocaleName(const char* localeName) {
  const char* language = "en";
  const char* country = nullptr;
  const char* variant = nullptr;

  // Locale names are plain ASCII, and the multibyte-safe searches would need
  // the tag that is being computed here.
  char* name = StrDup(localeName);
  char* at = strrchr(name, '@');
  if (at) {
    *at = '\0';
    variant = Lookup(variant_names, at + 1);
  }
  char* dot = strrchr(name, '.');
  if (dot) *dot = '\0';

  const char* alias = Lookup(locale_aliases, name);
  if (alias) {
    free(name);
    name = StrDup(alias);
  }
  char* underscore = strrchr(name, '_');
  if (underscore) {
    *underscore = '\0';
    country = Lookup(country_names, underscore + 1);
  }
  const char* known = Lookup(language_names, name);
  if (known) language = known;

  char* tag = StrPrintf("%s%s%s%s%s", language, country ? "_" : "", country ? country : "",
                        variant ? "_" : "", variant ? variant : "");
  free(name);
  return tag;
}

}  // namespace

const char* GetLocale() {
  if (!locale) locale = TagForLocaleName(SetProcessLocale());
  return locale;
}

void DiscardLocale() {
  free(locale);
  locale = nullptr;
  keepProcessLocale = true;
}

void SetKeepUtf8Locale(int keep) {
  if ((keep != 0) == keepUtf8) return;
  keepUtf8 = keep != 0;
  // The tag and the process locale were fixed under the other rule: the next
  // GetLocale starts again from the environment.
  free(locale);
  locale = nullptr;
  keepProcessLocale = false;
}

int IsMultiByteChar(const char* text, int offset) {
  if (offset == 0) return 1;
  GetLocale();
  int length = static_cast<int>(strlen(text));
  // In a single-byte locale every byte is a character. glibc's C locale
  // refuses bytes above 0x7F, which would hide every separator behind a
  // non-ASCII byte in a path.
  if (MB_CUR_MAX == 1) return offset <= length;
  int position = 0;
  mblen(nullptr, 0);
  while (position < offset) {
    if (position >= length) return 0;
    int n = mblen(text + position, length - position);
    if (n < 0) {
      // Text invalid in this locale (UTF-8 names under EUC-JP or Shift_JIS):
      // the byte counts as a character of its own, as in a single-byte
      // locale, and the walk goes on from a fresh state.
      n = 1;
      mblen(nullptr, 0);
    }
    position += n;
  }
  return position == offset;
}

char* _strchr(const char* text, int c) {
  if (!text) return nullptr;
  for (int i = 0; text[i]; ++i) {
    if (text[i] == static_cast<char>(c) && IsMultiByteChar(text, i)) {
      return const_cast<char*>(text + i);
    }
  }
  return nullptr;
}

char* _strrchr(const char* text, int c) {
  if (!text) return nullptr;
  for (int i = static_cast<int>(strlen(text)); i >= 0; --i) {
    if (text[i] == static_cast<char>(c) && IsMultiByteChar(text, i)) {
      return const_cast<char*>(text + i);
    }
  }
  return nullptr;
}
