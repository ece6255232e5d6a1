// The launcher's side of the rules it shares with the installer tool: every
// case of tests/rules/cases.tsv, which the tool's tests read too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/profile_check.h"
#include "messages/placeholders.h"
#include "profile/profile.h"
#include "profile/profile_testing.h"
#include "runtime/version.h"

namespace {

// A field with its escapes undone: \t, \n, \\ and \xHH.
std::string Unescaped(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); i++) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    char c = field[++i];
    if (c == 'x' && i + 2 < field.size()) {
      out += char(strtol(field.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    }
  }
  return out;
}

// The cases of the file, each its fields unescaped: rule, verdict, then the
// rule's own.
std::vector<std::vector<std::string>> ReadCases() {
  std::ifstream file(SETUP_RULE_CASES);
  std::vector<std::vector<std::string>> cases;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    for (size_t at = 0;;) {
      size_t tab = line.find('\t', at);
      fields.push_back(Unescaped(line.substr(at, tab == std::string::npos ? tab : tab - at)));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    cases.push_back(fields);
  }
  return cases;
}

// value as a record of the area holds it.
std::string AsRecord(const std::string& value) {
  std::string out;
  for (char c : value) out += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : std::string(1, c);
  return out;
}

// Whether the launcher runs with an area of the default records but for
// these versions.
bool RunsWithRange(const std::string& min, const std::string& max) {
  std::string records = WithRecord(DefaultRecordsWith("java_min_version", AsRecord(min)),
                                   "java_max_version", AsRecord(max));
  return CheckProfile(ProfileOf(AreaOf(records)));
}

// The launcher's verdict on one case: the first of the rule's two verdicts
// when it holds, the second when not, "" for a rule it does not know.
std::string Verdict(const std::vector<std::string>& c) {
  const std::string& rule = c[0];
  auto field = [&c](size_t i) { return i < c.size() ? c[i].c_str() : ""; };
  auto verdict = [](bool holds, const char* yes, const char* no) { return holds ? yes : no; };
  if (rule == "profile_version") {
    // As the lowest version and as the highest, above the lowest there is.
    bool asMin = RunsWithRange(field(2), "");
    bool asMax = RunsWithRange("0", field(2));
    if (asMin != asMax) return "min and max differ";
    return verdict(asMin, "ok", "refused");
  }
  if (rule == "range") {
    const char* max = field(4);
    return verdict(CheckVersionRange(field(2), field(3), *max ? max : nullptr), "in", "out");
  }
  if (rule == "payload_digest") {
    std::string records = DefaultRecordsWith("payload_digest", AsRecord(field(2)));
    return verdict(ProfileOf(AreaOf(records)).sound, "ok", "refused");
  }
  if (rule == "binary_name") return verdict(IsBinaryName(field(2)), "ok", "refused");
  if (rule == "module_start") {
    std::string records = DefaultRecordsWith("main_module", AsRecord(field(2)));
    records = WithRecord(WithRecord(records, "module_path", AsRecord(field(3))), "main_class",
                         AsRecord(field(4)));
    records = WithRecord(records, "java_min_version", AsRecord(field(5)));
    return verdict(CheckProfile(ProfileOf(AreaOf(records))), "ok", "refused");
  }
  if (rule == "main_module") return verdict(IsMainModule(field(2)), "ok", "refused");
  if (rule == "glibc_version") return verdict(IsGlibcVersion(field(2)), "ok", "refused");
  if (rule == "payload_path") return verdict(IsPayloadPath(field(2)), "ok", "refused");
  if (rule == "java_option") return verdict(IsJavaOption(field(2)), "ok", "refused");
  if (rule == "placeholders") return verdict(HasSamePlaceholders(field(2), field(3)), "same", "differ");
  return "";
}

TEST(RuleCases, TheLauncherJudgesEachCaseAsTheToolDoes) {
  std::vector<std::vector<std::string>> cases = ReadCases();
  ASSERT_FALSE(cases.empty()) << SETUP_RULE_CASES;
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& f : c) shown += "[" + f + "] ";
    ASSERT_GE(c.size(), 3u) << shown;
    EXPECT_EQ(Verdict(c), c[1]) << shown;
  }
}

}  // namespace
