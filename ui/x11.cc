// Stand-in for the Motif loader: no X11 side yet, so all output goes to the
// terminal.
#include "ui/x11.h"

#include "ui/output.h"

volatile unsigned char dispatch = 0;
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

X11Functions* LoadX11(int connect) {
  SetPrintToConsole(1);
  return nullptr;
}
