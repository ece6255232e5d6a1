// Where output goes: the terminal, or windows. The X11 side falls back to
// the terminal by clearing the choice, so the flag lives below both.
#pragma once

extern volatile unsigned char printToConsole;  // true at start: the terminal

int GetPrintToConsole();
void SetPrintToConsole(int flag);
