/*
 * Checks the runtime search against fake Java homes built in temporary directories, whose bin/java
 * is a shell script printing a chosen version. The fixture clears JAVA_HOME and PATH and points
 * the fixed location at nothing, so that runtimes installed on the machine stay out of the
 * results. Tests then build homes, set the variables or the application home, call a discovery
 * function and compare the returned path with an expected one. Table texts write "@" for the
 * temporary directory, which At fills in, and Str turns a null result into "(null)" so that both
 * outcomes compare as text. The module keeps what it found in globals, so the state must be reset
 * between searches that use different payloads.
 */
#include "runtime/discovery.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "host/paths.h"
#include "messages/catalog.h"
#include "profile/profile.h"
#include "profile/profile_testing.h"
#include "runtime/fake_runtime_testing.h"

namespace {

// The environment and module state a search reads, restored afterwards.
class Discovery : public testing::Test {
 protected:
  // Unsetting comes after saving, so a test that sets neither variable searches without them. The
  // set flag keeps a variable that was unset apart from one that was empty, which TearDown must
  // restore differently.
  void SetUp() override {
    for (const char* name : {"JAVA_HOME", "PATH"}) {
      const char* value = getenv(name);
      saved_.push_back({name, value ? value : "", value != nullptr});
      unsetenv(name);
    }
    char* cwd = GetWorkingDirectory();
    savedCwd_ = cwd ? cwd : "/";
    free(cwd);
    ResetPayload();
  }
  void TearDown() override {
    for (const Saved& s : saved_)
      s.set ? setenv(s.name, s.value.c_str(), 1) : unsetenv(s.name);
    // A test's temporary directory is already deleted here and may still be the working directory.
    // ADD_FAILURE, unlike an ASSERT, does not return, so the resets below still run.
    if (chdir(savedCwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd_;
    ResetDiscovery();
    ResetPaths();
  }
  // No payload runtime, no executable, and a fixed location that is absent.
  static void ResetPayload() {
    ResetDiscovery();
    ResetPaths();
    // Must follow ResetDiscovery, which puts back the real fixed location; in the other order a
    // runtime installed there would join the searches.
    fixedJREDir = "/nonexistent/j2se";
  }
  // applicationHome is heap text: the old value is freed and a copy stored, so dir may be a
  // temporary.
  static void SetApplicationHome(const std::string& dir) {
    free(applicationHome);
    applicationHome = StrDup(dir.c_str());
  }

 private:
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved_;
  std::string savedCwd_;
};

// text with every "@" replaced by dir.
std::string At(const std::string& dir, const char* text) {
  std::string out;
  for (const char* p = text; *p; p++) out += *p == '@' ? dir : std::string(1, *p);
  return out;
}

// Takes ownership of a malloc'ed text and frees it, so a search result can be compared in one
// expression. Never pass it GetBundledJREPath's result, which the module keeps.
std::string Str(char* owned) {
  std::string s = owned ? owned : "(null)";
  free(owned);
  return s;
}

// A development kit at top: its runtime in top/jre, its own bin/java and
// lib/tools.jar.
void MakeFakeKit(const std::string& top, const std::string& version) {
  // The top gets bin/java but no libjava.so, so it is not a runtime home itself: a search that
  // meets top/bin is expected to answer top/jre.
  MakeFakeRuntime(top + "/jre", version);
  std::filesystem::create_directories(top + "/bin");
  std::filesystem::copy_file(top + "/jre/bin/java", top + "/bin/java");
  WriteFile(top + "/lib/tools.jar", "");
}

// A payload runtime under app/package/jre, whose version would be refused.
void MakePayload(const std::string& app, bool kit) {
  MakeFakeRuntime(app + "/package/jre", "17.0.1");
  if (kit) WriteFile(app + "/package/lib/tools.jar", "");
}

}  // namespace

// "both" shows that the directory itself is preferred to its jre, and "@/plain/" that the text
// comes back as given, trailing slash included.
TEST_F(Discovery, GetJREPathAcceptsAHomeOrAKitTop) {
  ScopedTempDir tmp;
  MakeFakeRuntime(tmp.Sub("plain"), "1.5.0");
  MakeFakeKit(tmp.Sub("kit"), "1.5.0");
  MakeFakeRuntime(tmp.Sub("both"), "1.5.0");
  MakeFakeRuntime(tmp.Sub("both/jre"), "1.5.0");
  MakeFakeRuntime(tmp.Sub("nojava"), "1.5.0");
  unlink((tmp.Sub("nojava/bin/java")).c_str());
  MakeFakeRuntime(tmp.Sub("plainfile"), "1.5.0");
  chmod((tmp.Sub("plainfile/bin/java")).c_str(), 0644);
  MakeFakeRuntime(tmp.Sub("dirjava"), "1.5.0");
  unlink((tmp.Sub("dirjava/bin/java")).c_str());
  std::filesystem::create_directories(tmp.Sub("dirjava/bin/java"));
  // A directory with execute permission passes a plain access test, so this case fails unless java
  // is also required to be a regular file.
  chmod((tmp.Sub("dirjava/bin/java")).c_str(), 0755);
  std::filesystem::create_directories(tmp.Sub("empty"));

  const struct {
    const char* dir;
    const char* expected;
  } cases[] = {
      {"@/plain", "@/plain"},   {"@/kit", "@/kit/jre"},     {"@/both", "@/both"},
      {"@/plain/", "@/plain/"}, {"@/nojava", "(null)"},     {"@/plainfile", "(null)"},
      {"@/dirjava", "(null)"},  {"@/empty", "(null)"},      {"@/missing", "(null)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Str(GetJREPath(At(tmp.path(), c.dir).c_str())), At(tmp.path(), c.expected)) << c.dir;
}

// Root passes every read test: as root the check runs in a child that has
// become an ordinary user.
TEST_F(Discovery, GetJREPathRefusesAnUnreadableJava) {
  ScopedTempDir tmp;
  // mkdtemp makes the directory with mode 0700, which the ordinary user in the child could not
  // enter.
  chmod(tmp.path().c_str(), 0755);
  MakeFakeRuntime(tmp.Sub("readable"), "1.5.0");
  MakeFakeRuntime(tmp.Sub("unreadable"), "1.5.0");
  // Mode 0311 leaves execution allowed for everybody and takes away only reading, so a refusal can
  // come from nothing but the read test.
  chmod((tmp.Sub("unreadable/bin/java")).c_str(), 0311);
  auto accepted = [&](const std::string& dir) {
    char* home = GetJREPath(dir.c_str());
    free(home);
    return home != nullptr;
  };
  if (getuid() != 0) {
    EXPECT_TRUE(accepted(tmp.Sub("readable")));
    EXPECT_FALSE(accepted(tmp.Sub("unreadable")));
    return;
  }
  // The child's exit status carries the result: 0 refused as wanted, 1 wrongly accepted, 2 the
  // readable home was refused too, 3 the change of user failed. From 2 up nothing was tested,
  // hence the skip.
  ChildResult result = RunChild([&] {
    const uid_t nobody = 65534;
    // The group must change first: after setuid the process no longer has the right to change it.
    if (setgid(nobody) != 0 || setuid(nobody) != 0) return 3;
    if (!accepted(tmp.Sub("readable"))) return 2;  // the fixture is out of its reach
    return accepted(tmp.Sub("unreadable")) ? 1 : 0;
  });
  int status = result.status;
  ASSERT_TRUE(WIFEXITED(status)) << result.err;
  if (WEXITSTATUS(status) >= 2) GTEST_SKIP() << "an ordinary user cannot reach " << tmp.path();
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the unreadable java was accepted";
}

// For a home ending in /jre the tools.jar counts only in the parent's lib, so kit/jre passes and
// inner/jre, with the jar in its own lib, does not. Another home, like toolhome, is judged by its
// own lib.
TEST_F(Discovery, IsJDKLooksBesideTheJreDirectory) {
  ScopedTempDir tmp;
  MakeFakeKit(tmp.Sub("kit"), "1.5.0");
  MakeFakeRuntime(tmp.Sub("plain"), "1.5.0");
  WriteFile(tmp.Sub("toolhome/lib/tools.jar"), "");
  WriteFile(tmp.Sub("inner/jre/lib/tools.jar"), "");  // not where a kit keeps it
  EXPECT_EQ(IsJDK((tmp.Sub("kit/jre")).c_str()), 1);
  EXPECT_EQ(IsJDK((tmp.Sub("toolhome")).c_str()), 1);
  EXPECT_EQ(IsJDK((tmp.Sub("plain")).c_str()), 0);
  EXPECT_EQ(IsJDK((tmp.Sub("inner/jre")).c_str()), 0);
}

struct SearchCase {
  const char* name;
  // The order here only decides creation; the search order comes from javaHome, path and
  // fixedLink.
  std::vector<std::pair<const char*, const char*>> runtimes;  // dir, version
  std::vector<std::pair<const char*, const char*>> kits;      // top, version
  const char* javaHome;                                      // null: unset
  const char* path;                                          // null: unset
  const char* fixedLink;  // where @/j2se points; null: absent
  int payload;            // 0 none, 1 plain runtime, 2 development kit
  const char* expected;
};

TEST_F(Discovery, SearchChoosesByKindThenVersionThenOrder) {
  // Versions compare byte by byte here: "1.4.2_9" beats "1.4.2_10" because "9" is greater than
  // "1". A kit beats a plain runtime whatever the versions, so 1.4.1 wins over 1.9.0. On a full
  // tie the later candidate wins, in the order fixed location, JAVA_HOME, PATH.
  const SearchCase cases[] = {
      {"byte-wise order", {{"a", "1.4.2_10"}, {"b", "1.4.2_9"}}, {}, nullptr,
       "@/a/bin:@/b/bin", nullptr, 0, "@/b"},
      {"greatest version", {{"a", "1.4.2"}, {"b", "1.6.0"}, {"c", "1.5.0_22"}}, {}, nullptr,
       "@/a/bin:@/b/bin:@/c/bin", nullptr, 0, "@/b"},
      {"kit over newer plain runtime", {{"a", "1.9.0"}}, {{"k", "1.4.1"}}, nullptr,
       "@/a/bin:@/k/bin", nullptr, 0, "@/k/jre"},
      {"equal versions: PATH after JAVA_HOME", {{"a", "1.5.0"}, {"b", "1.5.0"}}, {}, "@/a",
       "@/b/bin", nullptr, 0, "@/b"},
      {"JAVA_HOME with a greater version", {{"a", "1.6.0"}, {"b", "1.5.0"}}, {}, "@/a",
       "@/b/bin", nullptr, 0, "@/a"},
      {"JAVA_HOME alone", {{"a", "1.5.0"}}, {}, "@/a", nullptr, nullptr, 0, "@/a"},
      {"fixed location through a link", {{"rt", "1.5.0"}}, {}, nullptr, nullptr, "@/rt", 0,
       "@/j2se"},
      {"equal versions: PATH after the fixed location", {{"rt", "1.5.0"}, {"b", "1.5.0"}}, {},
       nullptr, "@/b/bin", "@/rt", 0, "@/b"},
      {"java linked into another directory", {{"rt", "1.5.0"}}, {}, nullptr, "@/links", nullptr,
       0, "(null)"},
      {"unusable candidates skipped",
       {{"new", "17.0.1"}, {"killed", "1.6.0"}, {"noexec", "1.6.0"}, {"good", "1.4.2"}}, {},
       nullptr, "/nonexistent::@/new/bin:@/killed/bin:@/noexec/bin:@/good/bin", nullptr, 0,
       "@/good"},
      {"nothing supported", {{"new", "17.0.1"}}, {}, nullptr, "@/new/bin", nullptr, 0, "(null)"},
      {"payload runtime over installed plain runtimes", {{"a", "1.9.0"}}, {}, nullptr, "@/a/bin",
       nullptr, 1, "@/app/package/jre"},
      {"installed kit over a payload runtime", {{"a", "1.9.0"}}, {{"k", "1.4.1"}}, nullptr,
       "@/k/bin:@/a/bin", nullptr, 1, "@/k/jre"},
      {"payload kit over installed kits", {}, {{"k", "1.9.0"}}, nullptr, "@/k/bin", nullptr, 2,
       "@/app/package/jre"},
      {"payload runtime alone", {}, {}, nullptr, nullptr, nullptr, 1, "@/app/package/jre"},
  };
  for (const SearchCase& c : cases) {
    ScopedTempDir tmp;
    for (auto [dir, version] : c.runtimes) MakeFakeRuntime(tmp.Sub(dir), version);
    for (auto [top, version] : c.kits) MakeFakeKit(tmp.Sub(top), version);
    // Replaces the script with one that prints a good 1.6.0 banner and then kills itself. As 1.6.0
    // would beat the 1.4.2 of "good", the case fails if the way java ended is ignored.
    if (std::filesystem::exists(tmp.Sub("killed")))
      MakeFakeHome(tmp.Sub("killed"), Banner("java version \"1.6.0\"") + "kill -KILL $$\n");
    if (std::filesystem::exists(tmp.Sub("noexec"))) chmod((tmp.Sub("noexec/bin/java")).c_str(), 0644);
    std::filesystem::create_directories(tmp.Sub("links"));
    // In cases without "rt" this link dangles, which does no harm: only one case puts links on
    // PATH.
    std::filesystem::create_symlink(tmp.Sub("rt/bin/java"), tmp.Sub("links/java"));
    if (c.fixedLink) std::filesystem::create_directory_symlink(At(tmp.path(), c.fixedLink), tmp.Sub("j2se"));
    std::string fixed = tmp.Sub("j2se");
    fixedJREDir = fixed.c_str();
    c.javaHome ? setenv("JAVA_HOME", At(tmp.path(), c.javaHome).c_str(), 1) : unsetenv("JAVA_HOME");
    c.path ? setenv("PATH", At(tmp.path(), c.path).c_str(), 1) : unsetenv("PATH");
    if (c.payload) {
      MakePayload(tmp.Sub("app"), c.payload == 2);
      SetApplicationHome(tmp.Sub("app"));
    }
    // An empty PATH entry means the working directory, so it is set to one without a java of its
    // own.
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    EXPECT_EQ(Str(GetPublicJREPath(UnzipOptions{})), At(tmp.path(), c.expected)) << c.name;
    // fixedJREDir points into the local string fixed, which dies with this iteration, and a
    // payload home found in this case would otherwise be offered to the next.
    ResetPayload();
  }
}

// The launcher changes its working directory before Java starts, so homes
// found through relative entries are returned absolute.
TEST_F(Discovery, SearchMakesRelativeEntriesAbsolute) {
  ScopedTempDir tmp;
  // The working directory is reported with links resolved, so the expected paths must start from
  // the resolved name too, in case TMPDIR leads through a link.
  std::string base = std::filesystem::canonical(tmp.path());
  MakeFakeRuntime(base + "/rt", "1.5.0");
  // Entries are joined to the working directory without tidying: "./rt/bin" seen from "@" gives
  // "@/./rt", with the dot kept.
  const struct {
    const char* cwd;
    const char* javaHome;
    const char* path;
    const char* expected;
  } cases[] = {
      {"@/rt/bin", nullptr, ".", "@/rt"},       {"@/rt/bin", nullptr, "", "@/rt"},
      {"@/rt/bin", nullptr, ":/nonexistent", "@/rt"},
      {"@/rt", nullptr, "bin", "@/rt"},        {"@", nullptr, "rt/bin", "@/rt"},
      {"@", "rt", nullptr, "@/rt"},            {"@", nullptr, "./rt/bin", "@/./rt"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(chdir(At(base, c.cwd).c_str()), 0);
    c.javaHome ? setenv("JAVA_HOME", c.javaHome, 1) : unsetenv("JAVA_HOME");
    c.path ? setenv("PATH", c.path, 1) : unsetenv("PATH");
    EXPECT_EQ(Str(GetPublicJREPath(UnzipOptions{})), At(base, c.expected))
        << "cwd " << c.cwd << " PATH " << (c.path ? c.path : "unset");
  }
}

TEST_F(Discovery, PayloadPresentIsNotExtractedAgain) {
  ScopedTempDir tmp;
  MakePayload(tmp.Sub("app"), false);
  SetApplicationHome(tmp.Sub("app"));
  const char* home = GetBundledJREPath(UnzipOptions{});
  EXPECT_EQ(home ? std::string(home) : "(null)", tmp.Sub("app/package/jre"));
  // EXPECT_EQ on two char pointers compares addresses, which is what proves the caching.
  EXPECT_EQ(GetBundledJREPath(UnzipOptions{}), home);  // cached: the same text each time
}

// The search extracts the payload runtime first, even when it then
// prefers an installed development kit.
TEST_F(Discovery, PayloadRuntimeIsExtractedFromTheExecutable) {
  ScopedTempDir tmp;
  std::string archive = tmp.Sub("setup");
  std::string java = tmp.Sub("java");
  WriteFile(java, "#!/bin/sh\necho 'java version \"17.0.1\"' >&2\n", 0755);
  // The library goes under GetArch's directory so that the extracted tree counts as a home on the
  // machine running the test. java is added with write, which records its 0755 mode in the entry.
  std::string make =
      "python3 -c 'import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED)\n"
      "z.writestr(\"package/jre/lib/" + std::string(GetArch()) + "/libjava.so\", \"\")\n"
      "z.write(sys.argv[2], \"package/jre/bin/java\")\n"
      "z.writestr(\"package/other.jar\", \"not wanted\")\n"
      "z.close()' " + archive + " " + java;
  // Runs before PATH is set below: with only kit/bin on it the shell would not find python3.
  ASSERT_EQ(system(make.c_str()), 0);
  std::filesystem::create_directories(tmp.Sub("app"));
  SetApplicationHome(tmp.Sub("app"));
  execname = StrDup(archive.c_str());
  MakeFakeKit(tmp.Sub("kit"), "1.4.2");
  setenv("PATH", (tmp.Sub("kit/bin")).c_str(), 1);

  testing::internal::CaptureStdout();
  std::string chosen = Str(GetPublicJREPath(UnzipOptions{}));
  std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(chosen, tmp.Sub("kit/jre"));
  const char* payload = GetBundledJREPath(UnzipOptions{});
  EXPECT_EQ(payload ? std::string(payload) : "(null)", tmp.Sub("app/package/jre"));
  EXPECT_FALSE(std::filesystem::exists(tmp.Sub("app/package/other.jar")));
  char* status = GetLocalizedMessage("unzipping_java_files");
  // An exact match: the status line was printed once during the search, and nothing else was.
  EXPECT_EQ(shown, status);
  free(status);
}

// The distributions' places, passed as a list: the newest passing runtime by
// number (byte by byte "1.6.0_9" would win), each real home once, names
// beginning with "." left out, and of equal versions the kit.
TEST_F(Discovery, FindNewestInstalledTakesTheNewestOfThePlaces) {
  ScopedTempDir tmp;
  // Results are real homes, so the base must be resolved before it can be compared.
  std::string base = std::filesystem::canonical(tmp.path());
  // By number 10 is above 9, so "new" wins within jvm. Both .hidden (1.9.0) and refused (17.0.1)
  // would beat it if they were considered, and alias must come back under the name of its target.
  MakeFakeRuntime(base + "/jvm/old", "1.6.0_9");
  MakeFakeRuntime(base + "/jvm/new", "1.6.0_10");
  MakeFakeRuntime(base + "/jvm/.hidden", "1.9.0");
  MakeFakeRuntime(base + "/jvm/refused", "17.0.1");
  std::filesystem::create_directory_symlink(base + "/jvm/new", base + "/jvm/alias");
  MakeFakeRuntime(base + "/java/plain", "1.7.0");
  MakeFakeKit(base + "/java/kit", "1.7.0");
  const struct {
    std::vector<std::string> places;
    const char* expected;
  } cases[] = {
      {{"@/jvm"}, "@/jvm/new"},
      {{"@/jvm", "@/java"}, "@/java/kit/jre"},
      {{"@/nonexistent", "@/jvm/old"}, "(null)"},  // a runtime, not a place of runtimes
      {{}, "(null)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> places;
    for (const std::string& p : c.places) places.push_back(At(base, p.c_str()));
    // Filled only once places is complete: growing that vector moves its strings and could leave
    // earlier c_str pointers dangling.
    std::vector<const char*> texts;
    for (const std::string& p : places) texts.push_back(p.c_str());
    EXPECT_EQ(Str(FindNewestInstalled(texts.data(), int(texts.size()))), At(base, c.expected))
        << (c.places.empty() ? "no places" : c.places[0]);
  }
}

// Kits since 9 have no tools.jar: with modern discovery bin/javac and a
// release file naming the version make one; the classic test stays.
TEST_F(Discovery, IsJDKKnowsTodaysKitsWithModernDiscovery) {
  ScopedTempDir tmp;
  MakeFakeRuntime(tmp.Sub("today"), "17.0.1");
  WriteFile(tmp.Sub("today/bin/javac"), "", 0755);
  // JAVA_VERSION stands on the second line, so looking at the first line alone would miss it.
  WriteFile(tmp.Sub("today/release"), "IMPLEMENTOR=\"X\"\nJAVA_VERSION=\"17.0.1\"\n");
  MakeFakeRuntime(tmp.Sub("norelease"), "17.0.1");
  WriteFile(tmp.Sub("norelease/bin/javac"), "", 0755);
  MakeFakeRuntime(tmp.Sub("nojavac"), "17.0.1");
  WriteFile(tmp.Sub("nojavac/release"), "JAVA_VERSION=\"17.0.1\"\n");
  MakeFakeKit(tmp.Sub("classic"), "1.4.2");
  // "norelease" and "nojavac" each lack one of the two signs, so neither is enough alone.
  // "classic/jre" has no javac and must still pass through tools.jar when modern discovery is on.
  const struct {
    const char* home;
    int classic, modern;
  } cases[] = {
      {"today", 0, 1}, {"norelease", 0, 0}, {"nojavac", 0, 0}, {"classic/jre", 1, 1},
  };
  for (bool modern : {false, true}) {
    Profile profile = DefaultProfile();
    profile.modernDiscovery = modern ? Switch::kOn : Switch::kOff;
    ScopedProfile scoped(profile);
    for (const auto& c : cases)
      EXPECT_EQ(IsJDK(tmp.Sub(c.home).c_str()), modern ? c.modern : c.classic)
          << c.home << " " << modern;
  }
}
