// Predefined queries against the real server: the adds and deletes
// summaries of PARCELS over a lineage range count each row's versions; the
// history summary's text follows the stream's archive mode and search
// window, and its code keys the stream's cached cursor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_conn.h"
#include "db_versioning.h"
#include "qel_status.h"
#include "qel_string.h"
#include "versioning_fixture.h"

namespace {

using versiontest::conn;

SE_Registration parcels() {
  SE_Registration r{};
  r.registration_id = 7;
  db_wcopy(r.owner, DB_OWNER_NAME_UNITS, dbtest::kUser);
  db_wcopy(r.table_name, DB_TABLE_NAME_UNITS, u"PARCELS");
  db_wcopy(r.rowid_column, DB_COLUMN_NAME_UNITS, u"OBJECTID");
  return r;
}

// The host's registration of any table: PARCELS.
int S_registration(void *, const SE_WCHAR *, SE_Registration *out) {
  *out = parcels();
  return 0;
}

// text with its " ?" parameters written as the given numbers.
std::u16string S_filled(std::u16string text, const std::vector<std::u16string> &values) {
  // Each value replaces the leftmost "?" still present, so values go in the order of the
  // parameters: "> ? AND <= ?" with 0 and 2 becomes "> 0 AND <= 2". More values than parameters
  // would make replace throw, since find then returns npos.
  for (const std::u16string &v : values) text.replace(text.find(u'?'), 1, v);
  return text;
}

TEST(PredefinedQuery, DeltaSummariesCountEachRowsVersions) {
  DB_StreamRecord stream{};
  stream.connection = conn();
  SE_Registration reg = parcels();
  // The adds summary (kind 1) expects 2 rows with 3 versions between them, so one row was
  // versioned twice; the deletes summary (kind 2) expects 3 rows with one version each.
  const struct {
    int kind;
    int32_t code;
    const char16_t *count, *versions;
  } cases[] = {{1, 6, u"2", u"3"}, {2, 7, u"3", u"3"}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.kind);
    SE_WCHAR *text = nullptr;
    ASSERT_EQ(DB_registered_table_make_predefined_query(&stream, &reg, nullptr, k.kind, &text), 0);
    EXPECT_EQ(stream.generic_query_type, k.code);
    EXPECT_EQ(stream.generic_table_id, 7);
    // Lineage 1, states after 0 up to 2.
    std::u16string sql = S_filled(text, {u"1", u"0", u"2"});
    // The text belongs to the caller once the call succeeds; sql is a separate copy and stays
    // usable in the queries below.
    free(text);
    // The summary has one row for each OBJECTID, so counting its rows gives the distinct rows,
    // while summing COUNT_ROW_ID gives their versions.
    EXPECT_EQ(dbtest::query_text(conn(), u"SELECT COUNT(*) FROM (" + sql + u") q"), k.count);
    EXPECT_EQ(dbtest::query_text(conn(), u"SELECT SUM(COUNT_ROW_ID) FROM (" + sql + u") q"),
              k.versions);
  }
  // Starts as a non-null pointer that is never dereferenced, so the null check below proves that
  // the refused call cleared it.
  SE_WCHAR *text = reinterpret_cast<SE_WCHAR *>(&stream);
  EXPECT_EQ(DB_registered_table_make_predefined_query(&stream, &reg, nullptr, 4, &text),
            SE_NO_AUXILIARY_OBJECT);
  EXPECT_EQ(text, nullptr);
}

TEST(PredefinedQuery, HistorySummaryFollowsTheArchiveModeAndWindow) {
  // The callback is set on the connection rather than on the stream, so it would outlast this test
  // if it were not reset at the end.
  conn()->host_block.host_registration_cb = S_registration;
  DB_StreamRecord stream{};
  stream.connection = conn();
  SE_Registration reg = parcels();
  SE_ArchiveInfo info{};
  db_wcopy(info.archiving_table, DB_ARCHIVE_TABLE_UNITS, u"PARCELS");
  db_wcopy(info.from_date_column, DB_COLUMN_NAME_UNITS, u"GDB_FROM");
  db_wcopy(info.to_date_column, DB_COLUMN_NAME_UNITS, u"GDB_TO");
  const std::u16string owner = dbtest::kUser;
  // With archive mode 0 the window picks row ids in a subquery, so MIN and MAX span all versions
  // of a changed row; with mode 1 it filters the versions themselves. Take a row with versions 1
  // to 5 and 5 to 9 and the window after 6 up to 9: only the second version matches, so
  // MIN_FROM_DATE is 1 in mode 0 but 5 in mode 1.
  const struct {
    int archive_mode, window;
    int32_t code;
    std::u16string text;
  } cases[] = {
      {0, 0, 8,
       u"SELECT OBJECTID QEL_ROW_ID, MIN (GDB_FROM) MIN_FROM_DATE,MAX (GDB_TO) MAX_TO_DATE FROM " +
           owner + u".PARCELS WHERE OBJECTID IN (SELECT OBJECTID FROM " + owner +
           u".PARCELS WHERE GDB_FROM > ? AND GDB_FROM <= ? OR GDB_TO > ? AND GDB_TO <= ?) GROUP "
           u"BY OBJECTID ORDER BY OBJECTID "},
      {1, 0, 8,
       u"SELECT OBJECTID QEL_ROW_ID, MIN (GDB_FROM) MIN_FROM_DATE,MAX (GDB_TO) MAX_TO_DATE FROM " +
           owner +
           u".PARCELS WHERE (GDB_FROM > :i1 AND GDB_FROM <= :i2 OR GDB_TO > :i3 AND GDB_TO <= "
           u":i4) GROUP BY OBJECTID ORDER BY OBJECTID "},
      {0, 1, 9,
       u"SELECT OBJECTID QEL_ROW_ID, MIN (GDB_FROM) MIN_FROM_DATE,MAX (GDB_TO) MAX_TO_DATE FROM " +
           owner + u".PARCELS WHERE OBJECTID IN (SELECT OBJECTID FROM " + owner +
           u".PARCELS WHERE GDB_FROM > ? AND GDB_FROM <= ? OR GDB_TO > ? AND GDB_TO <= ?) GROUP "
           u"BY OBJECTID ORDER BY OBJECTID "},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.code);
    // One stream serves all the cases, so both fields are set each time and nothing carries over
    // from the case before.
    stream.archive_mode = k.archive_mode;
    stream.query.envelope_set = k.window;
    SE_WCHAR *text = nullptr;
    ASSERT_EQ(DB_registered_table_make_predefined_query(&stream, &reg, &info, 3, &text), 0);
    EXPECT_EQ(dbtest::utf8(text), dbtest::utf8(k.text));
    // The code follows the search window and not the archive mode: setting the window turns 8 into
    // 9 while the text stays that of the first case.
    EXPECT_EQ(stream.generic_query_type, k.code);
    free(text);
  }
  conn()->host_block.host_registration_cb = nullptr;
}

}  // namespace
