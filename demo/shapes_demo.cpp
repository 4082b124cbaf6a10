// The shapes part of the demonstration: as the instance owner QEL it makes
// a binary layer (feature table F<id> with its grid table S<id>), an
// SDO_GEOMETRY layer and an ST_GEOMETRY layer, writes a point, a line and a
// polygon with a hole into each through the geometry subsystem, reads every shape back and prints
// its entity, point count, area and envelope as read. The layers' rows and
// tables are made directly here; defining layers is the layers
// subsystem's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_dbtune.h"
#include "db_geometry.h"
#include "db_instance.h"
#include "db_layers.h"
#include "instance_demo.h"
#include "kvr.h"
#include "qel_feature.h"

namespace {

// The ids are also spelled out in the SQL text and in table names such as F9001 and S9001, which
// have to change with them. All three layers share the one spatial reference 9001.
constexpr int32_t kBinaryLayer = 9001, kSdoLayer = 9002, kStLayer = 9003, kSrid = 9001;
constexpr int32_t kAllShapes = 0x2 | 0x4 | 0x10 | 0x40000;

using Feature = DemoFeature;
constexpr auto N = demo_number;
constexpr auto run = demo_run;

bool make_layers(DB_ConnectionRecord *c) {
  for (const char16_t *t : {u"DEMO_F9001", u"F9001", u"S9001", u"DEMO_G9002", u"DEMO_ST9003"})
    db_execute_ddlsql(c, (u"DROP TABLE " + std::u16string(t)).c_str(), 0, DB_EXEC_PLAIN);
  db_execute_ddlsql(c, u"DELETE FROM layers WHERE layer_id IN (9001, 9002, 9003)", 0,
                    DB_EXEC_COMMIT);
  db_execute_ddlsql(c, u"DELETE FROM spatial_references WHERE srid = 9001", 0, DB_EXEC_COMMIT);
  // The three layers differ in id, table and the storage flag in eflags; the rest of the row, with
  // a first grid size of 10 and the extent (0, 0) - (100, 100), is the same.
  auto layer = [&](int32_t id, const char16_t *table, int32_t eflags) {
    return run(c,
               u"INSERT INTO layers (layer_id, description, owner, table_name, spatial_column, "
               u"eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, "
               u"srid, base_layer_id) VALUES (" +
                   N(id) + u", 'demo', 'QEL', '" + table + u"', 'SHAPE', " + N(eflags) +
                   u", 0, 10, 0, 0, 0, 0, 100, 100, 0, " + N(kSrid) + u", 0)");
  };
  // The chain stops at the first failure. The metadata row of DEMO_G9002 is deleted before it is
  // inserted, so one left by an earlier run is not doubled, and each table is created before the
  // layers row that names it.
  return run(c,
             u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, "
             u"falsem, munits, object_flags, srtext) VALUES (" +
                 N(kSrid) + u", -1000, -1000, 1000, 0, 1, 0, 1, 1, 'UNKNOWN')") &&
         run(c, u"CREATE TABLE DEMO_F9001 (id INTEGER, shape INTEGER)") &&
         run(c,
             u"CREATE TABLE F9001 (fid INTEGER NOT NULL, numofpts INTEGER NOT NULL, entity "
             u"SMALLINT NOT NULL, eminx FLOAT(64) NOT NULL, eminy FLOAT(64) NOT NULL, emaxx "
             u"FLOAT(64) NOT NULL, emaxy FLOAT(64) NOT NULL, eminz FLOAT(64), emaxz FLOAT(64), "
             u"min_measure FLOAT(64), max_measure FLOAT(64), area FLOAT(64) NOT NULL, len "
             u"FLOAT(64) NOT NULL, points LONG RAW)") &&
         run(c,
             u"CREATE TABLE S9001 (sp_fid INTEGER NOT NULL, gx INTEGER NOT NULL, gy INTEGER "
             u"NOT NULL, eminx INTEGER NOT NULL, eminy INTEGER NOT NULL, emaxx INTEGER NOT "
             u"NULL, emaxy INTEGER NOT NULL)") &&
         run(c, u"CREATE TABLE DEMO_G9002 (id INTEGER, shape MDSYS.SDO_GEOMETRY)") &&
         run(c, u"DELETE FROM USER_SDO_GEOM_METADATA WHERE table_name = 'DEMO_G9002'") &&
         run(c,
             u"INSERT INTO USER_SDO_GEOM_METADATA (table_name, column_name, diminfo) VALUES "
             u"('DEMO_G9002', 'SHAPE', MDSYS.SDO_DIM_ARRAY(MDSYS.SDO_DIM_ELEMENT('X', 0, 100, "
             u"0.001), MDSYS.SDO_DIM_ELEMENT('Y', 0, 100, 0.001)))") &&
         layer(kBinaryLayer, u"DEMO_F9001", DB_STORAGE_QELBINARY | kAllShapes) &&
         layer(kSdoLayer, u"DEMO_G9002", DB_STORAGE_SDO_GEOMETRY | kAllShapes) &&
         run(c, u"CREATE TABLE DEMO_ST9003 (id INTEGER, shape QEL.ST_GEOMETRY)") &&
         layer(kStLayer, u"DEMO_ST9003", DB_STORAGE_ST_GEOMETRY | kAllShapes);
}

// The three shapes of the demonstration, with the layer's reference.
bool build(int which, SE_LayerRecord *l, Feature &f) {
  static const KvrShapePoint point[] = {{10, 20}};
  // Two legs of about 31.6 units each (the root of 1000), so the length to expect is 63.2.
  static const KvrShapePoint line[] = {{0, 0}, {30, 10}, {60, 0}};
  // An outer ring of 50 x 50 and a hole of 10 x 10, each closed by repeating its first point and
  // running in opposite directions; the area is 2500 - 100 = 2400.
  static const KvrShapePoint holed[] = {{0, 0},   {0, 50},  {50, 50}, {50, 0},  {0, 0},
                                        {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}};
  // Index of each ring's first point: points 0 to 4 are the outer ring, 5 to 9 the hole.
  static const int32_t rings[] = {0, 5};
  KvrsShapeInit(&f, l->coordref);
  int rc = which == 0   ? KvrShapeGeneratePoint(&f, 1, point, nullptr, nullptr)
           : which == 1 ? KvrShapeGenerateSimpleLine(&f, 3, 1, nullptr, line, nullptr, nullptr)
                        : KvrShapeGeneratePolygon(&f, 10, 2, rings, holed, nullptr, nullptr);
  // The shape is compressed under the layer's eflags, so whoever decodes it later has to pass the
  // same flags, as binary_layer and st_layer do.
  if (rc == 0) rc = SES_feature_compress(&f, l->eflags);
  if (rc != 0) std::printf("  building the %d. shape: status %d\n", which + 1, rc);
  return rc == 0;
}

// Gets the stored points of one feature as bytes, by way of their hex text. After a failed step
// the result is empty, which binary_layer takes as a read error.
std::vector<unsigned char> points_of(DB_ConnectionRecord *c, int32_t fid) {
  std::u16string sql = u"SELECT rawtohex(points) FROM F9001 WHERE fid = " + N(fid);
  DB_SDA_DEF sda;
  db_sda_init(c, &sda);
  sda.ndfn_cols = 1;
  // 8192 UTF-16 units hold the hex text of at most 4095 bytes with its terminator; the define call
  // is given the size in bytes, 16384.
  std::vector<char16_t> hex(8192, 0);
  std::vector<unsigned char> out;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 1, hex.data(), (sb4)(hex.size() * 2), SQLT_STR, nullptr,
                              nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_and_fetch(&sda, 1);
  if (rc != 0)
    std::printf("  reading feature %d: status %d (ORA-%05d)\n", fid, rc, c->xerr.dbms_error);
  // Two hex digits make one byte, so "1F" becomes 31. The zero that ends the text also ends the
  // loop.
  for (size_t i = 0; rc == 0 && hex[i] && hex[i + 1]; i += 2)
    out.push_back(
        (unsigned char)std::stoi(std::string{(char)hex[i], (char)hex[i + 1]}, nullptr, 16));
  db_sda_free(&sda);
  return out;
}

// Indexed like the which of build; the reads go by fid or in order of id, so row i is of kind i.
const char *const kKinds[] = {"point", "line", "polygon"};

// Reports a failing step; true when rc is 0.
bool step(const char *what, int rc) {
  if (rc != 0) std::printf("  %s: status %d\n", what, rc);
  return rc == 0;
}

bool binary_layer(DB_ConnectionRecord *c, DB_StreamRecord *s) {
  std::printf("  binary layer %d (F%d and its grid table S%d):\n", kBinaryLayer, kBinaryLayer,
              kBinaryLayer);
  s->layer = nullptr;
  if (!step("layer", DB_layer_get_info(c, nullptr, kBinaryLayer, &s->layer)) ||
      !step("insert preparation", db_init_insert_feature(s)))
    return false;
  for (int i = 0; i < 3; i++) {
    Feature f;
    int32_t fid = i + 1;
    if (!build(i, s->layer, f)) return false;
    f.fid = fid;
    if (!step("bind", db_bind_insert_update_feature(s, 0, &f, 1)) ||
        !step("insert", db_execute_insert_feature(s, &fid)))
      return false;
  }
  db_transaction_commit(c);
  for (int i = 0; i < 3; i++) {
    std::vector<unsigned char> bytes = points_of(c, i + 1);
    Feature back;
    SES_FEATURE_LAYER fl{s->layer->eflags, s->layer->coordref, nullptr};
    // No bytes means there is nothing to decode, and the -1 stops the function before a buffer of
    // size 0 is asked for.
    if (!step("read", bytes.empty() ? -1 : 0) ||
        !step("buffer", SES_comp_feature_alloc_by_size(&back, 0, (int32_t)bytes.size())))
      return false;
    std::memcpy(back.compressed, bytes.data(), bytes.size());
    if (!step("decode", SES_feature_uncompress(1, &back, &fl))) return false;
    demo_print_shape(kKinds[i], &back, s->layer);
  }
  return true;
}

bool sdo_layer(DB_ConnectionRecord *c, DB_StreamRecord *s) {
  std::printf("  SDO_GEOMETRY layer %d (column SHAPE of DEMO_G9002):\n", kSdoLayer);
  s->layer = nullptr;
  if (!step("layer", DB_layer_get_info(c, nullptr, kSdoLayer, &s->layer))) return false;
  DB_SDA_DEF ins;
  db_sda_init(c, &ins);
  ins.nbind_cols = 2;
  // Bound by address once, so each execution takes the value id has at that moment. The variable
  // has to outlive the last execution.
  int32_t id = 0;
  bool ok =
      db_sqltype_allocate_buffers(s) == 0 &&
      db_sda_prepare_stmt(&ins, u"INSERT INTO DEMO_G9002 (id, shape) VALUES (:id, :sdo1)") == 0 &&
      db_sda_bind_by_name(&ins, ":id", &id, 4, SQLT_INT, nullptr, nullptr) == 0 &&
      db_sqltype_bind_columns2(s, &ins) == 0;
  // One row per execution, unlike st_layer: the shape that s->feature points to is put into the
  // bound buffers first, and the insert then sends it with the current id.
  for (int i = 0; ok && i < 3; i++) {
    Feature f;
    id = i + 1;
    s->feature = &f;
    ok = build(i, s->layer, f) && step("buffer", db_sqltype_buffer_feature(s)) &&
         step("insert", db_sda_execute_stmt(&ins, 1, DB_EXEC_COMMIT));
  }
  db_sda_free(&ins);
  // The layer's Oracle spatial index over the rows written.
  DB_SDO_LAYER_CONFIG sdo{};
  sdo.max_level = 30;
  sdo.commit_interval = 100;
  int32_t dims = 0;
  ok = ok && step("spatial index", db_sqltype_create_index(c, s->layer, &sdo)) &&
       step("index dimensions", db_sqltype_get_sidx_dims(c, s->layer->owner, s->layer->table_name,
                                                         s->layer->spatial_column, &dims));
  if (ok)
    std::printf("    spatial index A%d_IX1 (MDSYS.SPATIAL_INDEX) over %d dimensions\n", kSdoLayer,
                dims);
  DB_SDA_DEF sel;
  db_sda_init(c, &sel);
  sel.ndfn_cols = 1;
  // The execution with 0 iterations only opens the query; the rows come with the fetches below.
  ok = ok && db_sqltype_allocate_define_buffers(s) == 0 &&
       db_sda_prepare_stmt(&sel, u"SELECT shape FROM DEMO_G9002 ORDER BY id") == 0 &&
       db_sqltype_define_columns(s, &sel, 1) == 0 &&
       db_sda_execute_stmt(&sel, 0, DB_EXEC_PLAIN) == 0;
  // Each fetch brings one row, so the shape is read from index 0 in each round.
  for (int i = 0; ok && i < 3; i++) {
    Feature back;
    s->feature = &back;
    ok = step("fetch", db_sda_fetch(&sel, 1)) && step("read", db_sqltype_get_feature(s, 0));
    if (ok) demo_print_shape(kKinds[i], &back, s->layer);
  }
  // back is gone after the loop, so the stream must not keep its address.
  s->feature = nullptr;
  db_sda_free(&sel);
  return ok;
}

// The three shapes into the ST_GEOMETRY layer in one array insert, the
// values attribute-wise ("QEL.ST_GEOMETRY(:st1, ..., :st14)"), then read
// back as objects with their points through the objects' locators.
bool st_layer(DB_ConnectionRecord *c, DB_StreamRecord *s) {
  std::printf("  ST_GEOMETRY layer %d (column SHAPE of DEMO_ST9003):\n", kStLayer);
  s->layer = nullptr;
  if (!step("layer", DB_layer_get_info(c, nullptr, kStLayer, &s->layer))) return false;
  // All three shapes and ids go out in one execution, so they are arrays that last to the end of
  // the function, not locals of the loop.
  Feature features[3];
  int32_t ids[3] = {1, 2, 3};
  // One bind for :id and 14 for :st1 to :st14.
  s->main_sda.nbind_cols = 15;
  bool ok =
      step("prepare",
           db_sda_prepare_stmt(&s->main_sda,
                               u"INSERT INTO DEMO_ST9003 (id, shape) VALUES (:id, "
                               u"QEL.ST_GEOMETRY(:st1,:st2,:st3,:st4,:st5,:st6,:st7,:st8,:st9,"
                               u":st10,:st11,:st12,:st13,:st14))")) &&
      step("bind", db_sda_bind_by_name(&s->main_sda, ":id", ids, 4, SQLT_INT, nullptr, nullptr)) &&
      step("set-up", db_stgeom_init_feature(s));
  // Each round stages one shape, the one s->feature points to. The insert is not executed until
  // all three are staged.
  for (int i = 0; ok && i < 3; i++) {
    s->feature = &features[i];
    ok = build(i, s->layer, features[i]) && step("staging", db_stgeom_set_attr_bind(s));
  }
  // The points are bound once all shapes are staged and before the execution. Its 3 iterations
  // match the shapes staged and the array size run_shapes_demo sets for this stream. Completion
  // and reset follow only a successful insert.
  ok = ok && step("points", db_stgeom_bind_points_batch(s, &s->main_sda)) &&
       step("insert", db_sda_execute_stmt(&s->main_sda, 3, DB_EXEC_COMMIT)) &&
       step("completion", db_stgeom_execute_insert_update(s)) &&
       step("reset", db_stgeom_reset_points(s));
  // The insert's statement is released and the descriptor initialised again, so that the same
  // descriptor of the stream can serve the query.
  db_sda_free(&s->main_sda);
  db_sda_init(c, &s->main_sda);
  s->main_sda.ndfn_cols = 1;
  ok = ok &&
       step("query",
            db_sda_prepare_stmt(&s->main_sda, u"SELECT shape FROM DEMO_ST9003 ORDER BY id")) &&
       step("define", db_stgeom_alloc_define_buffers(s)) &&
       step("define", db_stgeom_define_udt_column(s, &s->main_sda, 1)) &&
       step("query", db_sda_execute_stmt(&s->main_sda, 0, DB_EXEC_PLAIN));
  for (int i = 0; ok && i < 3; i++) {
    Feature back;
    s->feature = &back;
    SES_FEATURE_LAYER fl{s->layer->eflags, s->layer->coordref, nullptr};
    // The steps build on each other: the fetched row gives the attributes, its locator leads to
    // the points, and only then can the shape be copied into back and decoded.
    ok = step("fetch", db_sda_fetch(&s->main_sda, 1)) &&
         step("value", db_stgeom_get_type_columns(s, 0)) &&
         step("points", db_stgeom_get_points_by_udt_locator(s, 0)) &&
         step("shape", db_stgeom_copy_shape(s, &back, 0)) &&
         step("decode", SES_feature_uncompress(1, &back, &fl));
    if (ok) demo_print_shape(kKinds[i], &back, s->layer);
  }
  s->feature = nullptr;
  int32_t st_srid = 0;
  // For information only: a lookup that fails leaves the line out and does not change the result.
  if (ok && db_stgeom_get_auth_srid(c, s->layer, &st_srid) == 0)
    std::printf("    the layer's srid %d is ST srid %d\n", kSrid, st_srid);
  return ok;
}

}  // namespace

bool run_shapes_demo(const std::u16string &owner_pw, SE_ERRLOG log) {
  std::printf("Shapes: a point, a line and a polygon with a hole in three storages...\n");
  DB_ConnectionRecord *c = demo_open_as_owner(owner_pw, log);
  if (!c) return false;
  bool ok = make_layers(c) && (c->layer_cache || db_layers_cache_create(c, 10) == 0);
  DB_StreamSettings settings{};
  settings.array_size = 10;
  settings.attribute_buffer_size = 65536;
  settings.points_buffer_size = 65536;
  DB_StreamRecord *s = nullptr;
  // Each layer gets a stream of its own. ok is tested first in each chain, so after a failure the
  // later parts are skipped while the discards and the close still run.
  ok = ok && DB_stream_init(&s, c, nullptr, &settings) == 0;
  ok = ok && binary_layer(c, s);
  db_stream_discard(&s);
  ok = ok && DB_stream_init(&s, c, nullptr, &settings) == 0 && sdo_layer(c, s);
  db_stream_discard(&s);
  settings.array_size = 3;
  ok = ok && DB_stream_init(&s, c, nullptr, &settings) == 0 && st_layer(c, s);
  db_stream_discard(&s);
  if (!ok) std::printf("  failed: status %d (ORA-%05d)\n", c->xerr.status, c->xerr.dbms_error);
  DB_instance_close(c);
  return ok;
}

// Expects a shape that is already decoded, so the binary and ST_GEOMETRY readers call
// SES_feature_uncompress first. It stands outside the unnamed namespace, which lets other source
// files call it.
void demo_print_shape(const char *kind, COMPRESSED_FEATURE *f, SE_LayerRecord *l) {
  f->coordref = l->coordref;
  double area = 0, len = 0;
  KvrShapeEnvelope e{};
  KvrShapeGetArea(f, &area);
  KvrShapeGetLength(f, &len);
  KvrShapeGetExtent(f, &e);
  std::printf(
      "    %-7s entity %3d, %2d points, area %7.1f, length %6.1f, envelope (%g %g, %g %g)\n", kind,
      f->entity, f->numofpts, area, len, e.minx, e.miny, e.maxx, e.maxy);
}
