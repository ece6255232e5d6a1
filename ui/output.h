// Routing of every user-visible text to the terminal or to windows.
#pragma once
#include <cstdio>

#include "ui/console.h"

// Plain output: standard output, or an information box.
int _printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Errors and usage texts: the stream, or an error box for stderr
// (an information box for any other stream).
int _fprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Progress lines: standard output (not flushed), or the status window.
int statusf(const char* format, ...) __attribute__((format(printf, 1, 2)));
