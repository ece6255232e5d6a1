// Run-time loader of Motif, Xt and X11: the function table, the display, the
// event thread and the recursive lock that guards every X call.
#pragma once
#include <pthread.h>

struct X11Functions;  // the 28 resolved functions

extern volatile unsigned char dispatch;  // true while lock exists and the event thread runs
extern pthread_mutex_t lock;             // recursive; guards every X call

// The function table, or null when the X11 side is unavailable. With connect
// true a table means the display is open and the event thread runs.
X11Functions* LoadX11(int connect);
