// The Java option list and the launcher's own options.
#include "launcher/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/alloc.h"
#include "host/paths.h"
#include "launcher/profile.h"
#include "runtime/discovery.h"

JavaOption* options = nullptr;
int numOptions = 0;
int maxOptions = 0;
unsigned char isDebug = 0, noPortVerification = 0, noDomainCreation = 0, visiblePassword = 0;
unsigned char printWizardID = 0;

namespace {
// Class-path entries of a development kit, appended to its runtime home.
const char* const jdkClassPath[] = {"/lib/tools.jar", "/classes"};

// prefix followed by value, a new text.
char* Prefixed(const char* prefix, const char* value) {
  size_t n = strlen(prefix) + strlen(value) + 1;
  char* text = static_cast<char*>(MemAlloc(n));
  snprintf(text, n, "%s%s", prefix, value);
  return text;
}

// Copies part to *end and moves *end past it; the caller sized the buffer.
void Put(char** end, const char* part) {
  size_t n = strlen(part);
  memcpy(*end, part, n);
  *end += n;
  **end = '\0';
}

// "-Djava.class.path=" with the kit's entries (for a development kit), the
// application home and the profile's elements below it.
char* ClassPathOption(const char* home, const char* runtimeHome) {
  static const char prefix[] = "-Djava.class.path=";
  const char* const* elements = nullptr;
  int count = GetJavaClasspathElements(&elements);
  bool jdk = runtimeHome && IsJDK(runtimeHome);

  size_t n = sizeof prefix + strlen(home);
  if (jdk)
    for (const char* suffix : jdkClassPath) n += strlen(runtimeHome) + strlen(suffix) + 1;
  for (int i = 0; i < count; i++) n += 1 + strlen(home) + strlen(elements[i]);

  char* text = static_cast<char*>(MemAlloc(n));
  char* end = text;
  Put(&end, prefix);
  if (jdk) {
    for (const char* suffix : jdkClassPath) {
      Put(&end, runtimeHome);
      Put(&end, suffix);
      Put(&end, ":");
    }
  }
  Put(&end, home);
  for (int i = 0; i < count; i++) {
    Put(&end, ":");
    Put(&end, home);
    Put(&end, elements[i]);
  }
  return text;
}
}  // namespace

void AppendJavaOption(char* text) {
  if (numOptions >= maxOptions) {
    int room = options ? maxOptions * 2 : 4;
    auto* grown = static_cast<JavaOption*>(MemAlloc(sizeof(JavaOption) * room));
    if (options) memcpy(grown, options, sizeof(JavaOption) * numOptions);
    free(options);
    options = grown;
    maxOptions = room;
  }
  options[numOptions].text = text;
  options[numOptions].extra = nullptr;
  numOptions++;
}

int AppendLauncherOptions(const char* workdirPath, const char* tempDirText, const char* runtimeHome) {
  AppendJavaOption(Prefixed("-Djava.io.tmpdir=", workdirPath));
  AppendJavaOption(Prefixed("-Dtemp.dir=", tempDirText));
  // Still unset when the executable carries no archive.
  const char* home = GetApplicationHome();
  if (!home) return 0;
  AppendJavaOption(ClassPathOption(home, runtimeHome));
  AppendJavaOption(StrDup("-Djava.endorsed.dirs="));
  AppendJavaOption(StrDup("-Xmx256m"));
  if (isDebug) AppendJavaOption(StrDup("-Ddebug=true"));
  if (noPortVerification) AppendJavaOption(StrDup("-Dno.port.verification=true"));
  if (noDomainCreation) AppendJavaOption(StrDup("-Dno.domain=true"));
  if (visiblePassword) AppendJavaOption(StrDup("-Dpassword.visible=true"));
  return 1;
}
