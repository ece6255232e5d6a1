/*
 * Heap helpers that end the process instead of returning null: the two text builders take their
 * blocks from MemAlloc, which passes a failed malloc on to OutOfMemory.
 */
#include "base/alloc.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void OutOfMemory() {
  perror("Out of memory");
  exit(1);
}

void* MemAlloc(size_t n) {
  void* p = malloc(n ? n : 1);
  if (!p) OutOfMemory();
  return p;
}

char* StrDup(const char* text) {
  size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(MemAlloc(n));
  memcpy(copy, text, n);
  return copy;
}

char* StrPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args, so the writing pass needs a copy made beforehand.
  va_copy(again, args);
  int length = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // Only an impossible length fails here: the texts are the launcher's own.
  if (length < 0) OutOfMemory();
  char* text = static_cast<char*>(MemAlloc(static_cast<size_t>(length) + 1));
  vsnprintf(text, static_cast<size_t>(length) + 1, format, again);
  va_end(again);
  return text;
}
