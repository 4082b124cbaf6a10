// Archive-aware edit steps against the real server, run on the statements
// the stream writes build: an update of the current row and the close of a
// deleted row carry the stream's moment; a current row removed outright
// goes once and then is not found.
#include <gtest/gtest.h>

#include <vector>

#include "archive_fixture.h"
#include "db_registry.h"
#include "db_write.h"
#include "hostile_text.h"
#include "oci_fault.h"
#include "qel_date.h"
#include "qel_status.h"
#include "qel_string.h"

namespace archivetest {
namespace {

class ArchiveEdits : public ArchiveTest {
 protected:
  // Prepares sql, binds it with bind and runs it once.
  void run_bound(DB_StreamRecord *s, const std::u16string &sql,
                 int (*bind)(DB_StreamRecord *, DB_SDA_DEF *)) {
    DB_SDA_DEF sda;
    db_sda_init(conn(), &sda);
    sda.nbind_cols = 2;
    ASSERT_EQ(db_sda_prepare_stmt(&sda, sql.c_str()), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(bind(s, &sda), 0);
    EXPECT_EQ(db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN), 0) << utf8(conn()->xerr.message);
    db_sda_free(&sda);
  }
};

TEST_F(ArchiveEdits, StreamMomentClosesAndStartsVersions) {
  make_parcels(4);
  SE_Registration r = parcels();
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 1300000000), 0) << utf8(conn()->xerr.message);
  BareStream s(conn());
  struct tm when = calendar(2020, 1, 2, 3);
  ASSERT_EQ(DB_stream_set_archive_time(s.get(), SES_qel_date_to_julian_day(&when, 0)), 0);
  const std::u16string at = u"TO_TIMESTAMP('2020-01-02 03:00:00','YYYY-MM-DD HH24:MI:SS')";

  run_bound(s.get(),
            u"UPDATE PARCELS SET roz_to_date = :roz2 WHERE ID = 2 and roz_to_date = :max_date",
            db_archive_delete_set_date_bind);
  run_bound(s.get(),
            u"UPDATE PARCELS SET NAME = 'u1',roz_from_date = :roz1 WHERE ID = 1 AND ROZ_TO_DATE = "
            u":max_date",
            db_archive_update_row_set_bind);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels WHERE id = 2 AND roz_to_date = " + at), "1");
  EXPECT_EQ(q(u"SELECT name FROM parcels WHERE id = 1 AND roz_from_date = " + at), "u1");
  EXPECT_EQ(list(u"SELECT id FROM parcels_evw ORDER BY id"), "1,3,4");

  EXPECT_EQ(db_archive_delete_by_id(s.get(), &r, 4), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(db_archive_delete_by_id(s.get(), &r, 4), -1);
  EXPECT_EQ(db_archive_delete_by_id(s.get(), &r, 2), -1);  // closed already: no current row
  EXPECT_EQ(list(u"SELECT id FROM parcels ORDER BY id"), "1,2,3");
}

TEST_F(ArchiveEdits, UpdateClosesCopiesAndUndoes) {
  make_parcels(5);
  SE_Registration r = parcels();
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 1300000000), 0) << utf8(conn()->xerr.message);
  BareStream s(conn());
  struct tm when = calendar(2030, 1, 1);
  ASSERT_EQ(DB_stream_set_archive_time(s.get(), SES_qel_date_to_julian_day(&when, 0)), 0);
  std::u16string where = u"CODE >= 30";
  s->query.where = where.data();
  const std::u16string update =
      u"UPDATE PARCELS SET NAME = 'b',roz_from_date = :roz1 WHERE (CODE >= 30) AND ROZ_TO_DATE = "
      u":max_date";

  // The rows the where clause reaches are closed at the moment and copied;
  // the user's update changes the copies.
  ASSERT_EQ(db_archive_update_batch(s.get(), kParcelsId), 0) << utf8(conn()->xerr.message);
  run_bound(s.get(), update, db_archive_update_row_set_bind);
  const std::u16string at = u"TO_TIMESTAMP('2030-01-01 00:00:00','YYYY-MM-DD HH24:MI:SS')";
  EXPECT_EQ(
      list(u"SELECT id || '=' || name FROM parcels WHERE roz_to_date = " + at + u" ORDER BY id"),
      "3=p3,4=p4,5=p5");
  EXPECT_EQ(list(u"SELECT id || '=' || name FROM parcels_evw ORDER BY id"),
            "1=p1,2=p2,3=b,4=b,5=b");
  // A second update at the same moment closes nothing and changes the
  // current rows in place.
  ASSERT_EQ(db_archive_update_batch(s.get(), kParcelsId), 0);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels"), "8");

  // A failed user update is undone: the copies go, the closed rows are
  // current again with their old values.
  where = u"CODE = 10";
  s->query.where = where.data();
  ASSERT_EQ(db_archive_update_batch(s.get(), kParcelsId), 0);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels"), "9");
  ASSERT_EQ(db_archive_restore_update(s.get(), kParcelsId), 0);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels"), "8");
  EXPECT_EQ(list(u"SELECT id || '=' || name FROM parcels_evw ORDER BY id"),
            "1=p1,2=p2,3=b,4=b,5=b");
}

// Row updates of one object after another close and copy each object's
// current row, on one lock statement kept by the registration's edit
// record; an object whose current row began at the moment is left alone.
TEST_F(ArchiveEdits, RowUpdatesOfSeveralObjectsShareOneKeptLock) {
  make_parcels(4);
  SE_Registration r = parcels();
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 1300000000), 0) << utf8(conn()->xerr.message);
  BareStream s(conn());
  struct tm when = calendar(2030, 1, 1);
  ASSERT_EQ(DB_stream_set_archive_time(s.get(), SES_qel_date_to_julian_day(&when, 0)), 0);
  const char *lock = "= :id AND roz_from_date != :roz1";
  const ub4 before = QELOCIStmtPrepares(lock);
  for (int32_t id : {1, 3, 4, 3}) {
    s->insert.archive_object_id = id;
    ASSERT_EQ(db_archive_update_by_oid(s.get(), kParcelsId, u""), 0)
        << id << utf8(s->extended_error.message);
    // The copy starts at the moment; a second update of 3 finds no row
    // that began earlier.
    run(u"UPDATE parcels SET name = 'u', roz_from_date = TO_TIMESTAMP('2030-01-01', "
        u"'YYYY-MM-DD') WHERE id = " +
        u16(std::to_string(id)) + u" AND roz_to_date > TO_DATE('9000', 'YYYY')");
  }
  EXPECT_EQ(QELOCIStmtPrepares(lock), before + 1) << "four locks, one prepare";
  EXPECT_EQ(list(u"SELECT id || '=' || name || '-' || TO_CHAR(roz_to_date, 'YYYY') FROM parcels "
                 u"ORDER BY id, roz_to_date"),
            "1=p1-2030,1=u-9999,2=p2-9999,3=p3-2030,3=u-9999,4=p4-2030,4=u-9999");
}

TEST_F(ArchiveEdits, UpdateByRowIdsClosesExactlyThoseRows) {
  make_parcels(3);
  SE_Registration r = parcels();
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 1300000000), 0) << utf8(conn()->xerr.message);
  run(u"UPDATE parcels SET roz_to_date = TO_DATE('2015','YYYY') WHERE id = 3");
  BareStream s(conn());
  struct tm when = calendar(2030, 1, 1);
  ASSERT_EQ(DB_stream_set_archive_time(s.get(), SES_qel_date_to_julian_day(&when, 0)), 0);
  // Row ids as the update streams hold them: 18 characters in 36 bytes.
  std::vector<SE_WCHAR> rowids(3 * 18, 0);
  for (size_t i = 0; i < 3; i++) {
    DB_SDA_DEF sda;
    db_sda_init(conn(), &sda);
    sda.ndfn_cols = 1;
    std::u16string sql = u"SELECT rowid FROM parcels WHERE id = " + u16(std::to_string(i + 1));
    ASSERT_EQ(db_sda_prepare_stmt(&sda, sql.c_str()), 0);
    std::string one = fetch_joined(conn(), &sda);  // one row: its commas are the row id's
    for (size_t k = 0; k < one.size() && k < 18; k++) rowids[i * 18 + k] = SE_WCHAR(one[k]);
  }
  // The lock by row id is one statement, kept prepared for every row id
  // of every call.
  const char *lock = "rowid = :rid";
  const ub4 before = QELOCIStmtPrepares(lock);
  // Row 3 is no current row, and a row id given twice names one row:
  // nothing is closed and the mismatch is named.
  std::vector<SE_WCHAR> twice(rowids.begin(), rowids.begin() + 18);
  twice.insert(twice.end(), rowids.begin(), rowids.begin() + 18);
  const SE_WCHAR *const three = rowids.data(), *const repeated = twice.data();
  for (const SE_WCHAR *given : {three, repeated}) {
    const int32_t count = given == three ? 3 : 2;
    SCOPED_TRACE(count);
    s->extended_error.message[0] = 0;
    EXPECT_EQ(db_archive_update_by_rowid(s.get(), kParcelsId, count, given), SE_DB_IO_ERROR);
    EXPECT_NE(utf8(s->extended_error.message).find("do not match"), std::string::npos);
    EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels"), "3");
  }

  ASSERT_EQ(db_archive_update_by_rowid(s.get(), kParcelsId, 2, rowids.data()), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(QELOCIStmtPrepares(lock), before + 1) << "seven row ids, one prepared lock";
  DB_SDA_DEF sda;
  db_sda_init(conn(), &sda);
  sda.nbind_cols = 3;
  ASSERT_EQ(db_sda_prepare_stmt(&sda,
                                u"UPDATE PARCELS SET NAME = 'r',ROZ_FROM_DATE = :roz1 WHERE "
                                u"ID = :id AND roz_to_date = :max_date"),
            0);
  ASSERT_EQ(db_archive_update_by_id_set_bind(s.get(), kParcelsId, &sda), 0);
  EXPECT_EQ(s->insert.archive_rows, 2);
  EXPECT_EQ(db_sda_execute_nrows(&sda, ub4(s->insert.archive_rows)), 0)
      << utf8(conn()->xerr.message);
  db_sda_free(&sda);
  EXPECT_EQ(list(u"SELECT id || '=' || name FROM parcels_evw ORDER BY id"), "1=r,2=r");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels"), "5") << "two closed versions kept";
}

}  // namespace
// The host's registration lookup: the registry's row of the table.
int S_registration(void *host, const SE_WCHAR *table, SE_Registration *out) {
  return DBS_registration_get_by_name(static_cast<DB_ConnectionRecord *>(host), table, out);
}

// A host's delete condition stays one operand of the close and of the
// outright removal: an OR in it reaches no closed version, and text that
// is no condition is refused before it runs.
TEST_F(ArchiveEdits, HostConditionsStayOneOperand) {
  make_parcels(3);
  SE_Registration r = parcels();
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 1300000000), 0) << utf8(conn()->xerr.message);
  r.object_flags |= DB_REG_ARCHIVING;
  run(u"UPDATE table_registry SET object_flags = " + u16(std::to_string(r.object_flags)) +
      u" WHERE registration_id = 1");
  conn()->host_block.host_context = conn();
  conn()->host_block.host_registration_cb = S_registration;
  DB_StreamSettings settings{};
  settings.array_size = 10;
  settings.attribute_buffer_size = 65536;
  settings.points_buffer_size = 1 << 16;
  DB_StreamRecord *s2020 = nullptr, *s2030 = nullptr;
  ASSERT_EQ(DB_stream_init(&s2020, conn(), nullptr, &settings), 0);
  ASSERT_EQ(DB_stream_init(&s2030, conn(), nullptr, &settings), 0);
  struct tm y2020 = calendar(2020, 6, 1), y2030 = calendar(2030, 1, 1);
  ASSERT_EQ(DB_stream_set_archive_time(s2020, SES_qel_date_to_julian_day(&y2020, 0)), 0);
  ASSERT_EQ(DB_stream_set_archive_time(s2030, SES_qel_date_to_julian_day(&y2030, 0)), 0);
  const std::u16string versions =
      u"SELECT id || '=' || TO_CHAR(roz_to_date, 'YYYY') FROM parcels ORDER BY id, roz_to_date";

  // Object 1 closed in 2020; the close in 2030 of 1 or 3 reaches object 3 alone.
  ASSERT_EQ(DB_stream_delete_where(s2020, u"PARCELS", u"ID = 1"), 0)
      << utf8(s2020->extended_error.message);
  EXPECT_EQ(DB_stream_delete_where(s2030, u"PARCELS", u"ID = 1 OR ID = 3"), 0)
      << utf8(s2030->extended_error.message);
  EXPECT_EQ(list(versions), "1=2020,2=9999,3=2030");

  const char16_t *refused[] = {u"1 = 1) OR (1 = 1",  u"ID = 2 UNION SELECT 1 FROM dual",
                               u"ID = 2 FOR UPDATE", u"ID = 2 ORDER BY 1",
                               u"ID = 2 -- x",       u"ID = 2; DELETE FROM parcels"};
  for (const char16_t *where : refused) {
    EXPECT_EQ(DB_stream_delete_where(s2030, u"PARCELS", where), SE_INVALID_SQL) << utf8(where);
    EXPECT_EQ(db_archive_delete_by_where(s2030, &r, nullptr, where), SE_INVALID_SQL) << utf8(where);
  }
  // Nor does an update by where text close (and, undone, reopen) what the
  // text did not choose: text that is no condition is refused by every
  // edit that splices it, and nothing of it reaches the server.
  hostiletest::CanaryWatch watch(conn());
  std::vector<hostiletest::Hostile> hostile = hostiletest::hostile_texts(u"ID = 1");
  // Before the texts that may run, which leave the stream an update stream.
  hostile.insert(hostile.begin(),
                 {"parentheses that reach a closed version", u"ID = 1) OR (ID = 1"});
  const std::u16string name = u"NAME";
  const SE_WCHAR *names[] = {name.c_str()};
  for (const auto &h : hostile) {
    SCOPED_TRACE(h.name);
    std::u16string text = h.text;
    s2030->query.where = text.data();
    int rc[4];
    rc[0] = db_archive_update_batch(s2030, r.registration_id);
    s2030->query.where = nullptr;
    rc[1] = DB_stream_init_update_table(s2030, &r, u"PARCELS", 1, names, SES_wstrdup(text.c_str()));
    rc[2] = DB_stream_delete_where(s2030, u"PARCELS", text.c_str());
    rc[3] = db_archive_delete_by_where(s2030, &r, nullptr, text.c_str());
    for (int k = 0; k < 4 && !h.may_run; k++) EXPECT_EQ(rc[k], SE_INVALID_SQL) << k;
    // A name Oracle does not know refuses each delete (the update stream's
    // set-up only checks its text).
    for (int k : {2, 3}) {
      if (h.unknown_name) {
        EXPECT_NE(rc[k], 0) << k;
      }
    }
    watch.expect_untouched();
  }
  EXPECT_EQ(list(versions), "1=2020,2=9999,3=2030");
  // The outright removal takes current rows begun at the moment only:
  // object 2's row (begun at enabling) stays.
  EXPECT_EQ(db_archive_delete_by_where(s2030, &r, nullptr, u"ID = 3 OR ID = 2"), -1);
  EXPECT_EQ(list(versions), "1=2020,2=9999,3=2030");
  for (DB_StreamRecord *s : {s2020, s2030}) {
    DB_stream_free(s);
    free(s);
  }
}

}  // namespace archivetest
