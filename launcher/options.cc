// STUB: replaced by the Java option list.
#include "launcher/options.h"
JavaOption* options = nullptr;
int numOptions = 0;
int maxOptions = 0;
unsigned char isDebug, noPortVerification, noDomainCreation, visiblePassword, printWizardID;
void AppendJavaOption(char*) {}
int AppendLauncherOptions(const char*, const char*, const char*) { return 0; }
