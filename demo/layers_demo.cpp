// The layers part of the demonstration: the instance's owner opens the
// instance QEL, makes and registers two business tables, defines a layer
// on each (binary shapes in a feature table, and an SDO_GEOMETRY column),
// creates what each storage needs, lists the layers and prints one layer
// record as the layer cache hands it out.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "instance_demo.h"
#include "kvr_coordref.h"

namespace {

std::string utf8(const char16_t *s) { return demo_utf8(s); }

// Prints the status in every case but reads the connection's error record only for a nonzero one.
void report(DB_ConnectionRecord *conn, const char *what, int rc) {
  std::printf("  %s: status %d", what, rc);
  if (rc != 0)
    std::printf(" (ORA-%05d %s %s)", conn->xerr.dbms_error, utf8(conn->xerr.message).c_str(),
                utf8(conn->xerr.detail).c_str());
  std::printf("\n");
}

// Tests single bits because eflags carries other flags beside the storage. The first match in this
// order wins, and "?" means that none of the five bits is set.
const char *storage_name(int32_t eflags) {
  if (eflags & DB_STORAGE_QELBINARY) return "QELBINARY";
  if (eflags & DB_STORAGE_QELLOB) return "QELLOB";
  if (eflags & DB_STORAGE_OGCWKB) return "OGCWKB";
  if (eflags & DB_STORAGE_ST_GEOMETRY) return "ST_GEOMETRY";
  if (eflags & DB_STORAGE_SDO_GEOMETRY) return "SDO_GEOMETRY";
  return "?";
}

// A layer record of the demonstration: lines and areas, a projected
// coordinate reference with millimetre units.
struct DemoLayer {
  // The zeroed record matters: the copies below write no terminator, so each text ends at the
  // zeros behind it and has to be shorter than its array. Zero is also what gsize2 and gsize3
  // keep.
  SE_LayerRecord r{};
  DemoLayer(int32_t id, const std::u16string &owner, const char16_t *table, int32_t storage) {
    r.layer_id = id;
    std::u16string t(table), column(u"SHAPE");
    std::copy(owner.begin(), owner.end(), r.owner);
    std::copy(t.begin(), t.end(), r.table_name);
    std::copy(column.begin(), column.end(), r.spatial_column);
    std::u16string description(u"demonstration layer");
    std::copy(description.begin(), description.end(), r.description);
    // The storage bit is joined with 0x40014, so eflags never equals a storage constant alone.
    r.eflags = storage | 0x4 | 0x10 | 0x40000;
    // With the extent below, 20000 by 20000, a grid size of 1000 gives 20 by 20 cells.
    r.gsize1 = 1000;
    r.minx = 480000, r.miny = 4300000, r.maxx = 500000, r.maxy = 4320000;
    r.minz = r.minm = DB_LAYER_EMPTY_LOW;
    r.maxz = r.maxm = DB_LAYER_EMPTY_HIGH;
    r.minimum_id = 1;
    KvrCoordRefCreate(&r.coordref);
    r.coordref->description = static_cast<char *>(calloc(1, 1024));
    std::strcpy(r.coordref->description, "PROJCS[\"DEMO_UTM\",GEOGCS[\"GCS_WGS_1984\"]]");
    // The false origin lies below the layer's extent, so offsets from it stay positive: 480000 -
    // 400000 = 80000 in x and 4300000 - 4000000 = 300000 in y. At 1000 units per metre one unit is
    // 0.001, the same as the cluster tolerance.
    r.coordref->falsex = 400000;
    r.coordref->falsey = 4000000;
    r.coordref->xyunits = 1000;
    r.coordref->xycluster_tol = 0.001;
  }
  // The record owns its coordinate reference, so a DemoLayer must not be copied: both copies would
  // free the same one. run_layers_demo loops over pointers for this reason.
  ~DemoLayer() { KvrCoordRefFree(r.coordref); }
};

// Registers one of the demonstration's tables under the next free id.
bool register_table(DB_ConnectionRecord *conn, const char16_t *table) {
  SE_WCHAR registry[80];
  // The registry's name is asked of the library for this connection rather than written into the
  // SELECT.
  db_make_registration_table_name(conn, registry);
  // Starting at 0 makes the first id 1 if the SELECT leaves the variable alone; a highest id of 7
  // gives 8.
  int32_t highest = 0;
  db_execute_select_int(conn, db_wformat("SELECT MAX(registration_id) FROM %U", registry).c_str(),
                        &highest);
  SE_Registration reg{};
  reg.registration_id = highest + 1;
  std::u16string owner(conn->schema_owner), name(table);
  std::copy(owner.begin(), owner.end(), reg.owner);
  std::copy(name.begin(), name.end(), reg.table_name);
  // The flag is set ahead of the layer itself, whose rows run_layers_demo inserts after this call.
  reg.object_flags = DB_REG_HAS_LAYER;
  int rc = DB_sp_registry_def_insert(conn, &reg);
  // The row is committed here, so it stays even if a later step for the same table fails.
  if (rc == 0) db_transaction_commit(conn);
  std::printf("Registering %s as table %d...\n", utf8(table).c_str(), reg.registration_id);
  report(conn, "TABLE_REGISTRY row", rc);
  return rc == 0;
}

// Only reads the record, which stays the cache's. A layer without a coordinate reference gets no
// srid line, and a null description prints as empty text.
void print_record(const SE_LayerRecord *l) {
  std::printf("  layer %d as the cache holds it:\n", l->layer_id);
  std::printf("    owner.table.column  %s.%s.%s\n", utf8(l->owner).c_str(),
              utf8(l->table_name).c_str(), utf8(l->spatial_column).c_str());
  std::printf("    description         %s\n", utf8(l->description).c_str());
  std::printf("    storage, eflags     %s, 0x%x; layer_mask 0x%x\n", storage_name(l->eflags),
              static_cast<unsigned>(l->eflags), static_cast<unsigned>(l->layer_mask));
  std::printf("    extent              (%.1f %.1f) - (%.1f %.1f)\n", l->minx, l->miny, l->maxx,
              l->maxy);
  std::printf("    grid sizes          %.1f %.1f %.1f\n", l->gsize1, l->gsize2, l->gsize3);
  std::printf("    privilege mask      %d, minimum id %d, created %d\n", l->privilege_mask,
              l->minimum_id, l->cdate);
  if (l->coordref)
    std::printf("    srid %d: false origin (%.0f %.0f), xy units %.0f, \"%s\"\n", l->coordref->srid,
                l->coordref->falsex, l->coordref->falsey, l->coordref->xyunits,
                l->coordref->description ? l->coordref->description : "");
}

// One record serves the whole walk, each step overwriting the layer before it. Status -25 still
// counts as a layer and is printed; any status other than 0 and -25 ends the loop.
void list_layers(DB_ConnectionRecord *conn) {
  SE_LayerRecord l{};
  std::printf("  the layers of the instance:\n");
  for (int rc = DB_layer_first(conn, &l); rc == 0 || rc == -25; rc = DB_layer_next(conn, &l))
    std::printf("    %d  %s.%s.%s  %s  srid %d\n", l.layer_id, utf8(l.owner).c_str(),
                utf8(l.table_name).c_str(), utf8(l.spatial_column).c_str(), storage_name(l.eflags),
                l.coordref ? l.coordref->srid : 0);
  // The record is a local, but its two coordinate references are not part of it and are released
  // separately once the walk is over.
  KvrCoordRefFree(l.coordref);
  KvrCoordRefFree(l.secondary_coordref);
}

// Relies on being logged on as QEL, since user_tables and user_indexes list only the current
// user's objects. The names are in capitals because Oracle stores unquoted names that way, and F1
// and S1 carry the id given to DEMO_ROADS.
void show_objects(DB_ConnectionRecord *conn) {
  int32_t n = 0;
  db_execute_select_int(conn, u"SELECT count(*) FROM user_tables WHERE table_name IN ('F1','S1')",
                        &n);
  std::printf("  feature and grid index tables of layer 1: %d\n", n);
  db_execute_select_int(conn, u"SELECT count(*) FROM user_indexes WHERE table_name IN ('F1','S1')",
                        &n);
  std::printf("  their indexes: %d\n", n);
  DB_SdoGeomMetadataRecord md;
  // Metadata is printed only if the row was read, and of its dimensions just the first is shown in
  // detail.
  if (db_sqltype_select_sdo_geom_metadata(conn, conn->schema_owner, u"DEMO_PARCELS", u"SHAPE", 0,
                                          &md) == 0)
    std::printf(
        "  Oracle metadata of DEMO_PARCELS.SHAPE: %d dimensions, %s (%.1f .. %.1f), tolerance %g\n",
        md.dim_count, utf8(md.dims[0].name).c_str(), md.dims[0].lower_bound, md.dims[0].upper_bound,
        md.dims[0].tolerance);
}

}  // namespace

bool run_layers_demo(const std::u16string &owner_pw, SE_ERRLOG log) {
  std::printf("Opening instance QEL as its owner for the layers...\n");
  DB_ConnectionRecord *conn = nullptr;
  int rc =
      DB_instance_open(nullptr, u"QEL", u"qel", u"QEL", owner_pw.c_str(), nullptr, 0, &conn, log);
  if (rc != 0) {
    report(conn, "open", rc);
    DB_instance_close(conn);
    return false;
  }
  // The connection keeps a pointer to this local record after DB_instance_init, so it has to live
  // until the pointer is cleared before the close.
  DB_ServerConfigRecord config;
  if (DB_server_config_read(conn, 0, &config) == 0) DB_instance_init(&conn, &config);
  // Creates the cache only if the instance's set-up has not, as the lookup of layer 1 at the end
  // goes through it.
  if (!conn->layer_cache) db_layers_cache_create(conn, 10);
  // The results of both CREATE TABLE statements are ignored, so tables left by an earlier run do
  // not stop the demonstration. The shape column is an integer here because a binary layer's
  // business row only names its feature; DEMO_PARCELS holds the geometry itself.
  db_execute_ddlsql(conn, u"CREATE TABLE DEMO_ROADS (id INTEGER, shape INTEGER)", 1,
                    DB_EXEC_COMMIT);
  db_execute_ddlsql(conn, u"CREATE TABLE DEMO_PARCELS (id INTEGER, shape MDSYS.SDO_GEOMETRY)", 1,
                    DB_EXEC_COMMIT);
  std::u16string owner(conn->schema_owner);
  // The ids are fixed, and other code depends on them: show_objects looks for the tables of layer
  // 1, and the cache lookup below asks for layer 1.
  DemoLayer roads(1, owner, u"DEMO_ROADS", DB_STORAGE_QELBINARY);
  DemoLayer parcels(2, owner, u"DEMO_PARCELS", DB_STORAGE_SDO_GEOMETRY);
  bool ok = true;
  for (DemoLayer *l : {&roads, &parcels}) {
    // A failed registration is remembered in ok, but the layer is still tried, so one run reports
    // on every step.
    if (!register_table(conn, l->r.table_name)) ok = false;
    std::printf("Defining a %s layer on %s...\n", storage_name(l->r.eflags),
                utf8(l->r.table_name).c_str());
    rc = DB_sp_layers_def_insert(conn, &l->r);
    report(conn, "LAYERS and GEOMETRY_COLUMNS rows", rc);
    if (rc == 0) db_transaction_commit(conn);
    // The storage is created only once the layer's own rows are in and committed. rc is reused, so
    // the check after this block covers both steps.
    if (rc == 0) {
      rc = DB_layer_create_tables(conn, l->r.layer_id, l->r.table_name, 0, 0, 0, u"");
      report(conn, "the storage's tables and metadata", rc);
    }
    // Once false, ok stays false: a good second layer does not hide a failure of the first.
    ok = ok && rc == 0;
  }
  show_objects(conn);
  list_layers(conn);
  SE_LayerRecord *cached = nullptr;
  // cached is set to the cache's own record and is not freed here; it is printed while the
  // connection is still open.
  rc = DB_layer_get_info(conn, nullptr, 1, &cached);
  if (rc == 0)
    print_record(cached);
  else
    report(conn, "layer 1 from the cache", rc);
  conn->server_config = nullptr;  // the record is this function's
  DB_instance_close(conn);
  std::printf("  closed.\n");
  // rc now holds the status of the cache lookup, so success needs both layers made and layer 1
  // found.
  return ok && rc == 0;
}
