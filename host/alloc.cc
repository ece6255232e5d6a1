/*
 * Heap helpers whose failures end the process with status 1.
 */
#include "host/alloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void OutOfMemory() {
  perror("Out of memory");
  exit(1);
}

void* MemAlloc(size_t n) {
  // malloc(0) may return null without having failed.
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
