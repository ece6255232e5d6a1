#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/zip.h"
#include "archive/zip_format.h"
#include "archive/zip_testing.h"

namespace {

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

TEST(Unzip, PrefixSelectsByPlainComparison) {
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
    EXPECT_EQ(UnzipFiles(zip, out.c_str(), s.prefix), 1);
    EXPECT_EQ(TreeContents(out), s.files);
    // Nothing selected makes nothing, not even the target directory.
    EXPECT_EQ(access(out.c_str(), F_OK) == 0, !s.files.empty());
    zipClose(zip);
  }
}

TEST(Unzip, RefusesNullArchiveOrDirectory) {
  ScopedTempDir dir;
  ZipArchive* zip = OpenArchiveOf(dir, {"a"});
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(UnzipFiles(nullptr, dir.path().c_str(), nullptr), 0);
  EXPECT_EQ(UnzipFiles(zip, nullptr, nullptr), 0);
  zipClose(zip);
}

TEST(Unzip, MakesPrivateDirectoriesOnTheWay) {
  ScopedTempDir dir;
  ZipArchive* zip = OpenArchiveOf(dir, {"a/b/c.txt", "d/"});
  ASSERT_NE(zip, nullptr);
  umask(022);
  std::string out = dir.Sub("out");
  EXPECT_EQ(UnzipFiles(zip, out.c_str(), nullptr), 1);
  EXPECT_EQ(TreeContents(out), Holding({"a/b/c.txt"}));
  for (const char* made : {"", "/a", "/a/b", "/d"}) {
    EXPECT_EQ(ModeOf(out + made), S_IFDIR | 0700) << made;
  }
  EXPECT_EQ(ModeOf(out + "/a/b/c.txt"), S_IFREG | 0700);
  zipClose(zip);
}

TEST(Unzip, KeepsExistingDirectoriesAndReplacesFilesInTheWay) {
  ScopedTempDir dir;
  ZipArchive* zip = OpenArchiveOf(dir, {"kept/", "kept/new", "file/inside"});
  ASSERT_NE(zip, nullptr);
  std::string out = dir.Sub("out");
  ASSERT_EQ(Sh(dir.path(), "mkdir -p out/kept && chmod 755 out/kept && echo old > out/kept/old && echo x > out/file"), 0);
  EXPECT_EQ(UnzipFiles(zip, out.c_str(), nullptr), 1);
  EXPECT_EQ(ModeOf(out + "/kept"), S_IFDIR | 0755);
  EXPECT_EQ(TreeContents(out), (std::vector<std::string>{"file/inside=file/inside", "kept/new=kept/new", "kept/old=old\n"}));
  zipClose(zip);
}

TEST(Unzip, PathLongerThanFirstBuffer) {
  std::string longName;
  while (longName.size() < 1100) longName += "segment-of-a-long-path/";
  longName += "leaf";
  ScopedTempDir dir;
  ZipArchive* zip = OpenArchiveOf(dir, {"short", longName, "after"});
  ASSERT_NE(zip, nullptr);
  std::string out = dir.Sub("out");
  EXPECT_EQ(UnzipFiles(zip, out.c_str(), nullptr), 1);
  EXPECT_EQ(TreeContents(out), Holding({"after", longName, "short"}));
  zipClose(zip);
}

TEST(Unzip, StopsAtTenthEntry) {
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
    EXPECT_EQ(UnzipFiles(zip, out.c_str(), nullptr), c.result);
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
TEST(Unzip, NamesCannotLeaveTheTarget) {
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
    EXPECT_EQ(UnzipFiles(zip, out.c_str(), nullptr), h.written ? 1 : 0);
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
TEST(Unzip, LinksInTheTreeAreNotFollowed) {
  ScopedTempDir dir;
  ZipArchive* zip = OpenArchiveOf(dir, {"link/x", "file"});
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(Sh(dir.path(), "mkdir real outside && ln -s real target && ln -s ../outside real/link"), 0);
  EXPECT_EQ(UnzipFiles(zip, dir.Sub("target").c_str(), nullptr), 1);
  EXPECT_EQ(TreeContents(dir.Sub("outside")), std::vector<std::string>{});
  EXPECT_EQ(ModeOf(dir.Sub("real/link")), S_IFDIR | 0700);
  EXPECT_EQ(TreeContents(dir.Sub("real")), Holding({"file", "link/x"}));

  // A link at the file's own place fails the entry.
  ASSERT_EQ(Sh(dir.path(), "rm real/file && ln -s ../outside/f real/file"), 0);
  EXPECT_EQ(UnzipFiles(zip, dir.Sub("target").c_str(), nullptr), 0);
  EXPECT_EQ(access(dir.Sub("outside/f").c_str(), F_OK), -1);
  zipClose(zip);
}

}  // namespace
