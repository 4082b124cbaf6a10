// search_bench: window searches through the grid spatial index by a query
// stream beside raw libpq running the same search statement (prepared
// once, binary results, every window's values bound) and beside a PostGIS
// GiST "&&" query over the same envelopes (a box column of the features'
// envelopes in system units, GiST-indexed), interleaved round by round on
// the same local server; prints min/median/max of each side and the ratio
// of the medians. The GiST side does the same work: one table with the
// features' envelope, fid, point count and entity, returning those.
//   1,000,000 squares of side 0.5 over 1000 x 1000 (layer units), a grid
//   of 10; each round runs 40 windows of 60 x 60 over the whole area. The
//   stream is set up as the query set-up leaves a shape-only search over a
//   QELBINARY layer (the bench has no repository): its statement is built
//   at the first window and taken again from the connection's spatial
//   cursor cache for the others, each window bound anew.
// Usage: search_bench [rounds]; needs scripts/pg.sh env.
#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "bench_support.h"
#include "db_instance.h"
#include "db_query.h"
#include "kvr.h"
#include "qel_status.h"

namespace {

using bench::Rounds;
using Side = std::function<bool()>;

constexpr int kFeatures = 1000000;
constexpr int kWindows = 40;
constexpr int32_t kLayer = 9901;
constexpr int64_t kUnits = 1000, kGrid = 10 * kUnits;

// Squares g: x = g % 1000 + 0.25, y = g / 1000 + 0.25, side 0.5 (system
// units: layer units x 1000). The same envelopes go to G9901 as PostGIS
// boxes under a GiST index.
bool fill(DB_ConnectionRecord *conn, PGconn *pg) {
  for (const char16_t *t : {u"DROP TABLE F9901", u"DROP TABLE S9901", u"DROP TABLE G9901"})
    db_execute_ddlsql(conn, t, 0, DB_EXEC_PLAIN);
  const char16_t *ddl[] = {
      u"CREATE TABLE F9901 (fid NUMBER(10), numofpts NUMBER(10), entity NUMBER(5), points LONG "
      u"RAW)",
      u"CREATE TABLE S9901 (sp_fid NUMBER(10), gx NUMBER(10), gy NUMBER(10), eminx NUMBER(20), "
      u"eminy NUMBER(20), "
      u"emaxx NUMBER(20), emaxy NUMBER(20))"};
  for (const char16_t *t : ddl)
    if (db_execute_ddlsql(conn, t, 1, DB_EXEC_PLAIN) != 0) return false;
  std::string n = std::to_string(kFeatures - 1), g = std::to_string(kGrid);
  const std::string envelopes =
      "(SELECT g AS fid, ((g % 1000) * 1000 + 250)::bigint AS x0, ((g / 1000) * 1000 + "
      "250)::bigint AS y0, "
      "((g % 1000) * 1000 + 750)::bigint AS x1, ((g / 1000) * 1000 + 750)::bigint AS y1 FROM "
      "generate_series(0, " +
      n + ") g) e";
  return bench::pq_run(
             pg, "INSERT INTO \"SYS\".\"F9901\" SELECT g, 5, 8, NULL FROM generate_series(0, " + n +
                     ") g") &&
         bench::pq_run(
             pg,
             "INSERT INTO \"SYS\".\"S9901\" SELECT e.fid, gx, gy, e.x0, e.y0, e.x1, e.y1 FROM " +
                 envelopes + ", generate_series(e.x0 / " + g + ", e.x1 / " + g +
                 ") gx, generate_series(e.y0 / " + g + ", e.y1 / " + g + ") gy") &&
         db_execute_ddlsql(
             conn,
             u"CREATE TABLE G9901 (fid NUMBER(10), numofpts NUMBER(10), entity NUMBER(5), eminx "
             u"NUMBER(20), eminy NUMBER(20), emaxx NUMBER(20), emaxy NUMBER(20))",
             1, DB_EXEC_PLAIN) == 0 &&
         bench::pq_run(pg, "ALTER TABLE \"SYS\".\"G9901\" ADD COLUMN env public.geometry") &&
         bench::pq_run(pg,
                       "INSERT INTO \"SYS\".\"G9901\" SELECT e.fid, 5, 8, e.x0, e.y0, e.x1, e.y1, "
                       "public.ST_MakeEnvelope(e.x0, e.y0, e.x1, e.y1) FROM " +
                           envelopes) &&
         bench::pq_run(pg, "CREATE UNIQUE INDEX \"F9901_UK1\" ON \"SYS\".\"F9901\" (\"FID\")") &&
         bench::pq_run(
             pg,
             "CREATE UNIQUE INDEX \"S9901_IX1\" ON \"SYS\".\"S9901\" (\"GX\", \"GY\", \"EMAXX\", "
             "\"EMAXY\", \"EMINX\", \"EMINY\", \"SP_FID\")") &&
         bench::pq_run(pg, "CREATE INDEX \"G9901_GIST\" ON \"SYS\".\"G9901\" USING GIST (env)") &&
         bench::pq_run(pg, "ANALYZE \"SYS\".\"F9901\"") &&
         bench::pq_run(pg, "ANALYZE \"SYS\".\"S9901\"") &&
         bench::pq_run(pg, "ANALYZE \"SYS\".\"G9901\"");
}

// Window k of a round in system units: 60 x 60 layer units stepping over
// the area.
void window_of(int k, int64_t w[4]) {
  int64_t x = (k * 137 % 900) * kUnits, y = (k * 251 % 900) * kUnits;
  w[0] = x, w[1] = y, w[2] = x + 60 * kUnits, w[3] = y + 60 * kUnits;
}

struct SearchStream {
  DB_StreamRecord *s = nullptr;
  SE_LayerRecord layer{};
  KvrCoordRef cref = nullptr;
  SE_WCHAR *columns[1] = {const_cast<SE_WCHAR *>(u"SHAPE")};
  SE_WCHAR *tables[1] = {const_cast<SE_WCHAR *>(u"SYS.BENCH_SEARCH")};
  SE_SQL_CONSTRUCTW construct{1, tables, nullptr};
  SE_QueryInfo info{};

  bool open(DB_ConnectionRecord *conn) {
    DB_StreamSettings settings{};
    settings.array_size = 250;
    settings.attribute_buffer_size = 50000;
    settings.points_buffer_size = 250 * 512;
    if (DB_stream_init(&s, conn, nullptr, &settings) != 0) return false;
    KvrCoordRefCreate(&cref);
    KvrCoordRefSetXY(cref, 0, 0, double(kUnits));
    layer.layer_id = kLayer;
    layer.eflags = DB_STORAGE_QELBINARY | 0x10;
    layer.gsize1 = double(kGrid / kUnits);
    layer.coordref = cref;
    std::memcpy(layer.owner, u"SYS", sizeof u"SYS");
    std::memcpy(layer.table_name, u"BENCH_SEARCH", sizeof u"BENCH_SEARCH");
    std::memcpy(layer.spatial_column, u"SHAPE", sizeof u"SHAPE");
    s->layer = &layer;
    info.num_columns = 1;
    info.columns = columns;
    info.sql_construct = &construct;
    s->shape_column_index = -1;
    return db_set_queryinfo(s, &info) == 0;  // the stream's own copy
  }
  void close() {
    if (s) {
      s->layer = nullptr;
      DB_stream_free(s);
      free(s);
    }
    KvrCoordRefFree(cref);
  }
  long search(const int64_t w[4], double *checksum) {
    if (DB_stream_set_spatial_constraints(s, 0, nullptr, w, 0) != 0 ||
        DB_stream_execute_query(s, 0, 0, nullptr, nullptr) != 0)
      return -1;
    long rows = 0;
    int rc;
    while ((rc = DB_stream_fetch_row(s, 0, nullptr, nullptr, nullptr, nullptr)) == 0) {
      *checksum += db_search_current_id(s);
      ++rows;
    }
    return rc == SE_FINISHED ? rows : -1;
  }
};

int32_t be32(const char *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return int32_t(ntohl(v));
}

// The search statement as the platform runs it: each grid column of the
// window listed (an array the index takes one column at a time; past
// 1024 columns the rest as a range), the envelope test. kRangeSql is the same search with
// the columns given as a range, which the index reads row by row across
// every row of those columns (the form the grid filter had before).
#define SEARCH_HEAD                                                                    \
  "SELECT S_.eminx::bigint, S_.eminy::bigint, S_.emaxx::bigint, S_.emaxy::bigint, "    \
  "f.\"FID\"::int, f.\"NUMOFPTS\"::int, f.\"ENTITY\"::int FROM (SELECT DISTINCT "      \
  "\"SP_FID\" AS sp_fid, \"EMINX\" AS eminx, \"EMINY\" AS eminy, \"EMAXX\" AS emaxx, " \
  "\"EMAXY\" AS emaxy FROM \"SYS\".\"S9901\" WHERE (("
#define SEARCH_TAIL                                                                              \
  " AND \"GY\" >= $3 AND \"GY\" <= $4) OR (\"GX\" < 0 AND \"GY\" < 0)) AND \"EMINX\" <= $5 AND " \
  "\"EMINY\" <= $6 AND \"EMAXX\" >= $7 AND \"EMAXY\" >= $8) S_, \"SYS\".\"F9901\" f WHERE "      \
  "S_.sp_fid = f.\"FID\""
constexpr const char *kPqSql = SEARCH_HEAD
    "\"GX\" = ANY (ARRAY(SELECT $1 + l.level - 1 FROM generate_series(1, GREATEST(1, "
    "floor(CAST(LEAST($2 - $1 + 1, 1024) AS numeric)))) AS l(level))) AND \"GX\" <= $2 AND "
    "\"GY\" >= $3 AND \"GY\" <= $4) OR (\"GX\" >= $1 + 1024 AND \"GX\" <= $2" SEARCH_TAIL;
constexpr const char *kRangeSql = SEARCH_HEAD "\"GX\" >= $1 AND \"GX\" <= $2" SEARCH_TAIL;
#undef SEARCH_HEAD
#undef SEARCH_TAIL

// Runs the prepared statement name with the text values; column col (a
// binary int) of each row summed into *checksum. The rows, or -1.
long pq_ids(PGconn *pg, const char *name, const std::vector<std::string> &v, int col,
            double *checksum) {
  std::vector<const char *> values;
  for (const std::string &x : v) values.push_back(x.c_str());
  PGresult *r = PQexecPrepared(pg, name, int(values.size()), values.data(), nullptr, nullptr, 1);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    std::fprintf(stderr, "libpq: %s", PQresultErrorMessage(r));
    PQclear(r);
    return -1;
  }
  long rows = PQntuples(r);
  for (long i = 0; i < rows; i++) *checksum += be32(PQgetvalue(r, int(i), col));
  PQclear(r);
  return rows;
}

long pq_search(PGconn *pg, const char *name, const int64_t w[4], double *checksum) {
  return pq_ids(pg, name,
                {std::to_string(w[0] / kGrid), std::to_string(w[2] / kGrid),
                 std::to_string(w[1] / kGrid), std::to_string(w[3] / kGrid), std::to_string(w[2]),
                 std::to_string(w[3]), std::to_string(w[0]), std::to_string(w[1])},
                4, checksum);
}

// The PostGIS side on equal work: one table holding the same envelope,
// fid, point count and entity columns as the grid index and the feature
// table, the box under a GiST index, the same seven columns returned; the
// ids summed as the other sides'.
constexpr const char *kGistSql =
    "SELECT \"EMINX\"::bigint, \"EMINY\"::bigint, \"EMAXX\"::bigint, \"EMAXY\"::bigint, "
    "\"FID\"::int, "
    "\"NUMOFPTS\"::int, \"ENTITY\"::int FROM \"SYS\".\"G9901\" WHERE env OPERATOR(public.&&) "
    "public.ST_MakeEnvelope($1, $2, $3, $4)";

long gist_search(PGconn *pg, const int64_t w[4], double *checksum) {
  return pq_ids(
      pg, "gist",
      {std::to_string(w[0]), std::to_string(w[1]), std::to_string(w[2]), std::to_string(w[3])}, 4,
      checksum);
}

bool bench_search(DB_ConnectionRecord *conn, PGconn *pg, int rounds) {
  SearchStream q;
  if (!q.open(conn)) {
    std::fprintf(stderr, "could not open the stream\n");
    q.close();
    return false;
  }
  bool ok = true;
  for (const auto &[name, sql, n] :
       {std::tuple{"search", kPqSql, 8}, std::tuple{"gist", kGistSql, 4},
        std::tuple{"range", kRangeSql, 8}}) {
    // The search values as NUMBERs are sent (numeric), the window as doubles.
    const Oid numeric[8] = {1700, 1700, 1700, 1700, 1700, 1700, 1700, 1700};
    PGresult *prep = PQprepare(pg, name, sql, n, n == 8 ? numeric : nullptr);
    if (PQresultStatus(prep) != PGRES_COMMAND_OK) {
      std::fprintf(stderr, "libpq: %s", PQresultErrorMessage(prep));
      ok = false;
    }
    PQclear(prep);
  }
  double sums[4] = {0, 0, 0, 0};
  long found[4] = {0, 0, 0, 0};
  Rounds r{{"query stream (grid search)", "libpq prepared, binary", "PostGIS GiST &&",
            "libpq, column-range filter"},
           {}};
  // Side i: every window of the round through search, its rows counted.
  auto side = [&](int i, std::function<long(const int64_t *, double *)> search) -> Side {
    return [&, i, search] {
      for (int k = 0; k < kWindows; k++) {
        int64_t w[4];
        window_of(k, w);
        long n = search(w, &sums[i]);
        if (n < 0) return false;
        found[i] += n;
      }
      return true;
    };
  };
  std::vector<Side> sides = {
      side(0, [&](const int64_t *w, double *sum) { return q.search(w, sum); }),
      side(1, [&](const int64_t *w, double *sum) { return pq_search(pg, "search", w, sum); }),
      side(2, [&](const int64_t *w, double *sum) { return gist_search(pg, w, sum); }),
      side(3, [&](const int64_t *w, double *sum) { return pq_search(pg, "range", w, sum); })};
  ok = ok && bench::run_rounds(r, rounds, sides);
  if (ok) {
    std::printf("features found per round: %ld; spatial cursor cache hits %d\n", found[0] / rounds,
                conn->spatial_cache_hits);
    bench::print_rounds("window searches (40 windows of 60 x 60 over 1000000 features)", r,
                        kWindows, "windows", false, "");
    std::printf("  goal against PostGIS GiST &&: at least 0.5 x its rate\n");
    bool same = true;
    for (int i = 1; i < 4; i++) same = same && sums[i] == sums[0] && found[i] == found[0];
    std::printf("  %s\n", same ? "[same features on every side]" : "[results differ]");
  } else {
    std::fprintf(stderr, "stream: %d ORA-%d\n", q.s->extended_error.status,
                 q.s->extended_error.dbms_error);
  }
  q.close();
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  return bench::run_with_row_buffers(
      argc, argv, [](DB_ConnectionRecord *conn, PGconn *pg, int rounds) {
        conn->max_held_cursors = 200;
        conn->max_spatial_cursors_per_layer = 10;
        int rc = 1;
        if (!fill(conn, pg))
          std::fprintf(stderr, "could not fill the search tables: ORA-%d\n", conn->xerr.dbms_error);
        else if (bench_search(conn, pg, rounds))
          rc = 0;
        for (const char16_t *t : {u"DROP TABLE F9901", u"DROP TABLE S9901", u"DROP TABLE G9901"})
          db_execute_ddlsql(conn, t, 0, DB_EXEC_PLAIN);
        return rc;
      });
}
