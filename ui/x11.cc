// Run-time loader of Motif, Xt and X11.
#include "ui/x11.h"

#include <dlfcn.h>
#include <sched.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <type_traits>

#include "base/alloc.h"
#include "messages/locale.h"
#include "profile/profile.h"
#include "ui/console.h"

namespace {
const char* const defaultLibraries[] = {
    "/usr/dt/lib/libXm.so.4", "libXm.so.4", "/usr/dt/lib/libXm.so.3", "libXm.so.3",
    "/usr/dt/lib/libXm.so.2", "libXm.so.2", "/usr/dt/lib/libXm.so.1", "libXm.so.1",
    "/usr/dt/lib/libXm.so",   "libXm.so",   nullptr};
// Xlib, for the test of the display without Motif.
const char* const xlibLibraries[] = {"libX11.so.6", "libX11.so", nullptr};

// The slots of X11Functions, in order.
const char* const functionNames[] = {
    "XCloseDisplay",        "XOpenDisplay",           "XRaiseWindow",
    "XSetErrorHandler",     "XSetIOErrorHandler",     "XSetLocaleModifiers",
    "XSupportsLocale",      "XmCreateErrorDialog",    "XmCreateInformationDialog",
    "XmCreateTemplateDialog", "XmMessageBoxGetChild", "XmStringCreateLtoR",
    "XmStringFree",         "XtAppNextEvent",         "XtAppPending",
    "XtAppSetErrorHandler", "XtAppSetWarningHandler", "XtDestroyWidget",
    "XtDispatchEvent",      "XtGetValues",            "XtIsManaged",
    "XtManageChild",        "XtRealizeWidget",        "XtScreenOfObject",
    "XtUnmanageChild",      "XtVaAppInitialize",      "XtVaSetValues",
    "XtWindowOfObject"};
constexpr size_t numFunctions = sizeof functionNames / sizeof functionNames[0];
static_assert(numFunctions == 28, "one name per slot");
static_assert(sizeof(X11Functions) == numFunctions * sizeof(void*), "slots are packed pointers");
static_assert(std::is_standard_layout<X11Functions>::value, "slots in declaration order");

pthread_mutexattr_t lockattributes;
pthread_t eventThread;
// Set once XtVaAppInitialize has run: from then on Xt and Xlib's resource
// database hold pointers into Motif (widget classes, converter names), so
// the library must stay mapped even when a later step fails.
bool toolkitStarted = false;
// Set by a LoadX11 call that found no usable library; cleared by the next.
bool motifUnusable = false;
}  // namespace

const char* const* motifLibraries = defaultLibraries;
void* libgui = nullptr;
X11Functions* x11funcs = nullptr;
Display* display = nullptr;
XtAppContext appcontext = nullptr;
Widget appshell = nullptr;
Widget statusdialog = nullptr;
volatile unsigned char dispatch = 0;
pthread_mutex_t lock;
volatile unsigned char loading = 0;
volatile unsigned char loadFailed = 0;

int HandleX11Error(Display*, XErrorEvent*) {
  SetPrintToConsole(1);
  return 0;
}

void HandleX11Error(char*) { SetPrintToConsole(1); }

int HandleX11IOError(Display*) {
  SetPrintToConsole(1);
  return 0;
}

void HandleX11Warning(char*) {}

namespace {
// The common end of every failure: back to the not-loaded state, with all
// output on the terminal. threadStarted: the event thread of this call runs.
X11Functions* TearDown(bool threadStarted) {
  SetPrintToConsole(1);
  if (dispatch) {
    dispatch = 0;
    if (threadStarted) pthread_join(eventThread, nullptr);
    pthread_mutex_destroy(&lock);
    pthread_mutexattr_destroy(&lockattributes);
  }
  if (x11funcs) {
    if (display) x11funcs->XCloseDisplay(display);
    display = nullptr;
    free(x11funcs);
    x11funcs = nullptr;
  }
  appcontext = nullptr;
  appshell = nullptr;
  statusdialog = nullptr;
  if (libgui && !toolkitStarted) dlclose(libgui);
  libgui = nullptr;
  loading = 0;
  return nullptr;
}

// The first of names that opens, with flags; null when none does.
void* OpenFirst(const char* const* names, int flags) {
  for (const char* const* name = names; *name; ++name) {
    if (void* handle = dlopen(*name, flags)) return handle;
  }
  return nullptr;
}

void* OpenMotif() { return OpenFirst(motifLibraries, RTLD_NOW | RTLD_GLOBAL); }

// The table with every slot filled, or null when a name is missing.
X11Functions* ResolveFunctions() {
  auto* table = static_cast<X11Functions*>(MemAlloc(sizeof(X11Functions)));
  for (size_t i = 0; i < numFunctions; ++i) {
    void* address = dlsym(libgui, functionNames[i]);
    if (!address) {
      free(table);
      return nullptr;
    }
    memcpy(reinterpret_cast<char*>(table) + i * sizeof address, &address, sizeof address);
  }
  return table;
}

// Xlib cannot work in the user's locale: fall back to "C" for the whole
// process, and let the catalog follow it.
void CheckLocale() {
  if (x11funcs->XSupportsLocale()) return;
  setlocale(LC_ALL, "C");
  DiscardLocale();
  GetLocale();
}

// Display, error handlers, locale and the hidden application shell: 1 when
// the shell is realised.
int Connect() {
  display = x11funcs->XOpenDisplay(nullptr);
  if (!display) return 0;
  x11funcs->XSetErrorHandler(HandleX11Error);
  x11funcs->XSetIOErrorHandler(HandleX11IOError);
  CheckLocale();
  x11funcs->XSetLocaleModifiers("");
  int argc = 0;
  toolkitStarted = true;
  appshell = x11funcs->XtVaAppInitialize(&appcontext, GetTitle(), nullptr, 0, &argc, nullptr,
                                         nullptr, nullptr);
  if (!appshell) return 0;
  x11funcs->XtVaSetValues(appshell, "mappedWhenManaged", XtArgVal{0}, nullptr);
  x11funcs->XtAppSetErrorHandler(appcontext, HandleX11Error);
  x11funcs->XtAppSetWarningHandler(appcontext, HandleX11Warning);
  x11funcs->XtRealizeWidget(appshell);
  return 1;
}

int MakeLock() {
  if (pthread_mutexattr_init(&lockattributes) != 0) return 0;
  if (pthread_mutexattr_settype(&lockattributes, PTHREAD_MUTEX_RECURSIVE) != 0 ||
      pthread_mutex_init(&lock, &lockattributes) != 0) {
    pthread_mutexattr_destroy(&lockattributes);
    return 0;
  }
  return 1;
}

// Gives the event thread the highest priority of its scheduling policy, so
// that windows stay responsive while the main thread works.
int RaisePriority(pthread_t thread) {
  int policy;
  sched_param param;
  if (pthread_getschedparam(thread, &policy, &param) != 0) return 0;
  int highest = sched_get_priority_max(policy);
  if (highest == -1) return 0;
  param.sched_priority = highest;
  return pthread_setschedparam(thread, policy, &param) == 0;
}

bool Running() { return dispatch && x11funcs && appcontext; }
}  // namespace

void* DispatchX11Events(void* arg) {
  const timespec period = {0, 100000000};
  while (Running()) {
    if (pthread_mutex_lock(&lock) == 0) {
      while (x11funcs->XtAppPending(appcontext)) {
        XEvent event;
        x11funcs->XtAppNextEvent(appcontext, &event);
        x11funcs->XtDispatchEvent(&event);
      }
      pthread_mutex_unlock(&lock);
    }
    nanosleep(&period, nullptr);
  }
  return arg;
}

X11Functions* LoadX11(int connect) {
  if (loading || loadFailed) return nullptr;
  loading = 1;
  motifUnusable = false;
  if (!libgui && !(libgui = OpenMotif())) {
    loadFailed = 1;
    motifUnusable = true;
    return TearDown(false);
  }
  if (!x11funcs && !(x11funcs = ResolveFunctions())) {
    motifUnusable = true;
    return TearDown(false);
  }
  if (!connect || appshell) {
    loading = 0;
    return x11funcs;
  }
  if (!Connect()) return TearDown(false);
  if (!dispatch) {
    if (!MakeLock()) return TearDown(false);
    dispatch = 1;
  }
  if (pthread_create(&eventThread, nullptr, DispatchX11Events, nullptr) != 0) {
    return TearDown(false);
  }
  if (!RaisePriority(eventThread)) return TearDown(true);
  loading = 0;
  return x11funcs;
}

int IsMotifUnusable() { return loadFailed || motifUnusable; }

int CanOpenDisplay() {
  // Local: the symbols must not stand in for a Motif library's later.
  void* xlib = OpenFirst(xlibLibraries, RTLD_NOW | RTLD_LOCAL);
  if (!xlib) return 0;
  auto open = reinterpret_cast<Display* (*)(const char*)>(dlsym(xlib, "XOpenDisplay"));
  auto close = reinterpret_cast<int (*)(Display*)>(dlsym(xlib, "XCloseDisplay"));
  Display* opened = open && close ? open(nullptr) : nullptr;
  if (opened) close(opened);
  dlclose(xlib);
  return opened != nullptr;
}
