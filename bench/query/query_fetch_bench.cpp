// query_fetch_bench: three cases, each read through a query stream beside
// raw libpq reading the same rows into the same C types (single-row mode,
// and one whole result), interleaved round by round on the same local
// server; each prints min/median/max of each side and the ratio of the
// medians.
//   Attributes: 100,000 rows of an integer, a float and a short string
//   (execute, attribute arrays of up to 250 rows, every row converted into
//   the host's value buffers by DB_stream_fetch_row); the stream is
//   prepared and described once, each round executes it again (goal >= 0.8).
//   Shapes: 100,000 business rows of a QELBINARY layer, each read with its
//   feature (fid, point count, entity and the compressed shape of 5 to 40
//   vertices; attribute and feature arrays of 250 rows, each shape copied
//   into the host's shape buffer), libpq reading the same rows and shape
//   bytes in binary form. The bench has no repository: its stream is set
//   up as the query set-up leaves a plan-2 stream over a QELBINARY layer
//   (the statement joined to the feature table, the feature columns behind
//   the host's two). Goal >= 0.9; it also says whether both sides read the
//   same bytes. A fourth side runs the stream's own statement through libpq
//   (binary), to tell the statement's cost from the stream's client work.
//   SDO: 100,000 stars of 4 to 38 vertices as SDO_GEOMETRY values of one table (its
//   geometry metadata registered), read through a query stream that
//   converts each object into the host's compressed shape, beside libpq
//   reading the id and the ordinate array as text and parsing the numbers,
//   and beside libpq reading them in binary form. Goal >= 0.8 (against
//   single-row mode); every side sums each shape's point count and extremes.
// Usage: query_fetch_bench [rounds] [rows] [attributes|shapes|sdo]; needs
// scripts/pg.sh env. A third argument runs that case alone (for profiling).
#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bench_support.h"
#include "db_instance.h"
#include "db_query.h"
#include "kvr.h"
#include "qel_feature.h"
#include "qel_status.h"

namespace {

using bench::kTextUnits;
using bench::Rounds;
using Side = std::function<bool()>;

// The rows of each table (argv[2], default 100,000).
int rows_per_table = 100000;
constexpr const char *kSql = "SELECT \"ID\", \"X\", \"S\" FROM \"SYS\".\"BENCH_QROWS\"";

bool fill_rows(DB_ConnectionRecord *conn, PGconn *pg) {
  db_execute_ddlsql(conn, u"DROP TABLE BENCH_QROWS", 0, DB_EXEC_PLAIN);
  if (db_execute_ddlsql(conn, u"CREATE TABLE BENCH_QROWS (id NUMBER(10), x NUMBER, s VARCHAR2(16))",
                        1, DB_EXEC_PLAIN) != 0)
    return false;
  return bench::pq_run(pg,
                       "INSERT INTO \"SYS\".\"BENCH_QROWS\" SELECT g, g * 0.25, 'row-' || g "
                       "FROM generate_series(0, " +
                           std::to_string(rows_per_table - 1) + ") g") &&
         bench::pq_run(pg, "ANALYZE \"SYS\".\"BENCH_QROWS\"");
}

void S_close_stream(DB_StreamRecord *s);

// A stream of 250-row arrays with sql prepared on it and described (over
// the layer, when one is given); null on a failure (the stream freed).
DB_StreamRecord *S_open_stream(DB_ConnectionRecord *conn, int32_t points_bytes, const SE_WCHAR *sql,
                               SE_LayerRecord *layer = nullptr) {
  DB_StreamSettings settings{};
  settings.array_size = 250;
  settings.attribute_buffer_size = 50000;
  settings.points_buffer_size = points_bytes;
  DB_StreamRecord *s = nullptr;
  if (DB_stream_init(&s, conn, nullptr, &settings) != 0) return nullptr;
  s->layer = layer;
  if (DB_stream_prepare_sql(s, sql, 1) == 0 &&
      db_describe_select(conn, s, &s->main_sda, &s->column_count, &s->column_defs, &s->define_sizes,
                         &s->define_types) == 0)
    return s;
  S_close_stream(s);
  return nullptr;
}

// Frees the stream and its described columns (the host's).
void S_close_stream(DB_StreamRecord *s) {
  if (!s) return;
  SE_COLUMN_DEFW *defs = s->column_defs;
  DB_stream_free(s);
  free(defs);
  free(s);
}

// Executes the stream and fetches every row into values, calling row()
// after each; the rows, or -1 on a failure.
long S_fetch_rows(DB_StreamRecord *s, void **values, int16_t *indicators, void **shape_values,
                  const std::function<void()> &row) {
  int rc = DB_stream_execute_query(s, 0, 0, nullptr, shape_values);
  long rows = 0;
  while (rc == 0 && (rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) {
    row();
    ++rows;
  }
  if (rc == SE_FINISHED) return rows;
  std::fprintf(stderr, "stream failed after %ld rows: %d ORA-%d\n", rows, rc,
               s->extended_error.dbms_error);
  return -1;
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
    s = S_open_stream(conn, 4000, u"SELECT id, x, s FROM BENCH_QROWS");
    return s != nullptr;
  }
  void close() { S_close_stream(s); }
  long fetch(double *checksum) {
    return S_fetch_rows(s, values, indicators, nullptr, [&] { *checksum += id + x + text[4]; });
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
      [&] { return q.fetch(&sums[0]) == rows_per_table; },
      [&] {
        return bench::pq_fetch_single_row_mode(pg, kSql, 0, nullptr, &sums[1]) == rows_per_table;
      },
      [&] { return bench::pq_fetch_exec(pg, kSql, 0, nullptr, &sums[2]) == rows_per_table; },
  };
  bool ok = bench::run_rounds(r, rounds, sides);
  if (ok) {
    std::printf("rows per array fetch: %d\n", q.s->attribute_rows);
    bench::print_rounds(
        ("query-stream fetch of " + std::to_string(rows_per_table) + " rows x 3 columns").c_str(),
        r, rows_per_table, "rows", false, "  (goal >= 0.80)");
    if (sums[0] != sums[1] || sums[1] != sums[2]) std::printf("  [checksums differ]\n");
  }
  q.close();
  return ok;
}

constexpr int kShapes = 100;  // distinct shapes, cycled over the rows
constexpr const char16_t *kStreamSql =
    u"SELECT b.id, b.shape, f.fid, f.numofpts, f.entity, f.points, f.rowid FROM BENCH_QSHAPES b, "
    u"F_QBENCH f "
    u"WHERE f.fid = b.shape";

struct Shape : COMPRESSED_FEATURE {
  Shape() : COMPRESSED_FEATURE{} {}
  ~Shape() { SES_comp_feature_free(this); }
};

std::string hex_of(const unsigned char *p, int32_t n) {
  static const char *digits = "0123456789abcdef";
  std::string s;
  for (int32_t i = 0; i < n; i++) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// The business table and the feature table of 100,000 rows: row g names
// feature g, whose shape is polygon g % 100 (a star of 5 to 40 vertices).
bool fill_shape_rows(DB_ConnectionRecord *conn, PGconn *pg) {
  for (const char16_t *t : {u"DROP TABLE BENCH_QSHAPES", u"DROP TABLE F_QBENCH"})
    db_execute_ddlsql(conn, t, 0, DB_EXEC_PLAIN);
  if (db_execute_ddlsql(conn, u"CREATE TABLE BENCH_QSHAPES (id NUMBER(10), shape NUMBER(10))", 1,
                        DB_EXEC_PLAIN) != 0 ||
      db_execute_ddlsql(
          conn,
          u"CREATE TABLE F_QBENCH (fid NUMBER(10), numofpts NUMBER(10), entity NUMBER(5), "
          u"points LONG RAW)",
          1, DB_EXEC_PLAIN) != 0)
    return false;
  KvrCoordRef cref = nullptr;
  KvrCoordRefCreate(&cref);
  KvrCoordRefSetXY(cref, -100000, -100000, 1000);
  bool ok = true;
  for (int k = 0; ok && k < kShapes; k++) {
    int n = 4 + k % 36;
    std::vector<KvrShapePoint> ring;
    for (int i = 0; i < n; i++) {
      double a = 6.283185307179586 * i / n, r = (i % 2 ? 40.0 : 100.0) + k;
      ring.push_back({1000 + k * 10 + r * std::cos(a), 2000 + r * std::sin(a)});
    }
    ring.push_back(ring.front());
    Shape f;
    ok = KvrsShapeInit(&f, cref) == 0 &&
         KvrShapeGeneratePolygon(&f, int32_t(ring.size()), 1, nullptr, ring.data(), nullptr,
                                 nullptr) == 0 &&
         SES_feature_compress(&f, 0) == 0 &&
         bench::pq_run(
             pg, "INSERT INTO \"SYS\".\"F_QBENCH\" SELECT g, " + std::to_string(f.numofpts) + ", " +
                     std::to_string(f.entity) + ", '\\x" +
                     hex_of(f.compressed, SES_get_compressed_buffer_size(f.compressed)) +
                     "'::bytea FROM generate_series(0, " + std::to_string(rows_per_table - 1) +
                     ") g WHERE g % " + std::to_string(kShapes) + " = " + std::to_string(k));
  }
  KvrCoordRefFree(cref);
  return ok &&
         bench::pq_run(
             pg, "INSERT INTO \"SYS\".\"BENCH_QSHAPES\" SELECT g, g FROM generate_series(0, " +
                     std::to_string(rows_per_table - 1) + ") g") &&
         bench::pq_run(pg, "ANALYZE \"SYS\".\"BENCH_QSHAPES\"") &&
         bench::pq_run(pg, "ANALYZE \"SYS\".\"F_QBENCH\"");
}

// A query stream over the rows with their features, prepared and described
// once.
struct ShapeStream {
  DB_StreamRecord *s = nullptr;
  SE_LayerRecord layer{};
  int32_t id = 0;
  Shape shape;
  void *values[2] = {&id, &shape};
  int16_t indicators[2] = {};

  bool open(DB_ConnectionRecord *conn) {
    if (!(s = S_open_stream(conn, 250 * 512, kStreamSql))) return false;
    layer.layer_id = 1;
    layer.eflags = DB_STORAGE_QELBINARY;
    std::memcpy(layer.spatial_column, u"SHAPE", sizeof u"SHAPE");
    s->layer = &layer;
    s->column_count = 2;  // the feature columns are the statement's, not the host's
    s->column_defs[1].qel_type = DB_COLTYPE_SHAPE;
    s->shape_column_index = 1;
    s->query.plan = DB_PLAN_FEATURES;
    s->query.feature_joined = 1;
    return true;
  }
  void close() { S_close_stream(s); }
  long fetch(double *checksum) {
    return S_fetch_rows(s, values, indicators, values, [&] {
      int32_t size = SES_get_compressed_buffer_size(shape.compressed);
      *checksum +=
          id + shape.fid + shape.numofpts + shape.entity + size + shape.compressed[size - 1];
    });
  }
};

int32_t be32(const char *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return int32_t(ntohl(v));
}

// A numeric in binary form (digit count, weight, sign, display scale,
// base-10,000 digits) as a double.
double S_numeric(const unsigned char *p) {
  auto u16 = [](const unsigned char *q) { return int(q[0]) << 8 | q[1]; };
  int n = u16(p), weight = int16_t(u16(p + 2)), sign = u16(p + 4);
  double v = 0, scale = std::pow(10000.0, weight);
  for (int i = 0; i < n; i++, scale /= 10000) v += u16(p + 8 + 2 * i) * scale;
  return sign == 0x4000 ? -v : v;
}

// A whole numeric in binary form as an int (its base-10,000 digits from
// the weight down; a fraction dropped).
int32_t S_numeric_int(const unsigned char *p) {
  auto u16 = [](const unsigned char *q) { return int(q[0]) << 8 | q[1]; };
  int n = u16(p), weight = int16_t(u16(p + 2)), sign = u16(p + 4);
  int64_t v = 0;
  for (int i = 0; i <= weight; i++) v = v * 10000 + (i < n ? u16(p + 8 + 2 * i) : 0);
  return int32_t(sign == 0x4000 ? -v : v);
}

// One libpq row in binary form (the numbers cast to int) into the same C
// types; the shape bytes copied into a buffer that grows as the stream's
// shape buffer does.
struct PqRow {
  std::vector<unsigned char> points;
  void take(const PGresult *r, int row, double *checksum) {
    int32_t id = be32(PQgetvalue(r, row, 0)), fid = be32(PQgetvalue(r, row, 1));
    int32_t n = be32(PQgetvalue(r, row, 2)), entity = be32(PQgetvalue(r, row, 3));
    int size = PQgetlength(r, row, 4);
    if (points.size() < size_t(size)) points.resize(size_t(size));
    std::memcpy(points.data(), PQgetvalue(r, row, 4), size_t(size));
    *checksum += id + fid + n + int16_t(entity) + size + points[size_t(size) - 1];
  }
};

constexpr const char *kPqSql =
    "SELECT b.\"ID\"::int, f.\"FID\"::int, f.\"NUMOFPTS\"::int, f.\"ENTITY\"::int, f.\"POINTS\" "
    "FROM "
    "\"SYS\".\"BENCH_QSHAPES\" b, \"SYS\".\"F_QBENCH\" f WHERE f.\"FID\" = b.\"SHAPE\"";

// The stream's own statement as the server runs it (the numbers as
// NUMBER columns, the business row's fid and the feature row's ROWID text
// beside them), read by libpq in binary into the same C types: how much of
// the stream's time is the statement's.
constexpr const char *kPqStreamSql =
    "SELECT \"B\".\"ID\", \"B\".\"SHAPE\", \"F\".\"FID\", \"F\".\"NUMOFPTS\", "
    "\"F\".\"ENTITY\", \"F\".\"POINTS\", CAST(\"F\".ctid AS text) AS \"ROWID\" FROM "
    "\"SYS\".\"BENCH_QSHAPES\" \"B\", \"SYS\".\"F_QBENCH\" \"F\" WHERE \"F\".\"FID\" = "
    "\"B\".\"SHAPE\"";

struct PqStreamRow {
  std::vector<unsigned char> points;
  char rowid[40] = {};
  void take(const PGresult *r, int row, double *checksum) {
    auto number = [&](int c) {
      return S_numeric_int(reinterpret_cast<const unsigned char *>(PQgetvalue(r, row, c)));
    };
    int32_t id = number(0), fid = number(2), n = number(3), entity = number(4);
    int size = PQgetlength(r, row, 5);
    if (points.size() < size_t(size)) points.resize(size_t(size));
    std::memcpy(points.data(), PQgetvalue(r, row, 5), size_t(size));
    size_t units = std::min(sizeof rowid - 1, size_t(PQgetlength(r, row, 6)));
    std::memcpy(rowid, PQgetvalue(r, row, 6), units);
    *checksum += id + fid + n + int16_t(entity) + size + points[size_t(size) - 1];
  }
};

// The CPU times of a case's sides: side 0 the stream's (the statement
// layer's server process), the others libpq's on pg.
bench::CpuRounds S_cpu_rounds(PGconn *pg, size_t sides) {
  bench::CpuRounds cpu;
  cpu.backends.assign(sides, PQbackendPID(pg));
  cpu.backends[0] = bench::other_backend_pid(pg);
  return cpu;
}

long pq_single_row(PGconn *pg, PqRow *row, double *checksum) {
  return bench::pq_rows_single_row_mode(
      pg, kPqSql, 0, nullptr, 1, [&](const PGresult *r, int i) { row->take(r, i, checksum); });
}

long pq_exec(PGconn *pg, PqRow *row, double *checksum) {
  return bench::pq_rows_exec(pg, kPqSql, 0, nullptr, 1,
                             [&](const PGresult *r, int i) { row->take(r, i, checksum); });
}

bool bench_shapes(DB_ConnectionRecord *conn, PGconn *pg, int rounds) {
  ShapeStream q;
  if (!q.open(conn)) {
    std::fprintf(stderr, "could not prepare the shape stream: ORA-%d\n", conn->xerr.dbms_error);
    q.close();
    return false;
  }
  double sums[4] = {0, 0, 0, 0};
  PqRow rows[2];
  PqStreamRow stream_row;
  Rounds r{{"query stream (rows with shapes)", "libpq single-row mode", "libpq PQexecParams",
            "libpq, the stream's statement"},
           {}};
  bench::CpuRounds cpu = S_cpu_rounds(pg, 4);
  std::vector<Side> sides = {
      cpu.side(0, [&] { return q.fetch(&sums[0]) == rows_per_table; }),
      cpu.side(1, [&] { return pq_single_row(pg, &rows[0], &sums[1]) == rows_per_table; }),
      cpu.side(2, [&] { return pq_exec(pg, &rows[1], &sums[2]) == rows_per_table; }),
      cpu.side(3,
               [&] {
                 return bench::pq_rows_single_row_mode(pg, kPqStreamSql, 0, nullptr, 1,
                                                       [&](const PGresult *res, int i) {
                                                         stream_row.take(res, i, &sums[3]);
                                                       }) == rows_per_table;
               }),
  };
  // The stream's first run reads its values as text and learns that every
  // column can come in binary form; the later runs read them so. That run
  // is made before the rounds, so that every round times the same work.
  double warm = 0;
  if (q.fetch(&warm) != rows_per_table) {
    q.close();
    return false;
  }
  bool ok = bench::run_rounds(r, rounds, sides);
  if (ok) {
    std::printf("rows per array fetch: %d, points slot %d bytes, values re-read by row id %d\n",
                q.s->attribute_rows, q.s->points_row_size, q.s->feature_fetch.points_only_reads);
    bench::print_rounds(
        ("query-stream fetch of " + std::to_string(rows_per_table) + " rows with their shapes")
            .c_str(),
        r, rows_per_table, "rows", false, "  (goal >= 0.90)");
    bench::print_cpu(r, cpu, rows_per_table, "row");
    std::printf("  %s\n", sums[0] == sums[1] && sums[1] == sums[2] && sums[2] == sums[3]
                              ? "[same rows and shape bytes on every side]"
                              : "[checksums differ]");
  }
  q.close();
  return ok;
}

// ---- SDO_GEOMETRY ------------------------------------------------------

// Star k (4 to 38 vertices, counterclockwise, closed) as ordinates.
std::vector<double> S_star(int k) {
  int n = 4 + 2 * (k % 18);
  std::vector<double> xy;
  for (int i = 0; i <= n; i++) {
    double a = 6.283185307179586 * (i % n) / n, r = (i % 2 ? 40.0 : 100.0) + k;
    xy.push_back(std::round((1000 + k * 10 + r * std::cos(a)) * 1000) / 1000);
    xy.push_back(std::round((2000 + r * std::sin(a)) * 1000) / 1000);
  }
  return xy;
}

// The least x and the greatest y of n vertices (whatever vertex a ring
// starts at and whichever way it runs).
double S_extremes(const KvrShapePoint *pts, int32_t n) {
  double x = pts[0].x, y = pts[0].y;
  for (int32_t i = 1; i < n; i++) {
    x = std::min(x, pts[i].x);
    y = std::max(y, pts[i].y);
  }
  return x + y;
}

bool fill_sdo_rows(DB_ConnectionRecord *conn, PGconn *pg) {
  db_execute_ddlsql(conn, u"DROP TABLE BENCH_QSDO", 0, DB_EXEC_PLAIN);
  db_execute_ddlsql(conn, u"DELETE FROM USER_SDO_GEOM_METADATA WHERE TABLE_NAME = 'BENCH_QSDO'", 0,
                    DB_EXEC_PLAIN);
  if (db_execute_ddlsql(conn, u"CREATE TABLE BENCH_QSDO (id NUMBER(10), shape MDSYS.SDO_GEOMETRY)",
                        1, DB_EXEC_PLAIN) != 0 ||
      db_execute_ddlsql(
          conn,
          u"INSERT INTO USER_SDO_GEOM_METADATA (table_name, column_name, diminfo) VALUES "
          u"('BENCH_QSDO', 'SHAPE', MDSYS.SDO_DIM_ARRAY(MDSYS.SDO_DIM_ELEMENT('X', 0, 4000, "
          u"0.0005), MDSYS.SDO_DIM_ELEMENT('Y', 0, 4000, 0.0005)))",
          1, DB_EXEC_PLAIN) != 0)
    return false;
  for (int k = 0; k < kShapes; k++) {
    std::string ords;
    for (double v : S_star(k)) ords += (ords.empty() ? "" : ",") + std::to_string(v);
    if (!bench::pq_run(
            pg,
            "INSERT INTO \"SYS\".\"BENCH_QSDO\" SELECT g, ROW(2003, NULL, NULL, ARRAY[1,1003,1], "
            "ARRAY[" +
                ords + "])::\"MDSYS\".\"SDO_GEOMETRY\" FROM generate_series(0, " +
                std::to_string(rows_per_table - 1) + ") g WHERE g % " + std::to_string(kShapes) +
                " = " + std::to_string(k)))
      return false;
  }
  return bench::pq_run(pg, "ANALYZE \"SYS\".\"BENCH_QSDO\"");
}

// A query stream over the SDO rows, set up as the query set-up leaves one
// over an SDO_GEOMETRY layer (the bench has no repository: the layer
// record is made here, its reference that of the feature-table case).
struct SdoStream {
  DB_StreamRecord *s = nullptr;
  SE_LayerRecord layer{};
  int32_t id = 0;
  Shape shape;
  std::vector<KvrShapePoint> pts;
  void *values[2] = {&id, &shape};
  int16_t indicators[2] = {};

  bool open(DB_ConnectionRecord *conn) {
    layer.layer_id = 2;
    layer.eflags = DB_STORAGE_SDO_GEOMETRY | 0x1e;
    std::memcpy(layer.owner, u"SYS", sizeof u"SYS");
    std::memcpy(layer.table_name, u"BENCH_QSDO", sizeof u"BENCH_QSDO");
    std::memcpy(layer.spatial_column, u"SHAPE", sizeof u"SHAPE");
    if (KvrCoordRefCreate(&layer.coordref) != 0 ||
        KvrCoordRefSetXY(layer.coordref, -100000, -100000, 1000) != 0)
      return false;
    s = S_open_stream(conn, 250 * 512, u"SELECT id, shape FROM BENCH_QSDO", &layer);
    return s && s->shape_column_index == 1;
  }
  void close() {
    S_close_stream(s);
    KvrCoordRefFree(layer.coordref);
  }
  long fetch(double *checksum) {
    return S_fetch_rows(s, values, indicators, values, [&] {
      int32_t n = shape.numofpts;
      SES_FEATURE_LAYER fl{layer.eflags, layer.coordref, nullptr};
      if (n <= 0 || SES_feature_uncompress(1, &shape, &fl) != 0) return;
      if (pts.size() < size_t(n)) pts.resize(size_t(n));
      if (KvrShapeGetAllPoints(&shape, pts.data(), nullptr, nullptr, nullptr) != 0) return;
      *checksum += id + n + S_extremes(pts.data(), n);
    });
  }
};

// One libpq row: the id and the ordinates parsed from their text.
struct PqSdoRow {
  std::vector<double> ords;
  std::vector<KvrShapePoint> pts;
  void take(const PGresult *r, int row, double *checksum) {
    int32_t id = int32_t(std::strtol(PQgetvalue(r, row, 0), nullptr, 10));
    ords.clear();
    const char *p = PQgetvalue(r, row, 1);
    while (*p) {
      char *end = nullptr;
      double v = std::strtod(*p == '{' || *p == ',' ? p + 1 : p, &end);
      if (end == p || end == p + 1) break;
      ords.push_back(v);
      p = end;
    }
    int32_t n = int32_t(ords.size() / 2);
    if (n <= 0) return;
    pts.resize(size_t(n));
    for (int32_t i = 0; i < n; i++) pts[size_t(i)] = {ords[2 * size_t(i)], ords[2 * size_t(i) + 1]};
    *checksum += id + n + S_extremes(pts.data(), n);
  }
};

constexpr const char *kPqSdoSql =
    "SELECT \"ID\"::int, (\"SHAPE\").\"SDO_ORDINATES\" FROM \"SYS\".\"BENCH_QSDO\"";

// One libpq row in binary form: the id, and the ordinates from the
// array's elements (a header of five 4-byte words, then each element's
// length and bytes).
struct PqSdoBinaryRow {
  std::vector<double> ords;
  std::vector<KvrShapePoint> pts;
  void take(const PGresult *r, int row, double *checksum) {
    int32_t id = be32(PQgetvalue(r, row, 0));
    const auto *p = reinterpret_cast<const unsigned char *>(PQgetvalue(r, row, 1));
    ords.clear();
    if (PQgetlength(r, row, 1) >= 20 && be32(reinterpret_cast<const char *>(p)) == 1) {
      int32_t count = be32(reinterpret_cast<const char *>(p) + 12);
      p += 20;
      for (int32_t i = 0; i < count; i++) {
        int32_t len = be32(reinterpret_cast<const char *>(p));
        ords.push_back(S_numeric(p + 4));
        p += 4 + len;
      }
    }
    int32_t n = int32_t(ords.size() / 2);
    if (n <= 0) return;
    pts.resize(size_t(n));
    for (int32_t i = 0; i < n; i++) pts[size_t(i)] = {ords[2 * size_t(i)], ords[2 * size_t(i) + 1]};
    *checksum += id + n + S_extremes(pts.data(), n);
  }
};

bool bench_sdo(DB_ConnectionRecord *conn, PGconn *pg, int rounds) {
  SdoStream q;
  if (!q.open(conn)) {
    std::fprintf(stderr, "could not prepare the SDO stream: ORA-%d\n", conn->xerr.dbms_error);
    q.close();
    return false;
  }
  double sums[4] = {0, 0, 0, 0};
  PqSdoRow rows[2];
  PqSdoBinaryRow binary;
  Rounds r{{"query stream (SDO_GEOMETRY shapes)", "libpq single-row mode", "libpq PQexec",
            "libpq single-row binary"},
           {}};
  bench::CpuRounds cpu = S_cpu_rounds(pg, 4);
  std::vector<Side> sides = {
      cpu.side(0, [&] { return q.fetch(&sums[0]) == rows_per_table; }),
      cpu.side(1,
               [&] {
                 return bench::pq_rows_single_row_mode(pg, kPqSdoSql, 0, nullptr, 0,
                                                       [&](const PGresult *res, int i) {
                                                         rows[0].take(res, i, &sums[1]);
                                                       }) == rows_per_table;
               }),
      cpu.side(2,
               [&] {
                 return bench::pq_rows_exec(pg, kPqSdoSql, 0, nullptr, 0,
                                            [&](const PGresult *res, int i) {
                                              rows[1].take(res, i, &sums[2]);
                                            }) == rows_per_table;
               }),
      cpu.side(3,
               [&] {
                 return bench::pq_rows_single_row_mode(pg, kPqSdoSql, 0, nullptr, 1,
                                                       [&](const PGresult *res, int i) {
                                                         binary.take(res, i, &sums[3]);
                                                       }) == rows_per_table;
               }),
  };

  // The stream's first run reads its values as text and asks what the
  // object type is made of, the second learns that every column can come in
  // binary form, and the later runs read them so. Those two runs are made
  // before the rounds, so that every round times the same work.
  for (int warm = 0; warm < 2; warm++) {
    double sum = 0;
    if (q.fetch(&sum) != rows_per_table) {
      q.close();
      return false;
    }
  }
  bool ok = bench::run_rounds(r, rounds, sides);
  if (ok) {
    std::printf("rows per array fetch: %d\n", q.s->attribute_rows);
    bench::print_rounds(
        ("query-stream fetch of " + std::to_string(rows_per_table) + " SDO_GEOMETRY rows").c_str(),
        r, rows_per_table, "rows", false, "  (goal >= 0.80)");
    bench::print_cpu(r, cpu, rows_per_table, "row");
    bool same = std::fabs(sums[0] - sums[1]) < 1e-3 * std::fabs(sums[1]) && sums[1] == sums[2] &&
                std::fabs(sums[3] - sums[1]) < 1e-3 * std::fabs(sums[1]);
    std::printf("  %s\n", same ? "[same rows and vertices on every side]" : "[checksums differ]");
  }
  q.close();
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 2 && std::atoi(argv[2]) > 0) rows_per_table = std::atoi(argv[2]);
  std::string only = argc > 3 ? argv[3] : "";
  auto wanted = [&](const char *name) { return only.empty() || only == name; };
  return bench::run_with_row_buffers(
      argc, argv, [&](DB_ConnectionRecord *conn, PGconn *pg, int rounds) {
        int rc = 1;
        if (wanted("attributes") && !fill_rows(conn, pg))
          std::fprintf(stderr, "could not fill BENCH_QROWS: ORA-%d\n", conn->xerr.dbms_error);
        else if (wanted("shapes") && !fill_shape_rows(conn, pg))
          std::fprintf(stderr, "could not fill the shape tables: ORA-%d\n", conn->xerr.dbms_error);
        else if (wanted("sdo") && !fill_sdo_rows(conn, pg))
          std::fprintf(stderr, "could not fill the SDO table: ORA-%d\n", conn->xerr.dbms_error);
        else if ((!wanted("attributes") || bench_fetch(conn, pg, rounds)) &&
                 (!wanted("shapes") || bench_shapes(conn, pg, rounds)) &&
                 (!wanted("sdo") || bench_sdo(conn, pg, rounds)))
          rc = 0;
        db_execute_ddlsql(conn,
                          u"DELETE FROM USER_SDO_GEOM_METADATA WHERE TABLE_NAME = 'BENCH_QSDO'", 0,
                          DB_EXEC_PLAIN);
        for (const char16_t *t : {u"DROP TABLE BENCH_QROWS", u"DROP TABLE BENCH_QSHAPES",
                                  u"DROP TABLE F_QBENCH", u"DROP TABLE BENCH_QSDO"})
          db_execute_ddlsql(conn, t, 0, DB_EXEC_PLAIN);
        return rc;
      });
}
