#include "runtime/version.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/fake_runtime_testing.h"

TEST(CheckVersion, IsAPrefixTestOfTheSupportedTable) {
  for (const char* accepted : {"1.4.1", "1.4.2_04", "1.4.10", "1.5.0", "1.9.1", "1.6", "1.8.0_x"})
    EXPECT_EQ(CheckVersion(accepted), 1) << accepted;
  for (const char* refused : {"1.4.0_02", "1.4", "1.3.1", "1.10", "17.0.1", "", " 1.5"})
    EXPECT_EQ(CheckVersion(refused), 0) << refused;
}

// CheckVersionRange's cases are the rule the installer tool applies too:
// tests/rules/cases.tsv (launcher/rule_cases_test.cc).

TEST(CompareVersions, OrdersAsNumbers) {
  EXPECT_GT(CompareVersions("11.0.10", "11.0.9"), 0);
  EXPECT_GT(CompareVersions("17", "9.0.4"), 0);
  EXPECT_LT(CompareVersions("1.8.0_392", "11"), 0);
  EXPECT_EQ(CompareVersions("17.0.0", "17"), 0);
  EXPECT_EQ(CompareVersions("21.0.1+12", "21.0.1"), 0);
}

struct VersionCase {
  const char* name;
  std::string body;      // what bin/java runs
  const char* expected;  // the accepted text, or null
};

TEST(CheckJREVersion, JudgesTheFirstLineOfStandardError) {
  const std::string mega = "/usr/bin/head -c 5000000 /dev/zero | /usr/bin/tr '\\0' x >&2\n";
  const VersionCase cases[] = {
      {"usual banner", Banner("java version \"1.4.2_10\"\nJava HotSpot(TM) Client VM"), "1.4.2_10"},
      {"modern banner", Banner("openjdk version \"1.8.0_392\" 2023-10-17"), "1.8.0_392"},
      {"unsupported", Banner("openjdk version \"17.0.9\" 2023-10-17"), nullptr},
      {"second line ignored", Banner("java version \"1.3.1\"\njava version \"1.5.0\""), nullptr},
      {"no quote: whole line", Banner("1.4.2 without quotes"), "1.4.2 without quotes"},
      {"no quote, unsupported", Banner("java version 1.4.2"), nullptr},
      {"single quote: text before it", Banner("1.5.0\" trailing"), "1.5.0"},
      {"standard output only", "echo 'java version \"1.5.0\"'\n", nullptr},
      {"nothing written", "exit 0\n", nullptr},
      {"exit code not examined", Banner("java version \"1.6.0\"") + "exit 3\n", "1.6.0"},
      {"killed by a signal", Banner("java version \"1.6.0\"") + "kill -KILL $$\n", nullptr},
      {"megabytes after the version", Banner("java version \"1.7.0\"") + mega, "1.7.0"},
      {"first line beyond 512 bytes", Banner(std::string(600, ' ') + "java version \"1.5.0\""),
       nullptr},
      {"empty environment",
       "printf 'java version \"1.5_%s\"\\n' \"${RUNTIME_PROBE-unset}\" >&2\n", "1.5_unset"},
      {"stdin and stdout closed",
       "s=; [ -e /proc/$$/fd/0 ] && s=${s}0; [ -e /proc/$$/fd/1 ] && s=${s}1\n"
       "printf 'java version \"1.5%s\"\\n' \"$s\" >&2\n",
       "1.5"},
  };
  setenv("RUNTIME_PROBE", "set", 1);
  ScopedTempDir tmp;
  for (const VersionCase& c : cases) {
    std::string home = tmp.Sub(c.name);
    MakeFakeHome(home, c.body);
    char* version = CheckJREVersion(home.c_str());
    if (c.expected)
      EXPECT_STREQ(version, c.expected) << c.name;
    else
      EXPECT_EQ(version, nullptr) << c.name << ": " << version;
    free(version);
  }
  unsetenv("RUNTIME_PROBE");
}

TEST(CheckJREVersion, RefusesRuntimesThatCannotRun) {
  ScopedTempDir tmp;
  EXPECT_EQ(CheckJREVersion((tmp.Sub("missing")).c_str()), nullptr);

  std::string plain = tmp.Sub("not executable");
  MakeFakeRuntime(plain, "1.5.0");
  chmod((plain + "/bin/java").c_str(), 0644);
  EXPECT_EQ(CheckJREVersion(plain.c_str()), nullptr);

  std::string garbage = tmp.Sub("not a program");
  MakeFakeRuntime(garbage, "1.5.0");
  WriteFile(garbage + "/bin/java", std::string("\x7f" "ELF garbage", 12), 0755);
  EXPECT_EQ(CheckJREVersion(garbage.c_str()), nullptr);

  EXPECT_EQ(CheckJREVersion(tmp.path().c_str()), nullptr);  // no bin/java at all
}

// A pipe whose write end every process of a fake runtime inherits (it is
// not close-on-exec), so that its read end gives end of file once the last
// of them has ended.
struct Witness {
  int fds[2] = {-1, -1};
  Witness() { EXPECT_EQ(pipe(fds), 0); }
  ~Witness() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  // True when every process that inherited the write end has ended; waits
  // a while for the ones a signal has been sent to.
  bool AllEnded() {
    close(fds[1]);
    fds[1] = -1;
    pollfd p = {fds[0], POLLIN, 0};
    char byte;
    return poll(&p, 1, 20000) == 1 && read(fds[0], &byte, 1) == 0;
  }
  // True when a process that inherited the write end still runs, at once.
  bool AnyRunning() {
    close(fds[1]);
    fds[1] = -1;
    pollfd p = {fds[0], POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }
};

namespace {
// What the check of a runtime that left something running gave.
struct LeftoverRun {
  std::string version;  // "(null)" for none
  bool leftoverRan;     // the leftover still ran when the check had returned
};

// Checks a runtime whose java starts leftover in the background (from a
// subshell that ends at once, for a grandchild) and ends at once, then
// kills leftover (its pid kept in a file in tmp).
LeftoverRun VersionWithLeftover(const ScopedTempDir& tmp, const std::string& leftover,
                                bool grandchild = false) {
  std::string home = tmp.Sub("home"), pidFile = tmp.Sub("leftover");
  std::string start = leftover + " & echo $! >" + pidFile;
  MakeFakeHome(home, Banner("java version \"1.5.0\"") + (grandchild ? "(" + start + ")" : start) +
                         "\nexit 0\n");
  Witness witness;
  char* version = CheckJREVersion(home.c_str());
  LeftoverRun result = {version ? version : "(null)", witness.AnyRunning()};
  free(version);
  std::ifstream pidIn(pidFile);
  pid_t pid = 0;
  if (pidIn >> pid && pid > 0) kill(pid, SIGKILL);
  return result;
}
}  // namespace

// Something the runtime starts may keep standard error open after java
// itself has ended; the check must not wait for it (it would hang here).
TEST(CheckJREVersion, DoesNotWaitForWhatJavaLeftRunning) {
  ScopedTempDir tmp;
  EXPECT_EQ(VersionWithLeftover(tmp, "/bin/sleep 600").version, "1.5.0");
}

// What java left running may also keep writing to standard error, so that
// the pipe is never quiet: the check returns once java itself has ended,
// while the writer still runs.
TEST(CheckJREVersion, DoesNotWaitForAChattyLeftover) {
  ScopedTempDir tmp;
  std::string doneFile = tmp.Sub("done");
  EXPECT_EQ(VersionWithLeftover(tmp, "(i=0; while [ $i -lt 400 ]; do echo chatter >&2; /bin/sleep 0.05; "
                                     "i=$((i+1)); done; : >" + doneFile + ")")
                .version,
            "1.5.0");
  EXPECT_FALSE(Exists(doneFile)) << "the check waited for the writer to end";
}

// Started with standard output and error closed, the launcher gets fd 2
// as the pipe's write end; java must still write into the pipe.
TEST(CheckJREVersion, WorksWithStandardErrorClosed) {
  ScopedTempDir tmp;
  std::string home = tmp.Sub("home");
  MakeFakeRuntime(home, "1.5.0");
  ChildResult result = RunChild([&] {
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    char* version = CheckJREVersion(home.c_str());
    return version && strcmp(version, "1.5.0") == 0 ? 0 : 1;
  });
  EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0);
}

// A bin/java that runs the real java and rewrites its "17..." to "1.7...",
// so that the table accepts it.
std::string RealJavaAsOld(const std::string& java) {
  return java + " \"$@\" 2>&1 | /bin/sed 's/\"17/\"1.7/' >&2\n";
}

// A real java started with an empty environment still reports its
// version; its "17..." is rewritten to "1.7..." so that the table accepts it.
TEST(CheckJREVersion, ReadsARealJavaBanner) {
  const std::string java = TestJdkHome() + "/bin/java";
  if (access(java.c_str(), X_OK) != 0) GTEST_SKIP() << "no development kit at " << java;
  ScopedTempDir tmp;
  std::string home = tmp.Sub("home");
  MakeFakeHome(home, RealJavaAsOld(java));
  char* version = CheckJREVersion(home.c_str());
  EXPECT_EQ(std::string(version ? version : "(null)").substr(0, 4), "1.7.");
  free(version);
}

// Started from a directory that has since been deleted, a real java cannot
// find its working directory and ends before it reports anything; the check
// must not depend on where the launcher was started.
TEST(CheckJREVersion, ReadsARealJavaBannerFromADeletedDirectory) {
  const std::string java = TestJdkHome() + "/bin/java";
  if (access(java.c_str(), X_OK) != 0) GTEST_SKIP() << "no development kit at " << java;
  ScopedTempDir tmp;
  std::string home = tmp.Sub("home"), gone = tmp.Sub("gone");
  MakeFakeHome(home, RealJavaAsOld(java));
  ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
  ScopedWorkingDirectory inGone(gone);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  char* version = CheckJREVersion(home.c_str());
  EXPECT_EQ(std::string(version ? version : "(null)").substr(0, 4), "1.7.");
  free(version);
}

// Only the first 512 bytes of the output are looked at. The first line
// reads 1.6 "1.5.0_xx...x" with its closing quote as its last byte: while
// that quote lies within the 512 bytes the quoted text is the version;
// one byte more and the opening quote is the last one left, so the text
// before it, "1.6 ", is. The runtime may write the line in two parts.
TEST(CheckJREVersion, LooksAtTheFirst512BytesOnly) {
  const struct {
    size_t length;  // of the first line, without its newline
    size_t split;   // bytes written before a pause; 0: one write
    bool quoted;    // the version is the quoted text, else "1.6 "
  } cases[] = {
      {511, 0, true}, {512, 0, true}, {513, 0, false}, {512, 300, true}, {513, 512, false},
  };
  ScopedTempDir tmp;
  for (const auto& c : cases) {
    const std::string head = "1.6 \"1.5.0_";
    const std::string line = head + std::string(c.length - head.size() - 1, 'x') + "\"";
    const std::string rest = "\nJava(TM) 2 Runtime Environment";
    std::string body = Banner(line + rest);
    if (c.split)
      body = "printf '%s' '" + line.substr(0, c.split) + "' >&2\n/bin/sleep 0.3\nprintf '%s\\n' '" +
             line.substr(c.split) + rest + "' >&2\n";
    std::string home = tmp.Sub(std::to_string(c.length) + "." + std::to_string(c.split));
    MakeFakeHome(home, body);
    char* version = CheckJREVersion(home.c_str());
    std::string expected = c.quoted ? line.substr(5, line.size() - 6) : "1.6 ";
    EXPECT_EQ(std::string(version ? version : "(null)"), expected)
        << "line of " << c.length << " bytes, split at " << c.split;
    free(version);
  }
}

// What a fake runtime runs instead of ending: long enough to outlast any
// bound a test sets, short enough to leave nothing for long should it fail.
const std::string kLinger = "/bin/sleep 120";

struct RuntimeCase {
  const char* name;
  std::string body;  // of its bin/java
};

// Runs the version check on each case's runtime: the result must be
// expected (null for a refusal), and nothing the runtime started may be
// left running.
void ExpectVersionAndNothingLeft(const std::vector<RuntimeCase>& cases, const char* expected) {
  ScopedTempDir tmp;
  for (const auto& c : cases) {
    std::string home = tmp.Sub(c.name);
    MakeFakeHome(home, c.body);
    Witness witness;
    char* version = CheckJREVersion(home.c_str());
    if (expected) EXPECT_STREQ(version, expected) << c.name;
    else EXPECT_EQ(version, nullptr) << c.name << ": " << version;
    free(version);
    EXPECT_TRUE(witness.AllEnded()) << c.name << ": a process was left running";
  }
}

// A runtime whose -version does not end holds the check only for its
// bound: the check then ends the runtime and everything it started, and
// refuses it, even after a good version line.
TEST(CheckJREVersion, EndsARuntimeThatDoesNotEndWithinTheBound) {
  const std::string banner = Banner("java version \"1.5.0\"");
  SetVersionTimeLimit(500);
  ExpectVersionAndNothingLeft(
      {
          {"sleeps after its banner", banner + kLinger + "\n"},
          {"its grandchild holds the pipe", banner + "(" + kLinger + " &)\n" + kLinger + "\n"},
          {"its child holds the pipe", banner + kLinger + " &\n" + kLinger + "\n"},
          {"closes standard error and sleeps", banner + "exec 2>&-\n" + kLinger + "\n"},
          {"stops itself", banner + "kill -STOP $$\n"},
      },
      nullptr);
  SetVersionTimeLimit(0);
}

// What a runtime that has ended left running stays, as a wrapper script may
// have started it on purpose; its version still counts. Only a runtime past
// its bound, or a launcher that a signal ends, takes its group with it.
TEST(CheckJREVersion, LeavesWhatAnEndedRuntimeStarted) {
  struct Case {
    const char* name;
    std::string leftover;
    bool grandchild;
  } cases[] = {
      {"child", kLinger, false},
      {"grandchild", kLinger, true},
      {"quiet grandchild", kLinger + " 2>&-", true},
  };
  for (const Case& c : cases) {
    ScopedTempDir tmp;
    LeftoverRun run = VersionWithLeftover(tmp, c.leftover, c.grandchild);
    EXPECT_EQ(run.version, "1.5.0") << c.name;
    EXPECT_TRUE(run.leftoverRan) << c.name << ": ended with the runtime";
  }
}
