// insert_bench: an array insert of 100,000 features (or the count given) through an insert
// stream beside raw libpq's best batch insert without COPY, interleaved
// round by round on the same local server; prints min/median/max of each
// side and the ratio of the medians.
//   Each row: ID (int), NAME (varchar(30)), VAL (double) and SHAPE, a small
//   square polygon of a QELBINARY layer (grid 100). The stream inserts in
//   arrays of 250 (buffered, flushed at the end in one transaction): the
//   business rows, the F<id> feature rows and the S<id> grid rows. The
//   libpq side inserts the same rows with the same bytes (read back from a
//   first, untimed stream insert) into copies of the three tables:
//   multi-row INSERT ... VALUES of 250 rows per statement, each statement
//   prepared once, all in one transaction.
//   The stream needs a repository (LAYERS, SPATIAL_REFERENCES) and the
//   host's feature-id range: the bench makes its own instance schema and
//   gives the connection a feature-id range and registration lookup of its
//   own, as the host would.
// Usage: insert_bench [rounds] [features]; needs scripts/pg.sh env.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench_layer.h"
#include "kvr.h"
#include "qel_feature.h"

namespace {

using bench::ddl;
using bench::Rounds;
using Side = std::function<bool()>;

// The features of a round (argv[2], default 100,000), laid out in rows of
// g_row_length squares.
int g_features = 100000;
int g_row_length = 400;
constexpr int kRows = 250;  // the stream's array size and libpq's rows per statement
constexpr int32_t kLayer = 1;
constexpr const char16_t *kOwner = u"B_INSERT";
constexpr const char16_t *kPassword = u"pw_b_insert";
constexpr const char *kSchema = "\"B_INSERT\"";

// The host's registration of T1: registration 1 with a layer.
int S_registration(void *, const SE_WCHAR *table, SE_Registration *out) {
  if (std::u16string(table).find(u"T1") == std::u16string::npos) return SE_TABLE_NOEXIST;
  *out = SE_Registration{};
  out->registration_id = kLayer;
  out->object_flags = DB_REG_HAS_LAYER;
  return SE_SUCCESS;
}

// Layer 1 on T1 (ID, NAME, VAL, SHAPE): binary storage, grid 100, spatial
// reference 1 (1000 units per layer unit), with F1 and S1; and the libpq
// side's copies PT1, PF1, PS1.
bool make_layer(DB_ConnectionRecord *conn, PGconn *pg) {
  std::u16string owner = kOwner;
  const std::string eflags = std::to_string(DB_STORAGE_QELBINARY | 0x1e);
  return ddl(conn,
             u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, "
             u"falsem, munits, "
             u"object_flags, srtext) VALUES (1, -400, -300, 1000, -100, 1000, -100, 1000, 1, "
             u"'UNKNOWN')") &&
         ddl(conn,
             u"CREATE TABLE t1 (id INTEGER, name VARCHAR2(30), val FLOAT(64), shape INTEGER)") &&
         ddl(conn,
             u"INSERT INTO layers (layer_id, description, owner, table_name, spatial_column, "
             u"eflags, "
             u"layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, "
             u"base_layer_id) "
             u"VALUES (1, 'bench', '" +
                 owner + u"', 'T1', 'SHAPE', " + std::u16string(eflags.begin(), eflags.end()) +
                 u", 0, 100, 0, 0, 0, 0, 2000, 2000, 5, 1, 0)") &&
         ddl(conn,
             u"CREATE TABLE f1 (fid INTEGER NOT NULL, numofpts INTEGER NOT NULL, entity SMALLINT "
             u"NOT NULL, "
             u"eminx FLOAT(64) NOT NULL, eminy FLOAT(64) NOT NULL, emaxx FLOAT(64) NOT NULL, emaxy "
             u"FLOAT(64) NOT NULL, eminz FLOAT(64), emaxz FLOAT(64), min_measure FLOAT(64), "
             u"max_measure "
             u"FLOAT(64), area FLOAT(64) NOT NULL, len FLOAT(64) NOT NULL, points LONG RAW)") &&
         ddl(conn, u"CREATE UNIQUE INDEX f1_uk1 ON f1 (fid)") &&
         ddl(conn,
             u"CREATE TABLE s1 (sp_fid INTEGER NOT NULL, gx INTEGER NOT NULL, gy INTEGER NOT NULL, "
             u"eminx "
             u"INTEGER NOT NULL, eminy INTEGER NOT NULL, emaxx INTEGER NOT NULL, emaxy INTEGER NOT "
             u"NULL)") &&
         ddl(conn,
             u"CREATE UNIQUE INDEX s1_ix1 ON s1 (gx, gy, emaxx, emaxy, eminx, eminy, sp_fid)") &&
         bench::pq_run(pg, std::string("CREATE TABLE ") + kSchema + ".\"PT1\" (LIKE " + kSchema +
                               ".\"T1\" INCLUDING ALL)") &&
         bench::pq_run(pg, std::string("CREATE TABLE ") + kSchema + ".\"PF1\" (LIKE " + kSchema +
                               ".\"F1\" INCLUDING ALL)") &&
         bench::pq_run(pg, std::string("CREATE TABLE ") + kSchema + ".\"PS1\" (LIKE " + kSchema +
                               ".\"S1\" INCLUDING ALL)");
}

// A zeroed compressed feature that frees what it holds.
struct Feature : COMPRESSED_FEATURE {
  Feature() : COMPRESSED_FEATURE{} {}
  ~Feature() { SES_comp_feature_free(this); }
  Feature(const Feature &) = delete;
};

// Row i's values: ID i + 1, NAME "feature <i>", VAL i / 4 and a square of
// side 0.5 at (10 + i % g_row_length, 10 + i / g_row_length).
struct Rows {
  std::vector<std::unique_ptr<Feature>> features;
  std::vector<std::u16string> names;

  bool build(SE_LayerRecord *l) {
    for (int i = 0; i < g_features; i++) {
      std::string n = "feature " + std::to_string(i);
      names.emplace_back(n.begin(), n.end());
      features.push_back(std::make_unique<Feature>());
      Feature *f = features.back().get();
      double x = 10 + i % g_row_length, y = 10 + i / g_row_length;
      const KvrShapePoint ring[5] = {
          {x, y}, {x, y + 0.5}, {x + 0.5, y + 0.5}, {x + 0.5, y}, {x, y}};
      if (KvrsShapeInit(f, l->coordref) != 0 ||
          KvrShapeGeneratePolygon(f, 5, 1, nullptr, ring, nullptr, nullptr) != 0 ||
          SES_feature_compress(f, l->eflags) != 0)
        return false;
    }
    return true;
  }
};

// The stream side: every row through one insert stream in arrays of 250,
// flushed at the end (one transaction, committed by the flush).
bool stream_insert(DB_ConnectionRecord *conn, SE_LayerRecord *layer, Rows &rows) {
  bench::InsertStream s;
  bool ok = s.open(conn, layer, bench::layer_registration(kLayer, kOwner, u"T1", u"ID"),
                   {{u"ID", DB_COLTYPE_INT32},
                    {u"NAME", DB_COLTYPE_STRING, 30},
                    {u"VAL", DB_COLTYPE_FLOAT64},
                    {u"SHAPE", DB_COLTYPE_SHAPE}},
                   kRows);
  for (int i = 0; ok && i < g_features; i++) {
    int32_t id = i + 1;
    double val = i / 4.0;
    void *values[4] = {&id, rows.names[size_t(i)].data(), &val, rows.features[size_t(i)].get()};
    ok = s.insert(values);
  }
  return s.finish(ok);
}

// One table's rows as libpq sends them (texts, NULL as a null pointer),
// read back from the stream's table, and the prepared multi-row INSERT of
// kRows rows into the copy.
struct PqTable {
  std::string from, into, name;
  int ncols = 0;
  std::vector<std::string> texts;
  std::vector<bool> nulls;

  bool load(PGconn *pg) {
    PGresult *r = PQexec(pg, ("SELECT * FROM " + from).c_str());
    bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    if (ok) {
      ncols = PQnfields(r);
      for (int i = 0; i < PQntuples(r); i++)
        for (int c = 0; c < ncols; c++) {
          nulls.push_back(PQgetisnull(r, i, c));
          texts.emplace_back(PQgetvalue(r, i, c));
        }
    } else {
      std::fprintf(stderr, "libpq: %s", PQresultErrorMessage(r));
    }
    PQclear(r);
    return ok && prepare(pg);
  }
  long rows() const { return ncols ? long(texts.size()) / ncols : 0; }
  // The INSERT of count rows into the copy, parameters $1... row by row.
  std::string text(long count) const {
    std::string sql = "INSERT INTO " + into + " VALUES ";
    for (long i = 0, p = 1; i < count; i++) {
      sql += i ? ",(" : "(";
      for (int c = 0; c < ncols; c++) sql += (c ? ",$" : "$") + std::to_string(p++);
      sql += ")";
    }
    return sql;
  }
  bool prepare(PGconn *pg) {
    PGresult *r = PQprepare(pg, name.c_str(), text(kRows).c_str(), 0, nullptr);
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) std::fprintf(stderr, "libpq: %s", PQresultErrorMessage(r));
    PQclear(r);
    return ok;
  }
  // Every row, kRows per statement; the rest of fewer rows (the grid rows
  // need not fill the last statement) by one statement of its own.
  bool insert(PGconn *pg, std::vector<const char *> &values) const {
    long n = rows();
    for (long first = 0; first < n; first += kRows) {
      long count = std::min<long>(kRows, n - first);
      values.clear();
      for (long k = first * ncols; k < (first + count) * ncols; k++)
        values.push_back(nulls[size_t(k)] ? nullptr : texts[size_t(k)].c_str());
      PGresult *r;
      if (count == kRows) {
        r = PQexecPrepared(pg, name.c_str(), int(values.size()), values.data(), nullptr, nullptr,
                           0);
      } else {
        r = PQexecParams(pg, text(count).c_str(), int(values.size()), nullptr, values.data(),
                         nullptr, nullptr, 0);
      }
      bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      if (!ok) std::fprintf(stderr, "libpq: %s", PQresultErrorMessage(r));
      PQclear(r);
      if (!ok) return false;
    }
    return true;
  }
};

bool pq_insert(PGconn *pg, const std::vector<PqTable> &tables) {
  std::vector<const char *> values;
  if (!bench::pq_run(pg, "BEGIN")) return false;
  for (const PqTable &t : tables)
    if (!t.insert(pg, values)) {
      bench::pq_run(pg, "ROLLBACK");
      return false;
    }
  return bench::pq_run(pg, "COMMIT");
}

std::string table(const char *name) { return std::string(kSchema) + ".\"" + name + "\""; }

bool truncate_all(PGconn *pg) {
  bench::g_next_fid = 1;
  return bench::pq_run(pg, "TRUNCATE " + table("T1") + ", " + table("F1") + ", " + table("S1") +
                               ", " + table("PT1") + ", " + table("PF1") + ", " + table("PS1"));
}

// The feature rows, the business rows and the grid rows of both sides, as
// texts in one order, must be the same.
bool same_rows(PGconn *pg) {
  bool same = true;
  for (const auto &[ours, theirs] :
       {std::pair{"T1", "PT1"}, std::pair{"F1", "PF1"}, std::pair{"S1", "PS1"}}) {
    std::string sql = "SELECT count(*) FROM ((TABLE " + table(ours) + " EXCEPT ALL TABLE " +
                      table(theirs) + ") UNION ALL (TABLE " + table(theirs) + " EXCEPT ALL TABLE " +
                      table(ours) + ")) d";
    PGresult *r = PQexec(pg, sql.c_str());
    same = same && PQresultStatus(r) == PGRES_TUPLES_OK && std::string(PQgetvalue(r, 0, 0)) == "0";
    PQclear(r);
  }
  return same;
}

int bench_insert(DB_ConnectionRecord *conn, PGconn *pg, int rounds) {
  conn->host_block.host_fid_range_cb = bench::S_fid_range;
  conn->host_block.host_registration_cb = S_registration;
  SE_LayerRecord *layer = nullptr;
  if (!conn->layer_cache && db_layers_cache_create(conn, 10) != 0) return 1;
  if (!make_layer(conn, pg) || DB_layer_get_info(conn, nullptr, kLayer, &layer) != 0) {
    std::fprintf(stderr, "could not make the layer\n");
    return 1;
  }
  Rows rows;
  if (!rows.build(layer)) {
    std::fprintf(stderr, "could not build the features\n");
    return 1;
  }
  // The libpq side's rows: what a first stream insert wrote.
  std::vector<PqTable> tables = {{table("T1"), table("PT1"), "pt", 0, {}, {}},
                                 {table("F1"), table("PF1"), "pf", 0, {}, {}},
                                 {table("S1"), table("PS1"), "ps", 0, {}, {}}};
  if (!truncate_all(pg) || !stream_insert(conn, layer, rows)) return 1;
  for (PqTable &t : tables)
    if (!t.load(pg)) return 1;
  std::printf("rows per insert: %ld business, %ld features, %ld grid\n", tables[0].rows(),
              tables[1].rows(), tables[2].rows());
  Rounds r{{"insert stream (arrays of 250)", "libpq multi-row INSERT, prepared"}, {}};
  std::vector<Side> sides = {[&] { return stream_insert(conn, layer, rows); },
                             [&] { return pq_insert(pg, tables); }};
  // Each round starts from empty tables.
  if (!bench::run_rounds(r, rounds, sides, [&] { return truncate_all(pg); })) return 1;
  const std::string title = "array insert of " + std::to_string(g_features) +
                            " features (int, varchar(30), double, small polygon)";
  bench::print_rounds(title.c_str(), r, g_features, "rows", false, "  (goal: at least 0.7)");
  // Both sides once more, untimed, to compare what they wrote.
  std::printf("  %s\n", (truncate_all(pg) && stream_insert(conn, layer, rows) &&
                         pq_insert(pg, tables) && same_rows(pg))
                            ? "[same rows on both sides]"
                            : "[rows differ]");
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 2 && std::atoi(argv[2]) > 0) g_features = std::atoi(argv[2]);
  // Rows of at least 400 squares, the area kept square for large counts.
  while (int64_t(g_row_length) * g_row_length < g_features) g_row_length += 100;
  return bench::run_connected(argc, argv, [](DB_ConnectionRecord *sys, PGconn *pg, int rounds) {
    if (!bench::make_repository_user(sys, kOwner, kPassword)) return 1;
    DB_ConnectionRecord *conn = bench::open_instance(kOwner, kPassword);
    if (!conn) return 1;
    int rc = bench_insert(conn, pg, rounds);
    conn->host_block.host_fid_range_cb = nullptr;
    conn->host_block.host_registration_cb = nullptr;
    DB_instance_close(conn);
    bench::drop_user(sys, kOwner);
    return rc;
  });
}
