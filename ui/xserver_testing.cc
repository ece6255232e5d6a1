#include "ui/xserver_testing.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/x11.h"

namespace {
// Threads that a forked child has besides its main thread before any code of
// its own runs: an emulator's (qemu-user keeps one in every process), never
// the program's.
std::vector<int> foreignThreads;

void NoteForeignThreads() {
  foreignThreads.clear();
  foreignThreads = ThreadIds();
  foreignThreads.erase(foreignThreads.begin());
}

[[maybe_unused]] const int atforkRegistered = pthread_atfork(nullptr, nullptr, NoteForeignThreads);

// Xvfb takes the first display number whose sockets it can make, and a
// server starting beside another one, or beside one ending, may take over the
// other's socket file or catch connections meant for it: the tests' servers,
// in every process (the Python suites take the same lock), start and stop in
// turn.
struct XServersHeld {
  XServersHeld() {
    std::string path = "/tmp/.setup-tests-x." + std::to_string(getuid()) + ".lock";
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) flock(fd, LOCK_EX);
  }
  ~XServersHeld() {
    if (fd >= 0) close(fd);
  }
  int fd;
};
}  // namespace

XServer::XServer() {
  XServersHeld held;
  int fds[2];
  if (pipe(fds) != 0) return;
  pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp",
           // A client that connects while the server resets (after its
           // last client left) can be dropped.
           "-noreset", "-screen", "0", "800x600x24", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char number[32] = {0};
  size_t used = 0;
  ssize_t n;
  while (used + 1 < sizeof number && (n = read(fds[0], number + used, 1)) == 1) {
    if (number[used] == '\n') break;
    ++used;
  }
  close(fds[0]);
  number[used] = '\0';
  if (used > 0) name = std::string(":") + number;
}

XServer::~XServer() { Stop(); }

void XServer::Stop() {
  if (pid <= 0) return;
  XServersHeld held;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

std::string Xdo(const std::string& server, const std::string& args) {
  std::string command = "DISPLAY=" + server + " xdotool " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string result;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) result += buffer;
  pclose(pipe);
  while (!result.empty() && result.back() == '\n') result.pop_back();
  return result;
}

std::string WaitForWindow(const std::string& server, const std::string& instance,
                          const std::string& except) {
  // A bound on the wait, so that a window that never comes fails the test.
  for (int attempt = 0; attempt < 2000; ++attempt) {
    std::string ids = Xdo(server, "search --onlyvisible --classname '^" + instance + "$'");
    for (size_t start = 0; start < ids.size();) {
      size_t end = ids.find('\n', start);
      if (end == std::string::npos) end = ids.size();
      std::string id = ids.substr(start, end - start);
      if (id != except) return id;
      start = end + 1;
    }
    usleep(25000);
  }
  return "";
}

int CountWindows(const std::string& server, const std::string& instance) {
  std::string ids = Xdo(server, "search --onlyvisible --classname '^" + instance + "$'");
  if (ids.empty()) return 0;
  int count = 1;
  for (char c : ids) count += c == '\n';
  return count;
}

void PressReturn(const std::string& server, const std::string& window) {
  Xdo(server, "windowfocus --sync " + window + " key Return");
}

std::string TextOf(void* xmstring) {
  using GetLtoR = char (*)(void*, const char*, char**);
  auto get = reinterpret_cast<GetLtoR>(dlsym(libgui, "XmStringGetLtoR"));
  char* text = nullptr;
  if (!get || !get(xmstring, "FONTLIST_DEFAULT_TAG_STRING", &text) || !text) return "";
  std::string result = text;
  free(text);
  return result;
}

std::vector<int> ThreadIds() {
  std::vector<int> ids = {getpid()};  // the main thread's id is the process id
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      int id = atoi(entry->d_name);
      if (entry->d_name[0] == '.' || id == ids[0]) continue;
      if (std::find(foreignThreads.begin(), foreignThreads.end(), id) == foreignThreads.end())
        ids.push_back(id);
    }
    closedir(dir);
  }
  return ids;
}

int ThreadCount() { return static_cast<int>(ThreadIds().size()); }
