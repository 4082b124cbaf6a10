// LAYERS writers: a layer's LAYERS and GEOMETRY_COLUMNS rows inserted,
// deleted, renamed and given a new extent, srid, mask or grid sizes, and the
// spatial reference of a coordinate reference found or created, all through
// the schema owner's layers_util package (never plain DML). Every value is
// a bind; only the schema owner is written into the block texts.
// The storage migrations' rewrite of a row with a renamed spatial column.
// Not here: the layer's tables (dblayer_io), its Oracle metadata rows
// (the registry's sdo_metadata), the layer cache (dblayer_cache).
//
// Invariants:
//   1. No writer commits, except the grid update, whose block does.
//   2. A new srid is handed out only after layers_util.lock_spatial_ref ran
//      in the caller's transaction.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "kvr_coordref.h"
#include "layers_internal.h"
#include "qel_convert.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

// Bits tested in a layer's eflags. kLines covers two bits (0x4 and 0x8) and either one counts as a
// line layer, which is why the tests below compare with zero and not with the mask.
constexpr int32_t kPoints = 0x2, kLines = 0xc, kAreas = 0x10;
constexpr int32_t kMultipart = 0x40000;
constexpr int32_t kAnnoOrCad = 0x200000 | 0x400000;
constexpr int32_t kSdoAnnoMask = 0x80;
constexpr int32_t kGeodeticMask = 0x2;
constexpr int32_t kSpatialRefTolerant = 0x20;
// Size in SE_WCHAR units of the buffers that hold a reference's text, also passed as the limit
// when that text is converted from UTF-8 or printed, so buffer and limit must change together.
constexpr int kSrtextUnits = 1024;

using Kind = DB_BindKind;
using ValueList = DB_BlockValues;

// The one path by which this file's blocks reach the server. The head texts open a block and leave
// out its END, so a new text must stop after its last statement in the same way. Placeholder names
// in the text and names in the value list must match.
int S_run_status(DB_ConnectionRecord *conn, const char *head, const char *procedure,
                 ValueList *list) {
  return db_layers_run_block(conn, head, "layers_util", procedure, list);
}

}  // namespace

// Maps the shape bits of eflags to the GEOMETRY_COLUMNS type number. Mixed kinds give 6 only for
// SDO storage; for other storage the highest kind wins, areas before lines before points. For
// example 0x12 (points and areas) gives 6 with the SDO bit and 5 without it, and 0x40002
// (multipart points) gives 7.
extern "C" int32_t db_layer_geometry_type(int32_t eflags) try {
  bool multi = (eflags & kMultipart) != 0;
  // Counts kinds and not bits: 0xc sets both line bits but adds 1, so a layer of lines alone is
  // not taken for a mixed one.
  int kinds = ((eflags & kPoints) != 0) + ((eflags & kLines) != 0) + ((eflags & kAreas) != 0);
  if (kinds > 1 && (eflags & DB_STORAGE_SDO_GEOMETRY)) return 6;
  if (eflags & kAreas) return multi ? 11 : 5;
  if (eflags & kLines) return multi ? 9 : 3;
  if (eflags & kPoints) return multi ? 7 : 1;
  return 0;  // nil shapes only, or no shape kind at all
} catch (...) {
  // An exception yields 0, the same answer as a layer with no shape kind, so a caller cannot tell
  // the two apart.
  return db_entry_failed(__func__, 0);
}

// ---- Spatial references ---------------------------------------------------------

namespace {

// Must run before the highest srid is read. Without it two sessions could read the same maximum
// and both try to insert the same new srid.
const char kLockSpatialRef[] = "BEGIN /* Korvex plsql */ %U.layers_util.lock_spatial_ref;";
// Fills a package record field by field and hands it over whole, so a new column needs an
// assignment here and a bind of the same name in S_insert_spatial_ref.
const char kInsertSpatialRef[] =
    "DECLARE spatial %U.layers_util.spatial_record_t; BEGIN /* Korvex plsql */ "
    "spatial.srid := :srid; spatial.falsex := :falsex; spatial.falsey := :falsey; "
    "spatial.xyunits := :xyunits; spatial.falsez := :falsez; spatial.zunits := :zunits; "
    "spatial.falsem := :falsem; spatial.munits := :munits; "
    "spatial.xycluster_tol := :xycluster_tol; spatial.zcluster_tol := :zcluster_tol; "
    "spatial.mcluster_tol := :mcluster_tol; spatial.srtext := :srtext; "
    "spatial.object_flags := :object_flags; spatial.auth_srid := :auth_srid; "
    "spatial.auth_name := :auth_name; %U.layers_util.insert_spatial_ref (spatial);";

// Takes the highest srid in the table and lets db_id_after derive the next one, whose status is
// returned, so a number that cannot be given out ends the caller's work. Call it with the spatial
// reference lock held.
int S_next_srid(DB_ConnectionRecord *conn, int32_t *srid) {
  SE_WCHAR table[80];
  db_make_srid_table_name(conn, table);
  int32_t highest = 0;
  int rc =
      db_execute_select_int(conn, db_wformat("select max(srid) from %U", table).c_str(), &highest);
  return rc == SE_SUCCESS ? db_id_after(highest, srid) : rc;
}

// Raises negative cluster tolerances to zero in the caller's own record, so the record and the
// stored row agree afterwards. For example -1.0 becomes 0.0 while 0.001 stays as it is.
void S_clamp_tolerances(KvrCoordRefRecord *cref) {
  for (double *t : {&cref->xycluster_tol, &cref->zcluster_tol, &cref->mcluster_tol})
    if (*t < 0.0) *t = 0.0;
}

// A new SPATIAL_REFERENCES row; with an authority name (ST_GEOMETRY
// layers) the authority srid and name are stored too, else both are NULL.
int S_insert_spatial_ref(DB_ConnectionRecord *conn, KvrCoordRefRecord *cref, int32_t srid,
                         int32_t auth_srid, const SE_WCHAR *auth_name) {
  // The text column is bound as not null, so a reference with a null or empty description is
  // stored with the word UNKNOWN.
  SE_WCHAR srtext[kSrtextUnits];
  if (cref->description && cref->description[0])
    SES_wstrfromUTF8(srtext, cref->description, kSrtextUnits);
  else
    SES_wsnprintf(srtext, kSrtextUnits, "UNKNOWN");
  // One flag decides both authority columns, so a row cannot get an authority srid without a name
  // or a name without a srid. The -1 that callers pass for no authority is therefore stored as
  // NULL when the name is empty.
  bool no_auth = !auth_name || !auth_name[0];
  ValueList v{};
  v.add(":srid", Kind::Int, &srid);
  v.add(":falsex", Kind::Float, &cref->falsex);
  v.add(":falsey", Kind::Float, &cref->falsey);
  v.add(":xyunits", Kind::Float, &cref->xyunits);
  v.add(":falsez", Kind::Float, &cref->falsez);
  v.add(":zunits", Kind::Float, &cref->zunits);
  v.add(":falsem", Kind::Float, &cref->falsem);
  v.add(":munits", Kind::Float, &cref->munits);
  v.add(":xycluster_tol", Kind::Float, &cref->xycluster_tol);
  v.add(":zcluster_tol", Kind::Float, &cref->zcluster_tol);
  v.add(":mcluster_tol", Kind::Float, &cref->mcluster_tol);
  v.add_text(":srtext", srtext, false);
  v.add(":object_flags", Kind::Int, &cref->object_flags);
  v.add(":auth_srid", Kind::Int, &auth_srid, no_auth);
  v.add_text(":auth_name", no_auth ? nullptr : auth_name, no_auth);
  return S_run_status(conn, kInsertSpatialRef, "insert_spatial_ref", &v);
}

}  // namespace

// Looks for a row that matches the reference and makes one when the lookup does not succeed: lock,
// read the next number, clamp tolerances, insert. The caller's srid is written only on success.
// The new row belongs to the caller's open transaction, so a rollback there takes the row away
// again and the srid must then be dropped too.
extern "C" int db_sp_get_srid(DB_ConnectionRecord *conn, KvrCoordRefRecord *cref, int32_t *srid,
                              int32_t auth_srid, SE_LayerRecord *layer) try {
  if (!conn || !cref || !srid) return SE_INVALID_POINTER;
  // An empty name marks a reference without an authority; it is replaced below for ST_GEOMETRY
  // layers only, so SDO layers pass an authority srid with an empty name.
  const SE_WCHAR *auth_name = u"";
  if (layer && (layer->eflags & DB_STORAGE_ST_GEOMETRY)) {
    // An ST_GEOMETRY layer's reference is tied to its column's ST srid.
    int32_t st_srid = 0, properties = 0;
    // The srid already registered for the column is preferred. If that lookup fails or gives the
    // null marker, the srid is obtained from the coordinate reference itself, and a failure there
    // ends the call.
    int rc = db_stgeom_get_srid_from_geom_cols(conn, layer->owner, layer->table_name,
                                               layer->spatial_column, &st_srid, &properties);
    if (rc != SE_SUCCESS || st_srid == SE_SDO_GEOMETRY_NULL) {
      rc = db_stgeom_get_spref(conn, cref, &st_srid, layer);
      if (rc != SE_SUCCESS) return rc;
    }
    // Overrides the argument: for an ST_GEOMETRY layer the auth_srid given by the caller has no
    // effect.
    auth_srid = st_srid;
    auth_name = u"ST_GEOMETRY";
  }
  int32_t found = 0;
  if (db_get_srid(conn, cref, &found, auth_srid, auth_name) == SE_SUCCESS) {
    *srid = found;
    return SE_SUCCESS;
  }
  ValueList none{};
  // From here the order is fixed: the number read by S_next_srid can be relied on only while the
  // lock taken here is held, and the insert must follow in the same transaction.
  int rc = S_run_status(conn, kLockSpatialRef, "lock_spatial_ref", &none);
  if (rc != SE_SUCCESS) return rc;
  int32_t next = 0;
  rc = S_next_srid(conn, &next);
  if (rc != SE_SUCCESS) return rc;
  // Done after the lookup and before the insert, so the lookup compares the tolerances as the
  // caller gave them.
  S_clamp_tolerances(cref);
  rc = S_insert_spatial_ref(conn, cref, next, auth_srid, auth_name);
  if (rc != SE_SUCCESS) return rc;
  *srid = next;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Small updates ------------------------------------------------------------------

namespace {

const char kUpdateMask[] =
    "BEGIN /* Korvex plsql */ %U.layers_util.update_layer_mask (:layer_id,:layer_mask);";
const char kUpdateSrid[] =
    "BEGIN /* Korvex plsql */ %U.layers_util.update_layer_srid (:layer_id,:srid);";
// The COMMIT sits inside the block and ends the caller's whole transaction, including work done
// before this call. If the procedure raises an error, control leaves the block before the COMMIT
// is reached.
const char kUpdateGrids[] =
    "BEGIN /* Korvex plsql */ %U.layers_util.update_layer_grids "
    "(:in_owner,:in_table,:in_column,:g1,:g2,:g3); COMMIT;";
const char kDeleteLayer[] = "BEGIN /* Korvex plsql */ %U.layers_util.delete_layer (:layer_id);";
const char kRenameLayer[] =
    "BEGIN /* Korvex plsql */ %U.layers_util.change_layer_table_name (:table_name, :layer_id);";

}  // namespace

// Sets the geodetic bit on a layer whose Oracle metadata names a geodetic srid. It is a best
// effort: missing metadata, a srid of zero or less, or a failed validation all return success with
// the mask unchanged. Only bad pointers, an exception or a failure of the mask update itself reach
// the caller as errors.
extern "C" int db_flag_autoreg_geodetic(DB_ConnectionRecord *conn, SE_LayerRecord *layer) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  SES_print_qelerr(db_conn_log(conn), 0, "In db_flag_autoreg_geodetic...\n");
  DB_SdoGeomMetadataRecord md;
  if (db_sqltype_select_sdo_geom_metadata(conn, layer->owner, layer->table_name,
                                          layer->spatial_column, conn->dbms_release,
                                          &md) != SE_SUCCESS ||
      md.srid <= 0)
    return SE_SUCCESS;
  // Starts as the metadata's srid and may be replaced by the validation, and it is this value that
  // is tested for being geodetic.
  int32_t srid = md.srid;
  int rc = db_sqltype_validate_spatial_ref_text(conn, layer, md.srid, &srid);
  if (rc != SE_SUCCESS && rc != SE_SPATIALREF_NOEXIST) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "db_flag_autoreg_geodetic::Error validating SQL type Spatial Reference "
                     "(%d).\n",
                     rc);
    return SE_SUCCESS;
  }
  // A reference that does not exist ends the work only when the layer carries the tolerant bit;
  // without the bit the geodetic test is still made with the srid at hand.
  if (rc == SE_SPATIALREF_NOEXIST && (layer->eflags & kSpatialRefTolerant)) return SE_SUCCESS;
  // Anything other than exactly 1 counts as not geodetic, so an error status from the test also
  // leaves the mask alone.
  if (db_is_srid_geodetic(conn, srid) != 1) return SE_SUCCESS;
  // The record is changed before the row. If the block then fails, the caller's record already has
  // the bit although the row does not.
  layer->layer_mask |= kGeodeticMask;
  // Clears what the tolerated lookups above may have left in the connection's error record, so
  // that a later reader sees only the outcome of the mask update.
  DB_instance_clear_xerr(conn);
  ValueList v{};
  v.add(":layer_id", Kind::Int, &layer->layer_id);
  v.add(":layer_mask", Kind::Int, &layer->layer_mask);
  return S_run_status(conn, kUpdateMask, "update_layer_mask", &v);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Points the layer's row at another srid by number alone. It neither looks up nor creates the
// reference, so the srid should come from db_sp_get_srid or an existing row. Server message and
// detail are logged here, while the status still goes to the caller.
extern "C" int db_update_layer_srid(DB_ConnectionRecord *conn, int32_t layer_id, int32_t srid) try {
  if (!conn) return SE_INVALID_POINTER;
  ValueList v{};
  v.add(":layer_id", Kind::Int, &layer_id);
  v.add(":srid", Kind::Int, &srid);
  int rc = S_run_status(conn, kUpdateSrid, "update_layers_srid", &v);
  if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0, "db_update_layer_srid(): \n%U\n%U.\n",
                     conn->xerr.message, conn->xerr.detail);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The row is found by owner, table and spatial column and not by layer id, so these three names
// must be filled in along with the grid sizes. Do not call it in the middle of work that may have
// to be rolled back, because its block commits.
extern "C" int db_update_layer_grids(DB_ConnectionRecord *conn, const SE_LayerRecord *layer) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  ValueList v{};
  v.add_text(":in_owner", layer->owner, false);
  v.add_text(":in_table", layer->table_name, false);
  v.add_text(":in_column", layer->spatial_column, false);
  v.add(":g1", Kind::Float, &layer->gsize1);
  v.add(":g2", Kind::Float, &layer->gsize2);
  v.add(":g3", Kind::Float, &layer->gsize3);
  return S_run_status(conn, kUpdateGrids, "update_layer_grids", &v);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_sp_layers_def_delete(DB_ConnectionRecord *conn, int32_t layer_id) try {
  if (!conn) return SE_INVALID_POINTER;
  // The cache entry goes first, and a failure to remove it stops the delete. In this order a
  // deleted row cannot leave its record behind in this connection's cache.
  int rc = db_remove_cached_layer(conn, layer_id);
  if (rc != SE_SUCCESS) return rc;
  ValueList v{};
  v.add(":layer_id", Kind::Int, &layer_id);
  return S_run_status(conn, kDeleteLayer, "delete_layer", &v);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Renames the table in the layer's rows, drops the cached record, then moves the geometry metadata
// according to the storage kind. Nothing is undone on a late failure: the layer rows may already
// carry the new name when the metadata step fails, so the caller must roll back.
extern "C" int DB_sp_layers_def_change_table_name(DB_ConnectionRecord *conn, int32_t layer_id,
                                                  const SE_WCHAR *table) try {
  if (!conn || !table) return SE_INVALID_POINTER;
  // The record before the rename names the metadata row to move.
  SE_LayerRecord before{};
  SE_LayerRecord *cached = nullptr;
  int rc = DB_layer_get_info(conn, nullptr, layer_id, &cached);
  if (rc != SE_SUCCESS) return rc;
  // A copy is needed because the cached record is removed below, while the old owner, table and
  // column names are still used after that.
  before = *cached;
  ValueList v{};
  v.add_text(":table_name", table, false);
  v.add(":layer_id", Kind::Int, &layer_id);
  rc = S_run_status(conn, kRenameLayer, "change_layer_table_name", &v);
  if (rc != SE_SUCCESS) return rc;
  // The cached record still has the old table name, so it is dropped as soon as the rename has
  // succeeded; the next lookup then has to read the row afresh.
  db_remove_cached_layer(conn, layer_id);
  // ST_GEOMETRY layers have their own metadata and finish here. Of the others only the SDO kinds
  // go on; a layer of neither kind has no metadata to move and is done.
  if (before.eflags & DB_STORAGE_ST_GEOMETRY)
    return db_stgeom_rename_metadata(conn, &before, table);
  if (!(before.eflags & kLayerSdoKinds)) return SE_SUCCESS;
  DB_SdoGeomMetadataRecord md;
  rc = db_sqltype_select_sdo_geom_metadata(conn, before.owner, before.table_name,
                                           before.spatial_column, conn->dbms_release, &md);
  if (rc != SE_SUCCESS) return rc;
  // The whole metadata record is read under the old name and only its table name is changed, so
  // dimensions and srid carry over. It is stored under the new name before the old row is deleted,
  // so a failed store leaves the old row in place.
  db_wcopy(md.table_name, DB_TABLE_NAME_UNITS, table);
  rc = db_sqltype_update_sdo_geom_metadata(conn, &md, conn->dbms_release);
  if (rc != SE_SUCCESS) return rc;
  return db_sqltype_delete_sdo_geom_metadata(conn, before.owner, before.table_name,
                                             before.spatial_column, conn->dbms_release);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Update -------------------------------------------------------------------------

namespace {

// Names the columns an update may change. Owner, table name, spatial column and srid are absent on
// purpose of the block: they have their own procedures, so changing them in the record has no
// effect here.
const char kUpdateLayer[] =
    "DECLARE layer  %U.layers_util.layer_record_t; BEGIN /* Korvex plsql */ "
    "layer.layer_id := :layer_id; layer.description := :description; "
    "layer.gsize1 := :gsize1; layer.gsize2 := :gsize2; layer.gsize3 := :gsize3; "
    "layer.minx := :minx; layer.miny := :miny; layer.maxx := :maxx; layer.maxy := :maxy; "
    "layer.minz := :minz; layer.minm := :minm; layer.maxz := :maxz; layer.maxm := :maxm; "
    "layer.eflags := :eflags; layer.layer_mask := :layer_mask; "
    "layer.layer_config := :layer_config; layer.optimal_array_size := :optimal_array_size; "
    "layer.stats_date := :stats_date; layer.minimum_id := :minimum_id; "
    "layer.secondary_srid := :secondary_srid; %U.layers_util.update_layer (layer);";
const char kUpdateSharedRef[] =
    "BEGIN /* Korvex plsql */ %U.layers_util.update_spatial_references ( :layer_id, :srtext, "
    ":xycluster_tol, :zcluster_tol, :mcluster_tol);";

constexpr int32_t kSdoSridParam = 54;

// Binds the record to the update block. A secondary srid of 0 and an array size of 0 are bound as
// NULL, and stats_date is NULL on each update.
int S_run_update_block(DB_ConnectionRecord *conn, SE_LayerRecord *l, int32_t secondary) {
  int32_t zero = 0;
  // A minimum above its maximum marks an empty range, and both ends are then bound as NULL. For
  // example minz 1 with maxz -1 gives two NULLs, while minz 5 with maxz 5 is a real range of one
  // value and is stored.
  bool z_null = l->minz > l->maxz, m_null = l->minm > l->maxm;
  ValueList v{};
  v.add(":layer_id", Kind::Int, &l->layer_id);
  v.add_text(":description", l->description, true);
  v.add(":gsize1", Kind::Float, &l->gsize1);
  v.add(":gsize2", Kind::Float, &l->gsize2);
  v.add(":gsize3", Kind::Float, &l->gsize3);
  v.add(":minx", Kind::Float, &l->minx);
  v.add(":miny", Kind::Float, &l->miny);
  v.add(":maxx", Kind::Float, &l->maxx);
  v.add(":maxy", Kind::Float, &l->maxy);
  v.add(":minz", Kind::Float, &l->minz, z_null);
  v.add(":minm", Kind::Float, &l->minm, m_null);
  v.add(":maxz", Kind::Float, &l->maxz, z_null);
  v.add(":maxm", Kind::Float, &l->maxm, m_null);
  v.add(":eflags", Kind::Int, &l->eflags);
  v.add(":layer_mask", Kind::Int, &l->layer_mask);
  v.add_text(":layer_config", l->layer_config, true);
  v.add(":optimal_array_size", Kind::Int, &l->optimal_array_size, l->optimal_array_size == 0);
  v.add(":stats_date", Kind::Int, &zero, true);
  v.add(":minimum_id", Kind::Int, &l->minimum_id);
  v.add(":secondary_srid", Kind::Int, &secondary, secondary == 0);
  return S_run_status(conn, kUpdateLayer, "update_layer", &v);
}

// The LAYERS row from the record, its secondary srid found or made first.
// The secondary reference carries no authority: it is looked up by its
// text (authority srid -1), as it was stored, so that an update finds the
// row an earlier one made.
int S_write_row(DB_ConnectionRecord *conn, SE_LayerRecord *layer) {
  int32_t secondary = 0;
  int rc = SE_SUCCESS;
  // Both the mask bit and the record are required. If either is missing, secondary stays 0 and the
  // row's secondary srid is bound as NULL, so a caller that wants to keep it must supply both.
  if ((layer->layer_mask & DB_LAYER_MASK_SECONDARY) && layer->secondary_coordref)
    rc = db_sp_get_srid(conn, layer->secondary_coordref, &secondary, -1, layer);
  return rc == SE_SUCCESS ? S_run_update_block(conn, layer, secondary) : rc;
}

// The layers and raster columns that use the layer's spatial reference.
int S_reference_users(DB_ConnectionRecord *conn, int32_t layer_id, int32_t *users) {
  SE_WCHAR layers[80], rasters[80];
  db_make_layer_table_name(conn, layers);
  db_make_rascol_table_name(conn, rasters);
  // The join repeats rows, hence the DISTINCT counts: two layers and three raster columns on one
  // srid give six joined rows but 2 + 3 = 5 users. The (+) keeps layers that have no raster
  // column, and the NULL ids it produces are not counted.
  std::u16string sql = db_wformat(
      "SELECT COUNT(DISTINCT a.layer_id) + COUNT(DISTINCT b.rastercolumn_id) FROM %U a, %U b "
      "WHERE a.srid = b.srid (+) AND (a.srid = (SELECT srid FROM %U WHERE layer_id = %d) OR  "
      "a.secondary_srid = (SELECT srid FROM %U WHERE layer_id = %d))",
      layers, rasters, layers, layer_id, layers, layer_id);
  return db_execute_select_int(conn, sql.c_str(), users);
}

// Rewrites the reference's existing row in place, so it is called only when the layer is the sole
// user. Just the text and the three cluster tolerances are sent; offsets and units are not among
// the binds, so a change to them in the record is not stored by this path.
int S_update_shared_reference(DB_ConnectionRecord *conn, SE_LayerRecord *l) {
  KvrCoordRefRecord *cref = l->coordref;
  S_clamp_tolerances(cref);
  SE_WCHAR srtext[kSrtextUnits];
  if (cref->description && cref->description[0])
    SES_wstrfromUTF8(srtext, cref->description, kSrtextUnits);
  else
    SES_wsnprintf(srtext, kSrtextUnits, "UNKNOWN");
  ValueList v{};
  v.add(":layer_id", Kind::Int, &l->layer_id);
  v.add_text(":srtext", srtext, false);
  v.add(":xycluster_tol", Kind::Float, &cref->xycluster_tol);
  v.add(":zcluster_tol", Kind::Float, &cref->zcluster_tol);
  v.add(":mcluster_tol", Kind::Float, &cref->mcluster_tol);
  return S_run_status(conn, kUpdateSharedRef, "update_spatial_references", &v);
}

// Gives the layer another reference, found or newly made, and leaves the old row untouched for
// whoever else uses it.
int S_update_new_srid(DB_ConnectionRecord *conn, SE_LayerRecord *l) {
  // -1 stands for no authority srid. An SDO layer with a configuration keyword takes the keyword's
  // value instead when it is above zero.
  int32_t auth = -1;
  if ((l->eflags & DB_STORAGE_SDO_GEOMETRY) && l->layer_config[0]) {
    DBTUNE_KEYWORD_INFO *kw = nullptr;
    int rc = db_read_layer_config(conn, nullptr, l->layer_config, &kw);
    if (rc != SE_SUCCESS) return rc;
    int32_t sdo_srid = db_get_dbtune_int_param(kw, kSdoSridParam);
    if (sdo_srid > 0) auth = sdo_srid;
  }
  int32_t srid = 0;
  int rc = db_sp_get_srid(conn, l->coordref, &srid, auth, l);
  if (rc != SE_SUCCESS) return rc;
  // The record gets the new srid before the layer's row does, so after a failure of the block
  // below the two may differ.
  l->coordref->srid = srid;
  ValueList v{};
  v.add(":layer_id", Kind::Int, &l->layer_id);
  v.add(":srid", Kind::Int, &srid);
  return S_run_status(conn, kUpdateSrid, "update_layers_srid", &v);
}

}  // namespace

// Writes the layer's row first, then decides what to do with its spatial reference. With one user
// the reference is changed in place; with several, say 3, the layer moves to another srid so that
// the other two keep theirs. All of it stays in the caller's transaction.
extern "C" int DB_sp_layers_def_update(DB_ConnectionRecord *conn, SE_LayerRecord *layer) try {
  if (!conn || !layer || !layer->coordref) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  int rc = S_write_row(conn, layer);
  if (rc != SE_SUCCESS) return rc;
  int32_t users = 0;
  rc = S_reference_users(conn, layer->layer_id, &users);
  if (rc != SE_SUCCESS) {
    // With the session lost there is nothing left to roll back on it, so the call returns at once
    // with the status that tells the caller to reconnect.
    if (conn->xerr.dbms_error == DB_ORA_NOT_CONNECTED ||
        conn->xerr.dbms_error == DB_ORA_INSTANCE_TERMINATED)
      return SE_CONNECTION_GONE;
    SES_print_qelerr(db_conn_log(conn), 0, "DB_sp_layers_def_update OCI oparse error.\n");
    // Takes back the row written by S_write_row above, and with it everything else uncommitted in
    // the caller's transaction.
    db_transaction_rollback(conn);
    return rc;
  }
  // A srid of 0 means the reference has not been stored yet. Together with the secondary bit it
  // leads to a new srid whatever the user count, so the checks on users below apply only when this
  // is false.
  bool new_srid = layer->coordref->srid == 0 && (layer->layer_mask & DB_LAYER_MASK_SECONDARY);
  // Even the layer itself was not counted, so there is no row whose reference could be updated.
  if (!new_srid && users < 1) {
    SES_print_qelerr(db_conn_log(conn), 0, "DB_sp_layers_def_update error.\n");
    db_transaction_rollback(conn);
    return SE_DB_IO_ERROR;
  }
  if (!new_srid && users == 1) return S_update_shared_reference(conn, layer);
  return S_update_new_srid(conn, layer);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The LAYERS row as the record gives it and the spatial column under a new
// name, for the storage migrations: no spatial reference is touched.
int S_update_layers_def(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                        const SE_WCHAR *new_column) {
  if (!conn || !layer || !new_column) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  int rc = S_write_row(conn, layer);
  if (rc == SE_SUCCESS) {
    ValueList v{};
    v.add(":layer_id", Kind::Int, &layer->layer_id);
    v.add_text(":column_in", new_column, false);
    rc = S_run_status(
        conn,
        "BEGIN /* Korvex plsql */ %U.layers_util.change_layer_spatial_column (:layer_id, "
        ":column_in); ",
        "change_layer_spatial_column", &v);
  }
  if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0, "S_update_layers_def(): \n%U\n%U.\n", conn->xerr.message,
                     conn->xerr.detail);
  return rc;
}

// ---- Extent -----------------------------------------------------------------------

namespace {

// The local variables take the types of the LAYERS columns, so the values are converted to the
// column types before the procedure sees them.
const char kUpdateExtent[] =
    "DECLARE layer_id  %U.layers_util.layer_id_t; minx      %U.layers.minx%TYPE; "
    "miny      %U.layers.miny%TYPE; maxx      %U.layers.maxx%TYPE; "
    "maxy      %U.layers.maxy%TYPE; minz      %U.layers.minz%TYPE; "
    "minm      %U.layers.minm%TYPE; maxz      %U.layers.maxz%TYPE; "
    "maxm      %U.layers.maxm%TYPE; BEGIN /* Korvex plsql */ layer_id := :wanted_layer_id; "
    "minx     := :new_minx; miny     := :new_miny; maxx     := :new_maxx; "
    "maxy     := :new_maxy; minz     := :new_minz; minm     := :new_minm; "
    "maxz     := :new_maxz; maxm     := :new_maxm; %U.layers_util.update_layer_extent "
    "(layer_id, minx, miny, maxx, maxy, minz, minm, maxz, maxm);";

constexpr int32_t kSdoBoundsFixed = 0x40;

// The xy extent an SDO layer whose keyword fixes its bounds (eflags 0x40)
// keeps: the keyword's SDO_LB_1, SDO_LB_2, SDO_UB_1, SDO_UB_2 in place of
// xy when none of them is -1. 0 or the keyword's status.
int S_keyword_extent(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, double *xy) {
  if (!(layer->eflags & DB_STORAGE_SDO_GEOMETRY) || !(layer->eflags & kSdoBoundsFixed))
    return SE_SUCCESS;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  auto sdo = std::make_unique<DB_SDO_LAYER_CONFIG>();
  int rc = db_read_layer_config(conn, nullptr, layer->layer_config, &kw);
  if (rc == SE_SUCCESS) rc = db_get_sdo_layer_config(kw, sdo.get());
  if (rc != SE_SUCCESS) return rc;
  const DB_SDO_DIMENSION *d = sdo->dims;
  if (d[0].lower == -1.0 || d[0].upper == -1.0 || d[1].lower == -1.0 || d[1].upper == -1.0)
    return SE_SUCCESS;
  xy[0] = d[0].lower, xy[1] = d[1].lower, xy[2] = d[0].upper, xy[3] = d[1].upper;
  return SE_SUCCESS;
}

// The metadata row of a multiversioned table's adds table rewritten as the
// table's (md). The registration comes from the host's lookup; a table the
// lookup does not give (no lookup installed, not registered) has no adds
// table to follow.
int S_adds_extent_metadata(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                           const DB_SdoGeomMetadataRecord &md) {
  // A failed lookup is treated like a table that is not multiversioned: success is returned and
  // only the table's own metadata has been written.
  SE_Registration reg{};
  if (db_registration_get_by_name(
          conn, db_wformat("%U.%U", layer->owner, layer->table_name).c_str(), &reg) != SE_SUCCESS ||
      !(reg.object_flags & DB_REG_MULTIVERSION))
    return SE_SUCCESS;
  return db_sqltype_update_adds_metadata(conn, &reg, &md);
}

// The SDO metadata of a layer after its extent changed (the dimension
// bounds follow the extent; a geodetic layer keeps the globe's), on the
// table and on a multiversioned table's adds table.
int S_extent_metadata(DB_ConnectionRecord *conn, SE_LayerRecord *layer, const double *xy,
                      const double *zm, bool z_null, bool m_null) {
  DB_SdoGeomMetadataRecord md;
  int rc = db_sqltype_select_sdo_geom_metadata(conn, layer->owner, layer->table_name,
                                               layer->spatial_column, conn->dbms_release, &md);
  // With no metadata row there is nothing to adjust, so one is built from the layer and its
  // keyword. The new extent must be put into the record first, because the row is derived from it;
  // the record is the caller's working copy and not the cached one.
  if (rc == SE_NO_SDO_METADATA) {
    layer->minx = xy[0];
    layer->miny = xy[1];
    layer->maxx = xy[2];
    layer->maxy = xy[3];
    DBTUNE_KEYWORD_INFO *kw = nullptr;
    rc = db_read_layer_config(conn, nullptr, layer->layer_config, &kw);
    if (rc == SE_SUCCESS) rc = db_sqltype_get_sdo_metadata(conn, layer, kw, 0, &md);
    return rc == SE_SUCCESS ? db_sqltype_insert_sdo_geom_metadata(conn, &md, conn->dbms_release)
                            : rc;
  }
  if (rc != SE_SUCCESS) return rc;
  // A geodetic layer keeps bounds of -180 to 180 and -90 to 90 in degrees whatever its data extent
  // is.
  bool geodetic = (layer->layer_mask & kGeodeticMask) != 0;
  md.dims[0].lower_bound = geodetic ? -180.0 : xy[0];
  md.dims[0].upper_bound = geodetic ? 180.0 : xy[2];
  md.dims[1].lower_bound = geodetic ? -90.0 : xy[1];
  md.dims[1].upper_bound = geodetic ? 90.0 : xy[3];
  // Position of the next dimension after x and y. Z takes 2 when present and M then takes 3;
  // without Z, M takes 2. The tests against dim_count keep the writes within the dimensions the
  // metadata row really has.
  int next = 2;
  // An empty Z range leaves the stored bounds alone but still moves the position on. Otherwise the
  // M bounds would be written into the Z dimension.
  if ((layer->eflags & DB_LAYER_HAS_Z) && next < md.dim_count) {
    if (!z_null) {
      md.dims[next].lower_bound = zm[0];
      md.dims[next].upper_bound = zm[2];
    }
    next++;
  }
  if ((layer->eflags & DB_LAYER_HAS_M) && next < md.dim_count && !m_null) {
    // The zm array is ordered min z, min m, max z, max m, so M uses elements 1 and 3.
    DB_SdoDimension &d = md.dims[next];
    d.lower_bound = zm[1];
    d.upper_bound = zm[3];
  }
  rc = db_sqltype_update_sdo_geom_metadata(conn, &md, conn->dbms_release);
  return rc == SE_SUCCESS ? S_adds_extent_metadata(conn, layer, md) : rc;
}

}  // namespace

// Takes extent as min x, min y, max x, max y and zm as min z, min m, max z, max m, four values
// each. The row is changed first, then the SDO metadata, and last the cache, so a failure on the
// way leaves the cached extent as it was. Nothing is rolled back here; that is up to the caller.
extern "C" int DB_sp_layers_def_update_extent(DB_ConnectionRecord *conn, int32_t layer_id,
                                              const double *extent, const double *zm) try {
  if (!conn || !extent || !zm) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  SE_LayerRecord *cached = nullptr;
  int rc = DB_layer_get_info(conn, nullptr, layer_id, &cached);
  if (rc != SE_SUCCESS) return rc;
  SE_LayerRecord layer = *cached;  // the cache may refresh its record meanwhile
  double xy[4] = {extent[0], extent[1], extent[2], extent[3]};
  // May replace xy by the keyword's fixed bounds, so from here on xy and not extent must be used
  // for the row, the metadata and the cache alike.
  if ((rc = S_keyword_extent(conn, &layer, xy)) != SE_SUCCESS) return rc;
  double values[4] = {zm[0], zm[1], zm[2], zm[3]};
  // As in the other writers, a minimum above its maximum is an empty range and becomes NULL at
  // both ends.
  bool z_null = zm[0] > zm[2], m_null = zm[1] > zm[3];
  ValueList v{};
  v.add(":wanted_layer_id", Kind::Int, &layer_id);
  static const char *const kXY[] = {":new_minx", ":new_miny", ":new_maxx", ":new_maxy"};
  for (int i = 0; i < 4; i++) v.add(kXY[i], Kind::Float, &xy[i]);
  v.add(":new_minz", Kind::Float, &values[0], z_null);
  v.add(":new_minm", Kind::Float, &values[1], m_null);
  v.add(":new_maxz", Kind::Float, &values[2], z_null);
  v.add(":new_maxm", Kind::Float, &values[3], m_null);
  rc = S_run_status(conn, kUpdateExtent, "update_layer_extent", &v);
  if (rc == SE_SUCCESS && (layer.eflags & DB_STORAGE_SDO_GEOMETRY))
    rc = S_extent_metadata(conn, &layer, xy, values, z_null, m_null);
  if (rc != SE_SUCCESS) return rc;
  // The cache's record as a read of the row now gives it (NULL ranges empty).
  layer.minx = xy[0], layer.miny = xy[1], layer.maxx = xy[2], layer.maxy = xy[3];
  // The stored NULLs are represented by the empty markers, not by the inverted numbers the caller
  // passed, so the cached record does not depend on who computed the extent.
  layer.minz = z_null ? DB_LAYER_EMPTY_LOW : values[0];
  layer.maxz = z_null ? DB_LAYER_EMPTY_HIGH : values[2];
  layer.minm = m_null ? DB_LAYER_EMPTY_LOW : values[1];
  layer.maxm = m_null ? DB_LAYER_EMPTY_HIGH : values[3];
  // Hands over only the extent part, so other fields of the working copy, which may have aged
  // since it was taken, are not offered to the cache.
  db_layer_cache_keep(conn, &layer, DB_LAYER_PART_EXTENT);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Insert -------------------------------------------------------------------------

namespace {

// One call inserts both the LAYERS row and the GEOMETRY_COLUMNS row. The geometry table's name
// appears twice, as a field of gcol and as the third argument, under two placeholder names that
// are bound to the same value.
const char kInsertLayer[] =
    "DECLARE layer  %U.layers_util.layer_record_t; gcol   %U.layers_util.geocol_record_t; "
    "BEGIN /* Korvex plsql */ layer.layer_id := :layer_id; layer.description := :description; "
    "layer.database_name := :database_name; layer.table_name := :table_name; "
    "layer.owner := :owner; layer.spatial_column := :spatial_column; layer.eflags := :eflags; "
    "layer.layer_mask := :layer_mask; layer.gsize1 := :gsize1; layer.gsize2 := :gsize2; "
    "layer.gsize3 := :gsize3; layer.minx := :minx; layer.miny := :miny; layer.maxx := :maxx; "
    "layer.maxy := :maxy; layer.cdate := :cdate; layer.layer_config := :layer_config; "
    "layer.optimal_array_size := :optimal_array_size; layer.stats_date := :stats_date; "
    "layer.minimum_id := :minimum_id; layer.srid := :srid; "
    "layer.base_layer_id := :base_layer_id; layer.minz := :minz; layer.minm := :minm; "
    "layer.maxz := :maxz; layer.maxm := :maxm; layer.secondary_srid := :secondary_srid; "
    "gcol.f_table_catalog := :f_table_catalog; gcol.f_table_schema := :f_table_schema; "
    "gcol.f_table_name := :f_table_name; gcol.f_geometry_column := :f_geometry_column; "
    "gcol.g_table_catalog := :g_table_catalog; gcol.g_table_schema := :g_table_schema; "
    "gcol.g_table_name        := :gcol_table_name; gcol.storage_type := :storage_type; "
    "gcol.geometry_type := :geometry_type; gcol.coord_dimension := :coord_dimension; "
    "gcol.max_ppr := :max_ppr; gcol.srid                := :gcol_srid; "
    "%U.layers_util.insert_layer (layer,gcol,:g_table_name);";

// What the insert binds beside the record's own fields.
struct InsertValues {
  // Flag changes made while preparing the insert go here and reach the caller's record only where
  // they are set there explicitly. Its pointers are copied as they are, so the coordinate
  // references are still the caller's.
  SE_LayerRecord layer;  // the working copy
  SE_WCHAR table_name[DB_TABLE_NAME_UNITS];
  SE_WCHAR geometry_table[DB_TABLE_NAME_UNITS];
  int32_t cdate, srid, secondary_srid, storage_type, geometry_type, coord_dimension, zero;
};

// The authority srid of an SDO layer: its keyword's SDO_SRID, else the
// srid of its Oracle metadata row; -1 when neither gives one.
int S_sdo_authority_srid(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, int32_t *auth) {
  *auth = -1;
  // The keyword has priority, and a keyword that cannot be read is an error, not a reason to try
  // the metadata. For example a keyword srid of 0 with a metadata srid of 4326 gives 4326, while a
  // positive keyword value returns before the metadata is read.
  if (layer->layer_config[0]) {
    DBTUNE_KEYWORD_INFO *kw = nullptr;
    DB_SDO_LAYER_CONFIG sdo;
    memset(&sdo, 0, sizeof sdo);
    int rc = db_read_layer_config(conn, nullptr, layer->layer_config, &kw);
    if (rc == SE_SUCCESS) rc = db_get_sdo_layer_config(kw, &sdo);
    if (rc != SE_SUCCESS) return rc;
    if (sdo.srid > 0) {
      *auth = sdo.srid;
      return SE_SUCCESS;
    }
  }
  DB_SdoGeomMetadataRecord md;
  int rc = db_sqltype_select_sdo_geom_metadata(conn, layer->owner, layer->table_name,
                                               layer->spatial_column, conn->dbms_release, &md);
  // A missing metadata row is normal for a new layer and leaves -1; other failures are passed on.
  if (rc != SE_SUCCESS && rc != SE_NO_SDO_METADATA) return rc;
  if (rc == SE_SUCCESS && md.srid > 0) *auth = md.srid;
  return SE_SUCCESS;
}

// Supplies each placeholder of kInsertLayer. The rules for NULL are those of the update block:
// empty z or m ranges, a zero array size and a zero secondary srid.
void S_insert_binds(InsertValues *iv, ValueList *v) {
  SE_LayerRecord &l = iv->layer;
  bool z_null = l.minz > l.maxz, m_null = l.minm > l.maxm;
  v->add(":layer_id", Kind::Int, &l.layer_id);
  v->add_text(":description", l.description, true);
  // The LAYERS row gets a NULL database name; the record's own database name goes to the two
  // catalog columns of GEOMETRY_COLUMNS instead.
  v->add_text(":database_name", nullptr, true);
  v->add_text(":table_name", iv->table_name, false);
  v->add_text(":owner", l.owner, false);
  v->add_text(":spatial_column", l.spatial_column, false);
  v->add(":eflags", Kind::Int, &l.eflags);
  v->add(":layer_mask", Kind::Int, &l.layer_mask);
  v->add(":gsize1", Kind::Float, &l.gsize1);
  v->add(":gsize2", Kind::Float, &l.gsize2);
  v->add(":gsize3", Kind::Float, &l.gsize3);
  v->add(":minx", Kind::Float, &l.minx);
  v->add(":miny", Kind::Float, &l.miny);
  v->add(":maxx", Kind::Float, &l.maxx);
  v->add(":maxy", Kind::Float, &l.maxy);
  v->add(":cdate", Kind::Int, &iv->cdate);
  v->add_text(":layer_config", l.layer_config, true);
  v->add(":optimal_array_size", Kind::Int, &l.optimal_array_size, l.optimal_array_size == 0);
  v->add(":stats_date", Kind::Int, &iv->zero, true);
  v->add(":minimum_id", Kind::Int, &l.minimum_id);
  // The same srid is bound again as :gcol_srid, so the two rows cannot disagree about the layer's
  // reference.
  v->add(":srid", Kind::Int, &iv->srid);
  v->add(":base_layer_id", Kind::Int, &l.base_layer_id);
  v->add(":minz", Kind::Float, &l.minz, z_null);
  v->add(":minm", Kind::Float, &l.minm, m_null);
  v->add(":maxz", Kind::Float, &l.maxz, z_null);
  v->add(":maxm", Kind::Float, &l.maxm, m_null);
  v->add(":secondary_srid", Kind::Int, &iv->secondary_srid, iv->secondary_srid == 0);
  v->add_text(":f_table_catalog", l.database_name, true);
  v->add_text(":f_table_schema", l.owner, false);
  v->add_text(":f_table_name", l.table_name, false);
  v->add_text(":f_geometry_column", l.spatial_column, false);
  v->add_text(":g_table_catalog", l.database_name, true);
  v->add_text(":g_table_schema", l.owner, false);
  v->add_text(":gcol_table_name", iv->geometry_table, false);
  v->add(":storage_type", Kind::Int, &iv->storage_type);
  v->add(":geometry_type", Kind::Int, &iv->geometry_type);
  v->add(":coord_dimension", Kind::Int, &iv->coord_dimension);
  v->add(":max_ppr", Kind::Int, &iv->zero, true);
  v->add(":gcol_srid", Kind::Int, &iv->srid);
  v->add_text(":g_table_name", iv->geometry_table, false);
}

// Owner, table and column must be names the quoting path takes.
bool S_names_usable(const SE_LayerRecord *l) {
  SE_WCHAR out[DB_TABLE_NAME_UNITS + 3];
  size_t n = sizeof out / sizeof out[0];
  return db_quote_identifier(l->owner, out, n) == SE_SUCCESS &&
         db_quote_identifier(l->table_name, out, n) == SE_SUCCESS &&
         db_quote_identifier(l->spatial_column, out, n) == SE_SUCCESS;
}

// The srid of the layer's coordinate reference (a default reference is
// made WGS 1984 first) and, for a view's layer, its secondary one.
int S_insert_srids(DB_ConnectionRecord *conn, SE_LayerRecord *caller, InsertValues *iv,
                   int32_t auth_srid) {
  KvrCoordRefRecord *cref = caller->coordref;
  if (!cref) return SE_INVALID_POINTER;
  // Works on the caller's record, so a caller that passed a default reference finds it changed to
  // WGS 1984 afterwards.
  if (S_is_default_coord_ref(cref, 1)) {
    // Makes room for the new text before it is written. The description must be null or come from
    // malloc, since realloc takes it over; if realloc fails, the old text is still valid and still
    // owned by the record.
    char *text = static_cast<char *>(realloc(cref->description, 1024));
    if (!text) return SE_OUT_OF_MEMORY;
    cref->description = text;
    S_set_default_coord_ref_to_WGS84(cref);
  }
  // The working copy is passed as the layer because db_sp_get_srid reads its storage flags and
  // names to find an ST_GEOMETRY column's srid.
  int rc = db_sp_get_srid(conn, cref, &iv->srid, auth_srid, &iv->layer);
  if (rc != SE_SUCCESS) return rc;
  cref->srid = iv->srid;
  const KvrCoordRefRecord *second = caller->secondary_coordref;
  // The secondary reference is not looked up or created here: its srid must already be set. In
  // other cases the value stays 0 and is bound as NULL.
  if ((caller->eflags & DB_LAYER_IS_VIEW) && second && second->srid != 0)
    iv->secondary_srid = second->srid;
  return SE_SUCCESS;
}

}  // namespace

// Prepares a working copy, checks it, settles the srids and then inserts both rows in one block.
// The layer id is taken from the record as given. The checks on storage and names come before the
// srid step because that step may already add a spatial reference row to the transaction.
extern "C" int DB_sp_layers_def_insert(DB_ConnectionRecord *conn, SE_LayerRecord *layer) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  auto iv = std::make_unique<InsertValues>();
  // The zeros matter: secondary_srid may not be assigned later, and 0 is what makes it NULL in the
  // bind.
  memset(iv.get(), 0, sizeof(InsertValues));
  iv->layer = *layer;
  SE_LayerRecord &l = iv->layer;
  int32_t storage = db_layer_storage_of_flags(l.eflags);
  if (storage == SE_INVALID_LAYER_STORAGE) return SE_INVALID_LAYER_STORAGE;
  // Only Z raises the dimension; a layer with M but without Z is still recorded as 2.
  iv->coord_dimension = (l.eflags & DB_LAYER_HAS_Z) ? 3 : 2;
  db_get_feature_table_name(&l, iv->geometry_table, 0);
  int32_t auth_srid = -1;
  iv->storage_type = storage == DB_STORAGE_OGCWKB ? 1 : 2;
  if (storage & kLayerSdoKinds) {
    if (l.eflags & kAnnoOrCad) l.layer_mask |= kSdoAnnoMask;
    int rc = S_sdo_authority_srid(conn, &l, &auth_srid);
    if (rc != SE_SUCCESS) return rc;
  }
  iv->geometry_type = db_layer_geometry_type(l.eflags);
  DB_instance_clear_xerr(conn);
  db_wcopy(iv->table_name, DB_TABLE_NAME_UNITS, l.table_name);
  // A table name that is empty once its spaces are removed is refused here, before anything is
  // written.
  if (!SES_RemoveSpaces(iv->table_name)[0]) return SE_EMPTY_TABLE_NAME;
  if (!S_names_usable(&l)) return SE_INVALID_PARAM_VALUE;
  time_t now = 0;
  // The server's clock is preferred, so that creation dates from different hosts are comparable;
  // the local clock is used only when the server's cannot be read.
  if (DB_dbms_current_time(conn, &now) != SE_SUCCESS) now = time(nullptr);
  // Keeps the low 32 bits of the time, as the bind is a 32-bit integer.
  iv->cdate = static_cast<int32_t>(static_cast<uint32_t>(now));
  // The view check comes first: a view's layer keeps its secondary srid.
  if (storage == DB_STORAGE_ST_GEOMETRY && db_is_object_view(conn, l.owner, l.table_name)) {
    // Set in both records: S_insert_srids tests the flag in the caller's record, while the bound
    // eflags come from the working copy.
    layer->eflags |= DB_LAYER_IS_VIEW;
    l.eflags |= DB_LAYER_IS_VIEW;
  }
  int rc = S_insert_srids(conn, layer, iv.get(), auth_srid);
  if (rc != SE_SUCCESS) return rc;
  ValueList v{};
  S_insert_binds(iv.get(), &v);
  rc = S_run_status(conn, kInsertLayer, "insert_layer", &v);
  if (rc != SE_SUCCESS) return rc;
  layer->coordref->srid = iv->srid;
  // Runs after the insert because it updates the mask of a row that must exist. Its status is not
  // used, so a failure to flag the layer does not turn a completed insert into an error.
  if (storage & kLayerSdoKinds) db_flag_autoreg_geodetic(conn, layer);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
