/*
 * Builds archives and inspects results for tests by driving the shell and Python, then reading
 * bytes and directories directly. LayOut finds the records from the END record backwards using
 * GetLittleEndian, and its positions can be passed to PutLittleEndian to alter fields.
 * IndexFailure then runs the index reader on such a file.
 */
#include "archive/zip_testing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "archive/zip_format.h"
#include "archive/zip_internal.h"

namespace {

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  // A single quote closes the string, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void Walk(const std::string& dir, const std::string& rel, std::vector<std::string>* out) {
  DIR* d = opendir((dir + "/" + rel).c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    std::string child = rel.empty() ? e->d_name : rel + "/" + e->d_name;
    struct stat st;
    if (lstat((dir + "/" + child).c_str(), &st) != 0) continue;
    // lstat does not follow links, so a link to a directory is not walked into and a cycle of
    // links cannot recurse.
    if (S_ISDIR(st.st_mode)) {
      Walk(dir, child, out);
    } else {
      out->push_back(child + "=" + ReadFile(dir + "/" + child));
    }
  }
  closedir(d);
}

}  // namespace

int Sh(const std::string& dir, const std::string& command) {
  int status = system(("cd " + ShellQuote(dir) + " && " + command).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool MakeZipWithPython(const std::string& out, const std::string& script) {
  std::string program = "import sys, os, zipfile, zlib, random\nout = sys.argv[1]\n" + script + "\n";
  // PYTHONPATH names the folder of zip_testing.py, the record walker, and
  // that of the installer tool's package.
  std::string path = TestSourcePath("archive") + ":" + TestSourcePath("tools");
  // The lone - makes Python read the program from stdin, which leaves out as sys.argv[1].
  std::string command = "PYTHONPATH=" + ShellQuote(path) + " python3 -W ignore - " + ShellQuote(out);
  FILE* python = popen(command.c_str(), "w");
  if (!python) return false;
  fwrite(program.data(), 1, program.size(), python);
  // pclose waits for the script to exit, so the archive is finished before the caller opens it.
  return pclose(python) == 0;
}

uint64_t GetLittleEndian(const std::string& bytes, size_t pos, int n) {
  uint64_t value = 0;
  // Goes from the highest byte down: 34 12 gives 0x12, then 0x1234. at() throws when the field
  // runs past the end.
  for (int i = n - 1; i >= 0; i--) value = value << 8 | uint8_t(bytes.at(pos + size_t(i)));
  return value;
}

void PutLittleEndian(std::string* bytes, size_t pos, int n, uint64_t value) {
  for (int i = 0; i < n; i++) bytes->at(pos + size_t(i)) = char(value >> (8 * i) & 0xFF);
}

ZipLayout LayOut(const std::string& bytes) {
  ZipLayout layout{};
  layout.end = bytes.rfind("PK\x05\x06");
  size_t total = GetLittleEndian(bytes, layout.end + ENDTOT, 2);
  size_t cenpos = layout.end - GetLittleEndian(bytes, layout.end + ENDSIZ, 4);
  // Nonzero when other bytes precede the archive: END at 160, size 50 and recorded offset 100 give
  // cenpos 110 and base 10.
  layout.base = cenpos - GetLittleEndian(bytes, layout.end + ENDOFF, 4);
  for (size_t i = 0, k = cenpos; i < total; i++) {
    layout.cen.push_back(k);
    size_t loc = layout.base + GetLittleEndian(bytes, k + CENOFF, 4);
    layout.loc.push_back(loc);
    // The lengths come from the local header, since its extra field may differ from the central
    // one.
    layout.data.push_back(loc + LOCHDR + GetLittleEndian(bytes, loc + LOCNAM, 2) + GetLittleEndian(bytes, loc + LOCEXT, 2));
    k += CENHDR + GetLittleEndian(bytes, k + CENNAM, 2) + GetLittleEndian(bytes, k + CENEXT, 2) + GetLittleEndian(bytes, k + CENCOM, 2);
  }
  return layout;
}

std::string IndexFailure(const std::string& path) {
  auto* zip = static_cast<ZipArchive*>(calloc(1, sizeof(ZipArchive)));
  zip->fd = open(path.c_str(), O_RDONLY);
  readCEN(zip);
  // Copied before freeZip releases the record; empty means no message was set.
  std::string text = zip->msg ? zip->msg : "";
  close(zip->fd);
  freeZip(zip);
  return text;
}

std::vector<std::string> TreeContents(const std::string& dir) {
  std::vector<std::string> files;
  Walk(dir, "", &files);
  // readdir promises no order, so sorting makes two trees comparable.
  std::sort(files.begin(), files.end());
  return files;
}
