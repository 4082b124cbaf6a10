// Coordinate references of SDO_GEOMETRY layers: Oracle's coordinate-system
// text of an srid (MDSYS.CS_SRS), the srid of a text, the test that a code
// is an Oracle coordinate system; the validation of an SDO srid against a
// layer's own reference (changing or creating the layer's spatial
// reference when they differ) and the derivation of false origins and
// units from a column's DIMINFO.
//
// Invariants:
//   1. Oracle lacking or not expressing an srid never fails a validation:
//      the layer keeps its own projection and the srid to use is 0.
//   2. Every srid and text reaches the SQL as a bind.
//   3. Derived units are at least 1; units whose integer part does not end
//      in 0 are cut down to the nearest whole number that does; units no
//      double holds answer -33.
#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "kro.h"
#include "kvr_coordref.h"
#include "qel_convert.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {
constexpr double kIntMax = 2147483647.0;
constexpr int kTextBytes = 4092;
constexpr int32_t kRefreshCache = 0x20;
constexpr int32_t kHighPrecision = 0x80;
constexpr int32_t kHasZ = 0x10000;
constexpr int32_t kHasM = 0x80000;

// The parsed systems of a validation, released on every exit.
struct Systems {
  kro_coordsys oracle = nullptr, layer = nullptr;
  ~Systems() {
    kro_coordsys_del(oracle);
    kro_coordsys_del(layer);
  }
};

// One bind and one define of a one-row select.
struct OneValue {
  const char *name;
  void *value;
  sb4 size;
  ub2 type;
};

// Runs a one-row select with one bind and one defined column (ind may be
// null): 0, kNoData, the prepare's status as it came, or -51 for any later
// failure. With a bind_message a bind or define failure is logged with it
// and recorded on the connection, as the statement layer records a failed
// execute; without one (the srid look-ups, whose failure only tells their
// caller to go on without the database's answer) no failure is recorded
// anywhere.
int S_select_one(DB_ConnectionRecord *conn, const char16_t *sql, const OneValue &bind,
                 const OneValue &define, sb2 *ind, const char *bind_message) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, reinterpret_cast<const SE_WCHAR *>(sql));
  if (rc == SE_SUCCESS && (db_sda_bind_by_name(&sda, bind.name, bind.value, bind.size, bind.type,
                                               nullptr, nullptr) != 0 ||
                           db_sda_define_by_pos(&sda, 1, define.value, define.size, define.type,
                                                ind, nullptr, nullptr) != 0)) {
    ErrorVector ev = db_sda_oci_error(&sda);
    if (bind_message) {
      SES_print_qelerr(db_conn_log(conn), 0, bind_message, ev.code);
      dberr(conn, ev);
    }
    rc = SE_DB_IO_ERROR;
  } else if (rc == SE_SUCCESS) {
    rc = bind_message ? db_sda_execute_and_fetch(&sda, 1) : db_sda_execute_and_fetch_quiet(&sda, 1);
    if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) rc = SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  return rc;
}

// The layer's spatial reference rewritten for the Oracle system (step 4 of
// the validation): authority by release, authority srid, and the text.
int S_sref_for_oracle(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, int32_t srid,
                      kro_coordsys oracle, SE_SpatialRefRecord *sr) {
  int rc = DB_spatial_ref_get_info(conn, layer->coordref->srid, sr);
  if (rc != SE_SUCCESS) return rc;
  int32_t release = 0;
  if ((rc = db_get_dbms_release(conn, &release)) != SE_SUCCESS) return rc;
  const char *auth = release == 7    ? "ORACLE816"
                     : release == 8  ? "ORACLE817"
                     : release == 10 ? "ORACLE900"
                                     : "ORACLE000";
  SES_WCharsFromAChars(sr->auth_name, auth, -1);
  sr->auth_srid = srid;
  const char *own = layer->coordref->description;
  std::vector<char> text(KVR_DESCRIPTION_SIZE, 0);
  if (!own || !*own || strcasecmp(own, "UNKNOWN") == 0)
    kro_coordsys_to_string(oracle, text.data(), text.size());
  else
    snprintf(text.data(), text.size(), "%s", own);
  KvrCoordRefRecord *cr = sr->coordref;
  if (!cr) return SE_SUCCESS;
  if (!cr->description) {
    cr->description = static_cast<char *>(calloc(1, KVR_DESCRIPTION_SIZE));
    if (!cr->description) return SE_OUT_OF_MEMORY;
  }
  snprintf(cr->description, KVR_DESCRIPTION_SIZE, "%s", text.data());
  return SE_SUCCESS;
}

// Step 5: change the spatial reference in place, or move the layer to a
// new one when others share it and cannot follow.
int S_apply(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, SE_SpatialRefRecord *sr) {
  int32_t users = 0;
  int rc = db_sref_count_active_layers(conn, sr->srid, &users);
  if (rc != SE_SUCCESS) return rc;
  if (users == 1) return DB_spatial_ref_alter(conn, sr);
  if (users < 1) return SE_SUCCESS;
  int32_t shareable = 0;
  rc = db_check_shared_srid_conditions(conn, layer, sr, users, &shareable);
  if (rc != SE_SUCCESS || shareable) return rc;
  rc = DB_spatial_ref_create(conn, sr);
  if (rc != SE_SUCCESS && rc != SE_SPATIALREF_EXISTS) return rc;
  return db_update_layer_srid(conn, layer->layer_id, sr->srid);
}

// Units of one axis whose tolerance must be resolvable (steps 3 and 4 of
// the derivation); 0 when no divisor 6..1 of the range gives units whose
// smallest step is finer than the tolerance.
double S_units_for_tolerance(double range, double tolerance, int first) {
  for (int n = first; n >= 1; n--) {
    double units = kIntMax / (range * n);
    if (units * tolerance >= 1.0) return units;
  }
  return 0.0;
}

// Units at least 1 for a range: n from 5 down to 1, then the range cut to
// three quarters and again.
double S_units_at_least_one(double range) {
  if (!(range > 0.0) || !std::isfinite(range)) return 1.0;
  for (;;) {
    for (int n = 5; n >= 1; n--) {
      double units = kIntMax / (range * n);
      if (units >= 1.0) return units;
    }
    range *= 0.75;
  }
}

// Units whose integer part does not end in 0 lose its last digit and the
// fraction; 0 becomes 1. The digit is taken of the double itself: units
// of a range below about 4e-11 are past what a 64-bit integer holds.
double S_round_units(double units) {
  const double whole = std::floor(units), digit = std::fmod(whole, 10.0);
  if (std::isfinite(units) && digit != 0.0) units = whole - digit;
  return units <= 0.0 ? 1.0 : units;
}

// z or m units from one DIMINFO entry (step 3 of the derivation).
double S_axis_units(const DB_SdoDimension &d, double xy_range) {
  double r = d.upper_bound - d.lower_bound, t = d.tolerance;
  double units = r > 0.0 ? kIntMax / (r * 6) : 0.0;
  if (!(units * t >= 1.0)) units = xy_range > 0.0 ? S_units_for_tolerance(xy_range, t, 5) : 0.0;
  if (units <= 0.0) units = S_units_at_least_one(r);
  return S_round_units(units);
}

}  // namespace

extern "C" {

int db_sqltype_select_cs_srs_text(DB_ConnectionRecord *conn, int32_t srid, char *text,
                                  size_t size) try {
  if (!conn || !text || size == 0) return SE_INVALID_POINTER;
  text[0] = 0;
  std::vector<SE_WCHAR> wkt(kTextBytes / 2 + 1, 0);
  sb2 ind = 0;
  int rc = S_select_one(conn, u"SELECT wktext from MDSYS.CS_SRS WHERE srid = :id",
                        {":id", &srid, 4, SQLT_INT}, {nullptr, wkt.data(), kTextBytes, SQLT_STR},
                        &ind, "S_sqltype_select_spatial_ref_text Bind Error (%d)\n");
  if (rc == DB_ORA_NO_DATA) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "db_sqltype_select_cs_srs_text::Spatial Ref(%d) not found.\n", srid);
    return SE_SPATIALREF_NOEXIST;
  }
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "db_sqltype_select_cs_srs_text::Execute/Fetch error(%d)\n", rc);
    return rc;
  }
  if (ind != -1 && wkt[0]) SES_ACharsFromWChars_n(text, size, wkt.data(), -1);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sdo_select_cs_srid_by_srtext(DB_ConnectionRecord *conn, const char *srtext,
                                    int32_t *srid) try {
  if (!conn || !srtext || !srid) return SE_INVALID_POINTER;
  *srid = SE_SDO_GEOMETRY_NULL;
  std::vector<SE_WCHAR> text(strlen(srtext) + 1, 0);
  SES_WCharsFromAChars(text.data(), srtext, -1);
  int32_t found = 0;
  int rc = S_select_one(conn, u"SELECT srid from MDSYS.CS_SRS WHERE wktext = :srtext",
                        {":srtext", text.data(), sb4(text.size() * sizeof(SE_WCHAR)), SQLT_STR},
                        {nullptr, &found, 4, SQLT_INT}, nullptr, nullptr);
  if (rc == DB_ORA_NO_DATA) return SE_NO_AUTHORITY_SRID;
  if (rc != SE_SUCCESS) return rc;
  *srid = found;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sdo_coordef_sys_verify_srid(DB_ConnectionRecord *conn, int32_t srid) try {
  if (!conn) return SE_INVALID_POINTER;
  int32_t one = 0;
  int rc =
      S_select_one(conn, u"select 1 from MDSYS.SDO_COORD_REF_SYSTEM where srid = :srid",
                   {":srid", &srid, 4, SQLT_INT}, {nullptr, &one, 4, SQLT_INT}, nullptr, nullptr);
  return rc == DB_ORA_NO_DATA ? SE_SPATIALREF_NOEXIST : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sqltype_validate_spatial_ref_text(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                         int32_t srid, int32_t *out) try {
  if (!conn || !layer || !layer->coordref || !out) return SE_INVALID_POINTER;
  std::vector<char> text(kTextBytes + 1, 0);
  int rc = db_sqltype_select_cs_srs_text(conn, srid, text.data(), text.size());
  if (rc == SE_SPATIALREF_NOEXIST) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "db_sqltype_validate_spatial_ref_text::DBTune SDO_SRID (%d) does not exits "
                     "in mdsys.CS_SRS\nUsing input projection...\n",
                     srid);
    *out = 0;
    return SE_SUCCESS;
  }
  if (rc != SE_SUCCESS) return rc;
  Systems cs;
  cs.oracle = kro_coordsys_from_string(text.data());
  if (!cs.oracle) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "db_sqltype_validate_spatial_ref_text::DBTune SDO_SRID (%d) cannot be "
                     "validated (kro_coordsys_from_string)\nUsing input projection...\n",
                     srid);
    *out = 0;
    return SE_SUCCESS;
  }
  *out = srid;
  const char *own = layer->coordref->description;
  cs.layer = own && *own ? kro_coordsys_from_string(own) : nullptr;
  if (cs.layer && kro_coordsys_eq(cs.oracle, cs.layer)) return SE_SUCCESS;
  SE_SpatialRefRecord sr{};
  rc = S_sref_for_oracle(conn, layer, srid, cs.oracle, &sr);
  if (rc == SE_SUCCESS) rc = S_apply(conn, layer, &sr);
  KvrCoordRefFree(sr.coordref);
  if (rc != SE_SUCCESS) return rc;
  *out = srid;
  if (layer->eflags & kRefreshCache)
    return db_layer_cache_refresh(conn, nullptr, layer->layer_id, 0);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sqltype_set_layer_coordref(DB_ConnectionRecord *conn, DB_SdoGeomMetadataRecord *md,
                                  SE_LayerRecord *layer) try {
  if (!conn || !md || !layer) return SE_INVALID_POINTER;
  if (md->dim_count < 2) return SE_NO_SDO_METADATA;
  DB_SdoDimension x = md->dims[0], y = md->dims[1];
  layer->minx = x.lower_bound, layer->maxx = x.upper_bound;
  layer->miny = y.lower_bound, layer->maxy = y.upper_bound;
  KvrCoordRefRecord *cr = layer->coordref;
  if (!cr) return SE_SUCCESS;
  cr->falsex = x.lower_bound, cr->falsey = y.lower_bound;
  cr->falsez = cr->falsem = 0.0;
  cr->zunits = cr->munits = 1.0;
  if (!(layer->eflags & kHighPrecision)) cr->precision = 0;
  if (!cr->description) {
    cr->description = static_cast<char *>(calloc(1, KVR_DESCRIPTION_SIZE));
    if (!cr->description) return SE_OUT_OF_MEMORY;
    snprintf(cr->description, KVR_DESCRIPTION_SIZE, "UNKNOWN");
  }
  double range = std::max(x.upper_bound - x.lower_bound, y.upper_bound - y.lower_bound);
  double tolerance = x.tolerance < y.tolerance ? x.tolerance : y.tolerance;
  if (tolerance <= 0.0) tolerance = 0.0005;
  if (md->dim_count > 2) {
    int next = 2;
    if (layer->eflags & kHasZ) {
      cr->falsez = md->dims[next].lower_bound;
      cr->zunits = S_axis_units(md->dims[next], range);
      next++;
    }
    if ((layer->eflags & kHasM) && next < md->dim_count) {
      cr->falsem = md->dims[next].lower_bound;
      cr->munits = S_axis_units(md->dims[next], range);
    }
  }
  double xyunits = range > 0.0 ? S_units_for_tolerance(range, tolerance, 6) : 0.0;
  if (xyunits <= 0.0) {
    // DIMINFO too coarse for its tolerance: the column's real extent.
    SE_LayerRecord probe = *layer;
    SES_wstrcpy(probe.owner, md->owner);
    SES_wstrcpy(probe.table_name, md->table_name);
    SES_wstrcpy(probe.spatial_column, md->column_name);
    // Empty until the column's values give it (the read leaves it so).
    KvrShapeEnvelope extent{9.223372036854776e18, 9.223372036854776e18, 0.0, 0.0};
    double minz = 0.0, maxz = 0.0;
    int rc = db_sqltype_get_extent(conn, &probe, nullptr, &extent, &minz, &maxz);
    if (rc != SE_SUCCESS) return rc;
    const double envelope[4] = {extent.minx, extent.miny, extent.maxx, extent.maxy};
    SES_print_qelerr(db_conn_log(conn), 1,
                     "\n(AUTOREG) Setting Oracle Spatial Layer Coordinate Reference\nExtetnt "
                     "retrieved for %U.%U.%U to calculate coordref.\nExtent: XY min(%lf,%lf) XY "
                     "max(%lf,%lf)\n",
                     md->owner, md->table_name, md->column_name, envelope[0], envelope[1],
                     envelope[2], envelope[3]);
    double xr = envelope[2] - envelope[0], yr = envelope[3] - envelope[1];
    if (xr < 0.0 && yr < 0.0) {
      // An empty column: its DIMINFO keeps the bounds it has.
      cr->falsex = cr->falsey = 0.0;
      xyunits = 1.0;
    } else {
      md->dims[0].lower_bound = envelope[0], md->dims[0].upper_bound = envelope[2];
      md->dims[1].lower_bound = envelope[1], md->dims[1].upper_bound = envelope[3];
      layer->minx = cr->falsex = envelope[0];
      layer->miny = cr->falsey = envelope[1];
      layer->maxx = envelope[2], layer->maxy = envelope[3];
      xyunits = S_units_at_least_one(std::max(xr, yr));
    }
  }
  cr->xyunits = S_round_units(xyunits);
  if (!cr->description[0]) snprintf(cr->description, KVR_DESCRIPTION_SIZE, "UNKNOWN");
  // A range so small that no double holds its units (a denormal one).
  if (!std::isfinite(cr->xyunits) || !std::isfinite(cr->zunits) || !std::isfinite(cr->munits))
    return SE_INVALID_COORDREF;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
