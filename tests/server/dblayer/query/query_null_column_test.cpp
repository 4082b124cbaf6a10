// A layer's spatial column set to NULL against the real server: the rows
// of every key range up to the largest (past 10000, in three ranges), only
// those a where clause selects, the adds table of a multiversioned table
// too, keys of 0 or less left alone, and key and spatial columns whose
// names need quotes.
#include <iterator>

#include <gtest/gtest.h>

#include "db_instance.h"
#include "db_oci_session.h"
#include "db_query.h"
#include "hostile_text.h"
#include "qel_status.h"
#include "query_fixture.h"

namespace querytest {
namespace {

TEST_F(QueryTest, NullSpatialColumnWalksTheKeyRanges) {
  for (const char16_t *sql :
       {u"CREATE TABLE N_ROADS (ID INTEGER, ZONE VARCHAR2(4), SHAPE INTEGER)",
        u"CREATE TABLE A31 (ID INTEGER, ZONE VARCHAR2(4), SHAPE INTEGER, QEL_STATE_ID INTEGER)",
        u"INSERT INTO N_ROADS VALUES (1, 'A', 1)", u"INSERT INTO N_ROADS VALUES (2, 'B', 2)",
        u"INSERT INTO N_ROADS VALUES (3, 'A', 0)", u"INSERT INTO N_ROADS VALUES (4, 'A', 10001)",
        u"INSERT INTO N_ROADS VALUES (5, 'A', 25000)", u"INSERT INTO A31 VALUES (6, 'A', 7, 1)",
        u"INSERT INTO A31 VALUES (7, 'B', 8, 1)"})
    dbtest::exec(conn(), sql);
  SE_LayerRecord layer = layer_of(31, DB_STORAGE_QELBINARY, u"N_ROADS", u"SHAPE");
  SE_Registration reg{};
  reg.registration_id = 31;
  std::copy(dbtest::kUser, dbtest::kUser + std::char_traits<char16_t>::length(dbtest::kUser) + 1,
            reg.owner);
  const char16_t kIdColumn[] = u"ID";
  std::copy(std::begin(kIdColumn), std::end(kIdColumn), reg.rowid_column);
  // "id:shape" of every row, the business table's then the adds table's.
  auto shapes = [&] {
    std::string out;
    for (int id = 1; id <= 7; id++) {
      std::u16string table = id <= 5 ? u"N_ROADS" : u"A31";
      out += (id == 6  ? " | "
              : id > 1 ? ","
                       : "") +
             std::to_string(id) + ":" +
             dbtest::utf8(dbtest::query_text(conn(), u"SELECT COALESCE(TO_CHAR(SHAPE), '-') FROM " +
                                                         table + u" WHERE ID = " +
                                                         std::u16string(1, char16_t(u'0' + id))));
    }
    return out;
  };
  // Zone A of the business table alone: key 0 is not in any range.
  ASSERT_EQ(DB_layer_null_spatial_column(conn(), &layer, &reg, u"ZONE = 'A'"), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(shapes(), "1:-,2:2,3:0,4:-,5:- | 6:7,7:8");
  // Multiversioned, every row: the adds table too.
  reg.object_flags = 0x8;
  ASSERT_EQ(DB_layer_null_spatial_column(conn(), &layer, &reg, nullptr), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(shapes(), "1:-,2:-,3:0,4:-,5:- | 6:-,7:-");
}

// The where clause chooses rows and nothing else: text that is not one
// condition is refused, and nothing of it reaches the server.
TEST_F(QueryTest, NullSpatialColumnTakesOneCondition) {
  dbtest::exec(conn(), u"CREATE TABLE N_LAKES (ID INTEGER, SHAPE INTEGER)");
  dbtest::exec(conn(), u"INSERT INTO N_LAKES VALUES (1, 1)");
  SE_LayerRecord layer = layer_of(33, DB_STORAGE_QELBINARY, u"N_LAKES", u"SHAPE");
  SE_Registration reg{};
  reg.registration_id = 33;
  std::copy(dbtest::kUser, dbtest::kUser + std::char_traits<char16_t>::length(dbtest::kUser) + 1,
            reg.owner);
  hostiletest::CanaryWatch watch(conn());
  for (const auto &h : hostiletest::hostile_texts(u"ID = 1")) {
    SCOPED_TRACE(h.name);
    int rc = DB_layer_null_spatial_column(conn(), &layer, &reg, h.text.c_str());
    if (!h.may_run) {
      EXPECT_EQ(rc, SE_INVALID_PARAM_VALUE);
    }
    watch.expect_untouched();
  }
  EXPECT_EQ(dbtest::query_int(conn(), u"SELECT COUNT(*) FROM N_LAKES WHERE SHAPE IS NULL"), 0);
}

// Inside the host's user transaction nothing is committed: the updates and
// the host's own work go together with the host's rollback.
TEST_F(QueryTest, NullSpatialColumnInsideAUserTransactionCommitsNothing) {
  dbtest::exec(conn(), u"CREATE TABLE N_PARKS (ID INTEGER, SHAPE INTEGER)");
  dbtest::exec(conn(), u"INSERT INTO N_PARKS VALUES (1, 1)");
  dbtest::exec(conn(), u"INSERT INTO N_PARKS VALUES (2, 2)");
  SE_LayerRecord layer = layer_of(32, DB_STORAGE_QELBINARY, u"N_PARKS", u"SHAPE");
  SE_Registration reg{};
  reg.registration_id = 32;
  std::copy(dbtest::kUser, dbtest::kUser + std::char_traits<char16_t>::length(dbtest::kUser) + 1,
            reg.owner);
  const char16_t kIdColumn[] = u"ID";
  std::copy(std::begin(kIdColumn), std::end(kIdColumn), reg.rowid_column);
  // "rows/rows without shape".
  auto rows = [&] {
    return std::to_string(dbtest::query_int(conn(), u"SELECT COUNT(*) FROM N_PARKS")) + "/" +
           std::to_string(
               dbtest::query_int(conn(), u"SELECT COUNT(*) FROM N_PARKS WHERE SHAPE IS NULL"));
  };
  // The host's user transaction, the connection's own or, while a proxy
  // session is active, the proxy's (kept in the proxy's record).
  DB_OCI_SESSION_Record proxy{};
  proxy.connection_info.cred_kind = DB_CRED_PROXY;
  proxy.qel_id = 77;
  proxy.next = conn()->primary_session.next;
  conn()->primary_session.next = &proxy;
  for (int32_t active_proxy : {-1, 77}) {
    SCOPED_TRACE(active_proxy > 0 ? "under a proxy session" : "the connection's own");
    conn()->active_proxy_id = active_proxy;
    ASSERT_EQ(DB_trans_user_start(conn()), 0);
    dbtest::exec(conn(), u"INSERT INTO N_PARKS VALUES (3, 3)");  // the host's own work
    EXPECT_EQ(DB_layer_null_spatial_column(conn(), &layer, &reg, nullptr), 0)
        << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(rows(), "3/3");
    EXPECT_EQ(DB_trans_user_rollback(conn()), 0);
    EXPECT_EQ(rows(), "2/0") << "nothing was committed under the host";
  }
  conn()->active_proxy_id = -1;
  conn()->primary_session.next = proxy.next;
  // Outside a user transaction each range is committed.
  ASSERT_EQ(DB_layer_null_spatial_column(conn(), &layer, &reg, nullptr), 0);
  ASSERT_EQ(db_execute_ddlsql(conn(), u"ROLLBACK", 1, DB_EXEC_PLAIN), 0);
  EXPECT_EQ(rows(), "2/2");
}

// A layer's spatial column and a registration's row-id column may bear
// names that only stand in SQL in double quotes (a lower-case name, one
// with a blank): the updates still name them.
TEST_F(QueryTest, NullSpatialColumnNamesColumnsThatNeedQuotes) {
  dbtest::exec(conn(),
               u"CREATE TABLE N_QUOTED (\"Row Id\" INTEGER, \"Geo Shape\" INTEGER, "
               u"\"shape\" INTEGER)");
  dbtest::exec(conn(), u"INSERT INTO N_QUOTED VALUES (1, 5, 6)");
  const struct {
    const char *what;
    int32_t storage;
    const char16_t *column;
    const char16_t *cleared;  // the query of the column's NULL count
  } cases[] = {
      {"feature ids in a column with a blank", DB_STORAGE_QELBINARY, u"Geo Shape",
       u"SELECT COUNT(*) FROM N_QUOTED WHERE \"Geo Shape\" IS NULL"},
      {"row ids keyed, a lower-case column", DB_STORAGE_ST_GEOMETRY, u"shape",
       u"SELECT COUNT(*) FROM N_QUOTED WHERE \"shape\" IS NULL"},
  };
  SE_Registration reg{};
  reg.registration_id = 34;
  std::copy(dbtest::kUser, dbtest::kUser + std::char_traits<char16_t>::length(dbtest::kUser) + 1,
            reg.owner);
  const char16_t kIdColumn[] = u"Row Id";
  std::copy(std::begin(kIdColumn), std::end(kIdColumn), reg.rowid_column);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SE_LayerRecord layer = layer_of(34, c.storage, u"N_QUOTED", c.column);
    EXPECT_EQ(DB_layer_null_spatial_column(conn(), &layer, &reg, nullptr), 0)
        << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(dbtest::query_int(conn(), c.cleared), 1);
  }
}

}  // namespace
}  // namespace querytest
