// search_bench: window searches through the grid spatial index by a query
// stream beside raw libpq running the same search statement (prepared
// once, binary results, every window's values bound) and beside a PostGIS
// GiST "&&" query over the same envelopes, interleaved round by round on
// the same local server; then the same windows through query streams over
// an ST_GEOMETRY and an SDO_GEOMETRY layer of the same squares, and the
// grid search by libpq handing each feature out from one cell without
// DISTINCT (a candidate form of the statement, measured here); prints
// min/median/max of each side, the ratios of the medians and each side's
// CPU per window (the bench process's and its server session's). The GiST side
// does the same work: one table with the features' envelope, fid, point
// count and entity under a GiST index, returning those.
//   n squares of side 0.5 (layer units) over a side x side area (side the
//   square root of n, n 1,000,000 unless given), a grid of 10; each round
//   runs 40 windows of 60 x 60 over the whole area. The grid layer is made
//   and filled as a host does it: a repository user of the bench's own, the
//   layer's tables made by the library and every feature written through
//   an insert stream. The streams are set up as the query set-up leaves a
//   shape-only search: the grid layer's statement is built at the first window
//   and taken again from the connection's spatial cursor cache for the
//   others, each window bound anew. The ST_GEOMETRY and SDO_GEOMETRY
//   layers are the bench user's too, made and filled the same way (their
//   LAYERS rows, every square through an insert stream), their spatial
//   indexes made by the library after the rows (the column's
//   ST_SPATIAL_INDEX, the MDSYS index); the ST types come from a type
//   schema the bench makes once.
// Usage: search_bench [rounds] [features | growth [largest power of ten]];
// needs scripts/pg.sh env.
#include <arpa/inet.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bench_layer.h"
#include "db_geometry.h"
#include "db_instance.h"
#include "db_query.h"
#include "db_setup.h"
#include "kvr.h"
#include "qel_feature.h"
#include "qel_status.h"

namespace {

using bench::Rounds;
using Side = std::function<bool()>;

constexpr int kWindows = 40;
constexpr int32_t kLayer = 1, kStLayer = 9902, kSdoLayer = 9903;
constexpr const char16_t *kOwner = u"B_SEARCH";
constexpr const char16_t *kPassword = u"pw_b_search";
constexpr int64_t kUnits = 1000, kGrid = 10 * kUnits;
// The ST_Geometry type schema the bench makes.
constexpr const char16_t *kStOwner = u"STB";

// The layout: side x side unit cells, one square per cell.
int64_t g_side = 1000;
int64_t features() { return g_side * g_side; }

const char16_t *const kTables[] = {u"DROP TABLE G9901", u"DROP TABLE B_SEARCH.BENCH_ST",
                                   u"DROP TABLE B_SEARCH.BENCH_SDO"};

// The squares' envelopes in system units (layer units x 1000) as a row
// source "e" of fid, x0, y0, x1, y1: square g at x = g % side + 0.25,
// y = g / side + 0.25, side 0.5.
std::string envelopes() {
  std::string side = std::to_string(g_side);
  return "(SELECT g + 1 AS fid, ((g % " + side + ") * 1000 + 250)::bigint AS x0, ((g / " + side +
         ") * 1000 + 250)::bigint AS y0, ((g % " + side + ") * 1000 + 750)::bigint AS x1, ((g / " +
         side + ") * 1000 + 750)::bigint AS y1 FROM generate_series(0, " +
         std::to_string(features() - 1) + ") g) e";
}

// An error text for the console.
std::string narrow(const SE_WCHAR *w) {
  std::string text;
  for (; *w; ++w) text += char(*w < 128 ? *w : '?');
  return text;
}

// A zeroed compressed feature that frees what it holds.
struct Feature : COMPRESSED_FEATURE {
  Feature() : COMPRESSED_FEATURE{} {}
  ~Feature() { SES_comp_feature_free(this); }
  Feature(const Feature &) = delete;
};

// The registration the host gives the layers' tables (owner given or
// not): the grid layer's business table, and the type layers' tables with
// row ids in OBJECTID.
int S_registration(void *, const SE_WCHAR *table, SE_Registration *out) {
  std::u16string t(table);
  if (size_t dot = t.find(u'.'); dot != std::u16string::npos) t.erase(0, dot + 1);
  int32_t id = t == u"BENCH_GRID"  ? kLayer
               : t == u"BENCH_ST"  ? kStLayer
               : t == u"BENCH_SDO" ? kSdoLayer
                                   : 0;
  if (!id) return SE_TABLE_NOEXIST;
  *out = SE_Registration{};
  out->registration_id = id;
  out->object_flags = DB_REG_HAS_LAYER;
  if (id == kLayer) return SE_SUCCESS;
  std::memcpy(out->owner, kOwner, (std::u16string(kOwner).size() + 1) * 2);
  std::memcpy(out->table_name, t.c_str(), (t.size() + 1) * 2);
  std::memcpy(out->rowid_column, u"OBJECTID", sizeof u"OBJECTID");
  out->object_flags |= DB_REG_HAS_ROWID;
  return SE_SUCCESS;
}

std::u16string u16(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// The LAYERS row of layer id on the user's table (spatial column SHAPE) of
// the storage given: the spatial reference of 1000 units per layer unit,
// a grid of 10, the whole area as its extent.
bool layer_row(DB_ConnectionRecord *conn, int32_t id, const char16_t *table, int32_t storage) {
  const std::u16string side = u16(std::to_string(g_side));
  return bench::ddl(
      conn,
      u"INSERT INTO layers (layer_id, description, owner, table_name, spatial_column, "
      u"eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, "
      u"base_layer_id) VALUES (" +
          u16(std::to_string(id)) + u", 'search_bench', '" + kOwner + u"', '" + table +
          u"', 'SHAPE', " + u16(std::to_string(storage | 0x10)) + u", 0, " +
          u16(std::to_string(kGrid / kUnits)) + u", 0, 0, 0, 0, " + side + u", " + side +
          u", 5, 1, 0)");
}

// BENCH_SDO's row of USER_SDO_GEOM_METADATA, which its insert stream reads:
// both axes over the whole area, in layer units.
bool sdo_metadata_row(DB_ConnectionRecord *conn) {
  const std::u16string side = u16(std::to_string(g_side));
  db_execute_ddlsql(conn, u"DELETE FROM USER_SDO_GEOM_METADATA WHERE TABLE_NAME = 'BENCH_SDO'", 0,
                    DB_EXEC_PLAIN);
  return bench::ddl(conn,
                    u"INSERT INTO USER_SDO_GEOM_METADATA (table_name, column_name, diminfo) "
                    u"VALUES ('BENCH_SDO', 'SHAPE', MDSYS.SDO_DIM_ARRAY(MDSYS.SDO_DIM_ELEMENT("
                    u"'X', 0, " +
                        side + u", 0.0005), MDSYS.SDO_DIM_ELEMENT('Y', 0, " + side +
                        u", 0.0005)))");
}

// Every square written to the layer's table through an insert stream in
// arrays of 1000: id_column g + 1 (the grid layer's fid too) and SHAPE.
bool write_squares(DB_ConnectionRecord *conn, int32_t id, const char16_t *table,
                   const char16_t *id_column) {
  SE_LayerRecord *layer = nullptr;
  if (DB_layer_get_info(conn, nullptr, id, &layer) != 0) {
    std::fprintf(stderr, "layer %d: ORA-%d %s\n", id, conn->xerr.dbms_error,
                 narrow(conn->xerr.message).c_str());
    return false;
  }
  bench::InsertStream stream;
  bool ok = stream.open(conn, layer, bench::layer_registration(id, kOwner, table, id_column),
                        {{id_column, DB_COLTYPE_INT32}, {u"SHAPE", DB_COLTYPE_SHAPE}}, 1000);
  if (!ok && stream.s)
    std::fprintf(stderr, "insert stream on %s: %d ORA-%d %s\n",
                 narrow(reinterpret_cast<const SE_WCHAR *>(table)).c_str(),
                 stream.s->extended_error.status, stream.s->extended_error.dbms_error,
                 narrow(stream.s->extended_error.message).c_str());
  for (int64_t g = 0; ok && g < features(); g++) {
    double x = double(g % g_side) + 0.25, y = double(g / g_side) + 0.25;
    const KvrShapePoint ring[5] = {{x, y}, {x, y + 0.5}, {x + 0.5, y + 0.5}, {x + 0.5, y}, {x, y}};
    Feature f;
    int32_t row = int32_t(g + 1);
    void *values[2] = {&row, &f};
    ok = KvrsShapeInit(&f, layer->coordref) == 0 &&
         KvrShapeGeneratePolygon(&f, 5, 1, nullptr, ring, nullptr, nullptr) == 0 &&
         SES_feature_compress(&f, layer->eflags) == 0 && stream.insert(values);
  }
  return stream.finish(ok);
}

// The layers as a host makes and fills them: the bench user's repository,
// a spatial reference of 1000 units per layer unit from 0 (linked to the
// type schema's reference st_srid of the same units), and three
// layers of the same squares, each written through an insert stream: the
// grid layer on BENCH_GRID (ID, SHAPE), F1 and S1 made by the library; the
// ST_GEOMETRY layer on BENCH_ST and the SDO_GEOMETRY layer on BENCH_SDO
// (OBJECTID, SHAPE), whose spatial indexes the library makes after the
// rows. Then the same envelopes in G9901 as PostGIS boxes under a GiST
// index.
bool fill(DB_ConnectionRecord *sys, PGconn *pg, int32_t st_srid) {
  for (const char16_t *t : kTables) db_execute_ddlsql(sys, t, 0, DB_EXEC_PLAIN);
  if (!bench::make_repository_user(sys, kOwner, kPassword)) return false;
  DB_ConnectionRecord *conn = bench::open_instance(kOwner, kPassword);
  if (!conn) return false;
  conn->host_block.host_fid_range_cb = bench::S_fid_range;
  conn->host_block.host_registration_cb = S_registration;
  std::memcpy(conn->st_geometry_owner, kStOwner, (std::u16string(kStOwner).size() + 1) * 2);
  bench::g_next_fid = 1;
  bool ok =
      (conn->layer_cache || db_layers_cache_create(conn, 10) == 0) &&
      bench::ddl(conn,
                 u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, "
                 u"falsem, munits, object_flags, srtext, auth_srid) VALUES (1, 0, 0, 1000, 0, "
                 u"1000, 0, 1000, 1, 'UNKNOWN', " +
                     u16(std::to_string(st_srid)) + u")") &&
      bench::ddl(conn, u"CREATE TABLE bench_grid (id INTEGER, shape INTEGER)") &&
      layer_row(conn, kLayer, u"BENCH_GRID", DB_STORAGE_QELBINARY) &&
      DB_layer_create_tables(conn, kLayer, u"BENCH_GRID", 0, int32_t(features()), 5, u"") == 0;
  if (!ok)
    std::fprintf(stderr, "grid layer: ORA-%d %s\n", conn->xerr.dbms_error,
                 narrow(conn->xerr.message).c_str());
  ok =
      ok && write_squares(conn, kLayer, u"BENCH_GRID", u"ID") &&
      bench::ddl(conn, u"CREATE TABLE bench_st (objectid NUMBER(10), shape STB.ST_GEOMETRY)") &&
      bench::ddl(conn, u"CREATE TABLE bench_sdo (objectid NUMBER(10), shape MDSYS.SDO_GEOMETRY)") &&
      sdo_metadata_row(conn) && layer_row(conn, kStLayer, u"BENCH_ST", DB_STORAGE_ST_GEOMETRY) &&
      layer_row(conn, kSdoLayer, u"BENCH_SDO", DB_STORAGE_SDO_GEOMETRY) &&
      write_squares(conn, kStLayer, u"BENCH_ST", u"OBJECTID") &&
      write_squares(conn, kSdoLayer, u"BENCH_SDO", u"OBJECTID");
  ok = ok &&
       db_stgeom_create_domain_index_by_schema(conn, kOwner, u"BENCH_ST", u"SHAPE", u"BENCH_ST_IX1",
                                               st_srid, 10, 0, 0) == 0 &&
       db_sdo_create_index_by_schema(conn, kOwner, u"BENCH_SDO", u"SHAPE", u"BENCH_SDO_IX1") == 0;
  if (!ok)
    std::fprintf(stderr, "layers: ORA-%d %s\n", conn->xerr.dbms_error,
                 narrow(conn->xerr.message).c_str());
  conn->host_block.host_fid_range_cb = nullptr;
  conn->host_block.host_registration_cb = nullptr;
  DB_instance_close(conn);
  return ok &&
         db_execute_ddlsql(
             sys,
             u"CREATE TABLE G9901 (fid NUMBER(10), numofpts NUMBER(10), entity NUMBER(5), eminx "
             u"NUMBER(20), eminy NUMBER(20), emaxx NUMBER(20), emaxy NUMBER(20))",
             1, DB_EXEC_PLAIN) == 0 &&
         bench::pq_run(pg, "ALTER TABLE \"SYS\".\"G9901\" ADD COLUMN env public.geometry") &&
         bench::pq_run(pg,
                       "INSERT INTO \"SYS\".\"G9901\" SELECT e.fid, 5, 8, e.x0, e.y0, e.x1, e.y1, "
                       "public.ST_MakeEnvelope(e.x0, e.y0, e.x1, e.y1) FROM " +
                           envelopes()) &&
         bench::pq_run(pg, "CREATE INDEX \"G9901_GIST\" ON \"SYS\".\"G9901\" USING GIST (env)") &&
         bench::pq_run(pg, "ANALYZE \"B_SEARCH\".\"F1\"") &&
         bench::pq_run(pg, "ANALYZE \"B_SEARCH\".\"S1\"") &&
         bench::pq_run(pg, "ANALYZE \"B_SEARCH\".\"BENCH_ST\"") &&
         bench::pq_run(pg, "ANALYZE \"B_SEARCH\".\"BENCH_SDO\"") &&
         bench::pq_run(pg, "ANALYZE \"SYS\".\"G9901\"");
}

// The first statement of a script of the QELHOME tree (up to its "/").
std::u16string script_statement(const char *file) {
  std::ifstream in(std::string(QEL_HOME_DIR) + "/lib/" + file);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  size_t slash = s.find("\n/");
  if (slash != std::string::npos) s.resize(slash + 1);
  return std::u16string(s.begin(), s.end());
}

// The ST_Geometry type schema: the user STB (made once per database), its
// catalogue made by the library's installer step over STB's own log-on,
// the type as QELHOME defines it, and its spatial reference of the
// layers' units (*srid).
bool fill_types(DB_ConnectionRecord *conn, PGconn *pg, int32_t *srid) {
  std::memcpy(conn->st_geometry_owner, kStOwner, (std::u16string(kStOwner).size() + 1) * 2);
  PGresult *r = PQexec(pg,
                       "SELECT to_regclass('\"STB\".\"ST_SPATIAL_REFERENCES\"') IS NULL, "
                       "to_regtype('\"STB\".\"ST_GEOMETRY\"') IS NULL");
  bool no_catalogue = PQresultStatus(r) != PGRES_TUPLES_OK || PQgetvalue(r, 0, 0)[0] == 't';
  bool no_type = PQresultStatus(r) != PGRES_TUPLES_OK || PQgetvalue(r, 0, 1)[0] == 't';
  PQclear(r);
  if (no_catalogue || no_type) {
    db_execute_ddlsql(conn, u"CREATE USER STB IDENTIFIED BY Stb_bench1", 0, DB_EXEC_PLAIN);
    db_execute_ddlsql(conn,
                      u"GRANT CONNECT, RESOURCE, CREATE VIEW, CREATE TYPE, CREATE TRIGGER, CREATE "
                      u"SEQUENCE, CREATE PUBLIC SYNONYM, DROP PUBLIC SYNONYM TO STB",
                      0, DB_EXEC_PLAIN);
    auto *st = static_cast<DB_ConnectionRecord *>(calloc(1, sizeof(DB_ConnectionRecord)));
    db_get_unicode_env(st);
    st->errlog = conn->errlog;
    bool ok = db_connect(st, kStOwner, u"Stb_bench1").code == 0;
    if (ok) {
      std::memcpy(st->schema_owner, kStOwner, (std::u16string(kStOwner).size() + 1) * 2);
      std::memcpy(st->st_geometry_owner, kStOwner, (std::u16string(kStOwner).size() + 1) * 2);
      if (no_catalogue && db_stgeom_create_metadata_tables(st, nullptr) != 0) {
        std::fprintf(stderr, "ST catalogue: %s\n", narrow(st->xerr.message).c_str());
        ok = false;
      }
      if (ok && no_type &&
          db_execute_ddlsql(st, script_statement("st_geometry.sts").c_str(), 1, DB_EXEC_PLAIN) !=
              0) {
        std::fprintf(stderr, "ST type: %s\n", narrow(st->xerr.message).c_str());
        ok = false;
      }
      if (ok) db_execute_ddlsql(st, u"GRANT EXECUTE ON ST_GEOMETRY TO PUBLIC", 0, DB_EXEC_PLAIN);
      db_disconnect(st);
    }
    free(st);
    if (!ok) return false;
  }
  if (!bench::pq_run(pg,
                     "INSERT INTO \"STB\".\"ST_SPATIAL_REFERENCES\" (\"SR_NAME\", \"SRID\", "
                     "\"X_OFFSET\", \"Y_OFFSET\", \"XYUNITS\", \"Z_OFFSET\", \"Z_SCALE\", "
                     "\"M_OFFSET\", \"M_SCALE\", \"MIN_X\", \"MAX_X\", \"MIN_Y\", \"MAX_Y\", "
                     "\"CS_NAME\", \"CS_TYPE\", \"DEFINITION\") SELECT 'search_bench', 0, 0, 0, "
                     "1000, 0, 1, 0, 1, 0, 9007199254740.991, 0, 9007199254740.991, 'UNKNOWN', "
                     "'UNSPECIFIED', 'UNKNOWN' WHERE NOT EXISTS (SELECT 1 FROM "
                     "\"STB\".\"ST_SPATIAL_REFERENCES\" WHERE \"SR_NAME\" = 'search_bench')"))
    return false;
  r = PQexec(pg,
             "SELECT \"SRID\" FROM \"STB\".\"ST_SPATIAL_REFERENCES\" WHERE \"SR_NAME\" = "
             "'search_bench'");
  *srid = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 ? std::atoi(PQgetvalue(r, 0, 0))
                                                                    : -1;
  PQclear(r);
  if (*srid < 0) return false;
  return true;
}

// Window k of a round in system units: 60 x 60 layer units stepping over
// the area.
void window_of(int k, int64_t w[4]) {
  int64_t room = g_side > 60 ? g_side - 60 : 1;
  int64_t x = (k * 137 % room) * kUnits, y = (k * 251 % room) * kUnits;
  w[0] = x, w[1] = y, w[2] = x + 60 * kUnits, w[3] = y + 60 * kUnits;
}

// A shape-only search stream over one layer: the grid layer (its business
// table never read), BENCH_ST or BENCH_SDO.
struct SearchStream {
  DB_StreamRecord *s = nullptr;
  SE_LayerRecord layer{};
  KvrCoordRef cref = nullptr;
  SE_WCHAR *columns[1] = {const_cast<SE_WCHAR *>(u"SHAPE")};
  std::u16string table;
  SE_WCHAR *tables[1] = {nullptr};
  SE_SQL_CONSTRUCTW construct{1, tables, nullptr};
  SE_QueryInfo info{};

  bool open(DB_ConnectionRecord *conn, int32_t id, int32_t storage, const char16_t *owner,
            const char16_t *name, int32_t srid) {
    DB_StreamSettings settings{};
    settings.array_size = 250;
    settings.attribute_buffer_size = 50000;
    settings.points_buffer_size = 250 * 512;
    if (DB_stream_init(&s, conn, nullptr, &settings) != 0) return false;
    KvrCoordRefCreate(&cref);
    KvrCoordRefSetXY(cref, 0, 0, double(kUnits));
    cref->srid = srid;
    layer.layer_id = id;
    layer.eflags = storage | 0x10;
    layer.gsize1 = double(kGrid / kUnits);
    layer.coordref = cref;
    std::u16string o(owner), t(name);
    std::memcpy(layer.owner, o.c_str(), (o.size() + 1) * 2);
    std::memcpy(layer.table_name, t.c_str(), (t.size() + 1) * 2);
    std::memcpy(layer.spatial_column, u"SHAPE", sizeof u"SHAPE");
    table = o + u"." + t;
    tables[0] = const_cast<SE_WCHAR *>(table.c_str());
    s->layer = &layer;
    info.num_columns = 1;
    info.columns = columns;
    info.sql_construct = &construct;
    s->shape_column_index = -1;
    return db_set_queryinfo(s, &info) == 0;  // the stream's own copy
  }
  void close() {
    db_stream_discard(&s);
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
  "\"EMAXY\" AS emaxy FROM \"B_SEARCH\".\"S1\" WHERE (("
#define SEARCH_TAIL                                                                              \
  " AND \"GY\" >= $3 AND \"GY\" <= $4) OR (\"GX\" < 0 AND \"GY\" < 0)) AND \"EMINX\" <= $5 AND " \
  "\"EMINY\" <= $6 AND \"EMAXX\" >= $7 AND \"EMAXY\" >= $8) S_, \"B_SEARCH\".\"F1\" f WHERE "    \
  "S_.sp_fid = f.\"FID\""
constexpr const char *kPqSql = SEARCH_HEAD
    "\"GX\" = ANY (ARRAY(SELECT $1 + l.level - 1 FROM generate_series(1, GREATEST(1, "
    "floor(CAST(LEAST($2 - $1 + 1, 1024) AS numeric)))) AS l(level))) AND \"GX\" <= $2 AND "
    "\"GY\" >= $3 AND \"GY\" <= $4) OR (\"GX\" >= $1 + 1024 AND \"GX\" <= $2" SEARCH_TAIL;
constexpr const char *kRangeSql = SEARCH_HEAD "\"GX\" >= $1 AND \"GX\" <= $2" SEARCH_TAIL;
#undef SEARCH_HEAD
#undef SEARCH_TAIL

// The same search with each feature handed out once without DISTINCT: a
// feature of several cells comes from the one holding the lower-left
// corner of (window x its envelope) alone, a row of a level's cell gx
// standing for that corner when gx is the window's first column or the
// feature's own first one (cell numbers truncate toward zero: for gx > 0
// eminx >= gx * grid, else eminx > (gx - 1) * grid), gy likewise; only the
// overflow row (-1, -1) comes by the overflow test, and a row of that cell
// that could be an ordinary cell of the feature (its envelope reaches
// cell -1 both ways) only when the feature has no other row. Holds for
// layers whose features have every cell of their envelope (not sparse).
std::string cell_sql() {
  const std::string g = std::to_string(kGrid);
  auto first = [&](const char *cell, const char *bind, const char *low) {
    return std::string("(\"") + cell + "\" = " + bind + " OR (\"" + cell + "\" > 0 AND \"" + low +
           "\" >= \"" + cell + "\" * " + g + ") OR (\"" + cell + "\" <= 0 AND \"" + low +
           "\" > (\"" + cell + "\" - 1) * " + g + "))";
  };
  const std::string rows = " AND \"GY\" >= $3 AND \"GY\" <= $4 AND " + first("GX", "$1", "EMINX") +
                           " AND " + first("GY", "$3", "EMINY");
  return "SELECT S_.eminx::bigint, S_.eminy::bigint, S_.emaxx::bigint, S_.emaxy::bigint, "
         "f.\"FID\"::int, f.\"NUMOFPTS\"::int, f.\"ENTITY\"::int FROM (SELECT \"SP_FID\" AS "
         "sp_fid, \"EMINX\" AS eminx, \"EMINY\" AS eminy, \"EMAXX\" AS emaxx, \"EMAXY\" AS emaxy "
         "FROM \"B_SEARCH\".\"S1\" SP_ WHERE ((\"GX\" = ANY (ARRAY(SELECT $1 + l.level - 1 FROM "
         "generate_series(1, GREATEST(1, floor(CAST(LEAST($2 - $1 + 1, 1024) AS numeric)))) AS "
         "l(level))) AND \"GX\" <= $2" +
         rows + ") OR (\"GX\" >= $1 + 1024 AND \"GX\" <= $2" + rows +
         ") OR (\"GX\" = -1 AND \"GY\" = -1 AND NOT (\"EMINX\" <= -" + g +
         " AND \"EMAXX\" > -2 * " + g + " AND \"EMINY\" <= -" + g + " AND \"EMAXY\" > -2 * " + g +
         " AND EXISTS (SELECT 1 FROM \"B_SEARCH\".\"S1\" o WHERE o.\"SP_FID\" = SP_.\"SP_FID\" AND "
         "(o.\"GX\" <> -1 OR o.\"GY\" <> -1))))) AND \"EMINX\" <= $5 AND \"EMINY\" <= $6 AND "
         "\"EMAXX\" >= $7 AND \"EMAXY\" >= $8) S_, \"B_SEARCH\".\"F1\" f WHERE S_.sp_fid = "
         "f.\"FID\"";
}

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

// One size's medians: microseconds per window of each side, features found per window.
struct SizeFigures {
  int64_t features = 0;
  double found_per_window = 0;
  std::vector<double> us_per_window;
  bool same = false;
};

bool bench_search(DB_ConnectionRecord *conn, PGconn *pg, int rounds, int32_t srid,
                  SizeFigures *out) {
  SearchStream q, st, sdo;
  bool ok = q.open(conn, kLayer, DB_STORAGE_QELBINARY, kOwner, u"BENCH_GRID", 0) &&
            st.open(conn, kStLayer, DB_STORAGE_ST_GEOMETRY, kOwner, u"BENCH_ST", srid) &&
            sdo.open(conn, kSdoLayer, DB_STORAGE_SDO_GEOMETRY, kOwner, u"BENCH_SDO", 0);
  if (!ok) {
    std::fprintf(stderr, "could not open the streams\n");
    q.close(), st.close(), sdo.close();
    return false;
  }
  const std::string by_cell = cell_sql();
  for (const auto &[name, sql, n] :
       {std::tuple{"search", kPqSql, 8}, std::tuple{"gist", kGistSql, 4},
        std::tuple{"range", kRangeSql, 8}, std::tuple{"cell", by_cell.c_str(), 8}}) {
    // The search values as NUMBERs are sent (numeric), the window as doubles.
    // Prepared anew for each layer size: the plans see its tables' statistics.
    const Oid numeric[8] = {1700, 1700, 1700, 1700, 1700, 1700, 1700, 1700};
    PQclear(PQexec(pg, ("DEALLOCATE " + std::string(name)).c_str()));
    PGresult *prep = PQprepare(pg, name, sql, n, n == 8 ? numeric : nullptr);
    if (PQresultStatus(prep) != PGRES_COMMAND_OK) {
      std::fprintf(stderr, "libpq: %s", PQresultErrorMessage(prep));
      ok = false;
    }
    PQclear(prep);
  }
  constexpr int kSides = 7;
  double sums[kSides] = {};
  long found[kSides] = {};
  Rounds r{{"query stream (grid search)", "libpq prepared, binary", "PostGIS GiST &&",
            "libpq, column-range filter", "query stream (ST_GEOMETRY)",
            "query stream (SDO_GEOMETRY)", "libpq, one cell per feature"},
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
  // Each side's CPU per round: the bench process's and its session's
  // server process's (the streams' connection, or libpq's).
  bench::CpuRounds cpu;
  const int library = bench::other_backend_pid(pg), mine = PQbackendPID(pg);
  cpu.backends = {library, mine, mine, mine, library, library, mine};
  std::vector<Side> sides = {
      side(0, [&](const int64_t *w, double *sum) { return q.search(w, sum); }),
      side(1, [&](const int64_t *w, double *sum) { return pq_search(pg, "search", w, sum); }),
      side(2, [&](const int64_t *w, double *sum) { return gist_search(pg, w, sum); }),
      side(3, [&](const int64_t *w, double *sum) { return pq_search(pg, "range", w, sum); }),
      side(4, [&](const int64_t *w, double *sum) { return st.search(w, sum); }),
      side(5, [&](const int64_t *w, double *sum) { return sdo.search(w, sum); }),
      side(6, [&](const int64_t *w, double *sum) { return pq_search(pg, "cell", w, sum); })};
  for (size_t i = 0; i < sides.size(); i++) sides[i] = cpu.side(i, sides[i]);
  ok = ok && bench::run_rounds(r, rounds, sides);
  if (ok) {
    std::printf("features found per round: %ld; spatial cursor cache hits %d\n", found[0] / rounds,
                conn->spatial_cache_hits);
    std::string title =
        "window searches (40 windows of 60 x 60 over " + std::to_string(features()) + " features)";
    bench::print_rounds(title.c_str(), r, kWindows, "windows", false, "");
    bench::print_cpu(r, cpu, kWindows, "window");
    // Each layer's stream against the GiST query on equal work.
    double gist = bench::median_of(r.secs[2]);
    const struct {
      int side;
      const char *goal;
    } against[] = {{0, "0.5"}, {4, "0.8"}, {5, "0.8"}};
    for (const auto &a : against)
      std::printf("  %-34s %6.2f x PostGIS GiST && (goal at least %s x)\n",
                  r.names[size_t(a.side)].c_str(), gist / bench::median_of(r.secs[size_t(a.side)]),
                  a.goal);
    std::printf("  %-34s %6.2f x the same search with DISTINCT (libpq), %.2f x PostGIS GiST &&\n",
                r.names[6].c_str(), bench::median_of(r.secs[1]) / bench::median_of(r.secs[6]),
                gist / bench::median_of(r.secs[6]));
    std::printf("  per window: %.0f features found, %.1f us per feature (grid stream)\n",
                double(found[0]) / rounds / kWindows,
                bench::median_of(r.secs[0]) * 1e6 / (double(found[0]) / rounds));
    bool same = true;
    for (int i = 1; i < kSides; i++) same = same && sums[i] == sums[0] && found[i] == found[0];
    std::printf("  %s\n", same ? "[same features on every side]" : "[results differ]");
    out->features = features();
    out->found_per_window = double(found[0]) / rounds / kWindows;
    out->us_per_window.clear();
    for (const auto &secs : r.secs)
      out->us_per_window.push_back(bench::median_of(secs) * 1e6 / kWindows);
    out->same = same;
  } else {
    for (SearchStream *x : {&q, &st, &sdo}) {
      const DB_ExtendedErrorRecord &e = x->s->extended_error;
      if (e.status)
        std::fprintf(stderr, "stream of layer %d: %d ORA-%d %s\n", x->layer.layer_id, e.status,
                     e.dbms_error, narrow(e.message).c_str());
    }
  }
  q.close(), st.close(), sdo.close();
  return ok;
}

}  // namespace

// The growth table: each size's medians per window, and per feature found.
void print_growth(const std::vector<SizeFigures> &sizes) {
  std::printf("\ngrowth (medians, us per window of 60 x 60; us per feature found in brackets)\n");
  std::printf("  %10s %9s %18s %18s %18s %18s %18s\n", "features", "found", "grid stream",
              "libpq (same SQL)", "PostGIS GiST &&", "ST_GEOMETRY", "SDO_GEOMETRY");
  for (const SizeFigures &f : sizes) {
    std::printf("  %10lld %9.0f", (long long)f.features, f.found_per_window);
    for (int side : {0, 1, 2, 4, 5})
      std::printf(" %9.0f (%6.2f)", f.us_per_window[size_t(side)],
                  f.us_per_window[size_t(side)] / f.found_per_window);
    std::printf("%s\n", f.same ? "" : "  [results differ]");
  }
}

int main(int argc, char **argv) {
  // [rounds] [features | growth [largest power of ten]]: the layout the
  // square nearest the features asked; growth runs 10^3 up to 10^6 (or the
  // power given) features, each filled anew.
  std::vector<int64_t> sizes;
  if (argc > 2 && std::strcmp(argv[2], "growth") == 0) {
    int top = argc > 3 ? std::atoi(argv[3]) : 6;
    for (int p = 3, n = 1000; p <= top; p++, n *= 10) sizes.push_back(n);
  } else {
    sizes.push_back(argc > 2 && std::atol(argv[2]) >= 1000 ? std::atol(argv[2]) : 1000000);
  }
  return bench::run_with_row_buffers(
      argc, argv, [&](DB_ConnectionRecord *conn, PGconn *pg, int rounds) {
        conn->max_held_cursors = 200;
        conn->max_spatial_cursors_per_layer = 10;
        conn->host_block.host_registration_cb = S_registration;
        int rc = 0;
        std::vector<SizeFigures> figures;
        for (int64_t n : sizes) {
          g_side = int64_t(std::lround(std::sqrt(double(n))));
          int32_t srid = 0;
          SizeFigures f;
          auto t0 = bench::Clock::now();
          if (!fill_types(conn, pg, &srid) || !fill(conn, pg, srid)) {
            std::fprintf(stderr, "could not fill the search tables: ORA-%d %s\n",
                         conn->xerr.dbms_error, narrow(conn->xerr.message).c_str());
            rc = 1;
          } else {
            std::printf("\n%lld features filled in %.1f s\n", (long long)features(),
                        std::chrono::duration<double>(bench::Clock::now() - t0).count());
            if (bench_search(conn, pg, rounds, srid, &f))
              figures.push_back(f);
            else
              rc = 1;
          }
          for (const char16_t *t : kTables) db_execute_ddlsql(conn, t, 0, DB_EXEC_PLAIN);
          bench::drop_user(conn, kOwner);
          if (rc) break;
        }
        if (sizes.size() > 1 && !figures.empty()) print_growth(figures);
        return rc;
      });
}
