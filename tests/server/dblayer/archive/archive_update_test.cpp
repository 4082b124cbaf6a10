// Archive-aware edits through the library's own insert, update and delete
// streams on a table that keeps its history in its own rows: every edit
// closes the current row at the stream's moment and keeps the old version,
// which a query at an earlier moment still finds; a row begun at the same
// moment changes in place or goes outright; a failed update is undone, and
// an undo that cannot find the table says so and keeps what it would undo.
#include <gtest/gtest.h>

#include <vector>

#include "archive_fixture.h"
#include "db_archive.h"
#include "db_instance.h"
#include "db_registry.h"
#include "db_write.h"
#include "oci_fault.h"
#include "qel_date.h"
#include "qel_status.h"
#include "qel_string.h"

namespace archivetest {
namespace {

SE_COLUMN_DEFW column(const char16_t *name, int32_t type, int32_t size = 0) {
  SE_COLUMN_DEFW d{};
  SES_wstrncpy(d.name, name, DB_COLUMN_NAME_CAPACITY - 1);
  d.qel_type = type;
  d.size = size;
  d.nullable = 1;
  d.row_id_type = DB_ROWID_NONE;
  return d;
}

// The host's registration lookup: the registry's row of the table.
int S_registration(void *host, const SE_WCHAR *table, SE_Registration *out) {
  return DBS_registration_get_by_name(static_cast<DB_ConnectionRecord *>(host), table, out);
}

// The moment 2030-01-01 00:00 as the edits store it.
const std::u16string kAt = u"TO_TIMESTAMP('2030-01-01 00:00:00','YYYY-MM-DD HH24:MI:SS')";

class ArchiveStreams : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    make_parcels(5);
    SE_Registration r = parcels();
    ASSERT_EQ(S_nv_archive_enable(conn(), &r, 1300000000), 0) << utf8(conn()->xerr.message);
    reg_ = parcels();
    reg_.object_flags |= DB_REG_ARCHIVING;
    // The host marks the registration as archiving.
    run(u"UPDATE table_registry SET object_flags = " + u16(std::to_string(reg_.object_flags)) +
        u" WHERE registration_id = 1");
    conn()->host_block.host_context = conn();
    conn()->host_block.host_registration_cb = S_registration;
    // The id-list collection type of deletes by ids.
    ASSERT_EQ(DB_instance_system_multiset_create(conn()), 0);
    std::u16string numtab = owner() + u".QELNUMTAB";
    ASSERT_EQ(db_oci_get_tdo(conn(), numtab.c_str(), &conn()->numtab_tdo), 0);
  }
  void TearDown() override {
    for (DB_StreamRecord *s : streams_) {
      DB_stream_free(s);
      free(s);
    }
    ArchiveTest::TearDown();
  }
  // A stream whose edits happen at 2030-01-01.
  DB_StreamRecord *stream() {
    DB_StreamSettings settings{};
    settings.array_size = 10;
    settings.attribute_buffer_size = 65536;
    settings.points_buffer_size = 1 << 16;
    DB_StreamRecord *s = nullptr;
    EXPECT_EQ(DB_stream_init(&s, conn(), nullptr, &settings), 0);
    streams_.push_back(s);
    struct tm when = calendar(2030, 1, 1);
    EXPECT_EQ(DB_stream_set_archive_time(s, SES_qel_date_to_julian_day(&when, 0)), 0);
    return s;
  }
  // Sets NAME to name in the rows of where through an update stream whose
  // edits happen at New Year of year; the execution's status.
  int rename_rows(const char16_t *where, std::u16string name, int year) {
    DB_StreamRecord *s = stream();
    struct tm when = calendar(year, 1, 1);
    EXPECT_EQ(DB_stream_set_archive_time(s, SES_qel_date_to_julian_day(&when, 0)), 0);
    SE_COLUMN_DEFW defs[] = {column(u"NAME", DB_COLTYPE_NSTRING, 40)};
    const SE_WCHAR *names[] = {u"NAME"};
    int16_t ind[] = {2};
    void *values[] = {name.data()};
    int rc = DB_stream_init_update_table(s, &reg_, u"PARCELS", 1, names, SES_wstrdup(where));
    if (rc == 0) rc = DB_stream_init_update_buffer(s, 1, defs);
    if (rc == 0) rc = DB_stream_execute_update_table(s, ind, values, 0);
    EXPECT_EQ(rc, 0) << utf8(s->extended_error.message);
    return rc;
  }
  // "id=name" of the rows valid at the SQL moment at, by id.
  std::string at(const std::u16string &moment) {
    return list(u"SELECT id || '=' || name FROM parcels WHERE roz_from_date <= " + moment +
                u" AND roz_to_date > " + moment + u" ORDER BY id");
  }
  std::string current() { return list(u"SELECT id || '=' || name FROM parcels_evw ORDER BY id"); }
  // "id=name" of the versions closed at the stream's moment.
  std::string closed() {
    return list(u"SELECT id || '=' || name FROM parcels WHERE roz_to_date = " + kAt +
                u" ORDER BY id");
  }
  SE_Registration reg_{};
  std::vector<DB_StreamRecord *> streams_;
};

const std::u16string kEarlier = u"TO_TIMESTAMP('2020-06-01','YYYY-MM-DD')";

TEST_F(ArchiveStreams, UpdateByWhereClauseClosesTheCurrentRowsAndKeepsTheOldVersions) {
  DB_StreamRecord *s = stream();
  SE_COLUMN_DEFW defs[] = {column(u"NAME", DB_COLTYPE_NSTRING, 40)};
  const SE_WCHAR *names[] = {u"NAME"};
  ASSERT_EQ(DB_stream_init_update_table(s, &reg_, u"PARCELS", 1, names, SES_wstrdup(u"CODE >= 30")),
            0)
      << utf8(s->extended_error.message);
  ASSERT_EQ(DB_stream_init_update_buffer(s, 1, defs), 0);
  std::u16string name = u"b";
  int16_t ind[] = {2};
  void *values[] = {name.data()};
  ASSERT_EQ(DB_stream_execute_update_table(s, ind, values, 0), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(current(), "1=p1,2=p2,3=b,4=b,5=b");
  EXPECT_EQ(closed(), "3=p3,4=p4,5=p5");
  EXPECT_EQ(at(kEarlier), "1=p1,2=p2,3=p3,4=p4,5=p5") << "the past as it was";
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels WHERE roz_from_date = " + kAt), "3");

  // The prepared statement runs again at the same moment: the rows begun
  // at the moment change in place, nothing is closed twice.
  name = u"c";
  ASSERT_EQ(DB_stream_execute_update_table(s, ind, values, 0), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(current(), "1=p1,2=p2,3=c,4=c,5=c");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels"), "8");

  // A later update of other rows: the close and the copy, kept prepared in
  // the registration's edit record, run again for all its rows at once.
  ASSERT_EQ(rename_rows(u"CODE < 30", u"d", 2031), 0);
  EXPECT_EQ(current(), "1=d,2=d,3=c,4=c,5=c");
  EXPECT_EQ(at(u"TO_TIMESTAMP('2030-06-01','YYYY-MM-DD')"), "1=p1,2=p2,3=c,4=c,5=c");
  DB_ArchiveEditRecord *rec = nullptr;
  ASSERT_EQ(db_cache_archive_edit_get_by_id(conn(), reg_.registration_id, &rec), 0);
  EXPECT_EQ(rec->row_count, 2);
  for (int i : {0, 1}) {
    EXPECT_EQ(rec->statements[i].prepared, 1) << "statement " << i;
    EXPECT_EQ(rec->statements[i].hits, 2) << "statement " << i << " prepared once";
  }
}

// The close and the copy kept in the registration's edit record serve the
// table as it is now: a column added since the last update is copied into
// the new versions with its value, not left out of them.
TEST_F(ArchiveStreams, KeptStatementsFollowAColumnAddedSinceTheLastUpdate) {
  ASSERT_EQ(rename_rows(u"CODE >= 30", u"b", 2030), 0);
  SE_COLUMN_DEFW extra = column(u"EXTRA", DB_COLTYPE_INT32, 10);
  ASSERT_EQ(DB_table_add_column(conn(), u"PARCELS", &extra, &reg_), 0)
      << utf8(conn()->xerr.message);
  run(u"UPDATE parcels SET extra = 7");
  ASSERT_EQ(rename_rows(u"CODE < 30", u"d", 2031), 0);
  EXPECT_EQ(list(u"SELECT id || '=' || name || ':' || NVL(TO_CHAR(extra), '-') FROM parcels "
                 u"WHERE roz_to_date > TO_TIMESTAMP('9000-01-01','YYYY-MM-DD') ORDER BY id"),
            "1=d:7,2=d:7,3=b:7,4=b:7,5=b:7");
}

TEST_F(ArchiveStreams, RowUpdateAndDeletesCloseAtTheStreamsMoment) {
  DB_StreamRecord *s = stream();
  SE_COLUMN_DEFW defs[] = {column(u"NAME", DB_COLTYPE_NSTRING, 40),
                           column(u"ID", DB_COLTYPE_INT32)};
  const SE_WCHAR *names[] = {u"NAME", u"ID"};
  ASSERT_EQ(DB_stream_init_set_row(s, &reg_, -1, 2, names), 0) << utf8(s->extended_error.message);
  ASSERT_EQ(DB_stream_init_update_buffer(s, 2, defs), 0);
  std::u16string name = u"x";
  int32_t id = 2;
  int16_t ind[] = {2, 2};
  void *values[] = {name.data(), &id};
  ASSERT_EQ(DB_stream_execute_update_row(s, ind, values, 1, nullptr, 0), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(current(), "1=p1,2=x,3=p3,4=p4,5=p5");
  EXPECT_EQ(closed(), "2=p2");

  DB_StreamRecord *d = stream();
  // Row 2 began at this very moment: closing it would give an empty
  // version, so it goes and the version closed by the update stays.
  ASSERT_EQ(DB_stream_delete_row(d, &reg_, 2), 0) << utf8(d->extended_error.message);
  ASSERT_EQ(DB_stream_delete_row(d, &reg_, 4), 0) << utf8(d->extended_error.message);
  EXPECT_EQ(DB_stream_delete_row(d, &reg_, 4), SE_ROW_NOEXIST) << "no current row left";
  EXPECT_EQ(DB_stream_delete_row(d, &reg_, 99), SE_ROW_NOEXIST);
  EXPECT_EQ(current(), "1=p1,3=p3,5=p5");
  EXPECT_EQ(closed(), "2=p2,4=p4");
  EXPECT_EQ(at(kEarlier), "1=p1,2=p2,3=p3,4=p4,5=p5");

  // By where clause and by ids: the current rows are closed, rows begun at
  // the moment go outright, the others keep their history.
  ASSERT_EQ(DB_stream_execute_update_row(s, ind, values, 1, nullptr, 0), SE_NO_ROW_UPDATED)
      << "row 2 has no current row any more";
  id = 3;
  ASSERT_EQ(DB_stream_execute_update_row(s, ind, values, 1, nullptr, 0), 0);
  EXPECT_EQ(DB_stream_delete_where(d, u"PARCELS", u"CODE >= 30"), 0)
      << utf8(d->extended_error.message);
  EXPECT_EQ(current(), "1=p1");
  EXPECT_EQ(closed(), "2=p2,3=p3,4=p4,5=p5");
  EXPECT_EQ(DB_stream_delete_where(d, u"PARCELS", u"CODE >= 30"), SE_NO_ROW_DELETED);
  const int32_t ids[] = {1, 5};
  EXPECT_EQ(DB_stream_delete_by_ids(d, &reg_, ids, 2), 0) << utf8(d->extended_error.message);
  EXPECT_EQ(current(), "");
  EXPECT_EQ(closed(), "1=p1,2=p2,3=p3,4=p4,5=p5");
  EXPECT_EQ(at(kEarlier), "1=p1,2=p2,3=p3,4=p4,5=p5");
}

TEST_F(ArchiveStreams, AFailedUpdateIsUndone) {
  DB_StreamRecord *s = stream();
  SE_COLUMN_DEFW defs[] = {column(u"CODE", DB_COLTYPE_INT32), column(u"ID", DB_COLTYPE_INT32)};
  const SE_WCHAR *names[] = {u"CODE", u"ID"};
  ASSERT_EQ(DB_stream_init_set_row(s, &reg_, -1, 2, names), 0) << utf8(s->extended_error.message);
  ASSERT_EQ(DB_stream_init_update_buffer(s, 2, defs), 0);
  int32_t code = 10, id = 2;  // CODE 10 belongs to the current row of 1
  int16_t ind[] = {2, 2};
  void *values[] = {&code, &id};
  EXPECT_EQ(DB_stream_execute_update_row(s, ind, values, 1, nullptr, 0), SE_DB_IO_ERROR);
  EXPECT_EQ(s->extended_error.dbms_error, 1);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels"), "5") << "the copy is gone";
  EXPECT_EQ(list(u"SELECT id || ':' || code FROM parcels_evw ORDER BY id"),
            "1:10,2:20,3:30,4:40,5:50");
  EXPECT_EQ(closed(), "");

  // The same by where clause, over several rows.
  DB_StreamRecord *w = stream();
  SE_COLUMN_DEFW one[] = {column(u"CODE", DB_COLTYPE_INT32)};
  const SE_WCHAR *code_name[] = {u"CODE"};
  ASSERT_EQ(DB_stream_init_update_table(w, &reg_, u"PARCELS", 1, code_name, SES_wstrdup(u"ID > 2")),
            0);
  ASSERT_EQ(DB_stream_init_update_buffer(w, 1, one), 0);
  int16_t ind1[] = {2};
  void *values1[] = {&code};
  EXPECT_EQ(DB_stream_execute_update_table(w, ind1, values1, 0), SE_DB_IO_ERROR);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels"), "5");
  EXPECT_EQ(list(u"SELECT id || ':' || code FROM parcels_evw ORDER BY id"),
            "1:10,2:20,3:30,4:40,5:50");
}

// The close runs in chunks of the edit record's 1000 rows: when a later
// chunk fails, the rows the chunks before it closed are current again, so
// the failed update leaves the table as it was (nothing committed or
// rolled back: the caller's transaction is the caller's).
TEST_F(ArchiveStreams, ACloseFailingInALaterChunkReopensTheRowsClosedBefore) {
  // Rows 6 to 1001 begin in 2020, through an array insert inside the
  // caller's transaction.
  ASSERT_EQ(DB_trans_user_start(conn()), 0);
  DB_StreamRecord *ins = stream();
  struct tm y2020 = calendar(2020, 1, 1);
  ASSERT_EQ(DB_stream_set_archive_time(ins, SES_qel_date_to_julian_day(&y2020, 0)), 0);
  ins->stream_settings.array_size = 250;
  const SE_WCHAR *names[] = {u"ID", u"NAME", u"CODE"};
  SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32), column(u"NAME", DB_COLTYPE_NSTRING, 40),
                           column(u"CODE", DB_COLTYPE_INT32)};
  ASSERT_EQ(DB_stream_init_insert_table(ins, u"PARCELS", &reg_, 0, 3, names, nullptr), 0)
      << utf8(ins->extended_error.message);
  ASSERT_EQ(DB_stream_init_array_insert(ins, 3, defs, 1), 0) << utf8(ins->extended_error.message);
  for (int32_t id = 6; id <= 1001; id++) {
    int32_t code = 10 * id;
    std::u16string name = u"p";
    int16_t ind[] = {2, 2, 2};
    void *values[] = {&id, name.data(), &code};
    ASSERT_EQ(DB_stream_execute_insert_table(ins, ind, values, 1, 0), 0)
        << utf8(ins->extended_error.message);
  }
  ASSERT_EQ(db_execute_all_buffers(ins), 0) << utf8(ins->extended_error.message);
  ASSERT_EQ(q(u"SELECT COUNT(*) FROM parcels_evw"), "1001");

  // The second chunk's close is refused (a deadlock the server broke).
  DB_StreamRecord *s = stream();
  SE_COLUMN_DEFW one[] = {column(u"NAME", DB_COLTYPE_NSTRING, 40)};
  const SE_WCHAR *name_column[] = {u"NAME"};
  ASSERT_EQ(
      DB_stream_init_update_table(s, &reg_, u"PARCELS", 1, name_column, SES_wstrdup(u"ID > 0")), 0)
      << utf8(s->extended_error.message);
  ASSERT_EQ(DB_stream_init_update_buffer(s, 1, one), 0);
  std::u16string name = u"b";
  int16_t ind[] = {2};
  void *values[] = {name.data()};
  QELOCIExecuteFaultAfter("set roz_to_date = :roz2", 1, 60);
  EXPECT_EQ(DB_stream_execute_update_table(s, ind, values, 0), SE_DB_IO_ERROR);
  QELOCIExecuteFault(nullptr, 0);
  EXPECT_EQ(s->extended_error.dbms_error, 60);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels WHERE roz_to_date = " + kAt), "0")
      << "no row stays closed";
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels"), "1001") << "and none was copied";
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels_evw WHERE name = 'b'"), "0");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels_evw"), "1001");
  ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels"), "5") << "the caller's transaction was its own";
}

// An undo that cannot find the registration's table undoes nothing and
// says so; the closed rows stay recorded, and a later undo reopens them.
TEST_F(ArchiveStreams, AnUndoWithoutTheRegistrationFailsAndKeepsTheClosedRows) {
  DB_StreamRecord *s = stream();
  const SE_WCHAR *names[] = {u"NAME"};
  ASSERT_EQ(DB_stream_init_update_table(s, &reg_, u"PARCELS", 1, names, SES_wstrdup(u"CODE >= 30")),
            0)
      << utf8(s->extended_error.message);
  ASSERT_EQ(db_archive_update_batch(s, kParcelsId), 0) << utf8(s->extended_error.message);
  ASSERT_EQ(closed(), "3=p3,4=p4,5=p5");
  ASSERT_EQ(q(u"SELECT COUNT(*) FROM parcels"), "8") << "closed rows and their copies";

  // The registry cannot be read.
  run(u"ALTER TABLE table_registry RENAME TO table_registry_kept");
  int rc = db_archive_restore_update(s, kParcelsId);
  run(u"ALTER TABLE table_registry_kept RENAME TO table_registry");
  EXPECT_NE(rc, 0);
  EXPECT_EQ(s->extended_error.status, rc);
  EXPECT_EQ(closed(), "3=p3,4=p4,5=p5") << "nothing was undone";

  EXPECT_EQ(db_archive_restore_update(s, kParcelsId), 0) << utf8(s->extended_error.message);
  EXPECT_EQ(closed(), "");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels"), "5");
  EXPECT_EQ(current(), "1=p1,2=p2,3=p3,4=p4,5=p5");
}

TEST_F(ArchiveStreams, InsertsStartTheirVersionAtTheStreamsMoment) {
  const SE_WCHAR *names[] = {u"ID", u"NAME", u"CODE"};
  SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32), column(u"NAME", DB_COLTYPE_NSTRING, 40),
                           column(u"CODE", DB_COLTYPE_INT32)};
  for (int array : {0, 1}) {
    SCOPED_TRACE(array ? "array insert" : "one row at a time");
    DB_StreamRecord *s = stream();
    ASSERT_EQ(DB_stream_init_insert_table(s, u"PARCELS", &reg_, 0, 3, names, nullptr), 0)
        << utf8(s->extended_error.message);
    ASSERT_EQ(DB_stream_init_array_insert(s, 3, defs, array), 0) << utf8(s->extended_error.message);
    for (int32_t i = 0; i < 3; i++) {
      int32_t id = 10 * (array + 1) + i, code = 100 * (array + 1) + i;
      std::u16string name = u"n";
      int16_t ind[] = {2, 2, 2};
      void *values[] = {&id, name.data(), &code};
      ASSERT_EQ(DB_stream_execute_insert_table(s, ind, values, array, 0), 0)
          << utf8(s->extended_error.message);
    }
    if (array) {
      ASSERT_EQ(db_execute_all_buffers(s), 0) << utf8(s->extended_error.message);
    }
  }
  EXPECT_EQ(
      list(
          u"SELECT id FROM parcels WHERE roz_from_date = " + kAt +
          u" AND roz_to_date = TO_DATE('9999-12-31 23:59:59','YYYY-MM-DD HH24:MI:SS') ORDER BY id"),
      "10,11,12,20,21,22");
  EXPECT_EQ(at(kEarlier), "1=p1,2=p2,3=p3,4=p4,5=p5") << "new rows are not in the past";
}

}  // namespace
}  // namespace archivetest
