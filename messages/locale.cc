// STUB: replaced by locale detection.
#include "messages/locale.h"
#include <cstring>
const char* GetLocale() { return "en"; }
void DiscardLocale() {}
int IsMultiByteChar(const char*, int) { return 1; }
char* _strchr(const char* text, int c) { return text ? const_cast<char*>(strchr(text, c)) : nullptr; }
char* _strrchr(const char* text, int c) { return text ? const_cast<char*>(strrchr(text, c)) : nullptr; }
