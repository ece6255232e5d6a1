// Test fixtures of the runtime tests: fake Java runtime homes whose bin/java
// is a shell script.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/testing.h"
#include "runtime/discovery.h"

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
