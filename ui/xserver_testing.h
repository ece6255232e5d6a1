// Test support for the window side: a private X server, child processes that
// do the X work (the loader stays connected for a process's whole life, so
// each scenario gets a fresh process), and xdotool to find windows.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// An Xvfb on a free display (chosen with -displayfd), stopped on destruction.
struct XServer {
  XServer();
  ~XServer();
  void Stop();        // ends the server now
  std::string name;   // ":N", empty when the server did not start
  pid_t pid = -1;
};

// A forked child running body with standard output and error on one pipe
// and standard input on another; it ends with body's result.
struct Child {
  pid_t pid = -1;
  int in = -1;   // write end of the child's input
  int out = -1;  // read end of the child's output
  // Reads output until text has appeared in it (or the child ended); true
  // when it did.
  bool WaitFor(const std::string& text);
  bool HasPending();          // output is ready to read now
  int Wait();                 // ends its input, reaps it: its wait status
  std::string output;         // everything read so far
};
Child Spawn(const std::function<int()>& body);

// Runs xdotool with the given arguments on display: its standard output.
std::string Xdo(const std::string& server, const std::string& args);

// The id of a window other than except whose WM_CLASS instance is instance
// ("Status_popup"), once it is viewable; empty when none appeared.
std::string WaitForWindow(const std::string& server, const std::string& instance,
                          const std::string& except = "");

// Number of viewable windows with that instance name.
int CountWindows(const std::string& server, const std::string& instance);

// Presses Return in the window (the default button of a message box).
void PressReturn(const std::string& server, const std::string& window);

// The text of a compound string, through the loaded Motif library.
std::string TextOf(void* xmstring);

// The number of threads of a Spawn child, and their ids (the main thread's
// first), leaving out those that were there before its body ran.
int ThreadCount();
std::vector<int> ThreadIds();
