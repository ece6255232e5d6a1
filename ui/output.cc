// Output routing: the terminal, or the windows of the X11 side.
#include "ui/output.h"

#include <csignal>
#include <cstdarg>

#include "ui/window.h"
#include "ui/x11.h"

namespace {
// Set on the main thread before any other thread exists; read there and by
// the signal handlers.
volatile sig_atomic_t quietStatus = 0;

// The terminal unless windows are wanted and the X11 side comes up.
bool ToTerminal() { return printToConsole || !LoadX11(1); }
}  // namespace

int _printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = ToTerminal() ? vprintf(format, args) : PrintToMessageBox(kInformationBox, format, args);
  va_end(args);
  fflush(stdout);
  return n;
}

int _fprintf(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = ToTerminal() ? vfprintf(stream, format, args)
                       : PrintToMessageBox(stream == stderr ? kErrorBox : kInformationBox, format, args);
  va_end(args);
  fflush(stream);
  return n;
}

int statusf(const char* format, ...) {
  if (!format || quietStatus) return 0;
  va_list args;
  va_start(args, format);
  int n = ToTerminal() ? vprintf(format, args) : PrintToStatusWindow(format, args);
  va_end(args);
  // Progress shows at once, and nothing waits in the buffer when a signal
  // handler writes its line past stdio.
  fflush(stdout);
  return n;
}

void SetQuietStatus(int quiet) { quietStatus = quiet != 0; }

int GetQuietStatus() { return quietStatus; }
