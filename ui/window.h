// The status window and the modal message boxes.
#pragma once
#include <cstdarg>

// Shows a progress line in the status window (terminal when unavailable).
int PrintToStatusWindow(const char* format, va_list args);

// Shows a modal box (kind 1: error, 2: information) and waits for OK.
int PrintToMessageBox(int kind, const char* format, va_list args);

// Takes the status window down (after the Java child has started) and clears
// it, under the loader's locking protocol.
void CloseStatusWindow();
