#include "profile/profile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "profile/profile_area.h"

namespace {

const char kRangeRecords[] =
    "java_min_version=11\n"
    "java_max_version=16\n"
    "uninstaller=1\n"
    "grace_seconds=0\n"
    "java_arch=amd64\n"
    "pass_arguments=1\n"
    "file_modes=1\n";

void Put32(std::string* area, size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) (*area)[at + size_t(i)] = char(value >> (8 * i));
}

// An area of the launcher's size holding records, its checksum by zlib.
std::string AreaOf(const std::string& records) {
  std::string area(kProfileAreaSize, '\0');
  area.replace(0, 8, "SETUPPRF");
  Put32(&area, 8, 1);
  Put32(&area, 12, uint32_t(records.size()));
  Put32(&area, 16, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(records.data()), uInt(records.size()))));
  area.replace(20, records.size(), records);
  return area;
}

int Load(const std::string& area) {
  return LoadProfileFrom(reinterpret_cast<const unsigned char*>(area.data()), area.size());
}

std::vector<std::pair<std::string, std::string>> records;  // what Collect was given

int Collect(const char* key, const char* value) {
  records.emplace_back(key, value);
  return 1;
}

class ProfileTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetProfile(); }
};

TEST_F(ProfileTest, OwnAreaHoldsTheDefaultProfile) {
  ASSERT_EQ(LoadProfile(), 1);
  EXPECT_EQ(GetJavaMinVersion(), nullptr);
  EXPECT_EQ(GetJavaMaxVersion(), nullptr);
  EXPECT_STREQ(GetJavaClassName(), "quorvel");
  EXPECT_EQ(IsStateFileRequired(), 1);
  EXPECT_EQ(GetGraceSeconds(), 10);
  EXPECT_STRNE(GetProfileJavaArch(), "");
  EXPECT_STREQ(GetMinimumJavaVersionText(), "1.4.1");
  EXPECT_EQ(PassesArguments(), 0);
  EXPECT_EQ(KeepsFileModes(), 0);
}

TEST_F(ProfileTest, ValuesComeFromTheArea) {
  ASSERT_EQ(Load(AreaOf(kRangeRecords)), 1);
  EXPECT_STREQ(GetJavaMinVersion(), "11");
  EXPECT_STREQ(GetJavaMaxVersion(), "16");
  EXPECT_STREQ(GetJavaClassName(), "quorvel_uninstall");
  EXPECT_EQ(IsStateFileRequired(), 0);
  EXPECT_EQ(GetGraceSeconds(), 0);
  EXPECT_STREQ(GetProfileJavaArch(), "amd64");
  EXPECT_EQ(PassesArguments(), 1);
  EXPECT_EQ(KeepsFileModes(), 1);
  char* key = GetMessageKeyPrefix("title");
  EXPECT_STREQ(key, "uninstall_title");
  free(key);
}

TEST_F(ProfileTest, ResetReadsTheOwnAreaAgain) {
  ASSERT_EQ(Load(AreaOf(kRangeRecords)), 1);
  ResetProfile();
  EXPECT_EQ(GetJavaMinVersion(), nullptr);
  EXPECT_EQ(GetGraceSeconds(), 10);
}

TEST_F(ProfileTest, RecordsAreUnescapedInOrder) {
  records.clear();
  std::string area = AreaOf("a=x\\ny\n"
                            "b.c=back\\\\slash\n"
                            "d=\n");
  ASSERT_EQ(ReadProfileArea(reinterpret_cast<const unsigned char*>(area.data()), area.size(), Collect), 1);
  std::vector<std::pair<std::string, std::string>> expected = {
      {"a", "x\ny"}, {"b.c", "back\\slash"}, {"d", ""}};
  EXPECT_EQ(records, expected);
}

// Each case is the good range area spoilt one way; none may be trusted.
TEST_F(ProfileTest, DamagedAreasAreRefusedAndLeaveNoValues) {
  std::string good = AreaOf(kRangeRecords);
  auto with = [&](size_t at, char byte) {
    std::string area = good;
    area[at] = byte;
    return area;
  };
  auto replaced = [](const char* from, const std::string& to) {
    std::string text = kRangeRecords;
    text.replace(text.find(from), strlen(from), to);
    return AreaOf(text);
  };
  std::string longer = good;
  Put32(&longer, 12, uint32_t(kProfileAreaSize));
  std::string newer = good;
  Put32(&newer, 8, 2);
  const std::pair<const char*, std::string> cases[] = {
      {"magic", with(0, 's')},
      {"layout version", newer},
      {"records longer than the area", longer},
      {"record byte changed", with(20 + 17, '2')},
      {"checksum changed", with(16, char(good[16] ^ 1))},
      {"padding not zero", with(kProfileAreaSize - 1, 'x')},
      {"short area", good.substr(0, 19)},
      {"last record without newline", AreaOf(std::string(kRangeRecords, sizeof kRangeRecords - 2))},
      {"record without =", replaced("uninstaller=1", "uninstaller")},
      {"upper-case key", replaced("uninstaller", "Uninstaller")},
      {"empty key", AreaOf(std::string(kRangeRecords) + "=x\n")},
      {"unknown escape", replaced("amd64", "amd\\t64")},
      {"escape at the end", replaced("amd64", "amd64\\")},
      {"NUL in a value", replaced("amd64", std::string("amd\0" "64", 6))},
      {"unknown key", AreaOf(std::string(kRangeRecords) + "title=Acme\n")},
      {"key twice", AreaOf(std::string(kRangeRecords) + "grace_seconds=1\n")},
      {"key missing", replaced("grace_seconds=0\n", "")},
      {"uninstaller 2", replaced("uninstaller=1", "uninstaller=2")},
      {"grace over an hour", replaced("grace_seconds=0", "grace_seconds=3601")},
      {"grace negative", replaced("grace_seconds=0", "grace_seconds=-1")},
      {"grace empty", replaced("grace_seconds=0", "grace_seconds=")},
      {"grace of five digits", replaced("grace_seconds=0", "grace_seconds=00010")},
      {"grace not a number", replaced("grace_seconds=0", "grace_seconds=1x")},
      {"no architecture", replaced("java_arch=amd64", "java_arch=")},
      {"pass_arguments 2", replaced("pass_arguments=1", "pass_arguments=2")},
      {"pass_arguments empty", replaced("pass_arguments=1", "pass_arguments=")},
      {"file_modes on", replaced("file_modes=1", "file_modes=on")},
      {"file_modes missing", replaced("file_modes=1\n", "")},
  };
  for (const auto& [label, area] : cases) {
    SCOPED_TRACE(label);
    EXPECT_EQ(Load(area), 0);
    EXPECT_EQ(GetJavaMinVersion(), nullptr);
    EXPECT_EQ(GetGraceSeconds(), 0);
    EXPECT_STREQ(GetProfileJavaArch(), "");
    EXPECT_EQ(PassesArguments(), 0);
    EXPECT_EQ(KeepsFileModes(), 0);
    EXPECT_EQ(LoadProfile(), 0);  // remembered, not read again
  }
}

TEST_F(ProfileTest, GraceBoundsAreAccepted) {
  for (const char* grace : {"0", "3600", "0010"}) {
    SCOPED_TRACE(grace);
    std::string text = kRangeRecords;
    text.replace(text.find("grace_seconds=0"), 15, std::string("grace_seconds=") + grace);
    EXPECT_EQ(Load(AreaOf(text)), 1);
    EXPECT_EQ(GetGraceSeconds(), atoi(grace));
  }
}

}  // namespace
