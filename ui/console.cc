/*
 * Keeps the output choice in one unlocked flag.
 */
#include "ui/console.h"

volatile unsigned char printToConsole = 1;

int GetPrintToConsole() { return printToConsole ? 1 : 0; }

// Only the low byte is kept: 256 stores 0.
void SetPrintToConsole(int flag) { printToConsole = static_cast<unsigned char>(flag); }
