// Test support: GetLocale fixes the locale once per process, so every test
// that needs a locale of its own runs its code in a child process.
#pragma once
#include <functional>
#include <string>

// Runs body in a child process whose environment names the locale (LC_ALL),
// with LOCPATH set to locpath when given, and returns what body returned;
// "<child failed>" when the child did not finish normally.
std::string InLocale(const char* name, const std::function<std::string()>& body,
                     const char* locpath = nullptr);
