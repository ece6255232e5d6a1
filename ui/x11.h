// Run-time loader of Motif, Xt and X11: the function table, the display, the
// event thread and the recursive lock that guards every X call.
//
// Nothing here includes or links the X headers or libraries: the few toolkit
// types are opaque pointers and the functions come from dlsym.
#pragma once
#include <pthread.h>

// Opaque toolkit types, passed through unchanged.
typedef struct _XDisplay Display;
typedef struct _WidgetRec* Widget;
typedef struct _XtAppStruct* XtAppContext;
typedef struct _XmStringRec* XmString;
typedef unsigned long Window;
typedef long XtArgVal;

// Leading members of Xlib's Screen record, stable across Xlib versions.
struct ScreenHead {
  void* extData;
  Display* display;
  Window root;
  int width, height;
};

// Leading members of Xt's widget record (its core part), stable across Xt
// versions; Xt's own XtParent macro reads the same field.
struct WidgetHead {
  Widget self;
  void* widgetClass;
  Widget parent;
};

// A resource name and its value (or, for XtGetValues, the address of the
// variable to fill in).
struct Arg {
  const char* name;
  XtArgVal value;
};

// Large enough for any Xlib event (XEvent is 24 longs).
union XEvent {
  int type;
  long pad[24];
};

struct XErrorEvent;
typedef int (*XErrorHandler)(Display*, XErrorEvent*);
typedef int (*XIOErrorHandler)(Display*);
typedef void (*XtErrorHandler)(char*);

// The 28 functions, in the order in which LoadX11 resolves them by name.
struct X11Functions {
  int (*XCloseDisplay)(Display*);
  Display* (*XOpenDisplay)(const char*);
  int (*XRaiseWindow)(Display*, Window);
  XErrorHandler (*XSetErrorHandler)(XErrorHandler);
  XIOErrorHandler (*XSetIOErrorHandler)(XIOErrorHandler);
  char* (*XSetLocaleModifiers)(const char*);
  int (*XSupportsLocale)();
  Widget (*XmCreateErrorDialog)(Widget, const char*, Arg*, unsigned);
  Widget (*XmCreateInformationDialog)(Widget, const char*, Arg*, unsigned);
  Widget (*XmCreateTemplateDialog)(Widget, const char*, Arg*, unsigned);
  Widget (*XmMessageBoxGetChild)(Widget, unsigned char);
  XmString (*XmStringCreateLtoR)(const char*, const char*);
  void (*XmStringFree)(XmString);
  void (*XtAppNextEvent)(XtAppContext, XEvent*);
  unsigned long (*XtAppPending)(XtAppContext);
  XtErrorHandler (*XtAppSetErrorHandler)(XtAppContext, XtErrorHandler);
  XtErrorHandler (*XtAppSetWarningHandler)(XtAppContext, XtErrorHandler);
  void (*XtDestroyWidget)(Widget);
  char (*XtDispatchEvent)(XEvent*);
  void (*XtGetValues)(Widget, Arg*, unsigned);
  char (*XtIsManaged)(Widget);
  void (*XtManageChild)(Widget);
  void (*XtRealizeWidget)(Widget);
  ScreenHead* (*XtScreenOfObject)(Widget);
  void (*XtUnmanageChild)(Widget);
  Widget (*XtVaAppInitialize)(XtAppContext*, const char*, void*, unsigned, int*, char**,
                              char**, ...);
  void (*XtVaSetValues)(Widget, ...);
  Window (*XtWindowOfObject)(Widget);
};

// Null-terminated list of the Motif library names, tried in order. Tests
// point it at other names to stand for a host without Motif.
extern const char* const* motifLibraries;

extern void* libgui;               // the opened Motif library
extern X11Functions* x11funcs;     // the resolved table; null while not loaded
extern Display* display;           // the loader's own connection
extern XtAppContext appcontext;    // the Xt application context
extern Widget appshell;            // never shown; set exactly while connected
extern Widget statusdialog;        // the status window; cleared on teardown
extern volatile unsigned char dispatch;  // true while lock exists and the event thread runs
extern pthread_mutex_t lock;             // recursive; guards every X call
extern volatile unsigned char loading;     // a LoadX11 call is in progress
extern volatile unsigned char loadFailed;  // no Motif library: never try again

// The function table, or null when the X11 side is unavailable. With connect
// true a table means the display is open, the shell realised and the event
// thread running. Every failure tears down and sets printToConsole.
X11Functions* LoadX11(int connect);

// 1 when the latest LoadX11 failed for want of a usable Motif library (none
// of the names opens, or the one that opens lacks a function), so that the
// display was never tried; 0 after a success or any other failure.
int IsMotifUnusable();

// 1 when the display that DISPLAY names opens through Xlib alone (libX11,
// loaded for this test and closed again), as a Java toolkit would open it on
// a host without Motif; 0 when Xlib is missing or the display does not open.
// Touches none of the loader's state.
int CanOpenDisplay();

// The event thread: pumps X events every 100 ms while dispatch is set.
void* DispatchX11Events(void* arg);

// Xlib error handler: output goes to the terminal from now on. Returns 0.
int HandleX11Error(Display* dpy, XErrorEvent* event);

// Xt error handler: as above.
void HandleX11Error(char* message);

// Xlib handler of a lost connection: output goes to the terminal; Xlib ends
// the process when it returns.
int HandleX11IOError(Display* dpy);

// Xt warning handler: warnings are not shown.
void HandleX11Warning(char* message);
