/*
 * Blocking saves the thread's previous mask, and the destructor reinstates exactly that.
 */
#include "base/signals.h"

#include <pthread.h>

AllSignalsBlocked::AllSignalsBlocked() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved_);
}

AllSignalsBlocked::~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
