// query_fetch_bench: 100,000 rows of an integer, a float and a short string
// read through a query stream (execute, attribute arrays of up to 250 rows,
// every row converted into the host's value buffers by DB_stream_fetch_row)
// beside raw libpq reading the same rows into the same C types (single-row
// mode, and PQexec of the whole result), interleaved round by round on the
// same local server. The stream is prepared and described once; each round
// executes it again. Prints min/median/max of each side and the ratio of
// the medians (goal >= 0.8).
// Usage: query_fetch_bench [rounds]; needs scripts/pg.sh env.
#include <cstring>

#include "bench_support.h"
#include "db_instance.h"
#include "db_query.h"
#include "qel_status.h"

namespace {

using bench::kTextUnits;
using bench::Rounds;
using Side = std::function<bool()>;

constexpr int kRows = 100000;
constexpr const char *kSql = "SELECT \"ID\", \"X\", \"S\" FROM \"SYS\".\"BENCH_QROWS\"";

bool fill_rows(DB_ConnectionRecord *conn, PGconn *pg) {
  db_execute_ddlsql(conn, u"DROP TABLE BENCH_QROWS", 0, DB_EXEC_PLAIN);
  if (db_execute_ddlsql(conn, u"CREATE TABLE BENCH_QROWS (id NUMBER(10), x NUMBER, s VARCHAR2(16))",
                        1, DB_EXEC_PLAIN) != 0)
    return false;
  return bench::pq_run(pg,
                       "INSERT INTO \"SYS\".\"BENCH_QROWS\" SELECT g, g * 0.25, 'row-' || g "
                       "FROM generate_series(0, " +
                           std::to_string(kRows - 1) + ") g") &&
         bench::pq_run(pg, "ANALYZE \"SYS\".\"BENCH_QROWS\"");
}

// A query stream over the rows, prepared and described once.
struct QueryStream {
  DB_StreamRecord *s = nullptr;
  int32_t id = 0;
  double x = 0;
  char16_t text[kTextUnits] = {};
  void *values[3] = {&id, &x, text};
  int16_t indicators[3] = {};

  bool open(DB_ConnectionRecord *conn) {
    DB_StreamSettings settings{};
    settings.array_size = 250;
    settings.attribute_buffer_size = 50000;
    settings.points_buffer_size = 4000;
    if (DB_stream_init(&s, conn, nullptr, &settings) != 0) return false;
    return DB_stream_prepare_sql(s, u"SELECT id, x, s FROM BENCH_QROWS", 1) == 0 &&
           db_describe_select(conn, s, &s->main_sda, &s->column_count, &s->column_defs,
                              &s->define_sizes, &s->define_types) == 0;
  }
  void close() {
    if (!s) return;
    SE_COLUMN_DEFW *defs = s->column_defs;
    DB_stream_free(s);
    free(defs);
    free(s);
  }
  long fetch(double *checksum) {
    if (DB_stream_execute_query(s, 0, 0, nullptr, nullptr) != 0) return -1;
    long rows = 0;
    int rc;
    while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) {
      *checksum += id + x + text[4];
      ++rows;
    }
    return rc == SE_FINISHED ? rows : -1;
  }
};

bool bench_fetch(DB_ConnectionRecord *conn, PGconn *pg, int rounds) {
  QueryStream q;
  if (!q.open(conn)) {
    std::fprintf(stderr, "could not prepare the stream: ORA-%d\n", conn->xerr.dbms_error);
    q.close();
    return false;
  }
  double sums[3] = {0, 0, 0};
  Rounds r{{"query stream (attribute arrays)", "libpq single-row mode", "libpq PQexec"}, {}};
  std::vector<Side> sides = {
      [&] { return q.fetch(&sums[0]) == kRows; },
      [&] { return bench::pq_fetch_single_row_mode(pg, kSql, 0, nullptr, &sums[1]) == kRows; },
      [&] { return bench::pq_fetch_exec(pg, kSql, 0, nullptr, &sums[2]) == kRows; },
  };
  bool ok = bench::run_rounds(r, rounds, sides);
  if (ok) {
    std::printf("rows per array fetch: %d\n", q.s->attribute_rows);
    bench::print_rounds("query-stream fetch of 100000 rows x 3 columns", r, kRows, "rows", false,
                        "  (goal >= 0.80)");
    if (sums[0] != sums[1] || sums[1] != sums[2]) std::printf("  [checksums differ]\n");
  }
  q.close();
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  return bench::run_connected(argc, argv, [](DB_ConnectionRecord *conn, PGconn *pg, int rounds) {
    if (db_cache_init(&conn) != 0) {
      std::fprintf(stderr, "could not open the row buffers\n");
      return 1;
    }
    int rc = 1;
    if (!fill_rows(conn, pg))
      std::fprintf(stderr, "could not fill BENCH_QROWS: ORA-%d\n", conn->xerr.dbms_error);
    else if (bench_fetch(conn, pg, rounds))
      rc = 0;
    db_execute_ddlsql(conn, u"DROP TABLE BENCH_QROWS", 0, DB_EXEC_PLAIN);
    db_cache_free(conn);
    return rc;
  });
}
