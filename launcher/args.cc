// The command line: options, mode choice and the installer arguments.
#include "launcher/args.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "host/signal_handlers.h"
#include "host/paths.h"
#include "host/tmpdir.h"
#include "launcher/options.h"
#include "messages/catalog.h"
#include "profile/profile.h"
#include "ui/output.h"
#include "ui/report.h"
#include "ui/x11.h"

char* progname = nullptr;

namespace {
// The most installer arguments any mix of options yields.
constexpr int kMaxInstallerArgs = 8;

// What the options asked for, gathered before the mode is chosen.
struct Request {
  bool console = false;
  bool silent = false;
  bool saveState = false;
  char* stateFile = nullptr;  // shared by -silent and -savestate
  char** passed = nullptr;    // the arguments after "--", borrowed from the command line
  int passedCount = 0;
};

// Where a reading of the options stopped: the message and its argument; a
// null key for a help request. The usage text follows either way.
struct Stop {
  const char* key;
  const char* arg;
};

// Launchers with a version range follow today's command-line habits:
// "--help" asks for help too, help goes to standard output, and the usage
// names "--" when the profile passes on what follows it.
bool FollowsTodaysHabits() { return GetJavaMinVersion() != nullptr; }

bool IsHelpRequest(const char* arg) {
  if (strcmp(arg, "-help") == 0 || strcmp(arg, "-h") == 0) return true;
  return FollowsTodaysHabits() && strcmp(arg, "--help") == 0;
}

// Adds the lines of key to *usage.
void AppendUsage(char** usage, const char* key) {
  char* more = GetLocalizedMessage(key);
  char* whole = StrPrintf("%s%s", *usage, more);
  free(more);
  free(*usage);
  *usage = whole;
}

// The usage text, after an error on standard error; for a help request of
// today's launchers on standard output.
void ShowUsage(bool help) {
  char* usage = GetLocalizedMessage(CurrentProfile().uninstaller ? "uninstallusage" : "installusage");
  // One text, so that a window shows it in one box; the added lines have
  // no placeholders.
  if (FollowsTodaysHabits()) AppendUsage(&usage, "verbs_usage");
  if (FollowsTodaysHabits() && CurrentProfile().passArguments) AppendUsage(&usage, "pass_arguments_usage");
  _fprintf(help && FollowsTodaysHabits() ? stdout : stderr, usage, progname,
           GetMinimumJavaVersionText());
  free(usage);
}

// Replaces *text with a copy of value.
void ReplaceText(char** text, const char* value) {
  free(*text);
  *text = StrDup(value);
}

// Options that only raise a flag for the Java option list.
struct FlagOption {
  const char* name;
  unsigned char* flag;
};
const FlagOption kFlagOptions[] = {
    {"-debug", &isDebug},
    {"-noportcheck", &noPortVerification},
    {"-nodomain", &noDomainCreation},
    {"-passwordvisible", &visiblePassword},
    {"-id", &printWizardID},
};

const char kHeadless[] = "-Djava.awt.headless=true";

// Raises the flag of a flag option; false when arg is none.
bool RaiseFlag(const char* arg) {
  for (const FlagOption& option : kFlagOptions) {
    if (strcmp(arg, option.name) != 0) continue;
    *option.flag = 1;
    return true;
  }
  return false;
}

// The value that follows the option at argv[*i], moving *i onto it; null,
// with missingKey in *stop, when the command line ends first.
const char* TakeValue(int argc, char** argv, int* i, const char* missingKey, Stop* stop) {
  if (*i + 1 >= argc) {
    *stop = {missingKey, argv[*i]};
    return nullptr;
  }
  return argv[++*i];
}

// Reads the option at argv[*i] (and its value) into request and the
// outputs; false when the reading stops there, with the reason in *stop.
bool ReadOption(int argc, char** argv, int* i, Request* request, char** jreDir, char** tmpdirText,
                Stop* stop) {
  const char* arg = argv[*i];
  const char* value = nullptr;
  if (RaiseFlag(arg)) return true;
  if (IsHelpRequest(arg)) {
    *stop = {nullptr, nullptr};
    return false;
  }
  if (strcmp(arg, "-console") == 0) {
    AppendJavaOption(StrDup(kHeadless));
    request->console = true;
    return true;
  }
  if (strcmp(arg, "-silent") == 0) {
    if (IsStateFileRequired()) {
      if (!(value = TakeValue(argc, argv, i, "missing_file_name", stop))) return false;
      ReplaceText(&request->stateFile, value);
    }
    AppendJavaOption(StrDup(kHeadless));
    request->silent = true;
    return true;
  }
  if (strcmp(arg, "-savestate") == 0) {
    if (!(value = TakeValue(argc, argv, i, "missing_file_name", stop))) return false;
    ReplaceText(&request->stateFile, value);
    request->saveState = true;
    return true;
  }
  if (strcmp(arg, "-javahome") == 0) {
    if (!(value = TakeValue(argc, argv, i, "missing_jvm_dir", stop))) return false;
    ReplaceText(jreDir, value);
    return true;
  }
  if (strcmp(arg, "-tmpdir") == 0) {
    if (!(value = TakeValue(argc, argv, i, "missing_writable_dir", stop))) return false;
    TempDirVerdict verdict = TrySetTempDir(value);
    if (verdict != TempDirVerdict::kAccepted) {
      *stop = {verdict == TempDirVerdict::kOthersControl ? "unsafe_tmpdir" : "no_writable_dir", value};
      return false;
    }
    ReplaceText(tmpdirText, value);
    return true;
  }
  *stop = {"no_valid_arg", arg};
  return false;
}

// Whether argv[i] ends the options, for a profile that passes on what
// follows. Only where an option may stand: an option's value is taken
// whatever it looks like, "--" included.
bool EndsOptions(char** argv, int i) {
  return CurrentProfile().passArguments && strcmp(argv[i], "--") == 0;
}

// Reads every option; false when the reading stopped early, with the reason
// in *stop.
bool ReadOptions(int argc, char** argv, Request* request, char** jreDir, char** tmpdirText,
                 Stop* stop) {
  for (int i = 0; i < argc; i++) {
    if (EndsOptions(argv, i)) {
      request->passed = argv + i + 1;
      request->passedCount = argc - i - 1;
      return true;
    }
    if (!ReadOption(argc, argv, &i, request, jreDir, tmpdirText, stop)) return false;
  }
  return true;
}

// Makes a typed *path absolute; when the working directory cannot be had,
// it stays as typed. The empty value names the working directory too: left
// empty, it would lead to paths under "/".
void MakeTypedPathAbsolute(char** path) {
  if (!*path) return;
  char* absolute = MakeAbsolute(*path);
  free(*path);
  *path = absolute;
}

// Window mode: connects to the X display; false (messages written) when it
// cannot be used.
bool ConnectDisplay() {
  const char* display = getenv("DISPLAY");
  if (!display) display = ":0.0";
  ShowStatus("connecting_x11", display);
  SetPrintToConsole(0);
  X11Functions* x = LoadX11(1);
  // The loader may have put the process into the "C" locale.
  RefreshCleanupText();
  if (x) return true;
  // A missing library is no fault of the display: the hint would mislead.
  bool windowless = IsOn(CurrentProfile().windowlessFallback);
  if (IsMotifUnusable() && !windowless) {
    ReportError("no_motif_libs");
    ReportError("no_motif_libs_usage");
    return false;
  }
  // Without Motif the installer's own windows may still serve: the run goes
  // on in window mode with its lines on the terminal, where the loader's
  // failure has sent all output for good.
  if (IsMotifUnusable() && CanOpenDisplay()) {
    ReportError("no_status_window");
    return true;
  }
  ReportError("no_connect_x11", display);
  ReportError("no_connect_x11_usage", progname);
  return false;
}

void Add(char** list, int* count, const char* text) { list[(*count)++] = const_cast<char*>(text); }

// The installer arguments for the chosen mode, then those passed on as
// typed, null-terminated.
char** InstallerArguments(const Request& request, int* count) {
  size_t room = size_t(kMaxInstallerArgs) + size_t(request.passedCount) + 1;
  auto** list = static_cast<char**>(MemAlloc(sizeof(char*) * room));
  *count = 0;
  if (request.console) Add(list, count, "-nodisplay");
  if (request.silent) {
    Add(list, count, "-nodisplay");
    Add(list, count, "-noconsole");
    if (request.stateFile) {
      Add(list, count, "-state");
      Add(list, count, request.stateFile);
    }
  }
  if (request.saveState && request.stateFile) {
    Add(list, count, "-saveState");
    Add(list, count, request.stateFile);
  }
  if (printWizardID) Add(list, count, "-id");
  for (int i = 0; i < request.passedCount; i++) Add(list, count, request.passed[i]);
  list[*count] = nullptr;
  return list;
}

// Releases what was read and hands back no arguments: the launch ends.
int Abandon(Request* request, char** jreDir, char** tmpdirText, char*** argv) {
  free(request->stateFile);
  free(*jreDir);
  *jreDir = nullptr;
  free(*tmpdirText);
  *tmpdirText = nullptr;
  *argv = nullptr;
  return 0;
}
}  // namespace

int ParseArguments(int* argc, char*** argv, char** jreDir, char** tmpdirText, char* console,
                   int* status) {
  *jreDir = nullptr;
  *console = 0;
  *status = 1;
  Request request;
  Stop stop = {nullptr, nullptr};
  if (!ReadOptions(*argc, *argv, &request, jreDir, tmpdirText, &stop)) {
    if (stop.key) ReportError(stop.key, stop.arg);
    else *status = 0;
    ShowUsage(!stop.key);
    return Abandon(&request, jreDir, tmpdirText, argv);
  }
  MakeTypedPathAbsolute(jreDir);
  MakeTypedPathAbsolute(&request.stateFile);
  if (request.console) *console = 1;
  else if (!request.silent && !ConnectDisplay()) return Abandon(&request, jreDir, tmpdirText, argv);
  if (request.silent) {
    SetPrintToConsole(1);
    SetQuietStatus(IsOn(CurrentProfile().quietSilent));
  }
  // The state file name lives on in the installer arguments.
  *argv = InstallerArguments(request, argc);
  return 1;
}
