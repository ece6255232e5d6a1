#include "runtime/java_launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "host/paths.h"
#include "launcher/profile.h"
#include "messages/catalog.h"
#include "runtime/fake_runtime_testing.h"
#include "ui/output.h"

namespace {

// A main class that records what it was given: its arguments, the system
// property probe and LD_LIBRARY_PATH, into the file named by its second
// argument; it ends with the status named by the first (-1: killed).
const char kMainClass[] = R"java(import java.io.*;
public class quorvel {
  public static void main(String[] args) throws Exception {
    try (PrintWriter out = new PrintWriter(new FileWriter(args[1]))) {
      for (String a : args) out.println("arg=" + a);
      out.println("probe=" + System.getProperty("probe"));
      String lib = System.getenv("LD_LIBRARY_PATH");
      out.println("lib=" + (lib == null ? "(unset)" : lib));
    }
    int status = Integer.parseInt(args[0]);
    if (status < 0) {
      String self = Long.toString(ProcessHandle.current().pid());
      new ProcessBuilder("/bin/kill", "-KILL", self).start().waitFor();
      Thread.sleep(60000);
    }
    System.exit(status);
  }
}
)java";

std::string Message(const char* key) {
  char* text = GetLocalizedMessage(key);
  std::string s = text;
  free(text);
  return s;
}

// An application home holding the compiled main class, and a runtime home
// whose bin/java is the machine's real java.
class JavaLaunch : public testing::Test {
 protected:
  void SetUp() override {
    const std::string jdk = TestJdkHome();
    if (jdk.empty()) GTEST_SKIP() << "the build found no development kit";
    app_ = tmp_.Sub("app");
    home_ = tmp_.Sub("rt");
    WriteFile(tmp_.Sub("src/quorvel.java"), kMainClass);
    std::filesystem::create_directories(app_);
    std::filesystem::create_directories(home_ + "/bin");
    std::filesystem::create_symlink(jdk + "/bin/java", home_ + "/bin/java");
    std::string javac = jdk + "/bin/javac -d " + app_ + " " + (tmp_.Sub("src/quorvel.java"));
    ASSERT_EQ(system(javac.c_str()), 0);
    ResetPaths();
    ResetJavaLaunch();
    applicationHome = StrDup(app_.c_str());
    const char* lib = getenv("LD_LIBRARY_PATH");
    savedLib_ = lib ? lib : "";
    hadLib_ = lib != nullptr;
    SetPrintToConsole(1);
  }
  void TearDown() override {
    hadLib_ ? setenv("LD_LIBRARY_PATH", savedLib_.c_str(), 1) : unsetenv("LD_LIBRARY_PATH");
    ResetPaths();
    ResetJavaLaunch();
    SetPrintToConsole(1);
  }

  // Runs the installer with the options and arguments; the error output
  // goes into *errors.
  int Run(std::vector<std::string> optionTexts, std::vector<std::string> arguments,
          std::string* errors) {
    std::vector<JavaOption> list;
    for (std::string& text : optionTexts) list.push_back({text.data(), nullptr});
    std::vector<char*> args;
    for (std::string& a : arguments) args.push_back(a.data());
    args.push_back(nullptr);
    testing::internal::CaptureStderr();
    int status = ExecuteJava(home_.c_str(), static_cast<int>(list.size()), list.data(),
                             static_cast<int>(arguments.size()), args.data());
    *errors = testing::internal::GetCapturedStderr();
    return status;
  }

  std::string ClassPath() const { return "-Djava.class.path=" + app_; }
  std::string Output() const { return tmp_.Sub("out.txt"); }

  ScopedTempDir tmp_;
  std::string app_, home_, savedLib_;
  bool hadLib_ = false;
};

TEST_F(JavaLaunch, InstallerSeesOptionsArgumentsAndLibraryPath) {
  unsetenv("LD_LIBRARY_PATH");
  std::string errors;
  EXPECT_EQ(Run({ClassPath(), "-Dprobe=two words", "-Xmx256m"}, {"0", Output(), "a b", "-c"},
                &errors),
            0);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(ReadFile(Output()), "arg=0\narg=" + Output() +
                                   "\narg=a b\narg=-c\nprobe=two words\nlib=" + app_ +
                                   "/package\n");
}

TEST_F(JavaLaunch, StatusThreeWithALibraryPathSet) {
  setenv("LD_LIBRARY_PATH", "a/lib", 1);
  std::string errors;
  EXPECT_EQ(Run({ClassPath()}, {"3", Output()}, &errors), 3);
  EXPECT_EQ(errors, "");
  EXPECT_NE(ReadFile(Output()).find("\nlib=" + app_ + "/package:a/lib\n"), std::string::npos);
}

// No options at all: the main class follows java's path directly and is
// found in the working directory, as in a real run.
TEST_F(JavaLaunch, StatusTenWithoutOptionsAndAnEmptyLibraryPath) {
  setenv("LD_LIBRARY_PATH", "", 1);
  std::string cwd = std::filesystem::current_path();
  ASSERT_EQ(chdir(app_.c_str()), 0);
  std::string errors;
  int status = Run({}, {"10", Output()}, &errors);
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  EXPECT_EQ(status, 10);
  EXPECT_EQ(ReadFile(Output()), "arg=10\narg=" + Output() + "\nprobe=null\nlib=" + app_ +
                                   "/package:\n");
}

TEST_F(JavaLaunch, InstallerKilledByASignalGivesOneSilently) {
  std::string errors;
  EXPECT_EQ(Run({ClassPath()}, {"-1", Output()}, &errors), 1);
  EXPECT_EQ(errors, "");
  EXPECT_NE(ReadFile(Output()).find("arg=-1\n"), std::string::npos);  // it did run
}

// In window mode too, with no display to take the status window from.
TEST_F(JavaLaunch, FailedExecIsReportedByTheChild) {
  unlink((home_ + "/bin/java").c_str());
  WriteFile(home_ + "/bin/java", "not a program\n", 0755);
  const char* display = getenv("DISPLAY");
  std::string savedDisplay = display ? display : "";
  unsetenv("DISPLAY");
  SetPrintToConsole(0);
  std::string errors;
  EXPECT_EQ(Run({ClassPath()}, {"0", Output()}, &errors), 1);
  if (display) setenv("DISPLAY", savedDisplay.c_str(), 1);
  EXPECT_EQ(errors, Message("java_aborted"));
}

TEST_F(JavaLaunch, RefusedBeforeStartingAnything) {
  std::string errors;
  chmod((home_ + "/bin").c_str(), 0755);
  unlink((home_ + "/bin/java").c_str());
  WriteFile(home_ + "/bin/java", "#!/bin/sh\nexit 0\n", 0644);
  EXPECT_EQ(Run({}, {}, &errors), 1);
  EXPECT_EQ(errors, Message("java_aborted"));

  unlink((app_ + "/quorvel.class").c_str());
  EXPECT_EQ(Run({}, {}, &errors), 1);
  char* key = GetMessageKeyPrefix("no_files");
  EXPECT_EQ(errors, Message(key));
  free(key);
}

TEST(CheckJavaClassFile, LooksInTheApplicationHome) {
  ScopedTempDir tmp;
  ResetPaths();
  execname = StrDup(tmp.Sub("setup").c_str());
  EXPECT_EQ(CheckJavaClassFile(), 0);
  WriteFile(tmp.Sub("quorvel.class"), "");
  EXPECT_EQ(CheckJavaClassFile(), 1);  // derived the home from the executable
  EXPECT_STREQ(applicationHome, tmp.path().c_str());
  ResetPaths();
  EXPECT_EQ(CheckJavaClassFile(), 0);  // no home at all
}

TEST(InvokeUpgradeTool, RunsOnlyARegularFileOfTheUser) {
  ScopedTempDir tmp;
  std::string marker = tmp.Sub("ran");
  std::string body = "#!/bin/sh\necho \"$#:${HOME-unset}\" >" + marker + "\nexit 7\n";
  WriteFile(tmp.Sub("script"), body, 0755);
  EXPECT_EQ(InvokeUpgradeTool((tmp.Sub("script")).c_str()), 7);
  EXPECT_EQ(ReadFile(marker), "0:unset\n");  // no arguments, no environment
  unlink(marker.c_str());

  std::filesystem::create_symlink(tmp.Sub("script"), tmp.Sub("link"));
  std::filesystem::create_directories(tmp.Sub("dir"));
  mkfifo((tmp.Sub("fifo")).c_str(), 0600);
  WriteFile(tmp.Sub("foreign"), body, 0755);
  // A file of another user: made so as root, or taken from the system.
  std::string foreign = tmp.Sub("foreign");
  if (geteuid() != 0 || chown(foreign.c_str(), 65534, 65534) != 0) foreign = "/bin/true";
  for (const std::string& path : {tmp.Sub("link"), tmp.Sub("dir"), tmp.Sub("fifo"), foreign, tmp.Sub("missing")})
    EXPECT_EQ(InvokeUpgradeTool(path.c_str()), -1) << path;
  EXPECT_FALSE(std::filesystem::exists(marker));

  WriteFile(tmp.Sub("killed"), "#!/bin/sh\nkill -KILL $$\n", 0755);
  EXPECT_EQ(InvokeUpgradeTool((tmp.Sub("killed")).c_str()), -1);
  WriteFile(tmp.Sub("plain"), body, 0644);
  int status = InvokeUpgradeTool((tmp.Sub("plain")).c_str());
  EXPECT_NE(status, 0);
  EXPECT_NE(status, -1);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
