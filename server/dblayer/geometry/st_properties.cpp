// What an ST_GEOMETRY column or a query's one ST_GEOMETRY result column
// holds: the entity, ST srid and dimensions (z, measures) of its first
// value with points, and for a query the coordinate reference of that
// srid. The value is read whole on a stream of its own and its points
// decoded: they alone tell whether it has z values or measures (a value
// of a measured layer written from a shape without measures stores a
// measure range of 0). Registering and describing native columns (the
// table registry) use these.
//
// Invariants:
//   1. Names reach SQL through db_quote_identifier only; a query's text is
//      the caller's own statement and is read as a subquery.
//   2. The stream, its layer record, reference and decoded shape live for
//      one call and are released on every path.
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_guard.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "kvr_coordref.h"
#include "qel_status.h"
#include "st_internal.h"

namespace {

using namespace stgeom;

constexpr int32_t kZ = 0x10000, kM = 0x80000;
constexpr int32_t kShapeLayer = 0x4000000, kQueryLayer = 0x4400080;
constexpr int32_t kPointsBuffer = 64 * 1024;
constexpr size_t kName = DB_QUALIFIED_NAME_UNITS;

// One ST_GEOMETRY value read on a stream of its own, over a layer record
// of its own (id -1, srid -1, high precision).
class OneValue {
 public:
  OneValue() { memset(static_cast<void *>(&shape_), 0, sizeof shape_); }
  ~OneValue() {
    if (s_) {
      db_stgeom_stream_release(s_);
      s_->layer = nullptr;
      s_->feature = nullptr;
      DB_stream_free(s_);
      free(s_);
    }
    SES_comp_feature_free(&shape_);
    KvrCoordRefFree(layer_.coordref);
  }
  OneValue(const OneValue &) = delete;
  OneValue &operator=(const OneValue &) = delete;

  // Reads the first row of sql, whose one column is the value: 0 with the
  // outputs, DB_ORA_NO_DATA for no row, -51 recorded, -12, the prepare's
  // status, or the failure of reading or decoding the points.
  int read(DB_ConnectionRecord *conn, int32_t eflags, const std::u16string &sql, int32_t *entity,
           int32_t *srid, int32_t *flags) {
    int rc = S_open(conn, eflags);
    if (rc != 0) return rc;
    DB_SDA_DEF *sda = &s_->main_sda;
    sda->ndfn_cols = 1;
    rc = db_sda_prepare_stmt(sda, sql.c_str());
    if (rc == 0 && (rc = db_stgeom_define_udt_column(s_, sda, 1)) > 0) rc = record_failure(sda);
    if (rc == 0) rc = db_sda_execute_and_fetch(sda, 1);
    if (rc != 0) return rc;
    auto *o = static_cast<DB_StgeomObject *>(s_->st_state->objects[0]);
    auto *i = static_cast<DB_StgeomObjectInd *>(s_->st_state->object_inds[0]);
    int32_t e = 0, sr = DB_SRID_NONE;
    if (i->entity == 0) db_oci_NUMBER_to_int(conn, &o->entity, 1, &e);
    if (i->srid == 0) db_oci_NUMBER_to_int(conn, &o->srid, 1, &sr);
    *entity = e;
    *srid = sr;
    ub4 length = 0;
    if (i->points != 0 || db_oci_LOB_get_length(conn, o->points, &length) != 0 || length == 0) {
      // No points to decode (a nil value, or one made without them): its
      // own z and measure ranges answer.
      *flags = (i->minz == 0 ? kZ : 0) | (i->minm == 0 ? kM : 0);
      return SE_SUCCESS;
    }
    if ((rc = db_stgeom_get_points_by_udt_locator(s_, 0)) != 0) {
      conn->xerr = s_->extended_error;
      return rc;
    }
    SES_FEATURE_LAYER decode{eflags, layer_.coordref, nullptr};
    if ((rc = SES_feature_uncompress(1, &shape_, &decode)) != 0) return rc;
    *flags = (SES_comp_feature_has_3D(&shape_) ? kZ : 0) |
             (SES_comp_feature_has_measure(&shape_) ? kM : 0);
    return SE_SUCCESS;
  }

 private:
  int S_open(DB_ConnectionRecord *conn, int32_t eflags) {
    DB_StreamSettings settings{};
    settings.array_size = 1;
    settings.points_buffer_size = kPointsBuffer;
    int rc = DB_stream_init(&s_, conn, nullptr, &settings);
    if (rc != 0) return rc;
    rc = KvrCoordRefCreate(&layer_.coordref);
    if (rc == 0) rc = KvrCoordRefSetPrecision(layer_.coordref, KVR_PRECISION_HIGH);
    if (rc != 0) return SES_map_shape_error_to_qel(rc);
    layer_.coordref->srid = -1;
    layer_.layer_id = -1;
    layer_.eflags = eflags;
    s_->layer = &layer_;
    s_->storage_kind = DB_STORAGE_ST_GEOMETRY;
    s_->feature = &shape_;
    return db_stgeom_alloc_define_buffers(s_);
  }

  DB_StreamRecord *s_ = nullptr;
  SE_LayerRecord layer_{};
  COMPRESSED_FEATURE shape_;
};

}  // namespace

extern "C" {

int db_stgeom_get_shape_properties(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                   const SE_WCHAR *table, const SE_WCHAR *column, int32_t *entity,
                                   int32_t *srid, int32_t *flags) try {
  if (!conn || !entity || !srid || !flags) return SE_INVALID_POINTER;
  *flags = 0;
  SE_WCHAR o[kName], t[kName], c[kName];
  if (!owner || !table || !column || db_quote_identifier(owner, o, kName) != SE_SUCCESS ||
      db_quote_identifier(table, t, kName) != SE_SUCCESS ||
      db_quote_identifier(column, c, kName) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  OneValue value;
  return value.read(conn, kShapeLayer,
                    db_wformat("select x.%U from %U.%U x where x.%U is not null and x.%U.numpts "
                               "> 0 and x.%U.points is not null and rownum = 1",
                               c, o, t, c, c, c),
                    entity, srid, flags);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stgeom_get_query_properties(DB_ConnectionRecord *conn, const SE_WCHAR *sql,
                                   const SE_WCHAR *column, int32_t *entity, int32_t *srid,
                                   int32_t *flags, KvrCoordRefRecord *cref) try {
  if (!conn || !sql || !column || !entity || !srid || !flags) return SE_INVALID_POINTER;
  *flags = 0;
  SE_WCHAR c[kName];
  // The caller's query stands as a subquery: one query or nothing runs.
  if (int rc = db_check_query(sql); rc != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
  if (db_quote_identifier(column, c, kName) != SE_SUCCESS) return SE_INVALID_PARAM_VALUE;
  OneValue value;
  int rc = value.read(
      conn, kQueryLayer,
      db_wformat("select q.%U from (%U) q where q.%U is not null and rownum = 1", c, sql, c),
      entity, srid, flags);
  if (rc == SE_SUCCESS && cref) db_get_coordref_from_st_srid(conn, *srid, cref);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
