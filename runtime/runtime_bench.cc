// By-hand measurement of the runtime search's costs (not a test): one
// version test of the real java, and searches over a PATH of 20 entries.
// Usage: runtime_bench [jdk-home]   (default /usr/lib/jvm/java-17-openjdk-amd64)
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/discovery.h"
#include "runtime/version.h"

namespace {

namespace fs = std::filesystem;

double MillisPer(int runs, void (*work)()) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; i++) work();
  std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / runs;
}

std::string realHome;  // a home whose bin/java is the real java

void CheckReal() { free(CheckJREVersion(realHome.c_str())); }
void Search() { free(GetPublicJREPath(UnzipOptions{})); }

// A home at dir; bin/java is a link to java, or a script printing a banner.
void MakeHome(const std::string& dir, const std::string& java) {
  fs::create_directories(dir + "/lib/" + GetArch());
  fs::create_directories(dir + "/bin");
  std::ofstream(dir + "/lib/" + GetArch() + "/libjava.so");
  if (!java.empty()) {
    fs::create_symlink(java, dir + "/bin/java");
    return;
  }
  std::ofstream(dir + "/bin/java") << "#!/bin/sh\necho 'java version \"1.5.0\"' >&2\n";
  chmod((dir + "/bin/java").c_str(), 0755);
}

// PATH of 20 entries, the first `withJava` of them runtimes of that kind.
void SetPath(const std::string& base, const char* kind, int withJava, const std::string& java) {
  std::string path;
  for (int i = 0; i < 20; i++) {
    std::string dir = base + "/" + kind + std::to_string(i);
    if (i < withJava)
      MakeHome(dir, java);
    else
      fs::create_directories(dir + "/bin");
    path += (i ? ":" : "") + dir + "/bin";
  }
  setenv("PATH", path.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string jdk = argc > 1 ? argv[1] : "/usr/lib/jvm/java-17-openjdk-amd64";
  char pattern[] = "/tmp/runtime_bench.XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::string base = pattern;
  fixedJREDir = "/nonexistent";
  unsetenv("JAVA_HOME");

  realHome = base + "/real";
  MakeHome(realHome, jdk + "/bin/java");
  printf("version test, real java -version:      %8.2f ms\n", MillisPer(20, CheckReal));

  SetPath(base, "empty", 0, "");
  printf("search, PATH of 20 without java:       %8.3f ms\n", MillisPer(200, Search));
  SetPath(base, "script", 20, "");
  printf("search, PATH of 20 script runtimes:    %8.2f ms\n", MillisPer(10, Search));
  SetPath(base, "real", 20, jdk + "/bin/java");
  printf("search, PATH of 20 real java runtimes: %8.2f ms\n", MillisPer(3, Search));

  fs::remove_all(base);
  return 0;
}
