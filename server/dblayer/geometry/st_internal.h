/* st_internal.h -- what the ST_GEOMETRY modules (st_*.cpp) share and no
 * other subsystem sees: the per-stream write and fetch state, the PL/SQL
 * block runner of the type schema's packages and the conversions of the
 * value format.
 */
#ifndef ST_INTERNAL_H
#define ST_INTERNAL_H

#include <string>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_instance.h"
#include "db_st_geometry.h"
#include "qel_feature.h"
#include "qel_string.h"
#include "ses_shape_error_map.h"

/* One buffered row of a feature-table layer (QELBINARY, QELLOB, OGCWKB):
 * the F row's values in plane units and where its points lie in the
 * state's points buffer. */
struct DB_FeatureRowImage {
  int32_t fid = 0, numofpts = 0;
  int16_t entity = 0, measure_ind = -1;
  double values[8] = {}; /* eminx, eminy, emaxx, emaxy, eminz, emaxz, min_measure, max_measure */
  double area = 0, len = 0;
  SE_WCHAR anno[SE_ANNO_TEXT_UNITS] = {};
  int32_t points_offset = 0, points_size = 0;
};

/* The ST_GEOMETRY state of one stream, made on first use and freed by the
 * stream's close (db_stgeom_stream_release).
 * Invariants between flushes:
 *   1. bytes_used + space_left == points_size;
 *   2. an oversized shape is staged only as row 0 of a batch, and while one
 *      is staged no other row is;
 *   3. the batch envelope covers every staged shape that is not nil. */
struct DB_StgeomStreamState {
  int32_t rows = 0; /* n, the stream's array size */
  /* Write side. */
  DB_StgeomAttrRecord bind{};
  std::vector<double> bind_doubles;
  std::vector<int32_t> bind_ints;
  std::vector<int16_t> bind_shorts;
  std::vector<unsigned char> points; /* staged points, one row after another */
  std::vector<uint32_t> points_offsets;
  int32_t points_size = 0, space_left = 0, bytes_used = 0, largest = 0;
  int32_t rows_buffered = 0, rows_staged = 0;
  const unsigned char *oversized = nullptr;
  int32_t oversized_size = 0;
  int64_t batch_env[4] = {2147483647, 2147483647, 0, 0};
  int32_t cached_layer_id = 0, cached_srid = 0;
  /* NULL shapes of an array insert, set to NULL after the execute. */
  int16_t null_count = 0;
  std::vector<int32_t> null_ids;
  std::vector<char> null_rowids; /* DB_ST_ROWID_BYTES per row */
  int32_t update_kind = 0;       /* 1 base table, 2 adds table, 3 where column, 4 ROWID */
  std::u16string where_column;
  DB_SDA_DEF null_sda{};
  bool null_prepared = false;
  bool null_by_state = false;      /* the adds table's update names the stream's state too */
  int32_t rowid_column_index = -1; /* the registration's row-id column among the stream's */
  bool rowid_column_asked = false; /* the host was asked for it since the set-up */
  int32_t no_auto_lock = 0, flush_pending = 0;
  int32_t pending_attributes = 0; /* features flushed ahead of the attribute rows */
  int32_t max_rows = 0;           /* rows per flush of the buffered inserts */
  /* The filter shape of a query stream whose filter binds the whole value:
   * a private copy of its points, written into a temporary LOB at bind. */
  std::vector<unsigned char> filter_points;
  OCILobLocator *filter_locator = nullptr;
  /* Unregistered inserts: each staged row's points, written after the
   * execute into the locator the INSERT returns for the row
   * (":points_out"), and the out-bind callback's slots, one per row. */
  bool points_returned = false;
  std::vector<std::vector<unsigned char>> returned_points;
  std::vector<OCILobLocator *> returned_locators;
  std::vector<ub4> returned_lens;
  std::vector<sb2> returned_inds, in_inds;
  std::vector<ub2> returned_rcodes;
  int32_t returned_count = 0; /* rows whose locator came back */
  /* Buffered inserts of a feature-table layer: the rows, the single-row
   * image the INSERT is bound to, and the oversized shape's own copy (the
   * host may reuse its feature before the flush). */
  std::vector<DB_FeatureRowImage> feature_rows;
  DB_FeatureRowImage feature_image{};
  int16_t image_points_ind = 0;
  std::vector<unsigned char> oversized_copy;
  /* The buffered features' grid rows past the arrays' room, written with
   * the arrays' at the flush (seven values a row). */
  std::vector<int64_t> grid_rest;
  /* Fetch side. */
  bool object_form = false;
  DB_StgeomAttrRecord define{};
  std::vector<double> define_doubles;
  std::vector<int32_t> define_ints;
  std::vector<int16_t> define_shorts;
  std::vector<char> define_rowids;
  std::vector<unsigned char> fetch_points; /* points_row_size per row */
  int32_t points_row_size = 0;
  std::vector<int16_t> points_ind;
  std::vector<uint16_t> points_len, points_rc;
  OCIType *tdo = nullptr;
  std::vector<void *> objects, object_inds;
  std::vector<unsigned char> scratch;
  /* The LOB array read of a fetched batch of objects. */
  std::vector<OCILobLocator *> batch_locators;
  std::vector<std::vector<unsigned char>> batch_buffers;
  std::vector<oraub8> batch_amounts, batch_offsets, batch_lengths;
  std::vector<int64_t> batch_sizes;
  int32_t batch_rows = 0, rows_seen = 0;
  /* Whole points read again after a truncated inline fetch: one buffer,
   * or with a spatial search one per row of the batch. */
  std::vector<unsigned char> full_points;
  std::vector<std::vector<unsigned char>> row_full_points;
  DB_StgeomValue value{};
};

namespace stgeom {

/* The per-row QEL.ST_GEOMETRY instances of the state's rows, made once
 * (freed with the state); 0, -51 when the type cannot be described (its
 * error recorded), or the object layer's status. */
int objects_of(DB_StreamRecord *s, DB_StgeomStreamState *st);

/* The state of the stream, made when missing; null when memory runs out. */
DB_StgeomStreamState *state_of(DB_StreamRecord *s);

/* Runs a type-schema block ending in ":sql_code" and ":error_string".
 * binds run after the prepare with the descriptor; it returns 0 or an
 * Oracle error number. Result: 0; the bind, prepare or execute failure
 * (-51 with the error recorded); or the block's code mapped by `direct`:
 * true: -51 with the code as Oracle error number and the error string as
 * message; false: code + 20000 for -20998..-20001 (Oracle error 0), else
 * -51, with `message` as message and the error string as SQL text. */
template <class Binds>
int run_block(DB_ConnectionRecord *conn, const std::u16string &sql, int nbinds, Binds binds,
              bool direct, const std::u16string &message);

int block_status(DB_ConnectionRecord *conn, int32_t code, const SE_WCHAR *error_string, bool direct,
                 const std::u16string &message);

/* Records a statement's failure on the connection; -51. */
int record_failure(DB_SDA_DEF *sda);

/* The ST srid of the stream's layer, cached per stream and layer: its
 * auth srid (db_stgeom_get_auth_srid); with `unregistered`, for a layer of
 * id -1 of a stream in unregistered insert or DML mode, the srid of its
 * reference, else of its catalogued column (then written into the
 * reference). 0 or the lookup's failure. */
int layer_srid(DB_StreamRecord *s, DB_StgeomStreamState *st, bool unregistered, int32_t *srid);

/* Widens the envelope of the batch being buffered (system units) by the
 * feature's. */
void widen_batch_env(DB_StgeomStreamState *st, const COMPRESSED_FEATURE *f);

/* Calls this module's auto-lock function (db_stgeom_set_auto_lock_func)
 * with the envelope, unless none is set or the stream suppresses it; its
 * status, else 0. */
int auto_lock(DB_StreamRecord *s, const int64_t *env, int32_t lock);

/* Empty-shape entity code of a layer (eflags). */
int16_t empty_entity(int32_t eflags);

/* Plane area and length of a feature as the value stores them, after its
 * points buffer is checked: -31 for a buffer that does not decode, whose
 * entity, point count or envelope differs from the feature's, or a
 * non-finite area or length; -12; a shape-library failure. */
int feature_area_len(const SE_LayerRecord *layer, COMPRESSED_FEATURE *f, double *area, double *len);

}  // namespace stgeom

template <class Binds>
int stgeom::run_block(DB_ConnectionRecord *conn, const std::u16string &sql, int nbinds, Binds binds,
                      bool direct, const std::u16string &message) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = nbinds + 2;
  DB_PackageOutcome outcome;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc > 0) rc = record_failure(&sda);
  if (rc == 0)
    rc = db_package_execute(
        &sda, [](DB_SDA_DEF *s, void *c) { return (*static_cast<Binds *>(c))(s); }, &binds,
        DB_EXEC_PLAIN, &outcome);
  db_sda_free(&sda);
  if (rc != 0) return rc;
  return outcome.sql_code == 0
             ? 0
             : block_status(conn, outcome.sql_code, outcome.error_string, direct, message);
}

#endif /* ST_INTERNAL_H */
