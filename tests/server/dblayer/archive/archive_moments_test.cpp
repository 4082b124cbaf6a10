// Archive moments against the real server: the byte forms of the
// open-ended date and of a stream's moment, the server's moment with and
// without a table lock (the table's name checked and quoted), and the binds of predefined and
// historical queries run as real statements.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "archive_fixture.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "qel_date.h"
#include "qel_status.h"

namespace archivetest {
namespace {

using Bytes = std::vector<int>;

Bytes S_bytes(const unsigned char *p, int n) { return Bytes(p, p + n); }

TEST(ArchiveMomentForms, OpenEndedDateAndStreamMoments) {
  unsigned char max[7];
  EXPECT_EQ(S_bytes(db_archive_max_dbms_date(max), 7), (Bytes{199, 199, 12, 31, 24, 60, 60}));
  struct Case {
    const char *what;
    int year, month, day, hour, minute, second, msec;
    Bytes expected;
  } const cases[] = {
      {"2010, no fraction", 2010, 3, 4, 5, 6, 7, 0, {120, 110, 3, 4, 6, 7, 8, 0, 0, 0, 0}},
      {"1999, 500 ms",
       1999,
       12,
       31,
       23,
       59,
       58,
       500,
       {119, 199, 12, 31, 24, 60, 59, 29, 205, 101, 0}},
  };
  for (const Case &c : cases) {
    struct tm tm = calendar(c.year, c.month, c.day, c.hour, c.minute, c.second);
    DB_StreamRecord stream{};
    ASSERT_EQ(DB_stream_set_archive_time(&stream, SES_qel_date_to_julian_day(&tm, c.msec)), 0);
    EXPECT_EQ(S_bytes(stream.archive.moment, 11), c.expected) << c.what;
  }
}

class ArchiveMoments : public ArchiveTest {};

TEST_F(ArchiveMoments, ServerMomentWithAndWithoutLock) {
  make_parcels(1);
  BareStream s(conn());
  for (const char16_t *table : {u"", u"PARCELS"}) {
    double julian = 0;
    struct tm local {};
    ASSERT_EQ(DB_stream_get_archive_time(s.get(), table, &julian, &local), 0)
        << utf8(conn()->xerr.message);
    // The UTC moment and the server's local date name the same instant
    // within the largest time-zone offset.
    time_t now = time(nullptr);
    EXPECT_NEAR(julian, now / 86400.0 + 2440587.5, 1.0);
    EXPECT_GT(local.tm_year, 120);
    EXPECT_EQ(local.tm_isdst, -1);
    repotest::exec(conn(), u"ROLLBACK");
  }
  double julian = 0;
  struct tm local {};
  EXPECT_GT(DB_stream_get_archive_time(s.get(), u"NO_SUCH_TABLE", &julian, &local), 0);
  // The caller's name is one table name, quoted as the catalogue stores it;
  // text that is no table name never reaches the statement.
  EXPECT_EQ(DB_stream_get_archive_time(s.get(), (owner() + u".parcels").c_str(), &julian, &local),
            0)
      << utf8(conn()->xerr.message);
  repotest::exec(conn(), u"ROLLBACK");
  EXPECT_EQ(DB_stream_get_archive_time(s.get(), u"PARCELS IN SHARE MODE --", &julian, &local),
            DB_ORA_NO_TABLE)
      << "one (missing) table of that name, not a lock in another mode";
  for (const char16_t *bad : {u"a.b.c", u"PARCELS\" IN SHARE MODE --"})
    EXPECT_EQ(DB_stream_get_archive_time(s.get(), bad, &julian, &local), SE_INVALID_PARAM_VALUE)
        << utf8(bad);
}

TEST_F(ArchiveMoments, PredefinedAndHistoricalBinds) {
  run(u"CREATE TABLE STAMPS (N INTEGER, D DATE, T TIMESTAMP(6))");
  run(u"INSERT INTO STAMPS VALUES (1, TO_DATE('2011-05-06 07:08:09','YYYY-MM-DD HH24:MI:SS'), "
      u"TO_TIMESTAMP('2011-05-06 07:08:09.250','YYYY-MM-DD HH24:MI:SS.FF3'))");
  BareStream s(conn());
  // Predefined query: host calendar records become 7-byte dates in the
  // stream's own slots; the host's records stay as written, so binding and
  // executing again selects the same row.
  struct tm when = calendar(111, 5, 6, 7, 8, 9);  // 2011, years counted from 1900
  struct tm buffer = when;
  DB_ParameterValue values[2] = {{&buffer, nullptr, nullptr, nullptr}, {}};
  s->query.param_count = 1;
  s->query.param_values = values;
  DB_SDA_DEF sda;
  db_sda_init(conn(), &sda);
  sda.nbind_cols = 4;
  sda.ndfn_cols = 1;
  ASSERT_EQ(db_sda_prepare_stmt(&sda, u"SELECT COUNT(*) FROM STAMPS WHERE D = :i1"), 0);
  int32_t count = -1;
  ASSERT_EQ(db_sda_define_by_pos(&sda, 1, &count, 4, SQLT_INT, nullptr, nullptr, nullptr), 0);
  for (int pass = 1; pass <= 2; pass++) {
    SCOPED_TRACE(pass);
    s->fetch_counters[0] = 1;
    ASSERT_EQ(db_archive_set_pdq_binds(s.get(), &sda), 0);
    EXPECT_EQ(S_bytes(s->query.param_slots[0], 7), (Bytes{120, 111, 5, 6, 8, 9, 10}));
    EXPECT_EQ(memcmp(&buffer, &when, sizeof when), 0);
    EXPECT_EQ(s->fetch_counters[0], 0);
    count = -1;
    ASSERT_EQ(db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(count, 1);
  }
  db_sda_free(&sda);
  // Historical query: OLE dates into the moments area as timestamps.
  double before = SES_OleDateFromTm(&when, 200), after = SES_OleDateFromTm(&when, 300);
  DB_ParameterValue moments[2] = {{&before, nullptr, nullptr, nullptr},
                                  {&after, nullptr, nullptr, nullptr}};
  s->query.param_count = 2;
  s->query.param_values = moments;
  db_sda_init(conn(), &sda);
  sda.nbind_cols = 4;
  sda.ndfn_cols = 1;
  ASSERT_EQ(db_sda_prepare_stmt(&sda, u"SELECT COUNT(*) FROM STAMPS WHERE T > :i1 AND T <= :i2"),
            0);
  ASSERT_EQ(db_archive_set_historical_utc_binds(s.get(), &sda), 0);
  count = -1;
  ASSERT_EQ(db_sda_define_by_pos(&sda, 1, &count, 4, SQLT_INT, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(count, 1);
  db_sda_free(&sda);
  // More moments than the area holds are refused; none bind nothing.
  s->query.param_count = 5;
  db_sda_init(conn(), &sda);
  EXPECT_EQ(db_archive_set_historical_utc_binds(s.get(), &sda), SE_INVALID_PARAM_VALUE);
  s->query.param_count = 0;
  EXPECT_EQ(db_archive_set_historical_utc_binds(s.get(), &sda), 0);
  EXPECT_EQ(db_archive_set_pdq_binds(s.get(), &sda), 0);
}

}  // namespace
}  // namespace archivetest
