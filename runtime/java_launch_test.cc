#include "runtime/java_launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "host/paths.h"
#include "messages/catalog.h"
#include "profile/profile.h"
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

// Runs of ExecuteJava with a fake java, each in a child of its own, as they
// change the environment and the signal dispositions. The runs of a test go
// side by side, since every one waits out the grace period.
class FakeJavaRuns {
 public:
  // Starts a run in console mode whose bin/java holds java (a script gets
  // the file named by the run's one argument as $2), in the launcher
  // environment env, or the test's own when env is empty. The child prints
  // ExecuteJava's result and how many milliseconds the call took.
  void Start(const std::string& java, const std::vector<std::string>& env = {}) {
    std::string dir = tmp_.Sub(std::to_string(children_.size()));
    WriteFile(dir + "/app/quorvel.class", "");
    WriteFile(dir + "/rt/bin/java", java, 0755);
    files_.push_back(dir + "/out");
    children_.push_back(StartChild([=] {
      std::vector<std::string> texts = env;
      std::vector<char*> entries;
      for (std::string& text : texts) entries.push_back(text.data());
      entries.push_back(nullptr);
      if (!env.empty()) environ = entries.data();
      struct sigaction noop = {};
      noop.sa_handler = [](int) {};
      sigaction(SIGUSR1, &noop, nullptr);  // interrupts, as SA_RESTART is not set
      ResetPaths();
      ResetJavaLaunch();
      applicationHome = StrDup((dir + "/app").c_str());
      SetPrintToConsole(1);
      std::string out = dir + "/out";
      char* args[] = {out.data(), nullptr};
      timespec start, end;
      clock_gettime(CLOCK_MONOTONIC, &start);
      int status = ExecuteJava((dir + "/rt").c_str(), 0, nullptr, 1, args);
      clock_gettime(CLOCK_MONOTONIC, &end);
      long long ms = (end.tv_sec - start.tv_sec) * 1000LL + (end.tv_nsec - start.tv_nsec) / 1000000;
      printf("%d %lld\n", status, ms);
      return 0;
    }));
  }

  struct Outcome {
    int status = -1;          // ExecuteJava's result
    long long millis = -1;    // how long it took
    std::string errors;       // what the run wrote on standard error
    std::string file;         // what java wrote into its file
  };
  // Waits for the runs, in the order they were started.
  std::vector<Outcome> Finish() {
    std::vector<Outcome> outcomes;
    for (size_t i = 0; i < children_.size(); i++) {
      ChildResult result = WaitChild(children_[i], 60);
      Outcome o;
      sscanf(result.out.c_str(), "%d %lld", &o.status, &o.millis);
      o.errors = result.err;
      o.file = ReadFile(files_[i]);
      outcomes.push_back(o);
    }
    children_.clear();
    return outcomes;
  }

  std::string Package(size_t run) const { return tmp_.Sub(std::to_string(run)) + "/app/package"; }

 private:
  ScopedTempDir tmp_;
  std::vector<Child> children_;
  std::vector<std::string> files_;
};

// The status window stays up for the whole grace period: however the
// installer ends, ExecuteJava returns no sooner, even when signals cut the
// sleep short.
TEST(ExecuteJava, WaitsOutTheGracePeriodHoweverJavaEnds) {
  const struct {
    const char* name;
    const char* java;  // bin/java
    int status;
    bool aborted;      // java_aborted on standard error
  } cases[] = {
      {"ends at once", "#!/bin/sh\nexit 4\n", 4, false},
      {"exec fails", "not a program\n", 1, true},
      {"killed at once", "#!/bin/sh\nkill -KILL $$\n", 1, false},
      {"signals the launcher",
       "#!/bin/sh\n/bin/sleep 1\nkill -USR1 $PPID\n/bin/sleep 1\nkill -USR1 $PPID\n", 0, false},
  };
  FakeJavaRuns runs;
  for (const auto& c : cases) runs.Start(c.java);
  std::vector<FakeJavaRuns::Outcome> outcomes = runs.Finish();
  for (size_t i = 0; i < outcomes.size(); i++) {
    EXPECT_EQ(outcomes[i].status, cases[i].status) << cases[i].name;
    EXPECT_GE(outcomes[i].millis, 10000) << cases[i].name;
    EXPECT_EQ(outcomes[i].errors, cases[i].aborted ? Message("java_aborted") : "") << cases[i].name;
  }
}

// java gets the launcher's whole environment, with one LD_LIBRARY_PATH
// whatever the launcher had: the package directory first, then the value
// the launcher's own lookup sees.
TEST(ExecuteJava, PassesTheWholeEnvironmentWithOneLibraryPath) {
  const std::vector<std::string> common = {"A=1", "LD_LIBRARY_PATH_X=kept", "B=x=y", "EMPTY="};
  const struct {
    const char* name;
    std::vector<std::string> library;  // the launcher's LD_LIBRARY_PATH entries
    const char* after;                 // what java's value has after the package directory
  } cases[] = {
      {"unset", {}, ""},
      {"set", {"LD_LIBRARY_PATH=a/lib"}, ":a/lib"},
      {"twice", {"LD_LIBRARY_PATH=a/lib", "LD_LIBRARY_PATH=b/lib"}, ":a/lib"},
  };
  FakeJavaRuns runs;
  for (const auto& c : cases) {
    std::vector<std::string> env = common;
    env.insert(env.begin() + 1, c.library.begin(), c.library.end());
    // The environment the kernel handed to the script, before the shell
    // could merge or drop anything.
    runs.Start("#!/bin/sh\n/bin/cat /proc/$$/environ >\"$2\"\n", env);
  }
  std::vector<FakeJavaRuns::Outcome> outcomes = runs.Finish();
  for (size_t i = 0; i < outcomes.size(); i++) {
    EXPECT_EQ(outcomes[i].status, 0) << cases[i].name << outcomes[i].errors;
    std::vector<std::string> got;
    const std::string& file = outcomes[i].file;
    for (size_t at = 0, end; (end = file.find('\0', at)) != std::string::npos; at = end + 1)
      got.push_back(file.substr(at, end - at));
    std::vector<std::string> expected = common;
    expected.push_back("LD_LIBRARY_PATH=" + runs.Package(i) + cases[i].after);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << cases[i].name;
  }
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
