/*
 * Checks how the bytes of a profile area become settings: which areas are accepted, which are
 * refused, and what the getters, switches and messages then answer. A typical test takes the
 * build's default records, edits them as text, wraps them with AreaOf, which adds a matching
 * header and checksum, and gives the area to Load. Load makes the result the current profile, the
 * state the getters are then checked against. That state outlives a test body, so the fixture puts
 * the earlier profile back, and ScopedProfile does the same for shorter stretches. The record
 * parser is also tested by itself, with Collect gathering what it passes on.
 */
#include "profile/profile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "messages/catalog.h"
#include "messages/locale_testing.h"
#include "profile/profile_area.h"
#include "profile/profile_testing.h"

namespace {

// The range profile of these tests: the build's default records with these
// values, so that every setting not named here keeps its default.
std::string RangeRecords() {
  const std::pair<const char*, const char*> values[] = {
      {"java_min_version", "11"}, {"java_max_version", "16"}, {"uninstaller", "1"},
      {"grace_seconds", "0"},     {"java_arch", "amd64"},     {"end_with_java", "on"},
      {"remove_leftovers", "off"}, {"download_url", "https://www.java.com/download/"},
      {"modern_texts", "on"},     {"pass_arguments", "1"},    {"file_modes", "1"},
  };
  std::string records = DefaultRecords();
  // Each key must already be among the default records. For a key they lack, the search in
  // WithRecord yields npos, which plus one is 0, and the first record would be overwritten
  // instead.
  for (const auto& [key, value] : values) records = WithRecord(records, key, value);
  return records;
}

// RangeRecords() with the text from replaced by to.
std::string RangeWith(const char* from, const std::string& to) {
  std::string text = RangeRecords();
  // Replaces the first occurrence only, wherever in the records it stands, so from must be
  // specific enough to hit the record meant. It must also be present: with npos as the position,
  // std::string::replace throws out_of_range.
  text.replace(text.find(from), strlen(from), to);
  return text;
}

// RangeRecords() with a product's own names.
std::string ProductRecords() {
  std::string text = RangeRecords();
  // A from text ending in "\n" matches only while the default value is empty. In the new values
  // "\\n" is the two-character escape that separates list entries; a real newline there would end
  // the record. The title's literal is split after \x89 because a hex escape takes in every hex
  // digit that follows, and the d of "dition" is one.
  const std::pair<const char*, const char*> names[] = {
      {"main_class=\n", "main_class=com.acme.setup.Main\n"},
      {"class_path=package/PackageFormat.jar", "class_path=lib/acme.jar\\nclasses"},
      {"java_options=-Xmx256m", "java_options=-Xmx512m\\n-Dacme.mode=setup"},
      {"title=\n", "title=Acme \xc3\x89" "dition\n"},
      {"download_url=https://www.java.com/download/", "download_url=https://acme.example/java"},
      {"installer_property=0", "installer_property=1"},
  };
  for (const auto& [from, to] : names) text.replace(text.find(from), strlen(from), to);
  return text;
}


// Makes the profile of area the current one (until the test ends); returns
// its soundness.
int Load(const std::string& area) {
  // A refused profile is made current as well, so that a test can look at what a refusal leaves
  // behind. Callers must therefore check the result before they rely on any value.
  Profile profile = ProfileOf(area);
  SetProfileForTest(profile);
  return profile.sound;
}

// Kept at file scope because the test passes a null context to ReadProfileArea. It keeps its
// content between runs, so it must be cleared before each reading.
std::vector<std::pair<std::string, std::string>> records;  // what Collect was given

// Stores copies, since key and value last only for the call. It accepts whatever it gets, so a
// refusal can come only from ReadProfileArea itself and not from a rule about known keys.
int Collect(void* context, const char* key, const char* value) {
  records.emplace_back(key, value);
  return 1;
}

// Each test's profiles last until its end; then the own area's is current
// again.
class ProfileTest : public ::testing::Test {
 protected:
  // Setting the current profile to itself is only the way to have it copied; the copy is what the
  // destructor puts back. GoogleTest builds a new fixture for each test and destroys it even when
  // an ASSERT leaves the body early.
  ScopedProfile restore_{CurrentProfile()};
};

TEST_F(ProfileTest, OwnAreaHoldsTheDefaultProfile) {
  ASSERT_EQ(LoadProfile(), 1);
  const Profile& p = CurrentProfile();
  EXPECT_EQ(p.mainClass, "");
  // The record holds the entry without a leading slash, "package/PackageFormat.jar"; the getter
  // puts "/" before it.
  EXPECT_EQ(GetJavaClasspathElements(), std::vector<std::string>{"/package/PackageFormat.jar"});
  EXPECT_EQ(p.javaOptions, std::vector<std::string>{"-Xmx256m"});
  EXPECT_STREQ(GetTitle(), "Setup");
  EXPECT_EQ(p.downloadUrl, "https://www.java.com/download/");
  EXPECT_FALSE(p.installerProperty);
  // An empty version record is reported as null, not as "". Code such as the runtime search takes
  // a null minimum to mean that there is no version range.
  EXPECT_EQ(GetJavaMinVersion(), nullptr);
  EXPECT_EQ(GetJavaMaxVersion(), nullptr);
  // With main_class empty the name comes from the kind of program: this one here, and
  // "quorvel_uninstall" once uninstaller is 1.
  EXPECT_STREQ(GetJavaClassName(), "quorvel");
  EXPECT_EQ(IsStateFileRequired(), 1);
  EXPECT_EQ(p.graceSeconds, 10);
  EXPECT_NE(p.javaArch, "");
  EXPECT_STREQ(GetMinimumJavaVersionText(), "1.4.1");
  EXPECT_EQ(IsOn(p.quietSilent), 0);
  EXPECT_EQ(IsOn(p.endWithJava), 0);
  EXPECT_EQ(IsOn(p.removeLeftovers), 0);
  EXPECT_FALSE(p.passArguments);
  EXPECT_FALSE(p.fileModes);
}

// The tests' launcher is not stamped: its area is the one the table gives.
TEST_F(ProfileTest, OwnAreaIsTheDefaultArea) {
  unsigned char* own = CopyOwnProfileArea();
  unsigned char* table = CopyDefaultProfileArea();
  // Compares the whole area, so header, checksum and zero padding must agree too, not just the
  // records.
  EXPECT_EQ(memcmp(own, table, kProfileAreaSize), 0);
  free(own);
  free(table);
  EXPECT_TRUE(DefaultProfile().sound);
}

TEST_F(ProfileTest, ValuesComeFromTheArea) {
  ASSERT_EQ(Load(AreaOf(RangeRecords())), 1);
  const Profile& p = CurrentProfile();
  EXPECT_STREQ(GetJavaMinVersion(), "11");
  EXPECT_STREQ(GetJavaMaxVersion(), "16");
  EXPECT_STREQ(GetJavaClassName(), "quorvel_uninstall");
  EXPECT_EQ(IsStateFileRequired(), 0);
  EXPECT_EQ(p.graceSeconds, 0);
  EXPECT_EQ(p.javaArch, "amd64");
  // RangeRecords does not set quiet_silent, so it is still auto, and the range from 11 turns it
  // on. remove_leftovers is off explicitly and stays off in spite of the range.
  EXPECT_EQ(IsOn(p.quietSilent), 1);
  EXPECT_EQ(IsOn(p.endWithJava), 1);
  EXPECT_EQ(IsOn(p.removeLeftovers), 0);
  EXPECT_TRUE(p.passArguments);
  EXPECT_TRUE(p.fileModes);
  char* key = GetMessageKeyPrefix("title");
  EXPECT_STREQ(key, "uninstall_title");
  free(key);
}

TEST_F(ProfileTest, NamesComeFromTheArea) {
  ASSERT_EQ(Load(AreaOf(ProductRecords())), 1);
  const Profile& p = CurrentProfile();
  EXPECT_STREQ(GetJavaClassName(), "com.acme.setup.Main");
  EXPECT_TRUE(p.uninstaller);  // the kind stays the uninstaller's
  // The one record "lib/acme.jar\nclasses" is split at its unescaped newline, and each part gets
  // its own leading "/".
  EXPECT_EQ(GetJavaClasspathElements(), (std::vector<std::string>{"/lib/acme.jar", "/classes"}));
  EXPECT_EQ(p.javaOptions, (std::vector<std::string>{"-Xmx512m", "-Dacme.mode=setup"}));
  EXPECT_EQ(p.downloadUrl, "https://acme.example/java");
  EXPECT_TRUE(p.installerProperty);
}

// The product's title is converted as the product's texts are: a character
// the code set lacks is "?".
TEST_F(ProfileTest, TheTitleInTheLocalesCodeSet) {
  // The record holds the accented letter as two UTF-8 bytes, C3 89. In ISO-8859-1 it is the single
  // byte C9; in the C locale the two bytes together give one "?", not two.
  const std::pair<const char*, std::string> cases[] = {
      {"es_ES.ISO-8859-1", "Acme \xc9" "dition"},
      {"C", "Acme ?dition"},  // ASCII cannot hold the accent
  };
  for (const auto& [locale, expected] : cases) {
    ExpectInLocale(locale, [] {
      Load(AreaOf(ProductRecords()));
      return std::string(GetTitle());
    }, expected);
  }
}

// The rules of single values are shared with the installer tool
// (tests/rules/cases.tsv); these cases show each setting applying its rule.
TEST_F(ProfileTest, NamesAndListsAreAccepted) {
  const std::pair<const char*, const char*> cases[] = {  // record, accepted value
      {"main_class=", "Installer"},
      {"class_path=package/PackageFormat.jar", ""},
      {"class_path=package/PackageFormat.jar", "a.jar\\nlib/b.jar\\nclasses"},
      {"java_options=-Xmx256m", ""},
      {"java_options=-Xmx256m", "-Xss2m\\n-Dname=two words"},
      {"title=", "\xe3\x82\xa2\xe3\x82\xaf\xe3\x83\xa1 Setup"},
  };
  for (const auto& [record, value] : cases) {
    SCOPED_TRACE(std::string(record) + value);
    // Keeps the record's text up to and including "=": for "class_path=package/PackageFormat.jar"
    // strcspn gives 10, so the key is the first 11 characters, "class_path=". The whole default
    // value is thus exchanged. Where the case names only "title=", the default value is empty and
    // the new one is put in before the newline.
    std::string key = std::string(record).substr(0, strcspn(record, "=") + 1);
    EXPECT_EQ(Load(AreaOf(RangeWith(record, key + value))), 1);
  }
}

TEST_F(ProfileTest, AScopeEndsWithTheProfileBefore) {
  {
    ScopedProfile range(ProfileOf(AreaOf(RangeRecords())));
    EXPECT_STREQ(GetJavaMinVersion(), "11");
  }
  // The range profile has a minimum of 11 and a grace of 0, the default one no minimum and a grace
  // of 10, so both checks tell which of the two is current.
  EXPECT_EQ(GetJavaMinVersion(), nullptr);
  EXPECT_EQ(CurrentProfile().graceSeconds, 10);
}

TEST_F(ProfileTest, RecordsAreUnescapedInOrder) {
  records.clear();
  std::string area = AreaOf("a=x\\ny\n"
                            "b.c=back\\\\slash\n"
                            "d=\n");
  // Calls the parser directly, because the keys a, b.c and d belong to no setting and ReadProfile
  // would refuse them.
  ASSERT_EQ(ReadProfileArea(reinterpret_cast<const unsigned char*>(area.data()), area.size(), Collect, nullptr), 1);
  std::vector<std::pair<std::string, std::string>> expected = {
      {"a", "x\ny"}, {"b.c", "back\\slash"}, {"d", ""}};
  EXPECT_EQ(records, expected);
}

// Each case is the good range area spoilt one way; none may be trusted.
TEST_F(ProfileTest, DamagedAreasAreRefusedAndLeaveNoValues) {
  std::string good = AreaOf(RangeRecords());
  // Changes a byte of the finished area and leaves the stored checksum as it was, for faults in
  // the header, the checksum or the padding, or in records that no longer match their checksum.
  auto with = [&](size_t at, char byte) {
    std::string area = good;
    area[at] = byte;
    return area;
  };
  // Changes the records first and then builds the area, so the checksum is right and only the rule
  // for the record can cause the refusal. A case made with the other helper would fail at the
  // checksum before its value mattered.
  auto replaced = [](const char* from, const std::string& to) {
    std::string text = RangeRecords();
    text.replace(text.find(from), strlen(from), to);
    return AreaOf(text);
  };
  std::string longer = good;
  // Offset 12 holds the byte count. After the 20 header bytes only 65516 remain, so a count of
  // 65536 reaches 20 bytes past the end.
  Put32(&longer, 12, uint32_t(kProfileAreaSize));
  std::string newer = good;
  Put32(&newer, 8, 2);
  // Some cases sit right beside a bound: 19 bytes is one short of the header, and 3601 is one
  // above the accepted 3600. "00010" is refused for its length although its value, 10, is in
  // range. The NUL case gives its length, 6, because a C string would stop at the NUL, and splits
  // the literal because "\064" would be read as one octal escape.
  const std::pair<const char*, std::string> cases[] = {
      {"magic", with(0, 's')},
      {"layout version", newer},
      {"records longer than the area", longer},
      {"record byte changed", with(20 + 17, '2')},
      {"checksum changed", with(16, char(good[16] ^ 1))},
      {"padding not zero", with(kProfileAreaSize - 1, 'x')},
      {"short area", good.substr(0, 19)},
      {"last record without newline", AreaOf(RangeRecords().substr(0, RangeRecords().size() - 1))},
      {"record without =", replaced("uninstaller=1", "uninstaller")},
      {"upper-case key", replaced("uninstaller", "Uninstaller")},
      {"empty key", AreaOf(RangeRecords() + "=x\n")},
      {"unknown escape", replaced("amd64", "amd\\t64")},
      {"escape at the end", replaced("amd64", "amd64\\")},
      {"NUL in a value", replaced("amd64", std::string("amd\0" "64", 6))},
      {"unknown key", AreaOf(RangeRecords() + "colour=blue\n")},
      {"key twice", AreaOf(RangeRecords() + "grace_seconds=1\n")},
      {"key missing", replaced("grace_seconds=0\n", "")},
      {"uninstaller 2", replaced("uninstaller=1", "uninstaller=2")},
      {"grace over an hour", replaced("grace_seconds=0", "grace_seconds=3601")},
      {"grace negative", replaced("grace_seconds=0", "grace_seconds=-1")},
      {"grace empty", replaced("grace_seconds=0", "grace_seconds=")},
      {"grace of five digits", replaced("grace_seconds=0", "grace_seconds=00010")},
      {"grace not a number", replaced("grace_seconds=0", "grace_seconds=1x")},
      {"no architecture", replaced("java_arch=amd64", "java_arch=")},
      {"switch neither auto, on nor off", replaced("quiet_silent=auto", "quiet_silent=yes")},
      {"switch empty", replaced("end_with_java=on", "end_with_java=")},
      {"switch in capitals", replaced("remove_leftovers=off", "remove_leftovers=OFF")},
      {"text of no catalog key", AreaOf(RangeRecords() + "text.es.no_such_text=x\n")},
      {"text of another language", AreaOf(RangeRecords() + "text.de.yes=Ja\n")},
      {"text without a language", AreaOf(RangeRecords() + "text.yes=Yep\n")},
      {"text Japanese lacks", AreaOf(RangeRecords() + "text.ja.usage=x\n")},
      {"text of a key that names another language's entry",
       AreaOf(RangeRecords() + "text.en.es_no_valid_arg=%s?\n")},
      {"text twice", AreaOf(RangeRecords() + "text.es.yes=S\n" "text.es.yes=Si\n")},
      {"text %d for %s", AreaOf(RangeRecords() + "text.es.no_valid_arg=Error: %d\n")},
      {"text a placeholder short",
       AreaOf(RangeRecords() + "text.en.no_space_system_tmpdir=%s: %s bytes\n")},
      {"text with a lone %", AreaOf(RangeRecords() + "text.en.no_find_java=100% wrong\n")},
      {"main class of the wrong kind", replaced("main_class=", "main_class=com..Main")},
      {"main class too long", replaced("main_class=", "main_class=" + std::string(513, 'a'))},
      {"class path going up", replaced("package/PackageFormat.jar", "package/../../x.jar")},
      {"class path with an empty entry", replaced("package/PackageFormat.jar", "a.jar\\n\\nb.jar")},
      {"class path with a final newline", replaced("package/PackageFormat.jar", "a.jar\\n")},
      {"option without -", replaced("-Xmx256m", "Xmx256m")},
      {"option list with an empty one", replaced("-Xmx256m", "-Xmx256m\\n")},
      {"option choosing what java starts", replaced("-Xmx256m", "-Xmx256m\\n-jar")},
      {"title with a newline", replaced("title=", "title=Acme\\nSetup")},
      {"title not UTF-8", replaced("title=", "title=Acme\xc3")},
      {"title too long", replaced("title=", "title=" + std::string(257, 'T'))},
      {"no download address", replaced("https://www.java.com/download/", "")},
      {"download address with a blank", replaced("https://www.java.com/download/", "https://a b/")},
      {"download address with DEL", replaced("https://www.java.com/download/", "https://a\x7f/")},
      {"installer property 2", replaced("installer_property=0", "installer_property=2")},
      {"utf8_output yes", replaced("utf8_output=auto", "utf8_output=yes")},
      {"modern_texts empty", replaced("modern_texts=on", "modern_texts=")},
      {"modern discovery yes", replaced("modern_discovery=auto", "modern_discovery=yes")},
      {"modern discovery empty", replaced("modern_discovery=auto", "modern_discovery=")},
      {"installed first auto", replaced("installed_first=off", "installed_first=auto")},
      {"installed first 1", replaced("installed_first=off", "installed_first=1")},
      {"usable_tmpdir yes", replaced("usable_tmpdir=auto", "usable_tmpdir=yes")},
      {"pass_arguments 2", replaced("pass_arguments=1", "pass_arguments=2")},
      {"pass_arguments empty", replaced("pass_arguments=1", "pass_arguments=")},
      {"file_modes on", replaced("file_modes=1", "file_modes=on")},
      {"file_modes missing", replaced("file_modes=1\n", "")},
  };
  for (const auto& [label, area] : cases) {
    SCOPED_TRACE(label);
    EXPECT_EQ(Load(area), 0);
    const Profile& p = CurrentProfile();
    // The good area has 11, amd64 and both flags set, so empty values here show that nothing from
    // the records before the fault is kept. The profile does not fall back to the defaults either:
    // the grace is 0, not 10.
    EXPECT_EQ(GetJavaMinVersion(), nullptr);
    EXPECT_EQ(p.graceSeconds, 0);
    EXPECT_EQ(p.javaArch, "");
    EXPECT_FALSE(p.passArguments);
    EXPECT_FALSE(p.fileModes);
    EXPECT_TRUE(p.texts.empty());
    // The launcher's own area is sound, so reading it now would give 1.
    EXPECT_EQ(LoadProfile(), 0);  // remembered, not read again
  }
}

// The text of key in the locale in force, as the launcher shows it.
std::string Message(const char* key) {
  char* text = GetLocalizedMessage(key);
  std::string result = text;
  free(text);
  return result;
}

// Each language has its own texts; a text the product leaves alone, or a
// language it gives none in, keeps the built-in one.
TEST_F(ProfileTest, TextsReplaceTheCatalogsInTheirLanguage) {
  // The built-in texts as the classic catalog has them: Japanese "yes" is
  // English there.
  ASSERT_EQ(Load(AreaOf(RangeWith("modern_texts=on", "modern_texts=off") +
                        "text.en.yes=Yep\n"
                        "text.es.yes=S\xc3\xad se\xc3\xb1or\n"
                        "text.es.no_valid_arg=\xc2\xab%s\xc2\xbb no vale.\\n\n"
                        "text.ja.no_find_java=Java?\n"
                        "text.es.usage=%s\n")),
            1);
  // The expected bytes are in each locale's code set, so the two-byte UTF-8 letters of the records
  // appear as single bytes in ISO-8859-1. Message fills in no arguments, so "%s" stays as it is.
  // The Japanese "yes" must not become "Yep": an English replacement serves only locales that fall
  // back to English, such as the German one.
  const struct {
    const char* locale;
    const char* key;
    const char* expected;
  } cases[] = {
      {"C", "yes", "Yep"},
      {"de_DE.ISO8859-15@euro", "yes", "Yep"},  // the catalog has no German: English
      {"es_ES.ISO-8859-1", "yes", "S\xed se\xf1or"},
      {"es_ES.ISO-8859-1", "no_valid_arg", "\xab%s\xbb no vale.\n"},
      {"es_ES.ISO-8859-1", "usage", "%s"},
      {"es_ES.ISO-8859-1", "no", "No"},
      {"ja_JP.eucJP", "yes", "Yes"},
      {"ja_JP.eucJP", "no_find_java", "Java?"},
      {"C", "no_find_java",
       "Error: Could not find the required version of the Java(TM) 2 Runtime Environment.\n"},
  };
  for (const auto& c : cases) {
    ExpectInLocale(c.locale, [&c] { return Message(c.key); }, c.expected);
  }
}

// Texts read before a fault in the area are not shown.
TEST_F(ProfileTest, RefusedAreaKeepsTheBuiltInTexts) {
  // The first text is valid and is read before the second, whose %d makes the area unsound; the
  // first must be dropped with it.
  ASSERT_EQ(Load(AreaOf(RangeRecords() + "text.en.yes=Yep\ntext.en.no=%d\n")), 0);
  ExpectInLocale("C", [] { return Message("yes"); }, "Yes");
  {
    ScopedProfile texts(ProfileOf(AreaOf(RangeRecords() + "text.en.yes=Yep\n")));
    ASSERT_TRUE(CurrentProfile().sound);
  }
  // The replaced text was in force only inside the block, so the built-in one must be back, with
  // nothing left over from the sound profile.
  ExpectInLocale("C", [] { return Message("yes"); }, "Yes");
}

TEST_F(ProfileTest, GraceBoundsAreAccepted) {
  for (const char* grace : {"0", "3600", "0010"}) {
    SCOPED_TRACE(grace);
    std::string text = RangeRecords();
    // 15 is the length of "grace_seconds=0", so the old value goes together with its key.
    text.replace(text.find("grace_seconds=0"), 15, std::string("grace_seconds=") + grace);
    Profile p = ProfileOf(AreaOf(text));
    EXPECT_TRUE(p.sound);
    // The digits are read as decimal despite leading zeros: "0010" is 10 seconds, not the octal 8.
    EXPECT_EQ(p.graceSeconds, atoi(grace));
  }
}


// auto follows the range; on and off hold with and without one.
TEST_F(ProfileTest, SwitchesFollowTheRangeUnlessSet) {
  const struct {
    const char* min;
    const char* value;
    int on;
  } cases[] = {
      {"11", "auto", 1}, {"", "auto", 0}, {"11", "on", 1},
      {"", "on", 1},     {"11", "off", 0}, {"", "off", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.min) + " " + c.value);
    // An empty minimum alone removes the range: java_max_version is still 16 in these records, and
    // the area must still be sound.
    std::string text = WithRecord(RangeRecords(), "java_min_version", c.min);
    for (const char* key : {"quiet_silent", "end_with_java", "remove_leftovers", "usable_tmpdir"})
      text = WithRecord(text, key, c.value);
    ASSERT_EQ(Load(AreaOf(text)), 1);
    const Profile& p = CurrentProfile();
    EXPECT_EQ(IsOn(p.quietSilent), c.on);
    EXPECT_EQ(IsOn(p.endWithJava), c.on);
    EXPECT_EQ(IsOn(p.removeLeftovers), c.on);
    EXPECT_EQ(IsOn(p.usableTmpdir), c.on);
  }
}

TEST_F(ProfileTest, MessageSwitchesTakeAutoOnAndOff) {
  for (const char* value : {"auto", "on", "off"}) {
    SCOPED_TRACE(value);
    std::string text = RangeRecords();
    // The counts 16 and 15 are the lengths of the texts searched for, "utf8_output=auto" and
    // "modern_texts=on". These two start from different values, since RangeRecords sets
    // modern_texts to on.
    text.replace(text.find("utf8_output=auto"), 16, std::string("utf8_output=") + value);
    text.replace(text.find("modern_texts=on"), 15, std::string("modern_texts=") + value);
    EXPECT_EQ(Load(AreaOf(text)), 1);
  }
}

TEST_F(ProfileTest, DiscoverySwitchesFollowTheRangeUnlessSet) {
  struct Case {
    const char* min;
    const char* modern;
    const char* installed;
    int modernOn, installedOn;
  };
  // Only modern_discovery has an auto that follows the range; installed_first takes just on or
  // off, and so is compared directly without IsOn. The third case sets the two against each other,
  // to show that neither carries the other along.
  const Case cases[] = {
      {"11", "auto", "off", 1, 0}, {"", "auto", "off", 0, 0}, {"11", "off", "on", 0, 1},
      {"", "on", "on", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.min) + " " + c.modern + " " + c.installed);
    std::string text = WithRecord(RangeRecords(), "java_min_version", c.min);
    text = WithRecord(WithRecord(text, "modern_discovery", c.modern), "installed_first", c.installed);
    ASSERT_EQ(Load(AreaOf(text)), 1);
    EXPECT_EQ(IsOn(CurrentProfile().modernDiscovery), c.modernOn);
    EXPECT_EQ(CurrentProfile().installedFirst, c.installedOn);
  }
}

TEST_F(ProfileTest, OwnAreaKeepsTheClassicDiscovery) {
  ASSERT_EQ(LoadProfile(), 1);
  // The default area has no range, so auto means off here, and GetPublicJREPath takes the classic
  // search. With installedFirst false, that search asks for the payload's runtime before it looks
  // at installed ones.
  EXPECT_EQ(IsOn(CurrentProfile().modernDiscovery), 0);
  EXPECT_FALSE(CurrentProfile().installedFirst);
}

}  // namespace
