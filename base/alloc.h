// Allocation that never returns null: on failure it reports "Out of memory"
// through perror and ends the process with status 1.
#pragma once
#include <cstddef>

// A block of at least n bytes (n == 0 gives a valid, freeable block).
void* MemAlloc(size_t n);

// A new copy of text, released with free.
char* StrDup(const char* text);

// The printf-style formatting of the arguments in a new text of exactly the
// size it needs, released with free.
char* StrPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports "Out of memory" and exits 1; for allocation failures found elsewhere.
[[noreturn]] void OutOfMemory();
