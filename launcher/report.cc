// Looking up, writing and releasing the launch driver's messages.
#include "launcher/report.h"

#include <cstdio>
#include <cstdlib>

#include "messages/catalog.h"
#include "ui/output.h"

const char minimumJavaVersion[] = "1.4.1";

// Texts have only %s conversions; the unused arguments of a shorter text are
// ignored by the formatting.
void ReportError(const char* key, const char* a, const char* b, const char* c) {
  char* text = GetLocalizedMessage(key);
  _fprintf(stderr, text, a, b, c);
  free(text);
}

void ShowStatus(const char* key, const char* a) {
  char* text = GetLocalizedMessage(key);
  statusf(text, a);
  free(text);
}
