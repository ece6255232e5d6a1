#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/zip.h"
#include "archive/zip_format.h"
#include "archive/zip_internal.h"
#include "archive/zip_testing.h"

namespace {

// Every case runs on the calling thread alone and with four workers.
class Unzip : public testing::TestWithParam<int> {
 protected:
  void SetUp() override { ResetUnzip(); }
  void TearDown() override { ResetUnzip(); }
  // UnzipWith with the case's workers.
  UnzipOutcome Extract(ZipArchive* zip, const char* dir, const char* prefix, bool recordedModes = false) const {
    UnzipOptions options;
    options.recordedModes = recordedModes;
    options.workers = GetParam();
    return UnzipWith(zip, dir, prefix, options);
  }
  // What UnzipFiles answers, with the case's workers: 1 or 0.
  int Unzipped(ZipArchive* zip, const char* dir, const char* prefix) const {
    return Extract(zip, dir, prefix).end == UnzipEnd::kExtracted;
  }
};
INSTANTIATE_TEST_SUITE_P(Workers, Unzip, testing::Values(1, 4));

// Makes a.zip in dir with one entry per name, each holding its own name
// (directory entries hold nothing).
ZipArchive* OpenArchiveOf(const ScopedTempDir& dir, const std::vector<std::string>& names) {
  std::string script = "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n";
  for (const std::string& name : names) {
    script += "z.writestr(zipfile.ZipInfo(" + std::string("'") + name + "'), b'" +
              (name.back() == '/' ? "" : name) + "')\n";
  }
  script += "z.close()";
  if (!MakeZipWithPython(dir.Sub("a.zip"), script)) return nullptr;
  return zipOpen(dir.Sub("a.zip").c_str(), nullptr);
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

std::vector<std::string> Holding(const std::vector<std::string>& names) {
  std::vector<std::string> files;
  for (const std::string& name : names) files.push_back(name + "=" + name);
  return files;
}

const std::vector<std::string> kPayload = {
    "package/",          "package/jre/", "package/jre/bin/java", "package/PackageFormat.jar",
    "package/jre2/x",    "package/jre.txt", "quorvel.class",
};

struct Selection {
  const char* prefix;
  std::vector<std::string> files;
};

TEST_P(Unzip, PrefixSelectsByPlainComparison) {
  const std::vector<std::string> all = Holding(
      {"package/PackageFormat.jar", "package/jre.txt", "package/jre/bin/java", "package/jre2/x", "quorvel.class"});
  const Selection selections[] = {
      {"package/jre", Holding({"package/jre.txt", "package/jre/bin/java", "package/jre2/x"})},
      {nullptr, all},
      {"", all},
      {"quorvel.class", Holding({"quorvel.class"})},
      {"package/jre/bin/java/", {}},
  };
  for (const Selection& s : selections) {
    SCOPED_TRACE(s.prefix ? s.prefix : "(null)");
    ScopedTempDir dir;
    ZipArchive* zip = OpenArchiveOf(dir, kPayload);
    ASSERT_NE(zip, nullptr);
    std::string out = dir.Sub("out");
    EXPECT_EQ(Unzipped(zip, out.c_str(), s.prefix), 1);
    EXPECT_EQ(TreeContents(out), s.files);
    // Nothing selected makes nothing, not even the target directory.
    EXPECT_EQ(access(out.c_str(), F_OK) == 0, !s.files.empty());
    zipClose(zip);
  }
}

TEST_P(Unzip, RefusesNullArchiveOrDirectory) {
  ScopedTempDir dir;
  ZipArchive* zip = OpenArchiveOf(dir, {"a"});
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(UnzipFiles(nullptr, dir.path().c_str(), nullptr), 0);
  EXPECT_EQ(UnzipFiles(zip, nullptr, nullptr), 0);
  zipClose(zip);
}

TEST_P(Unzip, MakesPrivateDirectoriesOnTheWay) {
  ScopedTempDir dir;
  ZipArchive* zip = OpenArchiveOf(dir, {"a/b/c.txt", "d/"});
  ASSERT_NE(zip, nullptr);
  umask(022);
  std::string out = dir.Sub("out");
  EXPECT_EQ(Unzipped(zip, out.c_str(), nullptr), 1);
  EXPECT_EQ(TreeContents(out), Holding({"a/b/c.txt"}));
  for (const char* made : {"", "/a", "/a/b", "/d"}) {
    EXPECT_EQ(ModeOf(out + made), S_IFDIR | 0700) << made;
  }
  EXPECT_EQ(ModeOf(out + "/a/b/c.txt"), S_IFREG | 0700);
  zipClose(zip);
}

// Files made, and a file already there, take the recorded modes, masked,
// under a umask that would narrow them and one that would leave them wide;
// directories stay private. Without recorded modes every file is 0700.
TEST_P(Unzip, RecordedModesAreKeptWhateverTheUmask) {
  ScopedTempDir dir;
  ASSERT_TRUE(MakeZipWithPython(dir.Sub("a.zip"),
                                "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n"
                                "for name, host, mode in (('bin/', 3, 0o40755), ('bin/tool', 3, 0o104755),\n"
                                "                         ('data', 3, 0o100666), ('locked', 3, 0o100000),\n"
                                "                         ('dos', 0, 0o100644), ('old', 3, 0o100644)):\n"
                                "    i = zipfile.ZipInfo(name); i.create_system = host\n"
                                "    i.external_attr = mode << 16\n"
                                "    z.writestr(i, b'' if name.endswith('/') else name.encode())\n"
                                "z.close()"));
  ZipArchive* zip = zipOpen(dir.Sub("a.zip").c_str(), nullptr);
  ASSERT_NE(zip, nullptr);
  struct Case {
    bool recorded;
    mode_t umask;
    mode_t tool, data, locked, dos, old;
  };
  const Case cases[] = {
      {true, 077, 0755, 0644, 0600, 0700, 0644},
      {true, 0, 0755, 0644, 0600, 0700, 0644},
      {false, 077, 0700, 0700, 0700, 0700, 0600},  // a file already there keeps its mode, as ever
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "recorded " << c.recorded << " umask " << std::oct << c.umask);
    ResetUnzip();
    std::string out = dir.Sub("out");
    ASSERT_EQ(Sh(dir.path(), "rm -rf out && mkdir out && echo x > out/old && chmod 600 out/old"), 0);
    mode_t was = umask(c.umask);
    EXPECT_EQ(Extract(zip, out.c_str(), nullptr, c.recorded).end, UnzipEnd::kExtracted);
    umask(was);
    EXPECT_EQ(TreeContents(out), Holding({"bin/tool", "data", "dos", "locked", "old"}));
    EXPECT_EQ(ModeOf(out + "/bin"), S_IFDIR | 0700);
    EXPECT_EQ(ModeOf(out + "/bin/tool"), S_IFREG | c.tool);
    EXPECT_EQ(ModeOf(out + "/data"), S_IFREG | c.data);
    EXPECT_EQ(ModeOf(out + "/locked"), S_IFREG | c.locked);
    EXPECT_EQ(ModeOf(out + "/dos"), S_IFREG | c.dos);
    EXPECT_EQ(ModeOf(out + "/old"), S_IFREG | c.old);
  }
  zipClose(zip);
}

TEST_P(Unzip, KeepsExistingDirectoriesAndReplacesFilesInTheWay) {
  ScopedTempDir dir;
  ZipArchive* zip = OpenArchiveOf(dir, {"kept/", "kept/new", "file/inside"});
  ASSERT_NE(zip, nullptr);
  std::string out = dir.Sub("out");
  ASSERT_EQ(Sh(dir.path(), "mkdir -p out/kept && chmod 755 out/kept && echo old > out/kept/old && echo x > out/file"), 0);
  EXPECT_EQ(Unzipped(zip, out.c_str(), nullptr), 1);
  EXPECT_EQ(ModeOf(out + "/kept"), S_IFDIR | 0755);
  EXPECT_EQ(TreeContents(out), (std::vector<std::string>{"file/inside=file/inside", "kept/new=kept/new", "kept/old=old\n"}));
  zipClose(zip);
}

TEST_P(Unzip, PathLongerThanFirstBuffer) {
  std::string longName;
  while (longName.size() < 1100) longName += "segment-of-a-long-path/";
  longName += "leaf";
  ScopedTempDir dir;
  ZipArchive* zip = OpenArchiveOf(dir, {"short", longName, "after"});
  ASSERT_NE(zip, nullptr);
  std::string out = dir.Sub("out");
  EXPECT_EQ(Unzipped(zip, out.c_str(), nullptr), 1);
  EXPECT_EQ(TreeContents(out), Holding({"after", longName, "short"}));
  zipClose(zip);
}

TEST_P(Unzip, StopsAtTenthEntry) {
  std::vector<std::string> names;
  for (int i = 1; i <= 12; i++) names.push_back("f" + std::to_string(i + 10));  // sorts as listed
  std::vector<std::string> firstNine(names.begin(), names.begin() + 9);
  struct Case {
    const char* name;
    int field;  // of the tenth entry's headers
    bool local;
    int result;
  };
  const Case cases[] = {
      {"data that cannot be extracted", CENCRC, false, 0},
      {"local header with a bad signature", 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ZipArchive* zip = OpenArchiveOf(dir, names);
    ASSERT_NE(zip, nullptr);
    zipClose(zip);
    std::string bytes = ReadFile(dir.Sub("a.zip"));
    ZipLayout layout = LayOut(bytes);
    size_t at = (c.local ? layout.loc[9] : layout.cen[9]) + size_t(c.field);
    bytes[at] = char(bytes[at] ^ 0x55);
    WriteFile(dir.Sub("a.zip"), bytes);
    zip = zipOpen(dir.Sub("a.zip").c_str(), nullptr);
    ASSERT_NE(zip, nullptr);
    std::string out = dir.Sub("out");
    EXPECT_EQ(Unzipped(zip, out.c_str(), nullptr), c.result);
    std::vector<std::string> files = TreeContents(out);
    if (!c.local) files.pop_back();  // the tenth file, partly written
    EXPECT_EQ(files, Holding(firstNine));
    zipClose(zip);
  }
}

struct Hostile {
  const char* name;
  const char* written;  // where it lands under the target, or null: refused
};

// A ".." component would leave the target directory: such an entry fails
// the extraction before anything is written for it.
TEST_P(Unzip, NamesCannotLeaveTheTarget) {
  const Hostile hostile[] = {
      {"../evil", nullptr},     {"a/../../evil", nullptr}, {"..", nullptr},        {"a/..", nullptr},
      {"x/../y", nullptr},      {"../", nullptr},          {"/abs/x", "abs/x"},    {"...", "..."},
      {"..a/b", "..a/b"},       {"a/..b", "a/..b"},        {"./dot", "dot"},
  };
  for (const Hostile& h : hostile) {
    SCOPED_TRACE(h.name);
    ScopedTempDir dir;
    ZipArchive* zip = OpenArchiveOf(dir, {"first", h.name});
    ASSERT_NE(zip, nullptr);
    std::string out = dir.Sub("box/out");
    ASSERT_EQ(Sh(dir.path(), "mkdir -p box/out"), 0);
    EXPECT_EQ(Unzipped(zip, out.c_str(), nullptr), h.written ? 1 : 0);
    std::vector<std::string> expected = {"first=first"};
    if (h.written && std::string(h.name).back() != '/') expected.push_back(std::string(h.written) + "=" + h.name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TreeContents(dir.Sub("box")).size(), expected.size());
    EXPECT_EQ(TreeContents(out), expected);
    EXPECT_EQ(access(dir.Sub("box/evil").c_str(), F_OK), -1);
    EXPECT_EQ(access(dir.Sub("evil").c_str(), F_OK), -1);
    zipClose(zip);
  }
}

// A link inside the tree is replaced, not followed; the target directory
// itself may be reached through one.
TEST_P(Unzip, LinksInTheTreeAreNotFollowed) {
  ScopedTempDir dir;
  ZipArchive* zip = OpenArchiveOf(dir, {"link/x", "file"});
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(Sh(dir.path(), "mkdir real outside && ln -s real target && ln -s ../outside real/link"), 0);
  EXPECT_EQ(Unzipped(zip, dir.Sub("target").c_str(), nullptr), 1);
  EXPECT_EQ(TreeContents(dir.Sub("outside")), std::vector<std::string>{});
  EXPECT_EQ(ModeOf(dir.Sub("real/link")), S_IFDIR | 0700);
  EXPECT_EQ(TreeContents(dir.Sub("real")), Holding({"file", "link/x"}));

  // A link at the file's own place fails the entry.
  ASSERT_EQ(Sh(dir.path(), "rm real/file && ln -s ../outside/f real/file"), 0);
  EXPECT_EQ(Unzipped(zip, dir.Sub("target").c_str(), nullptr), 0);
  EXPECT_EQ(access(dir.Sub("outside/f").c_str(), F_OK), -1);
  zipClose(zip);
}

// One entry of an archive made for a case: a name and what it holds.
struct Member {
  std::string name;
  std::string content;  // Python bytes expression
};

// Makes a.zip in dir from the members, deflated, with the CRC-32 of the
// entries listed in broken changed; the archive opened, or null.
ZipArchive* OpenMade(const ScopedTempDir& dir, const std::vector<Member>& members, std::vector<int> broken = {}) {
  std::string script = "random.seed(3)\nz = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n";
  for (const Member& m : members) script += "z.writestr('" + m.name + "', " + m.content + ")\n";
  script += "z.close()";
  if (!MakeZipWithPython(dir.Sub("a.zip"), script)) return nullptr;
  std::string bytes = ReadFile(dir.Sub("a.zip"));
  ZipLayout layout = LayOut(bytes);
  for (int i : broken) {
    size_t crc = layout.cen[size_t(i)] + CENCRC;
    PutLittleEndian(&bytes, crc, 4, GetLittleEndian(bytes, crc, 4) ^ 1);
  }
  WriteFile(dir.Sub("a.zip"), bytes);
  return zipOpen(dir.Sub("a.zip").c_str(), nullptr);
}

// Every directory under dir, relative, sorted.
std::vector<std::string> Directories(const std::string& dir, const std::string& rel = "") {
  std::vector<std::string> found;
  DIR* d = opendir((dir + "/" + rel).c_str());
  if (!d) return found;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || e->d_type != DT_DIR) continue;
    found.push_back(rel + name);
    for (const std::string& sub : Directories(dir, rel + name + "/")) found.push_back(sub);
  }
  closedir(d);
  std::sort(found.begin(), found.end());
  return found;
}

// Large entries late in the archive are written first; whatever the order
// of the writing, the tree and the result are those of the serial order.
TEST_P(Unzip, TreeAndResultAreThoseOfTheSerialOrder) {
  const std::string big = "random.randbytes(1 << 21)", text = "b'word ' * 300000";
  struct Case {
    const char* name;
    std::vector<Member> members;
    std::vector<int> broken;
    int result;
    std::vector<std::string> files;  // name=first bytes (up to 5)
    std::vector<std::string> dirs;
  };
  const Case cases[] = {
      {"a name given twice: the later entry wins",
       {{"x", "b'first' + random.randbytes(1 << 22)"}, {"big1", big}, {"big2", text}, {"x", "b'second'"}},
       {}, 1, {"big1=", "big2=word ", "x=secon"}, {}},
      {"a file in the way of a later directory",
       {{"a", "b'file'"}, {"big", text}, {"a/b", "b'inside'"}},
       {}, 1, {"a/b=insid", "big=word "}, {"a"}},
      {"a directory in the way of a later file",
       {{"a/b", "b'inside'"}, {"big", text}, {"a", "b'file'"}, {"later/c", "b'c'"}},
       {}, 0, {"a/b=insid", "big=word "}, {"a"}},
      {"a name given twice in a directory made here: the later entry wins",
       {{"d/x", "b'first' + random.randbytes(1 << 22)"}, {"d/big", text}, {"d/x", "b'second'"}},
       {}, 1, {"d/big=word ", "d/x=secon"}, {"d"}},
      {"one name spelt three ways",
       {{"d/x", "b'first' + random.randbytes(1 << 22)"}, {"d//x", "b'second'"}, {"d/./x", "b'third'"}},
       {}, 1, {"d/x=third"}, {"d"}},
      {"a file in the way of a later directory in a directory made here",
       {{"d/a", "b'file' + random.randbytes(1 << 22)"}, {"d/big", text}, {"d/a/b", "b'inside'"}},
       {}, 1, {"d/a/b=insid", "d/big=word "}, {"d", "d/a"}},
      {"a directory in the way of a later file in a directory made here",
       {{"d/a/b", "b'inside'"}, {"d/big", text}, {"d/a", "b'file'"}},
       {}, 0, {"d/a/b=insid", "d/big=word "}, {"d", "d/a"}},
      {"names apart by case on a file system that tells them apart",
       {{"d/A", "b'upper'"}, {"d/a", "b'lower'"}},
       {}, 1, {"d/A=upper", "d/a=lower"}, {"d"}},
      {"a failed entry before large ones",
       {{"first", "b'one'"}, {"d/bad", text}, {"e/f/big1", big}, {"d/big2", text}, {"g/h", "b'h'"}},
       {1}, 0, {"d/bad=word ", "first=one"}, {"d"}},
      {"a failed large entry after small ones",
       {{"s1", "b'one'"}, {"s/s2", "b'two'"}, {"s/t/big", text}, {"u/v", "b'v'"}, {"w/big", big}},
       {2}, 0, {"s/s2=two", "s/t/big=word ", "s1=one"}, {"s", "s/t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ZipArchive* zip = OpenMade(dir, c.members, c.broken);
    ASSERT_NE(zip, nullptr);
    std::string out = dir.Sub("out");
    EXPECT_EQ(Unzipped(zip, out.c_str(), nullptr), c.result);
    std::vector<std::string> files;
    for (const std::string& file : TreeContents(out)) {
      size_t eq = file.find('=');
      files.push_back(file.substr(0, eq + 1) + file.substr(eq + 1, 5));
    }
    // Random bytes are not compared.
    for (std::string& f : files) {
      if (f.rfind("big1=", 0) == 0) f = "big1=";
    }
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(Directories(out), c.dirs);
    zipClose(zip);
  }
}

// On a file system that folds case, names apart only by case are one file,
// made and then replaced as in the serial order. A tmpfs folds case when
// mounted so (a recent kernel) in directories flagged to, as are the
// directories made in them.
TEST_P(Unzip, NamesApartByCaseAreOneFileWhereCaseFolds) {
  ScopedTempDir dir;
  std::string fs = dir.Sub("fs");
  ASSERT_EQ(mkdir(fs.c_str(), 0700), 0);
  if (mount("none", fs.c_str(), "tmpfs", 0, "casefold=utf8") != 0) GTEST_SKIP() << "no tmpfs that folds case";
  int top = open(fs.c_str(), O_RDONLY | O_DIRECTORY);
  int flags = FS_CASEFOLD_FL;
  bool folds = ioctl(top, FS_IOC_SETFLAGS, &flags) == 0;
  close(top);
  if (folds) {
    ZipArchive* zip = OpenMade(dir, {{"d/A", "b'upper' + random.randbytes(1 << 22)"},
                                     {"d/big", "b'word ' * 300000"}, {"d/a", "b'lower'"}}, {});
    ASSERT_NE(zip, nullptr);
    std::string out = fs + "/out";
    EXPECT_EQ(Unzipped(zip, out.c_str(), nullptr), 1);
    std::vector<std::string> files = TreeContents(out);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], "d/A=lower");
    zipClose(zip);
  }
  umount2(fs.c_str(), MNT_DETACH);
  if (!folds) GTEST_SKIP() << "no tmpfs that folds case";
}

// What the runtime step extracted is not written again by the whole
// extraction, unless it has changed since or the archive replaces it.
TEST_P(Unzip, EntriesExtractedBeforeAreNotWrittenAgain) {
  ScopedTempDir dir;
  ZipArchive* zip = OpenMade(dir, {{"package/jre/bin/java", "b'java' * 100000"},
                                   {"package/jre/lib/x", "b'x'"},
                                   {"package/other", "b'other'"},
                                   {"quorvel.class", "b'main'"}});
  ASSERT_NE(zip, nullptr);
  std::string out = dir.Sub("out");
  ASSERT_EQ(Unzipped(zip, out.c_str(), "package/jre"), 1);
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_NE(watch, -1);
  for (const char* sub : {"/package/jre/bin", "/package/jre/lib"}) {
    ASSERT_NE(inotify_add_watch(watch, (out + sub).c_str(), IN_OPEN | IN_MODIFY | IN_ATTRIB), -1);
  }
  ASSERT_EQ(Unzipped(zip, out.c_str(), nullptr), 1);
  char events[4096];
  EXPECT_EQ(read(watch, events, sizeof events), -1) << "a file of the first extraction was touched";
  close(watch);
  std::vector<std::string> all = TreeContents(out);
  EXPECT_EQ(all.size(), 4u);
  EXPECT_EQ(all[3], "quorvel.class=main");

  // A file changed since is written again.
  WriteFile(out + "/package/jre/lib/x", "changed");
  ASSERT_EQ(Unzipped(zip, out.c_str(), nullptr), 1);
  EXPECT_EQ(ReadFile(out + "/package/jre/lib/x"), "x");

  // Once the record is forgotten, every file is written again.
  ResetUnzip();
  watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_NE(watch, -1);
  ASSERT_NE(inotify_add_watch(watch, (out + "/package/jre/bin").c_str(), IN_MODIFY), -1);
  ASSERT_EQ(Unzipped(zip, out.c_str(), nullptr), 1);
  EXPECT_GT(read(watch, events, sizeof events), 0) << "package/jre/bin/java was not written again";
  close(watch);
  zipClose(zip);

  // A name that reaches the same file through "//" replaces it: from then on
  // nothing is taken as already there.
  for (bool aliasFirst : {true, false}) {
    SCOPED_TRACE(aliasFirst ? "alias first" : "alias last");
    ScopedTempDir d;
    std::vector<Member> members = {{"package/jre/x", "b'plain'"}, {"package//jre/x", "b'alias'"}};
    if (aliasFirst) std::swap(members[0], members[1]);
    ZipArchive* z = OpenMade(d, members);
    ASSERT_NE(z, nullptr);
    std::string o = d.Sub("out");
    ASSERT_EQ(Unzipped(z, o.c_str(), "package/jre"), 1);
    ASSERT_EQ(Unzipped(z, o.c_str(), nullptr), 1);
    EXPECT_EQ(ReadFile(o + "/package/jre/x"), aliasFirst ? "plain" : "alias");
    zipClose(z);
  }
}

// The first pass marks what its entries left, not what each wrote first: a
// file that a later entry replaced by a directory is skipped as that
// directory, so the whole extraction ends as one pass would. So does the
// rest extracted ahead while the caller goes on, and it tells its own
// failure to the call for the whole archive, not to the call for the
// prefix.
TEST_P(Unzip, TwoPassesEndAsOne) {
  struct Case {
    std::vector<Member> members;
    std::vector<int> broken;
  } cases[] = {
      {{{"package/jre/x", "b'file'"}, {"package/jre/x/y", "b'below'"}, {"quorvel.class", "b'main'"}}, {}},
      {{{"package/jre/d", "b'first'"}, {"package/jre/d", "b'second'"}}, {}},
      {{{"package/jre/a", "b'file'"}, {"package/jre/a/b", "b'b'"}, {"package/jre/a", "b'again'"}}, {}},
      {{{"package//jre/x", "b'alias'"}, {"package/jre/x", "b'plain'"}, {"z", "b'z'"}}, {}},
      {{{"package/jre/x", "b'x' * 100000"}, {"a/b", "b'b' * 100000"}, {"c", "b'bad' * 1000"}, {"d/e", "b'e'"}},
       {2}},
  };
  for (bool ahead : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.members[0].name + ", " + c.members[1].name + (ahead ? ", ahead" : ""));
      ScopedTempDir one, two;
      ZipArchive* zip = OpenMade(one, c.members, c.broken);
      ASSERT_NE(zip, nullptr);
      UnzipOutcome whole = Extract(zip, one.Sub("out").c_str(), nullptr);
      ResetUnzip();
      zipClose(zip);
      zip = OpenMade(two, c.members, c.broken);
      ASSERT_NE(zip, nullptr);
      std::string out = two.Sub("out");
      UnzipOptions options;
      options.workers = GetParam();
      options.restAhead = ahead;
      UnzipOutcome first = UnzipWith(zip, out.c_str(), "package/jre", options);
      if (first.end == UnzipEnd::kExtracted) first = UnzipWith(zip, out.c_str(), nullptr, options);
      EXPECT_EQ(first.end, whole.end);
      EXPECT_EQ(TreeContents(out), TreeContents(one.Sub("out")));
      EXPECT_EQ(Directories(out), Directories(one.Sub("out")));
      zipClose(zip);
    }
  }
}

// A damaged entry in the prefix fails the call for the prefix, with the
// rest ahead under way: the tree is the one that call makes without it.
TEST_P(Unzip, AheadLeavesAFailureInThePrefixToItsCall) {
  const std::vector<Member> members = {{"package/jre/x", "b'x' * 100000"},
                                       {"a/b", "b'b' * 100000"},
                                       {"package/jre/y", "b'bad' * 100000"},
                                       {"d/e", "b'e'"}};
  std::vector<std::string> trees[2];
  for (bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "ahead" : "alone");
    ResetUnzip();
    ScopedTempDir dir;
    ZipArchive* zip = OpenMade(dir, members, {2});
    ASSERT_NE(zip, nullptr);
    UnzipOptions options;
    options.workers = GetParam();
    options.restAhead = ahead;
    std::string out = dir.Sub("out");
    EXPECT_EQ(UnzipWith(zip, out.c_str(), "package/jre", options).end, UnzipEnd::kDamaged);
    DropUnzipAhead();
    trees[ahead] = TreeContents(out);
    zipClose(zip);
  }
  EXPECT_EQ(trees[1], trees[0]);
}

// The rest ahead that no call claims takes away all it made, whether
// or not it has ended: the prefix's entries stay. Another call drops it as
// DropUnzipAhead does.
TEST_P(Unzip, AheadDroppedLeavesThePrefixAlone) {
  ScopedTempDir dir;
  ZipArchive* zip = OpenMade(dir, {{"package/jre/bin/java", "b'java' * 1000"},
                                   {"package/jre/lib/x", "b'x'"},
                                   {"package/big", "bytes(4 << 20)"},
                                   {"package/rest/a", "b'a'"},
                                   {"quorvel.class", "b'main'"}});
  ASSERT_NE(zip, nullptr);
  std::string java;
  for (int i = 0; i < 1000; i++) java += "java";
  const std::vector<std::string> prefixOnly = {"package/jre/bin/java=" + java, "package/jre/lib/x=x"};
  UnzipOptions options;
  options.workers = GetParam();
  options.restAhead = true;
  for (bool waited : {false, true}) {
    for (bool byCall : {false, true}) {
      SCOPED_TRACE(std::string(waited ? "ended" : "under way") + (byCall ? ", by another call" : ""));
      ResetUnzip();
      std::string out = dir.Sub(std::string("out") + (waited ? "1" : "0") + (byCall ? "1" : "0"));
      ASSERT_EQ(UnzipWith(zip, out.c_str(), "package/jre", options).end, UnzipEnd::kExtracted);
      // Long enough for the rest to be written where there are workers.
      if (waited) usleep(200000);
      if (byCall) EXPECT_EQ(UnzipWith(zip, dir.Sub("other").c_str(), "package/jre", UnzipOptions{}).end,
                            UnzipEnd::kExtracted);
      else DropUnzipAhead();
      EXPECT_EQ(TreeContents(out), prefixOnly);
      EXPECT_EQ(Directories(out), (std::vector<std::string>{"package", "package/jre", "package/jre/bin",
                                                             "package/jre/lib"}));
      // The whole archive is then extracted as without the ahead.
      EXPECT_EQ(UnzipWith(zip, out.c_str(), nullptr, UnzipOptions{}).end, UnzipEnd::kExtracted);
      EXPECT_EQ(TreeContents(out).size(), 5u);
    }
  }
  zipClose(zip);
}

// Why a call failed: a damaged archive, or what the system refused and its
// errno; the names' own clash (a directory where a file goes) is the
// archive's fault.
TEST_P(Unzip, OutcomeTellsWhy) {
  const std::string tooLong(300, 'n');
  struct Case {
    const char* name;
    std::vector<Member> members;
    std::vector<int> broken;
    UnzipEnd end;
    int error;
    const char* path;  // under the target, for kWriteFailed
  } cases[] = {
      {"extracted", {{"a", "b'a'"}}, {}, UnzipEnd::kExtracted, 0, nullptr},
      {"data not as recorded", {{"a", "b'a'"}, {"b", "b'b' * 1000"}}, {1}, UnzipEnd::kDamaged, 0, nullptr},
      {"a directory where a file goes", {{"a/b", "b'b'"}, {"a", "b'a'"}}, {}, UnzipEnd::kDamaged, 0, nullptr},
      {"a name too long", {{"a", "b'a'"}, {"d/" + tooLong, "b'x'"}}, {}, UnzipEnd::kWriteFailed, ENAMETOOLONG,
       nullptr},
      {"a directory name too long", {{tooLong + "/x", "b'x'"}}, {}, UnzipEnd::kWriteFailed, ENAMETOOLONG, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ZipArchive* zip = OpenMade(dir, c.members, c.broken);
    ASSERT_NE(zip, nullptr);
    std::string out = dir.Sub("out");
    UnzipOutcome outcome = Extract(zip, out.c_str(), nullptr);
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(outcome.error, c.error);
    if (c.end == UnzipEnd::kWriteFailed) {
      const std::string& name = c.members.back().name;
      std::string refused = out + "/" + name.substr(0, name.find(tooLong) + tooLong.size());
      EXPECT_EQ(outcome.path, refused);
    } else {
      EXPECT_EQ(outcome.path, "");
    }
    zipClose(zip);
  }
  EXPECT_EQ(Extract(nullptr, "x", nullptr).end, UnzipEnd::kNotTried);
}

// A write the system refuses while the data is written (here beyond the
// file size limit, its signal ignored) keeps its errno and path, on the
// worker threads too.
TEST_P(Unzip, RefusedWriteKeepsItsErrnoAndPath) {
  ScopedTempDir dir;
  ZipArchive* zip = OpenMade(dir, {{"small", "b's'"}, {"d/big", "b'big' * 100000"}, {"e/big2", "b'2' * 200000"}});
  ASSERT_NE(zip, nullptr);
  std::string out = dir.Sub("out");
  ChildResult child = RunChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    UnzipOutcome outcome = Extract(zip, out.c_str(), nullptr);
    if (outcome.end != UnzipEnd::kWriteFailed) return 11;
    if (outcome.error != EFBIG) return 12;
    return outcome.path == out + "/d/big" ? 0 : 13;
  });
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << "status " << child.status;
  zipClose(zip);
}

int Threads() {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  while (d && readdir(d)) n++;
  if (d) closedir(d);
  return n;
}

TEST_P(Unzip, NoThreadOutlivesTheCall) {
  ScopedTempDir dir;
  ZipArchive* zip = OpenMade(dir, {{"a", "b'a' * 100000"}, {"b/c", "b'c' * 100000"}});
  ASSERT_NE(zip, nullptr);
  int before = Threads();
  EXPECT_EQ(Unzipped(zip, dir.Sub("out").c_str(), nullptr), 1);
  // A joined thread can stay listed for a moment after pthread_join returns
  // (the join is released as its thread id is cleared; under qemu-user the
  // emulator's host thread ends later still). A worker left running stays.
  int after = Threads();
  for (int i = 0; i < 200 && after != before; i++) {
    usleep(5000);
    after = Threads();
  }
  EXPECT_EQ(after, before);
  zipClose(zip);
}

// The stop is final for the process, so each case runs in a child of its own.

// Once stopped, an extraction makes nothing, not even the target directory.
TEST_P(Unzip, AfterAStopNothingIsMade) {
  ScopedTempDir dir;
  ZipArchive* zip = OpenArchiveOf(dir, {"a", "b/c", "d/"});
  ASSERT_NE(zip, nullptr);
  std::string out = dir.Sub("out");
  ChildResult child = RunChild([&] {
    StopUnzipWorkers();
    return UnzipFiles(zip, out.c_str(), nullptr);  // the child's exit status
  });
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << "status " << child.status;
  EXPECT_FALSE(Exists(out));
  zipClose(zip);
}

// Every file under dir with its size and modification time, and every
// directory, relative and sorted.
std::vector<std::string> TreeState(const std::string& dir, const std::string& rel = "") {
  std::vector<std::string> found;
  DIR* d = opendir((dir + "/" + rel).c_str());
  if (!d) return found;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    struct stat st;
    if (name == "." || name == ".." || lstat((dir + "/" + rel + name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      found.push_back(rel + name + "/");
      for (const std::string& sub : TreeState(dir, rel + name + "/")) found.push_back(sub);
    } else {
      found.push_back(rel + name + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
                      "." + std::to_string(st.st_mtim.tv_nsec));
    }
  }
  closedir(d);
  std::sort(found.begin(), found.end());
  return found;
}

bool SomeDataWritten(const std::string& dir) {
  for (const std::string& state : TreeState(dir)) {
    if (state.back() != '/' && state.find(" 0 ") == std::string::npos) return true;
  }
  return false;
}

// Whether every thread of process pid sleeps: its workers wait for jobs and
// its main thread for the end, so nothing of it writes.
bool AllThreadsAsleep(pid_t pid) {
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(tasks.c_str());
  if (!d) return false;
  bool asleep = true;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string stat = ReadFile(tasks + "/" + e->d_name + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'S') asleep = false;
  }
  closedir(d);
  return asleep;
}

// The handlers' way: the stop on the extracting thread, which the handler
// never returns to (it deletes the tree and ends the process).
void StopAndHold(int) {
  StopUnzipWorkers();
  ssize_t told = write(STDOUT_FILENO, "stopped\n", 8);
  (void)told;
  for (;;) pause();
}

// Stored entries are copied block by block, and large entries the tool
// writes in chunks are written chunk by chunk, so the stop comes in the
// midst of their data; a large deflated entry is one block, inflated at
// once into its file mapped in memory, which ends before the stop returns.
// Small files in directories the extraction makes are made by the workers
// themselves, so the stop comes while they make files.
struct StopCase {
  const char* name;
  int entries;
  int64_t size;
  const char* names;  // Python naming entry i
  const char* write;  // Python writing entry name of size bytes into z
  bool stopsInsideAnEntry;
};
constexpr int64_t kEntrySize = int64_t(64) << 20;  // far more than is written before the stop
const StopCase kStopCases[] = {
    {"stored", 4, kEntrySize, "'big%d' % i",
     "    with z.open(zipfile.ZipInfo(name), 'w') as f:\n"
     "        for _ in range(size >> 22):\n"
     "            f.write(bytes(1 << 22))\n",
     true},
    {"deflated", 4, kEntrySize, "'big%d' % i",
     "    info = zipfile.ZipInfo(name)\n"
     "    info.compress_type = zipfile.ZIP_DEFLATED\n"
     "    with z.open(info, 'w') as f:\n"
     "        for _ in range(size >> 22):\n"
     "            f.write(bytes(1 << 22))\n",
     false},
    {"in chunks", 4, kEntrySize, "'big%d' % i",
     "    info = zipfile.ZipInfo(name)\n"
     "    info.compress_type = zipfile.ZIP_DEFLATED\n"
     "    info.file_size = size\n"
     "    setupkit.archive.write_file_entry(z, info, io.BytesIO(bytes(size)))\n",
     true},
    {"small files", 20000, 512, "'d%d/f%d' % (i // 200, i)", "    z.writestr(name, bytes(size))\n", false},
};

TEST(UnzipStop, NothingIsWrittenAfterAStopWhileWorkersWrite) {
  for (const StopCase& c : kStopCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ASSERT_TRUE(MakeZipWithPython(dir.Sub("a.zip"),
                                  "import io, setupkit.archive\n"
                                  "z = zipfile.ZipFile(out, 'w', compresslevel=1)\n"
                                  "size = " + std::to_string(c.size) + "\n"
                                  "for i in range(" + std::to_string(c.entries) + "):\n"
                                  "    name = " + c.names + "\n" + c.write +
                                  "z.close()"));
    std::string archive = dir.Sub("a.zip"), out = dir.Sub("out");
    Child child = StartChild([&] {
      struct sigaction action = {};
      action.sa_handler = StopAndHold;
      sigfillset(&action.sa_mask);
      sigaction(SIGUSR1, &action, nullptr);
      ZipArchive* zip = zipOpen(archive.c_str(), nullptr);
      if (!zip) return 2;
      UnzipOptions options;
      options.workers = 4;
      UnzipWith(zip, out.c_str(), nullptr, options);
      ssize_t told = write(STDOUT_FILENO, "done\n", 5);
      (void)told;
      for (;;) pause();
    });
    ASSERT_NE(child.pid, -1);
    while (!SomeDataWritten(out) && !child.HasPending()) usleep(200);
    kill(child.pid, SIGUSR1);
    EXPECT_TRUE(child.WaitFor("stopped\n"));
    EXPECT_EQ(child.output, "stopped\n") << "the extraction ended before the stop";
    std::vector<std::string> atTheStop = TreeState(out);
    // One look that finds every thread asleep settles it: a second one could
    // catch a thread of an emulator, which wakes now and then, awake.
    bool asleep = false;
    for (int i = 0; i < 20000 && !(asleep = AllThreadsAsleep(child.pid)); i++) usleep(500);
    EXPECT_TRUE(asleep);
    EXPECT_EQ(TreeState(out), atTheStop);
    if (c.stopsInsideAnEntry) {
      // The stop came while the data was being written.
      int whole = 0;
      for (const std::string& state : atTheStop) {
        if (state.find(" " + std::to_string(c.size) + " ") != std::string::npos) whole++;
      }
      EXPECT_LT(whole, c.entries);
    }
    kill(child.pid, SIGKILL);
    child.Wait();
  }
}

}  // namespace
