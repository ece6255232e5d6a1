// The status window and the modal message boxes, drawn with Motif through
// the loader's function table. Every X call is made holding lock.
#include "ui/window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "launcher/profile.h"
#include "messages/catalog.h"
#include "ui/x11.h"

namespace {
char* pendingStatus = nullptr;   // status text held back until a newline
char* pendingMessage = nullptr;  // message text held back until a newline

// Motif's values for the resources and children used here.
const char* const defaultTag = "FONTLIST_DEFAULT_TAG_STRING";
const unsigned char dialogCancelButton = 2;
const unsigned char dialogOkButton = 4;
const unsigned char dialogHelpButton = 7;
const unsigned char dialogSeparator = 14;
const XtArgVal resizeGrow = 1;
const XtArgVal alignmentCenter = 1;
const XtArgVal dialogModeless = 0;
const XtArgVal dialogPrimaryApplicationModal = 1;
// Window-manager hints: the lowest bit means "all except the bits also set".
const XtArgVal decorationsNone = 0;
const XtArgVal functionsNone = 0;
const XtArgVal decorationsNoResizeMinMax = 0x01 | 0x04 | 0x20 | 0x40;  // 101
const XtArgVal functionsNoResizeMinMax = 0x01 | 0x02 | 0x08 | 0x10;    // 27

// The held text followed by the newly formatted one, in a new buffer; the
// held text is released. *added: the length of the new text.
char* Format(char** held, int* added, const char* format, va_list args) {
  size_t heldLength = *held ? strlen(*held) : 0;
  for (size_t limit = 1024;; limit += 1024) {
    char* buffer = static_cast<char*>(MemAlloc(heldLength + limit));
    if (heldLength) memcpy(buffer, *held, heldLength);
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(buffer + heldLength, limit, format, copy);
    va_end(copy);
    if (n >= 0 && static_cast<size_t>(n) < limit) {
      free(*held);
      *held = nullptr;
      *added = n;
      return buffer;
    }
    free(buffer);
  }
}

// The protocol for X work: the table, dispatch set and lock taken.
X11Functions* Acquire() {
  X11Functions* x = LoadX11(1);
  if (!x || !dispatch || pthread_mutex_lock(&lock) != 0) return nullptr;
  return x;
}

// Only a text that ends in a newline is shown; the rest waits for more.
bool IsComplete(const char* text) {
  size_t n = strlen(text);
  return n > 0 && text[n - 1] == '\n';
}

void DropFinalNewline(char* text) { text[strlen(text) - 1] = '\0'; }

int WriteOut(FILE* stream, const char* text) { return fprintf(stream, "%s", text); }

// Centre of the screen along one axis; screen sizes count modulo 65536.
XtArgVal Centre(int screen, unsigned short size) {
  unsigned short s = static_cast<unsigned short>(screen);
  return s > size ? (s - size) / 2 : 0;
}

// Shows the dialog (or raises it when shown already) centred on its screen.
void Place(X11Functions* x, Widget dialog) {
  ScreenHead* screen = x->XtScreenOfObject(dialog);
  int screenWidth = screen->width, screenHeight = screen->height;
  if (x->XtIsManaged(dialog)) {
    // The window stacked among the top-level windows is the dialog shell's,
    // and the request goes on the toolkit's connection, which the toolkit
    // flushes; nothing ever flushes the loader's own.
    Widget shell = reinterpret_cast<WidgetHead*>(dialog)->parent;
    x->XRaiseWindow(screen->display, x->XtWindowOfObject(shell));
  } else {
    x->XtManageChild(dialog);
  }
  unsigned short width = 0, height = 0;
  Arg size[] = {{"width", reinterpret_cast<XtArgVal>(&width)},
                {"height", reinterpret_cast<XtArgVal>(&height)}};
  x->XtGetValues(dialog, size, 2);
  x->XtVaSetValues(dialog, "x", Centre(screenWidth, width), "y", Centre(screenHeight, height),
                   nullptr);
}

// Places the dialog under a second, nested hold of the lock.
void PlaceLocked(Widget dialog) {
  if (X11Functions* x = Acquire()) {
    Place(x, dialog);
    pthread_mutex_unlock(&lock);
  }
}

Widget CreateStatusDialog(X11Functions* x, XmString title) {
  Arg args[] = {{"dialogTitle", reinterpret_cast<XtArgVal>(title)},
                {"mwmDecorations", decorationsNone},
                {"mwmFunctions", functionsNone},
                {"width", 400},
                {"height", 100},
                {"resizePolicy", resizeGrow},
                {"messageAlignment", alignmentCenter},
                {"dialogStyle", dialogModeless}};
  return x->XmCreateTemplateDialog(appshell, "Status", args, 8);
}

Widget CreateMessageBox(X11Functions* x, int kind, XmString title, XmString text,
                        XmString label) {
  Arg args[] = {{"dialogTitle", reinterpret_cast<XtArgVal>(title)},
                {"messageString", reinterpret_cast<XtArgVal>(text)},
                {"defaultButtonType", dialogOkButton},
                {"dialogStyle", dialogPrimaryApplicationModal},
                {"mwmDecorations", decorationsNoResizeMinMax},
                {"mwmFunctions", functionsNoResizeMinMax},
                {"okLabelString", reinterpret_cast<XtArgVal>(label)}};
  if (kind == 2) return x->XmCreateInformationDialog(appshell, "Information", args, 7);
  return x->XmCreateErrorDialog(appshell, "Error", args, 7);
}

// Dispatches events on this thread until OK has unmanaged the box.
bool WaitForOk(X11Functions* x, Widget box) {
  if (!appcontext) return false;
  while (x->XtIsManaged(box)) {
    XEvent event;
    x->XtAppNextEvent(appcontext, &event);
    x->XtDispatchEvent(&event);
  }
  return true;
}

void FreeString(X11Functions* x, XmString s) {
  if (s) x->XmStringFree(s);
}
}  // namespace

int PrintToStatusWindow(const char* format, va_list args) {
  int added;
  char* buffer = Format(&pendingStatus, &added, format, args);
  X11Functions* x = Acquire();
  if (!x) {
    int n = WriteOut(stdout, buffer);
    free(buffer);
    return n;
  }
  XmString title = nullptr;
  if (!statusdialog) {
    title = x->XmStringCreateLtoR(GetTitle(), defaultTag);
    if (title) statusdialog = CreateStatusDialog(x, title);
    if (!statusdialog) {
      int n = WriteOut(stdout, buffer);
      FreeString(x, title);
      pthread_mutex_unlock(&lock);
      free(buffer);
      return n;
    }
    x->XtUnmanageChild(x->XmMessageBoxGetChild(statusdialog, dialogSeparator));
  }
  if (!IsComplete(buffer)) {
    pendingStatus = buffer;
    FreeString(x, title);
    pthread_mutex_unlock(&lock);
    return 0;
  }
  DropFinalNewline(buffer);
  int result = added;
  XmString text = x->XmStringCreateLtoR(buffer, defaultTag);
  if (text) {
    x->XtVaSetValues(statusdialog, "messageString", text, nullptr);
    PlaceLocked(statusdialog);
  } else {
    result = WriteOut(stdout, buffer);
  }
  FreeString(x, text);
  FreeString(x, title);
  pthread_mutex_unlock(&lock);
  free(buffer);
  return result;
}

int PrintToMessageBox(int kind, const char* format, va_list args) {
  int added;
  char* buffer = Format(&pendingMessage, &added, format, args);
  X11Functions* x = Acquire();
  if (!x) {
    int n = WriteOut(stderr, buffer);
    free(buffer);
    return n;
  }
  char* label = GetLocalizedMessage("ok");
  if (!IsComplete(buffer)) {
    pendingMessage = buffer;
    free(label);
    pthread_mutex_unlock(&lock);
    return added;
  }
  DropFinalNewline(buffer);
  XmString title = x->XmStringCreateLtoR(GetTitle(), defaultTag);
  XmString text = x->XmStringCreateLtoR(buffer, defaultTag);
  XmString okLabel = x->XmStringCreateLtoR(label, defaultTag);
  Widget box = nullptr;
  if (title && text && okLabel) box = CreateMessageBox(x, kind, title, text, okLabel);
  bool shown = false;
  if (box) {
    x->XtUnmanageChild(x->XmMessageBoxGetChild(box, dialogCancelButton));
    x->XtUnmanageChild(x->XmMessageBoxGetChild(box, dialogHelpButton));
    PlaceLocked(box);
    shown = WaitForOk(x, box);
  }
  FreeString(x, title);
  FreeString(x, text);
  FreeString(x, okLabel);
  free(label);
  if (box) x->XtDestroyWidget(box);
  int result = shown ? added : WriteOut(stdout, buffer);
  pthread_mutex_unlock(&lock);
  free(buffer);
  return result;
}

void CloseStatusWindow() {
  X11Functions* x = LoadX11(1);
  if (x && dispatch && pthread_mutex_lock(&lock) == 0) {
    if (statusdialog) {
      x->XtUnmanageChild(statusdialog);
      x->XtDestroyWidget(statusdialog);
    }
    pthread_mutex_unlock(&lock);
  }
  statusdialog = nullptr;
}
