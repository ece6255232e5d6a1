#include "messages/catalog.h"

#include <dlfcn.h>
#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/alloc.h"
#include "messages/locale.h"
#include "messages/placeholders.h"

namespace {

// The output buffer starts at this size and grows by it while a converted
// text does not fit.
const size_t kConversionStep = 1025;

// What stands for a character of a product's text that the locale's code
// set lacks: the same in every code set and every C library, where a
// transliteration would differ.
const char kReplacement[] = "?";

using CatalogEntry = const char* (*)();

// The catalog's languages; English is the one whose entries have no tag.
const char* const kLanguages[] = {"en", "es", "ja"};

// The product's texts, set while the profile is read: on the main thread
// before any other thread exists, and only read afterwards. Every text it
// returns was checked by CanReplaceMessage when the profile was read.
CatalogOverrides overrides = nullptr;

// Set from the profile before the first lookup that matters, on the main
// thread before any other thread exists; only read afterwards.
bool modernTexts = false;

// The entry for key in the language of locale, shortening the tag at its
// last "_" down to the empty tag (English); null when none exists. family
// names the set of entries ("messages_modern" has English ones for some
// keys only).
CatalogEntry FindEntry(const char* locale, const char* key, const char* family = "messages") {
  char* tag = StrDup(locale);
  void* symbol = nullptr;
  for (;;) {
    char* name = *tag ? StrPrintf("%s_%s_%s", family, tag, key) : StrPrintf("%s_%s", family, key);
    // The handle is the program itself, which stays loaded until the end.
    void* self = dlopen(nullptr, RTLD_NOW | RTLD_GLOBAL);
    symbol = self ? dlsym(self, name) : nullptr;
    free(name);
    if (symbol || !*tag) break;
    char* cut = _strrchr(tag, '_');
    if (cut) {
      *cut = '\0';
    } else {
      tag[0] = '\0';
    }
  }
  free(tag);
  return reinterpret_cast<CatalogEntry>(symbol);
}

bool IsCatalogLanguage(const char* language) {
  for (const char* known : kLanguages)
    if (strcmp(known, language) == 0) return true;
  return false;
}

// Whether key is one of language's keys: one of English's, which every
// language shows, or one of its own, as the texts the catalog exports name
// them (catalog_<language>_<key>), the list the installer tool reads too.
// The entry names of the lookup would also take a key that completes
// another entry's name ("es_ok" in English is messages_es_ok).
bool IsCatalogKey(const char* language, const char* key) {
  void* self = dlopen(nullptr, RTLD_NOW | RTLD_GLOBAL);
  bool found = false;
  for (const char* owner : {"en", language}) {
    char* name = StrPrintf("catalog_%s_%s", owner, key);
    found = found || (self && dlsym(self, name));
    free(name);
  }
  return found;
}

// The catalog language of the locale in force: the tag's language when the
// catalog has it, else English, where every lookup ends.
const char* LanguageInForce() {
  const char* tag = GetLocale();
  for (const char* language : kLanguages) {
    size_t length = strlen(language);
    if (strncmp(tag, language, length) == 0 && (tag[length] == '\0' || tag[length] == '_'))
      return language;
  }
  return "en";
}

// text converted whole by converter: a new string, or null when the
// converter stopped short, with the offset where it stopped in *stop. The
// buffer grows by kConversionStep while the result does not fit.
char* ConvertWhole(iconv_t converter, const char* text, size_t* stop) {
  for (size_t capacity = kConversionStep;; capacity += kConversionStep) {
    char* buffer = static_cast<char*>(MemAlloc(capacity + 1));
    char* in = const_cast<char*>(text);
    size_t inLeft = strlen(text);
    char* out = buffer;
    size_t outLeft = capacity;
    // Each attempt starts from the first byte, so from the initial state too.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    int error = errno;
    if (result == 0) {
      buffer[capacity - outLeft] = '\0';
      return buffer;
    }
    free(buffer);
    if (result != static_cast<size_t>(-1) || error != E2BIG) {
      *stop = static_cast<size_t>(in - text);
      return nullptr;
    }
  }
}

// text with the character at offset at (its first byte and the UTF-8
// continuation bytes after it) replaced by kReplacement: a new string.
char* ReplaceCharacter(const char* text, size_t at) {
  size_t end = at + 1;
  while ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end++;
  return StrPrintf("%.*s%s%s", static_cast<int>(at), text, kReplacement, text + end);
}

// What Convert does with a character the locale's code set lacks.
enum class Unconvertible {
  kEmptyText,  // the whole result is the empty text
  kReplace,    // that character becomes kReplacement
};

// text (UTF-8) in the code set of the current locale: a new string; a copy
// when there is no converter.
char* Convert(const char* text, Unconvertible unconvertible) {
  GetLocale();  // the first use fixes the process locale, whose code set is asked
  const char* codeset = nl_langinfo(CODESET);
  if (!codeset || !*codeset) return StrDup(text);
  iconv_t converter = iconv_open(codeset, "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return StrDup(text);
  char* source = StrDup(text);
  size_t stop = 0;
  char* converted = ConvertWhole(converter, source, &stop);
  // Each pass replaces the first character that stopped the converter. A
  // stop on the replacement itself, or past the end, could never end.
  while (!converted && unconvertible == Unconvertible::kReplace && source[stop] &&
         source[stop] != kReplacement[0]) {
    char* replaced = ReplaceCharacter(source, stop);
    free(source);
    source = replaced;
    converted = ConvertWhole(converter, source, &stop);
  }
  free(source);
  iconv_close(converter);
  return converted ? converted : StrDup("");
}

}  // namespace

char* ConvertToLocale(const char* text) { return Convert(text, Unconvertible::kReplace); }

char* GetLocalizedMessage(const char* key) {
  const char* product = overrides ? overrides(LanguageInForce(), key) : nullptr;
  if (product) return ConvertToLocale(product);
  CatalogEntry entry = FindEntry(GetLocale(), key);
  // The reviewed texts, when the launcher asks for them, come first; a key
  // they lack keeps the catalog's own text.
  CatalogEntry reviewed = modernTexts ? FindEntry(GetLocale(), key, "messages_modern") : nullptr;
  if (reviewed) entry = reviewed;
  const char* text = entry ? entry() : nullptr;
  // The catalog's texts convert whole in the code sets of their languages.
  return text ? Convert(text, Unconvertible::kEmptyText) : StrDup("");
}

char* GetEnglishMessage(const char* key) {
  CatalogEntry entry = FindEntry("", key);
  const char* text = entry ? entry() : nullptr;
  return StrDup(text ? text : "");
}

void SetCatalogOverrides(CatalogOverrides lookup) { overrides = lookup; }

int CanReplaceMessage(const char* language, const char* key, const char* text) {
  if (!IsCatalogLanguage(language) || !IsCatalogKey(language, key)) return 0;
  // The lookup's own walk: a language without an entry of its own for key
  // shows the English one.
  CatalogEntry entry = FindEntry(strcmp(language, "en") == 0 ? "" : language, key);
  const char* original = entry ? entry() : nullptr;
  return original && HasSamePlaceholders(text, original) ? 1 : 0;
}

void SetModernTexts(int on) { modernTexts = on != 0; }

int IsModernTexts() { return modernTexts ? 1 : 0; }
