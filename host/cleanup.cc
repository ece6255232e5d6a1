// The cleanup steps at the end of a run.
#include "host/cleanup.h"

#include <cstdlib>

#include "host/threaded_delete.h"
#include "profile/profile.h"
#include "ui/report.h"

char* volatile workdir = nullptr;
volatile char doCleanup = 0;

void PerformCleanup() {
  ShowStatus("performing_cleanup");
  if (doCleanup) Cleanup();
  char* dir = workdir;
  if (dir) DeleteTreeOnThreads(dir);
  workdir = nullptr;  // before the release: a handler must never meet freed text
  free(dir);
}
