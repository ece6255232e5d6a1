#include "messages/locale_testing.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>

namespace {

// Makes the locale name from source in a new directory and points LOCPATH at
// it; returns the directory, empty when localedef made nothing.
std::string MakeLocale(const char* name, const LocaleSource& source) {
  char pattern[] = "/tmp/locale.XXXXXX";
  if (!mkdtemp(pattern)) return "";
  std::string dir = pattern;
  // Charmaps that cannot hold every character of the input draw warnings
  // (status 1); -c keeps the locale all the same.
  std::string command = std::string(kLocaledef) + " -c -i " + source.input + " -f " + source.charmap +
                        " '" + dir + "/" + name + "' >/dev/null 2>&1";
  if (system(command.c_str()) == -1 || !std::filesystem::exists(dir + "/" + name)) {
    std::filesystem::remove_all(dir);
    return "";
  }
  setenv("LOCPATH", dir.c_str(), 1);
  return dir;
}

// The child's side: ends the process with status 0 when body gives expected.
[[noreturn]] void CheckInLocale(const char* name, const std::function<std::string()>& body,
                                const std::string& expected, const LocaleSource* source) {
  unsetenv("LOCPATH");
  std::string dir = source ? MakeLocale(name, *source) : "";
  if (source && dir.empty()) {
    fprintf(stderr, "localedef could not make %s\n", name);
    exit(1);
  }
  setenv("LC_ALL", name, 1);
  std::string actual = body();
  if (!dir.empty()) std::filesystem::remove_all(dir);
  if (actual == expected) exit(0);
  fprintf(stderr, "in %s: got %s, expected %s\n", name, testing::PrintToString(actual).c_str(),
          testing::PrintToString(expected).c_str());
  exit(1);
}

}  // namespace

void ExpectInLocale(const char* name, const std::function<std::string()>& body,
                    const std::string& expected, const LocaleSource* source) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CheckInLocale(name, body, expected, source), testing::ExitedWithCode(0), "")
      << "in " << name;
}
