// XML columns in update streams against the server: a document given for
// the rows of a where clause replaces each row's document and its index
// rows under the same id, or is stored under a new id for a row that had
// none; NULL deletes the document; the one-row update does the same by row
// id; a feature-table shape goes with the documents. Built into the XML
// tests' binary for their fixture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_archive.h"
#include "db_instance.h"
#include "db_write.h"
#include "log_capture.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_fixture.h"

namespace xmltest {
namespace {

class XmlUpdate : public XmlTest {
 protected:
  void SetUp() override {
    XmlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    doc_id_range(1000);
    SE_XmlIndexInfo idx = index_record(u"U_IDX", {{u"/r/n", 2}, {u"/r/s", 3}});
    ASSERT_EQ(DB_xmlindex_create(conn(), &idx), 0);
    indexes_.push_back(idx);
    business_table(70, u", note VARCHAR(10)");
    column_ = xml_column(70, &indexes_.back());
    insert_documents(70, {"<r><n>3</n><s>red</s></r>", "<r><n>7</n><s>blue</s></r>", ""});
  }
  // Each row as "id:note:doc id", and each document's indexed values.
  std::string table() {
    return list(u"SELECT id || ':' || note || ':' || doc FROM T70 ORDER BY id");
  }
  std::string indexed() {
    std::u16string N = S16(column_);
    return list(
        u"SELECT x.qel_xml_id || '=' || NVL(TO_CHAR(x.double_tag), x.string_tag) FROM "
        u"qel_xml_idx" +
        N + u" x ORDER BY x.qel_xml_id, x.xml_key_column");
  }
  // An update stream of T70 over the columns for the where clause.
  DB_StreamRecord *update_stream(const std::vector<SE_COLUMN_DEFW> &defs, const char16_t *where) {
    DB_StreamRecord *s = plain_stream(1);
    SE_Registration r = reg(70);
    std::vector<const SE_WCHAR *> names;
    defs_ = defs;
    for (const SE_COLUMN_DEFW &d : defs_) names.push_back(d.name);
    EXPECT_EQ(DB_stream_init_update_table(s, &r, u"T70", int16_t(names.size()), names.data(),
                                          SES_wstrdup(where)),
              0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(DB_stream_init_update_buffer(s, int16_t(defs_.size()), defs_.data()), 0);
    return s;
  }
  // An insert stream of T<id> (ID, DOC) (it keeps the fixture's column
  // definitions), and one row of it: the document doc under the id
  // 10 * row.
  DB_StreamRecord *doc_stream(int32_t id, const SE_Registration &r) {
    DB_StreamRecord *s = plain_stream(1);
    const SE_WCHAR *names[2] = {u"ID", u"DOC"};
    doc_defs_[0] = writetest::column(u"ID", DB_COLTYPE_INT32);
    doc_defs_[1] = writetest::column(u"DOC", DB_COLTYPE_XML);
    std::u16string table = u"T" + S16(id);
    EXPECT_EQ(DB_stream_init_insert_table(s, table.c_str(), &r, 0, 2, names, nullptr), 0);
    EXPECT_EQ(DB_stream_init_array_insert(s, 2, doc_defs_, 0), 0)
        << utf8(s->extended_error.message);
    return s;
  }
  int put_doc(DB_StreamRecord *s, int32_t row_id, std::string doc) {
    SE_XmlValue v{10 * row_id, int32_t(doc.size()), reinterpret_cast<unsigned char *>(doc.data())};
    writetest::Row row(2);
    row.set_int(0, row_id);
    row.set_value(1, &v);
    return DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 0, 0);
  }
  // T71 on a feature-table layer with an XML column (its id into *n, the
  // registration into *r): rows 1 and 2 with a shape (least x 11, 12) and
  // a document (ids 10, 20), row 3 with neither.
  void feature_rows(int32_t *n, SE_Registration *r) {
    business_table(71, u", shape INTEGER");
    insert_layer_row(71, u"T71", DB_STORAGE_QELBINARY | 0x1e, 100);
    ASSERT_EQ(DB_layer_create_tables(conn(), 71, u"T71", 0, 0, 0, u""), 0)
        << utf8(conn()->xerr.message);
    *n = xml_column(71, nullptr);
    *r = reg(71, DB_REG_HAS_LAYER | DB_REG_HAS_XML);
    const SE_WCHAR *names[3] = {u"ID", u"SHAPE", u"DOC"};
    SE_COLUMN_DEFW defs[3] = {writetest::column(u"ID", DB_COLTYPE_INT32),
                              writetest::column(u"SHAPE", DB_COLTYPE_SHAPE),
                              writetest::column(u"DOC", DB_COLTYPE_XML)};
    DB_StreamRecord *s = open_stream(71, 1);
    ASSERT_EQ(DB_stream_init_insert_table(s, u"T71", r, 0, 3, names, nullptr), 0);
    ASSERT_EQ(DB_stream_init_array_insert(s, 3, defs, 0), 0) << utf8(s->extended_error.message);
    for (int32_t id = 1; id <= 3; id++) {
      geomtest::Feature f;
      square(f, 71, 10 + id);
      std::string doc = "<r>" + std::to_string(id) + "</r>";
      SE_XmlValue v{10 * id, int32_t(doc.size()), reinterpret_cast<unsigned char *>(doc.data())};
      writetest::Row row(3);
      row.set_int(0, id);
      if (id < 3) row.set_value(1, &f);
      if (id < 3) row.set_value(2, &v);
      ASSERT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 0, 0),
                0)
          << id << " " << utf8(s->extended_error.message);
    }
    ASSERT_EQ(list(kFeatureRows), "1:f:10:11,2:f:20:12,3:-::");
  }
  // The rows ID >= 2 of T71 updated with row's SHAPE and DOC.
  void update_shapes_and_docs(const SE_Registration &r, writetest::Row *row) {
    DB_StreamRecord *s = open_stream(71, 1);
    const SE_WCHAR *names[2] = {u"SHAPE", u"DOC"};
    defs_ = {writetest::column(u"SHAPE", DB_COLTYPE_SHAPE),
             writetest::column(u"DOC", DB_COLTYPE_XML)};
    ASSERT_EQ(DB_stream_init_update_table(s, &r, u"T71", 2, names, SES_wstrdup(u"ID >= 2")), 0)
        << utf8(s->extended_error.message);
    ASSERT_EQ(DB_stream_init_update_buffer(s, 2, defs_.data()), 0);
    ASSERT_EQ(DB_stream_execute_update_table(s, row->indicators.data(), row->values.data(), 0), 0)
        << utf8(s->extended_error.message);
  }
  // A row stream of T71 over SHAPE and DOC, the row id last.
  DB_StreamRecord *row_stream(const SE_Registration &r) {
    DB_StreamRecord *s = open_stream(71, 1);
    const SE_WCHAR *names[3] = {u"SHAPE", u"DOC", u"ID"};
    defs_ = {writetest::column(u"SHAPE", DB_COLTYPE_SHAPE),
             writetest::column(u"DOC", DB_COLTYPE_XML), writetest::column(u"ID", DB_COLTYPE_INT32)};
    EXPECT_EQ(DB_stream_init_set_row(s, &r, -1, 3, names), 0) << utf8(s->extended_error.message);
    EXPECT_EQ(DB_stream_init_update_buffer(s, 3, defs_.data()), 0);
    return s;
  }
  // T71's rows as "id:f (a shape) or -:doc id:least x of the feature".
  static constexpr const char16_t *kFeatureRows =
      u"SELECT t.id || ':' || NVL2(t.shape, 'f', '-') || ':' || t.doc || ':' "
      u"|| f.eminx FROM t71 t LEFT JOIN f71 f ON f.fid = t.shape ORDER BY t.id";
  int32_t column_ = 0;
  std::vector<SE_COLUMN_DEFW> defs_;
  SE_COLUMN_DEFW doc_defs_[2]{};
};

// A document for rows 2 and 3: row 2's is rewritten under its id with its
// index rows, row 3 gets a new one; row 1 and its rows stay. NULL for row
// 1 then deletes its document and index rows.
TEST_F(XmlUpdate, WhereClauseUpdatesReplaceCreateAndDeleteDocuments) {
  DB_StreamRecord *s = update_stream({writetest::column(u"NOTE", DB_COLTYPE_STRING, 10),
                                      writetest::column(u"DOC", DB_COLTYPE_XML)},
                                     u"ID >= 2");
  std::string doc = "<r><n>42</n><s>new</s></r>";
  SE_XmlValue v{0, int32_t(doc.size()), reinterpret_cast<unsigned char *>(doc.data())};
  writetest::Row row(2);
  row.set_text(0, u"x");
  row.set_value(1, &v);
  ASSERT_EQ(DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0), 0)
      << utf8(s->extended_error.message) << utf8(s->extended_error.detail);
  EXPECT_EQ(v.doc_id, 0) << "the host's value is given back unchanged";
  EXPECT_EQ(table(), "1::10,2:x:20,3:x:1000");
  EXPECT_EQ(indexed(), "10=3,10=red,20=42,20=new,1000=42,1000=new");
  std::u16string N = S16(column_);
  EXPECT_EQ(list(u"SELECT qel_xml_id || ':' || xml_doc_val FROM qel_xml_doc" + N + u" ORDER BY 1"),
            "1000: ; 42 ; new,10: ; 3 ; red,20: ; 42 ; new");

  DB_StreamRecord *nulls = update_stream({writetest::column(u"DOC", DB_COLTYPE_XML)}, u"ID = 1");
  writetest::Row none(1);
  ASSERT_EQ(DB_stream_execute_update_table(nulls, none.indicators.data(), none.values.data(), 0), 0)
      << utf8(nulls->extended_error.message);
  EXPECT_EQ(table(), "1::,2:x:20,3:x:1000");
  EXPECT_EQ(indexed(), "20=42,20=new,1000=42,1000=new");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_xml_doc" + N + u" WHERE qel_xml_id = 10"), "0");
  // A where clause that reaches no row.
  DB_StreamRecord *nothing = update_stream({writetest::column(u"DOC", DB_COLTYPE_XML)}, u"ID > 9");
  EXPECT_EQ(
      DB_stream_execute_update_table(nothing, row.indicators.data() + 1, row.values.data() + 1, 0),
      SE_NO_ROW_UPDATED);
}

// A document write refused after the row and the document's index rows
// were written (a NULL document's delete, a new document's rewrite) leaves
// the row, the document and its index rows as they were, outside a user
// transaction and inside one, which stays open with the caller's earlier
// work.
TEST_F(XmlUpdate, ARefusedDocumentWriteLeavesTheTablesAsTheyWere) {
  const std::string doc_table = "qel_xml_doc" + std::to_string(column_);
  std::string doc = "<r><n>42</n><s>new</s></r>";
  SE_XmlValue v{0, int32_t(doc.size()), reinterpret_cast<unsigned char *>(doc.data())};
  const struct {
    bool user;
    SE_XmlValue *value;
    std::string refused;  // the text of the refused statement
  } cases[] = {
      {false, nullptr, doc_table + " WHERE"},
      {true, nullptr, doc_table + " WHERE"},
      {false, &v, doc_table + " SET"},
      {true, &v, doc_table + " SET"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.value ? "a new document" : "NULL") << ", "
                                    << (c.user ? "in a user transaction" : "outside one"));
    if (c.user) {
      ASSERT_EQ(DB_trans_user_start(conn()), 0);
      dbtest::exec(conn(), u"UPDATE t70 SET note = 'kept' WHERE id = 3");
    }
    DB_StreamRecord *s = update_stream({writetest::column(u"NOTE", DB_COLTYPE_STRING, 10),
                                        writetest::column(u"DOC", DB_COLTYPE_XML)},
                                       u"ID = 1");
    writetest::Row row(2);
    row.set_text(0, u"gone");
    if (c.value) row.set_value(1, c.value);
    QELOCIExecuteFault(c.refused.c_str(), 2292);
    EXPECT_EQ(DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0),
              SE_DB_IO_ERROR);
    QELOCIExecuteFault(nullptr, 0);
    EXPECT_EQ(table(), c.user ? "1::10,2::20,3:kept:" : "1::10,2::20,3::");
    EXPECT_EQ(indexed(), "10=3,10=red,20=7,20=blue");
    EXPECT_EQ(db_is_user_trans(conn()), c.user ? 1 : 0);
    if (c.user) {
      ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
      EXPECT_EQ(table(), "1::10,2::20,3::");
    }
  }
}

// One row by its row id: its document replaced in place, then, for a row
// without one, stored under a new id.
TEST_F(XmlUpdate, OneRowByRowId) {
  defs_ = {writetest::column(u"DOC", DB_COLTYPE_XML), writetest::column(u"ID", DB_COLTYPE_INT32)};
  const SE_WCHAR *names[2] = {u"DOC", u"ID"};
  const struct {
    int32_t row_id;
    const char *doc, *table, *indexed;
  } cases[] = {
      {2, "<r><n>8</n></r>", "1::10,2::20,3::", "10=3,10=red,20=8"},
      {3, "<r><s>late</s></r>", "1::10,2::20,3::1000", "10=3,10=red,20=8,1000=late"},
  };
  for (const auto &c : cases) {
    DB_StreamRecord *s = plain_stream(1);
    SE_Registration r = reg(70);
    ASSERT_EQ(DB_stream_init_set_row(s, &r, -1, 2, names), 0) << utf8(s->extended_error.message);
    ASSERT_EQ(DB_stream_init_update_buffer(s, 2, defs_.data()), 0);
    std::string doc = c.doc;
    SE_XmlValue v{0, int32_t(doc.size()), reinterpret_cast<unsigned char *>(doc.data())};
    writetest::Row row(2);
    row.set_value(0, &v);
    row.set_int(1, c.row_id);
    ASSERT_EQ(
        DB_stream_execute_update_row(s, row.indicators.data(), row.values.data(), 1, nullptr, 0), 0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(table(), c.table);
    EXPECT_EQ(indexed(), c.indexed);
  }
}

// The row id of a one-row update comes as the host gave it, whatever its
// integer type: a 64-bit row id finds its row.
TEST_F(XmlUpdate, OneRowByA64BitRowId) {
  defs_ = {writetest::column(u"DOC", DB_COLTYPE_XML), writetest::column(u"ID", DB_COLTYPE_INT64)};
  const SE_WCHAR *names[2] = {u"DOC", u"ID"};
  DB_StreamRecord *s = plain_stream(1);
  SE_Registration r = reg(70);
  ASSERT_EQ(DB_stream_init_set_row(s, &r, -1, 2, names), 0) << utf8(s->extended_error.message);
  ASSERT_EQ(DB_stream_init_update_buffer(s, 2, defs_.data()), 0);
  std::string doc = "<r><n>9</n></r>";
  SE_XmlValue v{0, int32_t(doc.size()), reinterpret_cast<unsigned char *>(doc.data())};
  int64_t row_id = 2;
  writetest::Row row(2);
  row.set_value(0, &v);
  row.set_value(1, &row_id);
  ASSERT_EQ(
      DB_stream_execute_update_row(s, row.indicators.data(), row.values.data(), 1, nullptr, 0), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(table(), "1::10,2::20,3::");
  EXPECT_EQ(indexed(), "10=3,10=red,20=9");
}

// A feature-table shape with an XML column in one update: the rows that
// have a feature get it rewritten in place, a row without one gets a new
// feature, each row's document is written as in an update of the column
// alone; the one-row form likewise.
TEST_F(XmlUpdate, FeatureShapesAndDocumentsTogether) {
  int32_t n = 0;
  SE_Registration r{};
  ASSERT_NO_FATAL_FAILURE(feature_rows(&n, &r));
  const std::u16string rows = kFeatureRows;
  const std::string fid2 = one(u"SELECT shape FROM t71 WHERE id = 2");
  std::string doc = "<r>8</r>";
  SE_XmlValue v{0, int32_t(doc.size()), reinterpret_cast<unsigned char *>(doc.data())};
  geomtest::Feature f;
  square(f, 71, 40);
  {
    writetest::Row row(2);
    row.set_value(0, &f);
    row.set_value(1, &v);
    ASSERT_NO_FATAL_FAILURE(update_shapes_and_docs(r, &row));
  }
  EXPECT_EQ(list(rows), "1:f:10:11,2:f:20:40,3:f:1000:40");
  EXPECT_EQ(one(u"SELECT shape FROM t71 WHERE id = 2"), fid2) << "rewritten in place";
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM s71 s, t71 t WHERE s.sp_fid = t.shape AND t.id = 3"), "1")
      << "the new feature has its grid row";
  EXPECT_EQ(list(u"SELECT qel_xml_id FROM qel_xml_doc" + S16(n) + u" ORDER BY 1"), "10,20,1000");
  {  // row 1 by its row id
    DB_StreamRecord *s = row_stream(r);
    writetest::Row row(3);
    row.set_value(0, &f);
    row.set_value(1, &v);
    row.set_int(2, 1);
    ASSERT_EQ(
        DB_stream_execute_update_row(s, row.indicators.data(), row.values.data(), 1, nullptr, 0), 0)
        << utf8(s->extended_error.message);
  }
  EXPECT_EQ(list(rows), "1:f:10:40,2:f:20:40,3:f:1000:40");
}

// One row stream writing rows that keep their feature and a row that gets
// a new one, in any order: the feature statements the new feature's insert
// replaced are prepared again for the next row that keeps its feature.
TEST_F(XmlUpdate, RowsByIdKeepOrGainTheirFeatureInAnyOrder) {
  int32_t n = 0;
  SE_Registration r{};
  ASSERT_NO_FATAL_FAILURE(feature_rows(&n, &r));
  const std::string kept = list(u"SELECT shape FROM t71 WHERE id < 3 ORDER BY id");
  DB_StreamRecord *s = row_stream(r);
  for (int32_t id : {1, 3, 2}) {
    SCOPED_TRACE(id);
    geomtest::Feature f;
    square(f, 71, 40 + id);
    std::string doc = "<r>" + std::to_string(40 + id) + "</r>";
    SE_XmlValue v{0, int32_t(doc.size()), reinterpret_cast<unsigned char *>(doc.data())};
    writetest::Row row(3);
    row.set_value(0, &f);
    row.set_value(1, &v);
    row.set_int(2, id);
    ASSERT_EQ(
        DB_stream_execute_update_row(s, row.indicators.data(), row.values.data(), 1, nullptr, 0), 0)
        << utf8(s->extended_error.message);
  }
  EXPECT_EQ(list(kFeatureRows), "1:f:10:41,2:f:20:42,3:f:1000:43");
  EXPECT_EQ(list(u"SELECT shape FROM t71 WHERE id < 3 ORDER BY id"), kept) << "rewritten in place";
}

// A feature-table shape set NULL with a document: the rows' references
// become NULL and no feature is written; the documents are written as in
// an update of the column alone (rewritten in place, or new for a row
// without one).
TEST_F(XmlUpdate, ANullFeatureShapeClearsTheReferencesAndWritesNoFeature) {
  int32_t n = 0;
  SE_Registration r{};
  ASSERT_NO_FATAL_FAILURE(feature_rows(&n, &r));
  const std::string features = list(u"SELECT fid FROM f71 ORDER BY fid");
  std::string doc = "<r>8</r>";
  SE_XmlValue v{0, int32_t(doc.size()), reinterpret_cast<unsigned char *>(doc.data())};
  writetest::Row row(2);
  row.set_value(1, &v);
  ASSERT_NO_FATAL_FAILURE(update_shapes_and_docs(r, &row));
  EXPECT_EQ(list(kFeatureRows), "1:f:10:11,2:-:20:,3:-:1000:");
  EXPECT_EQ(list(u"SELECT fid FROM f71 ORDER BY fid"), features) << "no feature written";
  EXPECT_EQ(list(u"SELECT qel_xml_id FROM qel_xml_doc" + S16(n) + u" ORDER BY 1"), "10,20,1000");
}

// A shape and a document in one update, over rows that have both, one of
// them or neither, on a feature-table layer (its tables made by the layer
// operations) and on an SDO_GEOMETRY layer: what a row has is rewritten in
// place under its id, what it lacks is made and referenced, nothing is
// left behind. On the feature-table layer a where clause over the feature
// table's columns reaches only rows with a feature. The one-row form does
// the same by row id and writes nothing for a row id that names no row.
TEST_F(XmlUpdate, ExistingAndMissingShapesAndDocumentsTogether) {
  struct StorageCase {
    const char *name;
    int32_t id, storage;
    const char16_t *shape_column;
  };
  const StorageCase cases[] = {
      {"feature table", 72, DB_STORAGE_QELBINARY, u", shape INTEGER"},
      {"SDO_GEOMETRY", 73, DB_STORAGE_SDO_GEOMETRY, u", shape MDSYS.SDO_GEOMETRY"},
  };
  for (const StorageCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string N = S16(c.id), T = u"T" + N;
    const bool features = c.storage == DB_STORAGE_QELBINARY;
    business_table(c.id, c.shape_column);
    insert_layer_row(c.id, T, c.storage | 0x1e, 100);
    if (features) {
      ASSERT_EQ(DB_layer_create_tables(conn(), c.id, T.c_str(), 0, 0, 0, u""), 0)
          << utf8(conn()->xerr.message);
    }
    const std::u16string docs = u"qel_xml_doc" + S16(xml_column(c.id, nullptr));
    SE_Registration r = reg(c.id, DB_REG_HAS_LAYER | DB_REG_HAS_XML);
    {  // 1 a shape and a document, 2 a shape, 3 a document, 4 neither
      const SE_WCHAR *names[3] = {u"ID", u"SHAPE", u"DOC"};
      SE_COLUMN_DEFW defs[3] = {writetest::column(u"ID", DB_COLTYPE_INT32),
                                writetest::column(u"SHAPE", DB_COLTYPE_SHAPE),
                                writetest::column(u"DOC", DB_COLTYPE_XML)};
      DB_StreamRecord *s = open_stream(c.id, 1);
      ASSERT_EQ(DB_stream_init_insert_table(s, T.c_str(), &r, 0, 3, names, nullptr), 0);
      ASSERT_EQ(DB_stream_init_array_insert(s, 3, defs, 0), 0) << utf8(s->extended_error.message);
      for (int32_t id = 1; id <= 4; id++) {
        geomtest::Feature f;
        square(f, c.id, 10 + id);
        std::string doc = "<r>" + std::to_string(id) + "</r>";
        SE_XmlValue v{10 * id, int32_t(doc.size()), reinterpret_cast<unsigned char *>(doc.data())};
        writetest::Row row(3);
        row.set_int(0, id);
        if (id <= 2) row.set_value(1, &f);
        if (id % 2 == 1) row.set_value(2, &v);
        ASSERT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 0, 0),
                  0)
            << id << " " << utf8(s->extended_error.message);
      }
    }
    // Per row: whether it has a shape, its document (new for one made by
    // an update) and the least x of its shape.
    const std::u16string has = features ? u"t.shape" : u"t.shape.sdo_gtype";
    const std::u16string least =
        features ? u"(SELECT f.eminx FROM f" + N + u" f WHERE f.fid = t.shape)"
                 : u"(SELECT MAX(o.column_value) - 1 FROM TABLE(t.shape.sdo_ordinates) o)";
    const std::u16string rows = u"SELECT t.id || ':' || NVL2(" + has +
                                u", 's', '-') || ':' || CASE WHEN t.doc >= 1000 THEN 'new' ELSE "
                                u"TO_CHAR(t.doc) END || ':' || " +
                                least + u" FROM " + T + u" t ORDER BY t.id";
    ASSERT_EQ(list(rows), "1:s:10:11,2:s::12,3:-:30:,4:-::");
    // The feature ids of rows 1 and 2.
    const std::string shape1 = features ? one(u"SELECT shape FROM " + T + u" WHERE id = 1") : "";
    const std::string shape2 = features ? one(u"SELECT shape FROM " + T + u" WHERE id = 2") : "";
    std::string doc = "<r>8</r>";
    SE_XmlValue v{0, int32_t(doc.size()), reinterpret_cast<unsigned char *>(doc.data())};
    const SE_WCHAR *names[3] = {u"SHAPE", u"DOC", u"ID"};
    auto update = [&](const char16_t *where, double x) {
      DB_StreamRecord *s = open_stream(c.id, 1);
      defs_ = {writetest::column(u"SHAPE", DB_COLTYPE_SHAPE),
               writetest::column(u"DOC", DB_COLTYPE_XML)};
      EXPECT_EQ(DB_stream_init_update_table(s, &r, T.c_str(), 2, names, SES_wstrdup(where)), 0)
          << utf8(s->extended_error.message);
      EXPECT_EQ(DB_stream_init_update_buffer(s, 2, defs_.data()), 0);
      geomtest::Feature f;
      square(f, c.id, x);
      writetest::Row row(2);
      row.set_value(0, &f);
      row.set_value(1, &v);
      int rc = DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0);
      EXPECT_EQ(v.doc_id, 0) << "the host's value is given back unchanged";
      return rc;
    };
    if (features) {
      ASSERT_EQ(update(u"SHAPE.EMINX >= 12", 40), 0) << "a where clause over the feature table";
      EXPECT_EQ(list(rows), "1:s:10:11,2:s:new:40,3:-:30:,4:-::");
    }
    ASSERT_EQ(update(u"ID >= 1", 50), 0);
    EXPECT_EQ(list(rows), "1:s:10:50,2:s:new:50,3:s:30:50,4:s:new:50");
    EXPECT_EQ(one(u"SELECT COUNT(*) FROM " + docs), "4") << "no document left behind";
    EXPECT_EQ(one(u"SELECT COUNT(DISTINCT doc) FROM " + T), "4");
    if (features) {
      EXPECT_EQ(one(u"SELECT shape FROM " + T + u" WHERE id = 1"), shape1) << "in place";
      EXPECT_EQ(one(u"SELECT shape FROM " + T + u" WHERE id = 2"), shape2) << "in place";
      EXPECT_EQ(one(u"SELECT COUNT(*) FROM f" + N), "4") << "no feature left behind";
      EXPECT_EQ(one(u"SELECT COUNT(DISTINCT s.sp_fid) FROM s" + N + u" s, " + T +
                    u" t WHERE s.sp_fid = t.shape"),
                "4")
          << "every feature has its grid rows";
    }
    // One row by its row id, then a row id that names no row.
    for (int32_t row_id : {4, 99}) {
      SCOPED_TRACE(row_id);
      DB_StreamRecord *s = open_stream(c.id, 1);
      defs_ = {writetest::column(u"SHAPE", DB_COLTYPE_SHAPE),
               writetest::column(u"DOC", DB_COLTYPE_XML),
               writetest::column(u"ID", DB_COLTYPE_INT32)};
      ASSERT_EQ(DB_stream_init_set_row(s, &r, -1, 3, names), 0) << utf8(s->extended_error.message);
      ASSERT_EQ(DB_stream_init_update_buffer(s, 3, defs_.data()), 0);
      geomtest::Feature f;
      square(f, c.id, 60);
      writetest::Row row(3);
      row.set_value(0, &f);
      row.set_value(1, &v);
      row.set_int(2, row_id);
      EXPECT_EQ(
          DB_stream_execute_update_row(s, row.indicators.data(), row.values.data(), 1, nullptr, 0),
          row_id == 4 ? 0 : SE_NO_ROW_UPDATED)
          << utf8(s->extended_error.message);
    }
    EXPECT_EQ(list(rows), "1:s:10:50,2:s:new:50,3:s:30:50,4:s:new:60");
    EXPECT_EQ(one(u"SELECT COUNT(*) FROM " + docs), "4");
    if (features) {
      EXPECT_EQ(one(u"SELECT COUNT(*) FROM f" + N), "4");
    }
  }
}

// The rows whose shape column is NULL come from a select of their own, 100
// a fetch, each batch written before the next is fetched: a fetch that
// fails after the first batch names its step, and the update is undone
// whole (the first batch's 100 documents had taken their ids); run again,
// all 150 get their feature and document.
TEST_F(XmlUpdate, RowsWithoutAShapeAreWrittenABatchAtATime) {
  const int32_t id = 74;
  const std::u16string N = S16(id), T = u"T" + N;
  business_table(id, u", shape INTEGER");
  insert_layer_row(id, T, DB_STORAGE_QELBINARY | 0x1e, 100);
  ASSERT_EQ(DB_layer_create_tables(conn(), id, T.c_str(), 0, 0, 0, u""), 0)
      << utf8(conn()->xerr.message);
  xml_column(id, nullptr);
  SE_Registration r = reg(id, DB_REG_HAS_LAYER | DB_REG_HAS_XML);
  repotest::exec(conn(),
                 u"INSERT INTO " + T + u" (id) SELECT LEVEL FROM DUAL CONNECT BY LEVEL <= 150");
  std::string doc = "<r>9</r>";
  SE_XmlValue v{0, int32_t(doc.size()), reinterpret_cast<unsigned char *>(doc.data())};
  const SE_WCHAR *names[2] = {u"SHAPE", u"DOC"};
  auto update = [&]() {
    DB_StreamRecord *s = open_stream(id, 1);
    defs_ = {writetest::column(u"SHAPE", DB_COLTYPE_SHAPE),
             writetest::column(u"DOC", DB_COLTYPE_XML)};
    EXPECT_EQ(DB_stream_init_update_table(s, &r, T.c_str(), 2, names, SES_wstrdup(u"ID >= 1")), 0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(DB_stream_init_update_buffer(s, 2, defs_.data()), 0);
    geomtest::Feature f;
    square(f, id, 30);
    writetest::Row row(2);
    row.set_value(0, &f);
    row.set_value(1, &v);
    return DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0);
  };
  {
    dbtest::LogCapture log;
    QELOCIFetchFault("SHAPE IS NULL", 0, 1555);
    EXPECT_EQ(update(), SE_DB_IO_ERROR);
    QELOCIFetchFault(nullptr, 0, 0);
    EXPECT_TRUE(log.contains("S_update_non_existent_features: OCI Fetch Error (1555)"))
        << testing::PrintToString(log.lines());
  }
  const std::u16string written = u"SELECT COUNT(*) FROM " + T + u" WHERE shape IS NOT NULL";
  EXPECT_EQ(one(written), "0") << "the failed update is undone whole";
  EXPECT_EQ(one(u"SELECT COUNT(doc) FROM " + T), "0");

  ASSERT_EQ(update(), 0);
  EXPECT_EQ(one(written), "150");
  EXPECT_EQ(one(u"SELECT COUNT(DISTINCT doc) FROM " + T), "150");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM f" + N), "150") << "one feature a row";
  EXPECT_EQ(one(u"SELECT MIN(doc) FROM " + T), "1100") << "the first batch was written";
}

// The rows the where clause reaches come 100 a fetch as well, in row-id
// order, each batch written before the next is fetched: a fetch that fails
// after the first batch names its step, and the update is undone whole
// (rows 1 to 100 had taken their documents' ids); run again, all 150 get
// theirs.
TEST_F(XmlUpdate, RowsOfTheWhereClauseAreWrittenABatchAtATime) {
  const int32_t id = 75;
  const std::u16string T = u"T" + S16(id);
  business_table(id, u"");
  const int32_t column = xml_column(id, nullptr);
  SE_Registration r = reg(id, DB_REG_HAS_XML);
  repotest::exec(conn(),
                 u"INSERT INTO " + T + u" (id) SELECT LEVEL FROM DUAL CONNECT BY LEVEL <= 150");
  std::string doc = "<r>9</r>";
  SE_XmlValue v{0, int32_t(doc.size()), reinterpret_cast<unsigned char *>(doc.data())};
  const SE_WCHAR *names[1] = {u"DOC"};
  auto update = [&]() {
    DB_StreamRecord *s = plain_stream(1);
    defs_ = {writetest::column(u"DOC", DB_COLTYPE_XML)};
    EXPECT_EQ(DB_stream_init_update_table(s, &r, T.c_str(), 1, names, SES_wstrdup(u"ID >= 1")), 0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(DB_stream_init_update_buffer(s, 1, defs_.data()), 0);
    writetest::Row row(1);
    row.set_value(0, &v);
    return DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0);
  };
  {
    dbtest::LogCapture log;
    QELOCIFetchFault("ORDER BY T75.ID", 0, 1555);
    EXPECT_EQ(update(), SE_DB_IO_ERROR);
    QELOCIFetchFault(nullptr, 0, 0);
    EXPECT_TRUE(log.contains("S_update_existing_features_xml: OCI Fetch Error (1555)"))
        << testing::PrintToString(log.lines());
  }
  EXPECT_EQ(one(u"SELECT COUNT(doc) FROM " + T), "0") << "the failed update is undone whole";
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(one(u"SELECT COUNT(DISTINCT doc) FROM " + T), "150");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_xml_doc" + S16(column)), "150");
  EXPECT_EQ(one(u"SELECT MIN(doc) || ':' || MAX(doc) FROM " + T), "1100:1249")
      << "the first batch was written";
}

// Deleting one row takes its document and the document's index rows with
// it; the other rows keep theirs; a missing row is -22 and deletes nothing.
// A stream that writes documents goes on writing them after it deleted a
// row; a row whose document delete is refused stays.
TEST_F(XmlUpdate, DeletingARowDeletesItsDocument) {
  SE_Registration r = reg(70, DB_REG_HAS_XML);
  DB_StreamRecord *s = plain_stream(1);
  ASSERT_EQ(DB_stream_delete_row(s, &r, 1), 0) << utf8(s->extended_error.message);
  EXPECT_EQ(table(), "2::20,3::");
  std::u16string N = S16(column_);
  EXPECT_EQ(list(u"SELECT qel_xml_id FROM qel_xml_doc" + N + u" ORDER BY 1"), "20");
  EXPECT_EQ(indexed(), "20=7,20=blue");
  EXPECT_EQ(DB_stream_delete_row(s, &r, 9), SE_ROW_NOEXIST) << utf8(s->extended_error.message);
  ASSERT_EQ(DB_stream_delete_row(s, &r, 3), 0) << "a row without document";
  EXPECT_EQ(list(u"SELECT qel_xml_id FROM qel_xml_doc" + N + u" ORDER BY 1"), "20");

  DB_StreamRecord *w = doc_stream(70, r);
  ASSERT_EQ(put_doc(w, 4, "<r><n>4</n></r>"), 0) << utf8(w->extended_error.message);
  ASSERT_EQ(DB_stream_delete_row(w, &r, 4), 0) << utf8(w->extended_error.message);
  ASSERT_EQ(put_doc(w, 5, "<r><n>5</n></r>"), 0) << utf8(w->extended_error.message);
  EXPECT_EQ(table(), "2::20,5::50");
  EXPECT_EQ(indexed(), "20=7,20=blue,50=5");
  // A refused document delete takes the row back.
  const std::string docs = "qel_xml_doc" + std::to_string(column_) + " WHERE";
  QELOCIExecuteFault(docs.c_str(), 2292);
  EXPECT_EQ(DB_stream_delete_row(w, &r, 5), SE_DB_IO_ERROR);
  QELOCIExecuteFault(nullptr, 0);
  EXPECT_EQ(table(), "2::20,5::50");
  EXPECT_EQ(indexed(), "20=7,20=blue,50=5");
}

// A row whose insert is refused after its document went in takes the
// document and its index rows back, outside a user transaction and inside
// one, which stays open with the host's earlier work.
TEST_F(XmlUpdate, ARefusedRowInsertTakesItsDocumentBack) {
  SE_Registration r = reg(70, DB_REG_HAS_XML);
  for (bool user : {false, true}) {
    SCOPED_TRACE(user ? "in a user transaction" : "outside one");
    if (user) {
      ASSERT_EQ(DB_trans_user_start(conn()), 0);
      dbtest::exec(conn(), u"UPDATE t70 SET note = 'kept' WHERE id = 3");
    }
    DB_StreamRecord *w = doc_stream(70, r);
    QELOCIExecuteFault("INSERT INTO T70 (", 1);
    EXPECT_EQ(put_doc(w, 4, "<r><n>4</n></r>"), SE_DB_IO_ERROR);
    QELOCIExecuteFault(nullptr, 0);
    EXPECT_EQ(table(), user ? "1::10,2::20,3:kept:" : "1::10,2::20,3::");
    EXPECT_EQ(list(u"SELECT qel_xml_id FROM qel_xml_doc" + S16(column_) + u" ORDER BY 1"), "10,20");
    EXPECT_EQ(indexed(), "10=3,10=red,20=7,20=blue");
    EXPECT_EQ(db_is_user_trans(conn()), user ? 1 : 0);
    if (user) {
      ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
    }
  }
}

// T72 with two XML columns of the system's own storage, DOC and MEMO, and
// a native XMLType column XT; rows 1 and 2 with a document in DOC (ids 10
// and 20), none in MEMO or XT.
class XmlMixedUpdate : public XmlUpdate {
 protected:
  void SetUp() override {
    XmlUpdate::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    business_table(72, u", note VARCHAR(10), xt INTEGER");
    xml_column(72, nullptr);
    xml_column(72, nullptr, u"", 0, u"memo");
    SE_XmlIndexInfo idx = index_record(u"XT72", {});
    xml_column(72, &idx, u"", XFLAG_DB_XML, u"xt");
    DB_xmlindex_free_tags(&idx);
    r_ = reg(72, DB_REG_HAS_XML | DB_REG_HAS_XMLTYPE);
    DB_StreamRecord *s = doc_stream(72, r_);
    for (int32_t id = 1; id <= 2; id++)
      ASSERT_EQ(put_doc(s, id, "<d>" + std::to_string(id) + "</d>"), 0)
          << utf8(s->extended_error.message);
  }
  // "id:note:doc:memo:xt text" of each row.
  std::string rows() {
    return list(
        u"SELECT id || ':' || note || ':' || doc || ':' || memo || ':' || "
        u"NVL(t.xt.getStringVal(), '-') FROM t72 t ORDER BY id");
  }
  SE_Registration r_{};
};

// An update may list some of the table's own-storage XML columns, and mix
// them with native XMLType columns: by where clause and by row id; also on
// a stream whose row delete left a handle of every XML column of the table.
TEST_F(XmlMixedUpdate, SomeOwnColumnsAndXmlTypeColumnsTogether) {
  const struct {
    const char *name;
    std::vector<std::u16string> columns;  // with XML documents but NOTE
    int32_t row;                          // 0: the rows of "ID >= 1"
    const char *rows;
  } cases[] = {
      {"MEMO alone after a row delete", {u"NOTE", u"MEMO"}, 0, "1:a:10:1000:-,2:a:20:1001:-"},
      {"DOC and XT", {u"DOC", u"XT"}, 0, "1:a:10:1000:<x>b</x>,2:a:20:1001:<x>b</x>"},
      {"MEMO and XT by row id", {u"MEMO", u"XT"}, 2, "1:a:10:1000:<x>b</x>,2:a:20:1001:<x>c</x>"},
  };
  const char *texts[] = {"a", "b", "c"};
  for (size_t k = 0; k < std::size(cases); k++) {
    const auto &c = cases[k];
    SCOPED_TRACE(c.name);
    defs_.clear();
    std::vector<const SE_WCHAR *> names;
    for (const std::u16string &n : c.columns)
      defs_.push_back(n == u"NOTE" ? writetest::column(n, DB_COLTYPE_STRING, 10)
                                   : writetest::column(n, DB_COLTYPE_XML));
    if (c.row) defs_.push_back(writetest::column(u"ID", DB_COLTYPE_INT32));
    for (const SE_COLUMN_DEFW &d : defs_) names.push_back(d.name);
    DB_StreamRecord *s = plain_stream(1);
    if (k == 0) {
      EXPECT_EQ(DB_stream_delete_row(s, &r_, 99), SE_ROW_NOEXIST);
    }
    int16_t n = int16_t(names.size());
    ASSERT_EQ(c.row ? DB_stream_init_set_row(s, &r_, -1, n, names.data())
                    : DB_stream_init_update_table(s, &r_, u"T72", n, names.data(),
                                                  SES_wstrdup(u"ID >= 1")),
              0)
        << utf8(s->extended_error.message);
    ASSERT_EQ(DB_stream_init_update_buffer(s, n, defs_.data()), 0);
    std::string doc = std::string("<x>") + texts[k] + "</x>";
    std::u16string note = u"a";
    SE_XmlValue v{0, int32_t(doc.size()), reinterpret_cast<unsigned char *>(doc.data())};
    std::vector<SE_XmlValue> values(c.columns.size(), v);
    writetest::Row row(defs_.size());
    for (size_t i = 0; i < c.columns.size(); i++)
      if (c.columns[i] == u"NOTE")
        row.set_text(i, note);
      else
        row.set_value(i, &values[i]);
    if (c.row) row.set_int(defs_.size() - 1, c.row);
    int rc = c.row ? DB_stream_execute_update_row(s, row.indicators.data(), row.values.data(), 1,
                                                  nullptr, 0)
                   : DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0);
    ASSERT_EQ(rc, 0) << utf8(s->extended_error.message) << utf8(s->extended_error.detail);
    EXPECT_EQ(rows(), c.rows);
  }
}

// Rows that lack documents take their new ids in the order of their row
// ids, whatever order the table's rows lie in and the select returns them
// (a DISTINCT list comes sorted by document id or hashed); rows that have
// one keep it. Rows 3 to 12 join the two of the set-up (which have a DOC),
// the odd ones with a DOC; an update of rows 1 to 6 moves them behind the
// others.
TEST_F(XmlMixedUpdate, NewDocumentsFollowTheRowIdsNotTheRowOrder) {
  const SE_WCHAR *insert_names[2] = {u"ID", u"DOC"};
  SE_COLUMN_DEFW insert_defs[2] = {writetest::column(u"ID", DB_COLTYPE_INT32),
                                   writetest::column(u"DOC", DB_COLTYPE_XML)};
  DB_StreamRecord *ins = plain_stream(1);
  ASSERT_EQ(DB_stream_init_insert_table(ins, u"T72", &r_, 0, 2, insert_names, nullptr), 0);
  ASSERT_EQ(DB_stream_init_array_insert(ins, 2, insert_defs, 0), 0)
      << utf8(ins->extended_error.message);
  for (int32_t id = 3; id <= 12; id++) {
    std::string doc = "<d>" + std::to_string(id) + "</d>";
    SE_XmlValue v{10 * id, int32_t(doc.size()), reinterpret_cast<unsigned char *>(doc.data())};
    writetest::Row row(2);
    row.set_int(0, id);
    if (id % 2 == 1) row.set_value(1, &v);
    ASSERT_EQ(DB_stream_execute_insert_table(ins, row.indicators.data(), row.values.data(), 0, 0),
              0)
        << utf8(ins->extended_error.message);
  }
  defs_ = {writetest::column(u"NOTE", DB_COLTYPE_STRING, 10)};
  const SE_WCHAR *note_name[1] = {u"NOTE"};
  DB_StreamRecord *move = plain_stream(1);
  ASSERT_EQ(DB_stream_init_update_table(move, &r_, u"T72", 1, note_name, SES_wstrdup(u"ID <= 6")),
            0);
  ASSERT_EQ(DB_stream_init_update_buffer(move, 1, defs_.data()), 0);
  writetest::Row moved(1);
  moved.set_text(0, u"m");
  ASSERT_EQ(DB_stream_execute_update_table(move, moved.indicators.data(), moved.values.data(), 0),
            0)
      << utf8(move->extended_error.message);
  ASSERT_NE(list(u"SELECT id FROM t72"), "1,2,3,4,5,6,7,8,9,10,11,12")
      << "the rows lie in their id order";

  defs_ = {writetest::column(u"NOTE", DB_COLTYPE_STRING, 10),
           writetest::column(u"DOC", DB_COLTYPE_XML)};
  const SE_WCHAR *names[2] = {u"NOTE", u"DOC"};
  DB_StreamRecord *s = plain_stream(1);
  ASSERT_EQ(DB_stream_init_update_table(s, &r_, u"T72", 2, names, SES_wstrdup(u"ID >= 1")), 0)
      << utf8(s->extended_error.message);
  ASSERT_EQ(DB_stream_init_update_buffer(s, 2, defs_.data()), 0);
  std::string doc = "<x>n</x>";
  SE_XmlValue v{0, int32_t(doc.size()), reinterpret_cast<unsigned char *>(doc.data())};
  writetest::Row row(2);
  row.set_text(0, u"a");
  row.set_value(1, &v);
  ASSERT_EQ(DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0), 0)
      << utf8(s->extended_error.message) << utf8(s->extended_error.detail);
  // Each row in id order: its own DOC, or the next new id.
  std::string expected;
  for (int32_t id = 1, next = 1000; id <= 12; id++) {
    bool kept = id <= 2 || id % 2 == 1;
    expected += (id > 1 ? "," : "") + std::to_string(id) +
                ":a:" + std::to_string(kept ? 10 * id : next++) + "::-";
  }
  EXPECT_EQ(rows(), expected);
}

// T70 keeping its history in its own rows.
class XmlHistoryUpdate : public XmlUpdate {
 protected:
  void SetUp() override {
    XmlUpdate::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(DB_instance_archives_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_instance_column_registry_table_create(conn(), nullptr), 0)
        << utf8(conn()->xerr.message);
    static const char *const kPackages[] = {"registry_util", "archive_util", nullptr};
    repotest::load_packages(owner(), kPackages);
    reg_ = reg(70, DB_REG_HAS_XML | DB_REG_HAS_ROWID);
    ASSERT_EQ(S_nv_archive_enable(conn(), &reg_, 1300000000), 0) << utf8(conn()->xerr.message);
    reg_.object_flags |= DB_REG_ARCHIVING;
  }
  // Each version of each row, oldest first, as "id:note:doc id", the
  // closed ones marked.
  std::string versions() {
    return list(
        u"SELECT id || ':' || note || ':' || doc || CASE WHEN roz_to_date > TO_DATE('9000-01-01', "
        u"'YYYY-MM-DD') THEN '' ELSE '(closed)' END FROM T70 ORDER BY id, roz_from_date");
  }
  // NOTE and DOC of the rows of where at the moment julian_day.
  int update(const char16_t *where, const char16_t *note, const std::string *doc,
             double julian_day) {
    DB_StreamRecord *s = plain_stream(1);
    EXPECT_EQ(DB_stream_set_archive_time(s, julian_day), 0);
    defs_ = {writetest::column(u"NOTE", DB_COLTYPE_STRING, 10),
             writetest::column(u"DOC", DB_COLTYPE_XML)};
    const SE_WCHAR *names[2] = {u"NOTE", u"DOC"};
    EXPECT_EQ(DB_stream_init_update_table(s, &reg_, u"T70", 2, names, SES_wstrdup(where)), 0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(DB_stream_init_update_buffer(s, 2, defs_.data()), 0);
    std::string text = doc ? *doc : std::string();
    SE_XmlValue v{0, int32_t(text.size()), reinterpret_cast<unsigned char *>(text.data())};
    writetest::Row row(2);
    row.set_text(0, note);
    if (doc) row.set_value(1, &v);
    return DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0);
  }
  SE_Registration reg_{};
};

// Each updated row's closed version keeps its document and its index rows;
// the current row writes a copy of its own (rewritten in place, deleted
// when set NULL) or, without one, a new one. An update that fails after
// the close leaves every version and document as it was.
TEST_F(XmlHistoryUpdate, ClosedVersionsKeepTheirDocuments) {
  const double kDay = 2460000.5;
  const std::string doc = "<r><n>42</n><s>new</s></r>";
  ASSERT_EQ(update(u"ID >= 2", u"x", &doc, kDay), 0);
  EXPECT_EQ(versions(), "1::10,2::20(closed),2:x:1000,3::(closed),3:x:1001");
  EXPECT_EQ(indexed(), "10=3,10=red,20=7,20=blue,1000=42,1000=new,1001=42,1001=new");
  ASSERT_EQ(update(u"ID = 1", u"y", nullptr, kDay + 1), 0);
  const std::string kVersions = "1::10(closed),1:y:,2::20(closed),2:x:1000,3::(closed),3:x:1001";
  EXPECT_EQ(versions(), kVersions);
  const std::string kIndexed = "10=3,10=red,20=7,20=blue,1000=42,1000=new,1001=42,1001=new";
  EXPECT_EQ(indexed(), kIndexed) << "the closed version's document stays";
  std::u16string N = S16(column_);
  const std::u16string docs = u"SELECT qel_xml_id FROM qel_xml_doc" + N + u" ORDER BY 1";
  const std::string kDocs = list(docs);
  EXPECT_EQ(update(u"ID = 2", u"far too long a note", &doc, kDay + 2), SE_DB_IO_ERROR);
  EXPECT_EQ(versions(), kVersions);
  EXPECT_EQ(indexed(), kIndexed);
  EXPECT_EQ(list(docs), kDocs) << "the current row's copy went";
}

// A row's document ids are those of its current version: the closed
// versions under the same row id keep their own (row 2's 20, row 1's 10
// beside its current NULL), and a row whose versions are all closed has
// none to read (no row: -51).
TEST_F(XmlHistoryUpdate, DocumentIdsOfARowAreItsCurrentVersions) {
  const double kDay = 2460000.5;
  const std::string doc = "<r><n>42</n><s>new</s></r>";
  ASSERT_EQ(update(u"ID = 2", u"x", &doc, kDay), 0);
  ASSERT_EQ(update(u"ID = 1", u"y", nullptr, kDay), 0);
  DB_StreamRecord *s = plain_stream(1);
  ASSERT_EQ(DB_stream_set_archive_time(s, kDay + 1), 0);
  ASSERT_EQ(DB_stream_delete_row(s, &reg_, 3), 0) << utf8(s->extended_error.message);
  ASSERT_EQ(versions(), "1::10(closed),1:y:,2::20(closed),2:x:1000,3::(closed)");
  const struct {
    int32_t row_id;
    int status, doc_id;
  } cases[] = {{1, 0, -1}, {2, 0, 1000}, {3, SE_DB_IO_ERROR, 0}};
  for (const auto &c : cases) {
    int32_t *ids = nullptr;
    EXPECT_EQ(db_xml_fetch_ids(plain_stream(1), &reg_, u"ID", c.row_id, &ids), c.status)
        << c.row_id;
    EXPECT_EQ(ids ? ids[0] : 0, c.doc_id) << c.row_id;
    free(ids);
  }
}

}  // namespace
}  // namespace xmltest
