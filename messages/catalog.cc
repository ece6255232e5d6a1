#include "messages/catalog.h"

#include <dlfcn.h>
#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "messages/locale.h"

namespace {

// The output buffer starts at this size and grows by it while a converted
// text does not fit.
const size_t kConversionStep = 1025;

using CatalogEntry = const char* (*)();

// Set from the profile before the first lookup that matters, on the main
// thread before any other thread exists; only read afterwards.
bool modernTexts = false;

// The entry for key in the language of locale, shortening the tag at its
// last "_" down to the empty tag (English); null when none exists. family
// names the set of entries ("messages_modern" has no English ones).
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

// text converted from UTF-8 to the code set of the current locale; the empty
// string when the code set cannot hold it, a copy when there is no converter.
char* ConvertToLocale(const char* text) {
  const char* codeset = nl_langinfo(CODESET);
  if (!codeset || !*codeset) return StrDup(text);
  iconv_t converter = iconv_open(codeset, "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return StrDup(text);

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
      iconv_close(converter);
      return buffer;
    }
    free(buffer);
    if (result != static_cast<size_t>(-1) || error != E2BIG) break;
  }
  iconv_close(converter);
  return StrDup("");
}

}  // namespace

char* GetLocalizedMessage(const char* key) {
  CatalogEntry entry = FindEntry(GetLocale(), key);
  // The reviewed texts, when the launcher asks for them, come first; a key
  // they lack keeps the catalog's own text.
  CatalogEntry reviewed = modernTexts ? FindEntry(GetLocale(), key, "messages_modern") : nullptr;
  if (reviewed) entry = reviewed;
  const char* text = entry ? entry() : nullptr;
  return text ? ConvertToLocale(text) : StrDup("");
}

char* GetEnglishMessage(const char* key) {
  CatalogEntry entry = FindEntry("", key);
  const char* text = entry ? entry() : nullptr;
  return StrDup(text ? text : "");
}

void SetModernTexts(int on) { modernTexts = on != 0; }
