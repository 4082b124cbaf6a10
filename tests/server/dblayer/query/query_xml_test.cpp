// Native XMLType columns in query streams against the server: documents
// written through an insert stream come back through a query stream's
// array fetch byte for byte (NULL as NULL, over several fetches), and XPath
// filters of the query select exactly the matching rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db_attr_arrays.h"
#include "db_query.h"
#include "db_registry.h"
#include "kvr.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_varint.h"
#include "xml_fixture.h"

namespace xmltest {
namespace {

class XmlTypeQuery : public XmlTest {
 protected:
  void SetUp() override {
    XmlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    host_registrations(DB_REG_HAS_XMLTYPE);
  }
  // T<id> with the XMLType column DOC, its rows (ID i + 1) written by an
  // insert stream, an empty document NULL.
  void table(int32_t id, const std::vector<std::string> &docs) {
    business_table(id, u", doc INTEGER");
    xml_column(id, nullptr, u"", XFLAG_DB_XML);
    SE_Registration r = reg(id, DB_REG_HAS_XMLTYPE);
    DB_StreamRecord *s = plain_stream(1);
    const SE_WCHAR *names[2] = {u"ID", u"DOC"};
    std::u16string name = u"T" + S16(id);
    ASSERT_EQ(DB_stream_init_insert_table(s, name.c_str(), &r, 0, 2, names, nullptr), 0);
    SE_COLUMN_DEFW defs[2] = {writetest::column(u"ID", DB_COLTYPE_INT32),
                              writetest::column(u"DOC", DB_COLTYPE_XML)};
    ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 1), 0) << utf8(s->extended_error.message);
    for (size_t i = 0; i < docs.size(); i++) {
      writetest::Row row(2);
      row.set_int(0, int32_t(i + 1));
      SE_XmlValue v{0, int32_t(docs[i].size()),
                    reinterpret_cast<unsigned char *>(const_cast<char *>(docs[i].data()))};
      if (!docs[i].empty()) row.set_value(1, &v);
      ASSERT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 0, 0),
                0)
          << utf8(s->extended_error.message);
    }
    DB_stream_close(s, 1, 1);
  }
  // "id=document" of every row the query of T<id> (ID, DOC, the XPath
  // filters on DOC) fetches in arrays of `rows`, or the failing status.
  std::string rows(int32_t id, const std::vector<std::u16string> &xpaths, int32_t rows = 2) {
    std::vector<std::u16string> texts = {u"ID", u"DOC", u"T" + S16(id), u"ID > 0", u"ORDER BY ID"};
    std::vector<std::u16string> filters = xpaths, ftables(xpaths.size(), texts[2]),
                                fcolumns(xpaths.size(), u"doc");
    std::vector<SE_WCHAR *> columns = {texts[0].data(), texts[1].data()},
                            tables = {texts[2].data()};
    std::vector<SE_WCHAR *> xp, xt, xc;
    for (size_t i = 0; i < xpaths.size(); i++) {
      xp.push_back(filters[i].data());
      xt.push_back(ftables[i].data());
      xc.push_back(fcolumns[i].data());
    }
    SE_SQL_CONSTRUCTW construct{1, tables.data(), texts[3].data()};
    SE_QueryInfo info;
    SES_initialize_queryinfo(&info);
    info.num_columns = 2;
    info.columns = columns.data();
    info.sql_construct = &construct;
    info.by_clause = texts[4].data();
    info.num_xpaths = int32_t(xpaths.size());
    info.xpaths = xp.data();
    info.xpath_tables = xt.data();
    info.xpath_columns = xc.data();
    return fetch_documents(&info, nullptr, reg(id, DB_REG_HAS_XMLTYPE), rows);
  }
};

TEST_F(XmlTypeQuery, RowsHandTheHostTheirDocumentsWhole) {
  const std::string big = "<r><t>" + std::string(9000, 'b') + "</t></r>";
  table(70, {"<r><n>3</n><s>red</s></r>", "", big, "<r><n>12</n><s>caf\xc3\xa9</s></r>"});
  const std::string want =
      "1=<r><n>3</n><s>red</s></r>,2=NULL,3=<r><t>bbbbbb...9014...bbbb</t></r>"
      ",4=<r><n>12</n><s>caf\xc3\xa9</s></r>";
  for (int32_t per_fetch : {1, 3, 10}) {
    SCOPED_TRACE(per_fetch);
    EXPECT_EQ(rows(70, {}, per_fetch), want);
  }
}

TEST_F(XmlTypeQuery, XpathFiltersSelectTheMatchingRows) {
  table(71, {"<r><n>3</n><s>red</s></r>", "<r><n>7</n><s>blue</s></r>",
             "<r><n>12</n><s>red</s></r>", ""});
  const struct {
    std::vector<std::u16string> xpaths;
    const char *ids;
  } cases[] = {
      {{u"/r[n > 5]"}, "2,3"},
      {{u"/r[s = 'red']", u"/r[n < 10]"}, "1"},
      {{u"/r[s = \"x' OR 'a'='a\"]"}, ""},
      {{u"/r[s = 'green']"}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(utf8(c.xpaths[0]));
    std::string got = rows(71, c.xpaths), ids;
    for (size_t at = 0; at < got.size();) {
      size_t end = got.find(',', at);
      if (end == std::string::npos) end = got.size();
      ids += (ids.empty() ? "" : ",") + got.substr(at, got.find('=', at) - at);
      at = end + 1;
    }
    EXPECT_EQ(ids, c.ids) << got;
  }
}

// Update streams write XMLType documents with the business row: by where
// clause (a document, NULL) and one row named by its row id.
TEST_F(XmlTypeQuery, UpdateStreamsWriteTheDocuments) {
  table(72, {"<r><n>1</n></r>", "<r><n>2</n></r>", "<r><n>3</n></r>"});
  SE_Registration r = reg(72, DB_REG_HAS_XMLTYPE);
  const std::string five = "<r><n>5</n></r>", six = "<r><n>6</n></r>";
  SE_XmlValue v5{0, int32_t(five.size()),
                 reinterpret_cast<unsigned char *>(const_cast<char *>(five.data()))};
  SE_XmlValue v6{0, int32_t(six.size()),
                 reinterpret_cast<unsigned char *>(const_cast<char *>(six.data()))};
  const SE_WCHAR *names[1] = {u"DOC"};
  SE_COLUMN_DEFW defs[1] = {writetest::column(u"DOC", DB_COLTYPE_XML)};
  for (const auto &c :
       {std::make_pair(u"ID = 1", &v5), std::make_pair(u"ID = 2", (SE_XmlValue *)nullptr)}) {
    DB_StreamRecord *s = plain_stream(1);
    ASSERT_EQ(DB_stream_init_update_table(s, &r, u"T72", 1, names, SES_wstrdup(c.first)), 0);
    ASSERT_EQ(DB_stream_init_update_buffer(s, 1, defs), 0);
    writetest::Row row(1);
    if (c.second) row.set_value(0, c.second);
    EXPECT_EQ(DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0), 0)
        << utf8(s->extended_error.message);
    EXPECT_NE(prepared(s->main_sda).find(u"DOC = :a1"), std::u16string::npos)
        << utf8(prepared(s->main_sda));
  }
  DB_StreamRecord *s = plain_stream(1);
  const SE_WCHAR *row_names[2] = {u"DOC", u"ID"};
  SE_COLUMN_DEFW row_defs[2] = {writetest::column(u"DOC", DB_COLTYPE_XML),
                                writetest::column(u"ID", DB_COLTYPE_INT32)};
  ASSERT_EQ(DB_stream_init_set_row(s, &r, -1, 2, row_names), 0) << utf8(s->extended_error.message);
  ASSERT_EQ(DB_stream_init_update_buffer(s, 2, row_defs), 0);
  writetest::Row row(2);
  row.set_value(0, &v6);
  row.set_int(1, 3);
  EXPECT_EQ(
      DB_stream_execute_update_row(s, row.indicators.data(), row.values.data(), 1, nullptr, 0), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(rows(72, {}), "1=" + five + ",2=NULL,3=" + six);
}

// A multiversioned table's XMLType documents edited in a state: the base
// row's copy in the state takes the new document, the base and a sibling
// state keep theirs; query streams of each state read what it sees.
TEST_F(XmlTypeQuery, VersionedEditsAreSeenFromEachState) {
  table(73, {"<r><n>1</n></r>", "<r><n>2</n></r>"});
  repotest::exec(conn(),
                 u"CREATE TABLE a73 (id INTEGER, doc XMLTYPE, qel_state_id INTEGER NOT NULL)");
  repotest::exec(conn(),
                 u"CREATE TABLE d73 (deleted_at INTEGER NOT NULL, qel_deletes_row_id "
                 u"INTEGER NOT NULL, qel_state_id INTEGER NOT NULL)");
  repotest::exec(conn(), u"CREATE TABLE state_lineages (lineage_name INTEGER, lineage_id INTEGER)");
  for (const char16_t *row : {u"1, 0", u"1, 5", u"2, 0", u"2, 6"})
    repotest::exec(conn(), std::u16string(u"INSERT INTO state_lineages VALUES (") + row + u")");
  static const SE_WCHAR *const kColumns[] = {u"ID", u"DOC"};
  DB_StateSelectTable entry{u"T73", 73, u"ID", kColumns, 2, 0, u" v"};
  std::u16string lineage;
  DB_StateSelect sel{};
  SE_Registration r = reg(73, DB_REG_HAS_XMLTYPE | DB_REG_MULTIVERSION);
  DB_StreamRecord *s = plain_stream(1);
  SE_COLUMN_DEFW defs[1] = {writetest::column(u"DOC", DB_COLTYPE_XML)};
  ASSERT_EQ(DB_stream_update_state_init(s, &r, 1, defs, u"id = 1"), 0)
      << utf8(s->extended_error.message);
  const std::string seven = "<r><n>7</n></r>";
  SE_XmlValue v{0, int32_t(seven.size()),
                reinterpret_cast<unsigned char *>(const_cast<char *>(seven.data()))};
  writetest::Row row(1);
  row.set_value(0, &v);
  writetest::select_state(5, &entry, &lineage, &sel);
  ASSERT_EQ(
      DB_stream_execute_update_state(s, &r, &sel, row.indicators.data(), row.values.data(), 0), 0)
      << utf8(s->extended_error.message);
  const struct {
    int64_t state;
    const char *rows;
  } cases[] = {{5, "1=<r><n>7</n></r>,2=<r><n>2</n></r>"},
               {0, "1=<r><n>1</n></r>,2=<r><n>2</n></r>"},
               {6, "1=<r><n>1</n></r>,2=<r><n>2</n></r>"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.state);
    writetest::select_state(c.state, &entry, &lineage, &sel);
    EXPECT_EQ(fetch_table_documents(u"T73", &sel, r, 2), c.rows);
  }
}

// A layer's business table with an own-storage XML column, searched
// through the connection's cached search statement.
class XmlSearch : public XmlTest {
 protected:
  void SetUp() override {
    XmlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    host_registrations(flags_);
    static const char *const kPackages[] = {"registry_util", nullptr};
    repotest::load_packages(owner(), kPackages);
  }
  // Layer <id> over T<id> (ID, SHAPE) with the XML column DOC of these
  // column flags, its rows written by an insert stream: row i + 1 holds
  // docs[i] (an empty one NULL) in a unit square at x = 20 * (i + 1).
  // An SDO_GEOMETRY layer (storage) keeps its shapes in its table's own
  // SHAPE column.
  void layer_with_documents(int32_t id, int32_t xflags, const std::vector<std::string> &docs,
                            int32_t storage = DB_STORAGE_QELBINARY) {
    if (storage == DB_STORAGE_SDO_GEOMETRY) {
      repotest::exec(conn(), u"CREATE TABLE t" + S16(id) +
                                 u" (id INTEGER, shape MDSYS.SDO_GEOMETRY, doc INTEGER)");
      insert_layer_row(id, u"T" + S16(id), storage | 0x1e, 100);
    } else {
      create_layer(id, storage | 0x1e, 100);
    }
    if (HasFatalFailure()) return;
    SE_Registration r = reg(id, flags_);
    ASSERT_EQ(DB_sp_registry_def_insert(conn(), &r), 0) << utf8(conn()->xerr.message);
    xml_column(id, nullptr, u"", xflags);
    DB_StreamRecord *w = open_stream(id, 1);
    const SE_WCHAR *names[3] = {u"ID", u"SHAPE", u"DOC"};
    SE_COLUMN_DEFW defs[3] = {writetest::column(u"ID", DB_COLTYPE_INT32),
                              writetest::column(u"SHAPE", DB_COLTYPE_SHAPE),
                              writetest::column(u"DOC", DB_COLTYPE_XML)};
    std::u16string table = u"T" + S16(id);
    ASSERT_EQ(DB_stream_init_insert_table(w, table.c_str(), &r, 0, 3, names, nullptr), 0)
        << utf8(w->extended_error.message);
    ASSERT_EQ(DB_stream_init_array_insert(w, 3, defs, 0), 0) << utf8(w->extended_error.message);
    for (size_t i = 0; i < docs.size(); i++) {
      geomtest::Feature f;
      square(f, id, 20.0 * double(i + 1));  // (20 10) .. (21 11), (40 10) ..
      writetest::Row row(3);
      row.set_int(0, int32_t(i + 1));
      row.set_value(1, &f);
      SE_XmlValue v{10 * int32_t(i + 1), int32_t(docs[i].size()),
                    reinterpret_cast<unsigned char *>(const_cast<char *>(docs[i].data()))};
      if (!docs[i].empty()) row.set_value(2, &v);
      ASSERT_EQ(DB_stream_execute_insert_table(w, row.indicators.data(), row.values.data(), 0, 0),
                0)
          << utf8(w->extended_error.message);
    }
  }
  int32_t flags_ = DB_REG_HAS_XML | DB_REG_HAS_LAYER;
  // "id=document" of every row of T<id> (ID, DOC) whose shape meets the
  // window (layer units), fetched in arrays of two rows; the stream is
  // closed afterwards, so that its statement goes back to the cache.
  std::string search(int32_t id, const KvrShapeEnvelope &window, const DB_SDA_DEF **used) {
    std::u16string cols[2] = {u"ID", u"DOC"}, table = u"T" + S16(id), where = u"ID > 0";
    SE_WCHAR *columns[2] = {cols[0].data(), cols[1].data()}, *tables[1] = {table.data()};
    SE_SQL_CONSTRUCTW construct{1, tables, where.data()};
    SE_QueryInfo info;
    SES_initialize_queryinfo(&info);
    info.num_columns = 2;
    info.columns = columns;
    info.sql_construct = &construct;
    DB_StreamRecord *s = open_stream(0, 2);
    SE_Registration r = reg(id, flags_);
    int16_t n = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    KvrsIntEnvelope w{};
    KvrShapeEnvelope e = window;
    EXPECT_EQ(KvrsEnvelopeToSystem(layer(id)->coordref, &e, &w), 0);
    const int64_t system[4] = {w.minx, w.miny, w.maxx, w.maxy};
    int rc = DB_stream_init_query_layer(s, &info, nullptr, nullptr, nullptr);
    if (rc == 0) rc = DB_stream_describe_sql(s, &r, &n, &defs, nullptr, nullptr);
    if (rc == 0) rc = DB_stream_set_spatial_constraints(s, 0, nullptr, system, 0);
    if (rc == 0) rc = DB_stream_execute_query(s, 0, 0, nullptr, nullptr);
    std::string out;
    int32_t row_id = 0;
    SE_XmlValue doc{};
    void *values[2] = {&row_id, &doc};
    int16_t ind[2] = {0, 0};
    while (rc == 0 && (rc = DB_stream_fetch_row(s, 0, values, ind, nullptr, nullptr)) == 0)
      out += (out.empty() ? "" : ",") + std::to_string(row_id) + "=" +
             (ind[1] == 1 ? "NULL" : short_document(host_document(doc)));
    if (rc != SE_FINISHED)
      out += " status " + std::to_string(rc) + " " + utf8(s->extended_error.message);
    *used = s->attribute_sda;
    EXPECT_TRUE(s->xml_handle || s->xmldb_handle);
    DB_stream_close(s, 1, 1);
    s->column_defs = nullptr;
    free(defs);
    return out;
  }
};

// A search with XML columns prepares its statement on its own stream, never
// taking one that another stream of the same text left in the connection's
// cache: every row brings its own document, a NULL one as NULL and one
// longer than its slot read whole; documents kept in the system's own
// tables and as native XMLType alike.
TEST_F(XmlSearch, DocumentsComeThroughTheStreamsOwnSearchStatement) {
  // Letters without pattern: compressed, still longer than a slot.
  std::string text(40000, 'a');
  uint32_t state = 7;
  for (char &c : text) c = char('a' + ((state = state * 1103515245u + 12345u) >> 16) % 26);
  const std::string big = "<r><t>" + text + "</t></r>";
  const struct {
    const char *name;
    int32_t id, xml_flags, registration_flags;
  } cases[] = {{"own storage", 80, 0, DB_REG_HAS_XML | DB_REG_HAS_LAYER},
               {"XMLType", 81, XFLAG_DB_XML, DB_REG_HAS_XMLTYPE | DB_REG_HAS_LAYER}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    flags_ = c.registration_flags;
    host_registrations(flags_);
    layer_with_documents(c.id, c.xml_flags,
                         {"<r><n>1</n></r>", "<r><n>2</n></r>", "", big, "<r><n>5</n></r>"});
    if (HasFatalFailure()) return;
    const DB_SDA_DEF *used = nullptr;
    const int32_t hits = conn()->spatial_cache_hits, nodes = conn()->spatial_cache_nodes;
    EXPECT_EQ(search(c.id, {15, 5, 45, 15}, &used), "1=<r><n>1</n></r>,2=<r><n>2</n></r>");
    EXPECT_EQ(search(c.id, {55, 5, 125, 15}, &used),
              "3=NULL,4=" + short_document(big) + ",5=<r><n>5</n></r>");
    EXPECT_EQ(search(c.id, {15, 5, 45, 15}, &used), "1=<r><n>1</n></r>,2=<r><n>2</n></r>");
    EXPECT_EQ(conn()->spatial_cache_hits, hits) << "no statement of the cache taken";
    EXPECT_EQ(conn()->spatial_cache_nodes, nodes) << "none put into it";
  }
}

// A query of an SDO_GEOMETRY layer's shapes and documents without the
// row-id column among the host's items: the id column appended for the
// shapes stands before the documents' columns, and every shape carries its
// own row's id.
TEST_F(XmlSearch, ShapesBesideDocumentsKeepTheirRowsIds) {
  layer_with_documents(86, 0, {"<r><n>1</n></r>", "", "<r><n>3</n></r>"}, DB_STORAGE_SDO_GEOMETRY);
  if (HasFatalFailure()) return;
  std::u16string cols[2] = {u"SHAPE", u"DOC"}, table = u"T86", by = u"ORDER BY ID";
  SE_WCHAR *columns[2] = {cols[0].data(), cols[1].data()}, *tables[1] = {table.data()};
  SE_SQL_CONSTRUCTW construct{1, tables, nullptr};
  SE_QueryInfo info;
  SES_initialize_queryinfo(&info);
  info.num_columns = 2;
  info.columns = columns;
  info.sql_construct = &construct;
  info.by_clause = by.data();
  DB_StreamRecord *s = open_stream(86, 2);
  SE_Registration r = reg(86, flags_);
  int16_t n = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  ASSERT_EQ(DB_stream_init_query_layer(s, &info, nullptr, nullptr, nullptr), 0)
      << utf8(s->extended_error.message);
  ASSERT_EQ(DB_stream_describe_sql(s, &r, &n, &defs, nullptr, nullptr), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(n, 2);
  ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
      << utf8(s->extended_error.message);
  geomtest::Feature shape;
  SE_XmlValue doc{};
  void *values[2] = {&shape, &doc};
  int16_t ind[2] = {0, 0};
  std::string out;
  int rc = 0;
  while ((rc = DB_stream_fetch_row(s, 0, values, ind, nullptr, nullptr)) == 0)
    out += (out.empty() ? "" : ",") + std::to_string(shape.fid) + "=" +
           (ind[1] == 1 ? "NULL" : short_document(host_document(doc)));
  EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message);
  EXPECT_EQ(out, "1=<r><n>1</n></r>,2=NULL,3=<r><n>3</n></r>") << utf8(s->main_sda.sql_text);
  s->column_defs = nullptr;
  free(defs);
}

// Own-storage documents of a table in the host's ANSI joins: each row's
// document comes through the join chain, which joins the document table
// behind the join expression; a document-property entry restricts the
// rows, whether the table stands alone or in a join.
class XmlJoins : public XmlTest {
 protected:
  void SetUp() override {
    XmlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    host_registrations(DB_REG_HAS_XML);
  }
};

TEST_F(XmlJoins, DocumentsAndPropertiesOfTablesInAnsiJoins) {
  business_table(84);
  xml_column(84, nullptr);
  insert_documents(84, {"<r>1</r>", "<r>2</r>", "<r>3</r>"});
  if (HasFatalFailure()) return;
  const std::string n = one(u"SELECT column_id FROM qel_xml_columns WHERE registration_id = 84");
  repotest::exec(conn(), u"UPDATE qel_xml_doc" + std::u16string(n.begin(), n.end()) +
                             u" SET doc_property = 1 WHERE qel_xml_id = 20");
  business_table(85);
  for (const char16_t *id : {u"2", u"3"})
    repotest::exec(conn(), u"INSERT INTO t85 (id) VALUES (" + std::u16string(id) + u")");
  std::u16string left_table = u"T84", right_table = u"T85", on = u"ON a.ID = b.ID",
                 by = u"ORDER BY a.ID", ptable = u"T84", pcolumn = u"DOC", pvalue = u"1";
  SE_QueryTableItem left{0, left_table.data(), {}}, right{0, right_table.data(), {}};
  SES_wstrcpy(left.alias, u"a");
  SES_wstrcpy(right.alias, u"b");
  const struct {
    const char *name;
    int32_t type;  // SE_JOIN_NONE: the left table alone
    bool property;
    std::string rows;
  } cases[] = {
      {"documents of an inner join", SE_JOIN_INNER, false, "2=<r>2</r>,3=<r>3</r>"},
      {"a property entry in a join", SE_JOIN_INNER, true, "2=<r>2</r>"},
      {"a property entry of a table alone", SE_JOIN_NONE, true, "2=<r>2</r>"},
      {"documents of a left outer join", SE_JOIN_LEFT_OUTER, false,
       "1=<r>1</r>,2=<r>2</r>,3=<r>3</r>"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string cols[2] = {u"a.ID", u"a.DOC"}, t1 = u"T84 a", t2 = u"T85 b";
    SE_WCHAR *columns[2] = {cols[0].data(), cols[1].data()}, *tables[2] = {t1.data(), t2.data()};
    SE_SQL_CONSTRUCTW construct{c.type == SE_JOIN_NONE ? 1 : 2, tables, nullptr};
    SE_JoinExpression j{};
    j.join_left = &left;
    j.join_type = c.type;
    if (c.type != SE_JOIN_NONE) {
      j.join_right = &right;
      j.join_condition = on.data();
    }
    SE_WCHAR *ptexts[1] = {pvalue.data()}, *ptables[1] = {ptable.data()},
             *pcolumns[1] = {pcolumn.data()};
    SE_QueryInfo info;
    SES_initialize_queryinfo(&info);
    info.num_columns = 2;
    info.columns = columns;
    info.sql_construct = &construct;
    info.by_clause = by.data();
    info.num_joins = 1;
    info.joins = &j;
    if (c.property) {
      info.num_xml_refs = 1;
      info.xml_ref_texts = ptexts;
      info.xml_ref_tables = ptables;
      info.xml_ref_columns = pcolumns;
    }
    DB_StreamRecord *s = nullptr;
    EXPECT_EQ(fetch_documents(&info, nullptr, reg(84, DB_REG_HAS_XML), 2, &s), c.rows)
        << (s && s->main_sda.sql_text ? utf8(s->main_sda.sql_text) : "");
  }
}

}  // namespace
}  // namespace xmltest
