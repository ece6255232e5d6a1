// The command line: options, mode choice and the installer arguments.
#include "launcher/args.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "host/paths.h"
#include "host/tmpdir.h"
#include "launcher/options.h"
#include "launcher/profile.h"
#include "ui/report.h"
#include "ui/output.h"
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
};

// Where a reading of the options stopped: the message and its argument; a
// null key for a help request. The usage text follows either way.
struct Stop {
  const char* key;
  const char* arg;
};

void ShowUsage() {
  bool uninstaller = strcmp(GetJavaClassName(), "quorvel_uninstall") == 0;
  ReportError(uninstaller ? "uninstallusage" : "installusage", progname, GetMinimumJavaVersionText());
}

// Replaces *text with a copy of value.
void Keep(char** text, const char* value) {
  free(*text);
  *text = StrDup(value);
}

// Reads every option into request and the outputs; false when the reading
// stopped early, with the reason in *stop.
bool ReadOptions(int argc, char** argv, Request* request, char** jreDir, char** tmpdirText,
                 Stop* stop) {
  for (int i = 0; i < argc; i++) {
    const char* arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (strcmp(arg, "-help") == 0 || strcmp(arg, "-h") == 0) {
      *stop = {nullptr, nullptr};
      return false;
    } else if (strcmp(arg, "-console") == 0) {
      AppendJavaOption(StrDup("-Djava.awt.headless=true"));
      request->console = true;
    } else if (strcmp(arg, "-silent") == 0) {
      if (IsStateFileRequired()) {
        if (!value) {
          *stop = {"missing_file_name", arg};
          return false;
        }
        Keep(&request->stateFile, value);
        i++;
      }
      AppendJavaOption(StrDup("-Djava.awt.headless=true"));
      request->silent = true;
    } else if (strcmp(arg, "-savestate") == 0) {
      if (!value) {
        *stop = {"missing_file_name", arg};
        return false;
      }
      Keep(&request->stateFile, value);
      i++;
      request->saveState = true;
    } else if (strcmp(arg, "-javahome") == 0) {
      if (!value) {
        *stop = {"missing_jvm_dir", arg};
        return false;
      }
      Keep(jreDir, value);
      i++;
    } else if (strcmp(arg, "-tmpdir") == 0) {
      if (!value) {
        *stop = {"missing_writable_dir", arg};
        return false;
      }
      if (!SetTempDir(value)) {
        *stop = {"no_writable_dir", value};
        return false;
      }
      Keep(tmpdirText, value);
      i++;
    } else if (strcmp(arg, "-debug") == 0) {
      isDebug = 1;
    } else if (strcmp(arg, "-noportcheck") == 0) {
      noPortVerification = 1;
    } else if (strcmp(arg, "-nodomain") == 0) {
      noDomainCreation = 1;
    } else if (strcmp(arg, "-passwordvisible") == 0) {
      visiblePassword = 1;
    } else if (strcmp(arg, "-id") == 0) {
      printWizardID = 1;
    } else {
      *stop = {"no_valid_arg", arg};
      return false;
    }
  }
  return true;
}

// Makes a typed, non-empty *path absolute; when the working directory cannot
// be had, it stays as typed.
void MakeTypedPathAbsolute(char** path) {
  if (!*path || !**path) return;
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
  if (LoadX11(1)) return true;
  ReportError("no_connect_x11", display);
  ReportError("no_connect_x11_usage", progname);
  return false;
}

void Add(char** list, int* count, const char* text) { list[(*count)++] = const_cast<char*>(text); }

// The installer arguments for the chosen mode, null-terminated.
char** InstallerArguments(const Request& request, int* count) {
  auto** list = static_cast<char**>(MemAlloc(sizeof(char*) * (kMaxInstallerArgs + 1)));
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
  Stop stop;
  if (!ReadOptions(*argc, *argv, &request, jreDir, tmpdirText, &stop)) {
    if (stop.key) ReportError(stop.key, stop.arg);
    else *status = 0;
    ShowUsage();
    return Abandon(&request, jreDir, tmpdirText, argv);
  }
  MakeTypedPathAbsolute(jreDir);
  MakeTypedPathAbsolute(&request.stateFile);
  if (request.console) *console = 1;
  else if (!request.silent && !ConnectDisplay()) return Abandon(&request, jreDir, tmpdirText, argv);
  if (request.silent) SetPrintToConsole(1);
  // The state file name lives on in the installer arguments.
  *argv = InstallerArguments(request, argc);
  return 1;
}
