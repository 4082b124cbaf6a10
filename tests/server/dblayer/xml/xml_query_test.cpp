// XML columns in query streams against the server: each fetched row hands
// the host its document in the column's storage form, and XPath filters
// select exactly the matching rows by either route, with their log files
// gone when the stream closes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_attr_arrays.h"
#include "db_logfile.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "qel_deflate.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_varint.h"
#include "xml_fixture.h"
#include "xml_internal.h"

namespace xmltest {
namespace {

struct Filter {
  std::u16string table, column, xpath;
};

// The host's query description over owned texts.
struct Query {
  std::vector<std::u16string> columns, tables;
  std::u16string where;
  std::vector<Filter> filters;
  std::vector<Filter> properties;  // table, column, doc_property value as text
  std::vector<SE_WCHAR *> column_ptrs, table_ptrs, xpaths, xtables, xcolumns;
  std::vector<SE_WCHAR *> ptexts, ptables, pcolumns;
  // With a join type: the host's ANSI join of its two tables (each text
  // "<table> <alias>") on the condition.
  int32_t join_type = SE_JOIN_NONE;
  std::u16string on, side_texts[2];
  SE_QueryTableItem sides[2]{};
  SE_JoinExpression join{};
  SE_SQL_CONSTRUCTW construct{};
  SE_QueryInfo info{};
  SE_QueryInfo *get() {
    for (auto &c : columns) column_ptrs.push_back(c.data());
    for (auto &t : tables) table_ptrs.push_back(t.data());
    for (auto &f : filters) {
      xpaths.push_back(f.xpath.data());
      xtables.push_back(f.table.data());
      xcolumns.push_back(f.column.data());
    }
    construct = {int32_t(tables.size()), table_ptrs.data(), where.empty() ? nullptr : where.data()};
    SES_initialize_queryinfo(&info);
    info.num_columns = int32_t(columns.size());
    info.columns = column_ptrs.data();
    info.sql_construct = &construct;
    info.num_xpaths = int32_t(filters.size());
    info.xpaths = xpaths.data();
    info.xpath_tables = xtables.data();
    info.xpath_columns = xcolumns.data();
    for (auto &p : properties) {
      ptexts.push_back(p.xpath.data());
      ptables.push_back(p.table.data());
      pcolumns.push_back(p.column.data());
    }
    info.num_xml_refs = int32_t(properties.size());
    info.xml_ref_texts = ptexts.data();
    info.xml_ref_tables = ptables.data();
    info.xml_ref_columns = pcolumns.data();
    if (join_type != SE_JOIN_NONE) {
      for (size_t i = 0; i < 2; i++) {
        const size_t blank = tables[i].find(u' ');
        side_texts[i] = tables[i].substr(0, blank);
        sides[i].text = side_texts[i].data();
        SES_wstrcpy(sides[i].alias, tables[i].substr(blank + 1).c_str());
      }
      join.join_left = &sides[0];
      join.join_right = &sides[1];
      join.join_type = join_type;
      join.join_condition = on.data();
      info.num_joins = 1;
      info.joins = &join;
    }
    return &info;
  }
};

class XmlQuery : public XmlTest {
 protected:
  void SetUp() override {
    XmlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(DB_log_init(conn()), 0) << utf8(conn()->xerr.message);
    host_registrations(DB_REG_HAS_XML);
  }
  void TearDown() override {
    unsetenv("USEXPATHLOGFILE");
    if (conn()) DB_log_end(conn());
    XmlTest::TearDown();
  }
  // T<id> with an XML column DOC indexed by /r/n (number) and
  // /r/s (string), stored as the keyword says; its rows the documents.
  void table(int32_t id, const std::u16string &keyword, const std::vector<std::string> &docs) {
    SE_XmlIndexInfo idx = index_record(u"R" + S16(id), {{u"/r/n", 2}, {u"/r/s", 3}});
    ASSERT_EQ(DB_xmlindex_create(conn(), &idx), 0);
    indexes_.push_back(idx);
    business_table(id);
    xml_column(id, &indexes_.back(), keyword);
    insert_documents(id, docs);
  }
  // Sets the query up on a fresh stream of two-row arrays, describes,
  // executes and fetches every row: "id=document" per row, or the status.
  std::string rows(Query &q, int32_t id, DB_StreamRecord **stream = nullptr) {
    return fetch_documents(q.get(), nullptr, reg(id, DB_REG_HAS_XML), 2, stream);
  }
  // The ids of rows' "id=document" entries, joined by ",".
  static std::string ids_of(const std::string &rows) {
    std::string ids;
    for (size_t at = 0; at < rows.size();
         at = rows.find(',', at) == std::string::npos ? rows.size() : rows.find(',', at) + 1)
      ids += (ids.empty() ? "" : ",") + rows.substr(at, rows.find('=', at) - at);
    return ids;
  }
  // The stream's statement brought the documents with the rows: the
  // document column selected, its table outer-joined as join says; only a
  // document longer than its array slot read again by its id (by_id).
  void expect_documents_joined(DB_StreamRecord *s, const std::u16string &join, bool by_id) {
    ASSERT_TRUE(s && s->xml_handle && s->attribute_sda && s->attribute_sda->fetch_arrays);
    std::u16string sql = prepared(s->main_sda);
    EXPECT_NE(sql.find(u".XML_DOC"), std::u16string::npos) << utf8(sql);
    EXPECT_NE(sql.find(join), std::u16string::npos) << utf8(sql);
    EXPECT_EQ(s->attribute_sda->fetch_arrays->xml_doc_count, 1);
    EXPECT_EQ(s->xml_handle->doc_reads[0].stmthp != nullptr, by_id);
  }
  // The filter on T<id>'s DOC selects the rows of these ids (joined by
  // ",") through the SQL route and through log files alike.
  void ids_on_both_routes(int32_t id, const std::u16string &xpath, const char *ids) {
    for (bool forced : {false, true}) {
      SCOPED_TRACE(utf8(xpath) + (forced ? " through log files" : " as SQL"));
      if (forced) {
        setenv("USEXPATHLOGFILE", "", 1);
      } else {
        unsetenv("USEXPATHLOGFILE");
      }
      Query q = ids_and_docs(id, {{u"T" + S16(id), u"DOC", xpath}});
      DB_StreamRecord *s = nullptr;
      std::string got = rows(q, id, &s);
      EXPECT_EQ(ids_of(got), ids) << got;
      ASSERT_TRUE(s && s->xml_handle);
      EXPECT_EQ(std::u16string(s->xml_handle->xpath_logs[0]).empty(), !forced);
      DB_stream_close(s, 1, 1);
    }
  }
  Query ids_and_docs(int32_t id, std::vector<Filter> filters = {}) {
    Query q;
    q.columns = {u"ID", u"DOC"};
    q.tables = {u"T" + S16(id)};
    q.where = u"ID > 0 ORDER BY ID";
    q.filters = std::move(filters);
    return q;
  }
};

// Each storage form reaches the host whole: compressed documents as
// stored, raw and text ones behind their header (text in the encoding its
// declaration names); a document over one read piece, and a NULL one. The
// documents come with the rows, from the outer-joined document table; only
// one longer than its array slot is read again by its id.
TEST_F(XmlQuery, EachRowHandsTheHostItsDocument) {
  for (const char16_t *row :
       {u"('XRAW', 'XML_DOC_MODE', 'UNCOMPRESSED')", u"('XTEXT', 'XML_DOC_MODE', 'UNCOMPRESSED')",
        u"('XTEXT', 'XML_DOC_UNCOMPRESSED_TYPE', 'CLOB')"})
    repotest::exec(
        conn(),
        std::u16string(u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES ") +
            row);
  const std::string big = "<r><t>" + std::string(70000, 'b') + "</t></r>";
  const std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><s>caf\xe9</s></r>";
  const struct {
    const char *name;
    int32_t id;
    const char16_t *keyword;
    std::vector<std::string> docs;
    std::string want;
    bool by_id;  // a document is longer than its slot
  } cases[] = {
      {"compressed",
       60,
       u"",
       {"<r><n>1</n></r>", "", big},
       "1=<r><n>1</n></r>,2=NULL,3=" + short_document(big),
       false},
      {"raw",
       61,
       u"XRAW",
       {"<r><n>2</n></r>", big},
       "1=<r><n>2</n></r>,2=" + short_document(big),
       true},
      {"text",
       62,
       u"XTEXT",
       {latin, "<r><n>3</n></r>"},
       "1=" + latin + ",2=<r><n>3</n></r>",
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    table(c.id, c.keyword, c.docs);
    Query q = ids_and_docs(c.id);
    DB_StreamRecord *s = nullptr;
    EXPECT_EQ(rows(q, c.id, &s), c.want) << utf8(s->extended_error.message);
    expect_documents_joined(s, u".QEL_XML_ID(+) = ", c.by_id);
    DB_stream_close(s, 1, 1);
  }
}

// A row with two compressed XML columns hands the host both documents at
// once: each value holds its own column's document (the second column's
// longer one, read into the stream after the first, leaves the first as
// it was), row after row.
TEST_F(XmlQuery, TwoCompressedColumnsEachHandTheirOwnDocument) {
  business_table(68);
  xml_column(68, nullptr);
  xml_column(68, nullptr, u"", 0, u"doc2");
  std::string text(6000, 'a');
  uint32_t seed = 11;
  for (char &ch : text) ch = char('a' + ((seed = seed * 1103515245u + 12345u) >> 16) % 26);
  const std::vector<std::pair<std::string, std::string>> docs = {
      {"<r><n>1</n></r>", "<q>" + text + "</q>"},
      {"<r><n>2</n></r>", "<q>two</q>"},
      {"<r><n>3</n></r>", "<q>" + text.substr(0, 3000) + "</q>"},
  };
  {
    DB_StreamRecord *w = plain_stream(1);
    SE_Registration r = reg(68);
    const SE_WCHAR *names[3] = {u"ID", u"DOC", u"DOC2"};
    ASSERT_EQ(DB_stream_init_insert_table(w, u"T68", &r, 0, 3, names, nullptr), 0);
    SE_COLUMN_DEFW defs[3] = {writetest::column(u"ID", DB_COLTYPE_INT32),
                              writetest::column(u"DOC", DB_COLTYPE_XML),
                              writetest::column(u"DOC2", DB_COLTYPE_XML)};
    ASSERT_EQ(DB_stream_init_array_insert(w, 3, defs, 0), 0) << utf8(w->extended_error.message);
    for (size_t i = 0; i < docs.size(); i++) {
      writetest::Row row(3);
      row.set_int(0, int32_t(i + 1));
      auto bytes = [](const std::string &d) {
        return reinterpret_cast<unsigned char *>(const_cast<char *>(d.data()));
      };
      SE_XmlValue a{10 * int32_t(i + 1), int32_t(docs[i].first.size()), bytes(docs[i].first)};
      SE_XmlValue b{10 * int32_t(i + 1) + 1, int32_t(docs[i].second.size()), bytes(docs[i].second)};
      row.set_value(1, &a);
      row.set_value(2, &b);
      ASSERT_EQ(DB_stream_execute_insert_table(w, row.indicators.data(), row.values.data(), 0, 0),
                0)
          << utf8(w->extended_error.message);
    }
  }
  Query q;
  q.columns = {u"ID", u"DOC", u"DOC2"};
  q.tables = {u"T68"};
  q.where = u"ID > 0 ORDER BY ID";
  DB_StreamRecord *s = plain_stream(2);
  ASSERT_EQ(DB_stream_init_query_layer(s, q.get(), nullptr, nullptr, nullptr), 0)
      << utf8(s->extended_error.message);
  SE_Registration r = reg(68, DB_REG_HAS_XML);
  int16_t n = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  ASSERT_EQ(DB_stream_describe_sql(s, &r, &n, &defs, nullptr, nullptr), 0);
  ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
      << utf8(s->extended_error.message);
  int32_t row_id = 0;
  SE_XmlValue first{}, second{};
  void *values[3] = {&row_id, &first, &second};
  int16_t ind[3] = {0, 0, 0};
  size_t rows = 0;
  int rc;
  while ((rc = DB_stream_fetch_row(s, 0, values, ind, nullptr, nullptr)) == 0) {
    ASSERT_TRUE(row_id >= 1 && size_t(row_id) <= docs.size()) << row_id;
    const auto &want = docs[size_t(row_id - 1)];
    EXPECT_EQ(short_document(host_document(first)), short_document(want.first)) << row_id;
    EXPECT_EQ(short_document(host_document(second)), short_document(want.second)) << row_id;
    rows++;
  }
  EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message);
  EXPECT_EQ(rows, docs.size());
  s->column_defs = nullptr;
  free(defs);
}

// XPath filters select exactly the matching rows, through the tag index
// or through log files, which go with the stream.
TEST_F(XmlQuery, XpathFiltersSelectTheMatchingRows) {
  table(63, u"",
        {"<r><n>3</n><s>red</s></r>", "<r><n>7</n><s>blue</s></r>", "<r><n>12</n><s>red</s></r>"});
  const struct {
    const char16_t *xpath;
    bool forced_log;  // USEXPATHLOGFILE set
    bool logged;      // the filter takes the log-file route
    const char *ids;
  } cases[] = {
      {u"/r[n > 5]", false, false, "2,3"},
      {u"/r[s = 'red' and n < 10]", false, false, "1"},
      {u"/r[s = \"x' OR 'a'='a\"]", false, false, ""},
      {u"/r[(n = 3 or s = 'blue')]", false, true, "1,2"},  // outside SQL
      {u"/r[n > 5]", true, true, "2,3"},
      {u"/r[n < 5] or /r[s = 'blue']", true, true, "1,2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(utf8(c.xpath));
    if (c.forced_log) setenv("USEXPATHLOGFILE", "", 1);
    Query q = ids_and_docs(63, {{u"T63", u"DOC", c.xpath}});
    DB_StreamRecord *s = nullptr;
    std::string got = rows(q, 63, &s);
    EXPECT_EQ(ids_of(got), c.ids) << got;
    ASSERT_TRUE(s->xml_handle);
    std::u16string log = s->xml_handle->xpath_logs[0];
    EXPECT_EQ(!log.empty(), c.logged);
    EXPECT_NE(prepared(s->main_sda).find(log.empty() ? u".QEL_XML_ID = " : u"XLF_"),
              std::u16string::npos);
    DB_stream_close(s, 1, 1);
    SE_LogFile gone{};
    if (!log.empty()) {
      EXPECT_NE(DB_log_get_by_name(conn(), log.c_str(), &gone), 0);
    }
  }
}

// The log-file route answers what the SQL route answers for filters of
// several terms, AND before OR, inside a predicate and between steps.
TEST_F(XmlQuery, BothRoutesAnswerTheSameRowsForFiltersOfManyTerms) {
  table(68, u"",
        {"<r><n>3</n><s>red</s></r>", "<r><n>7</n><s>blue</s></r>", "<r><n>12</n><s>red</s></r>",
         "<r><n>5</n></r>"});
  std::u16string many = u"/r[n = 100";  // terms of both tags, three of them met
  for (int i = 0; i < 30; i++)
    many += i % 2 ? u" or s = 'x" + S16(i) + u"'" : u" or n = " + S16(50 + i);
  many += u" or n = 3 or s = 'blue' or n = 5]";
  const struct {
    std::u16string xpath;
    const char *ids;
  } cases[] = {
      {u"/r[n = 3 or s = 'blue' or n = 12]", "1,2,3"},
      {u"/r[n > 4 and s = 'red' or n = 3]", "1,3"},
      {u"/r[n = 3 or s = 'red' and n > 10]", "1,3"},
      {u"/r[n > 4 and n < 10 and s = 'blue' or n = 5 or s = 'red' and n < 4]", "1,2,4"},
      {u"/r[n > 4] and /r[s = 'red']", "3"},
      {u"/r[n < 4] or /r[n = 5] or /r[s = 'blue']", "1,2,4"},
      {u"/r[s = 'red' and s != 'red']", ""},
      {many, "1,2,4"},
  };
  for (const auto &c : cases) ids_on_both_routes(68, c.xpath, c.ids);
}

// A multiversioned table's documents come with the rows of every state
// too: the version view keeps the XPath filters in its branches, and the
// statement around it outer-joins the document table through the view's
// alias; only a document longer than its array slot is read again by id.
TEST_F(XmlQuery, VersionedRowsBringTheirDocumentsInTheirStatement) {
  // Letters without pattern: compressed, still longer than a slot.
  std::string text(40000, 'a');
  uint32_t seed = 7;
  for (char &c : text) c = char('a' + ((seed = seed * 1103515245u + 12345u) >> 16) % 26);
  const std::string big = "<r><t>" + text + "</t></r>";
  table(67, u"",
        {"<r><n>1</n></r>", "<r><n>2</n></r>", "", big, "<r><n>5</n></r>", "<r><n>7</n></r>"});
  // State 5 (lineage 1) edits row 1 (document 60), deletes row 2 and adds
  // rows 4 and 5; state 6 (lineage 2) sees the base rows.
  repotest::exec(conn(), u"CREATE TABLE a67 (id INTEGER, doc INTEGER, qel_state_id INTEGER)");
  repotest::exec(conn(),
                 u"CREATE TABLE d67 (deleted_at INTEGER NOT NULL, qel_deletes_row_id "
                 u"INTEGER NOT NULL, qel_state_id INTEGER NOT NULL)");
  repotest::exec(conn(), u"CREATE TABLE state_lineages (lineage_name INTEGER, lineage_id INTEGER)");
  for (const char16_t *sql :
       {u"INSERT INTO a67 SELECT id, doc, 5 FROM t67 WHERE id IN (4, 5)",
        u"INSERT INTO a67 SELECT 1, doc, 5 FROM t67 WHERE id = 6", u"DELETE FROM t67 WHERE id >= 4",
        u"INSERT INTO d67 VALUES (5, 1, 0)", u"INSERT INTO d67 VALUES (5, 2, 0)",
        u"INSERT INTO state_lineages VALUES (1, 0)", u"INSERT INTO state_lineages VALUES (1, 5)",
        u"INSERT INTO state_lineages VALUES (2, 0)", u"INSERT INTO state_lineages VALUES (2, 6)"})
    repotest::exec(conn(), sql);
  static const SE_WCHAR *const kColumns[] = {u"ID", u"DOC"};
  DB_StateSelectTable entry{u"T67", 67, u"ID", kColumns, 2, 0, u" v"};
  const std::string base = "1=<r><n>1</n></r>,2=<r><n>2</n></r>,3=NULL";
  const struct {
    int64_t state;
    const char16_t *xpath;  // none: nullptr
    std::string rows;
    bool by_id;  // the big document is among the rows
  } cases[] = {
      {0, nullptr, base, false},
      {5, nullptr, "1=<r><n>7</n></r>,3=NULL,4=" + short_document(big) + ",5=<r><n>5</n></r>",
       true},
      {6, nullptr, base, false},
      {5, u"/r[n > 4]", "1=<r><n>7</n></r>,5=<r><n>5</n></r>", false},
      {0, u"/r[n > 1]", "2=<r><n>2</n></r>", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " " + (c.xpath ? utf8(c.xpath) : "all"));
    std::u16string lineage;
    DB_StateSelect sel{};
    writetest::select_state(c.state, &entry, &lineage, &sel);
    Query q = ids_and_docs(67);
    if (c.xpath) q.filters = {{u"T67", u"DOC", c.xpath}};
    DB_StreamRecord *s = nullptr;
    EXPECT_EQ(fetch_documents(q.get(), &sel, reg(67, DB_REG_HAS_XML | DB_REG_MULTIVERSION), 2, &s),
              c.rows);
    expect_documents_joined(s, u".QEL_XML_ID(+) =  v.DOC", c.by_id);
    DB_stream_close(s, 1, 1);
  }
}

// A string comparison selects the same rows whichever route it takes:
// letter case is ignored by equality, inequality and CONTAINS alike.
TEST_F(XmlQuery, StringComparisonsGiveTheSameRowsOnBothRoutes) {
  table(66, u"",
        {"<r><n>1</n><s>Red</s></r>", "<r><n>2</n><s>blue</s></r>", "<r><n>3</n><s>RED</s></r>",
         "<r><n>4</n><s>dark red</s></r>"});
  const struct {
    const char16_t *xpath;
    const char *ids;
  } cases[] = {
      {u"/r[s = 'red']", "1,3"},
      {u"/r[s != 'red']", "2,4"},
      {u"/r[s != 'BLUE']", "1,3,4"},
      {u"/r[CONTAINS(s, 'rEd')]", "1,3,4"},
  };
  for (const auto &c : cases) ids_on_both_routes(66, c.xpath, c.ids);
}

// A filter on a column that is no XML column, or on a table the query
// does not read, is refused.
TEST_F(XmlQuery, FiltersOutsideTheQueryAreRefused) {
  table(64, u"", {"<r><n>3</n></r>"});
  business_table(65);
  const struct {
    const char16_t *table, *column;
    const char *status;
  } cases[] = {{u"T64", u"ID", "status -343"}, {u"T65", u"DOC", "status -343"}};
  for (const auto &c : cases) {
    Query q = ids_and_docs(64, {{c.table, c.column, u"/r[n > 1]"}});
    EXPECT_EQ(rows(q, 64), c.status) << utf8(c.table) << "." << utf8(c.column);
  }
  table(66, u"", {"<r><n>3</n></r>"});
  Query q = ids_and_docs(64, {{u"T66", u"DOC", u"/r[n > 1]"}});
  EXPECT_EQ(rows(q, 64), "status -344");
}

// The select list's XML columns come from the tables whose registration
// holds them: a look-up refused (the registry cannot be read) ends the
// set-up of the XML columns with its answer, where the table was taken
// for one without them and its documents left out; a table that does not
// exist holds none.
TEST_F(XmlQuery, ARefusedRegistrationLookUpOfTheSelectListEndsTheXmlSetUp) {
  table(68, u"", {"<r><n>1</n></r>"});
  DB_HostBlock &host = conn()->host_block;
  const DB_RegistrationCallback kept = host.host_registration_cb;
  const DB_RegistrationCallback refuse = [](void *, const SE_WCHAR *, SE_Registration *) {
    return int(SE_DB_IO_ERROR);
  };
  const struct {
    const char *name;
    const char16_t *table;
    DB_RegistrationCallback lookup;
    int status;
    bool handle;
  } cases[] = {
      {"registered", u"T68", kept, 0, true},
      {"refused", u"T68", refuse, SE_DB_IO_ERROR, false},
      {"no such table", u"NOTABLE", kept, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Query q = ids_and_docs(68);
    q.tables = {c.table};
    DB_StreamRecord *s = plain_stream(1);
    host.host_registration_cb = c.lookup;
    const int rc = db_xml_column_init(s, q.get());
    host.host_registration_cb = kept;
    EXPECT_EQ(rc, c.status);
    EXPECT_EQ(s->xml_handle != nullptr, c.handle);
  }
}

// On the log-file route a comparison whose index table is gone is the
// missing-index refusal, whatever step of the statement meets it.
TEST_F(XmlQuery, LogRouteWithoutItsIndexTable) {
  table(67, u"", {"<r><n>3</n><s>red</s></r>"});
  std::string id = list(u"SELECT column_id FROM qel_xml_columns WHERE registration_id = 67");
  repotest::exec(conn(), u"DROP TABLE qel_xml_idx" + std::u16string(id.begin(), id.end()));
  setenv("USEXPATHLOGFILE", "", 1);
  for (const char16_t *xpath : {u"/r[n > 1]", u"/r[s = 'red']"}) {
    Query q = ids_and_docs(67, {{u"T67", u"DOC", xpath}});
    EXPECT_EQ(rows(q, 67), "status -370") << utf8(xpath);
  }
}

}  // namespace
}  // namespace xmltest

namespace xmltest {
namespace {

// An XMLType column holding the documents of an own-storage column: each
// document written through the stream's XMLType bind slot comes back
// through its define array whole (NULL as NULL), and every XPath filter
// written as XMLEXISTS conditions selects the rows the tag-index route
// selects from the same documents.
TEST_F(XmlQuery, XmlTypeColumnMatchesTheTagIndexRoute) {
  const std::vector<std::string> docs = {"<r><n>3</n><s>red</s></r>", "<r><n>7</n><s>blue</s></r>",
                                         "<r><n>12</n><s>red</s></r>", ""};
  table(66, u"", docs);
  business_table(67, u", doc INTEGER");
  SE_XmlIndexInfo idx = index_record(u"X67", {});
  SE_XmlColumnInfo info{};
  std::u16string t67 = owner() + u".T67";
  db_wcopy(info.table_name, 226, t67.c_str());
  db_wcopy(info.column_name, 32, u"doc");
  info.xflags = XFLAG_DB_XML;
  info.index_info = &idx;
  SE_Registration r67 = reg(67, 0x400000);
  ASSERT_EQ(DB_xmlcolumn_create(conn(), &info, &r67), 0) << utf8(conn()->xerr.message);
  DB_xmlindex_free_tags(&idx);
  EXPECT_EQ(list(u"SELECT data_type FROM user_tab_columns WHERE table_name = 'T67' AND "
                 u"column_name = 'DOC'"),
            "XMLTYPE");
  EXPECT_EQ(list(u"SELECT index_name FROM user_xml_indexes WHERE table_name = 'T67'"),
            "B_XML_IDX1_67_1");
  EXPECT_EQ(db_col_is_xmldb(conn(), nullptr, owner().c_str(), u"T67", u"DOC"), 1);

  // Written through the bind slot, row by row.
  DB_StreamRecord *w = plain_stream(1);
  ASSERT_EQ(db_xmldb_column_alloc(w, 1, u"DOC"), 0);
  DB_SDA_DEF ins;
  db_sda_init(conn(), &ins);
  ins.nbind_cols = 2;
  ASSERT_EQ(db_sda_prepare_stmt(&ins, u"INSERT INTO T67 (id, doc) VALUES (:id, :doc)"), 0);
  int32_t id = 0;
  ASSERT_EQ(db_sda_bind_by_name(&ins, ":id", &id, 4, SQLT_INT, nullptr, nullptr), 0);
  ASSERT_EQ(db_xmldb_bind_column(w, &ins, ":doc", 1), 0);
  for (size_t i = 0; i < docs.size(); i++) {
    id = int32_t(i + 1);
    SE_XmlValue v{0, int32_t(docs[i].size()),
                  reinterpret_cast<unsigned char *>(const_cast<char *>(docs[i].data()))};
    ASSERT_EQ(db_execute_loaddata_xmldb(w, docs[i].empty() ? nullptr : &v, 1), 0);
    ASSERT_EQ(db_sda_execute_stmt(&ins, 1, DB_EXEC_PLAIN), 0) << utf8(conn()->xerr.message);
  }
  // A document that does not parse leaves the slot as it was.
  const std::string broken = "<r><n>1</r>";
  SE_XmlValue bad{0, int32_t(broken.size()),
                  reinterpret_cast<unsigned char *>(const_cast<char *>(broken.data()))};
  EXPECT_EQ(db_execute_loaddata_xmldb(w, &bad, 1), -1);
  db_sda_free(&ins);

  // Read back through the define array, two rows a fetch.
  DB_StreamRecord *q = plain_stream(2);
  ASSERT_EQ(db_xmldb_column_allocate_array(q, 2, 1), 0);
  DB_SDA_DEF sel;
  db_sda_init(conn(), &sel);
  sel.ndfn_cols = 1;
  ASSERT_EQ(db_sda_prepare_stmt(&sel, u"SELECT doc FROM T67 ORDER BY id"), 0);
  // A define the statement refuses is recorded in the stream too.
  EXPECT_NE(db_xmldb_define_column(q, &sel, 5, 1), 0);
  EXPECT_NE(q->extended_error.status, 0) << "the refusal recorded in the stream";
  ASSERT_EQ(db_xmldb_define_column(q, &sel, 1, 1), 0);
  std::vector<std::string> back;
  for (int rc = db_sda_execute_and_fetch(&sel, 2);; rc = db_sda_fetch(&sel, 2)) {
    ASSERT_TRUE(rc == 0 || rc == DB_ORA_NO_DATA) << rc;
    size_t rows = size_t(sel.rows_processed) - back.size();
    for (size_t r = 0; r < rows; r++) {
      if (!q->xmldb_handle->define_entries[0].documents[r]) {
        back.push_back("");
        continue;
      }
      SE_XmlValue v{};
      ASSERT_EQ(db_extract_xmldb_column(q, 1, int32_t(r), &v), 0);
      EXPECT_EQ(v.doc_id, 0);
      back.push_back(host_document(v));
      free(v.data);
      EXPECT_EQ(q->xmldb_handle->define_entries[0].documents[r], nullptr);
    }
    if (rc == DB_ORA_NO_DATA) break;
  }
  db_sda_free(&sel);
  EXPECT_EQ(back, docs);

  // The same filters through both routes.
  const struct {
    const char16_t *xpath;
    const char *ids;
  } filters[] = {{u"/r[n > 5]", "2,3"},
                 {u"/r[s = 'red' and n < 10]", "1"},
                 {u"/r[(n = 3 or s = 'blue')]", "1,2"},
                 {u"/r/s", "1,2,3"},
                 {u"/r[s = 'green']", ""}};
  for (const auto &f : filters) {
    const char16_t *xpath = f.xpath;
    SCOPED_TRACE(utf8(xpath));
    Query tagged = ids_and_docs(66, {{u"T66", u"DOC", xpath}});
    // "id=document" per row (no document here holds a comma): the ids.
    std::string all = rows(tagged, 66), want;
    for (size_t at = 0; at < all.size();) {
      size_t end = all.find(',', at);
      if (end == std::string::npos) end = all.size();
      std::string row = all.substr(at, end - at);
      want += (want.empty() ? "" : ",") + row.substr(0, row.find('='));
      at = end + 1;
    }
    EXPECT_EQ(want, f.ids);
    Query typed = ids_and_docs(67, {{u"T67", u"doc", xpath}});
    SE_QueryInfo *host = typed.get();
    SE_SQL_CONSTRUCTW own_construct = *host->sql_construct;
    // A where text whose OR must not reach past it to the XPath test.
    own_construct.where = static_cast<SE_WCHAR *>(calloc(32, sizeof(SE_WCHAR)));
    db_wcopy(own_construct.where, 32, u"ID > 0 OR ID > 1");
    SE_QueryInfo own = *host;
    own.sql_construct = &own_construct;
    DB_StreamRecord *s = plain_stream(1);
    s->query_info = &own;
    ASSERT_EQ(db_xml_set_xpath_expr(s, host), 0);
    s->query_info = nullptr;
    EXPECT_EQ(utf8(host->xpath_columns[0]), "DOC");
    std::u16string where(own_construct.where);
    free(own_construct.where);
    EXPECT_EQ(list(u"SELECT id FROM T67 WHERE " + where + u" ORDER BY id"), want) << utf8(where);
  }
}

}  // namespace
}  // namespace xmltest

namespace xmltest {
namespace {

// The document-property list keeps the rows whose documents carry the
// given doc_property value, alone or with an XPath filter on the same
// column; its refusals.
TEST_F(XmlQuery, DocumentPropertyListSelectsMarkedDocuments) {
  table(68, u"",
        {"<r><n>3</n><s>red</s></r>", "<r><n>x</n><s>blue</s></r>", "<r><n>12</n><s>red</s></r>"});
  std::string n = one(u"SELECT column_id FROM qel_xml_columns WHERE registration_id = 68");
  std::u16string N(n.begin(), n.end());
  // The second document's number contradicts its tag: it is marked.
  EXPECT_EQ(list(u"SELECT qel_xml_id FROM qel_xml_doc" + N + u" WHERE doc_property = 1"), "20");
  repotest::exec(conn(),
                 u"UPDATE qel_xml_doc" + N + u" SET doc_property = 2 WHERE qel_xml_id = 30");
  const struct {
    const char *name;
    std::vector<Filter> properties;
    std::vector<Filter> filters;
    std::string ids;
  } cases[] = {
      {"one value", {{u"T68", u"DOC", u"1"}}, {}, "2"},
      {"two values", {{u"T68", u"DOC", u"1"}, {u"T68", u"DOC", u"2"}}, {}, "2,3"},
      {"with a filter", {{u"T68", u"DOC", u"2"}}, {{u"T68", u"DOC", u"/r[s = 'red']"}}, "3"},
      {"not a number", {{u"T68", u"DOC", u"1 OR 1=1"}}, {}, "status -66"},
      {"no XML column", {{u"T68", u"ID", u"1"}}, {}, "status -343"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Query q = ids_and_docs(68, c.filters);
    q.properties = c.properties;
    std::string got = rows(q, 68), ids;
    if (got.rfind("status", 0) == 0) {
      EXPECT_EQ(got, c.ids);
      continue;
    }
    for (size_t at = 0; at < got.size();) {
      size_t end = got.find(',', at);
      if (end == std::string::npos) end = got.size();
      std::string row = got.substr(at, end - at);
      ids += (ids.empty() ? "" : ",") + row.substr(0, row.find('='));
      at = end + 1;
    }
    EXPECT_EQ(ids, c.ids) << got;
  }
}

// Tables of the host's ANSI joins: the documents of a table on either
// side come with the rows (NULL for a row its outer join finds none for),
// and its XPath filters (by either route, two of one column) and document
// properties restrict the joined rows. T90 holds the documents (n 3, 7,
// 12), T91 the ids 2, 3 and 4.
TEST_F(XmlQuery, TablesInAnsiJoinsBringAndFilterTheirDocuments) {
  table(90, u"",
        {"<r><n>3</n><s>red</s></r>", "<r><n>7</n><s>blue</s></r>", "<r><n>12</n><s>red</s></r>"});
  if (HasFatalFailure()) return;
  business_table(91);
  for (const char16_t *id : {u"2", u"3", u"4"})
    repotest::exec(conn(), u"INSERT INTO t91 (id) VALUES (" + std::u16string(id) + u")");
  const std::string n = one(u"SELECT column_id FROM qel_xml_columns WHERE registration_id = 90");
  repotest::exec(conn(), u"UPDATE qel_xml_doc" + std::u16string(n.begin(), n.end()) +
                             u" SET doc_property = 1 WHERE qel_xml_id = 20");
  const std::string two = "2=<r><n>7</n><s>blue</s></r>", three = "3=<r><n>12</n><s>red</s></r>";
  const struct {
    const char *name;
    int32_t type;
    bool documents_left;  // T90 the join's left side
    std::vector<Filter> filters, properties;
    bool forced_log;
    std::string rows;
  } cases[] = {
      {"documents on the right", SE_JOIN_INNER, false, {}, {}, false, two + "," + three},
      {"documents on the left", SE_JOIN_INNER, true, {}, {}, false, two + "," + three},
      {"a row the outer join finds none for",
       SE_JOIN_LEFT_OUTER,
       false,
       {},
       {},
       false,
       two + "," + three + ",4=NULL"},
      {"a filter as SQL", SE_JOIN_INNER, false, {{u"T90", u"DOC", u"/r[n < 10]"}}, {}, false, two},
      {"two filters of the column",
       SE_JOIN_INNER,
       true,
       {{u"T90", u"DOC", u"/r[n > 5]"}, {u"T90", u"DOC", u"/r[s = 'red']"}},
       {},
       false,
       three},
      {"a filter by its log file",
       SE_JOIN_LEFT_OUTER,
       false,
       {{u"T90", u"DOC", u"/r[n > 5]"}},
       {},
       true,
       two + "," + three},
      {"a document property", SE_JOIN_INNER, false, {}, {{u"T90", u"DOC", u"1"}}, false, two},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.forced_log) setenv("USEXPATHLOGFILE", "", 1);
    Query q;
    q.columns = {u"b.ID", u"a.DOC"};
    q.tables = c.documents_left ? std::vector<std::u16string>{u"T90 a", u"T91 b"}
                                : std::vector<std::u16string>{u"T91 b", u"T90 a"};
    q.where = u"b.ID > 0 ORDER BY b.ID";
    q.filters = c.filters;
    q.properties = c.properties;
    q.join_type = c.type;
    q.on = u"ON a.ID = b.ID";
    DB_StreamRecord *s = nullptr;
    EXPECT_EQ(rows(q, 90, &s), c.rows)
        << (s && s->main_sda.sql_text ? utf8(s->main_sda.sql_text) : "");
    expect_documents_joined(s, u".QEL_XML_ID = a.DOC", false);
    if (s) DB_stream_close(s, 1, 1);
    unsetenv("USEXPATHLOGFILE");
  }
}

}  // namespace
}  // namespace xmltest
