#include "ui/x11.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "messages/locale.h"
#include "messages/locale_testing.h"
#include "ui/output.h"
#include "ui/xserver_testing.h"

namespace {
// Every scenario runs in a child: once connected, the loader stays connected
// for the life of its process.
std::string OutputOfPassingChild(const std::function<int()>& body) {
  Child child = StartChild(body, ChildOutput::kMerged);
  int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << child.output;
  return child.output;
}

// The scheduling priority of each thread of this process, in thread order.
std::string Priorities() {
  std::string result;
  for (int tid : ThreadIds()) {
    sched_param param;
    if (sched_getparam(tid, &param) != 0) return "?";
    result += (result.empty() ? "" : " ") + std::to_string(param.sched_priority);
  }
  return result;
}

const char* const noMotif[] = {"/nonexistent/libXm.so.4", "libXm.so.99", nullptr};
const char* const motifWithoutXm[] = {"libX11.so.6", nullptr};  // opens, lacks the Xm names

class LoadX11Test : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(server.name.empty()) << "Xvfb did not start"; }
  XServer server;
};

TEST_F(LoadX11Test, ConnectsOnceAndStartsOneEventThread) {
  std::string out = OutputOfPassingChild([&] {
    setenv("DISPLAY", server.name.c_str(), 1);
    SetPrintToConsole(0);
    int before = ThreadCount();
    X11Functions* first = LoadX11(1);
    int after = ThreadCount();
    X11Functions* second = LoadX11(1);
    printf("table %d same %d threads %d %d %d dispatch %d shell %d display %d console %d\n",
           first != nullptr, first == second, before, after, ThreadCount(), dispatch,
           appshell != nullptr, display != nullptr, GetPrintToConsole());
    return 0;
  });
  EXPECT_EQ(out, "table 1 same 1 threads 1 2 2 dispatch 1 shell 1 display 1 console 0\n");
}

TEST_F(LoadX11Test, LoadsWithoutConnectingThenConnects) {
  std::string out = OutputOfPassingChild([&] {
    setenv("DISPLAY", server.name.c_str(), 1);
    X11Functions* loaded = LoadX11(0);
    printf("loaded %d shell %d threads %d\n", loaded != nullptr, appshell != nullptr,
           ThreadCount());
    X11Functions* connected = LoadX11(1);
    printf("same %d shell %d threads %d\n", connected == loaded, appshell != nullptr,
           ThreadCount());
    return 0;
  });
  EXPECT_EQ(out, "loaded 1 shell 0 threads 1\nsame 1 shell 1 threads 2\n");
}

TEST_F(LoadX11Test, WithoutDisplayFallsBackAndReloadsNextTime) {
  std::string out = OutputOfPassingChild([&] {
    unsetenv("DISPLAY");
    SetPrintToConsole(0);
    X11Functions* table = LoadX11(1);
    printf("table %d console %d library %d funcs %d failed %d unusable %d threads %d\n",
           table != nullptr, GetPrintToConsole(), libgui != nullptr, x11funcs != nullptr,
           loadFailed, IsMotifUnusable(), ThreadCount());
    setenv("DISPLAY", server.name.c_str(), 1);
    printf("again %d\n", LoadX11(1) != nullptr);
    return 0;
  });
  EXPECT_EQ(out, "table 0 console 1 library 0 funcs 0 failed 0 unusable 0 threads 1\nagain 1\n");
}

// Under a real-time policy (inherited from the main thread) the event thread
// runs at that policy's highest priority.
TEST_F(LoadX11Test, EventThreadGetsTheHighestPriorityOfItsPolicy) {
  sched_param low = {sched_get_priority_min(SCHED_RR)};
  if (pthread_setschedparam(pthread_self(), SCHED_RR, &low) != 0) {
    GTEST_SKIP() << "real-time scheduling not permitted";
  }
  sched_param normal = {0};
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
  std::string out = OutputOfPassingChild([&] {
    setenv("DISPLAY", server.name.c_str(), 1);
    pthread_setschedparam(pthread_self(), SCHED_RR, &low);
    LoadX11(1);
    printf("priorities %s\n", Priorities().c_str());
    return 0;
  });
  EXPECT_EQ(out, "priorities " + std::to_string(low.sched_priority) + " " +
                     std::to_string(sched_get_priority_max(SCHED_RR)) + "\n");
}

// A host without Motif: no library opens, the loader gives up for good and
// every text goes to the terminal.
TEST_F(LoadX11Test, HostWithoutMotifPrintsOnTheTerminal) {
  std::string out = OutputOfPassingChild([&] {
    setenv("DISPLAY", server.name.c_str(), 1);
    const char* const* real = motifLibraries;
    motifLibraries = noMotif;
    SetPrintToConsole(0);
    statusf("progress %s\n", "line");
    printf("failed %d unusable %d console %d\n", loadFailed, IsMotifUnusable(),
           GetPrintToConsole());
    motifLibraries = real;
    SetPrintToConsole(0);
    printf("retry %d\n", LoadX11(1) != nullptr);
    _fprintf(stdout, "info on the terminal\n");
    return 0;
  });
  EXPECT_EQ(out, "progress line\nfailed 1 unusable 1 console 1\nretry 0\ninfo on the terminal\n");
}

TEST_F(LoadX11Test, LibraryMissingAFunctionIsReleased) {
  std::string out = OutputOfPassingChild([&] {
    setenv("DISPLAY", server.name.c_str(), 1);
    const char* const* real = motifLibraries;
    motifLibraries = motifWithoutXm;
    SetPrintToConsole(0);
    X11Functions* table = LoadX11(1);
    printf("table %d library %d funcs %d display %d failed %d unusable %d console %d\n",
           table != nullptr, libgui != nullptr, x11funcs != nullptr, display != nullptr,
           loadFailed, IsMotifUnusable(), GetPrintToConsole());
    motifLibraries = real;
    bool loaded = LoadX11(1) != nullptr;
    printf("real %d unusable %d\n", loaded, IsMotifUnusable());
    return 0;
  });
  EXPECT_EQ(out, "table 0 library 0 funcs 0 display 0 failed 0 unusable 1 console 1\n"
                 "real 1 unusable 0\n");
}

// An error reported by the X server switches output to the terminal; the
// windows stay as they are.
TEST_F(LoadX11Test, ServerErrorSwitchesToTheTerminal) {
  std::string out = OutputOfPassingChild([&] {
    setenv("DISPLAY", server.name.c_str(), 1);
    SetPrintToConsole(0);
    X11Functions* x = LoadX11(1);
    statusf("in the window\n");
    pthread_mutex_lock(&lock);
    // No such window: the toolkit's connection (flushed by the event
    // thread) gets a BadWindow error back.
    x->XRaiseWindow(x->XtScreenOfObject(appshell)->display, 1);
    pthread_mutex_unlock(&lock);
    while (!GetPrintToConsole()) usleep(10000);
    statusf("on the terminal\n");
    printf("window kept %d\n", statusdialog != nullptr);
    return 0;
  });
  EXPECT_EQ(out, "on the terminal\nwindow kept 1\n");
}

// An event thread that cannot start undoes the whole connection; once
// threads can start again, the next call connects. (The toolkit had started,
// so Motif stays mapped: unloading it crashed the second start.)
TEST_F(LoadX11Test, ThreadThatCannotStartTearsDown) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to take another user's process limit";
  const int kUnreachable = 5;
  Child child = StartChild([&] {
    setenv("DISPLAY", server.name.c_str(), 1);
    // A user with no room for another thread or process.
    rlimit limit;
    getrlimit(RLIMIT_NPROC, &limit);
    rlimit none = {0, limit.rlim_max};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) return 3;
    if (setgid(65534) != 0 || setuid(65534) != 0) return 4;
    // Under an emulator the libraries come from its sysroot, which may lie
    // in a directory of root's own (a checkout in a private directory).
    const char* sysroot = getenv("QEMU_LD_PREFIX");
    if (sysroot && access(sysroot, X_OK) != 0) return kUnreachable;
    prctl(PR_SET_DUMPABLE, 1);  // keeps /proc/self/task readable after setuid
    SetPrintToConsole(0);
    X11Functions* table = LoadX11(1);
    printf("table %d console %d dispatch %d library %d display %d shell %d threads %d\n",
           table != nullptr, GetPrintToConsole(), dispatch, libgui != nullptr,
           display != nullptr, appshell != nullptr, ThreadCount());
    setrlimit(RLIMIT_NPROC, &limit);
    bool again = LoadX11(1) != nullptr;
    printf("again %d threads %d\n", again, ThreadCount());
    return 0;
  }, ChildOutput::kMerged);
  int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status << " " << child.output;
  if (WEXITSTATUS(status) == kUnreachable)
    GTEST_SKIP() << "an ordinary user cannot reach the emulator's sysroot";
  EXPECT_EQ(WEXITSTATUS(status), 0) << child.output;
  EXPECT_EQ(child.output,
            "table 0 console 1 dispatch 0 library 0 display 0 shell 0 threads 1\n"
            "again 1 threads 2\n");
}

// A locale that the C library has but Xlib does not know is replaced by "C"
// before the toolkit starts.
TEST_F(LoadX11Test, LocaleUnknownToXlibBecomesC) {
  ScopedTempDir locales;
  const char* dir = locales.path().c_str();
  std::string make = std::string(kLocaledef) + " -c -i en_US -f UTF-8 " + dir +
                     "/qq_QQ.UTF-8 >/dev/null 2>&1";
  int made = system(make.c_str());
  ASSERT_TRUE(WIFEXITED(made) && WEXITSTATUS(made) <= 1) << "localedef failed";
  std::string out = OutputOfPassingChild([&] {
    setenv("DISPLAY", server.name.c_str(), 1);
    setenv("LOCPATH", dir, 1);
    setenv("LC_ALL", "qq_QQ.UTF-8", 1);
    printf("before %s\n", setlocale(LC_ALL, ""));
    GetLocale();
    X11Functions* table = LoadX11(1);
    printf("table %d locale %s tag %s\n", table != nullptr, setlocale(LC_ALL, nullptr),
           GetLocale());
    return 0;
  });
  EXPECT_EQ(out, "before qq_QQ.UTF-8\ntable 1 locale C tag en\n");
}

// The server goes away while the status window is up: the event thread's
// next pass finds the broken connection, the handler switches output to the
// terminal, and Xlib ends the process.
TEST_F(LoadX11Test, LostDisplaySwitchesToTheTerminalAndEnds) {
  Child child = StartChild([&] {
    setenv("DISPLAY", server.name.c_str(), 1);
    // A write into the broken connection would otherwise end the child with
    // SIGPIPE before Xlib reports the loss.
    signal(SIGPIPE, SIG_IGN);
    SetPrintToConsole(0);
    atexit([] { statusf("console %d after the display went away\n", GetPrintToConsole()); });
    statusf("shown in the window\n");
    printf("ready\n");
    for (;;) pause();
    return 0;
  }, ChildOutput::kMerged);
  ASSERT_TRUE(child.WaitFor("ready\n")) << child.output;
  ASSERT_NE(WaitForWindow(server.name, "Status_popup"), "");
  server.Stop();
  int status = child.Wait();
  EXPECT_EQ(child.output, "ready\nconsole 1 after the display went away\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
}
}  // namespace
