// Stand-in for the windows: everything is written to the terminal.
#include "ui/window.h"

#include <cstdio>

int PrintToStatusWindow(const char* format, va_list args) { return vprintf(format, args); }

int PrintToMessageBox(int kind, const char* format, va_list args) {
  return vfprintf(stderr, format, args);
}

void CloseStatusWindow() {}
