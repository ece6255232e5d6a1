// The status window and the modal message boxes.
#pragma once
#include <cstdarg>

// Shows a progress line in the status window (terminal when unavailable).
int PrintToStatusWindow(const char* format, va_list args);

// The kinds of message box.
const int kErrorBox = 1;
const int kInformationBox = 2;

// Shows a modal box of that kind and waits for OK.
int PrintToMessageBox(int kind, const char* format, va_list args);

// Takes the status window down (after the Java child has started) and clears
// it, under the loader's locking protocol.
void CloseStatusWindow();
