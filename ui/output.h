// Routing of every user-visible text to the terminal or to windows.
#pragma once
#include <cstdio>

#include "ui/console.h"

// Plain output: standard output, or an information box.
int _printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Errors and usage texts: the stream, or an error box for stderr
// (an information box for any other stream).
int _fprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Progress lines: standard output (not flushed), or the status window;
// nothing while status lines are quiet.
int statusf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Makes status lines quiet (1) or shown (0, the start): a quiet run writes
// its progress nowhere, its errors as ever.
void SetQuietStatus(int quiet);

// 1 while status lines are quiet; async-signal-safe.
int GetQuietStatus();
