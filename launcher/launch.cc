// The launch sequence from start to exit.
#include "launcher/launch.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "archive/zip.h"
#include "base/alloc.h"
#include "base/signals.h"
#include "host/cleanup.h"
#include "host/elf_image.h"
#include "host/leftovers.h"
#include "host/lock.h"
#include "host/paths.h"
#include "host/signal_handlers.h"
#include "host/tmpdir.h"
#include "host/umask.h"
#include "launcher/app.h"
#include "launcher/args.h"
#include "launcher/options.h"
#include "launcher/profile_check.h"
#include "launcher/verbs.h"
#include "messages/locale.h"
#include "profile/profile.h"
#include "runtime/discovery.h"
#include "runtime/java_launch.h"
#include "runtime/version.h"
#include "ui/output.h"
#include "ui/report.h"

namespace {
// Room the payload needs beyond its own bytes.
constexpr int64_t kSpareBytes = 100000;
// mkdtemp draws many names itself; a failure that outlasts this many calls is
// not a name clash.
constexpr int kWorkdirAttempts = 10;
// Installer status asking for the upgrade script.
constexpr int kUpgradeStatus = 10;

// The directory under which the work directory lives (absolute), and its name
// as the user typed it, for the messages.
struct TempDir {
  const char* path;
  const char* shown;
};

struct SignalRoute {
  int sig;
  void (*handler)(int);
};

// The three ignored signals stay ignored in the children; the handled ones
// return to their default there.
const SignalRoute kSignalRoutes[] = {
    {SIGHUP, SIG_IGN},
    {SIGPWR, SIG_IGN},
    {SIGWINCH, SIG_IGN},
    {SIGALRM, HandleSignalAndExit},
    {SIGINT, HandleSignalAndExit},
    {SIGPOLL, HandleSignalAndExit},
    {SIGTERM, HandleSignalAndExit},
    {SIGVTALRM, HandleSignalAndExit},
    {SIGABRT, HandleSignalAndAbort},
    {SIGBUS, HandleSignalAndAbort},
    {SIGFPE, HandleSignalAndAbort},
    {SIGILL, HandleSignalAndAbort},
    {SIGPIPE, HandleSignalAndAbort},
    {SIGQUIT, HandleSignalAndAbort},
    {SIGSEGV, HandleSignalAndAbort},
};

void ReportNoTempDir(const char* shown) {
  ReportError("no_writable_system_tmpdir", shown);
  ReportError("no_writable_system_tmpdir_usage", progname);
}

// Makes workdir a fresh private directory under dir, named after the start
// of progname. Removing leftovers, the ones earlier runs left go first, and
// the new one is marked as held.
bool CreateWorkDirectory(const char* dir) {
  char* prefix = WorkDirPrefix(progname);
  bool removeLeftovers = IsOn(CurrentProfile().removeLeftovers);
  if (removeLeftovers) SweepLeftoverWorkDirectories(dir, prefix);
  bool made = false;
  for (int attempt = 0; attempt < kWorkdirAttempts && !made; attempt++) {
    char* name = StrPrintf("%s/%sXXXXXX", dir, prefix);
    {
      // A signal between the creation and the assignment would leave the
      // directory behind; workdir never names a directory not yet made. (The
      // handlers hand a signal taken by the event thread on to this thread.)
      AllSignalsBlocked blocked;
      made = mkdtemp(name) != nullptr;
      if (made) workdir = name;
    }
    if (!made) free(name);
  }
  free(prefix);
  // A directory left unmarked is never swept; the run goes on.
  if (made && removeLeftovers) MarkWorkDirectory(workdir);
  return made;
}

// Whether the executable carries something behind its own image that does
// not open as an archive: a damaged installer, never a bare launcher beside
// an unpacked payload. Reported.
bool IsDamagedInstaller() {
  if (!HasBytesBehindImage(execname)) return false;
  ReportError("corrupted_zip_file", execname);
  return true;
}

// The uncompressed size of the payload in *size; false when the executable
// carries none. *reserved tells whether it holds a name the launcher keeps
// for itself.
bool ReadPayloadSize(int64_t* size, bool* reserved) {
  int code;
  ZipArchive* zip = zipOpen(execname, &code);
  if (!zip) return false;
  *size = zipSizeOfEntries(zip);
  // Extracted, the marker's name would replace this run's mark, or stand
  // for one in a run that makes none.
  *reserved = zipHoldsPath(zip, kWorkDirMarker);
  zipClose(zip);
  return true;
}

// The payload will be extracted into the work directory, which becomes the
// application home.
void MakeWorkDirectoryTheHome() {
  free(applicationHome);
  applicationHome = StrDup(workdir);
}

// Checks that the work directory's file system holds required bytes.
bool CheckFreeSpace(int64_t required, const TempDir& temp) {
  struct statvfs fs;
  if (statvfs(workdir, &fs) != 0) {
    // Too large to report: the file system certainly has room.
    if (errno == EOVERFLOW) return true;
    ReportNoTempDir(temp.shown);
    return false;
  }
  uint64_t available = static_cast<uint64_t>(fs.f_frsize) * fs.f_bavail;
  if (static_cast<uint64_t>(required) <= available) return true;
  char requiredText[32], availableText[32];
  snprintf(requiredText, sizeof requiredText, "%lli", static_cast<long long>(required));
  snprintf(availableText, sizeof availableText, "%lli", static_cast<long long>(available));
  ReportError("no_space_system_tmpdir", temp.shown, requiredText, availableText);
  ReportError("no_writable_system_tmpdir_usage", progname);
  return false;
}

// What the payload's tree asks of the directory it is extracted under.
struct PayloadNeeds {
  bool runsPrograms;  // it carries a runtime, which runs from there
  ZipNameLengths names;
};

PayloadNeeds ReadPayloadNeeds() {
  PayloadNeeds needs = {false, {0, 0}};
  int code;
  ZipArchive* zip = zipOpen(execname, &code);
  if (!zip) return needs;
  needs.runsPrograms = CarriesRuntime(zip);
  needs.names = zipNameLengths(zip);
  zipClose(zip);
  return needs;
}

// Why a directory cannot take the work directory and the payload's tree.
enum class Unfit { kNone, kUnreadable, kNoExec, kTooLong };

Unfit JudgeTempDir(const char* dir, const PayloadNeeds& needs) {
  DirLimits limits;
  if (!ReadDirLimits(dir, &limits)) return Unfit::kUnreadable;
  if (needs.runsPrograms && !limits.runsPrograms) return Unfit::kNoExec;
  char* prefix = WorkDirPrefix(progname);
  // dir/prefixXXXXXX/name and its terminating NUL, as CreateWorkDirectory and
  // the extraction form them.
  size_t longestPath = strlen(dir) + 1 + strlen(prefix) + 6 + 1 + needs.names.name + 1;
  free(prefix);
  if (longestPath > PATH_MAX || needs.names.component > limits.nameMax) return Unfit::kTooLong;
  return Unfit::kNone;
}

void ReportUnfit(Unfit unfit, const char* shown) {
  if (unfit == Unfit::kNoExec) ReportError("tmpdir_noexec", shown);
  else if (unfit == Unfit::kTooLong) ReportError("tmpdir_too_long", shown);
  else ReportError("no_writable_system_tmpdir", shown);
  ReportError("no_writable_system_tmpdir_usage", progname);
}

// The first of the places TempDirCandidate names that is accepted as a
// temporary directory and can take the payload's tree, made tmpdir; when
// none serves, the first place's reason is reported (the one the user would
// have expected to be used) and false returned.
bool FallBackToUsableTempDir(const PayloadNeeds& needs, TempDir* temp) {
  char* first = nullptr;
  Unfit firstUnfit = Unfit::kUnreadable;
  bool chosen = false;
  for (int i = 0; i < kTempDirCandidates && !chosen; i++) {
    char* candidate = TempDirCandidate(i);
    if (!candidate) continue;
    MakeMissingTempDirCandidate(i, candidate);
    Unfit unfit = Unfit::kUnreadable;
    if (TrySetTempDir(candidate) == TempDirVerdict::kAccepted) unfit = JudgeTempDir(tmpdir, needs);
    chosen = unfit == Unfit::kNone;
    if (!first) {
      first = candidate;
      firstUnfit = unfit;
    } else {
      free(candidate);
    }
  }
  if (chosen) temp->path = temp->shown = tmpdir;
  else ReportUnfit(firstUnfit, first ? first : "/var/tmp/");
  free(first);
  return chosen;
}

// Chooses the temporary directory before anything is made in it: a -tmpdir
// the user gave must serve as it is (a different place would surprise
// them); otherwise the first usable place is taken. False when the run must
// end (reported).
bool ChooseUsableTempDir(const char* tmpdirText, TempDir* temp) {
  PayloadNeeds needs = ReadPayloadNeeds();
  if (!tmpdirText) return FallBackToUsableTempDir(needs, temp);
  temp->path = GetTempDir();
  temp->shown = tmpdirText;
  Unfit unfit = JudgeTempDir(temp->path, needs);
  if (unfit == Unfit::kNone) return true;
  ReportUnfit(unfit, temp->shown);
  return false;
}

// Steps from the work directory to the free-space check; false when the run
// must end (reported).
bool StageWorkDirectory(const char* tmpdirText, TempDir* temp) {
  ShowStatus("checking_disk_space");
  if (IsOn(CurrentProfile().usableTmpdir)) {
    if (!ChooseUsableTempDir(tmpdirText, temp)) return false;
  } else {
    // After an accepted -tmpdir this is its absolute form.
    temp->path = GetTempDir();
    // The directory tried and refused when none was accepted.
    temp->shown = tmpdirText ? tmpdirText : temp->path ? temp->path : "/var/tmp/";
  }
  if (!temp->path || !CreateWorkDirectory(temp->path)) {
    ReportNoTempDir(temp->shown);
    return false;
  }
  int64_t payload = 0;
  bool reserved = false;
  if (ReadPayloadSize(&payload, &reserved)) MakeWorkDirectoryTheHome();
  else if (IsDamagedInstaller()) return false;
  // Refused before anything is extracted: no installer the tool makes
  // holds it.
  if (reserved) {
    ReportError("corrupted_zip_file", execname);
    return false;
  }
  return CheckFreeSpace(payload + kSpareBytes, *temp);
}

}  // namespace

void ReportExtractionFailure(const UnzipOutcome& outcome) {
  if (outcome.end != UnzipEnd::kWriteFailed) {
    ReportError("corrupted_zip_file", execname);
    return;
  }
  ReportError("no_write_file", outcome.path.c_str(), strerror(outcome.error));
  ReportError("no_writable_system_tmpdir_usage", progname);
}

namespace {

void ReportNoJava() {
  const char* max = GetJavaMaxVersion();
  const char* url = CurrentProfile().downloadUrl.c_str();
  if (max)
    ReportError("no_find_java_range_usage", GetJavaMinVersion(), max, url, progname);
  else
    ReportError("no_find_java_usage", GetMinimumJavaVersionText(), url, progname);
}

// The runtime named on the command line, or null with the reason reported:
// no runtime there, or the version it reports. Modern discovery never puts
// another runtime in its place: the user asked for this one.
char* ChooseNamedRuntime(const char* jreDir) {
  char* home = GetJREPath(jreDir);
  char* version = home ? ReadJREVersion(home) : nullptr;
  if (version && AcceptVersion(home, version)) {
    free(version);
    return home;
  }
  free(home);
  if (version) ReportError("refused_specified_java", jreDir, version);
  else ReportError("no_find_specified_java", jreDir);
  free(version);
  ReportNoJava();
  return nullptr;
}

}  // namespace

char* ChooseRuntime(const char* jreDir, const UnzipOptions& unzip) {
  ShowStatus("checking_java");
  if (jreDir && IsOn(CurrentProfile().modernDiscovery)) return ChooseNamedRuntime(jreDir);
  char* home = jreDir ? GetJREPath(jreDir) : nullptr;
  if (home) {
    char* version = CheckJREVersion(home);
    if (!version) {
      free(home);
      home = nullptr;
    }
    free(version);
  }
  if (!home) home = GetPublicJREPath(unzip);
  if (home && IsUnrunnablePayloadRuntime(home)) {
    free(home);
    home = nullptr;
  }
  if (home) return home;
  UnzipOutcome payload = GetPayloadRuntimeOutcome();
  if (payload.end != UnzipEnd::kExtracted) {
    ReportExtractionFailure(payload);
    return nullptr;
  }
  // A payload runtime passed over, or the default search's choice, that this
  // system's C library cannot run: that is the reason, not a missing Java.
  const char* glibc = PayloadGlibcShortfall();
  if (jreDir) ReportError("no_find_specified_java", jreDir);
  else if (glibc) ReportError("runtime_needs_glibc", glibc, RunningGlibcVersion());
  else ReportError("no_find_java");
  ReportNoJava();
  return nullptr;
}

namespace {

// Extracts the payload into the work directory as unzip allows; an
// executable without one has nothing to extract.
bool ExtractPayload(const UnzipOptions& unzip) {
  int code;
  ZipArchive* zip = zipOpen(execname, &code);
  if (!zip) return !IsDamagedInstaller();
  ShowStatus("unzipping_files");
  UnzipOutcome outcome = UnzipWith(zip, workdir, nullptr, unzip);
  bool done = outcome.end == UnzipEnd::kExtracted;
  if (!done) ReportExtractionFailure(outcome);
  zipClose(zip);
  return done;
}

// Runs the upgrade script the installer left in dir, then removes it.
void RunUpgradeScript(const char* dir) {
  char* script = Resolve(dir, "UpgradeInvoker.sh");
  InvokeUpgradeTool(script);
  remove(script);
  free(script);
}

// From the work directory to the installer's end, both extractions as unzip
// allows; the exit status. startDir: the directory the launcher was started
// in, or null.
int Run(const char* jreDir, const char* tmpdirText, char console, const UnzipOptions& unzip, int argc,
        char** argv, const char* startDir) {
  TempDir temp;
  char* runtimeHome = nullptr;
  {
    // Every step until the extraction opens the executable by its path and
    // shares this record: the index is read and checked once, not per step.
    int code;
    std::unique_ptr<ZipArchive, decltype(&zipClose)> payload(zipOpen(execname, &code), zipClose);
    // The extraction of the payload's rest, when the runtime found no use
    // for it, goes before the run ends: nothing of it is left behind.
    struct AheadDropper {
      ~AheadDropper() { DropUnzipAhead(); }
    } dropper;
    if (!StageWorkDirectory(tmpdirText, &temp)) return 1;
    runtimeHome = ChooseRuntime(jreDir, unzip);
    if (!runtimeHome) return 1;
    if (!ExtractPayload(unzip)) return 1;
  }
  // An application runs where its user started it.
  bool application = CurrentProfile().application;
  if (application) AppendApplicationOptions(workdir, runtimeHome);
  if (!application && !AppendLauncherOptions(workdir, temp.path, runtimeHome, startDir)) {
    ReportError("no_find_exec_dir");
    return 1;
  }
  if (!application && chdir(applicationHome) != 0) {
    ReportError("no_set_specified_working_dir", applicationHome);
    return 1;
  }
  if (console) SetPrintToConsole(1);
  ShowStatus("executing_java");
  int status = ExecuteJava(runtimeHome, numOptions, options, argc, argv);
  if (status == kUpgradeStatus && !application) RunUpgradeScript(temp.path);
  doCleanup = 1;
  PerformCleanup();
  return status;
}
// An application steps aside: no status line, no options of its own, every
// argument its own; from the cache, else from a work directory that goes at
// the end.
int RunApplication(int argc, char** argv, const UnzipOptions& unzip, const char* startDir) {
  SetQuietStatus(1);
  int status = 1;
  if (RunFromCache(argc, argv, unzip, &status)) return status;
  status = Run(nullptr, nullptr, 1, unzip, argc, argv, startDir);
  if (workdir) PerformCleanup();
  return status;
}

// Whether sig was ignored when the launcher started.
bool IsIgnored(int sig) {
  struct sigaction current;
  return sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}
}  // namespace

void InstallSignalHandlers(bool application) {
  // The handlers must find everything they need already in place.
  PrepareCleanup();
  SetStopWriters(StopUnzipWorkers);
  // An application's status is Java's, a signal passed on to it included.
  SetJavaStatusOnExit(application);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  sigfillset(&action.sa_mask);
  action.sa_flags = 0;
  for (const SignalRoute& route : kSignalRoutes) {
    // An application's Java takes the terminal's signals as they came: what
    // is ignored here stays ignored across its exec. A hangup while its
    // tree is made removes the tree.
    void (*handler)(int) = route.handler;
    if (application && handler == SIG_IGN) {
      if (route.sig != SIGHUP || IsIgnored(SIGHUP)) continue;
      handler = HandleSignalAndExit;
    }
    action.sa_handler = handler;
    sigaction(route.sig, &action, nullptr);
  }
  // An ignored SIGCHLD, inherited from whoever started us, has the kernel
  // reap every child at once: no wait would see the version test's or the
  // installer's status, and the installer's Java would inherit it too.
  action.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &action, nullptr);
}

int LaunchMain(int argc, char** argv) {
  // Before the lock file, the first thing the launcher makes.
  KeepOwnerBits();
  // Read before anything can change it; null when it has gone (deleted).
  std::unique_ptr<char, decltype(&free)> startDir(GetWorkingDirectory(), free);
  execname = LocateExecutable(argc > 0 ? argv[0] : nullptr);
  if (!execname) {
    ReportError("no_resolve_exec_path");
    return 1;
  }
  // Everything after this asks the profile, the lock's title first.
  if (!LoadProfile() || !CheckProfile(CurrentProfile())) {
    ReportError("corrupted_zip_file", execname);
    return 1;
  }
  // The verbs tell of the payload before the launcher makes or locks
  // anything.
  int verbStatus;
  if (RunSetupVerb(argc - 1, argv + 1, &verbStatus)) return verbStatus;
  // Both extractions, the runtime's and the payload's, follow the profile.
  UnzipOptions unzip;
  unzip.recordedModes = CurrentProfile().fileModes;
  // The rest of the payload is written while the runtime is judged.
  unzip.restAhead = true;
  // Many instances of an application may run at once.
  bool application = CurrentProfile().application;
  if (!application) ExitIfNotOnlyInstance();
  char* slash = _strrchr(execname, '/');
  progname = slash ? slash + 1 : execname;
  argc--;
  argv++;
  InstallSignalHandlers(application);
  if (application) return RunApplication(argc, argv, unzip, startDir.get());

  char* jreDir = nullptr;
  char* tmpdirText = nullptr;
  char console = 0;
  int status = 1;
  if (!ParseArguments(&argc, &argv, &jreDir, &tmpdirText, &console, &status)) return status;
  status = Run(jreDir, tmpdirText, console, unzip, argc, argv, startDir.get());
  // Only a run that failed after making its work directory still has it.
  if (workdir && IsOn(CurrentProfile().removeLeftovers)) PerformCleanup();
  return status;
}
