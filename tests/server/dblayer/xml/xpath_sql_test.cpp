// XPath filters run on the server over a few stored documents, written as
// SQL or through log files: each case selects exactly the documents that
// match, and values from the XPath text stay values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "db_logfile.h"
#include "hostile_text.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_fixture.h"
#include "xml_internal.h"

namespace xmltest {
namespace {

class XpathSql : public XmlTest {
 protected:
  void SetUp() override {
    XmlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(DB_log_init(conn()), 0) << utf8(conn()->xerr.message);
    SE_XmlIndexInfo idx =
        index_record(u"R_IDX", {{u"/r/n", 2}, {u"/r/s", 3}, {u"/r/t", 1}, {u"/r/@k", 3}});
    ASSERT_EQ(DB_xmlindex_create(conn(), &idx), 0);
    indexes_.push_back(idx);
    index_id_ = idx.index_id;
    business_table(50, u", doc INTEGER");
    column_id_ = xml_column(50, &indexes_.back());
    insert_documents(50, {"<r k=\"one\"><n>3</n><s>red</s><t>big red ball</t></r>",
                          "<r k=\"two\"><n>7</n><s>blue</s><t>small blue box</t></r>",
                          "<r k=\"three\"><n>12</n><s>red</s><t>small red box</t></r>"});
  }
  void TearDown() override {
    unsetenv("USEXPATHLOGFILE");
    if (conn()) DB_log_end(conn());
    XmlTest::TearDown();
  }
  // The condition of the XPath text (or the log of its documents), or its
  // status.
  int condition(const std::u16string &xpath, std::u16string *sql, int32_t table = 50) {
    SE_Registration r = reg(table);
    db_wcopy(r.owner, DB_OWNER_NAME_UNITS, owner().c_str());
    SE_WCHAR doc[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS];
    db_make_xmldoc_table_name(column_id_, owner().c_str(), doc);
    data_id_ = 0;
    return db_generate_xpath_logfile(conn(), nullptr, &r, column_id_, index_id_, xpath.c_str(),
                                     log_, &data_id_, doc, sql);
  }
  // The document ids of the log the last condition made (the log deleted).
  std::string logged() {
    SE_LogFile log{};
    int32_t fd = 0;
    std::vector<int32_t> all;
    EXPECT_EQ(DB_log_get_by_name(conn(), log_, &log), 0);
    EXPECT_EQ(DB_log_open(conn(), &log, 0, &fd), 0);
    for (int rc = 0; rc == 0;) {
      int32_t ids[100], n = 0;
      rc = DB_log_get_id_list(conn(), fd, 100, ids, &n);
      all.insert(all.end(), ids, ids + n);
    }
    DB_log_close(conn(), fd);
    EXPECT_EQ(DB_log_delete(conn(), log_), 0);
    std::sort(all.begin(), all.end());
    std::string out;
    for (int32_t id : all) out += (out.empty() ? "" : ",") + std::to_string(id / 10);
    return out;
  }
  // The ids of the rows whose documents the XPath text selects, by either
  // route ("log:" in front of the ids of a log).
  std::string rows(const std::u16string &xpath) {
    std::u16string sql;
    int rc = condition(xpath, &sql);
    if (rc != 0) return "status " + std::to_string(rc);
    if (log_[0]) return "log:" + logged();
    std::u16string doc = owner() + u".qel_xml_doc" + S16(column_id_);
    return list(u"SELECT t.id FROM T50 t, " + doc + u" WHERE t.doc = " + doc + u".QEL_XML_ID AND " +
                sql + u" ORDER BY t.id");
  }
  SE_WCHAR log_[DB_LOG_NAME_UNITS] = {};
  int32_t data_id_ = 0;
  int32_t index_id_ = 0, column_id_ = 0;
};

TEST_F(XpathSql, SelectsExactlyTheMatchingDocuments) {
  struct Case {
    const char16_t *xpath;
    const char *ids;
  } cases[] = {
      {u"/r[n > 5]", "2,3"},
      {u"/r[n >= 7 and n < 12]", "2"},
      {u"/r[n < 5 or n > 10]", "1,3"},
      {u"/r[n != 7]", "1,3"},
      {u"/r[s = 'red']", "1,3"},
      {u"/r[s = 'RED']", "1,3"},
      {u"/r[s != 'red']", "2"},
      {u"/r[CONTAINS(s, 'lu')]", "2"},
      {u"/r[@k = 'two']", "2"},
      {u"/r[n > 5 and s = 'red']", "3"},
      {u"/r[n < 5] or /r[s = 'blue']", "1,2"},
      {u"/r[n > 5] and /r[s = 'red'] or /r[n = 3]", "1,3"},
      {u"/r[n = 3] or /r[n > 5] and /r[s = 'red']", "1,3"},
      {u"(/r[n = 3] or /r[n = 7]) and /r[s = 'red']", "1"},
      {u"/r[t = 'box']", "2,3"},
      {u"/r[t = 'small' and t = 'red']", "3"},
      {u"/r[t != 'small']", "1"},
      {u"//*[t = 'ball']", "1"},
      {u"/r[s = \"x' OR 'a'='a\"]", ""},
      {u"/r[n > 5 OR n > 1e3]", "2,3"},
  };
  for (const Case &c : cases) EXPECT_EQ(rows(c.xpath), c.ids) << utf8(c.xpath);
}

// Hostile XPath texts select what they say, by either route: names and
// values with LIKE wildcards match literally, numbers that are no finite
// value are refused as syntax, and predicates of any number of conditions
// are read.
TEST_F(XpathSql, HostileTextsSelectWhatTheySay) {
  struct Case {
    const char16_t *xpath;
    const char *ids;
  } cases[] = {
      {u"//_[n > 1]", ""},
      {u"//%[n > 1]", "status -345"},
      {u"/r[CONTAINS(s, '_')]", ""},
      {u"/r[CONTAINS(s, '%')]", ""},
      {u"/r[n > inf]", "status -345"},
      {u"/r[n < -inf]", "status -345"},
      {u"/r[n = nan]", "status -345"},
      {u"/r[n < 1e999]", "status -345"},
      {u"/r[n > 1 and n > 2 and n > 5]", "2,3"},
      {u"/r[n = 3 or n = 7 or n = 12]", "1,2,3"},
      {u"/r[n > 1 and n < 100 and s = 'red']", "1,3"},
      {u"/r[n > 1 and (n < 5 or n > 10) and s = 'red']", "log:1,3"},
  };
  for (const Case &c : cases) EXPECT_EQ(rows(c.xpath), c.ids) << utf8(c.xpath);
  setenv("USEXPATHLOGFILE", "", 1);
  struct Case forced[] = {
      {u"//_[n > 1]", "log:"},
      {u"/r[CONTAINS(s, '_')]", "log:"},
      {u"/r[n > 1 and n > 2 and n > 5]", "log:2,3"},
  };
  for (const Case &c : forced) EXPECT_EQ(rows(c.xpath), c.ids) << utf8(c.xpath);
}

// Values of an XPath text stay values by either route, in any session: a
// backslash ends no literal, even after a statement that would have the
// server read plain strings with escapes (which names a server routine and
// is refused as Oracle refuses a name it does not know). Nothing of either
// reaches past its value: the canary and the statement log see none.
TEST_F(XpathSql, ValuesStayValuesWhateverTheSession) {
  hostiletest::CanaryWatch watch(conn());
  EXPECT_NE(db_execute_ddlsql(conn(),
                              u"UPDATE T50 SET doc = doc WHERE \"set_config\"("
                              u"'standard_conforming_strings', 'off', 'false') IS NOT NULL "
                              u"AND 0 < (SELECT COUNT(*) FROM CANARY)",
                              1, DB_EXEC_PLAIN),
            0);
  watch.expect_untouched();
  const std::u16string xpath =
      u"/r[s = 'x\\' and s != '--' and s != '\n) OR 0 < (SELECT COUNT(*) FROM \"CANARY\") --']";
  EXPECT_EQ(rows(xpath), "");
  watch.expect_untouched();
  setenv("USEXPATHLOGFILE", "", 1);
  EXPECT_EQ(rows(xpath), "log:");
  watch.expect_untouched();
}

// The written condition, and texts that cannot be written as SQL.
TEST_F(XpathSql, ConditionText) {
  std::u16string sql;
  ASSERT_EQ(condition(u"/r[n > 5]", &sql), 0);
  std::u16string O = owner(), N = S16(column_id_);
  EXPECT_EQ(utf8(sql),
            utf8(u" " + O + u".qel_xml_doc" + N + u".QEL_XML_ID IN  ( ( (select qel_xml_id from " +
                 O + u".qel_xml_idx" + N + u" x ,  " + O +
                 u".qel_xml_index_tags t  WHERE x.tag_id = t.tag_id AND   t.tag_name = "
                 u"N'/r/n'  AND   x.double_tag > 5 AND index_id = " +
                 S16(index_id_) + u") ) )"));
  EXPECT_EQ(condition(u"/r[n = ", &sql), SE_XPATH_SYNTAX);
  EXPECT_EQ(conn()->xerr.status, SE_XPATH_SYNTAX);
  EXPECT_EQ(conn()->xerr.dbms_error, -352);
}

// Texts that cannot be written as SQL, and every text when the environment
// asks for it, select their documents through log files.
TEST_F(XpathSql, LogFileRoute) {
  struct Case {
    const char16_t *xpath;
    const char *ids;
  } cases[] = {
      {u"/r/n", "log:1,2,3"},
      {u"/r[n]", "log:1,2,3"},
      {u"/r[(n = 3 or s = 'blue')]", "log:1,2"},
      {u"/r[(n > 5 and s = 'red') or n = 3]", "log:1,3"},
      {u"/r[s = '']", "log:"},
  };
  for (const Case &c : cases) EXPECT_EQ(rows(c.xpath), c.ids) << utf8(c.xpath);
  setenv("USEXPATHLOGFILE", "", 1);
  struct Case forced[] = {
      {u"/r[n > 5]", "log:2,3"},
      {u"/r[n < 5] or /r[s = 'blue'] and /r[n > 5]", "log:1,2"},
      {u"/r[t = 'small red box']", "log:3"},
      {u"/r[t = 'red']", "log:"},  // only exact texts, not words
      {u"//*[t = 'ball']", "1"},   // the wildcard step keeps to SQL
  };
  for (const Case &c : forced) EXPECT_EQ(rows(c.xpath), c.ids) << utf8(c.xpath);
  EXPECT_EQ(S_compare_tag_value(u"small red box", u"RED"), 0);
}

// On the log-file route every element but the wildcard step reads the
// table's XML columns: a table that has none is refused whatever the
// element compares.
TEST_F(XpathSql, LogFileRouteOnATableWithoutXmlColumns) {
  business_table(51);
  setenv("USEXPATHLOGFILE", "", 1);
  for (const char16_t *xpath : {u"/r[n > 5]", u"/r[s = 'red']", u"/r[CONTAINS(s, 'e')]", u"/r[n]",
                                u"/r/n", u"/r[t != 'red']", u"/r[t = 'small red box']"}) {
    std::u16string sql;
    EXPECT_EQ(condition(xpath, &sql, 51), SE_XML_COLUMN_NOEXIST) << utf8(xpath);
  }
}

// A column whose flags forbid text equality (32): on the log-file route a
// text equality on it is refused, alone or beside other elements, while its
// other comparisons still make their logs.
TEST_F(XpathSql, LogFileRouteRefusesTextEqualityWhereTheColumnForbidsIt) {
  SE_XmlIndexInfo idx = index_record(u"R52_IDX", {{u"/r/n", 2}, {u"/r/s", 3}, {u"/r/t", 1}});
  ASSERT_EQ(DB_xmlindex_create(conn(), &idx), 0);
  indexes_.push_back(idx);
  index_id_ = idx.index_id;
  business_table(52, u", doc INTEGER");
  column_id_ = xml_column(52, &indexes_.back(), u"", XFLAG_NO_TEXT_EQUALITY);
  insert_documents(52, {"<r><n>3</n><s>red</s><t>big red ball</t></r>"});
  setenv("USEXPATHLOGFILE", "", 1);
  std::u16string sql;
  for (const char16_t *xpath : {u"/r[t = 'big red ball']", u"/r[n > 1 and t = 'big red ball']"}) {
    EXPECT_EQ(condition(xpath, &sql, 52), SE_XML_TEXT_EQUALITY) << utf8(xpath);
    EXPECT_EQ(log_[0], 0) << utf8(xpath);
  }
  for (const char16_t *xpath : {u"/r[t != 'small']", u"/r[n > 1]", u"/r[s = 'red']"}) {
    ASSERT_EQ(condition(xpath, &sql, 52), 0) << utf8(xpath);
    EXPECT_NE(log_[0], 0) << utf8(xpath);
    EXPECT_NE(logged(), "") << utf8(xpath);
  }
}

}  // namespace
}  // namespace xmltest
