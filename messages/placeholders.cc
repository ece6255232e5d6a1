// The placeholder rule for texts that replace the catalog's: the
// conversions are compared as written, so that nothing a printf call reads
// can differ from what the built-in text made it read.
#include "messages/placeholders.h"

#include <cstring>

namespace {

// The parts of a conversion after its "%", each optional but the last.
const char kFlags[] = "-+ #0'I";
const char* const kLengths[] = {"hh", "ll", "h", "l", "L", "q", "j", "z", "Z", "t"};
const char kConversions[] = "diouxXeEfFgGaAcCsSpnm";

// The bytes of a width or a precision at text: "*" or digits.
size_t CountWidth(const char* text) { return *text == '*' ? 1 : strspn(text, "0123456789"); }

size_t CountLength(const char* text) {
  for (const char* length : kLengths)
    if (strncmp(text, length, strlen(length)) == 0) return strlen(length);
  return 0;
}

// The bytes of the conversion that begins at the "%" at percent; 0 when that
// "%" begins none (a lone "%", "%$", a conversion this rule does not know).
size_t ConversionSize(const char* percent) {
  const char* at = percent + 1;
  at += strspn(at, kFlags);
  at += CountWidth(at);
  if (*at == '.') at += 1 + CountWidth(at + 1);
  at += CountLength(at);
  if (*at == '\0' || !strchr(kConversions, *at)) return 0;
  return size_t(at + 1 - percent);
}

// The first conversion at or after text, its size in *size (0 for a "%"
// that begins none); null when text has no more.
const char* NextConversion(const char* text, size_t* size) {
  for (const char* at = strchr(text, '%'); at; at = strchr(at + 2, '%')) {
    if (at[1] != '%') {
      *size = ConversionSize(at);
      return at;
    }
  }
  return nullptr;
}

}  // namespace

int HasSamePlaceholders(const char* text, const char* original) {
  size_t size = 0;
  size_t originalSize = 0;
  const char* at = NextConversion(text, &size);
  const char* originalAt = NextConversion(original, &originalSize);
  while (at && originalAt) {
    if (size == 0 || size != originalSize || strncmp(at, originalAt, size) != 0) return 0;
    at = NextConversion(at + size, &size);
    originalAt = NextConversion(originalAt + originalSize, &originalSize);
  }
  return !at && !originalAt;
}
