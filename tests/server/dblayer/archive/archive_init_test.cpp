// History tables of a versioned table against the real server: the first
// fill from a state gives every row the state sees one current history row
// with its own row id, indexes and the archives row; archive passes over
// ranges of states then close the versions their edits replaced or deleted
// and add the new ones, exactly once.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <stdlib.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "db_access.h"
#include "db_conn.h"
#include "db_instance.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "db_versioning.h"
#include "db_write.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_test_db.h"
#include "raster_fixture.h"
#include "versioning_fixture.h"

namespace archivetest {
namespace {

constexpr int32_t kHistoryId = 2;

class HistoryFill : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    make_parcels(3);
    ASSERT_NO_FATAL_FAILURE(before_versioning());
    // The state tree's tables, with the base state 0 and its lineage, and
    // the package that makes and closes states.
    ASSERT_EQ(DB_instance_states_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_instance_lineages_table_create(conn(), nullptr, 0, 0, 0), 0)
        << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_instance_versions_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_instance_modified_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(DBS_lineages_modified_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    static const char *const kPackages[] = {"qel_util", "version_util", nullptr};
    repotest::load_packages(owner(), kPackages);
    // The id collection type the versioned writes bind, found at open.
    ASSERT_EQ(DB_instance_system_multiset_create(conn()), 0) << utf8(conn()->xerr.message);
    free_streams();  // of the connection closed next
    reopen();
    // A1 and D1 through the library, PARCELS_CODE_UK allowed (a plain
    // index on A1).
    SE_Registration versioned = parcels();
    versioned.object_flags |= 0x10000 | extra_flags_;
    ASSERT_EQ(DB_registered_table_multiversion(conn(), &versioned, 1), 0)
        << utf8(conn()->xerr.message);
    versioned_ = parcels();
    versioned_.object_flags |= DB_REG_MULTIVERSION | extra_flags_;
    // PARCELS over states 0, 1 and 2 of lineage 1, edited through the
    // versioned write paths: base rows 1-3; state 1 updates 2, inserts 4
    // and deletes 3; state 2 updates 4.
    ASSERT_EQ(make_state(0, {}), 1);
    ASSERT_NO_FATAL_FAILURE(rename(1, u"ID = 2", u"p2b"));
    ASSERT_NO_FATAL_FAILURE(insert(1, 4, u"p4", 40));
    ASSERT_NO_FATAL_FAILURE(remove(1, 3));
    ASSERT_NO_FATAL_FAILURE(edit_state(1));
    ASSERT_NO_FATAL_FAILURE(close_state(1));
    ASSERT_EQ(make_state(1, {0}), 2);
    ASSERT_NO_FATAL_FAILURE(rename(2, u"ID = 4", u"p4c"));
    ASSERT_NO_FATAL_FAILURE(edit_state(2));
    ASSERT_EQ(list(u"SELECT lineage_name || ':' || lineage_id FROM state_lineages ORDER BY 1"),
              "0:0,1:0,1:1,1:2");
    ASSERT_EQ(list(u"SELECT id || ':' || name || ':' || qel_state_id FROM a1 ORDER BY 1"),
              "2:p2b:1,4:p4:1,4:p4c:2");
    ASSERT_EQ(list(u"SELECT deleted_at || ':' || qel_deletes_row_id || ':' || qel_state_id FROM "
                   u"d1 ORDER BY 1"),
              "1:2:0,1:3:0,2:4:1");
    // The change times the archive moment is stamped on.
    ASSERT_EQ(DBS_tables_modified_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    archiving_ = parcels();
    archiving_.object_flags |= DB_REG_MULTIVERSION | DB_REG_ARCHIVING | extra_flags_;
    history_ = parcels();
    history_.registration_id = kHistoryId;
    db_wcopy(history_.table_name, DB_TABLE_NAME_UNITS, u"PARCELS_H");
    db_wcopy(history_.rowid_column, DB_COLUMN_NAME_UNITS, u"HID");
    history_.object_flags = DB_REG_HAS_ROWID | DB_REG_HISTORY_TABLE | extra_flags_;
    // PARCELS_H with its date columns and its own row-id column HID.
    ASSERT_EQ(DB_archive_create_history(conn(), &archiving_, u"PARCELS_H", u"H_FROM", u"H_TO", 0),
              0)
        << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_sp_registry_def_insert(conn(), &history_), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_registered_table_add_rowid_column(conn(), &history_), 0)
        << utf8(conn()->xerr.message);
    info_ = history_info(u"PARCELS_H");
    columns_ = named_columns({u"ID", u"NAME", u"CODE"});
  }
  // Runs on the filled PARCELS before it becomes versioned; the flags it
  // leaves in extra_flags_ go into every registration of PARCELS and its
  // history table.
  virtual void before_versioning() {}
  // Runs in state 1 after its edits, and in state 2 after its edit, while
  // the state is open.
  virtual void edit_state(int64_t) {}
  void TearDown() override {
    free_streams();
    ArchiveTest::TearDown();
  }
  void free_streams() {
    for (DB_StreamRecord *s : streams_) {
      DB_stream_free(s);
      free(s);
    }
    streams_.clear();
  }
  DB_StreamRecord *stream() {
    DB_StreamSettings settings{};
    settings.array_size = 10;
    settings.attribute_buffer_size = 65536;
    DB_StreamRecord *s = nullptr;
    EXPECT_EQ(DB_stream_init(&s, conn(), nullptr, &settings), 0);
    if (s) streams_.push_back(s);
    return s;
  }
  // A state of lineage 1 made by the package under parent, whose lineage
  // before it is before (closed only by close_state); its id, or -1 with a
  // failure.
  int64_t make_state(int64_t parent, std::vector<int64_t> before) {
    before.push_back(parent);
    versiontest::State under(parent, parent == 0 ? 0 : 1, before);
    int64_t id = -1, lineage = 0;
    int when = 0;
    int rc = DB_sp_states_def_insert(conn(), &under.rec, &id, &lineage, &when);
    EXPECT_EQ(rc, 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(lineage, 1);
    return rc == 0 ? id : -1;
  }
  void close_state(int64_t state) {
    SE_StateRecord rec{};
    memcpy(rec.marker, "StA", 4);
    rec.state_id = state;
    rec.closing_time = 1;
    int closing = 0;
    ASSERT_EQ(DB_sp_states_def_update(conn(), &rec, &closing), 0) << utf8(conn()->xerr.message);
    ASSERT_NE(closing, 0);
  }
  // The selection of PARCELS as state (of lineage 1) sees it.
  DB_StateSelect *as_of(int64_t state) {
    static const SE_WCHAR *const kColumns[] = {u"ID", u"NAME", u"CODE"};
    entry_ = DB_StateSelectTable{u"PARCELS", kParcelsId, u"ID", kColumns, 3, 0, u" v"};
    lineage_text_ = state == 1 ? u"0,1" : u"0,1,2";
    select_ = DB_StateSelect{};
    select_.filter_type = DB_FILTER_STANDARD;
    select_.source_state_id = state;
    select_.source_lineage_name = 1;
    select_.source_lineage_text = lineage_text_.c_str();
    select_.tables = &entry_;
    select_.table_count = 1;
    return &select_;
  }
  // Sets NAME of the rows of where in state; committed.
  void rename(int64_t state, const char16_t *where, std::u16string name) {
    DB_StreamRecord *s = stream();
    ASSERT_NE(s, nullptr);
    std::vector<SE_COLUMN_DEFW> defs = named_columns({u"NAME"});
    defs[0].qel_type = DB_COLTYPE_NSTRING;
    defs[0].size = 40;
    ASSERT_EQ(DB_stream_update_state_init(s, &versioned_, 1, defs.data(), where), 0)
        << utf8(s->extended_error.message);
    int16_t indicators[1] = {2};
    void *values[1] = {name.data()};
    ASSERT_EQ(DB_stream_execute_update_state(s, &versioned_, as_of(state), indicators, values, 0),
              0)
        << utf8(s->extended_error.message);
    ASSERT_EQ(db_transaction_commit(conn()), 0);
  }
  // Adds row id in state; committed.
  void insert(int64_t state, int32_t id, std::u16string name, int32_t code) {
    DB_StreamRecord *s = stream();
    ASSERT_NE(s, nullptr);
    const SE_WCHAR *names[] = {u"ID", u"NAME", u"CODE"};
    ASSERT_EQ(DB_stream_init_insert_table(s, u"PARCELS", &versioned_, state, 3, names, nullptr), 0)
        << utf8(s->extended_error.message);
    std::vector<SE_COLUMN_DEFW> defs = named_columns({u"ID", u"NAME", u"CODE"});
    for (SE_COLUMN_DEFW &d : defs) d.qel_type = DB_COLTYPE_INT32;
    defs[1].qel_type = DB_COLTYPE_NSTRING;
    defs[1].size = 40;
    ASSERT_EQ(DB_stream_init_array_insert(s, 3, defs.data(), 0), 0);
    int16_t indicators[3] = {2, 2, 2};
    void *values[3] = {&id, name.data(), &code};
    ASSERT_EQ(DB_stream_execute_insert_table(s, indicators, values, 0, 0), 0)
        << utf8(s->extended_error.message);
    ASSERT_EQ(db_transaction_commit(conn()), 0);
  }
  // Deletes row id in state; committed.
  void remove(int64_t state, int32_t id) {
    DB_StreamRecord *s = stream();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(DB_stream_delete_state_by_ids(s, &versioned_, &id, 1, as_of(state)), 0)
        << utf8(s->extended_error.message);
    ASSERT_EQ(db_transaction_commit(conn()), 0);
  }
  // Adds DOC to PARCELS as LONG RAW (the attribute binary storage of a
  // keyword of its own), so that the adds and history tables the library
  // makes later have it too.
  void add_doc() {
    ASSERT_NO_FATAL_FAILURE(dbtune(u"LONGRAW", u"ATTRIBUTE_BINARY", u"LONG RAW"));
    std::u16string keyword = u"LONGRAW";
    SE_Registration r = parcels();
    db_wcopy(r.config_keyword, 32, keyword.c_str());
    ASSERT_EQ(DB_table_add_column(conn(), u"PARCELS", &doc_def(), &r), 0)
        << utf8(conn()->xerr.message);
    ASSERT_EQ(q(u"SELECT data_type FROM user_tab_columns WHERE table_name = 'PARCELS' AND "
                u"column_name = 'DOC'"),
              "LONG RAW");
  }
  // The DBTUNE table (made on first use) with parameter name of keyword set
  // to value.
  void dbtune(std::u16string keyword, std::u16string name, std::u16string value) {
    if (q(u"SELECT COUNT(*) FROM user_tables WHERE table_name = 'DBTUNE'") == "0") {
      ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    }
    SE_DBTUNE_PARAM param{};
    std::copy(name.begin(), name.end(), param.name);
    param.config_string = value.data();
    SE_DBTUNE_KEYWORD_INFO info{};
    std::copy(keyword.begin(), keyword.end(), info.keyword);
    info.param_count = 1;
    info.params = &param;
    SE_DBTUNE_ERROR_INFO error{};
    ASSERT_EQ(DB_dbtune_insert(conn(), &info, 1, 1, &error), 0) << utf8(conn()->xerr.message);
  }
  // A nullable column record of the given type.
  static SE_COLUMN_DEFW nullable_column(const std::u16string &name, int32_t type) {
    SE_COLUMN_DEFW d = named_columns({name})[0];
    d.qel_type = type;
    d.nullable = 1;
    return d;
  }
  static const SE_COLUMN_DEFW &doc_def() {
    static const SE_COLUMN_DEFW def = nullable_column(u"DOC", DB_COLTYPE_BLOB);
    return def;
  }
  // Sets DOC of the rows of where in PARCELS before it is versioned;
  // committed.
  void set_base_doc(const char16_t *where, std::vector<unsigned char> doc) {
    DB_StreamRecord *s = stream();
    ASSERT_NE(s, nullptr);
    SE_Registration r = parcels();
    const SE_WCHAR *names[] = {u"DOC"};
    ASSERT_EQ(DB_stream_init_update_table(s, &r, u"PARCELS", 1, names, SES_wstrdup(where)), 0)
        << utf8(s->extended_error.message);
    SE_COLUMN_DEFW def = doc_def();
    ASSERT_EQ(DB_stream_init_update_buffer(s, 1, &def), 0) << utf8(s->extended_error.message);
    DB_LobValue value{int32_t(doc.size()), 0, doc.data()};
    int16_t indicators[1] = {2};
    void *values[1] = {&value};
    ASSERT_EQ(DB_stream_execute_update_table(s, indicators, values, 0), 0)
        << utf8(s->extended_error.message);
    ASSERT_EQ(db_transaction_commit(conn()), 0);
  }
  // Sets DOC of the rows of where in state through the versioned update;
  // committed.
  void set_doc(int64_t state, const char16_t *where, std::vector<unsigned char> doc) {
    DB_StreamRecord *s = stream();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(DB_stream_update_state_init(s, &versioned_, 1, &doc_def(), where), 0)
        << utf8(s->extended_error.message);
    DB_LobValue value{int32_t(doc.size()), 0, doc.data()};
    int16_t indicators[1] = {2};
    void *values[1] = {&value};
    ASSERT_EQ(DB_stream_execute_update_state(s, &versioned_, as_of(state), indicators, values, 0),
              0)
        << utf8(s->extended_error.message);
    ASSERT_EQ(db_transaction_commit(conn()), 0);
  }
  // The lineage-1 states after low up to high, with suffix c.
  DB_ListSubquery range(char c, int64_t low, int64_t high) {
    texts_.push_back(lineage_range(c));
    DB_ListSubquery q{};
    q.suffix = c;
    q.text = texts_.back().data();
    q.lineage_name = 1;
    q.state_id = high;
    q.start_id = low;
    return q;
  }
  // One pass over the states after low up to high at the given time.
  int pass(int64_t low, int64_t high, int64_t when) {
    DB_ListSubquery q[3] = {range('1', low, high), range('2', low, high), range('3', low, high)};
    return DB_registered_table_archive_table(conn(), &archiving_, when, q);
  }
  std::string open_rows() {
    return list(
        u"SELECT id || '=' || name FROM parcels_h WHERE h_to = TO_DATE('9999-12-31 "
        u"23:59:59','YYYY-MM-DD HH24:MI:SS') ORDER BY id");
  }
  std::string closed_rows() {
    return list(
        u"SELECT id || '=' || name FROM parcels_h WHERE h_to < TO_DATE('9999-12-31 "
        u"23:59:59','YYYY-MM-DD HH24:MI:SS') ORDER BY id, h_to");
  }
  SE_Registration versioned_{}, archiving_{}, history_{};
  int32_t extra_flags_ = 0;
  SE_ArchiveInfo info_{};
  std::vector<DB_StreamRecord *> streams_;
  DB_StateSelectTable entry_{};
  DB_StateSelect select_{};
  std::u16string lineage_text_;
  std::vector<SE_COLUMN_DEFW> columns_;
  std::deque<std::u16string> texts_;  // elements stay where they are
};

TEST_F(HistoryFill, InitialisesFromAStateWithSequenceIndexesAndArchivesRow) {
  // A first attempt, cut short, leaves no archives row; the next one
  // starts the row ids at 1 again. Rows are copied and committed in
  // chunks of the auto-commit threshold: here one object each.
  run(u"CREATE SEQUENCE r2 START WITH 50");
  conn()->host_block.autocommit_threshold = 1;
  ASSERT_EQ(DB_archive_init_history(conn(), 3, columns_.data(), &archiving_, &history_, &info_, 1),
            0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(open_rows(), "1=p1,2=p2b,4=p4") << "the rows state 1 sees";
  EXPECT_EQ(list(u"SELECT hid FROM parcels_h ORDER BY hid"), "1,2,3");
  EXPECT_EQ(list(u"SELECT index_name FROM user_indexes WHERE table_name = 'PARCELS_H' ORDER BY "
                 u"index_name"),
            "H2_PARCELS_CODE_UK,H2_QEL_ROWID_IDX,R2_QEL_ROWID_UK,R2_QEL_TODATE")
      << "its own indexes and the archiving table's";
  SE_ArchiveInfo read{};
  ASSERT_EQ(DB_archive_get_info(conn(), kParcelsId, -1, &read), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(utf8(read.to_date_column), "H_TO");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels_h WHERE h_from > SYSDATE - 1"), "3")
      << "archived at the database's time";

  // An earlier archive date is the moment; a later one is not.
  run(u"DELETE FROM parcels_h");
  info_.archive_date = 1300000000;
  ASSERT_EQ(DB_archive_init_history(conn(), 3, columns_.data(), &archiving_, &history_, &info_, 0),
            0)
      << utf8(conn()->xerr.message) << " (the archives row exists: still 0)";
  EXPECT_EQ(open_rows(), "1=p1,2=p2,3=p3") << "the base state";
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels_h WHERE h_from < TO_DATE('2012','YYYY')"), "3");
  EXPECT_EQ(list(u"SELECT hid FROM parcels_h ORDER BY hid"), "1,2,3");
}

// The history's sequence and indexes are DDL and its rows are committed in
// chunks: inside the host's user transaction the initialisation is
// refused before any change and the host's own row stays its to roll
// back; outside one it runs.
TEST_F(HistoryFill, InsideAUserTransactionNothingIsInitialised) {
  const auto history = [&] {
    return q(u"SELECT COUNT(*) FROM parcels_h") + "/" +
           list(u"SELECT index_name FROM user_indexes WHERE table_name = 'PARCELS_H' ORDER BY 1");
  };
  const std::string before = history();
  run(u"CREATE TABLE init_host (id INTEGER)");
  ASSERT_EQ(DB_trans_user_start(conn()), 0);
  dbtest::exec(conn(), u"INSERT INTO init_host VALUES (1)");
  EXPECT_EQ(DB_archive_init_history(conn(), 3, columns_.data(), &archiving_, &history_, &info_, 1),
            SE_LOG_TABLES_FAILED);
  EXPECT_EQ(db_is_user_trans(conn()), 1);
  EXPECT_EQ(history(), before);
  ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM init_host"), "0");
  ASSERT_EQ(DB_archive_init_history(conn(), 3, columns_.data(), &archiving_, &history_, &info_, 1),
            0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(open_rows(), "1=p1,2=p2b,4=p4");
}

// An archive date after the database's time is not the moment: the rows
// are archived at the database's time. An archiving table that is not
// there cannot be described: -51 with the server's error recorded, and
// nothing is copied.
TEST_F(HistoryFill, ALaterArchiveDateAndAMissingArchivingTable) {
  info_.archive_date = 4102444800;  // 2100-01-01
  ASSERT_EQ(DB_archive_init_history(conn(), 3, columns_.data(), &archiving_, &history_, &info_, 1),
            0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(
      q(u"SELECT COUNT(*) FROM parcels_h WHERE h_from > SYSDATE - 1 AND h_from < SYSDATE + 1"), "3")
      << "archived at the database's time";
  SE_ArchiveInfo read{};
  ASSERT_EQ(DB_archive_get_info(conn(), kParcelsId, -1, &read), 0) << utf8(conn()->xerr.message);
  EXPECT_LT(read.archive_date, int64_t(4102444800)) << "the moment kept is the database's";

  run(u"DELETE FROM parcels_h");
  SE_Registration gone = archiving_;
  db_wcopy(gone.table_name, DB_TABLE_NAME_UNITS, u"PARCELS_GONE");
  conn()->xerr = DB_ExtendedErrorRecord{};
  EXPECT_EQ(DB_archive_init_history(conn(), 3, columns_.data(), &gone, &history_, &info_, 1),
            SE_DB_IO_ERROR);
  EXPECT_EQ(conn()->xerr.dbms_error, 942);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels_h"), "0");
}

// Each chunk of the copy commits on its own: when a later object's row is
// refused, the history keeps the rows of the chunks before it (no single
// transaction holds the whole copy), and the pair stays uncatalogued. A
// chunk that spans every object keeps nothing.
TEST_F(HistoryFill, EachChunkOfTheCopyCommitsOnItsOwn) {
  run(u"ALTER TABLE parcels_h ADD CONSTRAINT parcels_h_no4 CHECK (id <> 4)");
  for (int32_t chunk : {1000, 1}) {
    SCOPED_TRACE(chunk);
    conn()->host_block.autocommit_threshold = chunk;
    EXPECT_EQ(
        DB_archive_init_history(conn(), 3, columns_.data(), &archiving_, &history_, &info_, 1),
        SE_DB_IO_ERROR);
    ASSERT_EQ(db_transaction_rollback(conn()), 0);
    EXPECT_EQ(list(u"SELECT id FROM parcels_h ORDER BY id"), chunk == 1 ? "1,2" : "")
        << "the chunks before object 4";
    SE_ArchiveInfo read{};
    EXPECT_NE(DB_archive_get_info(conn(), kParcelsId, -1, &read), 0) << "no archives row";
  }
}

// A value longer than a fetch slot.
std::vector<unsigned char> big_doc() {
  std::vector<unsigned char> big(70000);
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<unsigned char>(i % 253);
  return big;
}

// PARCELS with a LONG RAW column DOC, row 1's value a long one.
class LongRawHistory : public HistoryFill {
 protected:
  void before_versioning() override {
    ASSERT_NO_FATAL_FAILURE(add_doc());
    ASSERT_NO_FATAL_FAILURE(set_base_doc(u"ID = 1", big_doc()));
  }
};

// A table with a LONG RAW column is filled through the client: each row
// the state sees, from the table or its adds table, with its long value
// whole (one longer than a fetch slot read again by its object id).
TEST_F(LongRawHistory, RowsFilledThroughTheClient) {
  ASSERT_NO_FATAL_FAILURE(set_doc(1, u"ID = 2", {5, 6, 7}));
  std::vector<SE_COLUMN_DEFW> columns = named_columns({u"ID", u"NAME", u"CODE", u"DOC"});
  ASSERT_EQ(DB_archive_init_history(conn(), 4, columns.data(), &archiving_, &history_, &info_, 1),
            0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(open_rows(), "1=p1,2=p2b,4=p4");
  EXPECT_EQ(list(u"SELECT h.id FROM parcels_h h, parcels p WHERE h.id = p.id AND h.doc = p.doc"),
            "1");
  EXPECT_EQ(list(u"SELECT h.id FROM parcels_h h, a1 a WHERE h.id = a.id AND h.doc = a.doc"), "2");
  EXPECT_EQ(q(u"SELECT COUNT(DISTINCT hid) FROM parcels_h WHERE hid > 0"), "3");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_indexes WHERE index_name = 'R2_QEL_TODATE'"), "1");
  SE_ArchiveInfo read{};
  EXPECT_EQ(DB_archive_get_info(conn(), kParcelsId, -1, &read), 0) << "catalogued";
}

// Several fetches' worth of base rows with LONG RAW values: one longer
// than 64 KB (beyond a 16-bit length), a NULL, and values whose lengths
// differ from one another.
class LongRawFetches : public HistoryFill {
 protected:
  static constexpr int kFirst = 10, kRows = 250, kNullRow = 20, kBigRow = 137;
  void before_versioning() override {
    ASSERT_NO_FATAL_FAILURE(add_doc());
    DB_StreamRecord *s = stream();
    ASSERT_NE(s, nullptr);
    SE_Registration r = parcels();
    const SE_WCHAR *names[] = {u"ID", u"NAME", u"CODE", u"DOC"};
    ASSERT_EQ(DB_stream_init_insert_table(s, u"PARCELS", &r, 0, 4, names, nullptr), 0)
        << utf8(s->extended_error.message);
    std::vector<SE_COLUMN_DEFW> defs = named_columns({u"ID", u"NAME", u"CODE"});
    for (SE_COLUMN_DEFW &d : defs) d.qel_type = DB_COLTYPE_INT32;
    defs[1].qel_type = DB_COLTYPE_NSTRING;
    defs[1].size = 40;
    defs.push_back(doc_def());
    ASSERT_EQ(DB_stream_init_array_insert(s, 4, defs.data(), 0), 0);
    for (int32_t id = kFirst; id < kFirst + kRows; id++) {
      std::u16string name = u"n" + u16(std::to_string(id));
      int32_t code = 1000 + id;
      std::vector<unsigned char> doc(id == kBigRow ? 90001 : size_t(1 + (id * 37) % 700));
      for (size_t i = 0; i < doc.size(); i++)
        doc[i] = static_cast<unsigned char>((i * 7 + id) % 256);
      DB_LobValue value{int32_t(doc.size()), 0, doc.data()};
      int16_t indicators[4] = {2, 2, 2, int16_t(id == kNullRow ? 1 : 2)};
      void *values[4] = {&id, name.data(), &code, &value};
      ASSERT_EQ(DB_stream_execute_insert_table(s, indicators, values, 0, 0), 0)
          << utf8(s->extended_error.message);
    }
    ASSERT_EQ(db_transaction_commit(conn()), 0);
  }
};

// Each fetch is inserted as one array: every value arrives whole and with
// its own row, the adds table's long value of the state too.
TEST_F(LongRawFetches, FillCarriesEveryByteAcrossFetches) {
  ASSERT_EQ(q(u"SELECT COUNT(*) || '/' || COUNT(doc) FROM parcels"), "253/249");
  ASSERT_NO_FATAL_FAILURE(set_doc(1, u"ID = 2", big_doc()));
  std::vector<SE_COLUMN_DEFW> columns = named_columns({u"ID", u"NAME", u"CODE", u"DOC"});
  ASSERT_EQ(DB_archive_init_history(conn(), 4, columns.data(), &archiving_, &history_, &info_, 1),
            0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(q(u"SELECT COUNT(*) || '/' || COUNT(DISTINCT hid) || '/' || MIN(hid) || '/' || "
              u"MAX(hid) FROM parcels_h"),
            "253/253/1/253")
      << "every row the state sees once, each with its own row id";
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels_h h, parcels p WHERE h.id = p.id AND h.name = p.name "
              u"AND h.code = p.code AND h.doc = p.doc AND h.id >= 10"),
            "249")
      << "every value byte for byte, in its own row";
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels_h WHERE id = 20 AND doc IS NULL"), "1");
  EXPECT_EQ(list(u"SELECT h.id FROM parcels_h h, a1 a WHERE h.id = a.id AND h.doc = a.doc AND "
                 u"a.qel_state_id = 1"),
            "2")
      << "the adds table's long value of the state";
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels_h WHERE h_to = TO_DATE('9999-12-31 "
              u"23:59:59','YYYY-MM-DD HH24:MI:SS') AND h_from IS NOT NULL"),
            "253");
}

// Runs sql, one or more statements, as the superuser on database db;
// the first value of the last result ("" when none), or a failure.
std::string S_exec_on(const std::string &db, const std::string &sql) {
  std::string info = qeltest::super_conninfo();
  info = info.substr(0, info.rfind("dbname=")) + "dbname=" + db;
  PGconn *c = PQconnectdb(info.c_str());
  std::string out;
  if (PQstatus(c) != CONNECTION_OK) {
    ADD_FAILURE() << PQerrorMessage(c);
  } else {
    PGresult *r = PQexec(c, sql.c_str());
    ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK)
      ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r);
    else if (st == PGRES_TUPLES_OK && PQntuples(r) > 0)
      out = PQgetvalue(r, 0, 0);
    PQclear(r);
  }
  PQfinish(c);
  return out;
}

// Spare history row ids wait in a pipe named after the registration id.
// Another database of the same server holding a table of that id (another
// repository) has a pipe of the same name: it must neither take this
// database's spare ids nor hand it its own, which here would be ids the
// history already holds.
TEST_F(LongRawHistory, PassesTakeSpareRowIdsOfTheirOwnDatabaseOnly) {
  std::vector<SE_COLUMN_DEFW> columns = named_columns({u"ID", u"NAME", u"CODE", u"DOC"});
  ASSERT_EQ(DB_archive_init_history(conn(), 4, columns.data(), &archiving_, &history_, &info_, 0),
            0)
      << utf8(conn()->xerr.message);
  ASSERT_EQ(list(u"SELECT hid FROM parcels_h ORDER BY hid"), "1,2,3");
  const std::string other = qeltest::database_name() + "_b";
  S_exec_on("postgres", "DROP DATABASE IF EXISTS " + other + " WITH (FORCE)");
  S_exec_on("postgres", "CREATE DATABASE " + other + " TEMPLATE " +
                            (getenv("QEL_PGTEMPLATE") ? getenv("QEL_PGTEMPLATE") : "qel_template"));
  const std::string pipe = "'Korvex_IdPipe" + std::to_string(kHistoryId) + "'";
  // The other database empties its pipe, then leaves ids 1-100 there.
  std::string taken = S_exec_on(
      other, "DO $$ BEGIN WHILE \"SYS\".\"DBMS_PIPE.RECEIVE_MESSAGE\"(" + pipe +
                 ", 0) = 0 LOOP END LOOP; END $$; CALL \"SYS\".\"DBMS_PIPE.RESET_BUFFER\"(); "
                 "CALL \"SYS\".\"DBMS_PIPE.PACK_MESSAGE\"(1::numeric); CALL "
                 "\"SYS\".\"DBMS_PIPE.PACK_MESSAGE\"(100::numeric); SELECT "
                 "\"SYS\".\"DBMS_PIPE.SEND_MESSAGE\"(" +
                 pipe + ", 0)");
  EXPECT_EQ(taken, "0") << "the other database's send";
  int rc = pass(0, 1, 1700000000);
  EXPECT_EQ(rc, 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(open_rows(), "1=p1,2=p2b,4=p4") << "a history row for each archived edit";
  EXPECT_EQ(closed_rows(), "2=p2,3=p3");
  EXPECT_EQ(q(u"SELECT COUNT(*) - COUNT(DISTINCT hid) FROM parcels_h"), "0");
  // The other database's ids are still its own.
  EXPECT_EQ(S_exec_on(other, "SELECT \"SYS\".\"DBMS_PIPE.RECEIVE_MESSAGE\"(" + pipe + ", 0)"), "0");
  S_exec_on("postgres", "DROP DATABASE IF EXISTS " + other + " WITH (FORCE)");
}

TEST_F(HistoryFill, ArchivePassesMoveExactlyTheEditsOfTheirStates) {
  ASSERT_EQ(DB_archive_init_history(conn(), 3, columns_.data(), &archiving_, &history_, &info_, 0),
            0)
      << utf8(conn()->xerr.message);
  ASSERT_EQ(open_rows(), "1=p1,2=p2,3=p3");
  const int64_t t1 = 1700000000, t2 = 1700086400;
  ASSERT_EQ(pass(0, 1, t1), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(open_rows(), "1=p1,2=p2b,4=p4");
  EXPECT_EQ(closed_rows(), "2=p2,3=p3") << "2 updated, 3 deleted in state 1";
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels_h WHERE h_from = h_to"), "0");
  ASSERT_EQ(pass(1, 2, t2), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(open_rows(), "1=p1,2=p2b,4=p4c");
  EXPECT_EQ(closed_rows(), "2=p2,3=p3,4=p4");
  EXPECT_EQ(list(u"SELECT hid FROM parcels_h ORDER BY hid"), "1,2,3,4,5,6");
  // The closed version of 4 lived from the first pass to the second.
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels_h WHERE id = 4 AND h_to > h_from AND h_to < "
              u"TO_DATE('9999','YYYY')"),
            "1");
}

// A column added to the archiving table after its history's first fill
// comes behind the history's date and row-id columns: the pass writes the
// columns before the dates, its moment, the open-ended date and a new row
// id, then the columns after them, each in its place.
TEST_F(HistoryFill, AColumnAddedAfterTheFirstFillTravelsBehindTheDates) {
  ASSERT_EQ(DB_archive_init_history(conn(), 3, columns_.data(), &archiving_, &history_, &info_, 0),
            0)
      << utf8(conn()->xerr.message);
  SE_COLUMN_DEFW note = nullable_column(u"NOTE", DB_COLTYPE_NSTRING);
  note.size = 20;
  // The host's registration lookup, through which the column finds the
  // history table's registration.
  static DB_ConnectionRecord *lookup_conn;
  lookup_conn = conn();
  conn()->host_block.host_registration_cb = [](void *, const SE_WCHAR *name, SE_Registration *out) {
    return DBS_registration_get_by_name(lookup_conn, name, out);
  };
  const int added = DB_registered_table_add_column(conn(), &archiving_, &note);
  conn()->host_block.host_registration_cb = nullptr;
  ASSERT_EQ(added, 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(list(u"SELECT column_name FROM user_tab_columns WHERE table_name = 'PARCELS_H' ORDER "
                 u"BY column_id"),
            "ID,NAME,CODE,H_FROM,H_TO,HID,NOTE");
  run(u"UPDATE a1 SET note = 'n' || id || '.' || qel_state_id");
  ASSERT_EQ(pass(0, 1, 1700000000), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT id || '=' || name || ':' || NVL(note, '-') FROM parcels_h WHERE h_to = "
                 u"TO_DATE('9999-12-31 23:59:59','YYYY-MM-DD HH24:MI:SS') ORDER BY id"),
            "1=p1:-,2=p2b:n2.1,4=p4:n4.1");
  EXPECT_EQ(list(u"SELECT hid FROM parcels_h ORDER BY hid"), "1,2,3,4,5");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels_h WHERE id IN (2, 4) AND note IS NOT NULL AND h_from "
              u"< h_to"),
            "2");
}

// The subquery of the states whose deletions close history rows may be a
// list of states, whose bounds are named :high_id and :low_id.
TEST_F(HistoryFill, AStateListNamesTheStatesWhoseDeletionsCloseRows) {
  ASSERT_EQ(DB_archive_init_history(conn(), 3, columns_.data(), &archiving_, &history_, &info_, 0),
            0)
      << utf8(conn()->xerr.message);
  const int64_t states[] = {1};
  DB_ListSubquery q[3] = {range('1', 0, 1), range('2', 0, 1), {}};
  q[2].suffix = '3';
  ASSERT_EQ(DB_state_list_subquery(conn(), states, 1, 1, &q[2]), 0) << utf8(conn()->xerr.message);
  ASSERT_NE(q[2].text, nullptr);
  int rc = DB_registered_table_archive_table(conn(), &archiving_, 1700000000, q);
  free(q[2].text);
  ASSERT_EQ(rc, 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(open_rows(), "1=p1,2=p2b,4=p4");
  EXPECT_EQ(closed_rows(), "2=p2,3=p3") << "2 updated, 3 deleted in state 1";
}

// The pass binds each subquery's placeholders by their place in its text
// (lineage name, state id, start id), whatever the host named them: a third
// subquery written with the first one's names keeps its own values and
// leaves the first one's alone. Here the third names no state, so the
// deletion of 3 in state 1 closes nothing while the versions state 1 added
// are archived.
TEST_F(HistoryFill, EachSubqueryBindsItsOwnValuesWhateverItsPlaceholdersAreNamed) {
  ASSERT_EQ(DB_archive_init_history(conn(), 3, columns_.data(), &archiving_, &history_, &info_, 0),
            0)
      << utf8(conn()->xerr.message);
  DB_ListSubquery q[3] = {range('1', 0, 1), range('2', 0, 1), range('1', 1, 1)};
  ASSERT_EQ(DB_registered_table_archive_table(conn(), &archiving_, 1700000000, q), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(open_rows(), "1=p1,2=p2b,3=p3,4=p4");
  EXPECT_EQ(closed_rows(), "2=p2") << "2 updated; 3 deleted in no state of the third";
}

TEST_F(HistoryFill, TruncatingTheEditsClosesTheOpenHistoryRows) {
  ASSERT_EQ(DB_archive_init_history(conn(), 3, columns_.data(), &archiving_, &history_, &info_, 1),
            0)
      << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_registered_table_truncate(conn(), &archiving_), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM a1") + q(u"SELECT COUNT(*) FROM d1"), "00");
  EXPECT_EQ(open_rows(), "");
  EXPECT_EQ(closed_rows(), "1=p1,2=p2b,4=p4");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels_h WHERE h_to > SYSDATE - 1"), "3") << "closed now";
}

// The history table of the host's archive record reaches SQL as a name
// only: text holding more than a name (an alias, another statement) is
// refused and closes no history row.
SE_ArchiveInfo g_record;
int S_host_record(void *, const SE_WCHAR *, int32_t, SE_ArchiveInfo *info) {
  *info = g_record;
  return 0;
}

TEST_F(HistoryFill, TheHistoryTableOfTheHostsRecordIsANameNotStatementText) {
  ASSERT_EQ(DB_archive_init_history(conn(), 3, columns_.data(), &archiving_, &history_, &info_, 1),
            0)
      << utf8(conn()->xerr.message);
  for (const char16_t *text :
       {u".PARCELS_H h", u".PARCELS_H SET name = 'x' WHERE :b1 IS NOT NULL OR 1 = 1 --"}) {
    SCOPED_TRACE(utf8(text));
    g_record = info_;
    db_wcopy(g_record.history_table, DB_ARCHIVE_TABLE_UNITS, (owner() + text).c_str());
    conn()->host_block.host_archive_info_cb = S_host_record;
    EXPECT_NE(DB_registered_table_truncate(conn(), &archiving_), 0);
    conn()->host_block.host_archive_info_cb = nullptr;
    EXPECT_EQ(open_rows(), "1=p1,2=p2b,4=p4");
  }
}

// PARCELS with the BLOB raster column RASTER (raster column 1), its base
// rows holding rasters 100-300, written through the library; state 1 gives
// row 2 raster 210 and row 4 raster 400, state 2 row 4 raster 410, through
// the versioned update. Each raster has one band (its id + 1).
class RasterHistory : public HistoryFill {
 protected:
  void before_versioning() override {
    ASSERT_NO_FATAL_FAILURE(dbtune(u"DEFAULTS", u"RASTER_STORAGE", u"BLOB"));
    ASSERT_EQ(DB_instance_rascol_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    static const char *const kPackages[] = {"layers_util", "rastercolumns_util", nullptr};
    repotest::load_packages(owner(), kPackages);
    extra_flags_ = DB_REG_HAS_RASTER;
    SE_Registration r = parcels();
    r.object_flags |= extra_flags_;
    ASSERT_EQ(DB_sp_registry_def_update(conn(), &r), 0) << utf8(conn()->xerr.message);
    ASSERT_NO_FATAL_FAILURE(raster_column(r));
    for (int32_t raster : {100, 200, 300, 210, 400, 410}) {
      SE_RasterRecord rec{};
      rec.raster_id = raster;
      rec.rastercolumn_id = kParcelsId;
      ASSERT_EQ(DB_raster_def_insert(conn(), &rec), 0) << utf8(conn()->xerr.message);
      SE_RasterBandRecord b{};
      b.rasterband_id = raster + 1;
      b.raster_id = raster;
      b.sequence_nbr = 1;
      b.rastercolumn_id = kParcelsId;
      ASSERT_EQ(DB_rasterband_def_insert(conn(), &b), 0) << utf8(conn()->xerr.message);
    }
    for (int32_t id : {1, 2, 3}) {
      DB_StreamRecord *s = stream();
      ASSERT_NE(s, nullptr);
      const SE_WCHAR *names[] = {u"RASTER"};
      std::u16string where = u"ID = " + u16(std::to_string(id));
      ASSERT_EQ(
          DB_stream_init_update_table(s, &r, u"PARCELS", 1, names, SES_wstrdup(where.c_str())), 0)
          << utf8(s->extended_error.message);
      SE_COLUMN_DEFW def = raster_def();
      ASSERT_EQ(DB_stream_init_update_buffer(s, 1, &def), 0) << utf8(s->extended_error.message);
      SE_RasterAttrRecord value{};
      value.raster_id = id * 100;
      int16_t indicators[1] = {2};
      void *values[1] = {&value};
      ASSERT_EQ(DB_stream_execute_update_table(s, indicators, values, 0), 0)
          << utf8(s->extended_error.message);
      ASSERT_EQ(db_transaction_commit(conn()), 0);
    }
  }
  // Row 2 is named by its row id, rows 4 by where clauses (one on another
  // column than the row id).
  void edit_state(int64_t state) override {
    if (state == 1) {
      ASSERT_NO_FATAL_FAILURE(set_raster(1, 2, 210));
      ASSERT_NO_FATAL_FAILURE(set_raster(1, 4, 400, u"ID = 4"));
    } else {
      ASSERT_NO_FATAL_FAILURE(set_raster(2, 4, 410, u"NAME = 'p4c'"));
    }
  }
  // The raster column record of reg's RASTER (its id the registration's),
  // catalogued with its storage tables, column, index and trigger.
  void raster_column(const SE_Registration &reg) {
    SE_RasterColumnRecord r{};
    r.rastercolumn_id = reg.registration_id;
    r.base_rastercolumn_id = r.rastercolumn_id;
    db_wcopy(r.owner, DB_OWNER_NAME_UNITS, owner().c_str());
    db_wcopy(r.table_name, DB_TABLE_NAME_UNITS, reg.table_name);
    db_wcopy(r.column_name, DB_COLUMN_NAME_UNITS, u"RASTER");
    r.minimum_id = 1;
    r.rastercolumn_mask = kind_ << 16;
    ASSERT_EQ(DB_rastercolumn_verify_table(conn(), &r), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), &r), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_rastercolumn_create_tables(conn(), &r), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_rastercolumn_alter_user_table(conn(), &r, &reg), 0) << utf8(conn()->xerr.message);
  }
  static const SE_COLUMN_DEFW &raster_def() {
    static const SE_COLUMN_DEFW def = nullable_column(u"RASTER", DB_COLTYPE_RASTER);
    return def;
  }
  // The host's registration lookup while a raster stream is set up:
  // PARCELS as versioned_ registers it.
  static int registration_of(void *, const SE_WCHAR *, SE_Registration *out) {
    *out = registered_;
    return 0;
  }
  // A stream set up for the raster column of PARCELS (privilege 4: UPDATE).
  DB_StreamRecord *raster_stream() {
    DB_StreamSettings settings{};
    settings.array_size = 10;
    settings.attribute_buffer_size = 65536;
    settings.points_buffer_size = 1 << 16;
    settings.setting_10 = 100000;
    DB_StreamRecord *s = nullptr;
    EXPECT_EQ(DB_stream_init(&s, conn(), nullptr, &settings), 0);
    if (!s) return nullptr;
    streams_.push_back(s);
    registered_ = versioned_;
    conn()->host_block.host_registration_cb = &registration_of;
    std::u16string table = owner() + u".PARCELS";
    SE_WCHAR id[] = u"ID", raster[] = u"RASTER";
    SE_WCHAR *columns[] = {id, raster};
    SE_WCHAR *tables[] = {table.data()};
    EXPECT_EQ(db_raster_column_init(s, 2, columns, 1, tables, 4), 0) << utf8(conn()->xerr.message);
    return s;
  }
  // Gives row id the raster in state through the versioned update, by row
  // id or by where when one is given, then reads back the raster id the
  // row has as the state sees it; committed.
  void set_raster(int64_t state, int32_t id, int32_t raster, const char16_t *where = nullptr) {
    DB_StreamRecord *s = raster_stream();
    ASSERT_NE(s, nullptr);
    SE_COLUMN_DEFW defs[2] = {raster_def(), named_columns({u"ID"})[0]};
    defs[1].qel_type = DB_COLTYPE_INT32;
    ASSERT_EQ(where ? DB_stream_update_state_init(s, &versioned_, 1, defs, where)
                    : DB_stream_update_row_state_init(s, &versioned_, 2, defs),
              0)
        << utf8(s->extended_error.message);
    SE_RasterAttrRecord value{};
    value.raster_id = raster;
    int32_t row_id = id;
    int16_t indicators[2] = {2, 2};
    void *values[2] = {&value, &row_id};
    ASSERT_EQ(DB_stream_execute_update_state(s, &versioned_, as_of(state), indicators, values, 0),
              0)
        << utf8(s->extended_error.message);
    ASSERT_EQ(db_transaction_commit(conn()), 0);
    STREAM_ROW row{2, defs, values, indicators};
    int32_t read = 0, bands = 0;
    SE_RasterBandRecord *band_list = nullptr;
    ASSERT_EQ(DB_stream_query_raster_id(s, &versioned_, as_of(state), u"RASTER", &row, 1, &read,
                                        &bands, &band_list),
              0)
        << utf8(s->extended_error.message);
    free(band_list);
    written_[{state, id}] = read;
    conn()->host_block.host_registration_cb = nullptr;  // the other tables are the registry's
  }
  // The raster id row id took in state.
  int32_t written(int64_t state, int32_t id) { return written_[{state, id}]; }
  // Raster ids in ascending order, joined with ",".
  static std::string ascending(std::vector<int32_t> ids) {
    std::sort(ids.begin(), ids.end());
    std::string out;
    for (int32_t id : ids) out += (out.empty() ? "" : ",") + std::to_string(id);
    return out;
  }
  std::map<std::pair<int64_t, int32_t>, int32_t> written_;
  int32_t kind_ = DB_RASTER_KIND_BLOB;  // the storage kind of the raster columns made
  static SE_Registration registered_;
};

SE_Registration RasterHistory::registered_{};

// The rasters of the archived rows go into the history table's raster
// tables ahead of the rows that name them: the fill copies those of the
// rows its state sees, each pass those of the rows its states added, and
// the history table keeps a raster index of its own, not the archiving
// table's unique one.
TEST_F(RasterHistory, RastersFollowTheArchivedRows) {
  ASSERT_NO_FATAL_FAILURE(raster_column(history_));
  columns_ = named_columns({u"ID", u"NAME", u"CODE", u"RASTER"});
  ASSERT_EQ(DB_archive_init_history(conn(), 4, columns_.data(), &archiving_, &history_, &info_, 0),
            0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT raster_id FROM qel_ras_2 ORDER BY 1"), "100,200,300");
  EXPECT_EQ(list(u"SELECT rasterband_id FROM qel_bnd_2 ORDER BY 1"), "101,201,301");
  EXPECT_EQ(list(u"SELECT id || '=' || raster FROM parcels_h ORDER BY id"), "1=100,2=200,3=300");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_indexes WHERE table_name = 'PARCELS_H' AND "
              u"uniqueness = 'UNIQUE' AND index_name LIKE '%RIX%'"),
            "0");
  ASSERT_EQ(pass(0, 1, 1700000000), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT id || '=' || raster FROM parcels_h WHERE id IN (2, 4) AND h_to = "
                 u"TO_DATE('9999-12-31 23:59:59','YYYY-MM-DD HH24:MI:SS') ORDER BY id"),
            "2=" + std::to_string(written(1, 2)) + ",4=" + std::to_string(written(1, 4)));
  EXPECT_EQ(list(u"SELECT raster_id FROM qel_ras_2 ORDER BY 1"),
            ascending({100, 200, 300, written(1, 2), written(1, 4)}));
  ASSERT_EQ(pass(1, 2, 1700086400), 0) << utf8(conn()->xerr.message);
  const std::string all = ascending({100, 200, 300, written(1, 2), written(1, 4), written(2, 4)});
  EXPECT_EQ(list(u"SELECT raster_id FROM qel_ras_2 ORDER BY 1"), all);
  EXPECT_EQ(list(u"SELECT DISTINCT raster FROM parcels_h ORDER BY 1"), all);
  EXPECT_EQ(list(u"SELECT rasterband_id FROM qel_bnd_2 ORDER BY 1"),
            list(u"SELECT rasterband_id FROM qel_bnd_1 WHERE raster_id IN (SELECT raster FROM "
                 u"parcels_h) ORDER BY 1"))
      << "each copied raster with its band";
}

// PARCELS with a raster column of the object storage kind Kind: rows 1-3
// hold rasters 100, 200 and 300 of one band with one tile each, written
// through the library before the table is versioned.
template <int32_t Kind>
class ObjectRasterHistory : public RasterHistory {
 protected:
  bool geo() const { return kind_ == DB_RASTER_KIND_GEORASTER; }
  // The tile of a raster: bytes that tell it apart.
  static std::string tile(int32_t raster) {
    std::string t(16, '\0');
    for (size_t i = 0; i < t.size(); i++) t[i] = char(raster / 100 * 40 + int(i));
    return t;
  }
  static std::string hex(const std::string &bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) out += {kDigits[c >> 4], kDigits[c & 15]};
    return out;
  }
  void before_versioning() override {
    kind_ = Kind;
    if (!geo()) {
      std::string why;
      ASSERT_TRUE(rastertest::install_st_raster(&why)) << why;
    }
    ASSERT_NO_FATAL_FAILURE(dbtune(u"DEFAULTS", u"RASTER_STORAGE", u"BLOB"));
    ASSERT_EQ(DB_instance_rascol_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    static const char *const kPackages[] = {"layers_util", "rastercolumns_util", nullptr};
    repotest::load_packages(owner(), kPackages);
    extra_flags_ = DB_REG_HAS_RASTER;
    SE_Registration r = parcels();
    r.object_flags |= extra_flags_;
    ASSERT_EQ(DB_sp_registry_def_update(conn(), &r), 0) << utf8(conn()->xerr.message);
    ASSERT_NO_FATAL_FAILURE(raster_column(r));
    for (int32_t id : {1, 2, 3}) ASSERT_NO_FATAL_FAILURE(write(r, id));
  }
  // The states edit the other columns only.
  void edit_state(int64_t) override {}
  // Row id's raster id * 100 with its band and tile, through an update
  // stream; committed.
  void write(const SE_Registration &r, int32_t id) {
    DB_StreamRecord *s = raster_stream();
    ASSERT_NE(s, nullptr);
    registered_ = r;  // the table is not versioned yet
    const SE_WCHAR *names[] = {u"RASTER"};
    std::u16string where = u"ID = " + u16(std::to_string(id));
    ASSERT_EQ(DB_stream_init_update_table(s, &r, u"PARCELS", 1, names, SES_wstrdup(where.c_str())),
              0)
        << utf8(s->extended_error.message);
    SE_COLUMN_DEFW def = raster_def();
    ASSERT_EQ(DB_stream_init_update_buffer(s, 1, &def), 0) << utf8(s->extended_error.message);
    SE_RasterBandRecord band{};
    band.rasterband_id = band_id(id * 100);
    band.sequence_nbr = 1;
    band.raster_id = id * 100;
    band.rastercolumn_id = kParcelsId;
    band.band_types = 64 << 16;
    band.band_width = band.band_height = band.block_width = band.block_height = 4;
    band.emaxx = band.emaxy = 4;
    SE_RasterAttrRecord value{};
    value.raster_id = id * 100;
    value.band_count = value.band_slots = 1;
    value.bands = &band;
    int16_t indicators[1] = {2};
    void *values[1] = {&value};
    ASSERT_EQ(DB_stream_execute_update_table(s, indicators, values, 0), 0)
        << utf8(s->extended_error.message);
    std::string t = std::string(4, '\0') + tile(id * 100);
    ASSERT_EQ(DB_execute_insert_tile(s, id * 100, band.rasterband_id, 0, 0, 0,
                                     reinterpret_cast<unsigned char *>(t.data()), 16, 16),
              0)
        << utf8(s->extended_error.message);
    ASSERT_EQ(DB_execute_insert_tile(s, 0, 0, 0, 0, 0, nullptr, 0, 16), 0)
        << utf8(s->extended_error.message);
    ASSERT_EQ(db_transaction_commit(conn()), 0);
    conn()->host_block.host_registration_cb = nullptr;
  }
  // A raster's band id: its band number in GeoRaster storage, one of the
  // host's otherwise.
  int32_t band_id(int32_t raster) const { return geo() ? 1 : raster + 1; }
  // The tiles of raster column n's storage, as "raster:hex" in raster order.
  std::string tiles(int32_t n) {
    std::u16string id = u16(std::to_string(n));
    return list(geo() ? u"SELECT rasterid || ':' || RAWTOHEX(rasterblock) FROM qel_rdt_" + id +
                            u" ORDER BY rasterid"
                      : u"SELECT (rasterband_id - 1) || ':' || RAWTOHEX(block_data) FROM qel_blk_" +
                            id + u" ORDER BY rasterband_id");
  }
  // Archiving a table of object rasters: the history rows' tiles read back
  // and outlive the source giving its rasters up. ST_Raster history rows
  // get tiles of their own in the history column's storage, and name that
  // column; GeoRaster history rows share the source's raster data table,
  // whose trigger keeps every block a row of the schema names.
  void history_rows_keep_their_tiles() {
    ASSERT_NO_FATAL_FAILURE(raster_column(history_));
    columns_ = named_columns({u"ID", u"NAME", u"CODE", u"RASTER"});
    ASSERT_EQ(
        DB_archive_init_history(conn(), 4, columns_.data(), &archiving_, &history_, &info_, 0), 0)
        << utf8(conn()->xerr.message);
    std::string expected;
    for (int32_t raster : {100, 200, 300})
      expected += (expected.empty() ? "" : ",") + std::to_string(raster) + ":" +
                  (geo() ? "" : "10000000") + hex(tile(raster));
    int32_t history_storage = geo() ? kParcelsId : kHistoryId;
    EXPECT_EQ(tiles(history_storage), expected);
    EXPECT_EQ(
        list(geo() ? u"SELECT DISTINCT t.raster.rasterdatatable FROM parcels_h t"
                   : u"SELECT DISTINCT p.value FROM parcels_h t, TABLE(t.raster.properties) p"),
        geo() ? "QEL_RDT_1" : "2");
    // The source's rows give their rasters up: the source keeps what state
    // 1's edit of row 2 still names, the history all of its own.
    run(u"UPDATE parcels SET raster = NULL");
    if (!geo()) {
      EXPECT_EQ(tiles(kParcelsId), "200:10000000" + hex(tile(200)));
    }
    EXPECT_EQ(tiles(history_storage), expected);
  }
};

using GeoRasterHistory = ObjectRasterHistory<DB_RASTER_KIND_GEORASTER>;
using StRasterHistory = ObjectRasterHistory<DB_RASTER_KIND_ST_RASTER>;

TEST_F(GeoRasterHistory, GeoRasterHistoryRowsKeepTheirTiles) { history_rows_keep_their_tiles(); }

TEST_F(StRasterHistory, StRasterHistoryRowsKeepTheirTiles) { history_rows_keep_their_tiles(); }

}  // namespace
}  // namespace archivetest
