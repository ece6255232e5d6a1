#include "launcher/args.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/testing.h"
#include "host/tmpdir.h"
#include "launcher/options.h"
#include "messages/catalog.h"
#include "ui/output.h"

namespace fs = std::filesystem;

namespace {
// The catalog's usage text as the parser prints it for the program "setup"
// under the default profile (the catalog's own test checks the text).
std::string Usage() {
  char* text = GetLocalizedMessage("installusage");
  std::string usage = text;
  free(text);
  // Each pass fills the first placeholder still left, so the values must stand in the order in
  // which the text uses them.
  for (const char* value : {"setup", "1.4.1"}) usage.replace(usage.find("%s"), 2, value);
  return usage;
}

// What one call of ParseArguments handed back and wrote.
struct Parsed {
  int result = -1;
  int status = -1;
  char console = -1;
  bool argsNull = false;
  std::vector<std::string> args;
  // Parse frees the string before it returns: compare this with null only and read the text from
  // jreDirText.
  const char* jreDir = nullptr;  // kept as returned, to check null
  std::string jreDirText, tmpdirText;
  bool hasTmpdirText = false;
  std::string err, out;
};

// Runs ParseArguments in a scratch working directory, English messages.
class CommandLine : public testing::Test {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "C", 1);
    progname = const_cast<char*>("setup");
    inScratch.emplace(scratch.path());
    cwd = fs::current_path().string();
    Reset();
  }
  void TearDown() override {
    inScratch.reset();
    Reset();
  }
  static void Reset() {
    ResetJavaOptions();
    ResetTempDir();
    SetPrintToConsole(1);
  }

  // Counts exact matches rather than testing for one, because a command line can add the option
  // twice: -console with -silent gives 2.
  static int Headless() {
    int n = 0;
    for (int i = 0; i < numOptions; i++) n += strcmp(options[i].text, "-Djava.awt.headless=true") == 0;
    return n;
  }

  Parsed Parse(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const auto& w : words) argv.push_back(strdup(w.c_str()));
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    char** args = argv.data();
    // A non-null start value proves that a null seen later was written by the parser. It must be
    // overwritten on both outcomes, since it is read and freed below.
    char* jreDir = reinterpret_cast<char*>(1);
    char* tmpdirText = nullptr;
    Parsed p;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p.result = ParseArguments(&argc, &args, &jreDir, &tmpdirText, &p.console, &p.status);
    fflush(stdout);
    p.err = testing::internal::GetCapturedStderr();
    p.out = testing::internal::GetCapturedStdout();
    p.jreDir = jreDir;
    if (jreDir) p.jreDirText = jreDir;
    p.hasTmpdirText = tmpdirText != nullptr;
    if (tmpdirText) p.tmpdirText = tmpdirText;
    p.argsNull = args == nullptr;
    if (args) {
      for (int i = 0; i < argc; i++) p.args.push_back(args[i]);
      EXPECT_EQ(args[argc], nullptr);
      // The state file name is the one allocated entry, perhaps listed twice.
      for (int i = 0; i + 1 < argc; i++) {
        // Frees the name once: for -silent /F1 -savestate /F2 the entries after -state and
        // -saveState are the same pointer, and without the break the second match would free it
        // again. p.args already holds copies.
        if (strcmp(args[i], "-state") == 0 || strcmp(args[i], "-saveState") == 0) {
          free(args[i + 1]);
          break;
        }
      }
      free(args);
    }
    free(jreDir);
    free(tmpdirText);
    for (char* w : argv) free(w);
    return p;
  }

  ScopedTempDir scratch;
  std::optional<ScopedWorkingDirectory> inScratch;
  std::string cwd;
};

struct StopCase {
  std::vector<std::string> argv;
  int status;
  std::string err;
};

TEST_F(CommandLine, StopsWithTheFirstProblemAndTheUsageText) {
  const std::string usage = Usage();
  // The words are judged from left to right and the first stop decides: -help before -bogus ends
  // with 0 and the bare usage text, the other order with 1 and an error. In the last row -javahome
  // has its value when -tmpdir fails, yet jreDir must come back null.
  const StopCase cases[] = {
      {{"-help"}, 0, usage},
      {{"-h"}, 0, usage},
      {{"-help", "-bogus"}, 0, usage},
      {{"-bogus", "-help"}, 1, "Error: '-bogus' is not a valid argument.\n" + usage},
      {{""}, 1, "Error: '' is not a valid argument.\n" + usage},
      {{"-Console"}, 1, "Error: '-Console' is not a valid argument.\n" + usage},
      {{"-console", "-silent"}, 1, "Error: '-silent' must be followed by a file name.\n" + usage},
      {{"-savestate"}, 1, "Error: '-savestate' must be followed by a file name.\n" + usage},
      {{"-javahome"}, 1,
       "Error: '-javahome' must be followed by a Java(TM) installation directory.\n" + usage},
      {{"-tmpdir"}, 1, "Error: '-tmpdir' must be followed by a writable directory.\n" + usage},
      {{"-tmpdir", "/no/such/dir"}, 1,
       "Error: '/no/such/dir' is not a writable directory.\n" + usage},
      {{"-javahome", "/opt/j", "-tmpdir"}, 1,
       "Error: '-tmpdir' must be followed by a writable directory.\n" + usage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    Parsed p = Parse(c.argv);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.status, c.status);
    EXPECT_EQ(p.err, c.err);
    EXPECT_TRUE(p.argsNull);
    EXPECT_EQ(p.jreDir, nullptr);
    EXPECT_FALSE(p.hasTmpdirText);
  }
}

TEST_F(CommandLine, RegularFileIsNoWritableDirectory) {
  std::ofstream("plain") << "x";
  Parsed p = Parse({"-tmpdir", "plain"});
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.status, 1);
  EXPECT_EQ(p.err, "Error: 'plain' is not a writable directory.\n" + Usage());
}

// Regression: a directory refused because others could replace what is
// made in it was reported as not writable, which it is.
TEST_F(CommandLine, SharedDirectoryWithoutStickyBitIsCalledUnsafe) {
  ASSERT_EQ(mkdir("shared", 0700), 0);
  // The umask cuts the mode given to mkdir, so chmod sets the bits exactly: writable for others,
  // without the sticky bit that 01777 would have.
  ASSERT_EQ(chmod("shared", 0777), 0);
  Parsed p = Parse({"-tmpdir", "shared"});
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.status, 1);
  EXPECT_EQ(p.err, std::string("Error: 'shared' is not a safe temporary directory: another user owns it, "
                               "or others may write to it without the sticky bit.\n") +
                       Usage());
  EXPECT_FALSE(p.hasTmpdirText);
}

struct ModeCase {
  std::vector<std::string> argv;
  std::vector<std::string> args;  // "$CWD" stands for the working directory
  char console;
  // One for each -console or -silent read as an option; a word taken as another option's value
  // adds none.
  int headless;
};

TEST_F(CommandLine, ModeAndInstallerArguments) {
  const ModeCase cases[] = {
      {{"-console"}, {"-nodisplay"}, 1, 1},
      {{"-console", "-console"}, {"-nodisplay"}, 1, 2},
      {{"-silent", "/s/F"}, {"-nodisplay", "-noconsole", "-state", "/s/F"}, 0, 1},
      {{"-console", "-silent", "/F"},
       {"-nodisplay", "-nodisplay", "-noconsole", "-state", "/F"}, 1, 2},
      {{"-silent", "/F1", "-savestate", "/F2"},
       {"-nodisplay", "-noconsole", "-state", "/F2", "-saveState", "/F2"}, 0, 1},
      {{"-console", "-savestate", "/F"}, {"-nodisplay", "-saveState", "/F"}, 1, 1},
      {{"-console", "-id"}, {"-nodisplay", "-id"}, 1, 1},
      // The option after -silent is its state file, relative, so made absolute.
      {{"-silent", "-console"}, {"-nodisplay", "-noconsole", "-state", "$CWD/-console"}, 0, 1},
      {{"-silent", "state"}, {"-nodisplay", "-noconsole", "-state", "$CWD/state"}, 0, 1},
      {{"-console", "-savestate", ""}, {"-nodisplay", "-saveState", "$CWD/"}, 1, 1},
      {{"-console", "-debug", "-noportcheck", "-nodomain", "-passwordvisible"}, {"-nodisplay"}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    Reset();
    Parsed p = Parse(c.argv);
    ASSERT_EQ(p.result, 1) << p.err;
    EXPECT_EQ(p.err, "");
    std::vector<std::string> expected;
    for (std::string a : c.args) {
      if (a.rfind("$CWD", 0) == 0) a = cwd + a.substr(4);
      expected.push_back(a);
    }
    EXPECT_EQ(p.args, expected);
    EXPECT_EQ(p.console, c.console);
    EXPECT_EQ(Headless(), c.headless);
    EXPECT_EQ(numOptions, c.headless);  // nothing but the headless options
    EXPECT_EQ(GetPrintToConsole(), 1);
  }
}

TEST_F(CommandLine, FlagsAreOnlySet) {
  // A second -debug would turn the flag off if it toggled. -console is there because a command
  // line without it or -silent selects the window mode, which needs a display.
  Parsed p = Parse({"-console", "-passwordvisible", "-debug", "-debug", "-nodomain", "-noportcheck", "-id"});
  ASSERT_EQ(p.result, 1);
  EXPECT_EQ(isDebug, 1);
  EXPECT_EQ(noPortVerification, 1);
  EXPECT_EQ(noDomainCreation, 1);
  EXPECT_EQ(visiblePassword, 1);
  EXPECT_EQ(printWizardID, 1);
}

TEST_F(CommandLine, RuntimeDirectoryMadeAbsoluteLastOneWins) {
  Parsed p = Parse({"-console", "-javahome", "/opt/a", "-javahome", "jdk"});
  ASSERT_EQ(p.result, 1);
  EXPECT_EQ(p.jreDirText, cwd + "/jdk");
  p = Parse({"-console", "-javahome", "/opt/jdk"});
  EXPECT_EQ(p.jreDirText, "/opt/jdk");
  p = Parse({"-console", "-javahome", ""});
  EXPECT_EQ(p.jreDirText, cwd + "/");
  p = Parse({"-console"});
  EXPECT_EQ(p.jreDir, nullptr);
}

TEST_F(CommandLine, RelativeTmpdirKeepsItsTypedForm) {
  fs::create_directory("scratch");
  Parsed p = Parse({"-console", "-tmpdir", "scratch"});
  ASSERT_EQ(p.result, 1) << p.err;
  EXPECT_TRUE(p.hasTmpdirText);
  EXPECT_EQ(p.tmpdirText, "scratch");
  // The launcher shows the typed form in its messages but works with the absolute one, which still
  // holds after it changes directory.
  EXPECT_STREQ(tmpdir, (cwd + "/scratch").c_str());
}

// No usable display: DISPLAY unset names the default display.
TEST_F(CommandLine, WindowModeWithoutDisplay) {
  unsetenv("DISPLAY");
  Parsed p = Parse({"-savestate", "/F"});
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.status, 1);
  EXPECT_TRUE(p.argsNull);
  EXPECT_EQ(p.out, "Connecting to X11 server ':0.0'.\n");
  // Only the end of the error text is compared, so other output ahead of it does not matter.
  const std::string tail =
      "Error: Cannot connect to X11 server ':0.0'.\n"
      "Check that the DISPLAY environment variable is correctly set or try\n"
      "rerunning this application with the following usage:\n"
      "    'setup' -console\n";
  // A shorter text would make the subtraction wrap and substr throw.
  ASSERT_GE(p.err.size(), tail.size());
  EXPECT_EQ(p.err.substr(p.err.size() - tail.size()), tail);
  EXPECT_EQ(GetPrintToConsole(), 1);
}
}  // namespace
