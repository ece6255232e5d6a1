// The product profile: what is particular to the installer build. Another
// build replaces profile.cc.
#pragma once

// The installer's main Java class ("quorvel").
const char* GetJavaClassName();

// The class-path elements inside the payload; returns their count.
int GetJavaClasspathElements(const char* const** elements);

// "setup_" + key, a new text the caller frees.
char* GetMessageKeyPrefix(const char* key);

// The localized product title, fetched once; never freed by callers.
const char* GetTitle();

// 1 when "-silent" takes a state file name.
int IsStateFileRequired();

// The product's end-of-run hook.
void Cleanup();
