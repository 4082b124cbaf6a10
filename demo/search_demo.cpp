// The search part of the demonstration: as the instance owner QEL it makes
// a binary layer (feature table and grid index) and an SDO_GEOMETRY layer,
// writes 10,000 generated squares into each through an array-insert stream,
// then runs one window search on each through a query stream and prints
// how many features the window meets and the first few of them with their
// envelopes. The layers' rows are written directly here, their tables by
// the layers subsystem.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_query.h"
#include "db_registry.h"
#include "db_write.h"
#include "instance_demo.h"
#include "kvr.h"
#include "qel_feature.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

// Each layer id also serves as the registration_id. The numbers are spelled out again in the SQL
// text and table names below, so a change here has to be made there too.
constexpr int32_t kBinaryLayer = 9011, kSdoLayer = 9012, kSrid = 9011;
constexpr int32_t kAllShapes = 0x2 | 0x4 | 0x10 | 0x40000;
constexpr int kFeatures = 10000;

using Feature = DemoFeature;
constexpr auto N = demo_number;
constexpr auto run = demo_run;

// One counter serves both layers, so the ranges handed out do not overlap: a first request for 250
// ids returns 1 and leaves 251 for the next.
int32_t g_next_fid = 1;
int32_t S_fid_range(void *, int32_t, int32_t count) {
  int32_t first = g_next_fid;
  g_next_fid += count;
  return first;
}

// context arrives untyped and is cast back to the connection, which holds because run_search_demo
// puts c itself into host_context.
int S_registration(void *context, const SE_WCHAR *table, SE_Registration *out) {
  return DBS_registration_get_by_name(static_cast<DB_ConnectionRecord *>(context), table, out);
}

bool make_layers(DB_ConnectionRecord *c) {
  // The results of the drops and deletes are not looked at, since on a first run there is nothing
  // to remove.
  for (const char16_t *t : {u"DEMO_T9011", u"F9011", u"S9011", u"DEMO_G9012"})
    db_execute_ddlsql(c, (u"DROP TABLE " + std::u16string(t)).c_str(), 0, DB_EXEC_PLAIN);
  db_execute_ddlsql(c, u"DELETE FROM layers WHERE layer_id IN (9011, 9012)", 0, DB_EXEC_COMMIT);
  db_execute_ddlsql(c, u"DELETE FROM table_registry WHERE registration_id IN (9011, 9012)", 0,
                    DB_EXEC_COMMIT);
  db_execute_ddlsql(c, u"DELETE FROM spatial_references WHERE srid = 9011", 0, DB_EXEC_COMMIT);
  // Adds two rows per layer: the layers row, with a first grid size of 50, and the registration
  // that insert_features later looks up by name.
  auto layer = [&](int32_t id, const char16_t *table, int32_t eflags) {
    return run(c,
               u"INSERT INTO layers (layer_id, description, owner, table_name, spatial_column, "
               u"eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, "
               u"srid, base_layer_id) VALUES (" +
                   N(id) + u", 'demo', 'QEL', '" + table + u"', 'SHAPE', " + N(eflags) +
                   u", 0, 50, 0, 0, 0, 0, 1000, 1000, 0, " + N(kSrid) + u", 0)") &&
           run(c,
               u"INSERT INTO table_registry (registration_id, table_name, owner, rowid_column, "
               u"object_flags, registration_date, minimum_id) VALUES (" +
                   N(id) + u", '" + table + u"', 'QEL', 'ID', 7, 0, 1)");
  };
  // The feature table, grid index and SDO metadata as the layers
  // subsystem makes them for each layer.
  auto tables = [&](int32_t id, const char16_t *table) {
    int rc = DB_layer_create_tables(c, id, table, 0, 0, 0, u"");
    if (rc != 0) std::printf("  creating the tables of layer %d: status %d\n", id, rc);
    return rc == 0;
  };
  // The chain fixes the order and stops at the first failure: the reference and the user tables,
  // then the rows that name them, and last the tables made for each layer id.
  return run(c,
             u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, "
             u"falsem, munits, object_flags, srtext) VALUES (" +
                 N(kSrid) + u", -1000, -1000, 1000, 0, 1, 0, 1, 1, 'UNKNOWN')") &&
         run(c, u"CREATE TABLE DEMO_T9011 (id INTEGER, shape INTEGER)") &&
         run(c, u"CREATE TABLE DEMO_G9012 (id INTEGER, shape MDSYS.SDO_GEOMETRY)") &&
         run(c, u"DELETE FROM USER_SDO_GEOM_METADATA WHERE table_name = 'DEMO_G9012'") &&
         layer(kBinaryLayer, u"DEMO_T9011", DB_STORAGE_QELBINARY | kAllShapes) &&
         layer(kSdoLayer, u"DEMO_G9012", DB_STORAGE_SDO_GEOMETRY | kAllShapes) &&
         tables(kBinaryLayer, u"DEMO_T9011") && tables(kSdoLayer, u"DEMO_G9012");
}

// Square i of a 100 x 100 grid over (0, 0) - (1000, 1000), 4 units wide.
bool square(int i, SE_LayerRecord *l, Feature &f) {
  // The remainder picks the column and the integer division the row: i = 2020 gives the square
  // (203, 203) - (207, 207), and i = 9999 ends at 997, inside the extent. The offset of 3 keeps
  // the sides off the multiples of 10, so no square merely touches the search window.
  double x = 10.0 * (i % 100) + 3, y = 10.0 * (i / 100) + 3;
  KvrShapeEnvelope e{x, y, x + 4, y + 4};
  int rc = KvrsShapeInit(&f, l->coordref);
  if (rc == 0) rc = KvrShapeGenerateRectangle(&f, &e);
  if (rc == 0) rc = SES_feature_compress(&f, l->eflags);
  return rc == 0;
}

// Returns null if the stream cannot be set up; otherwise the caller owns it and ends it with
// close_stream. rows is the array size.
DB_StreamRecord *open_stream(DB_ConnectionRecord *c, int32_t rows) {
  DB_StreamSettings settings{};
  settings.array_size = rows;
  settings.attribute_buffer_size = 65536;
  settings.points_buffer_size = 65536;
  DB_StreamRecord *s = nullptr;
  return DB_stream_init(&s, c, nullptr, &settings) == 0 ? s : nullptr;
}

// DB_stream_free releases what the stream holds but not the record itself, so free has to follow
// it.
void close_stream(DB_StreamRecord *s) {
  if (!s) return;
  DB_stream_free(s);
  free(s);
}

// Writes the squares through an array-insert stream of 250 rows.
bool insert_features(DB_ConnectionRecord *c, int32_t layer_id, const char16_t *table) {
  SE_LayerRecord *l = nullptr;
  SE_Registration reg{};
  std::u16string qualified = u"QEL." + std::u16string(table);
  if (DB_layer_get_info(c, nullptr, layer_id, &l) != 0 ||
      DBS_registration_get_by_name(c, qualified.c_str(), &reg) != 0)
    return false;
  DB_StreamRecord *s = open_stream(c, 250);
  if (!s) return false;
  s->layer = l;
  // names, defs and the values array in the loop run in parallel: index 0 is ID and index 1 is
  // SHAPE in all three.
  const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
  SE_COLUMN_DEFW defs[2] = {};
  SES_wstrcpy(defs[0].name, u"ID");
  defs[0].qel_type = DB_COLTYPE_INT32;
  SES_wstrcpy(defs[1].name, u"SHAPE");
  defs[1].qel_type = DB_COLTYPE_SHAPE;
  for (SE_COLUMN_DEFW &d : defs) d.nullable = 1, d.row_id_type = DB_ROWID_NONE;
  int rc = DB_stream_init_insert_table(s, table, &reg, 0, 2, names, nullptr);
  if (rc == 0) rc = DB_stream_init_array_insert(s, 2, defs, 1);
  for (int i = 0; rc == 0 && i < kFeatures; i++) {
    // id and f live for one round only, so the pointers in values are good just for the length of
    // the insert call.
    Feature f;
    int32_t id = i + 1;
    if (!square(i, l, f)) rc = SE_INVALID_SHAPE;
    void *values[2] = {&id, &f};
    int16_t indicators[2] = {2, 2};
    if (rc == 0) rc = DB_stream_execute_insert_table(s, indicators, values, 1, 0);
  }
  // The insert calls collect rows in an array, so some may still be waiting when the loop ends.
  // After an error the flush is skipped.
  if (rc == 0) rc = DB_stream_flush_buffered_inserts(s);
  if (rc != 0)
    std::printf("  inserting into %s: status %d (%s)\n", demo_utf8(table).c_str(), rc,
                demo_utf8(s->extended_error.message).c_str());
  else
    std::printf("  %d features written into %s through an array-insert stream\n", kFeatures,
                demo_utf8(table).c_str());
  close_stream(s);
  return rc == 0;
}

// A window search of ID on the table; prints the count and the first rows.
bool window_search(DB_ConnectionRecord *c, const char16_t *table, int32_t layer_id) {
  SE_LayerRecord *l = nullptr;
  if (DB_layer_get_info(c, nullptr, layer_id, &l) != 0) return false;
  DB_StreamRecord *s = open_stream(c, 100);
  if (!s) return false;
  SE_WCHAR *tables[] = {const_cast<SE_WCHAR *>(table)};
  SE_WCHAR *columns[] = {const_cast<SE_WCHAR *>(u"ID"), const_cast<SE_WCHAR *>(u"SHAPE")};
  // The ids written start at 1, so this condition keeps each of those rows and the window alone
  // does the selecting.
  SE_WCHAR where[] = u"ID > 0";
  SE_SQL_CONSTRUCTW construct{1, tables, where};
  SE_QueryInfo info;
  SES_initialize_queryinfo(&info);
  info.num_columns = 2;
  info.columns = columns;
  info.sql_construct = &construct;
  // The window takes in columns 20 to 29 (x from 203 to 297) and rows 20 to 24 (y from 203 to 247)
  // of the grid, which makes 50 squares.
  KvrShapeEnvelope w{200, 200, 300, 250};
  KvrsIntEnvelope sw{};
  int16_t n = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  // The spatial constraint takes the window as integers in the layer's system units, ordered minx,
  // miny, maxx, maxy.
  int rc = KvrsEnvelopeToSystem(l->coordref, &w, &sw);
  const int64_t window[4] = {sw.minx, sw.miny, sw.maxx, sw.maxy};
  if (rc == 0) rc = DB_stream_init_query_layer(s, &info, nullptr, nullptr, nullptr);
  if (rc == 0) rc = DB_stream_describe_sql(s, nullptr, &n, &defs, nullptr, nullptr);
  if (rc == 0) rc = DB_stream_set_spatial_constraints(s, 0, nullptr, window, 0);
  if (rc == 0) rc = DB_stream_execute_query(s, 0, 0, nullptr, nullptr);
  std::printf("  window (200 200, 300 250) on %s:\n", demo_utf8(table).c_str());
  int32_t id = 0, count = 0;
  Feature shape;
  void *values[2] = {&id, &shape};
  int16_t indicators[2] = {};
  // A failed set-up leaves rc non-zero and the loop is not entered. Rows after the fifth are still
  // fetched, because count has to cover them too.
  while (rc == 0 && (rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) {
    if (count++ >= 5) continue;
    KvrShapeEnvelope e{};
    shape.coordref = l->coordref;
    KvrShapeGetExtent(&shape, &e);
    std::printf("    ID %5d  feature %5d  envelope (%g %g, %g %g)\n", id, shape.fid, e.minx, e.miny,
                e.maxx, e.maxy);
  }
  // SE_FINISHED, the end of the rows, is the one good outcome. The count is printed beside the
  // expected figure, not compared with it.
  bool ok = rc == SE_FINISHED;
  if (ok)
    std::printf("    %d features found (the window meets 10 x 5 squares)\n", count);
  else
    std::printf("    search: status %d (%s)\n", rc, demo_utf8(s->extended_error.message).c_str());
  close_stream(s);
  free(defs);
  return ok;
}

}  // namespace

bool run_search_demo(const std::u16string &owner_pw, SE_ERRLOG log) {
  std::printf("Spatial search: 10,000 features in a binary and an SDO_GEOMETRY layer...\n");
  DB_ConnectionRecord *c = demo_open_as_owner(owner_pw, log);
  if (!c) return false;
  c->host_block.host_context = c;
  c->host_block.host_registration_cb = S_registration;
  c->host_block.host_fid_range_cb = S_fid_range;
  // A layer cache is created only if the connection has none. Each later step needs what the
  // earlier ones made, so the first failure skips the rest.
  bool ok = (c->layer_cache || db_layers_cache_create(c, 10) == 0) && make_layers(c) &&
            insert_features(c, kBinaryLayer, u"DEMO_T9011") &&
            insert_features(c, kSdoLayer, u"DEMO_G9012") &&
            window_search(c, u"DEMO_T9011", kBinaryLayer) &&
            window_search(c, u"DEMO_G9012", kSdoLayer);
  if (!ok) std::printf("  failed: status %d (ORA-%05d)\n", c->xerr.status, c->xerr.dbms_error);
  c->host_block.host_registration_cb = nullptr;
  c->host_block.host_fid_range_cb = nullptr;
  DB_instance_close(c);
  return ok;
}
