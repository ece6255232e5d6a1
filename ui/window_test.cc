#include "ui/window.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "ui/output.h"
#include "ui/x11.h"
#include "ui/xserver_testing.h"

namespace {
// What the status window shows now: its text, whether it is managed, and its
// position.
void PrintStatusWindow(X11Functions* x) {
  pthread_mutex_lock(&lock);
  XmString text = nullptr;
  short px = 0, py = 0;
  Arg args[] = {{"messageString", reinterpret_cast<XtArgVal>(&text)},
                {"x", reinterpret_cast<XtArgVal>(&px)},
                {"y", reinterpret_cast<XtArgVal>(&py)}};
  x->XtGetValues(statusdialog, args, 3);
  printf("[%s] managed %d at %d,%d\n", TextOf(text).c_str(), x->XtIsManaged(statusdialog), px, py);
  x->XmStringFree(text);
  pthread_mutex_unlock(&lock);
}

// Where the top-level window that holds window w stands among the root's
// children, 0 for the bottom one; a round trip on dpy.
int StackPosition(Display* dpy, Window w) {
  using QueryTree = int (*)(Display*, Window, Window*, Window*, Window**, unsigned*);
  auto query = reinterpret_cast<QueryTree>(dlsym(RTLD_DEFAULT, "XQueryTree"));
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  for (;;) {
    query(dpy, w, &root, &parent, &children, &n);
    free(children);
    if (parent == root) break;
    w = parent;
  }
  query(dpy, root, &root, &parent, &children, &n);
  int at = -1;
  for (unsigned i = 0; i < n; ++i) {
    if (children[i] == w) at = static_cast<int>(i);
  }
  free(children);
  return at;
}

// Whether the status window stands above the other dialog.
bool StatusAbove(X11Functions* x, Widget other) {
  pthread_mutex_lock(&lock);
  Display* dpy = x->XtScreenOfObject(other)->display;
  bool above = StackPosition(dpy, x->XtWindowOfObject(statusdialog)) >
               StackPosition(dpy, x->XtWindowOfObject(other));
  pthread_mutex_unlock(&lock);
  return above;
}

class WindowTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(server.name.empty()) << "Xvfb did not start"; }

  // Runs body in a child with windows in use on the test's server.
  Child WithWindows(const std::function<int(X11Functions*)>& body) {
    return StartChild([this, body] {
      setenv("DISPLAY", server.name.c_str(), 1);
      SetPrintToConsole(0);
      X11Functions* x = LoadX11(1);
      if (!x) return 2;
      return body(x);
    }, ChildOutput::kMerged);
  }

  XServer server;
};

TEST_F(WindowTest, StatusWindowShowsEachLineInTurn) {
  Child child = WithWindows([](X11Functions* x) {
    printf("%d\n", statusf("Extracting %s\n", "files"));
    PrintStatusWindow(x);
    printf("%d\n", statusf("Checking the free space\n"));
    PrintStatusWindow(x);
    printf("waiting\n");
    getchar();  // until the test has looked at the window
    return 0;
  });
  ASSERT_TRUE(child.WaitFor("waiting\n")) << child.output;
  // 400 x 100 centred on 800 x 600; the event thread has mapped the window.
  EXPECT_EQ(child.output,
            "17\n[Extracting files] managed 1 at 200,250\n"
            "24\n[Checking the free space] managed 1 at 200,250\nwaiting\n");
  EXPECT_NE(WaitForWindow(server.name, "Status_popup"), "");
  EXPECT_EQ(CountWindows(server.name, "Status_popup"), 1);
  EXPECT_EQ(child.Wait(), 0);
}

// Texts without a final newline wait for the next one; "%" in an argument is
// shown as it is; a long text is formatted again in a larger buffer.
TEST_F(WindowTest, StatusTextsAreHeldBackAndJoined) {
  std::string longText(3000, 'a');
  Child child = WithWindows([&](X11Functions* x) {
    printf("%d", statusf("%s", ""));
    printf(" %d", statusf("Unpacking "));
    printf(" window %d managed %d\n", statusdialog != nullptr, x->XtIsManaged(statusdialog));
    printf("%d\n", statusf("%s\n", "/tmp/50%sdone"));
    PrintStatusWindow(x);
    int n = statusf("%s\n", longText.c_str());
    pthread_mutex_lock(&lock);
    XmString text = nullptr;
    Arg args[] = {{"messageString", reinterpret_cast<XtArgVal>(&text)}};
    x->XtGetValues(statusdialog, args, 1);
    printf("%d %d\n", n, TextOf(text) == longText);
    pthread_mutex_unlock(&lock);
    return 0;
  });
  EXPECT_EQ(child.Wait(), 0) << child.output;
  EXPECT_EQ(child.output,
            "0 0 window 1 managed 0\n14\n[Unpacking /tmp/50%sdone] managed 1 at 200,250\n"
            "3001 1\n");
}

// The box is modal: the call returns only after OK, and a second error
// comes up only when the first is gone.
TEST_F(WindowTest, TwoErrorsGiveTwoBoxesOneAfterTheOther) {
  Child child = WithWindows([](X11Functions*) {
    int first = _fprintf(stderr, "Error: %s\n", "no Java found");
    printf("first %d\n", first);
    int second = _fprintf(stderr, "Use -javahome.\nSee -help.\n");
    printf("second %d\n", second);
    return 0;
  });
  std::string box = WaitForWindow(server.name, "Error_popup");
  ASSERT_NE(box, "");
  EXPECT_FALSE(child.HasPending());
  PressReturn(server.name, box);
  ASSERT_TRUE(child.WaitFor("first 21\n")) << child.output;
  // Requests reach the server in order: once the second box is up, the first
  // one is gone.
  std::string next = WaitForWindow(server.name, "Error_popup", box);
  ASSERT_NE(next, "");
  EXPECT_EQ(CountWindows(server.name, "Error_popup"), 1);
  EXPECT_FALSE(child.HasPending());
  PressReturn(server.name, next);
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(child.output, "first 21\nsecond 26\n");
}

TEST_F(WindowTest, StandardOutputGivesAnInformationBox) {
  Child child = WithWindows([](X11Functions*) {
    printf("held %d\n", _fprintf(stdout, "Part one, "));
    printf("shown %d\n", _fprintf(stdout, "part two\n"));
    printf("plain %d\n", _printf("WizardID %d\n", 7));
    return 0;
  });
  ASSERT_TRUE(child.WaitFor("held 10\n")) << child.output;
  std::string box = WaitForWindow(server.name, "Information_popup");
  ASSERT_NE(box, "");
  EXPECT_EQ(CountWindows(server.name, "Error_popup"), 0);
  PressReturn(server.name, box);
  ASSERT_TRUE(child.WaitFor("shown 9\n")) << child.output;
  std::string next = WaitForWindow(server.name, "Information_popup", box);
  ASSERT_NE(next, "");
  PressReturn(server.name, next);
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(child.output, "held 10\nshown 9\nplain 11\n");
}

// A status window that is shown already is raised by its next line above a
// window that came up over it.
TEST_F(WindowTest, ShownStatusWindowIsRaisedByTheNextLine) {
  Child child = WithWindows([](X11Functions* x) {
    statusf("Extracting installation files...\n");
    pthread_mutex_lock(&lock);
    Widget cover = x->XmCreateInformationDialog(appshell, "Cover", nullptr, 0);
    x->XtManageChild(cover);
    pthread_mutex_unlock(&lock);
    printf("covered %d\n", !StatusAbove(x, cover));
    statusf("Launching Java(TM) 2 Runtime Environment...\n");
    printf("raised %d\n", StatusAbove(x, cover));
    return 0;
  });
  EXPECT_EQ(child.Wait(), 0) << child.output;
  EXPECT_EQ(child.output, "covered 1\nraised 1\n");
}

// After the status window is closed, the next line opens a new one.
TEST_F(WindowTest, ClosedStatusWindowIsMadeAgain) {
  Child child = WithWindows([](X11Functions* x) {
    statusf("Launching\n");
    Widget first = statusdialog;
    CloseStatusWindow();
    printf("closed %d\n", statusdialog == nullptr);
    statusf("Deleting temporary files...\n");
    printf("new %d\n", statusdialog != nullptr && statusdialog != first);
    PrintStatusWindow(x);
    return 0;
  });
  EXPECT_EQ(child.Wait(), 0) << child.output;
  EXPECT_EQ(child.output,
            "closed 1\nnew 1\n[Deleting temporary files...] managed 1 at 200,250\n");
}

int StatusLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = PrintToStatusWindow(format, args);
  va_end(args);
  return n;
}

int ErrorBox(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = PrintToMessageBox(kErrorBox, format, args);
  va_end(args);
  return n;
}

// Without the window side, texts go to the terminal at once, newline or
// not: status lines to standard output, message texts to standard error.
TEST(WindowFallbackTest, WithoutWindowsTextsGoToTheTerminal) {
  Child child = StartChild([] {
    unsetenv("DISPLAY");
    SetPrintToConsole(0);
    printf(" %d\n", StatusLine("no %s", "newline"));
    fflush(stdout);
    int saved = dup(2);
    freopen("/dev/null", "w", stderr);
    int n = ErrorBox("Error: %s\n", "hidden");
    fflush(stderr);
    dup2(saved, 2);
    printf("error %d\n", n);
    CloseStatusWindow();
    printf("cleared %d\n", statusdialog == nullptr);
    return 0;
  }, ChildOutput::kMerged);
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(child.output, "no newline 10\nerror 14\ncleared 1\n");
}
}  // namespace
