// The coordinate-system file reader: records, line ends, the version
// record and what badly formed input does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup_internal.h"

namespace {

using setup::CoordRefRecord;

// Runs in-memory text through the coordinate-system parser and compares the status and the records
// it produced. S_parse hands back the records even when the status is a failure, so a test can see
// what was read before the bad record, and S_join turns them into one string to compare. The same
// file checks how script text is prepared for execution, and ends by parsing the installed file as
// a whole.
std::vector<CoordRefRecord> S_parse(const std::string &text, int *status, bool first_only = false) {
  std::vector<CoordRefRecord> out;
  *status = setup::cref_parse(text.data(), text.size(), first_only, &out);
  return out;
}

// Each record ends in ";" and its fields are split by "|", so one comparison covers number, order
// and content. No records gives an empty string.
std::string S_join(const std::vector<CoordRefRecord> &rs) {
  std::string out;
  for (const auto &r : rs)
    out += std::to_string(r.id) + "|" + r.name + "|" + r.organization + "|" + r.description + "|" +
           r.definition + ";";
  return out;
}

// Status -79 stops the parse but keeps earlier complete records: the cut second record still
// leaves "1|a|b|c|d;". Text without a comma is no error and gives no records, while "1," has begun
// a record and fails. A name may hold 127 characters, not 128.
TEST(CoordRefFile, Records) {
  struct Case {
    const char *what;
    std::string text;
    int status;
    std::string records;
  } cases[] = {
      {"lf", "0,?v?,??,?10.2?,?none?\n4326,?WGS 1984?,?EPSG?,?geographic?,?GEOGCS[x]?\n", 0,
       "0|v||10.2|none;4326|WGS 1984|EPSG|geographic|GEOGCS[x];"},
      {"crlf", "0,?v?,??,?10.2?,?none?\r\n4326,?WGS 1984?,?EPSG?,?geographic?,?GEOGCS[x]?\r\n", 0,
       "0|v||10.2|none;4326|WGS 1984|EPSG|geographic|GEOGCS[x];"},
      {"no line end after the last", "7,?a?,?b?,?c?,?d?", 0, "7|a|b|c|d;"},
      {"signed id and blanks", "  -12,?a?,?b?,?c?,?d?\n", 0, "-12|a|b|c|d;"},
      {"no comma at all", "nothing here\n", 0, ""},
      {"definition unterminated", "1,?a?,?b?,?c?,?d\n", -79, ""},
      {"second record cut", "1,?a?,?b?,?c?,?d?\n2,?a?,?b", -79, "1|a|b|c|d;"},
      {"name too long", "1,?" + std::string(128, 'n') + "?,?b?,?c?,?d?\n", -79, ""},
      {"longest name", "1,?" + std::string(127, 'n') + "?,?b?,?c?,?d?\n", 0,
       "1|" + std::string(127, 'n') + "|b|c|d;"},
      {"definition too long", "1,?a?,?b?,?c?,?" + std::string(2048, 'd') + "?\n", -79, ""},
      {"huge id clamps", "99999999999,?a?,?b?,?c?,?d?\n", 0, "2147483647|a|b|c|d;"},
      {"comma right at the end", "1,", -79, ""},
  };
  for (const auto &c : cases) {
    int status = 0;
    auto records = S_parse(c.text, &status);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(S_join(records), c.records) << c.what;
  }
}

TEST(CoordRefFile, FirstRecordOnly) {
  int status = 0;
  // The second record lacks its closing "?", which gives -79 in a full parse. Status 0 therefore
  // shows that reading stopped after the first record.
  auto records = S_parse("0,?v?,??,?10.2?,?none?\n1,?a?,?b?,?c?,?d", &status, true);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(S_join(records), "0|v||10.2|none;");
}

// The period after "&1" belongs to the placeholder: "&1..qel_util.a" loses one period and becomes
// "OWNR.qel_util.a".
TEST(ScriptText, PlaceholdersLineEndsAndTheClosingSlash) {
  struct Case {
    const char *what;
    const char *text;
    const char *sql;
  } cases[] = {
      {"crlf becomes lf", "BEGIN\r\n  NULL;\r\nEND;\r\n", "BEGIN\n  NULL;\nEND;\n"},
      {"placeholder with its period replaced", "x := &1..qel_util.a + &1._b;",
       "x := OWNR.qel_util.a + OWNR_b;"},
      {"placeholder without period kept", "x := '&1' || &1x;", "x := '&1' || &1x;"},
      {"closing slash cut", "END p;\n/\n", "END p;\n"},
      {"crlf closing slash cut", "END p;\r\n/\r\n", "END p;\n"},
      {"slash after a letter kept", "x := a/b", "x := a/b"},
      {"a slash in the middle followed by a closing one", "x := a\n/ 2;\nEND;\n/\n",
       "x := a\n/ 2;\nEND;\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(setup::script_text(c.text, "OWNR"), c.sql) << c.what;
}

}  // namespace

namespace {

// The file the installation ships: every record reads, the first is the
// version record.
TEST(CoordRefFile, ShippedFileReadsWhole) {
  std::string text, path;
  ASSERT_EQ(setup::file_read(QEL_HOME_DIR "/lib/gcspcs.cref", &text, nullptr), 0);
  int status = 0;
  auto records = S_parse(text, &status);
  EXPECT_EQ(status, 0);
  // Fatal on failure, because records[0] is read next.
  ASSERT_GT(records.size(), 1u);
  EXPECT_EQ(records[0].id, 0);
  EXPECT_EQ(records[0].description, "10.2.1");
  // Shipped ids stay below the users' range, so they cannot collide with rows that a reload keeps.
  for (const auto &r : records) EXPECT_LT(r.id, setup::kUserCoordRefId) << r.name;
}

}  // namespace
