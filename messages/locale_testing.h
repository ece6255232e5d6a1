// Test support: GetLocale fixes the locale once per process, so each check
// that needs a locale of its own runs in a new process: a death test in the
// "threadsafe" style, which executes the test binary afresh.
#pragma once
#include <functional>
#include <string>

// Where localedef takes a locale that the host does not carry: the child
// makes it under the requested name in a private directory named by LOCPATH.
struct LocaleSource {
  const char* input;
  const char* charmap;
};

// localedef writes locales in the host's byte order unless told otherwise, and
// the C library rejects those of the other order.
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline constexpr char kLocaledef[] = "localedef --big-endian";
#else
inline constexpr char kLocaledef[] = "localedef";
#endif

// Expects body, run in a new process whose environment names the locale
// (LC_ALL), to return expected; a mismatch is shown with the child's output.
void ExpectInLocale(const char* name, const std::function<std::string()>& body,
                    const std::string& expected, const LocaleSource* source = nullptr);
