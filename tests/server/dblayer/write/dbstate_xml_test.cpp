// XML documents of versioned updates and deletes against the server, on a
// multiversioned table whose XML column keeps its documents in the
// system's own tables: a document the base (or another state) still names
// is never written, the edit state's row gets a new one; the edit state's
// own document changes in place; a delete removes only the documents no
// other row names; the base and a sibling state see their documents as
// before throughout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "db_access.h"
#include "db_instance.h"
#include "db_query.h"
#include "db_versioning.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_fixture.h"

namespace xmltest {
namespace {

class XmlStateWrites : public XmlTest {
 protected:
  void SetUp() override {
    XmlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    doc_id_range(1000);
    SE_XmlIndexInfo idx = index_record(u"S_IDX", {{u"/r/n", 2}});
    ASSERT_EQ(DB_xmlindex_create(conn(), &idx), 0);
    indexes_.push_back(idx);
    business_table(90, u", name VARCHAR2(10)");
    column_ = xml_column(90, &indexes_.back());
    insert_documents(90, {"<r><n>1</n></r>", "<r><n>2</n></r>", "<r><n>3</n></r>"});
    repotest::exec(conn(),
                   u"CREATE TABLE a90 (id INTEGER, doc INTEGER, name VARCHAR2(10), "
                   u"qel_state_id INTEGER NOT NULL)");
    repotest::exec(conn(),
                   u"CREATE TABLE d90 (deleted_at INTEGER NOT NULL, qel_deletes_row_id "
                   u"INTEGER NOT NULL, qel_state_id INTEGER NOT NULL)");
    repotest::exec(conn(),
                   u"CREATE TABLE state_lineages (lineage_name INTEGER, lineage_id INTEGER)");
    for (const char16_t *row : {u"1, 0", u"1, 5", u"2, 0", u"2, 6"})
      repotest::exec(conn(), std::u16string(u"INSERT INTO state_lineages VALUES (") + row + u")");
  }
  SE_Registration reg90() { return reg(90, DB_REG_HAS_XML | DB_REG_MULTIVERSION); }
  DB_StateSelect *selection(int64_t state) {
    static const SE_WCHAR *const kColumns[] = {u"ID", u"DOC", u"NAME"};
    entry_ = DB_StateSelectTable{u"T90", 90, u"ID", kColumns, 3, 0, u" v"};
    writetest::select_state(state, &entry_, &lineage_, &select_);
    return &select_;
  }
  // "id:document id" of the rows state sees, by id.
  std::string view(int64_t state) {
    SE_WCHAR *clause = nullptr;
    EXPECT_EQ(
        db_make_version_from_item(conn(), selection(state), u"T90", owner().c_str(), 0, 0, &clause),
        0);
    std::u16string sql =
        u"SELECT id || ':' || doc FROM " + std::u16string(clause ? clause : u"") + u" ORDER BY id";
    free(clause);
    return list(sql);
  }
  // Each stored document with its indexed number, "id=n".
  std::string documents() {
    return list(u"SELECT d.qel_xml_id || '=' || i.double_tag FROM qel_xml_doc" + S16(column_) +
                u" d LEFT JOIN qel_xml_idx" + S16(column_) +
                u" i ON i.qel_xml_id = d.qel_xml_id ORDER BY d.qel_xml_id");
  }
  // Sets DOC (an empty text: NULL) of the rows of where, as state 5 sees them.
  int set_doc(const char16_t *where, const std::string &doc) {
    DB_StreamRecord *s = plain_stream();
    SE_Registration r = reg90();
    SE_COLUMN_DEFW defs[] = {writetest::column(u"DOC", DB_COLTYPE_XML)};
    int rc = DB_stream_update_state_init(s, &r, 1, defs, where);
    writetest::Row row(1);
    SE_XmlValue v{0, int32_t(doc.size()),
                  reinterpret_cast<unsigned char *>(const_cast<char *>(doc.data()))};
    if (!doc.empty()) row.set_value(0, &v);
    if (rc == 0)
      rc = DB_stream_execute_update_state(s, &r, selection(5), row.indicators.data(),
                                          row.values.data(), 0);
    if (rc != 0) ADD_FAILURE() << utf8(s->extended_error.message);
    EXPECT_EQ(v.doc_id, 0) << "the host's value is left as given";
    return rc;
  }
  int set_name(const char16_t *where, const char16_t *name) {
    DB_StreamRecord *s = plain_stream();
    SE_Registration r = reg90();
    SE_COLUMN_DEFW defs[] = {writetest::column(u"NAME", DB_COLTYPE_NSTRING, 10)};
    int rc = DB_stream_update_state_init(s, &r, 1, defs, where);
    writetest::Row row(1);
    row.set_text(0, name);
    if (rc == 0)
      rc = DB_stream_execute_update_state(s, &r, selection(5), row.indicators.data(),
                                          row.values.data(), 0);
    return rc;
  }
  int remove(const char16_t *where) {
    DB_StreamRecord *s = plain_stream();
    SE_Registration r = reg90();
    int rc = DB_stream_delete_state_where(s, &r, where, selection(5));
    if (rc != 0) ADD_FAILURE() << utf8(s->extended_error.message);
    return rc;
  }
  // Row id with its document in state 5, through a versioned insert.
  int insert(int32_t id, const std::string &doc) {
    DB_StreamRecord *s = plain_stream(1);
    SE_Registration r = reg90();
    const SE_WCHAR *names[2] = {u"ID", u"DOC"};
    SE_COLUMN_DEFW defs[2] = {writetest::column(u"ID", DB_COLTYPE_INT32),
                              writetest::column(u"DOC", DB_COLTYPE_XML)};
    int rc = DB_stream_init_insert_table(s, u"T90", &r, 5, 2, names, nullptr);
    if (rc == 0) rc = DB_stream_init_array_insert(s, 2, defs, 0);
    writetest::Row row(2);
    row.set_int(0, id);
    SE_XmlValue v{10 * id, int32_t(doc.size()),
                  reinterpret_cast<unsigned char *>(const_cast<char *>(doc.data()))};
    row.set_value(1, &v);
    if (rc == 0)
      rc = DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 0, 0);
    if (rc != 0) ADD_FAILURE() << utf8(s->extended_error.message);
    return rc;
  }
  // "id=document" of the rows a query stream reads as state sees them.
  std::string read(int64_t state) {
    return fetch_table_documents(u"T90", selection(state), reg90(), 2);
  }
  int32_t column_ = 0;
  DB_StateSelectTable entry_{};
  DB_StateSelect select_{};
  std::u16string lineage_;
};

TEST_F(XmlStateWrites, EditsKeepTheDocumentsOtherStatesSee) {
  const std::string base = "1:10,2:20,3:30";
  struct Step {
    const char *what;
    std::function<int()> run;
    const char *state5, *documents;
  };
  // The rows' document ids are read with one statement for all the rows of
  // a delete (three rows prepare it once), and written with one statement
  // per column for all the rows of an update.
  const std::string read_ids = "SELECT DOC FROM " + utf8(owner()) + ".A90 WHERE";
  const std::string write_ids = "UPDATE " + utf8(owner()) + ".A90 SET DOC";
  auto prepared_once = [](const std::string &text, std::function<int()> run) {
    const ub4 before = QELOCIStmtPrepares(text.c_str());
    int rc = run();
    EXPECT_EQ(QELOCIStmtPrepares(text.c_str()) - before, 1u) << text;
    return rc;
  };
  const Step steps[] = {
      {"a versioned insert stores its document", [&] { return insert(4, "<r><n>4</n></r>"); },
       "1:10,2:20,3:30,4:40", "10=1,20=2,30=3,40=4"},
      {"a base row's document is shared: the copy gets a new one",
       [&] { return set_doc(u"id = 1", "<r><n>7</n></r>"); }, "1:1000,2:20,3:30,4:40",
       "10=1,20=2,30=3,40=4,1000=7"},
      {"the state's own document changes in place",
       [&] { return set_doc(u"id = 1", "<r><n>8</n></r>"); }, "1:1000,2:20,3:30,4:40",
       "10=1,20=2,30=3,40=4,1000=8"},
      {"set NULL, the state's own document goes", [&] { return set_doc(u"id = 1", ""); },
       "1:,2:20,3:30,4:40", "10=1,20=2,30=3,40=4"},
      {"a copy of another column keeps naming the base document",
       [&] { return set_name(u"id = 2", u"x"); }, "1:,2:20,3:30,4:40", "10=1,20=2,30=3,40=4"},
      {"a delete leaves a document the base still names", [&] { return remove(u"id = 2"); },
       "1:,3:30,4:40", "10=1,20=2,30=3,40=4"},
      {"two rows at once, each its own new document",
       [&] {
         return prepared_once(write_ids,
                              [&] { return set_doc(u"id IN (1, 3)", "<r><n>9</n></r>"); });
       },
       "1:1001,3:1002,4:40", "10=1,20=2,30=3,40=4,1001=9,1002=9"},
      {"a delete takes the state's own documents",
       [&] { return prepared_once(read_ids, [&] { return remove(nullptr); }); }, "",
       "10=1,20=2,30=3"},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_EQ(step.run(), 0);
    EXPECT_EQ(view(5), step.state5);
    EXPECT_EQ(view(0), base) << "the base state is unchanged";
    EXPECT_EQ(view(6), base) << "a sibling state is unchanged";
    EXPECT_EQ(documents(), step.documents);
  }
}

// Query streams over the table as each state sees it hand the host the
// documents that state sees.
TEST_F(XmlStateWrites, QueriesOfEachStateReadItsDocuments) {
  ASSERT_EQ(set_doc(u"id = 1", "<r><n>7</n></r>"), 0);
  ASSERT_EQ(set_doc(u"id = 3", ""), 0);
  host_registrations(DB_REG_HAS_XML | DB_REG_MULTIVERSION);
  const std::string base = "1=<r><n>1</n></r>,2=<r><n>2</n></r>,3=<r><n>3</n></r>";
  EXPECT_EQ(read(5), "1=<r><n>7</n></r>,2=<r><n>2</n></r>,3=NULL");
  EXPECT_EQ(read(0), base);
  EXPECT_EQ(read(6), base);
}

// A layer's table (made by the layer operations) with an own-storage XML
// column, turned versioned by the library, rows 1..3 with their squares
// and no documents.
class XmlShapeStateWrites : public XmlTest {
 protected:
  void SetUp() override {
    XmlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    doc_id_range(1000);
    layer_rows(91, 3, true);
    if (HasFatalFailure()) return;
    repotest::exec(conn(),
                   u"INSERT INTO table_registry (registration_id, table_name, owner, "
                   u"rowid_column, object_flags, registration_date) VALUES (91, 'T91', '" +
                       owner() + u"', 'ID', 4, 0)");
    column_ = xml_column(91, nullptr);
    SE_Registration r = reg91();
    ASSERT_EQ(DB_registered_table_multiversion(conn(), &r, 1), 0) << utf8(conn()->xerr.message);
    repotest::exec(conn(),
                   u"CREATE TABLE state_lineages (lineage_name INTEGER, lineage_id INTEGER)");
    for (const char16_t *row : {u"1, 0", u"1, 5", u"2, 0", u"2, 6"})
      repotest::exec(conn(), std::u16string(u"INSERT INTO state_lineages VALUES (") + row + u")");
  }
  SE_Registration reg91() {
    return reg(91, DB_REG_HAS_LAYER | DB_REG_HAS_XML | DB_REG_MULTIVERSION);
  }
  DB_StateSelect *selection(int64_t state) {
    static const SE_WCHAR *const kColumns[] = {u"ID", u"SHAPE", u"DOC"};
    entry_ = DB_StateSelectTable{u"T91", 91, u"ID", kColumns, 3, 0, u" v"};
    writetest::select_state(state, &entry_, &lineage_, &select_);
    return &select_;
  }
  // Row 2's shape (a square at x) and document, in state 5, in one update.
  int update(double x, const std::string &doc) {
    DB_StreamRecord *s = plain_stream();
    SE_Registration r = reg91();
    SE_COLUMN_DEFW defs[] = {writetest::column(u"SHAPE", DB_COLTYPE_SHAPE),
                             writetest::column(u"DOC", DB_COLTYPE_XML)};
    int rc = DB_stream_set_row_state_init(s, &r, 2, defs, 2);
    geomtest::Feature f;
    square(f, 91, x);
    SE_XmlValue v{0, int32_t(doc.size()),
                  reinterpret_cast<unsigned char *>(const_cast<char *>(doc.data()))};
    writetest::Row row(2);
    row.set_value(0, &f);
    row.set_value(1, &v);
    if (rc == 0)
      rc = DB_stream_execute_update_state(s, &r, selection(5), row.indicators.data(),
                                          row.values.data(), 0);
    if (rc != 0) ADD_FAILURE() << utf8(s->extended_error.message);
    return rc;
  }
  // "shape feature id/document id" of row 2 in A91 (state 5) or T91.
  std::string row2(bool adds) {
    return one(std::u16string(u"SELECT shape || '/' || NVL(doc, 0) FROM ") +
               (adds ? u"a91 WHERE qel_state_id = 5 AND " : u"t91 WHERE ") + u"id = 2");
  }
  double minx(const std::string &fid) {
    return number_of(u"eminx", u"FROM f91 WHERE fid = " + S16(std::stoi(fid)));
  }
  int32_t column_ = 0;
  DB_StateSelectTable entry_{};
  DB_StateSelect select_{};
  std::u16string lineage_;
};

// The base row is copied into the edit state with a feature and a document
// of its own; updated again there, its unshared feature and document
// change in place under the same ids. The base row stays as it was.
TEST_F(XmlShapeStateWrites, AShapeAndADocumentChangeInOneVersionedUpdate) {
  const std::string base = row2(false);
  ASSERT_EQ(update(40, "<r><n>7</n></r>"), 0);
  const std::string copied = row2(true);
  const std::string fid = copied.substr(0, copied.find('/'));
  const std::string doc = copied.substr(copied.find('/') + 1);
  EXPECT_NE(fid, base.substr(0, base.find('/'))) << "a feature of its own";
  EXPECT_NE(doc, "0") << "a document of its own";
  EXPECT_DOUBLE_EQ(minx(fid), 40);
  EXPECT_EQ(row2(false), base);
  host_registrations(DB_REG_HAS_LAYER | DB_REG_HAS_XML | DB_REG_MULTIVERSION);
  EXPECT_EQ(fetch_table_documents(u"T91", selection(5), reg91(), 2),
            "1=NULL,2=<r><n>7</n></r>,3=NULL");
  EXPECT_EQ(fetch_table_documents(u"T91", selection(0), reg91(), 2), "1=NULL,2=NULL,3=NULL");
  // In the edit state: the same feature and document ids, new contents.
  ASSERT_EQ(update(50, "<r><n>8</n></r>"), 0);
  EXPECT_EQ(row2(true), copied);
  EXPECT_DOUBLE_EQ(minx(fid), 50);
  EXPECT_GT(count_of(u"FROM s91 WHERE sp_fid = " + S16(std::stoi(fid))), 0);
  EXPECT_EQ(fetch_table_documents(u"T91", selection(5), reg91(), 2),
            "1=NULL,2=<r><n>8</n></r>,3=NULL");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM a91"), "1");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM d91"), "1");
}

}  // namespace
}  // namespace xmltest
