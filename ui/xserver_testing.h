// Test support for the window side: a private X server and xdotool to find
// windows. The X work runs in child processes (StartChild with merged
// output): the loader stays connected for a process's whole life, so each
// scenario gets a fresh process.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "base/testing.h"

// An Xvfb on a free display (chosen with -displayfd), stopped on destruction.
struct XServer {
  XServer();
  ~XServer();
  void Stop();        // ends the server now
  std::string name;   // ":N", empty when the server did not start
  pid_t pid = -1;
};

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

// The number of threads of this process, and their ids (the main thread's
// first); in a forked child, without those it had before its own code ran.
int ThreadCount();
std::vector<int> ThreadIds();
