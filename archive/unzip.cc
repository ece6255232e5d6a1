// Extraction of an archive's entries into a directory tree.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/zip.h"
#include "base/alloc.h"
#include "messages/locale.h"

namespace {

constexpr size_t kInitialPathRoom = 1025;

// One path buffer for all entries, replaced only when a path needs more.
struct PathBuffer {
  char* text;
  size_t room;
};

// Whether a component of the name is "..", which leads out of the target
// directory. The file system splits at every "/" byte, so this scan does not
// ask the locale where characters begin.
bool LeavesTarget(const char* name) {
  for (const char* p = name;;) {
    const char* end = strchr(p, '/');
    size_t len = end ? size_t(end - p) : strlen(p);
    if (len == 2 && p[0] == '.' && p[1] == '.') return true;
    if (!end) return false;
    p = end + 1;
  }
}

// Makes every directory on the path from the separator first (the one after
// the target directory) onwards, replacing whatever else is in the way.
// True when the path ends with "/" and so names a directory.
bool MakeDirectories(char* path, char* first) {
  for (char* sep = first; sep; sep = _strchr(sep + 1, '/')) {
    *sep = '\0';
    struct stat st;
    // The target directory may be reached through a link; a link below it
    // is removed like any other non-directory instead of being followed.
    int found = sep == first ? stat(path, &st) : lstat(path, &st);
    if (found == 0 && !S_ISDIR(st.st_mode)) remove(path);
    mkdir(path, 0700);  // fails harmlessly when the directory exists
    *sep = '/';
    if (sep[1] == '\0') return true;
  }
  return false;
}

int ExtractEntry(ZipArchive* zip, ZipEntryInfo* entry, const char* dir, size_t dirlen, PathBuffer* path) {
  if (LeavesTarget(entry->name)) return 0;
  size_t need = dirlen + strlen(entry->name) + 2;
  if (need > path->room) {
    free(path->text);
    path->text = static_cast<char*>(MemAlloc(need));
    path->room = need;
  }
  snprintf(path->text, need, "%s/%s", dir, entry->name);
  if (MakeDirectories(path->text, path->text + dirlen)) return 1;
  return zipReadEntry(zip, entry, path->text);
}

}  // namespace

int UnzipFiles(ZipArchive* zip, const char* dir, const char* prefix) {
  if (!zip || !dir) return 0;
  size_t dirlen = strlen(dir);
  size_t prefixlen = prefix ? strlen(prefix) : 0;
  PathBuffer path{static_cast<char*>(MemAlloc(kInitialPathRoom)), kInitialPathRoom};
  int ok = 1;
  for (int i = 0; ok && i < zip->total; i++) {
    // An entry the directory lists but whose local header cannot be read
    // is missing from the payload: the extraction is not complete.
    ZipEntryInfo* entry = zipGetNextEntry(zip, i);
    if (!entry) {
      ok = 0;
      break;
    }
    if (!prefix || strncmp(entry->name, prefix, prefixlen) == 0) ok = ExtractEntry(zip, entry, dir, dirlen, &path);
    zipFreeEntry(zip, entry);
  }
  free(path.text);
  return ok;
}
