// The spatial index of a table's spatial column, whatever stores it: for a
// native ST_GEOMETRY or SDO_GEOMETRY column of the user's own table, the
// index made with facts taken from the caller when given and from the data
// or the coordinate reference otherwise (with the SDO metadata row or the
// ST column catalogue entry it needs), its rebuild; and, by one index
// information record, creation, description and drop for any table, a
// registered layer's index following its layer record. The DDL itself is
// the geometry subsystem's (SDO and ST index modules).
//
// Invariants:
//   1. Table and column names are upper-cased copies; a table of another
//      owner is refused with -96 before any statement runs (create and
//      rebuild; the drop of a native index names it with its owner).
//   2. Nothing is undone when a later step fails: a metadata row or a
//      catalogue entry written before a failing index creation stays.
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "kvr_coordref.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "registry_internal.h"

namespace {

// Native column kinds as db_table_get_native_spatial_data_type reports them; the entry points
// choose the ST or the SDO branch by comparing with these two.
constexpr int32_t kST = 3, kSDO = 4;
// Geometry flag bits for Z and M. They are tested separately, so a column with both carries
// 0x90000.
constexpr int32_t kZ = 0x10000, kM = 0x80000;
// Layers in one of these three storages have no domain index on the column. Rebuild leaves them
// alone, and create and drop work by switching the layer's I/O mode.
constexpr int32_t kFeatureTables = DB_STORAGE_QELBINARY | DB_STORAGE_OGCWKB | DB_STORAGE_QELLOB;
// Layer eflags bit that the drop sets and the creation by information record clears, so it has to
// change together with the index itself.
constexpr int32_t kNoIndexFlag = 0x40000000;
// Registration object_flags bit. When it is set, an adds table exists beside the base table, and
// its spatial index has to be handled along with the base one.
constexpr int32_t kMultiversioned = 0x8;
// Used inverted, minima at +kEmpty and maxima at -kEmpty, so an extent nobody filled fails the
// minimum <= maximum test in S_given.
constexpr double kEmpty = 9.999e35;

// The split names of one request: owner and table as stored, the column
// upper-cased.
struct Target {
  // The connected user, read by set() and needed by own(), which therefore means nothing before
  // set() has succeeded.
  SE_WCHAR user[DB_OWNER_NAME_UNITS] = {};
  SE_WCHAR owner[DB_OWNER_NAME_UNITS] = {};
  SE_WCHAR table[DB_TABLE_NAME_UNITS] = {}, column[DB_COLUMN_NAME_UNITS] = {};
  SE_WCHAR qualified[DB_QUALIFIED_NAME_UNITS] = {}; /* owner.table as SQL text */
  // From the name as SQL writes it: a quoted part keeps its case ("Gsq" is
  // not the table GSQ).
  int set(DB_ConnectionRecord *conn, const SE_WCHAR *name, const SE_WCHAR *col) {
    // The name is upper-cased in this copy, so the caller's buffer stays untouched.
    db_wcopy(column, DB_COLUMN_NAME_UNITS, col);
    UPPERCASE(conn, column, DB_COLUMN_NAME_UNITS - 1);
    int rc = DB_instance_get_current_user(conn, user);
    if (rc != SE_SUCCESS) return rc;
    std::u16string o, tb;
    // An empty column is refused, and so is a name that would fill its buffer: the >= keeps one
    // unit for the terminator, so a name is never cut short into that of another table.
    if (!db_table_stored_parts(conn, name, user, &o, &tb) || !column[0] ||
        o.size() >= DB_OWNER_NAME_UNITS || tb.size() >= DB_TABLE_NAME_UNITS)
      return SE_INVALID_PARAM_VALUE;
    db_wcopy(owner, DB_OWNER_NAME_UNITS, o.c_str());
    db_wcopy(table, DB_TABLE_NAME_UNITS, tb.c_str());
    std::u16string q;
    // The stored parts are quoted again for SQL text. Calls taking owner and table separately get
    // the stored forms, while calls taking a single table name get this one.
    if ((rc = db_quote_table_name(owner, table, &q)) != SE_SUCCESS) return rc;
    db_wcopy(qualified, DB_QUALIFIED_NAME_UNITS, q.c_str());
    return SE_SUCCESS;
  }
  bool own(DB_ConnectionRecord *conn) const { return db_compare_names(conn, owner, user) == 0; }
};

// Tells whether the caller supplied an extent, in the order min x, min y, max x, max y. A single
// point such as 5, 5, 5, 5 counts as given; a null pointer or an inverted, empty extent does not.
bool S_given(const double *e) { return e && e[0] <= e[2] && e[1] <= e[3]; }

// ST_GEOMETRY_COLUMNS properties of the geometry flags.
int32_t S_properties(int32_t flags) {
  // The result is 1000 plus a code for the dimensions: 1002 for plain x and y, 1003 with Z, 1005
  // with M and 1004 with both. For example, flags 0x90000 set both z and m and give 1004.
  bool z = flags & kZ, m = flags & kM;
  return 1000 + (z && m ? 4 : z ? 3 : m ? 5 : 2);
}

// The SDO branch of the creation.
int S_create_sdo(DB_ConnectionRecord *conn, const Target &t, const SE_WCHAR *index, int32_t flags,
                 const KvrCoordRefRecord *cref, const double *extent, const double *zm,
                 int32_t rows) {
  // Both start empty, so a Z or M range that no branch below fills reaches the metadata step still
  // inverted.
  double env[4] = {kEmpty, kEmpty, -kEmpty, -kEmpty}, range[4] = {kEmpty, kEmpty, -kEmpty, -kEmpty};
  // zm holds min z, min m, max z, max m, so each measure is tested on its own pair of elements, 0
  // with 2 and 1 with 3.
  bool z_given = zm && zm[0] <= zm[2], m_given = zm && zm[1] <= zm[3];
  int32_t srid = DB_SRID_NONE;
  int rc = SE_SUCCESS;
  // The caller's extent wins. Without one a coordinate reference is required, even when the table
  // has rows. The reference's default extent then serves for zero or one row or for any Z or M
  // flag, and only a plain x, y column with two or more rows has its data measured.
  if (S_given(extent)) {
    memcpy(env, extent, sizeof env);
    // The four values are copied as a block when either pair is valid; a pair the caller left
    // inverted stays inverted in range.
    if (z_given || m_given) memcpy(range, zm, sizeof range);
  } else if (!cref) {
    return SE_INVALID_POINTER;
  } else if (rows == 0 || (flags & (kZ | kM)) || rows == 1) {
    rc = db_sdo_get_default_extent(cref, flags, env, range);
  } else {
    rc = db_sdo_get_spatial_extent(conn, t.owner, t.table, t.column, env, range);
  }
  if (rc != SE_SUCCESS) return rc;
  // With rows present the srid must be the one the shapes already carry, so it is read from the
  // column and the caller's reference is not consulted for it.
  if (rows > 0) {
    int32_t shape = 0, dims = 0;
    rc = db_table_get_sdo_gtype_and_srid(conn, t.owner, t.table, t.column, &shape, &srid, &dims);
    // The "no metadata" answer is turned into "no srid" because the metadata row is about to be
    // written from this value.
    if (srid == DB_SRID_NO_METADATA) srid = DB_SRID_NONE;
  } else {
    // An empty table has no shape to ask, so the srid comes from the reference. With an extent but
    // no reference it stays DB_SRID_NONE.
    rc = cref ? DB_connection_get_valid_srid(conn, kSDO, cref, &srid) : SE_SUCCESS;
  }
  if (rc != SE_SUCCESS) return rc;
  DB_SdoGeomMetadataRecord md{};
  rc = db_sdo_get_sdo_metadata(conn, t.owner, t.table, t.column, flags, env, range, srid, &md);
  int32_t release = 0;
  if (rc == SE_SUCCESS) rc = db_get_dbms_release(conn, &release);
  // The metadata row has to be in place before the index is created: Oracle Spatial refuses to
  // index a column that has no entry in the geometry metadata view.
  if (rc == SE_SUCCESS) rc = db_sqltype_update_sdo_geom_metadata(conn, &md, release);
  if (rc != SE_SUCCESS) return rc;
  return db_sdo_create_index_by_schema(conn, t.owner, t.table, t.column, index);
}

// The ST branch of the creation.
int S_create_st(DB_ConnectionRecord *conn, const Target &t, const SE_WCHAR *index, int32_t flags,
                const KvrCoordRefRecord *cref, const double *extent, const double *zm,
                const double *grids, int32_t rows) {
  // A first size of 0 means the same as no grid array at all: the sizes are left to this function.
  bool grids_given = grids && grids[0] != 0.0;
  // True for a connection that uses the shared repository, not a schema of its own, with a release
  // number of at most 100000. There an empty table gets no index unless real grid sizes are
  // passed.
  bool shared_old = conn->repository_present && !conn->host_block.own_schema_requested &&
                    conn->release_number <= 100000;
  if (shared_old && rows == 0 && (!grids_given || grids[0] == -1.0)) return SE_SUCCESS;
  // A first grid size of -1 asks for no index. This holds on every connection and whatever the row
  // count, and it is reported as success without any statement creating one.
  if (grids_given && grids[0] == -1.0) return SE_SUCCESS;
  double g[3] = {0, 0, 0};
  int32_t srid = DB_SRID_NONE;
  int rc = SE_SUCCESS;
  if (rows > 0) {
    double env[4] = {kEmpty, kEmpty, -kEmpty, -kEmpty},
           range[4] = {kEmpty, kEmpty, -kEmpty, -kEmpty};
    // The extent is needed for the grid proposal further down, so it is taken from the caller or
    // else measured from the column's data.
    if (S_given(extent)) {
      memcpy(env, extent, sizeof env);
      if (zm && (zm[0] <= zm[2] || zm[1] <= zm[3])) memcpy(range, zm, sizeof range);
    } else {
      rc = db_stgeom_get_spatial_extent(conn, t.owner, t.table, t.column, env, range);
    }
    int32_t entity = 0, props = 0, eflags = 0;
    // The shapes' own srid goes into the index; the caller's reference is used only for proposing
    // grid sizes.
    if (rc == SE_SUCCESS)
      rc =
          db_table_get_st_entity_and_srid(conn, t.owner, t.table, t.column, &entity, &srid, &props);
    if (rc != SE_SUCCESS) return rc;
    // Only a positive first size is taken as it stands. Absent, zero or other negative sizes lead
    // to a proposal from the data, which needs the reference, so a null cref fails only on that
    // path.
    if (grids_given && grids[0] > 0.0) {
      memcpy(g, grids, sizeof g);
    } else {
      // The proposal reads layer eflags: those of the column's shapes.
      if (!cref) return SE_INVALID_POINTER;
      rc = db_table_get_st_geom_eflags(conn, t.owner, t.table, t.column, &eflags);
      if (rc == SE_SUCCESS)
        rc = db_stgeom_calculate_grid_sizes(conn, t.owner, t.table, t.column, env, cref, eflags,
                                            rows, &g[0], &g[1], &g[2]);
      if (rc != SE_SUCCESS) return rc;
    }
  } else {
    // Nothing can be measured in an empty table, so the caller's sizes are passed on unchanged, or
    // three zeros when none were given.
    if (grids_given) memcpy(g, grids, sizeof g);
    int32_t props = 0;
    // A srid already in the column's catalogue entry takes precedence. A failed lookup is not an
    // error here; it just means, like DB_SRID_NONE, that the srid must come from the reference.
    if (db_stgeom_get_srid_from_geom_cols(conn, t.owner, t.table, t.column, &srid, &props) !=
            SE_SUCCESS ||
        srid == DB_SRID_NONE) {
      if (!cref) return SE_INVALID_POINTER;
      rc = DB_connection_get_valid_srid(conn, kST, cref, &srid);
      if (rc != SE_SUCCESS) return rc;
    }
    // The catalogue entry is written before the index, with the same srid that the index is then
    // created with.
    rc = db_stgeom_register_column(conn, t.owner, t.table, t.column, srid, S_properties(flags));
    if (rc != SE_SUCCESS) return rc;
  }
  return db_stgeom_create_domain_index_by_schema(conn, t.owner, t.table, t.column, index, srid,
                                                 g[0], g[1], g[2]);
}

// The registration of the table and its layer of the column, when both
// exist: *layer null otherwise.
void S_layer_of(DB_ConnectionRecord *conn, const Target &t, SE_Registration *reg, bool *registered,
                SE_LayerRecord **layer) {
  *layer = nullptr;
  *registered = db_registration_get_by_name(conn, t.qualified, reg) == SE_SUCCESS;
  // Any failure of either lookup counts as "no layer", not as an error, so callers go on with the
  // native column path. The record returned here belongs to the layer cache.
  if (*registered && db_registry_layers_services()->layer_by_stored_name(
                         conn, nullptr, t.owner, t.table, t.column, layer) != SE_SUCCESS)
    *layer = nullptr;
}

// The same, the layer as a working copy in *work: the cache may refresh its
// record during the DDL, which would undo what is set on it before the
// LAYERS row is written from it (S_write_layer).
void S_layer_copy_of(DB_ConnectionRecord *conn, const Target &t, SE_Registration *reg,
                     bool *registered, SE_LayerRecord *work, SE_LayerRecord **layer) {
  // On success *layer points into the caller's work record, which must therefore live as long as
  // the pointer is used.
  S_layer_of(conn, t, reg, registered, layer);
  if (!*layer) return;
  *work = **layer;
  *layer = work;
}

// The LAYERS row from the working copy; its grid sizes and flags then given
// to the record the cache holds.
int S_write_layer(DB_ConnectionRecord *conn, SE_LayerRecord *layer) {
  // The row is written first and the cache follows only on success, so a failed update leaves the
  // cached grid sizes and flags as they were.
  int rc = db_registry_layers_services()->def_update(conn, layer);
  if (rc == SE_SUCCESS) db_registry_layers_services()->cache_keep(conn, layer, DB_LAYER_PART_INDEX);
  return rc;
}

// The name of the column's domain index: 0, -64 or a failure.
int S_index_name(DB_ConnectionRecord *conn, const Target &t, SE_WCHAR *name) {
  int rc = db_make_sqltype_sidx_name(conn, t.owner, t.table, t.column, name);
  return rc == DB_ORA_NO_DATA ? SE_INDEX_NOEXIST : rc;
}

// "owner.index" for a drop.
std::u16string S_owned(const SE_WCHAR *owner, const SE_WCHAR *index) {
  return std::u16string(owner) + u"." + std::u16string(index);
}

}  // namespace

extern "C" {

// Collects the facts that both branches need, which are the stored names, the native kind, the row
// count and the index name, and then hands over to S_create_sdo or S_create_st. The layer record
// is not looked at here; DB_table_create_spatial_index_with_info does that and calls this function
// when there is none.
int DB_table_create_spatial_index(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                  const SE_WCHAR *column, int32_t flags,
                                  const KvrCoordRefRecord *cref, const double *extent,
                                  const double *zm, const double *grids) try {
  if (!conn || !table || !column) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  Target t;
  int rc = t.set(conn, table, column);
  if (rc != SE_SUCCESS) return rc;
  if (!t.own(conn)) return SE_NOT_TABLE_OWNER;
  int32_t kind = 0, rows = 0;
  rc = db_table_get_native_spatial_data_type(conn, t.owner, t.table, t.column, &kind);
  if (rc == SE_SUCCESS)
    rc = db_table_get_rcount_for_gcolumn(conn, t.qualified, t.column, kind, &rows);
  // No data from the count is not a failure: the table is treated as empty, and the branches then
  // take their facts from the caller or the reference.
  if (rc == DB_ORA_NO_DATA) rc = SE_SUCCESS;
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR index[DB_QUALIFIED_NAME_UNITS] = {};
  db_make_noreg_native_sidx_name(conn, nullptr, t.table, t.column, index);
  if (kind == kSDO) return S_create_sdo(conn, t, index, flags, cref, extent, zm, rows);
  if (kind == kST) return S_create_st(conn, t, index, flags, cref, extent, zm, grids, rows);
  return SE_INVALID_STORAGE_TYPE;
} catch (...) {
  // Exceptions, for instance from the string allocations, end here as a status, because the
  // function is called through C linkage.
  return db_entry_failed(__func__, SE_FAILURE);
}

// Rebuilds in one of two ways. An SDO index, or an ST index on an empty table, is rebuilt in place
// by ALTER INDEX; an ST index on a table with rows goes through index creation again, so that its
// grid sizes fit the present data.
int DB_table_rebuild_spatial_index(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                   const SE_WCHAR *column) try {
  if (!conn || !table || !column) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  Target t;
  int rc = t.set(conn, table, column);
  if (rc != SE_SUCCESS) return rc;
  if (!t.own(conn)) return SE_NOT_TABLE_OWNER;
  SE_Registration reg{};
  bool registered = false;
  SE_LayerRecord *layer = nullptr;
  S_layer_of(conn, t, &reg, &registered, &layer);
  // Layers in these storages have no domain index to rebuild, so the call succeeds without doing
  // anything.
  if (layer && (layer->eflags & kFeatureTables)) return SE_SUCCESS;
  bool versioned = registered && (reg.object_flags & kMultiversioned);
  int32_t kind = 0, rows = 0;
  rc = db_table_get_native_spatial_data_type(conn, t.owner, t.table, t.column, &kind);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR index[DB_QUALIFIED_NAME_UNITS] = {};
  // The name is looked up, not derived, so a column without an index ends here with
  // SE_INDEX_NOEXIST before any DDL.
  if ((rc = S_index_name(conn, t, index)) != SE_SUCCESS) return rc;
  // Only ST needs the count, because it decides between rebuilding in place and new grid sizes.
  if (kind == kST) {
    rc = db_table_get_rcount_for_gcolumn(conn, t.qualified, t.column, kind, &rows);
    if (rc == DB_ORA_NO_DATA) rc = SE_SUCCESS;
    if (rc != SE_SUCCESS) return rc;
  }
  SE_WCHAR adds_index[DB_QUALIFIED_NAME_UNITS] = {};
  // The adds table's index name is derived from the base index name, so it can only be made after
  // the lookup above.
  if (versioned) db_make_adds_index_name(index, adds_index);
  if (kind == kSDO || (kind == kST && rows == 0)) {
    SE_WCHAR q[DB_QUALIFIED_NAME_UNITS];
    // The second entry is null for a table that is not versioned and is skipped. The base index
    // goes first, and a failure there returns before the adds index is touched.
    for (const SE_WCHAR *name : {static_cast<const SE_WCHAR *>(index),
                                 versioned ? static_cast<const SE_WCHAR *>(adds_index) : nullptr}) {
      if (!name) continue;
      if (db_quote_identifier(name, q, DB_QUALIFIED_NAME_UNITS) != SE_SUCCESS)
        return SE_INVALID_PARAM_VALUE;
      std::u16string sql = db_wformat("ALTER INDEX %U.%U REBUILD", t.owner, q);
      if (db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_PLAIN) != SE_SUCCESS)
        return conn->xerr.status;
    }
    return SE_SUCCESS;
  }
  if (kind != kST) return SE_SUCCESS;
  if (layer) {
    // The new sizes are stored in the layer record first, because the index creation and
    // update_grids below both take the layer.
    rc = DB_layer_calculate_grid_sizes(conn, layer, &layer->gsize1, &layer->gsize2, &layer->gsize3);
    if (rc == SE_SUCCESS)
      rc = db_stgeom_create_index_by_schema(conn, t.qualified, index, layer->layer_config, layer);
    if (rc == SE_SUCCESS) rc = db_registry_layers_services()->update_grids(conn, layer);
    // The layer's grid row is updated before the adds table is handled, so a failure on the adds
    // index leaves the base index and its recorded sizes in agreement.
    if (rc != SE_SUCCESS || !versioned) return rc;
    SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS] = {};
    db_make_adds_table_name(reg.registration_id, t.owner, adds);
    return db_stgeom_create_index_by_schema(conn, adds, adds_index, layer->layer_config, layer);
  }
  KvrCoordRefRecord *cref = nullptr;
  // The reference is owned here. The steps below are chained on rc and do not return early, so
  // KvrCoordRefFree is reached whichever of them fails.
  if ((rc = KvrCoordRefCreate(&cref)) != 0) return rc;
  double env[4] = {kEmpty, kEmpty, -kEmpty, -kEmpty}, zm[4] = {kEmpty, kEmpty, -kEmpty, -kEmpty};
  int32_t entity = 0, srid = 0, props = 0, eflags = 0;
  double g[3] = {};
  rc = db_stgeom_get_spatial_extent(conn, t.owner, t.table, t.column, env, zm);
  if (rc == SE_SUCCESS)
    rc = db_table_get_st_entity_and_srid(conn, t.owner, t.table, t.column, &entity, &srid, &props);
  if (rc == SE_SUCCESS)
    rc = db_table_get_coordref_from_st_srid(conn, t.owner, t.table, t.column, cref);
  if (rc == SE_SUCCESS) rc = db_table_get_st_geom_eflags(conn, t.owner, t.table, t.column, &eflags);
  if (rc == SE_SUCCESS)
    rc = db_stgeom_calculate_grid_sizes(conn, t.owner, t.table, t.column, env, cref, eflags, rows,
                                        &g[0], &g[1], &g[2]);
  KvrCoordRefFree(cref);
  // Without a positive first grid size there is nothing to create an index with; the call then
  // returns success and the existing index is not touched.
  if (rc != SE_SUCCESS || !(g[0] > 0.0)) return rc;
  return db_stgeom_create_domain_index_by_schema(conn, t.owner, t.table, t.column, index, srid,
                                                 g[0], g[1], g[2]);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Creates the index according to how the layer is stored, then clears the no-index flag and writes
// the LAYERS row. The row comes last, so a failing creation leaves it as it was.
int DB_table_create_spatial_index_with_info(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                            const SE_WCHAR *column,
                                            const SE_SpatialIndexInfo *info) try {
  if (!conn || !table || !column || !info) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  Target t;
  int rc = t.set(conn, table, column);
  if (rc != SE_SUCCESS) return rc;
  if (!t.own(conn)) return SE_NOT_TABLE_OWNER;
  SE_Registration reg{};
  bool registered = false;
  SE_LayerRecord work, *layer = nullptr;
  S_layer_copy_of(conn, t, &reg, &registered, &work, &layer);
  // Without a layer the record's fields become the arguments of the native creation, with envelope
  // as the Z and M range. Flags are 0, so an empty ST column is registered with properties 1002.
  if (!layer)
    return DB_table_create_spatial_index(conn, table, column, 0, info->coordref, info->extent,
                                         info->envelope, info->grid_sizes);
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  if ((rc = db_read_layer_config(conn, &reg, layer->layer_config, &kw)) != SE_SUCCESS) return rc;
  if (layer->eflags & kFeatureTables) {
    // Grid sizes from the shapes, then normal mode builds the grid index
    // (the row-id index left alone).
    double g[3] = {};
    rc = DB_layer_calculate_grid_sizes(conn, layer, &g[0], &g[1], &g[2]);
    // A layer without shapes is no obstacle: the grid index is still built, with whatever sizes
    // the calculation left in g, which starts at zero.
    if (rc != SE_SUCCESS && rc != SE_NO_SHAPES) return rc;
    layer->gsize1 = g[0], layer->gsize2 = g[1], layer->gsize3 = g[2];
    // The mode is set for this one call only and reset before rc is examined, so a failing status
    // does not leave the connection in it.
    conn->load_only_mode = 1;
    rc = db_registry_layers_services()->normal_io_mode(conn, layer, registered ? &reg : nullptr);
    conn->load_only_mode = 0;
    if (rc != SE_SUCCESS) return rc;
  } else if (layer->eflags & DB_STORAGE_ST_GEOMETRY) {
    double g[3] = {};
    rc = DB_layer_calculate_grid_sizes(conn, layer, &g[0], &g[1], &g[2]);
    // The same case as shared_old in S_create_st: no index for an empty table. Returning here
    // skips the end of the function, so the no-index flag and the LAYERS row stay as they are.
    if (rc == SE_NO_SHAPES && conn->repository_present && !conn->host_block.own_schema_requested &&
        conn->release_number <= 100000)
      return SE_SUCCESS;
    if (rc != SE_SUCCESS && rc != SE_NO_SHAPES) return rc;
    layer->gsize1 = g[0], layer->gsize2 = g[1], layer->gsize3 = g[2];
    if ((rc = db_stgeom_create_index(conn, layer, 0, kw)) != SE_SUCCESS) return rc;
    // For a versioned table the adds table gets an index with the same grid sizes. Its name is
    // derived from the business shape index name, which is made from the layer id.
    if (reg.object_flags & kMultiversioned) {
      SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS] = {}, business[DB_QUALIFIED_NAME_UNITS] = {},
               adds_index[DB_QUALIFIED_NAME_UNITS] = {};
      db_make_adds_table_name(reg.registration_id, t.owner, adds);
      db_make_business_shape_index_name(layer->layer_id, nullptr, business);
      db_make_adds_index_name(business, adds_index);
      if ((rc = db_stgeom_create_index_by_schema(conn, adds, adds_index, layer->layer_config,
                                                 layer)) != SE_SUCCESS)
        return rc;
    }
  } else if (layer->eflags & DB_STORAGE_SDO_GEOMETRY) {
    // The index is made from a copy so that its adjusted size does not reach the LAYERS row. After
    // a drop gsize1 is -1: a requested size of 0 makes it -2, while any other request leaves -1,
    // which becomes 0 in the copy.
    if (info->grid_sizes[0] == 0) layer->gsize1 = -2;
    SE_LayerRecord copy = *layer;
    copy.gsize1 = copy.gsize1 == -1 ? 0 : copy.gsize1;
    // The adds table's index, which the drop took too, comes back with it.
    rc = db_registry_layers_services()->sdo_index(conn, &copy, &reg, kw, 1, conn->dbms_release);
    if (rc != SE_SUCCESS) return rc;
    // An indexed SDO layer is recorded as -2, 0, 0, the same -2 that
    // DB_table_describe_spatial_index reports for an SDO column.
    layer->gsize1 = -2, layer->gsize2 = 0, layer->gsize3 = 0;
  }
  // Undoes the mark set by DB_table_drop_spatial_index; both functions must keep the flag in step
  // with the index.
  layer->eflags &= ~kNoIndexFlag;
  return S_write_layer(conn, layer);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Fills the record from the layer for the feature-table storages and from the database for ST and
// SDO columns. Ownership is not checked, so a table of another owner can be described too.
int DB_table_describe_spatial_index(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                    const SE_WCHAR *column, SE_SpatialIndexInfo *info) try {
  if (!conn || !table || !column || !info) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  memset(info, 0, sizeof *info);
  // The extents are set to empty before anything can fail, and no later step fills them: only the
  // index name and grid sizes are reported.
  info->extent[0] = info->extent[1] = info->envelope[0] = info->envelope[1] = kEmpty;
  info->extent[2] = info->extent[3] = info->envelope[2] = info->envelope[3] = -kEmpty;
  Target t;
  int rc = t.set(conn, table, column);
  if (rc != SE_SUCCESS) return rc;
  SE_Registration reg{};
  bool registered = false;
  SE_LayerRecord *layer = nullptr;
  S_layer_of(conn, t, &reg, &registered, &layer);
  int32_t kind = 0;
  if (layer) {
    if (layer->eflags & kFeatureTables) {
      // A first size of -1 is what the drop records, so it means there is no index. The caller
      // gets success with an empty index_name, whereas a missing ST or SDO index gives
      // SE_INDEX_NOEXIST further down.
      if (layer->gsize1 == -1) return SE_SUCCESS;
      // The grid index name follows from the layer id alone: layer 12 gives A12_IX1.
      SES_wsnprintf(info->index_name, DB_QUALIFIED_NAME_UNITS, "A%d_IX1", layer->layer_id);
      info->grid_sizes[0] = layer->gsize1, info->grid_sizes[1] = layer->gsize2;
      info->grid_sizes[2] = layer->gsize3;
      return SE_SUCCESS;
    }
    if (layer->eflags & DB_STORAGE_SDO_GEOMETRY)
      kind = kSDO;
    else if (layer->eflags & DB_STORAGE_ST_GEOMETRY)
      kind = kST;
    else
      return SE_SUCCESS;
  } else {
    rc = db_table_get_native_spatial_data_type(conn, t.owner, t.table, t.column, &kind);
    if (rc != SE_SUCCESS) return rc;
  }
  if ((rc = S_index_name(conn, t, info->index_name)) != SE_SUCCESS) return rc;
  if (kind == kSDO) {
    // SDO indexes have no grid sizes, so -2 stands in the first one to mark the kind.
    info->grid_sizes[0] = -2;
    return SE_SUCCESS;
  }
  // ST sizes are read from the database, not from the layer record, so they are found for
  // unregistered tables as well.
  return db_stgeom_select_grid_sizes(conn, t.owner, t.table, t.column, &info->grid_sizes[0],
                                     &info->grid_sizes[1], &info->grid_sizes[2]);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Drops the index in the way the layer's storage needs and then records its absence in the LAYERS
// row. A failing drop returns before that, so the row does not claim an index is gone when it is
// still there.
int DB_table_drop_spatial_index(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                const SE_WCHAR *column) try {
  if (!conn || !table || !column) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  Target t;
  int rc = t.set(conn, table, column);
  if (rc != SE_SUCCESS) return rc;
  SE_Registration reg{};
  bool registered = false;
  SE_LayerRecord work, *layer = nullptr;
  S_layer_copy_of(conn, t, &reg, &registered, &work, &layer);
  SE_WCHAR index[DB_QUALIFIED_NAME_UNITS] = {};
  if (!layer) {
    int32_t kind = 0;
    // The kind itself is not used afterwards; the lookup makes the call fail for a column that is
    // not a native spatial one.
    rc = db_table_get_native_spatial_data_type(conn, t.owner, t.table, t.column, &kind);
    if (rc == SE_SUCCESS) rc = S_index_name(conn, t, index);
    if (rc != SE_SUCCESS) return rc;
    return DB_table_drop_index(conn, t.qualified, S_owned(t.owner, index).c_str());
  }
  if (layer->eflags & kFeatureTables) {
    // Load-only mode drops the grid index (the row-id index left alone).
    conn->load_only_mode = 1;
    rc = db_registry_layers_services()->load_only_mode(conn, layer, registered ? &reg : nullptr);
    conn->load_only_mode = 0;
    if (rc != SE_SUCCESS) return rc;
  } else if (layer->eflags & (DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY)) {
    // The name has to be read while the index still exists. The adds index name below is derived
    // from it as well.
    if ((rc = S_index_name(conn, t, index)) != SE_SUCCESS) return rc;
    rc = DB_table_drop_index(conn, t.qualified, S_owned(t.owner, index).c_str());
    if (rc != SE_SUCCESS) return rc;
    if (reg.object_flags & kMultiversioned) {
      SE_WCHAR adds_index[DB_QUALIFIED_NAME_UNITS] = {};
      db_make_adds_index_name(index, adds_index);
      rc = DB_table_drop_index(conn, t.qualified, S_owned(t.owner, adds_index).c_str());
      if (rc != SE_SUCCESS) return rc;
    }
  }
  // These values work together: the flag marks the layer as having no index until the creation
  // clears it, and the -1 makes the describe report none for a feature-table layer.
  layer->eflags |= kNoIndexFlag;
  layer->gsize1 = -1, layer->gsize2 = 0, layer->gsize3 = 0;
  return S_write_layer(conn, layer);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
