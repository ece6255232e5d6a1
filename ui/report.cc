// Looking up, writing and releasing catalog messages.
#include "ui/report.h"

#include <cstdio>
#include <cstdlib>

#include "messages/catalog.h"
#include "ui/output.h"

// Texts have only %s conversions; the unused arguments of a shorter text are
// ignored by the formatting.
void ReportError(const char* key, const char* a, const char* b, const char* c, const char* d) {
  char* text = GetLocalizedMessage(key);
  _fprintf(stderr, text, a, b, c, d);
  free(text);
}

void ShowStatus(const char* key, const char* a) {
  char* text = GetLocalizedMessage(key);
  statusf(text, a);
  free(text);
}
