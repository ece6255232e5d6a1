// Signal masks held for a scope.
#pragma once

#include <signal.h>

// Blocks every signal in the calling thread until the end of the scope, then
// restores the mask the thread had. Threads created inside the scope start
// with every signal blocked and keep that mask; a child forked inside it
// restores the mask when the scope ends in the child too.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked();
  ~AllSignalsBlocked();
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};
