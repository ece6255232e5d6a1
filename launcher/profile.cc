// The installer build's profile.
#include "launcher/profile.h"

#include <cstdio>
#include <cstring>

#include "base/alloc.h"
#include "messages/catalog.h"

namespace {
const char* const classpath_elements[] = {"/package/PackageFormat.jar"};
char* title = nullptr;  // cache of the localized title
}  // namespace

const char* GetJavaClassName() { return "quorvel"; }

// Elements start with "/" because the class-path builder joins them straight onto the application
// home.
int GetJavaClasspathElements(const char* const** elements) {
  *elements = classpath_elements;
  return sizeof classpath_elements / sizeof classpath_elements[0];
}

// For example, "no_files" gives "setup_no_files", a key of the message catalog.
char* GetMessageKeyPrefix(const char* key) {
  return StrPrintf("setup_%s", key);
}

// The first call fixes the language: a later locale change does not alter the cached title.
const char* GetTitle() {
  if (!title) title = GetLocalizedMessage("setup_title");
  return title;
}

int IsStateFileRequired() { return 1; }

void Cleanup() {}
