// The end user's verbs: the payload's names, its extraction, its check and
// what the launcher is.
#include "launcher/verbs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/zip.h"
#include "host/elf_image.h"
#include "host/paths.h"
#include "launcher/app.h"
#include "profile/profile.h"
#include "ui/report.h"

namespace {

// The payload archive, or null with the reason reported: a damaged one, or
// none at all.
ZipArchive* OpenPayload() {
  int code;
  ZipArchive* zip = zipOpen(execname, &code);
  if (zip) return zip;
  if (HasBytesBehindImage(execname)) ReportError("corrupted_zip_file", execname);
  else ReportError("setup_no_files");
  return nullptr;
}

// The verbs that read the payload, each given the directory its command
// line names (null for a verb that takes none).
int ListEntries(ZipArchive* zip, const char*) {
  std::vector<std::string> names;
  if (!zipEntryNames(zip, &names)) {
    ReportError("corrupted_zip_file", execname);
    return 1;
  }
  for (const std::string& name : names) printf("%s\n", name.c_str());
  return 0;
}

// Whether dir is missing, or an empty directory.
bool IsFreeTarget(const char* dir) {
  struct stat st;
  if (stat(dir, &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return false;
  DIR* listing = opendir(dir);
  if (!listing) return false;
  bool empty = true;
  while (dirent* d = readdir(listing))
    if (strcmp(d->d_name, ".") != 0 && strcmp(d->d_name, "..") != 0) empty = false;
  closedir(listing);
  return empty;
}

int ExtractEntries(ZipArchive* zip, const char* dir) {
  if (!IsFreeTarget(dir)) {
    ReportError("verb_dir_not_empty", dir);
    return 1;
  }
  // Made here, so that a payload without entries makes it too.
  if (mkdir(dir, 0700) != 0 && errno != EEXIST) {
    ReportError("no_write_file", dir, strerror(errno));
    return 1;
  }
  UnzipOptions unzip;
  unzip.recordedModes = CurrentProfile().fileModes;
  UnzipOutcome outcome = UnzipWith(zip, dir, nullptr, unzip);
  if (outcome.end == UnzipEnd::kExtracted) return 0;
  if (outcome.end == UnzipEnd::kWriteFailed)
    ReportError("no_write_file", outcome.path.c_str(), strerror(outcome.error));
  else
    ReportError("corrupted_zip_file", execname);
  return 1;
}

// Every entry's data, then the stamped digest against the central
// directory's; the first fault is told.
int CheckEntries(ZipArchive* zip, const char*) {
  std::string fault;
  if (!zipCheckEntries(zip, &fault)) {
    if (fault.empty()) ReportError("corrupted_zip_file", execname);
    else ReportError("verb_damaged_entry", fault.c_str(), execname);
    return 1;
  }
  const std::string& stamped = CurrentProfile().payloadDigest;
  std::string computed;
  if (!zipPayloadDigest(zip, kLauncherEntry, &computed)) {
    ReportError("corrupted_zip_file", execname);
    return 1;
  }
  if (!stamped.empty() && stamped != computed) {
    ReportError("verb_digest_mismatch", execname);
    return 1;
  }
  return 0;
}

// One line: what the launcher runs, for which runtimes, from which class.
std::string ProfileSummary() {
  const Profile& profile = CurrentProfile();
  std::string kind = profile.application ? "application" : profile.uninstaller ? "uninstaller" : "installer";
  const char* max = GetJavaMaxVersion();
  const char* module = GetJavaMainModule();
  return kind + ", Java " + GetMinimumJavaVersionText() + (max ? std::string(" to ") + max : " or later") +
         ", " + (module ? module : GetJavaClassName());
}

int ShowInfo() {
  std::string digest;
  if (!PayloadDigest(&digest)) digest = "-";
  printf("title: %s\nprofile: %s\nversion: %s\ndigest: %s\n", GetTitle(), ProfileSummary().c_str(),
         SETUP_VERSION, digest.c_str());
  return 0;
}

// A verb and what it does with the payload (null: it needs none).
struct Verb {
  const char* name;
  bool takesDir;
  int (*run)(ZipArchive* zip, const char* dir);
};

const Verb kVerbs[] = {
    {"--setup-list", false, ListEntries},
    {"--setup-extract", true, ExtractEntries},
    {"--setup-check", false, CheckEntries},
    {"--setup-info", false, nullptr},
};

const Verb* FindVerb(const char* arg) {
  for (const Verb& verb : kVerbs)
    if (strcmp(verb.name, arg) == 0) return &verb;
  return nullptr;
}

// The verb's run with its arguments checked: a directory when it takes one,
// nothing more.
int RunVerb(const Verb& verb, int argc, char** argv) {
  if (verb.takesDir && argc < 2) {
    ReportError("missing_writable_dir", verb.name);
    return 1;
  }
  int expected = verb.takesDir ? 2 : 1;
  if (argc > expected) {
    ReportError("no_valid_arg", argv[expected]);
    return 1;
  }
  if (!verb.run) return ShowInfo();
  ZipArchive* zip = OpenPayload();
  if (!zip) return 1;
  int status = verb.run(zip, verb.takesDir ? argv[1] : nullptr);
  zipClose(zip);
  return status;
}

}  // namespace

bool RunSetupVerb(int argc, char** argv, int* status) {
  // The classic launcher takes no verbs: its command line stays as it was.
  if (!CurrentProfile().application && !GetJavaMinVersion()) return false;
  const Verb* verb = argc > 0 ? FindVerb(argv[0]) : nullptr;
  if (!verb) return false;
  *status = RunVerb(*verb, argc, argv);
  return true;
}
