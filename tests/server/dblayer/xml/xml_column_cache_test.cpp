// The connection's XML column cache against the real server: references
// name the columns of their own table only, the answer comes from the
// cache while the XML columns' change time stands, a column gone is
// emptied from the answer, tables the registry gives no XML columns cost
// no statement, and a later add keeps the entry in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "db_session_trace.h"
#include "xml_fixture.h"
#include "xml_internal.h"

namespace xmltest {
namespace {

uint32_t g_xml_time = 1;
int S_xml_time(void *, void *) { return int(g_xml_time); }

class XmlColumnCache : public XmlTest {
 protected:
  void SetUp() override {
    XmlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    repotest::exec(conn(),
                   u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES ('KW1', "
                   u"'XML_DOC_MODE', 'COMPRESSED')");
    business_table(1);
    business_table(2);
    doc1_ = xml_column(1, nullptr, u"KW1");
    doc2_ = xml_column(2, nullptr);
    host_registrations(0x2000);
    g_xml_time = 1;
    conn()->host_block.xml_change_time_cb = S_xml_time;
  }
  void TearDown() override {
    if (conn()) conn()->host_block.xml_change_time_cb = nullptr;
    XmlTest::TearDown();
  }
  // "<table>.<column id>" of each entry of the answer, in order, or the
  // status.
  std::string answer(std::vector<const SE_WCHAR *> refs, std::vector<const SE_WCHAR *> tables,
                     std::vector<DB_XmlColumnEntry *> *entries = nullptr) {
    int32_t n = -1;
    DB_XmlColumnEntry **list = nullptr;
    int rc = db_construct_xml_cache(conn(), nullptr, int32_t(refs.size()), refs.data(),
                                    int32_t(tables.size()), tables.data(), &n, &list);
    if (rc != 0) return "status " + std::to_string(rc);
    std::vector<std::string> names;
    for (int32_t i = 0; i < n; i++) {
      names.push_back(utf8(list[i]->table) + "." + std::to_string(list[i]->column_id));
      if (entries) entries->push_back(list[i]);
    }
    free(list);
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string &name : names) out += (out.empty() ? "" : ",") + name;
    return out;
  }
  // A further XML column of T<id> through the library.
  int32_t another_xml_column(int32_t id, const char16_t *column) {
    SE_XmlColumnInfo info{};
    const std::u16string table = owner() + u".T" + S16(id);
    db_wcopy(info.table_name, 226, table.c_str());
    db_wcopy(info.column_name, 32, column);
    SE_Registration r = reg(id, 0x2000);
    EXPECT_EQ(DB_xmlcolumn_create(conn(), &info, &r), 0) << utf8(conn()->xerr.message);
    return info.column_id;
  }
  std::string t(int32_t table, int32_t column) {
    return "T" + std::to_string(table) + "." + std::to_string(column);
  }
  int32_t doc1_ = 0, doc2_ = 0;
};

// Two tables that both have DOC: a reference names its own table's
// column, a bare one both, "*" every column; a table listed twice counts
// once, and tables without XML columns are left out.
TEST_F(XmlColumnCache, ReferencesNameTheirOwnTablesColumns) {
  const std::u16string qualified = owner() + u".T2.DOC";
  const struct {
    std::vector<const SE_WCHAR *> refs, tables;
    std::string entries;
  } cases[] = {
      {{u"T1.DOC"}, {u"T1", u"T2"}, t(1, doc1_)},
      {{u"t2.doc"}, {u"T1", u"T2"}, t(2, doc2_)},
      {{qualified.c_str()}, {u"T1", u"T2"}, t(2, doc2_)},
      {{u"DOC"}, {u"T1", u"T2"}, t(1, doc1_) + "," + t(2, doc2_)},
      {{u"*"}, {u"T1", u"T1"}, t(1, doc1_)},
      {{u"T1.DOC", u"DOC"}, {u"T1"}, t(1, doc1_) + "," + t(1, doc1_)},
      {{u"ID"}, {u"T1"}, ""},
      {{u"DOC"}, {u"NOTABLE"}, ""},
  };
  for (int pass = 0; pass < 3; pass++)  // read, read again at the first check, cache
    for (const auto &c : cases) {
      SCOPED_TRACE(utf8(c.refs[0]) + " pass " + std::to_string(pass));
      EXPECT_EQ(answer(c.refs, c.tables), c.entries);
    }
  // A registration look-up refused (the registry cannot be read) is the
  // answer, where the table was taken for one without XML columns.
  db_xml_column_cache_free(conn());
  DB_HostBlock &host = conn()->host_block;
  static DB_RegistrationCallback kept;
  kept = host.host_registration_cb;
  host.host_registration_cb = [](void *context, const SE_WCHAR *table, SE_Registration *out) {
    if (std::u16string(table) == u"T2") return int(SE_DB_IO_ERROR);
    return kept(context, table, out);
  };
  EXPECT_EQ(answer({u"DOC"}, {u"T1", u"T2"}), "status " + std::to_string(SE_DB_IO_ERROR));
  host.host_registration_cb = kept;
}

// While the change time stands the cache answers alone (the catalogue
// could be gone); a new change time reads it again, and a column another
// connection dropped leaves the answer while its entry stays in place.
TEST_F(XmlColumnCache, AnsweredFromTheCacheUntilTheChangeTimeMoves) {
  const std::string both = t(1, doc1_) + "," + t(2, doc2_);
  db_xml_column_cache_free(conn());  // the entries of the creates go
  std::vector<DB_XmlColumnEntry *> t2;
  EXPECT_EQ(answer({u"T2.DOC"}, {u"T1", u"T2"}, &t2), t(2, doc2_));
  ASSERT_EQ(t2.size(), 1u);
  EXPECT_EQ(t2[0]->time_last_modified, 0u) << "a new entry is read again at its first check";
  EXPECT_EQ(answer({u"DOC"}, {u"T1", u"T2"}), both);
  EXPECT_EQ(t2[0]->time_last_modified, 1u);
  repotest::exec(conn(), u"ALTER TABLE qel_xml_columns RENAME TO qel_xml_columns_away");
  EXPECT_EQ(answer({u"DOC"}, {u"T1", u"T2"}), both);
  EXPECT_EQ(answer({u"T1.DOC"}, {u"T1"}), t(1, doc1_));
  g_xml_time = 2;
  EXPECT_EQ(answer({u"DOC"}, {u"T1"}), "status " + std::to_string(SE_DB_IO_ERROR));
  repotest::exec(conn(), u"ALTER TABLE qel_xml_columns_away RENAME TO qel_xml_columns");
  EXPECT_EQ(answer({u"DOC"}, {u"T1", u"T2"}), both);

  repotest::exec(conn(), u"DELETE FROM qel_xml_columns WHERE column_id = " + S16(doc2_));
  EXPECT_EQ(answer({u"DOC"}, {u"T1", u"T2"}), both) << "the time has not moved";
  g_xml_time = 3;
  EXPECT_EQ(answer({u"DOC"}, {u"T1", u"T2"}), t(1, doc1_));
  EXPECT_EQ(t2[0]->column[0], 0) << "the entry stays, emptied";
  EXPECT_EQ(answer({u"*"}, {u"T2"}), "");
}

// An add of a cached column updates its ids and flags in place and keeps
// its keyword; a column added to a table the cache has not read yet does
// not hide the table's other columns from "*"; a delete goes by names.
TEST_F(XmlColumnCache, AddsUpdateInPlaceAndDeletesGoByNames) {
  std::vector<DB_XmlColumnEntry *> held;
  ASSERT_EQ(answer({u"DOC"}, {u"T1"}, &held), t(1, doc1_));
  SE_XmlColumnInfo info{};
  const std::u16string table = owner() + u".T1";
  db_wcopy(info.table_name, 226, table.c_str());
  db_wcopy(info.column_name, 32, u"DOC");
  db_wcopy(info.config_keyword, 32, u"OTHER");
  info.column_id = doc1_;
  info.minimum_id = 77;
  info.xflags = 4;
  ASSERT_EQ(db_xml_cache_add(conn(), &info, 1), 0);
  EXPECT_EQ(held[0]->minimum_id, 77);
  EXPECT_EQ(held[0]->xflags, 4);
  EXPECT_EQ(utf8(held[0]->config_keyword), "KW1");

  db_xml_column_cache_free(conn());  // as a connection that never read T2
  const int32_t second = another_xml_column(2, u"DOC2");
  EXPECT_EQ(answer({u"*"}, {u"T2"}), t(2, doc2_) + "," + t(2, second));

  ASSERT_EQ(answer({u"DOC"}, {u"T1"}, &held), t(1, doc1_));
  SE_XmlColumnInfo gone{};
  db_wcopy(gone.table_name, 226, table.c_str());
  db_wcopy(gone.column_name, 32, u"doc");
  db_xml_cache_delete(conn(), &gone);
  for (DB_XmlColumnEntry *e = conn()->xml_column_cache->head; e; e = e->next)
    EXPECT_NE(e, held.back()) << "deleted by its names";
}

// The repository read takes the rows in arrays of the connection's
// maximum array size: the three XML columns of a table come with the one
// fetch of the execute.
TEST_F(XmlColumnCache, OneReadTakesTheColumnsInArrays) {
  const int32_t second = another_xml_column(1, u"DOC2"), third = another_xml_column(1, u"DOC3");
  db_xml_column_cache_free(conn());
  DB_SessionTrace trace{};
  trace.level = 1;
  DB_SessionTrace *kept = conn()->session_trace;
  conn()->session_trace = &trace;
  const std::string got = answer({u"*"}, {u"T1"});
  conn()->session_trace = kept;
  std::vector<std::string> expected = {t(1, doc1_), t(1, second), t(1, third)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected[0] + "," + expected[1] + "," + expected[2]);
  EXPECT_EQ(trace.current.selects, 1);
  EXPECT_EQ(trace.current.fetch, 1);
  EXPECT_EQ(trace.current.rows_fetched, 3);
}

}  // namespace
}  // namespace xmltest
