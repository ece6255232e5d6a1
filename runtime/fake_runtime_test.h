// Test fixtures of the runtime tests: a scoped temporary directory and fake
// Java runtime homes whose bin/java is a shell script.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/discovery.h"

// A fresh directory under TMPDIR (or /tmp), removed with its tree.
struct ScopedTempDir {
  std::string path;
  ScopedTempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/runtime_test.XXXXXX";
    char* made = mkdtemp(pattern.data());
    if (made) path = made;
  }
  ~ScopedTempDir() {
    std::error_code ignored;
    // Undo chmod 0 of fixtures first, so that the tree can be removed.
    for (auto& e : std::filesystem::recursive_directory_iterator(path, ignored))
      chmod(e.path().c_str(), 0700);
    std::filesystem::remove_all(path, ignored);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Writes content into path with mode, making the directories above.
inline void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0644) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  chmod(path.c_str(), mode);
}

// Shell commands that write text, then a newline, on standard error.
inline std::string Banner(const std::string& text) {
  return "/bin/cat >&2 <<'END_OF_BANNER'\n" + text + "\nEND_OF_BANNER\n";
}

// A runtime home at dir: lib/<arch>/libjava.so and a bin/java script that
// runs body.
inline void MakeFakeHome(const std::string& dir, const std::string& body) {
  WriteFile(dir + "/lib/" + GetArch() + "/libjava.so", "");
  WriteFile(dir + "/bin/java", "#!/bin/sh\n" + body, 0755);
}

// A runtime home whose java reports version in the usual first line.
inline void MakeFakeRuntime(const std::string& dir, const std::string& version) {
  MakeFakeHome(dir, Banner("java version \"" + version + "\"\nJava(TM) 2 Runtime Environment"));
}
