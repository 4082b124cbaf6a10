// XML documents of a versioned table when versioning is turned on and off
// and when whole states move, on the real server: a table with an XML
// column of the system's own storage made by the XML operations and turned
// versioned by the library. Its adds table references the column's
// document table; removing a state, saving a state to the base, making a
// state the base and trimming delete the documents only the rows they
// removed or replaced named, and keep every document a surviving row
// names; turning versioning off deletes the documents only rows of states
// named.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "db_logfile.h"
#include "db_versioning.h"
#include "db_xml.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_fixture.h"

namespace xmltest {
namespace {

class XmlMoves : public XmlTest {
 protected:
  void SetUp() override {
    XmlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    doc_id_range(1000);
    business_table(90, u", name VARCHAR2(10)");
    column_ = xml_column(90, nullptr);
    insert_documents(90, {"<r>1</r>", "<r>2</r>", "<r>3</r>"});
    if (HasFatalFailure()) return;
    static const char *const kPackages[] = {"registry_util", nullptr};
    repotest::load_packages(owner(), kPackages);
    SE_DBTUNE_ERROR_INFO error{};
    ASSERT_EQ(DB_dbtune_insert(conn(), nullptr, 0, 0, &error), 0) << utf8(conn()->xerr.message);
    SE_Registration r = reg90();
    ASSERT_EQ(DB_registered_table_multiversion(conn(), &r, 1), 0) << utf8(conn()->xerr.message);
    // Lineage 1 holds states 0 and 5, lineage 2 states 0 and 6; the save
    // looks for the branches that survive it (there are none).
    repotest::exec(conn(),
                   u"CREATE TABLE state_lineages (lineage_name INTEGER, lineage_id INTEGER)");
    for (const char16_t *row : {u"1, 0", u"1, 5", u"2, 0", u"2, 6"})
      repotest::exec(conn(), std::u16string(u"INSERT INTO state_lineages VALUES (") + row + u")");
    repotest::exec(conn(), u"CREATE TABLE states (state_id INTEGER, lineage_name INTEGER)");
    repotest::exec(conn(), u"CREATE TABLE versions (name NVARCHAR2(64), state_id INTEGER)");
    repotest::exec(conn(),
                   u"CREATE TABLE mvtables_modified (state_id INTEGER, registration_id INTEGER)");
    user_name_ = conn()->user_name;
    db_wcopy(conn()->user_name, 66, owner().c_str());  // the working logs' owner
    ASSERT_EQ(DB_log_init(conn()), 0);
  }
  void TearDown() override {
    if (conn() && !user_name_.empty()) db_wcopy(conn()->user_name, 66, user_name_.c_str());
    XmlTest::TearDown();
  }
  SE_Registration reg90() { return reg(90, DB_REG_HAS_XML | DB_REG_MULTIVERSION); }
  // State 5 and 7 on lineage 1 (7 after 5), any other on lineage 2.
  DB_StateSelect *selection(int64_t state) {
    static const SE_WCHAR *const kColumns[] = {u"ID", u"DOC", u"NAME"};
    entry_ = DB_StateSelectTable{u"T90", 90, u"ID", kColumns, 3, 0, u" v"};
    writetest::select_state(state, &entry_, &lineage_, &select_);
    if (state == 7) {
      select_.source_lineage_name = 1;
      lineage_ = u"0,5,7";
      select_.source_lineage_text = lineage_.c_str();
    }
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
  std::string documents() {
    return list(u"SELECT qel_xml_id FROM qel_xml_doc" + S16(column_) + u" ORDER BY 1");
  }
  // Gives row 1 a new document in state (the base's stays with the base).
  void edit(int64_t state) {
    DB_StreamRecord *s = plain_stream();
    SE_Registration r = reg90();
    SE_COLUMN_DEFW defs[] = {writetest::column(u"DOC", DB_COLTYPE_XML)};
    ASSERT_EQ(DB_stream_update_state_init(s, &r, 1, defs, u"id = 1"), 0);
    const std::string doc = "<r>9</r>";
    writetest::Row row(1);
    SE_XmlValue v{0, int32_t(doc.size()),
                  reinterpret_cast<unsigned char *>(const_cast<char *>(doc.data()))};
    row.set_value(0, &v);
    ASSERT_EQ(DB_stream_execute_update_state(s, &r, selection(state), row.indicators.data(),
                                             row.values.data(), 0),
              0)
        << utf8(s->extended_error.message);
  }
  // The states of lineage 1 from start to state, as a bound subquery with
  // the suffix.
  DB_ListSubquery run(char suffix, int64_t start, int64_t state, std::u16string *text) {
    const std::u16string c(1, char16_t(suffix));
    *text = u"SELECT lineage_id FROM state_lineages WHERE lineage_name = :lineage_name" + c +
            u" AND lineage_id BETWEEN :start_id" + c + u" AND :state_id" + c;
    DB_ListSubquery q{};
    q.suffix = suffix;
    q.text = text->data();
    q.start_id = start;
    q.state_id = state;
    q.lineage_name = 1;
    q.bind = 1;
    return q;
  }
  // The moves of state 5, each after edit(5).
  int remove5() {
    SE_Registration r = reg90();
    return DB_registered_table_remove_state(conn(), &r, 5);
  }
  int save5() {
    SE_Registration r = reg90();
    std::u16string text;
    DB_ListSubquery lineage = run('1', 0, 5, &text);
    text =
        u"SELECT lineage_id FROM state_lineages WHERE lineage_name = :lineage_name1 AND "
        u"lineage_id <= :state_id1";
    lineage.text = text.data();
    return DB_registered_table_save_to_base(conn(), &r, 5, 0, &lineage, u"0,5", nullptr);
  }
  int base5() {
    SE_Registration r = reg90();
    return DB_registered_table_make_state_base(conn(), &r, 5, 0, u"5", u"5");
  }
  // State 7 (after 5) replaces row 1's document again; 5 is trimmed into 7.
  int trim5() {
    repotest::exec(conn(), u"INSERT INTO state_lineages VALUES (1, 7)");
    edit(7);
    if (HasFatalFailure()) return -1;
    SE_Registration r = reg90();
    std::u16string t1, t2;
    DB_ListSubquery q1 = run('1', 5, 7, &t1), q2 = run('2', 5, 7, &t2), q3{}, q4{};
    q3.suffix = '3';
    q4.suffix = '4';
    return DB_registered_table_trim_states(conn(), &r, 7, 5, 0, u"5", &q1, &q2, &q3, &q4, 0);
  }
  // edit(5), the move, then the base and the stored documents.
  void check(const std::function<int()> &move, const char *base, const char *docs) {
    edit(5);
    if (HasFatalFailure()) return;
    ASSERT_EQ(view(5), "1:1000,2:20,3:30");
    ASSERT_EQ(move(), 0) << utf8(conn()->xerr.message);
    repotest::exec(conn(), u"COMMIT");
    EXPECT_EQ(view(0), base);
    EXPECT_EQ(documents(), docs);
  }
  int32_t column_ = 0;
  DB_StateSelectTable entry_{};
  DB_StateSelect select_{};
  std::u16string lineage_, user_name_;
};

TEST_F(XmlMoves, TheAddsTableReferencesTheDocumentsAndTurningOffDeletesTheStates) {
  const std::u16string n = S16(column_);
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM user_constraints WHERE table_name = 'A90' AND "
                u"constraint_name = 'QEL_XMLID_AFK" +
                n + u"'"),
            "1");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM user_indexes WHERE table_name = 'A90' AND index_name = "
                u"'QEL_XMLID_AIX" +
                n + u"'"),
            "1");
  edit(5);
  ASSERT_EQ(view(5), "1:1000,2:20,3:30");
  EXPECT_EQ(documents(), "10,20,30,1000");
  SE_Registration r = reg90();
  ASSERT_EQ(DB_registered_table_multiversion(conn(), &r, 0), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(documents(), "10,20,30") << "only state 5's row named 1000";
  EXPECT_EQ(list(u"SELECT id || ':' || doc FROM t90 ORDER BY id"), "1:10,2:20,3:30");
}

// Each move of whole states on a table whose state 5 replaced row 1's
// document: the documents left unnamed go, those a row names stay.
TEST_F(XmlMoves, RemovingAStateDeletesItsRowsDocuments) {
  check([this] { return remove5(); }, "1:10,2:20,3:30", "10,20,30");
}
TEST_F(XmlMoves, SavingAStateDeletesTheDocumentsItReplaced) {
  check([this] { return save5(); }, "1:1000,2:20,3:30", "20,30,1000");
}
TEST_F(XmlMoves, MakingAStateTheBaseDeletesTheDocumentsItReplaced) {
  check([this] { return base5(); }, "1:1000,2:20,3:30", "20,30,1000");
}
TEST_F(XmlMoves, TrimmingDeletesTheDocumentsOfTheRowsItDrops) {
  check([this] { return trim5(); }, "1:10,2:20,3:30", "10,20,30,1001");
  EXPECT_EQ(view(7), "1:1001,2:20,3:30");
}

// The version of a row each lineage sees comes with its document id; an
// adds row goes with its document unless another row names it. State 5
// gave row 1 document 1000; state 6 renamed row 2, whose copy names the
// base row's document 20.
TEST_F(XmlMoves, RowStateGivesEachVersionsDocumentAndAnAddsRowTakesOnlyItsOwn) {
  edit(5);
  if (HasFatalFailure()) return;
  {
    DB_StreamRecord *s = plain_stream();
    SE_Registration r = reg90();
    SE_COLUMN_DEFW defs[] = {writetest::column(u"NAME", DB_COLTYPE_STRING, 10)};
    ASSERT_EQ(DB_stream_update_state_init(s, &r, 1, defs, u"id = 2"), 0);
    writetest::Row row(1);
    row.set_text(0, u"renamed");
    ASSERT_EQ(DB_stream_execute_update_state(s, &r, selection(6), row.indicators.data(),
                                             row.values.data(), 0),
              0)
        << utf8(s->extended_error.message);
  }
  SE_Registration r = reg90();
  const struct {
    int64_t state;
    int32_t row;
    int64_t version;
    int32_t doc;
  } cases[] = {{5, 1, 5, 1000}, {5, 2, 0, 20}, {6, 2, 6, 20}, {6, 1, 0, 10}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " in state " << c.state);
    std::u16string t1, t2;
    DB_ListSubquery deletes = run('1', 0, c.state, &t1), adds = run('2', 0, c.state, &t2);
    deletes.lineage_name = adds.lineage_name = c.state == 5 ? 1 : 2;
    DB_StreamRecord *s = plain_stream();
    int64_t version = -1;
    int32_t fid = 0, raster = 0, *docs = nullptr;
    ASSERT_EQ(DB_registered_table_get_row_state(conn(), s, &r, nullptr, nullptr, &deletes, &adds,
                                                c.row, &version, &fid, &docs, &raster),
              0)
        << utf8(conn()->xerr.message);
    EXPECT_EQ(version, c.version);
    ASSERT_NE(docs, nullptr);
    EXPECT_EQ(docs[0], c.doc);
    free(docs);
  }
  const int32_t shared[] = {20}, own[] = {1000};
  ASSERT_EQ(DB_registered_table_delete_adds_row(conn(), nullptr, &r, 0, 2, 6, -1, shared, 0), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(documents(), "10,20,30,1000") << "the base row still names 20";
  ASSERT_EQ(DB_registered_table_delete_adds_row(conn(), plain_stream(), &r, 0, 1, 5, -1, own, 0), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(documents(), "10,20,30");
  EXPECT_EQ(list(u"SELECT id || ':' || qel_state_id FROM a90 ORDER BY id"), "");
}

// Asking a row's state through a stream that writes documents leaves the
// stream's own XML handle in place: its next document insert goes through.
TEST_F(XmlMoves, RowStateLeavesTheStreamsHandle) {
  SE_Registration r = reg90();
  DB_StreamRecord *s = plain_stream(1);
  const SE_WCHAR *names[2] = {u"ID", u"DOC"};
  SE_COLUMN_DEFW defs[2] = {writetest::column(u"ID", DB_COLTYPE_INT32),
                            writetest::column(u"DOC", DB_COLTYPE_XML)};
  ASSERT_EQ(DB_stream_init_insert_table(s, u"T90", &r, 0, 2, names, nullptr), 0);
  ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 0), 0) << utf8(s->extended_error.message);
  auto put = [&](int32_t id) {
    std::string doc = "<r>" + std::to_string(id) + "</r>";
    SE_XmlValue v{10 * id, int32_t(doc.size()), reinterpret_cast<unsigned char *>(doc.data())};
    writetest::Row row(2);
    row.set_int(0, id);
    row.set_value(1, &v);
    return DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 0, 0);
  };
  ASSERT_EQ(put(4), 0) << utf8(s->extended_error.message);
  std::u16string t1, t2;
  DB_ListSubquery deletes = run('1', 0, 5, &t1), adds = run('2', 0, 5, &t2);
  int64_t version = -1;
  int32_t fid = 0, raster = 0, *docs = nullptr;
  ASSERT_EQ(DB_registered_table_get_row_state(conn(), s, &r, nullptr, nullptr, &deletes, &adds, 2,
                                              &version, &fid, &docs, &raster),
            0)
      << utf8(conn()->xerr.message);
  ASSERT_NE(docs, nullptr);
  EXPECT_EQ(docs[0], 20);
  free(docs);
  ASSERT_EQ(put(5), 0) << utf8(s->extended_error.message);
  EXPECT_EQ(documents(), "10,20,30,40,50");
}

// The ids an adds row's removal takes are those of the stream's XML handle
// when it holds one: a stream updating DOC2 alone of a table with DOC and
// DOC2 hands one id, DOC2's. DOC's document of that id, which no row
// names, stays (it was taken for DOC's, and a second id read past the
// caller's one).
TEST_F(XmlMoves, AnAddsRowsDocumentIdsFollowTheStreamsHandle) {
  business_table(91, u", name VARCHAR2(10)");
  const int32_t doc = xml_column(91, nullptr);
  xml_column(91, nullptr, u"", 0, u"doc2");
  insert_documents(91, {"<r>1</r>", "<r>2</r>", "<r>3</r>"});
  if (HasFatalFailure()) return;
  repotest::exec(conn(), u"UPDATE t91 SET doc = NULL WHERE id = 3");
  SE_Registration r = reg(91, DB_REG_HAS_XML | DB_REG_MULTIVERSION);
  ASSERT_EQ(DB_registered_table_multiversion(conn(), &r, 1), 0) << utf8(conn()->xerr.message);
  // The handle a stream writing DOC2 alone makes.
  DB_StreamRecord *s = plain_stream();
  SE_COLUMN_DEFW defs[] = {writetest::column(u"DOC2", DB_COLTYPE_XML)};
  s->column_defs = defs;
  s->column_count = 1;
  ASSERT_EQ(db_init_insert_update_xml_handle(s, owner().c_str(), u"T91", defs), 0);
  s->column_defs = nullptr;
  s->column_count = 0;
  ASSERT_EQ(db_xml_column_count(s), 1);
  const int32_t ids[] = {30};
  ASSERT_EQ(DB_registered_table_delete_adds_row(conn(), s, &r, 0, 3, 5, -1, ids, 0), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT qel_xml_id FROM qel_xml_doc" + S16(doc) + u" ORDER BY 1"), "10,20,30");
}

}  // namespace
}  // namespace xmltest
