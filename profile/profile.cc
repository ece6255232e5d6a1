// The product profile: the installer's or the uninstaller's constants, and
// the runtime version rule and grace period the build chose.
#include "profile/profile.h"

#include <cstdlib>

#include "base/alloc.h"
#include "messages/catalog.h"

namespace {
const char* const classpath_elements[] = {"/package/PackageFormat.jar"};
char* title = nullptr;  // cache of the localized title

const char* KeyPrefix() { return profileUninstaller ? "uninstall_" : "setup_"; }
}  // namespace

const char* GetJavaClassName() { return profileUninstaller ? "quorvel_uninstall" : "quorvel"; }

int GetJavaClasspathElements(const char* const** elements) {
  *elements = classpath_elements;
  return sizeof classpath_elements / sizeof classpath_elements[0];
}

char* GetMessageKeyPrefix(const char* key) { return StrPrintf("%s%s", KeyPrefix(), key); }

const char* GetTitle() {
  if (!title) {
    char* key = GetMessageKeyPrefix("title");
    title = GetLocalizedMessage(key);
    free(key);
  }
  return title;
}

// The uninstaller's silent mode asks nothing, so it reads no answers.
int IsStateFileRequired() { return !profileUninstaller; }

const char* GetJavaMinVersion() {
  return profileJavaMinVersion[0] ? profileJavaMinVersion : nullptr;
}

const char* GetJavaMaxVersion() {
  return profileJavaMaxVersion[0] ? profileJavaMaxVersion : nullptr;
}

const char* GetMinimumJavaVersionText() {
  const char* min = GetJavaMinVersion();
  return min ? min : "1.4.1";
}

int GetGraceSeconds() { return profileGraceSeconds; }

void Cleanup() {}
