// Running the installer in a Java child process, and the upgrade script it
// may leave behind.
#include "runtime/java_launch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/alloc.h"
#include "host/paths.h"
#include "host/signal_handlers.h"
#include "messages/catalog.h"
#include "profile/profile.h"
#include "runtime/child.h"
#include "runtime/pipe.h"
#include "ui/output.h"
#include "ui/report.h"
#include "ui/window.h"

extern char** environ;

namespace {

char* bundledLibPath = nullptr;  // "<application home>/package", once formed

const char kLibraryVariable[] = "LD_LIBRARY_PATH=";

// "LD_LIBRARY_PATH=" with the payload's package directory in front of the
// current value: a new text.
char* ComposeLibraryPath() {
  const char* lib = GetBundledLibraryPath();
  const char* old = getenv("LD_LIBRARY_PATH");
  char* entry = StrPrintf("%s%s%s%s%s", kLibraryVariable, lib ? lib : "", lib ? ":" : "",
                          old ? old : "", old ? ":" : "");
  size_t len = strlen(entry);
  if (entry[len - 1] == ':') entry[len - 1] = '\0';
  return entry;
}

// The launcher's environment with libraryEntry in place of any
// LD_LIBRARY_PATH; the array is new, its texts are borrowed.
char** ComposeEnvironment(char* libraryEntry) {
  size_t count = 0;
  while (environ[count]) count++;
  auto** env = static_cast<char**>(MemAlloc((count + 2) * sizeof(char*)));
  size_t used = 0;
  for (size_t i = 0; i < count; i++)
    if (strncmp(environ[i], kLibraryVariable, sizeof kLibraryVariable - 1) != 0)
      env[used++] = environ[i];
  env[used++] = libraryEntry;
  env[used] = nullptr;
  return env;
}

// java, the option texts, the main class (or -m and the main module), the
// installer arguments, null.
char** ComposeArguments(char* java, int optionCount, JavaOption* optionList, int numArgs,
                        char** args) {
  auto** argv = static_cast<char**>(MemAlloc((optionCount + numArgs + 4) * sizeof(char*)));
  int n = 0;
  argv[n++] = java;
  for (int i = 0; i < optionCount; i++) argv[n++] = optionList[i].text;
  static char moduleOption[] = "-m";
  if (const char* module = GetJavaMainModule()) {
    argv[n++] = moduleOption;
    argv[n++] = const_cast<char*>(module);
  } else {
    argv[n++] = const_cast<char*>(GetJavaClassName());
  }
  for (int i = 0; i < numArgs; i++) argv[n++] = args[i];
  argv[n] = nullptr;
  return argv;
}

// Sleeps the whole period even when signals cut it short.
void SleepFully(int seconds) {
  timespec left = {seconds, 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Milliseconds from now to deadline (on the monotonic clock), 0 once past.
long MillisecondsUntil(const timespec& deadline) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long ms = (deadline.tv_sec - now.tv_sec) * 1000L + (deadline.tv_nsec - now.tv_nsec) / 1000000L;
  return ms > 0 ? ms : 0;
}

// Sleeps until pid may have ended, ms milliseconds at most: a process
// descriptor wakes the sleep when it ends; without one (an older kernel, an
// emulator) the sleep is a short step.
void SleepWhileRunning(int pidfd, long ms) {
  constexpr long kStepMs = 10;
  if (pidfd >= 0) {
    struct pollfd ended = {pidfd, POLLIN, 0};
    poll(&ended, 1, int(ms));  // an hour at most
    return;
  }
  timespec step = {0, (ms < kStepMs ? ms : kStepMs) * 1000000L};
  nanosleep(&step, nullptr);
}

// Waits seconds at most for pid to end, leaving it unreaped: as
// ChildHasEnded, 0 while pid still runs.
int WaitAtMost(pid_t pid, int seconds) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += seconds;
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));  // close-on-exec
  int ended;
  for (;;) {
    ended = ChildHasEnded(pid);
    long left = MillisecondsUntil(deadline);
    if (ended != 0 || left == 0) break;
    SleepWhileRunning(pidfd, left);
  }
  if (pidfd >= 0) close(pidfd);
  return ended;
}

// The exit code in a wait's status, or -1 when the wait failed or a signal
// ended the child.
int ExitCodeOf(pid_t waited, pid_t pid, int status) {
  if (waited != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Waits for pid: its exit code, or -1 when the wait fails or a signal
// ended it.
int WaitForExitCode(pid_t pid) {
  int status = 0;
  pid_t waited = WaitForChild(pid, &status);  // before status is read
  return ExitCodeOf(waited, pid, status);
}

// Reads the errno that the child wrote when its exec failed: 0 at end of
// file, which the exec gives by closing the child's copy of the write end.
int ReadExecError(int fd) {
  int error = 0;
  ssize_t n;
  while ((n = read(fd, &error, sizeof error)) < 0 && errno == EINTR) {
  }
  return n == sizeof error ? error : 0;
}

// Starts java in a child; everything it needs is made beforehand, as a
// child of a threaded process may only make async-signal-safe calls. Sets
// *execError to the errno of a failed exec, else 0.
pid_t StartJava(char* const* argv, int* execError) {
  *execError = 0;
  char* libraryEntry = ComposeLibraryPath();
  char** env = ComposeEnvironment(libraryEntry);
  char* aborted = GetLocalizedMessage("java_aborted");
  // Close-on-exec: the exec closes it, a failed exec writes its errno there.
  Pipe channel;
  int reported = pipe2(channel.fds, O_CLOEXEC) == 0;
  // The exit handler lets a running Java end before its files go.
  pid_t pid = ForkChild(SetJavaChild);
  if (pid == 0) {
    execve(argv[0], argv, env);
    int error = errno;  // before the writes change it
    ssize_t ignored = write(STDERR_FILENO, aborted, strlen(aborted));
    // After the message, so that the parent's reason follows it.
    if (reported) ignored = write(channel.fds[1], &error, sizeof error);
    (void)ignored;
    _exit(1);
  }
  free(aborted);
  free(env);
  free(libraryEntry);
  if (pid > 0 && reported) {
    channel.CloseWriteEnd();
    *execError = ReadExecError(channel.fds[0]);
  }
  return pid;
}

// Says why java could not be started from java: with the reviewed texts
// only, the classic output being the child's java_aborted alone.
void ReportExecFailure(const char* java, int error) {
  if (!IsModernTexts()) return;
  if (error == E2BIG) {
    char* reason = GetLocalizedMessage("java_command_too_long");
    ReportError("java_exec_failed", java, reason);
    free(reason);
    return;
  }
  ReportError("java_exec_failed", java, strerror(error));
}

// The class file of a binary name: "com/acme/Main.class" for com.acme.Main.
char* ClassFileName(const char* binaryName) {
  char* file = StrPrintf("%s.class", binaryName);
  for (char* c = file; *c; c++)
    if (*c == '.') *c = '/';
  file[strlen(file) - 6] = '.';
  return file;
}

// Whether home + element (a directory, "" for the home itself, else
// beginning with "/") holds file, readable by the real user.
int IsReadableIn(const char* home, const char* element, const char* file) {
  char* path = StrPrintf("%s%s/%s", home, element, file);
  int readable = access(path, R_OK) == 0;
  free(path);
  return readable;
}

// Whether home + element is a regular file readable by the real user.
int IsReadableFile(const char* home, const char* element) {
  char* path = StrPrintf("%s%s", home, element);
  struct stat st;
  int readable = stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, R_OK) == 0;
  free(path);
  return readable;
}

}  // namespace

int CheckJavaClassFile() {
  const char* home = GetApplicationHome();
  if (!home) return 0;
  char* file = ClassFileName(GetJavaClassName());
  int found = IsReadableIn(home, "", file);
  // A class the product names may also lie in a class-path directory, or in
  // a jar, which this launcher does not open: the installer tool found it in
  // one of them (a main module's, in a module-path one).
  const char* module = GetJavaMainModule();
  const std::vector<std::string>& elements =
      module ? GetJavaModulePathElements() : GetJavaClasspathElements();
  size_t count = CurrentProfile().mainClass.empty() && !module ? 0 : elements.size();
  for (size_t i = 0; i < count && !found; i++) {
    const char* element = elements[i].c_str();
    found = IsReadableIn(home, element, file) || IsReadableFile(home, element);
  }
  free(file);
  return found;
}

void ResetJavaLaunch() {
  free(bundledLibPath);
  bundledLibPath = nullptr;
}

const char* GetBundledLibraryPath() {
  if (bundledLibPath) return bundledLibPath;
  const char* home = GetApplicationHome();
  if (home) bundledLibPath = Resolve(home, "package");
  return bundledLibPath;
}

int ExecuteJava(const char* home, int optionCount, JavaOption* optionList, int numArgs,
                char** args) {
  int windowMode = !printToConsole;
  if (!CheckJavaClassFile()) {
    char* key = GetMessageKeyPrefix("no_files");
    ReportError(key);
    free(key);
    return 1;
  }
  char* java = Resolve(home, "bin/java");
  if (!IsExecutable(java)) {
    free(java);
    ReportError("java_aborted");
    return 1;
  }
  char** argv = ComposeArguments(java, optionCount, optionList, numArgs, args);
  int execError;
  pid_t pid = StartJava(argv, &execError);
  free(argv);
  if (execError) ReportExecFailure(java, execError);
  free(java);
  if (pid < 0) {
    ReportError("java_aborted");
    return 1;
  }
  // The status window stays up while Java starts; when it is to end with
  // Java, a Java that has ended is passed on at once.
  int ended = 0;
  const Profile& profile = CurrentProfile();
  // An application has no status window to keep up.
  int grace = profile.application ? 0 : profile.graceSeconds;
  if (IsOn(profile.endWithJava))
    ended = WaitAtMost(pid, grace);
  else
    SleepFully(grace);
  if (windowMode) CloseStatusWindow();
  if (ended == 0) WaitUntilEnded(pid);
  SetJavaChild(0);  // Java has ended; before the reap frees its pid
  int code = WaitForExitCode(pid);
  return code < 0 ? 1 : code;
}

void ExecJava(const char* home, int optionCount, JavaOption* optionList, int numArgs, char** args) {
  char* java = Resolve(home, "bin/java");
  char** argv = ComposeArguments(java, optionCount, optionList, numArgs, args);
  char* libraryEntry = ComposeLibraryPath();
  char** env = ComposeEnvironment(libraryEntry);
  fflush(nullptr);
  execve(java, argv, env);
  free(env);
  free(libraryEntry);
  free(argv);
  free(java);
}

int InvokeUpgradeTool(const char* path) {
  // The file itself, not what a link planted beside it points to.
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return -1;
  static char* const emptyEnvironment[] = {nullptr};
  char* script = StrDup(path);
  char* argv[] = {script, nullptr};
  pid_t pid = ForkChild();
  if (pid == 0) {
    execve(script, argv, emptyEnvironment);
    _exit(127);
  }
  free(script);
  if (pid < 0) return -1;
  return WaitForExitCode(pid);
}
