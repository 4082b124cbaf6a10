// Dbtune file text: what parses, what is refused and at which line, and a
// write followed by a read giving the same records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "qel_convert.h"
#include "qel_dbtune_file.h"
#include "qel_status.h"

namespace {

// Feeds dbtune text to the parser from memory and from a written file, and compares the resulting
// records as UTF-8. Parsed parses on construction and keeps the status, error line and records for
// the test's checks. The write test starts from parsed records, so it relies on the parser at both
// ends.
std::string utf8(const SE_WCHAR *s) {
  // A UTF-16 unit takes at most three bytes of UTF-8, and a surrogate pair four for its two units,
  // so END gets 3 * 3 + 1 = 10 bytes.
  std::string out(std::char_traits<char16_t>::length(s) * 3 + 1, '\0');
  LONG n = SES_ACharsFromWChars(out.data(), s, -1);
  // The count includes the terminator: END gives 4 and is cut to 3. Zero or a negative count gives
  // an empty string.
  out.resize(n > 0 ? n - 1 : 0);
  return out;
}

struct Parsed {
  int rc;
  LONG line;
  SE_DBTUNE_KEYWORD_INFO **list = nullptr;
  LONG count = 0;
  explicit Parsed(const std::string &text) {
    // The size is passed along, so a NUL byte inside the text does not end it early.
    rc = SES_dbtuneinfo_parse(text.data(), text.size(), &list, &count, &line);
  }
  ~Parsed() { SES_dbtunekeywordinfo_free_list(list, count); }
};

TEST(DbtuneFile, ParsesKeywordsParametersAndValues) {
  // The literal is split after \xa4 because the hex escape would otherwise take the b of blespace
  // as another digit.
  Parsed p(
      "# storage of the demo\n"
      "\n"
      "##DEFAULTS\n"
      "GEOMETRY_STORAGE   SDO_GEOMETRY\n"
      "  B_STORAGE  PCTFREE 5 INITRANS 2  \n"
      "UI_TEXT \"  kept blanks \"\n"
      "COMMENT\n"
      "END\n"
      "##NETWORK_DEFAULTS::DESC\r\n"
      "A_STORAGE  T\xc3\xa4"
      "blespace\r\n"
      "END\n");
  ASSERT_EQ(p.rc, 0);
  ASSERT_EQ(p.count, 2);
  EXPECT_EQ(utf8(p.list[0]->keyword), "DEFAULTS");
  ASSERT_EQ(p.list[0]->param_count, 4);
  const struct {
    const char *name, *value;
  } expected[] = {{"GEOMETRY_STORAGE", "SDO_GEOMETRY"},
                  {"B_STORAGE", "PCTFREE 5 INITRANS 2"},
                  {"UI_TEXT", "  kept blanks "},
                  {"COMMENT", ""}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(utf8(p.list[0]->params[i].name), expected[i].name);
    EXPECT_EQ(utf8(p.list[0]->params[i].config_string), expected[i].value);
  }
  EXPECT_EQ(utf8(p.list[1]->keyword), "NETWORK_DEFAULTS::DESC");
  EXPECT_EQ(utf8(p.list[1]->params[0].config_string),
            "T\xc3\xa4"
            "blespace");
  EXPECT_EQ(p.list[1], p.list[0] + 1);  // records follow each other
}

TEST(DbtuneFile, SyntaxErrorsNameTheirLine) {
  const struct {
    const char *name;
    std::string text;
    LONG line;
  } cases[] = {
      {"parameter_outside_keyword", "# x\nB_STORAGE x\n", 2},
      {"keyword_left_open", "##A\nB_STORAGE x\n", 2},
      {"keyword_inside_keyword", "##A\n##B\nEND\n", 2},
      {"end_without_keyword", "\n\nEND\n", 3},
      {"empty_keyword_name", "##\nEND\n", 1},
      {"name_too_long", "##A\n" + std::string(32, 'P') + " x\nEND\n", 2},
      {"bad_character_in_name", "##A\nB-STORAGE x\nEND\n", 2},
      {"unclosed_quote", "##A\nB_STORAGE \"x\nEND\n", 2},
      {"quote_opened_not_closed", "##A\nB_STORAGE \"x\" y\nEND\n", 2},
      {"value_too_long", "##A\nB_STORAGE " + std::string(8001, 'v') + "\nEND\n", 2},
      {"invalid_utf8", "##A\nB_STORAGE \xff\nEND\n", 2},
      {"nul_byte", std::string("##A\nB_STORAGE x\0y\nEND\n", 20), 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p(c.text);
    EXPECT_EQ(p.rc, SE_DBTUNE_FILE_SYNTAX);
    EXPECT_EQ(p.line, c.line);
    EXPECT_EQ(p.list, nullptr);
    EXPECT_EQ(p.count, 0);
  }
}

TEST(DbtuneFile, WrittenFileReadsBackTheSameRecords) {
  Parsed p("##K1\nA  one\nB  \"  two \"\nC\nEND\n##K2\nD  \"\"x\" y\"\nEND\n");
  ASSERT_EQ(p.rc, 0);
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char dir[] = "/tmp/dbtune_file_testXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/out.qel";
  // Widening byte by byte is right only for ASCII, which this path is.
  std::u16string wpath(path.begin(), path.end());
  ASSERT_EQ(SES_dbtuneinfo_write_file(wpath.c_str(), p.list, p.count), 0);
  SE_DBTUNE_KEYWORD_INFO **back = nullptr;
  LONG count = 0, line = 0;
  ASSERT_EQ(SES_dbtuneinfo_read_file(wpath.c_str(), &back, &count, &line, 0), 0) << line;
  ASSERT_EQ(count, p.count);
  for (LONG i = 0; i < count; i++) {
    EXPECT_EQ(utf8(back[i]->keyword), utf8(p.list[i]->keyword));
    ASSERT_EQ(back[i]->param_count, p.list[i]->param_count);
    for (LONG j = 0; j < back[i]->param_count; j++) {
      EXPECT_EQ(utf8(back[i]->params[j].config_string), utf8(p.list[i]->params[j].config_string));
    }
  }
  // Unlike p, back has no destructor to free its records, and the pointer is passed again below.
  SES_dbtunekeywordinfo_free_list(back, count);
  unlink(path.c_str());
  rmdir(dir);
  std::u16string missing = u"/no/such/dir/x.qel";
  EXPECT_EQ(SES_dbtuneinfo_read_file(missing.c_str(), &back, &count, &line, 0),
            SE_DBTUNE_FILE_UNREADABLE);
}

}  // namespace
