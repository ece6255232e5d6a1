// The status window and the modal message boxes, drawn with Motif through
// the loader's function table. Every X call is made holding lock.
#include "ui/window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/alloc.h"
#include "messages/catalog.h"
#include "profile/profile.h"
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

// The protocol for X work, held for a scope: the table, dispatch set and
// lock taken; x is null when the X side cannot be used.
struct XWork {
  X11Functions* x = LoadX11(1);
  XWork() {
    if (x && (!dispatch || pthread_mutex_lock(&lock) != 0)) x = nullptr;
  }
  ~XWork() {
    if (x) pthread_mutex_unlock(&lock);
  }
  XWork(const XWork&) = delete;
  XWork& operator=(const XWork&) = delete;
};

// A compound string, freed at the end of the scope (under the lock, which
// is taken before any of these is made).
struct XmText {
  X11Functions* x;
  XmString s;
  XmText(X11Functions* table, const char* text) : x(table), s(x->XmStringCreateLtoR(text, defaultTag)) {}
  ~XmText() {
    if (s) x->XmStringFree(s);
  }
  XmText(const XmText&) = delete;
  XmText& operator=(const XmText&) = delete;
};

// A text of the launcher's own, released with free.
using OwnedText = std::unique_ptr<char, decltype(&free)>;
OwnedText Own(char* text) { return OwnedText(text, &free); }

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
  XWork work;
  if (work.x) Place(work.x, dialog);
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
  if (kind == kInformationBox) return x->XmCreateInformationDialog(appshell, "Information", args, 7);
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

}  // namespace

int PrintToStatusWindow(const char* format, va_list args) {
  int added;
  OwnedText buffer = Own(Format(&pendingStatus, &added, format, args));
  XWork work;
  X11Functions* x = work.x;
  if (!x) return WriteOut(stdout, buffer.get());
  if (!statusdialog) {
    XmText title(x, GetTitle());
    if (title.s) statusdialog = CreateStatusDialog(x, title.s);
    if (!statusdialog) return WriteOut(stdout, buffer.get());
    x->XtUnmanageChild(x->XmMessageBoxGetChild(statusdialog, dialogSeparator));
  }
  if (!IsComplete(buffer.get())) {
    pendingStatus = buffer.release();
    return 0;
  }
  DropFinalNewline(buffer.get());
  XmText text(x, buffer.get());
  if (!text.s) return WriteOut(stdout, buffer.get());
  x->XtVaSetValues(statusdialog, "messageString", text.s, nullptr);
  PlaceLocked(statusdialog);
  return added;
}

int PrintToMessageBox(int kind, const char* format, va_list args) {
  int added;
  OwnedText buffer = Own(Format(&pendingMessage, &added, format, args));
  XWork work;
  X11Functions* x = work.x;
  if (!x) return WriteOut(stderr, buffer.get());
  if (!IsComplete(buffer.get())) {
    pendingMessage = buffer.release();
    return added;
  }
  DropFinalNewline(buffer.get());
  OwnedText label = Own(GetLocalizedMessage("ok"));
  XmText title(x, GetTitle());
  XmText text(x, buffer.get());
  XmText okLabel(x, label.get());
  Widget box = nullptr;
  if (title.s && text.s && okLabel.s) box = CreateMessageBox(x, kind, title.s, text.s, okLabel.s);
  if (!box) return WriteOut(stdout, buffer.get());
  x->XtUnmanageChild(x->XmMessageBoxGetChild(box, dialogCancelButton));
  x->XtUnmanageChild(x->XmMessageBoxGetChild(box, dialogHelpButton));
  PlaceLocked(box);
  bool shown = WaitForOk(x, box);
  x->XtDestroyWidget(box);
  return shown ? added : WriteOut(stdout, buffer.get());
}

void CloseStatusWindow() {
  XWork work;
  if (work.x && statusdialog) {
    work.x->XtUnmanageChild(statusdialog);
    work.x->XtDestroyWidget(statusdialog);
  }
  statusdialog = nullptr;
}
