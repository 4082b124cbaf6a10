// The ST_GEOMETRY part of the shapes demonstration: as the instance owner
// QEL it makes a layer whose shapes live in an ST_GEOMETRY column, writes a
// point, a line and a polygon with a hole through the geometry subsystem in
// one array insert (the values attribute-wise, "QEL.ST_GEOMETRY(:st1, ...,
// :st14)"), reads every value back as an object with its points through
// the object's locator, and prints its entity, point count, area and
// envelope as read, with the ST srid the layer was given. The layer's row
// and table are made directly here; defining layers is the layers
// subsystem's.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_instance.h"
#include "db_layers.h"
#include "instance_demo.h"
#include "kvr.h"
#include "qel_feature.h"

namespace {

// The shapes demonstration uses the same layer id and table, but with srid 9001. Each of the two
// drops the table and deletes the layer row before making its own, so they cannot run in one
// database at the same time.
constexpr int32_t kStLayer = 9003, kSrid = 9003;
constexpr int32_t kAllShapes = 0x2 | 0x4 | 0x10 | 0x40000;

// Owns the shape's buffers: the fields start out zeroed and the destructor frees the buffers, on
// early exits too. Objects are passed by reference or pointer here, as a copy would lead to a
// second free of the same buffers.
struct Feature : COMPRESSED_FEATURE {
  Feature() : COMPRESSED_FEATURE{} {}
  ~Feature() { SES_comp_feature_free(this); }
};

// Widening char by char works because to_string yields only ASCII digits and a sign.
std::u16string N(long v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// Prints only on failure and returns a bool, so that calls can be chained with && and the first
// failure ends the chain.
bool step(const char *what, int rc) {
  if (rc != 0) std::printf("  %s: status %d\n", what, rc);
  return rc == 0;
}

bool make_layer(DB_ConnectionRecord *c) {
  db_execute_ddlsql(c, u"DROP TABLE DEMO_ST9003", 0, DB_EXEC_PLAIN);
  db_execute_ddlsql(c, u"DELETE FROM layers WHERE layer_id = 9003", 0, DB_EXEC_COMMIT);
  db_execute_ddlsql(c, u"DELETE FROM spatial_references WHERE srid = 9003", 0, DB_EXEC_COMMIT);
  const std::u16string ddl[] = {
      u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
      u"munits, object_flags, srtext) VALUES (" +
          N(kSrid) + u", -1000, -1000, 1000, 0, 1, 0, 1, 1, 'UNKNOWN')",
      u"CREATE TABLE DEMO_ST9003 (id INTEGER, shape QEL.ST_GEOMETRY)",
      u"INSERT INTO layers (layer_id, description, owner, table_name, spatial_column, eflags, "
      u"layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, base_layer_id) "
      u"VALUES (" +
          N(kStLayer) + u", 'demo', 'QEL', 'DEMO_ST9003', 'SHAPE', " +
          N(DB_STORAGE_ST_GEOMETRY | kAllShapes) + u", 0, 10, 0, 0, 0, 0, 100, 100, 0, " +
          N(kSrid) + u", 0)"};
  // In contrast to the drop and deletes above, these statements are checked. They run in order:
  // the reference, the table, then the layers row that names both.
  for (const std::u16string &sql : ddl)
    if (!step("layer tables", db_execute_ddlsql(c, sql.c_str(), 1, DB_EXEC_COMMIT))) return false;
  return true;
}

bool build(int which, SE_LayerRecord *l, Feature &f) {
  static const KvrShapePoint point[] = {{10, 20}};
  static const KvrShapePoint line[] = {{0, 0}, {30, 10}, {60, 0}};
  // The 50 x 50 outer ring less the 10 x 10 hole leaves an area of 2400; rings gives the index of
  // each ring's first point, 0 and 5.
  static const KvrShapePoint holed[] = {{0, 0},   {0, 50},  {50, 50}, {50, 0},  {0, 0},
                                        {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}};
  static const int32_t rings[] = {0, 5};
  KvrsShapeInit(&f, l->coordref);
  int rc = which == 0   ? KvrShapeGeneratePoint(&f, 1, point, nullptr, nullptr)
           : which == 1 ? KvrShapeGenerateSimpleLine(&f, 3, 1, nullptr, line, nullptr, nullptr)
                        : KvrShapeGeneratePolygon(&f, 10, 2, rings, holed, nullptr, nullptr);
  if (rc == 0) rc = SES_feature_compress(&f, l->eflags);
  return step("building a shape", rc);
}

const char *const kKinds[] = {"point", "line", "polygon"};

// The three shapes in one array insert.
bool write_shapes(DB_StreamRecord *s, Feature *features) {
  s->main_sda.nbind_cols = 15;
  // Bound by address as an array of 4-byte integers, one per row, so it has to stay in place until
  // the execution below.
  int32_t ids[3] = {1, 2, 3};
  bool ok = step("prepare", db_sda_prepare_stmt(
                                &s->main_sda,
                                u"INSERT INTO DEMO_ST9003 (id, shape) VALUES (:id, "
                                u"QEL.ST_GEOMETRY(:st1,:st2,:st3,:st4,:st5,:st6,:st7,:st8,:st9,"
                                u":st10,:st11,:st12,:st13,:st14))")) &&
            step("bind", db_sda_bind_by_name(&s->main_sda, ":id", ids, 4, SQLT_INT, nullptr,
                                             nullptr)) &&
            step("set-up", db_stgeom_init_feature(s));
  // This loop only stages the rows; the database gets them in the single execution of 3
  // iterations, after the points are bound.
  for (int i = 0; ok && i < 3; i++) {
    s->feature = &features[i];
    ok = build(i, s->layer, features[i]) && step("staging", db_stgeom_set_attr_bind(s));
  }
  ok = ok && step("points", db_stgeom_bind_points_batch(s, &s->main_sda)) &&
       step("insert", db_sda_execute_stmt(&s->main_sda, 3, DB_EXEC_COMMIT)) &&
       step("completion", db_stgeom_execute_insert_update(s)) &&
       step("reset", db_stgeom_reset_points(s));
  // Keeps the stream from holding on to the caller's array.
  s->feature = nullptr;
  db_sda_free(&s->main_sda);
  return ok;
}

void print_shape(const char *kind, COMPRESSED_FEATURE *f, SE_LayerRecord *l) {
  // The shape arrives here as db_stgeom_copy_shape left it, and has to be expanded with the
  // layer's eflags before it is measured.
  SES_FEATURE_LAYER fl{l->eflags, l->coordref, nullptr};
  SES_feature_uncompress(1, f, &fl);
  double area = 0, len = 0;
  KvrShapeEnvelope e{};
  KvrShapeGetArea(f, &area);
  KvrShapeGetLength(f, &len);
  KvrShapeGetExtent(f, &e);
  std::printf("    %-7s entity %3d, %2d points, area %7.1f, length %6.1f, envelope (%g %g, %g %g)\n",
              kind, f->entity, f->numofpts, area, len, e.minx, e.miny, e.maxx, e.maxy);
}

bool read_shapes(DB_StreamRecord *s) {
  s->main_sda.ndfn_cols = 1;
  // The execution with 0 iterations opens the query without fetching; each fetch below then brings
  // one row, which is read at index 0.
  bool ok = step("prepare", db_sda_prepare_stmt(&s->main_sda,
                                                u"SELECT shape FROM DEMO_ST9003 ORDER BY id")) &&
            step("define", db_stgeom_alloc_define_buffers(s)) &&
            step("define", db_stgeom_define_udt_column(s, &s->main_sda, 1)) &&
            step("query", db_sda_execute_stmt(&s->main_sda, 0, DB_EXEC_PLAIN));
  for (int i = 0; ok && i < 3; i++) {
    Feature back;
    s->feature = &back;
    // The order matters: the row's attributes first, then the points through its locator, and the
    // copy into back once both are there.
    ok = step("fetch", db_sda_fetch(&s->main_sda, 1)) &&
         step("value", db_stgeom_get_type_columns(s, 0)) &&
         step("points", db_stgeom_get_points_by_udt_locator(s, 0)) &&
         step("shape", db_stgeom_copy_shape(s, &back, 0));
    if (ok) print_shape(kKinds[i], &back, s->layer);
  }
  s->feature = nullptr;
  return ok;
}

}  // namespace

bool run_st_shapes_demo(const std::u16string &owner_pw, SE_ERRLOG log) {
  std::printf("Shapes: a point, a line and a polygon with a hole in an ST_GEOMETRY layer...\n");
  DB_ConnectionRecord *c = nullptr;
  int rc = DB_instance_open(nullptr, u"QEL", u"qel", u"QEL", owner_pw.c_str(), nullptr, 0, &c, log);
  if (rc != 0) {
    std::printf("  open as QEL failed: %d\n", rc);
    DB_instance_close(c);
    return false;
  }
  std::printf("  ST_GEOMETRY type release %d\n", c->st_geometry_release);
  bool ok = make_layer(c) && (c->layer_cache || db_layers_cache_create(c, 10) == 0);
  DB_StreamSettings settings{};
  settings.array_size = 3;
  settings.attribute_buffer_size = 65536;
  settings.points_buffer_size = 65536;
  DB_StreamRecord *s = nullptr;
  // Declared before the loop, so the shapes outlive the stream that writes them.
  Feature features[3];
  // Pass 0 writes and pass 1 reads, each on a new stream, so the query starts with nothing left
  // over from the insert.
  for (int pass = 0; ok && pass < 2; pass++) {
    ok = DB_stream_init(&s, c, nullptr, &settings) == 0;
    if (ok) {
      s->layer = nullptr;
      ok = step("layer", DB_layer_get_info(c, nullptr, kStLayer, &s->layer)) &&
           (pass == 0 ? write_shapes(s, features) : read_shapes(s));
    }
    // Runs after a failed pass too. The layer is detached before the stream is freed, and s is
    // null again for the next DB_stream_init.
    if (s) {
      s->layer = nullptr;
      DB_stream_free(s);
      free(s);
      s = nullptr;
    }
  }
  // The stream that pointed to the layer is gone, so it is looked up again. A failure here only
  // leaves out the printed line.
  SE_LayerRecord *l = nullptr;
  int32_t st_srid = 0;
  if (ok && DB_layer_get_info(c, nullptr, kStLayer, &l) == 0 &&
      db_stgeom_get_auth_srid(c, l, &st_srid) == 0)
    std::printf("  repository srid %d is ST srid %d\n", kSrid, st_srid);
  if (!ok) std::printf("  failed: status %d (ORA-%05d)\n", c->xerr.status, c->xerr.dbms_error);
  DB_instance_close(c);
  return ok;
}
