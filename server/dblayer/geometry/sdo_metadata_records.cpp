// SDO_GEOMETRY metadata computed rather than read: the extent a coordinate
// reference can address at all (for an empty column), the DIMINFO record
// written for a column of a table that is not registered, and what a free
// select's one SDO_GEOMETRY column holds (shape type, srid, dimensions and
// the coordinate reference of that srid), and the metadata a stream's
// filter shape uses when it comes from no layer. The metadata rows themselves are
// the layers subsystem's; the column extent is sdo_extent.cpp's.
#include <cstdio>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "geometry_internal.h"
#include "kvr_coordref.h"
#include "qel_status.h"

namespace {

// Derives spatial metadata from coordinate references, caller extents and probing queries. For a
// free select, db_sdo_get_query_properties fetches one geometry's gtype and srid, turns the gtype
// into Z and M flags, and for flagged data goes on to db_sdo_get_query_sidx_properties, which
// learns the index's dimensions by running a three-dimensional filter. The two record builders
// share S_dim and one layout: X, Y, then Z if flagged, then M if flagged. Wherever a zm array
// appears its order is lowest z, lowest m, highest z, highest m.
constexpr double kI = 2147483647.0, kEmpty = 9.999e35;
constexpr int32_t kZ = 0x10000, kM = 0x80000;
constexpr size_t kName = DB_QUALIFIED_NAME_UNITS;

void S_dim(DB_SdoDimension *d, const char16_t *name, double lb, double ub, double tol) {
  db_wcopy(d->name, 64, name);
  d->lower_bound = lb;
  d->upper_bound = ub;
  d->tolerance = tol;
}

}  // namespace

extern "C" {

// The upper bounds are the largest 32-bit integer divided by the scale, plus the origin. With
// falsex -400 and xyunits 1000000, x runs from -400 to 2147.483647 - 400 = 1747.483647.
int db_sdo_get_default_extent(const KvrCoordRefRecord *cref, int32_t eflags, double *extent,
                              double *zm) try {
  if (!cref || !extent || !zm) return SE_INVALID_POINTER;
  extent[0] = cref->falsex;
  extent[1] = cref->falsey;
  // At a scale of 1 or less, an origin above 1 is not added to the upper bound: falsex 500 with
  // xyunits 1 ends at 2147483647, not at 2147484147. X and y decide this separately.
  bool unit_scale = cref->xyunits <= 1;
  extent[2] = unit_scale && cref->falsex > 1 ? kI : kI / cref->xyunits + cref->falsex;
  extent[3] = unit_scale && cref->falsey > 1 ? kI : kI / cref->xyunits + cref->falsey;
  if (eflags & kZ) {
    zm[0] = cref->falsez;
    zm[2] = cref->falsez == 0 && cref->zunits == 1 ? kI : kI / cref->zunits + cref->falsez;
  } else {
    // A missing dimension gets an inverted range, low above high, which readers can recognise as
    // empty.
    zm[0] = kEmpty;
    zm[2] = -kEmpty;
  }
  if (eflags & kM) {
    zm[1] = 0.0;
    zm[3] = cref->falsem == 0 && cref->munits == 1 ? kI : kI / cref->munits + cref->falsem;
  } else {
    zm[1] = kEmpty;
    zm[3] = -kEmpty;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Builds the record in memory only; nothing is written to the database. The extent must be ordered
// low x, low y, high x, high y, and is copied without being checked for inversion.
int db_sdo_get_sdo_metadata(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                            const SE_WCHAR *column, int32_t eflags, const double *extent,
                            const double *zm, int32_t srid, DB_SdoGeomMetadataRecord *out) try {
  if (!conn || !owner || !table || !column || !extent || !zm || !out) return SE_INVALID_POINTER;
  memset(out, 0, sizeof *out);
  db_wcopy(out->owner, DB_OWNER_NAME_UNITS, owner);
  db_wcopy(out->table_name, DB_TABLE_NAME_UNITS, table);
  db_wcopy(out->column_name, DB_COLUMN_NAME_UNITS, column);
  // Tolerance for data without a coordinate reference; any given srid replaces it with 0.001.
  double tol = 5e-07;
  bool geodetic = false;
  if (srid == DB_SRID_NONE) {
    out->srid = -1;
  } else {
    out->srid = srid;
    tol = 0.001;
    geodetic = db_is_srid_geodetic(conn, srid) == 1;
  }
  // Geodetic data gets the whole globe in degrees, and the caller's extent is ignored.
  if (geodetic) {
    S_dim(&out->dims[0], u"X", -180, 180, tol);
    S_dim(&out->dims[1], u"Y", -90, 90, tol);
  } else {
    S_dim(&out->dims[0], u"X", extent[0], extent[2], tol);
    S_dim(&out->dims[1], u"Y", extent[1], extent[3], tol);
  }
  // Z and M take the next free place, so M is dimension 2 without Z and dimension 3 with it;
  // dim_count ends between 2 and 4.
  int n = 2;
  if (eflags & kZ) S_dim(&out->dims[n++], u"DEFAULT_3D", zm[0], zm[2], tol);
  if (eflags & kM) S_dim(&out->dims[n++], u"M", zm[1], zm[3], tol);
  out->dim_count = n;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Finds out by trial whether the index behind the query serves three dimensions. *coord_kind is
// read as well as written: a nonzero value from the caller is kept.
int db_sdo_get_query_sidx_properties(DB_ConnectionRecord *conn, const SE_WCHAR *sql,
                                     const SE_WCHAR *column, int32_t srid, int32_t *coord_kind,
                                     int32_t *index_dims) try {
  if (!conn || !sql || !column || !coord_kind || !index_dims) return SE_INVALID_POINTER;
  SE_WCHAR c[kName];
  // The caller's query stands as a subquery: one query or nothing runs.
  if (int rc = db_check_query(sql); rc != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
  if (db_quote_identifier(column, c, kName) != SE_SUCCESS) return SE_INVALID_PARAM_VALUE;
  // Schema that qualifies the spatial operator and types: the configured one when set, otherwise
  // MDSYS.
  const SE_WCHAR *md = SDO_ADMIN_USER_W[0] ? SDO_ADMIN_USER_W : u"MDSYS";
  std::u16string text = db_wformat(
      "select * from (%U) where %U.sdo_filter(%U, "
      "%U.sdo_geometry(:s1,:s2,null,%U.sdo_elem_info_array(:s3,:s4,"
      ":s5),%U.sdo_ordinate_array(:s6,:s7,:s8,:s9,:s10,:s11)),'querytype=window') = 'TRUE' ",
      sql, md, c, md, md, md);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 11;
  int rc = db_sda_prepare_stmt(&sda, text.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  // A three-dimensional optimised rectangle from (-180, -90, 0) to
  // (180, 90, 0).
  int32_t ints[5] = {3003, srid, 1, 1003, 3};
  double ordinates[6] = {-180.0, -90.0, 0.0, 180.0, 90.0, 0.0};
  // An srid below 1 is bound as NULL, so the window has no reference at all instead of one
  // numbered 0 or less.
  OCIInd srid_ind = srid < 1 ? -1 : 0;
  // Binds :s1 to :s5, the next loop :s6 to :s11; i == 1 is :s2, the srid, the one value that may
  // be NULL. OCI keeps the addresses, so both arrays must live until the execute. The first
  // failing bind stops both loops.
  for (int i = 0; rc == 0 && i < 5; i++) {
    char name[8];
    snprintf(name, sizeof name, ":s%d", i + 1);
    rc = db_sda_bind_by_name(&sda, name, &ints[i], 4, SQLT_INT, i == 1 ? &srid_ind : nullptr,
                             nullptr);
  }
  for (int i = 0; rc == 0 && i < 6; i++) {
    char name[8];
    snprintf(name, sizeof name, ":s%d", i + 6);
    rc = db_sda_bind_by_name(&sda, name, &ordinates[i], 8, SQLT_FLT, nullptr, nullptr);
  }
  if (rc == 0) rc = db_sda_execute_and_fetch(&sda, 1);
  constexpr int kIndexCannotServe = 29902;
  // Finding no row is as good as finding one: either way the filter ran with a three-dimensional
  // window.
  if (rc == 0 || rc == DB_ORA_NO_DATA) {
    *index_dims = 3;
    rc = SE_SUCCESS;
  } else if (db_sda_oci_error(&sda).code == kIndexCannotServe) {
    *index_dims = 2;
    rc = SE_SUCCESS;
  } else {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  // Freed only now, because the branches above still read the error held by the descriptor.
  db_sda_free(&sda);
  // Kind 2 stands for a geodetic srid and 4 for any other.
  if (srid > 0 && *coord_kind == 0) *coord_kind = db_is_srid_geodetic(conn, srid) == 1 ? 2 : 4;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// *srid goes in as the fallback and comes out as the result. *shape is written only when the gtype
// maps to a shape, so the caller should set it beforehand. cref may be null.
int db_sdo_get_query_properties(DB_ConnectionRecord *conn, const SE_WCHAR *sql,
                                const SE_WCHAR *column, int32_t *shape, int32_t *srid,
                                int32_t *coord_kind, int32_t *flags, int32_t *index_dims,
                                KvrCoordRefRecord *cref) try {
  if (!conn || !sql || !column || !shape || !srid || !coord_kind || !flags || !index_dims)
    return SE_INVALID_POINTER;
  SE_WCHAR c[kName];
  // The caller's query stands as a subquery: one query or nothing runs.
  if (int rc = db_check_query(sql); rc != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
  if (db_quote_identifier(column, c, kName) != SE_SUCCESS) return SE_INVALID_PARAM_VALUE;
  // Must be read before the outputs are reset below; anything under 1 means the caller gave no
  // srid.
  const int32_t default_srid = *srid >= 1 ? *srid : 0;
  *srid = DB_SRID_NONE;
  *coord_kind = 0;
  *flags = 0;
  *index_dims = 2;
  // Takes the first row that really holds a geometry, by point or by elements. The alias q is
  // required: Oracle resolves attributes of an object column only through a table alias.
  std::u16string text = db_wformat(
      "select q.%U.SDO_GTYPE, q.%U.SDO_SRID from (%U) q where q.%U.SDO_GTYPE is not null and "
      "(q.%U.SDO_POINT is not null or q.%U.SDO_ELEM_INFO is not null) and rownum = 1",
      c, c, sql, c, c, c);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 2;
  int32_t gtype = 0, s = 0;
  OCIInd ind[2] = {};
  int rc = db_sda_prepare_stmt(&sda, text.c_str());
  if (rc == 0) {
    rc = db_sda_define_by_pos(&sda, 1, &gtype, 4, SQLT_INT, &ind[0], nullptr, nullptr);
    if (rc == 0) rc = db_sda_define_by_pos(&sda, 2, &s, 4, SQLT_INT, &ind[1], nullptr, nullptr);
    if (rc > 0) {
      dberr(conn, db_sda_oci_error(&sda));
      rc = SE_DB_IO_ERROR;
    }
  }
  if (rc == 0) rc = db_sda_execute_and_fetch(&sda, 1);
  // Positive codes are taken as Oracle's, recorded on the connection and replaced; other statuses
  // pass through unchanged. No data is kept apart for the fallback below.
  if (rc != 0 && rc != DB_ORA_NO_DATA && rc > 0) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  if (rc == DB_ORA_NO_DATA) {
    // No geometry: the caller's srid, when it gave one, with its kind.
    if (default_srid == 0) return rc;
    *srid = default_srid;
    *coord_kind = db_is_srid_geodetic(conn, *srid) == 1 ? 2 : 4;
    // With no geometry to go by, a reference that cannot be fetched does not fail the call.
    if (cref) db_get_coordref_from_sdo_srid(conn, *srid, cref);
    return SE_SUCCESS;
  }
  if (rc != 0) return rc;
  // A NULL or zero srid in the data leaves DB_SRID_NONE, even when the caller supplied a fallback.
  if (ind[1] != -1 && s != 0) *srid = s;
  if (cref) rc = db_get_coordref_from_sdo_srid(conn, *srid, cref);
  if (*srid > 0) *coord_kind = db_is_srid_geodetic(conn, *srid) == 1 ? 2 : 4;
  *flags = db_sdo_gtype_dimension_flags(gtype);
  // Indexed by the last two digits of the gtype, so single and multi forms share a code: 3007 %
  // 100 = 7 gives 8, just as 2003 does. The -1 entries, for 0 and 4, leave *shape alone.
  static const int32_t kShape[8] = {-1, 1, 2, 8, -1, 1, 2, 8};
  const int32_t base = gtype % 100;
  if (base > 0 && base < 8 && kShape[base] > 0) *shape = kShape[base];
  // Whether the column's spatial index serves the third dimension.
  if (*flags != 0)
    db_sdo_get_query_sidx_properties(conn, sql, column, *srid, coord_kind, index_dims);
  // The index probe's status is not returned; when it fails, *index_dims keeps the 2 set above. A
  // failed reference lookup is returned, but only after the other outputs are filled.
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Decodes the thousands digit and the measure position: 2003 gives no flags, 3003 gives Z, 3303
// gives M and 4403 gives both. An exception also yields 0, which reads as two-dimensional.
int32_t db_sdo_gtype_dimension_flags(int32_t gtype) try {
  if (gtype > 4000) return kZ | kM;
  if (gtype < 3000 || gtype >= 4000) return 0;
  // A three-dimensional gtype whose third ordinate is the measure of a
  // point, line, polygon or their multi forms (LRS dimension 3).
  for (int32_t measured : {3301, 3302, 3303, 3305, 3306, 3307})
    if (gtype == measured) return kM;
  return kZ;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

// Fills the stream's own metadata, clearing what an earlier use left. Unlike the column record
// above, "no srid" is stored as 0 here, not as -1.
int db_sqltype_set_sdo_metadata(DB_StreamRecord *stream, int32_t srid, int32_t coord_kind,
                                int32_t eflags, int32_t index_dims, const double *extent,
                                const double *zm) try {
  if (!stream || !extent || !zm) return SE_INVALID_POINTER;
  DB_SdoGeomMetadata *md = &stream->sdo_metadata;
  memset(md, 0, sizeof *md);
  if (srid == DB_SRID_NONE) srid = 0;
  md->srid = srid;
  stream->sqltype.metadata_srid = srid;
  stream->sqltype.index_dims = index_dims;
  bool has_srid = srid != 0;
  double tol = has_srid ? 0.001 : 5e-07;
  // Kind 2 is the geodetic value db_sdo_get_query_properties reports; the extent is then ignored.
  if (coord_kind == 2) {
    S_dim(&md->dims[0], u"X", -180, 180, 0.001);
    S_dim(&md->dims[1], u"Y", -90, 90, 0.001);
  } else if (extent[0] > extent[2] || extent[1] > extent[3]) {
    // An extent inverted on either axis counts as empty, and both axes fall back to the full
    // positive range.
    S_dim(&md->dims[0], u"X", 0, kI, tol);
    S_dim(&md->dims[1], u"Y", 0, kI, tol);
  } else {
    S_dim(&md->dims[0], u"X", extent[0], extent[2], tol);
    S_dim(&md->dims[1], u"Y", extent[1], extent[3], tol);
  }
  int n = 2;
  // An inverted range collapses to 0..0, so the 9.999e35 to -9.999e35 pair that
  // db_sdo_get_default_extent writes for an absent dimension does not reach the metadata. Each
  // call takes the next dimension place, so Z must come before M.
  auto range = [&](const char16_t *name, double lo, double hi) {
    S_dim(&md->dims[n++], name, lo > hi ? 0 : lo, lo > hi ? 0 : hi, tol);
  };
  if (eflags & kZ) range(u"DEFAULT_3D", zm[0], zm[2]);
  if (eflags & kM) range(u"M", zm[1], zm[3]);
  md->dimension_count = n;
  stream->sqltype.metadata_preset = 1;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
