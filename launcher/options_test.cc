/*
 * Checks the option list through its globals: how its room grows, and which options the launcher
 * puts in it, in which order. The tests set the application home, the executable's path or the
 * flags, call the append functions, and compare the resulting texts. List, flags, paths and
 * profile are shared by the whole process, so the fixture resets the first three around each test,
 * and the test that changes the profile restores it itself.
 */
#include "launcher/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/testing.h"
#include "host/paths.h"
#include "profile/profile.h"

namespace fs = std::filesystem;

namespace {
// Starts each test with an empty list, clear flags and no application home.
class OptionList : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }

  static void Reset() {
    ResetJavaOptions();
    ResetPaths();
  }

  // Copies the texts, so the result stays valid after a reset frees the list; it also checks that
  // each option's extra field was left null.
  static std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (int i = 0; i < numOptions; i++) {
      EXPECT_EQ(options[i].extra, nullptr);
      texts.push_back(options[i].text);
    }
    return texts;
  }
};

TEST_F(OptionList, RoomStartsAtFourAndDoublesKeepingOrder) {
  // Room after each append: 4 from the first, doubled by the 5th, 9th, 17th.
  std::vector<std::string> expected;
  for (int i = 1; i <= 17; i++) {
    std::string text = "-Dn=" + std::to_string(i);
    AppendJavaOption(StrDup(text.c_str()));
    expected.push_back(text);
    // The list grows only when an append finds it full: the 5th finds 4 of 4 taken and gets room
    // for 8, the 17th finds 16 of 16 and gets 32.
    int room = i <= 4 ? 4 : i <= 8 ? 8 : i <= 16 ? 16 : 32;
    EXPECT_EQ(maxOptions, room) << "after append " << i;
    EXPECT_EQ(numOptions, i);
  }
  EXPECT_EQ(Texts(), expected);
}

// A runtime home holding what the development-kit test looks for.
struct RuntimeDir {
  // Must stay declared before root, which is initialized from it; members are initialized in
  // declaration order.
  ScopedTempDir dir;
  fs::path root = dir.path();
  explicit RuntimeDir(bool jdk) {
    fs::create_directories(root / "lib");
    // An empty file will do, since the class-path code only asks whether tools.jar exists.
    if (jdk) WriteFile((root / "lib" / "tools.jar").string(), "");
  }
};

struct LauncherOptionsCase {
  const char* name;
  bool jdk;
  unsigned char debug, noPort, noDomain, visible;
  std::vector<std::string> tail;  // what follows "-Djava.class.path=..."
};

TEST_F(OptionList, LauncherOptionsInTheirFixedOrder) {
  // The endorsed-directories option is fixed, while -Xmx256m comes from the default profile's Java
  // options; flags add their options after both.
  const std::vector<std::string> plain = {"-Djava.endorsed.dirs=", "-Xmx256m"};
  const LauncherOptionsCase cases[] = {
      {"no flags", false, 0, 0, 0, 0, plain},
      {"development kit", true, 0, 0, 0, 0, plain},
      {"every flag", false, 1, 1, 1, 1,
       {"-Djava.endorsed.dirs=", "-Xmx256m", "-Ddebug=true", "-Dno.port.verification=true",
        "-Dno.domain=true", "-Dpassword.visible=true"}},
      {"password and debug", false, 1, 0, 0, 1,
       {"-Djava.endorsed.dirs=", "-Xmx256m", "-Ddebug=true", "-Dpassword.visible=true"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture resets once per test, not per case, so without this the options of one case
    // would pile up on the last. It has to come before the flags are set, because it clears them.
    Reset();
    RuntimeDir runtime(c.jdk);
    const std::string r = runtime.root.string();
    applicationHome = StrDup("/var/tmp/W");
    isDebug = c.debug;
    noPortVerification = c.noPort;
    noDomainCreation = c.noDomain;
    visiblePassword = c.visible;

    // The start directory is passed, yet no case expects -Dsetup.cwd: the default profile does not
    // ask for the installer properties.
    ASSERT_EQ(AppendLauncherOptions("/var/tmp/W", "/var/tmp/", r.c_str(), "/home/u"), 1);

    std::string classPath = "-Djava.class.path=";
    // The kit's two entries go before the application home, each with its colon, giving
    // <runtime>/lib/tools.jar:<runtime>/classes:/var/tmp/W and so on.
    if (c.jdk) classPath += r + "/lib/tools.jar:" + r + "/classes:";
    classPath += "/var/tmp/W:/var/tmp/W/package/PackageFormat.jar";
    std::vector<std::string> expected = {"-Djava.io.tmpdir=/var/tmp/W", "-Dtemp.dir=/var/tmp/",
                                         classPath};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(Texts(), expected);
  }
}

// A main module is found on the module path, which takes the class path's
// place; the main class and the kit's entries have no part in it.
TEST_F(OptionList, MainModuleTakesTheModulePathForTheClassPath) {
  Profile modular = DefaultProfile();
  modular.mainModule = "acme/acme.Main";
  modular.modulePath = {"/mods/acme.jar", "/lib"};
  SetProfileForTest(modular);
  // A development kit on purpose: its tools.jar would show up in the options if the class path
  // were still built.
  RuntimeDir runtime(true);
  applicationHome = StrDup("/var/tmp/W");
  ASSERT_EQ(AppendLauncherOptions("/var/tmp/W", "/var/tmp/", runtime.root.string().c_str(),
                                  nullptr), 1);
  // Put back before the comparison, so that a mismatch there cannot leave the modular profile to
  // later tests.
  SetProfileForTest(DefaultProfile());
  EXPECT_EQ(Texts(), (std::vector<std::string>{"-Djava.io.tmpdir=/var/tmp/W", "-Dtemp.dir=/var/tmp/",
                                               "--module-path", "/var/tmp/W/mods/acme.jar:/var/tmp/W/lib",
                                               "-Djava.endorsed.dirs=", "-Xmx256m"}));
}

// Two temporary directories, the class path, the endorsed directories and -Xmx256m make five, one
// more than the first room of four.
TEST_F(OptionList, FiveOptionsLeaveRoomForEight) {
  applicationHome = StrDup("W");
  ASSERT_EQ(AppendLauncherOptions("W", "/var/tmp/", "/no/such/runtime", nullptr), 1);
  EXPECT_EQ(numOptions, 5);
  EXPECT_EQ(maxOptions, 8);
}

// Options already in the list keep their place and duplicates are not merged: the two given here
// plus the launcher's five make seven.
TEST_F(OptionList, HeadlessOptionsFromTheCommandLineComeFirst) {
  AppendJavaOption(StrDup("-Djava.awt.headless=true"));
  AppendJavaOption(StrDup("-Djava.awt.headless=true"));
  applicationHome = StrDup("/w");
  ASSERT_EQ(AppendLauncherOptions("/w", "/t", "/no/such/runtime", nullptr), 1);
  std::vector<std::string> texts = Texts();
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(texts[0], "-Djava.awt.headless=true");
  EXPECT_EQ(texts[1], "-Djava.awt.headless=true");
  EXPECT_EQ(texts[2], "-Djava.io.tmpdir=/w");
  EXPECT_EQ(texts[3], "-Dtemp.dir=/t");
}

// Without an archive the application home is the executable's directory.
TEST_F(OptionList, ApplicationHomeDerivedFromTheExecutable) {
  execname = StrDup("/opt/inst/setup");
  ASSERT_EQ(AppendLauncherOptions("/var/tmp/W", "/var/tmp/", "/no/such/runtime", nullptr), 1);
  ASSERT_GE(numOptions, 3);
  // Index 2 follows the two temporary-directory options; the home in it is execname without its
  // last component.
  EXPECT_STREQ(options[2].text, "-Djava.class.path=/opt/inst:/opt/inst/package/PackageFormat.jar");
  // The derived home is also stored in the global, not just used for the text.
  EXPECT_STREQ(applicationHome, "/opt/inst");
}

TEST_F(OptionList, NoApplicationHomeWithoutExecutablePath) {
  EXPECT_EQ(AppendLauncherOptions("/var/tmp/W", "/var/tmp/", "/no/such/runtime", nullptr), 0);
  // The two temporary-directory options are appended before the home is looked up, so they stay in
  // the list even though the call returns 0.
  EXPECT_EQ(numOptions, 2);
}
}  // namespace
