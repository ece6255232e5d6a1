// The executable's own path, the application home and small path helpers.
#include "host/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "messages/locale.h"

char* execname = nullptr;
char* applicationHome = nullptr;

namespace {

// getcwd's and readlink's first buffer, and how much each retry adds.
const size_t kPathBufferStep = 1025;

// The running program's own file, whatever name it was started by.
const char kOwnFile[] = "/proc/self/exe";

// candidate when it names an executable file; otherwise releases it.
char* ExecutableOrNull(char* candidate) {
  if (IsExecutable(candidate)) return candidate;
  free(candidate);
  return nullptr;
}

// A bare name looked up along PATH. The result keeps the entry as written
// (an empty entry or "." gives ./name), so it may be relative.
char* SearchPath(const char* name) {
  const char* path = getenv("PATH");
  if (!path) return nullptr;
  char* found = nullptr;
  VisitPathList(path, [&](const char* entry) {
    found = ExecutableOrNull(Resolve(*entry ? entry : ".", name));
    return found != nullptr;
  });
  return found;
}

// Whether path leads to the file that file describes (links followed).
bool LeadsTo(const char* path, const struct stat& file) {
  struct stat status;
  return stat(path, &status) == 0 && status.st_dev == file.st_dev && status.st_ino == file.st_ino;
}

// The status of the running program's own file in *own; false when the
// system does not tell it. Opened rather than stat'ed: an emulator running
// the program answers stat with its own file, and open with the program's.
bool GetOwnFileStatus(struct stat* own) {
  int fd = open(kOwnFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool known = fstat(fd, own) == 0;
  close(fd);
  return known;
}

// The text of the symbolic link at path (a new text), or null.
char* ReadLinkText(const char* path) {
  for (size_t size = kPathBufferStep;; size += kPathBufferStep) {
    char* buffer = static_cast<char*>(MemAlloc(size));
    ssize_t length = readlink(path, buffer, size);
    if (length >= 0 && size_t(length) < size) {
      buffer[length] = '\0';
      return buffer;
    }
    free(buffer);
    if (length < 0) return nullptr;
  }
}

// A path of the running program, whose status is own: the one the system
// records when it still leads there (the file was not renamed or removed
// since), so that messages and the application home read as usual; else the
// system's own link to it.
char* OwnFilePath(const struct stat& own) {
  char* recorded = ReadLinkText(kOwnFile);
  if (recorded && IsAbsolutePath(recorded) && LeadsTo(recorded, own)) return recorded;
  free(recorded);
  return StrDup(kOwnFile);
}

}  // namespace

void ResetPaths() {
  free(execname);
  execname = nullptr;
  free(applicationHome);
  applicationHome = nullptr;
}

int IsAbsolutePath(const char* path) { return path && path[0] == '/' ? 1 : 0; }

char* FindExecName(const char* program) {
  if (!program || !*program) return nullptr;
  if (IsAbsolutePath(program)) return ExecutableOrNull(StrDup(program));
  if (!_strchr(program, '/')) return SearchPath(program);
  // No "." or ".." is removed: ./setup in /home/u gives /home/u/./setup.
  char* candidate = MakeAbsolute(program);
  if (IsAbsolutePath(candidate)) return ExecutableOrNull(candidate);
  free(candidate);  // the working directory is unknown
  return nullptr;
}

char* LocateExecutable(const char* program) {
  char* found = FindExecName(program);
  struct stat own;
  // Without the system's link the name passed in is all there is.
  if (!GetOwnFileStatus(&own) || (found && LeadsTo(found, own))) return found;
  // No name, or the name of another file (another installer, a program on
  // PATH): the payload must come from the running file itself.
  free(found);
  return ExecutableOrNull(OwnFilePath(own));
}

const char* GetExecName() { return execname; }

const char* GetApplicationHome() {
  if (applicationHome || !execname) return applicationHome;
  applicationHome = StrDup(execname);
  char* slash = _strrchr(applicationHome, '/');
  if (slash) {
    *slash = '\0';  // /setup gives the empty text
  } else {
    // Not reached with a name from FindExecName; a name without a
    // directory part lives in the working directory.
    free(applicationHome);
    applicationHome = StrDup(".");
  }
  return applicationHome;
}

char* Resolve(const char* dir, const char* name) {
  return dir ? StrPrintf("%s/%s", dir, name) : StrDup(name);
}

char* MakeAbsolute(const char* path) {
  if (IsAbsolutePath(path)) return StrDup(path);
  char* cwd = GetWorkingDirectory();
  if (!cwd) return StrDup(path);
  char* absolute = Resolve(cwd, path);
  free(cwd);
  return absolute;
}

bool VisitPathList(const char* list, const std::function<bool(const char* entry)>& visit) {
  char* entries = StrDup(list);
  bool stopped = false;
  for (char* entry = entries; entry && !stopped;) {
    char* separator = _strchr(entry, ':');
    if (separator) *separator = '\0';
    stopped = visit(entry);
    entry = separator ? separator + 1 : nullptr;
  }
  free(entries);
  return stopped;
}

int IsExecutable(const char* path) {
  struct stat status;
  if (access(path, R_OK | X_OK) != 0 || stat(path, &status) != 0) return 0;
  // The directory bit alone is tested (block devices and sockets carry it
  // too; neither is a program).
  return (status.st_mode & S_IFDIR) ? 0 : 1;
}

char* GetWorkingDirectory() {
  for (size_t size = kPathBufferStep;; size += kPathBufferStep) {
    char* buffer = static_cast<char*>(MemAlloc(size));
    if (getcwd(buffer, size)) return buffer;
    int error = errno;
    free(buffer);
    if (error != ERANGE) return nullptr;
  }
}
