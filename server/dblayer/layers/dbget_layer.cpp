// The LAYERS reader: one layer's row of LAYERS joined with its spatial
// references, read into the host's layer record with its coordinate
// references; in a schema without the repository, the catalogue's
// SDO_GEOMETRY and ST_GEOMETRY columns read as layers. Also the host
// callbacks the layer modules reach through the connection. The layer
// cache that keeps the records read here is its own module.
//
// Invariants:
//   1. Names reach the statement only as binds; the texts spliced in are
//      the schema owner's table names.
//   2. A single read uses a statement of its own, freed before it returns.
//   3. With to_cache clear the caller's record keeps its coordinate
//      reference pointers and their text buffers; only values are copied.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "db_access.h"
#include "db_guard.h"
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
#include "ses_shape_error_map.h"

// Runs SELECTs over the layer tables, or over the column catalogue, and turns the rows into layer
// records along three paths. db_layer_get_info fetches one row into a stack Scratch, applies the
// null rules and hands the result to the cache or the caller. db_layer_next loads a whole list
// with its privileges into conn->layer_list when given a statement, then hands out one record a
// call until the list is freed. db_construct_layers_cache_rows uses the same array defines and row
// copy to put the layers a stream refers to into the cache. All three depend on this select list
// and S_define_columns having the same column order.
const char *const DB_LAYERS_SELECT_LIST =
    "SELECT layer_id, ly.description, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, minz, minm, "
    "maxz, maxm, eflags, "
    "layer_mask, database_name, table_name, owner, spatial_column, cdate, layer_config, "
    "optimal_array_size, "
    "stats_date, minimum_id, base_layer_id, sr.falsex, sr.falsey, sr.xyunits, sr.falsez,sr.zunits, "
    "sr.falsem, "
    "sr.munits, sr.srtext, ly.srid,sr.object_flags,sr.xycluster_tol, sr.zcluster_tol, "
    "sr.mcluster_tol,sr2.falsex, "
    "sr2.falsey, sr2.xyunits, sr2.falsez,sr2.zunits, sr2.falsem, sr2.munits, "
    "ly.secondary_srid,sr2.object_flags";

namespace {

// Size of the coordinate reference text buffers. The copies below are bounded by this constant and
// not by the target, so a description buffer passed in by a caller must hold at least 1024 bytes.
constexpr int kTextBytes = 1024;
const SE_WCHAR kSdoType[] = u"SDO_GEOMETRY";
const SE_WCHAR kSdoOwner[] = u"MDSYS";

// The twelve indicators of the nullable columns.
enum Indicator {
  // These values index a flat array for a single read and the first dimension of
  // ListBatch::indicators for a batch, so their order is free but I_COUNT must stay last.
  I_DESCRIPTION,
  I_DATABASE,
  I_CONFIG,
  I_ARRAY_SIZE,
  I_STATS_DATE,
  I_MINIMUM_ID,
  // One indicator serves both minz and maxz, and I_M likewise both minm and maxm, so each pair is
  // treated as null together.
  I_Z,
  I_M,
  I_XY_TOL,
  I_Z_TOL,
  I_M_TOL,
  // Shared by the secondary columns at positions 39 to 47. The outer join gives nulls there when a
  // layer has no matching secondary reference.
  I_SECONDARY,
  I_COUNT
};

// One output column of a statement. Sizes are in bytes, so a size of 64 on a wide text field means
// 32 two-byte units including the terminator.
struct Define {
  void *value;
  sb4 size;
  ub2 type;
  int indicator; /* -1: none */
};

// The position of a column is its index in the array plus one, so the array order is the contract
// with the statement text. Stops at the first define that fails and returns its code.
int S_define_all(DB_SDA_DEF *sda, const Define *defines, int n, sb2 *ind, ub4 skip,
                 int ind_stride) {
  for (int i = 0; i < n; i++) {
    const Define &d = defines[i];
    // In a batch the stride is the row capacity: I_CONFIG is 2, so with stride 100 its indicators
    // begin at ind + 200, which is indicators[2][0]. A single read uses stride 1 and gets ind + 2.
    sb2 *indp = d.indicator >= 0 ? ind + d.indicator * ind_stride : nullptr;
    ub4 pos = static_cast<ub4>(i + 1);
    // A non-zero skip defines the first element of an array of rows and gives the distance in
    // bytes to the same field of the next row.
    int rc = skip ? db_sda_define_array_by_pos(sda, pos, d.value, d.size, d.type, indp, nullptr,
                                               skip, nullptr)
                  : db_sda_define_by_pos(sda, pos, d.value, d.size, d.type, indp, nullptr, nullptr);
    if (rc != 0) return rc;
  }
  return 0;
}

// Positions 1 to 47 of the select list into the record, its two
// coordinate references and the key's text buffer.
// With skip 0 one row; otherwise arrays of rows skip bytes apart, with
// indicator k at ind + k * ind_stride.
int S_define_columns(DB_SDA_DEF *sda, SE_LayerRecord *r, KvrCoordRefRecord *p, KvrCoordRefRecord *s,
                     DB_LayerKey *key, sb2 *ind, ub4 skip, int ind_stride) {
  // Entry by entry this follows DB_LAYERS_SELECT_LIST: layer_id is position 1, srtext position 33,
  // the secondary object_flags position 47. A column added to one must be added at the same place
  // in the other, and the count 47 changed wherever it is used.
  const Define defines[47] = {{&r->layer_id, 4, SQLT_INT, -1},
                              {r->description, 128, SQLT_STR, I_DESCRIPTION},
                              {&r->gsize1, 8, SQLT_FLT, -1},
                              {&r->gsize2, 8, SQLT_FLT, -1},
                              {&r->gsize3, 8, SQLT_FLT, -1},
                              {&r->minx, 8, SQLT_FLT, -1},
                              {&r->miny, 8, SQLT_FLT, -1},
                              {&r->maxx, 8, SQLT_FLT, -1},
                              {&r->maxy, 8, SQLT_FLT, -1},
                              {&r->minz, 8, SQLT_FLT, I_Z},
                              {&r->minm, 8, SQLT_FLT, I_M},
                              {&r->maxz, 8, SQLT_FLT, I_Z},
                              {&r->maxm, 8, SQLT_FLT, I_M},
                              {&r->eflags, 4, SQLT_INT, -1},
                              {&r->layer_mask, 4, SQLT_INT, -1},
                              {r->database_name, 64, SQLT_STR, I_DATABASE},
                              {r->table_name, 320, SQLT_STR, -1},
                              {r->owner, 64, SQLT_STR, -1},
                              {r->spatial_column, 64, SQLT_STR, -1},
                              {&r->cdate, 4, SQLT_INT, -1},
                              {r->layer_config, 64, SQLT_STR, I_CONFIG},
                              {&r->optimal_array_size, 4, SQLT_INT, I_ARRAY_SIZE},
                              {&r->stats_date, 4, SQLT_INT, I_STATS_DATE},
                              {&r->minimum_id, 4, SQLT_INT, I_MINIMUM_ID},
                              {&r->base_layer_id, 4, SQLT_INT, -1},
                              {&p->falsex, 8, SQLT_FLT, -1},
                              {&p->falsey, 8, SQLT_FLT, -1},
                              {&p->xyunits, 8, SQLT_FLT, -1},
                              {&p->falsez, 8, SQLT_FLT, -1},
                              {&p->zunits, 8, SQLT_FLT, -1},
                              {&p->falsem, 8, SQLT_FLT, -1},
                              {&p->munits, 8, SQLT_FLT, -1},
                              {key->srtext, 2048, SQLT_STR, -1},
                              {&p->srid, 4, SQLT_INT, -1},
                              {&p->object_flags, 4, SQLT_INT, -1},
                              {&p->xycluster_tol, 8, SQLT_FLT, I_XY_TOL},
                              {&p->zcluster_tol, 8, SQLT_FLT, I_Z_TOL},
                              {&p->mcluster_tol, 8, SQLT_FLT, I_M_TOL},
                              {&s->falsex, 8, SQLT_FLT, I_SECONDARY},
                              {&s->falsey, 8, SQLT_FLT, I_SECONDARY},
                              {&s->xyunits, 8, SQLT_FLT, I_SECONDARY},
                              {&s->falsez, 8, SQLT_FLT, I_SECONDARY},
                              {&s->zunits, 8, SQLT_FLT, I_SECONDARY},
                              {&s->falsem, 8, SQLT_FLT, I_SECONDARY},
                              {&s->munits, 8, SQLT_FLT, I_SECONDARY},
                              {&s->srid, 4, SQLT_INT, I_SECONDARY},
                              {&s->object_flags, 4, SQLT_INT, I_SECONDARY}};
  return S_define_all(sda, defines, 47, ind, skip, ind_stride);
}

// The five catalogue columns of the schema without a repository.
int S_define_catalogue(DB_SDA_DEF *sda, SE_LayerRecord *r, DB_LayerKey *key, ub4 skip) {
  // Same order as the select list in S_catalogue_text. No indicators are kept here. The data type
  // and its owner go into the key because S_catalogue_defaults later needs them to choose the
  // storage flag.
  const Define defines[5] = {{r->owner, 64, SQLT_STR, -1},
                             {r->table_name, 320, SQLT_STR, -1},
                             {r->spatial_column, 64, SQLT_STR, -1},
                             {key->data_type, 320, SQLT_STR, -1},
                             {key->data_type_owner, 64, SQLT_STR, -1}};
  return S_define_all(sda, defines, 5, nullptr, skip, 0);
}

// The key's binds, each once; owner and table as stored (a quoted name
// kept its case: "Gsq" is not the table GSQ).
int S_bind_key(DB_SDA_DEF *sda, DB_LayerKey *key) {
  int rc = 0;
  // The given flags are cleared as the names are bound, and S_catalogue_text reads the same flags
  // to decide which placeholders to write. The statement text must therefore be built before this
  // runs.
  if (key->table_given) {
    rc = db_sda_bind_by_name(sda, ":table_name", key->table_name, 320, SQLT_STR, nullptr, nullptr);
    key->table_given = 0;
  }
  if (rc == 0 && key->column_given) {
    rc = db_sda_bind_by_name(sda, ":column_name", key->spatial_column, 64, SQLT_STR, nullptr,
                             nullptr);
    key->column_given = 0;
  }
  if (rc == 0 && key->owner_given) {
    rc = db_sda_bind_by_name(sda, ":owner_name", key->owner, 64, SQLT_STR, nullptr, nullptr);
    key->owner_given = 0;
  }
  // The layer id has no given flag; a value of 1 or more means it was supplied. The catalogue
  // statement has no :layer_id placeholder, which is why db_layer_get_info turns such a key away
  // before it gets here.
  if (rc == 0 && key->layer_id >= 1)
    rc = db_sda_bind_by_name(sda, ":layer_id", &key->layer_id, 4, SQLT_INT, nullptr, nullptr);
  return rc;
}

// Step 1 without a repository: the catalogue select with the key's names.
void S_catalogue_text(const DB_LayerKey &key, SE_WCHAR *out, size_t units) {
  // A name clause is written just when its flag is set, so the placeholders match what S_bind_key
  // binds. With an empty key no clause is added and every geometry column that passes the type
  // filter is selected, which is how the list read uses it.
  SES_wsnprintf(
      out, units,
      "SELECT owner,table_name,column_name,data_type,data_type_owner FROM all_tab_columns WHERE "
      "((data_type = 'SDO_GEOMETRY' AND data_type_owner = 'MDSYS' AND owner <> 'MDSYS') OR "
      "(data_type = "
      "'ST_GEOMETRY' AND data_type_owner <> 'MDSYS')) %s%s%s",
      key.table_given ? "AND table_name = :table_name " : "",
      key.column_given ? "AND column_name = :column_name " : "",
      key.owner_given ? "AND owner = :owner_name " : "");
}

// Fills the fields the five catalogue columns cannot supply. Must run after the fetch, since the
// key's data type decides the storage flag.
void S_catalogue_defaults(SE_LayerRecord *r, const DB_LayerKey &key, KvrCoordRefRecord *p) {
  r->layer_id = 0;
  r->description[0] = 0;
  r->gsize1 = -2.0;
  r->gsize2 = r->gsize3 = 0.0;
  // The lower bounds take the low constant and the upper bounds the high one, the same pair
  // S_apply_nulls gives to null z and m extents.
  r->minx = r->miny = r->minz = r->minm = DB_LAYER_EMPTY_LOW;
  r->maxx = r->maxy = r->maxz = r->maxm = DB_LAYER_EMPTY_HIGH;
  r->cdate = r->optimal_array_size = r->stats_date = r->layer_mask = r->base_layer_id = 0;
  r->layer_config[0] = 0;
  // The same value S_apply_nulls substitutes for a null or zero minimum id, so both kinds of
  // schema start at 1.
  r->minimum_id = 1;
  if (p->description) snprintf(p->description, kTextBytes, "UNKNOWN");
  // Both the type name and its owner must match. What remains after the filter in the catalogue
  // select is ST_GEOMETRY, so the other branch needs no test of its own.
  bool sdo =
      SES_wstrcmp(key.data_type, kSdoType) == 0 && SES_wstrcmp(key.data_type_owner, kSdoOwner) == 0;
  r->eflags = DB_LAYER_CATALOGUE_FLAGS | (sdo ? DB_STORAGE_SDO_GEOMETRY : DB_STORAGE_ST_GEOMETRY);
}

// Step 7: the NULL rules of the nullable columns.
void S_apply_nulls(SE_LayerRecord *r, KvrCoordRefRecord *p, const sb2 *ind) {
  // Any non-zero indicator counts as null here, not just OCI's -1. OCI also sets a positive
  // indicator for a truncated value, so a cut-off text is emptied as well.
  if (ind[I_DESCRIPTION]) r->description[0] = 0;
  if (ind[I_DATABASE]) r->database_name[0] = 0;
  if (ind[I_CONFIG]) r->layer_config[0] = 0;
  if (ind[I_ARRAY_SIZE]) r->optimal_array_size = 0;
  if (ind[I_STATS_DATE]) r->stats_date = 0;
  // A stored zero is treated like a null, so the minimum id of a record is not left at 0.
  if (ind[I_MINIMUM_ID] || r->minimum_id == 0) r->minimum_id = 1;
  // A null z range becomes the empty extent rather than whatever the define buffers hold, because
  // OCI does not write a value for a null column.
  if (ind[I_Z]) {
    r->minz = DB_LAYER_EMPTY_LOW;
    r->maxz = DB_LAYER_EMPTY_HIGH;
  }
  if (ind[I_M]) {
    r->minm = DB_LAYER_EMPTY_LOW;
    r->maxm = DB_LAYER_EMPTY_HIGH;
  }
  if (ind[I_XY_TOL]) p->xycluster_tol = 0.0;
  if (ind[I_Z_TOL]) p->zcluster_tol = 0.0;
  if (ind[I_M_TOL]) p->mcluster_tol = 0.0;
}

// Step 8: the secondary reference's tolerances and text from its row.
int S_read_secondary(DB_ConnectionRecord *conn, KvrCoordRefRecord *s) {
  // The layer select brings no tolerances and no text for the secondary reference, so they are
  // read through its srid into a temporary reference and copied over.
  SE_SpatialRefRecord sref{};
  int rc = KvrCoordRefCreate(&sref.coordref);
  if (rc != 0) return rc;
  rc = DB_spatial_ref_get_info(conn, s->srid, &sref);
  if (rc == SE_SUCCESS) {
    s->xycluster_tol = sref.coordref->xycluster_tol;
    s->zcluster_tol = sref.coordref->zcluster_tol;
    s->mcluster_tol = sref.coordref->mcluster_tol;
    if (s->description && sref.coordref->description)
      snprintf(s->description, kTextBytes, "%s", sref.coordref->description);
  }
  // Reached on success and on a failed read alike, so the temporary reference is released either
  // way.
  KvrCoordRefFree(sref.coordref);
  return rc;
}

// The values of a coordinate reference (origins, units, rounding values,
// srid, flags, tolerances); the library's own part and the text stay.
void S_copy_values(const KvrCoordRefRecord *from, KvrCoordRefRecord *to) {
  // Copying a reference onto itself must stop here, since the snprintf below would otherwise read
  // and write the same buffer.
  if (from == to) return;
  // The two arrays run in parallel: entry i of values goes to entry i of targets. A new field must
  // be inserted at the same index in both.
  const double values[13] = {from->falsex,   from->falsey, from->xyunits, from->xyround,
                             from->xyhalfsu, from->falsez, from->zunits,  from->zround,
                             from->zhalfsu,  from->falsem, from->munits,  from->mround,
                             from->mhalfsu};
  double *targets[13] = {&to->falsex, &to->falsey, &to->xyunits, &to->xyround, &to->xyhalfsu,
                         &to->falsez, &to->zunits, &to->zround,  &to->zhalfsu, &to->falsem,
                         &to->munits, &to->mround, &to->mhalfsu};
  for (int i = 0; i < 13; i++) *targets[i] = values[i];
  to->srid = from->srid;
  to->object_flags = from->object_flags;
  to->flags = from->flags;
  to->xycluster_tol = from->xycluster_tol;
  to->zcluster_tol = from->zcluster_tol;
  to->mcluster_tol = from->mcluster_tol;
  // The text goes into the target's own buffer, and a missing buffer on either side just leaves
  // the target's text as it was.
  if (to->description && from->description)
    snprintf(to->description, kTextBytes, "%s", from->description);
}

// Step 9 with to_cache clear: values into the caller's record and
// references, each keeping its own pointers.
void S_copy_out(const SE_LayerRecord &scratch, SE_LayerRecord *out) {
  // The pointers are saved first because the whole-record assignment overwrites them with those of
  // the scratch record. In db_layer_get_info these point into a stack object that is gone once the
  // call returns.
  KvrCoordRefRecord *p = out->coordref, *s = out->secondary_coordref;
  *out = scratch;
  out->coordref = p;
  out->secondary_coordref = s;
  // A reference missing on either side is skipped, so a caller without a secondary reference
  // simply does not receive its values.
  if (p && scratch.coordref) S_copy_values(scratch.coordref, p);
  if (s && scratch.secondary_coordref) S_copy_values(scratch.secondary_coordref, s);
}

// Scratch state of one read: a record with two zeroed coordinate
// references, each with its own text buffer.
struct Scratch {
  SE_LayerRecord record{};
  KvrCoordRefRecord primary{};
  KvrCoordRefRecord secondary{};
  char primary_text[kTextBytes] = {0};
  char secondary_text[kTextBytes] = {0};
  sb2 indicators[I_COUNT] = {0};
  // The record's reference pointers are aimed at members of this same object. A copied Scratch
  // would still point into the original, so it must be used in place.
  Scratch() {
    primary.description = primary_text;
    secondary.description = secondary_text;
    record.coordref = &primary;
    record.secondary_coordref = &secondary;
  }
};

// Finding no row is an ordinary answer and is not logged; other codes are logged and copied to the
// stream if there is one. Call it before db_sda_free, as it reads the status from the statement.
int S_fetch_failed(DB_ConnectionRecord *conn, DB_StreamRecord *stream, DB_SDA_DEF *sda, int rc) {
  if (rc == DB_ORA_NO_DATA) return SE_LAYER_NOEXIST;
  SES_print_qelerr(conn->errlog, 0, "db_layer_get_info OCI Execute/Fetch error (%d).\n",
                   sda->ora_status);
  if (stream) db_copy_dberrno_to_stream(conn, stream);
  return SE_DB_IO_ERROR;
}

}  // namespace

// The tail supplies the whole WHERE condition. It has to tie sr to ly, normally through the srid,
// because sr is listed after a comma without a join condition and would otherwise pair with every
// layer.
extern "C" void db_layer_select_text(DB_ConnectionRecord *conn, const char *tail, SE_WCHAR *out,
                                     size_t units) try {
  SE_WCHAR layers[80], srefs[80];
  db_make_layer_table_name(conn, layers);
  db_make_srid_table_name(conn, srefs);
  // The secondary reference is outer joined so that layers without one still come back, with nulls
  // in its columns. An inner join would drop them.
  SES_wsnprintf(
      out, units,
      "%s FROM %U ly LEFT OUTER JOIN %U sr2 ON ly.secondary_srid = sr2.srid, %U sr WHERE %s",
      DB_LAYERS_SELECT_LIST, layers, srefs, srefs, tail);
} catch (...) {
  // Exceptions are stopped at the C boundary. There is no return value, so the caller cannot tell
  // a failure from the result.
  db_entry_failed(__func__, SE_FAILURE);
}

// The key is both input and output: its names and id are bound, its given flags are cleared, and
// the fetched srtext or data type is left in its buffers. A key used for a second read must have
// its flags set again.
extern "C" int db_layer_get_info(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                 const SE_WCHAR *sql, SE_LayerRecord **result, DB_LayerKey *key,
                                 int32_t cache_mode, int32_t to_cache) try {
  if (!conn || !result) return SE_INVALID_POINTER;
  // An empty local key stands in when the caller has none, because the defines still need its
  // buffers for the reference text or the data type.
  DB_LayerKey none{};
  if (!key) key = &none;
  bool repository = conn->system_tables_present != 0;
  SE_WCHAR catalogue[768];
  // Without a repository the caller's statement is ignored and replaced. A positive layer id
  // cannot be looked up in the catalogue, so it is answered as a layer that does not exist.
  if (!repository) {
    if (key->layer_id > 0) return SE_LAYER_NOEXIST;
    S_catalogue_text(*key, catalogue, 768);
    sql = catalogue;
  }
  if (!sql) return SE_INVALID_POINTER;
  // A read into the caller's record needs that record and its primary reference in place
  // beforehand. The secondary reference may be null.
  if (!to_cache && (!*result || !(*result)->coordref)) return SE_INVALID_POINTER;
  Scratch scratch;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = repository ? 47 : 5;
  // The four binds S_bind_key can make: table, column, owner and layer id. Fewer may actually be
  // bound.
  sda.nbind_cols = 4;
  int rc = stream ? db_stream_prepare_stmt(stream, &sda, sql) : db_sda_prepare_stmt(&sda, sql);
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  int defined = repository ? S_define_columns(&sda, &scratch.record, &scratch.primary,
                                              &scratch.secondary, key, scratch.indicators, 0, 1)
                           : S_define_catalogue(&sda, &scratch.record, key, 0);
  // The catalogue select has no database column, so the name is emptied here. It has to happen
  // before the fetch, which writes the field in a repository schema.
  scratch.record.database_name[0] = 0;
  // The error is taken from the statement before the statement is freed; the same order holds on
  // the other failure paths.
  if (defined != 0 || S_bind_key(&sda, key) != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  // Asks for a single row, so if the condition matches several layers the others are not read.
  rc = db_sda_execute_and_fetch(&sda, 1);
  if (rc != SE_SUCCESS) {
    rc = S_fetch_failed(conn, stream, &sda, rc);
    db_sda_free(&sda);
    return rc;
  }
  // The values are already in scratch and the key, so the statement can go before S_read_secondary
  // starts a read of its own.
  db_sda_free(&sda);
  if (!repository) {
    S_catalogue_defaults(&scratch.record, *key, &scratch.primary);
  } else {
    S_apply_nulls(&scratch.record, &scratch.primary, scratch.indicators);
    SES_ACharsFromWChars_n(scratch.primary_text, kTextBytes, key->srtext, -1);
    // Needs both a matched secondary row and a positive srid. Otherwise the secondary reference
    // stays zeroed with an empty text, and no second read is made.
    if (!scratch.indicators[I_SECONDARY] && scratch.secondary.srid > 0) {
      rc = S_read_secondary(conn, &scratch.secondary);
      if (rc != SE_SUCCESS) return rc;
    }
  }
  // The scratch record and its references end with this call, so whatever the cache keeps must not
  // point into them.
  if (to_cache) return db_layer_cache_copy(conn, stream, &scratch.record, result, cache_mode);
  S_copy_out(scratch.record, *result);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Asks the host when the layer last changed. Without a connection or a host callback the answer is
// the current time, so two calls may differ even for an unchanged layer.
extern "C" uint32_t db_layer_get_TLM(DB_ConnectionRecord *conn, int32_t layer_id) try {
  if (conn && conn->host_block.layer_change_time_cb)
    return conn->host_block.layer_change_time_cb(conn->host_block.host_context, layer_id);
  return static_cast<uint32_t>(time(nullptr));
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

// ---- Table privileges -------------------------------------------------------
// The privilege reads are the registry's (db_get_access_info_table); the
// loaded layer list answers for its layers' tables.

struct DB_LayerListArea {
  // Set last, after both the rows and their privileges are in. Readers of the list test it so that
  // they do not answer from a list that is still loading.
  int32_t fetched;
  // Index of the record the next db_layer_next call hands out; the list is used up when it reaches
  // count.
  int32_t next;
  // Number of records in use. The array may be longer, since it grows by a full batch at a time.
  int32_t count;
  SE_LayerRecord *records; /* each owns its coordinate references */
};

namespace {

// The mask of owner.table (as stored) from the loaded layer list: a name
// F<n> is the feature table of layer n, any other the table of a listed
// layer, compared exactly ("Gsq" is not the table GSQ). False when no list
// is loaded or no listed layer matches.
bool S_get_table_permissions(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                             const SE_WCHAR *table, int32_t *mask) {
  const DB_LayerListArea *a = conn->layer_list;
  if (!a || !a->fetched || a->count == 0) return false;
  bool feature = (table[0] == u'F' || table[0] == u'f');
  int32_t id = 0;
  // F123 ends as a feature table with id 123, while FOO1 fails at the first O and is compared by
  // name instead. The flag is tested before the character, so an empty name is not read past its
  // terminator.
  for (const SE_WCHAR *p = table + 1; feature && *p; p++) {
    if (*p < u'0' || *p > u'9')
      feature = false;
    else
      id = id * 10 + (*p - u'0');
  }
  for (int32_t i = 0; i < a->count; i++) {
    const SE_LayerRecord &r = a->records[i];
    bool match = feature
                     ? r.layer_id == id
                     : SES_wstrcmp(r.table_name, table) == 0 && SES_wstrcmp(r.owner, owner) == 0;
    if (match) {
      *mask = r.privilege_mask;
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int db_layer_list_table_privileges(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                              const SE_WCHAR *table, int32_t *mask) try {
  if (!conn || !owner || !table || !mask) return 0;
  // 0 means the list has no answer, and mask is then left unwritten. It does not mean that the
  // table has no privileges, so the caller has to find them another way.
  return S_get_table_permissions(conn, owner, table, mask) ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, 0);
}

extern "C" int db_access_info_get(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                  SE_LayerRecord *layer) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS + 4], feature[DB_QUALIFIED_NAME_UNITS + 4];
  db_make_user_table_name(layer, table);
  db_get_feature_table_name(layer, feature, 1);
  int32_t mask = 0;
  int rc = db_get_access_info_table(conn, stream, table, &mask);
  if (rc != SE_SUCCESS) return rc;
  // Without SELECT on the user's table the other privileges are worth nothing, so the check ends
  // before the feature table is looked at.
  if (!(mask & DB_PRIV_SELECT)) return SE_NO_PERMISSIONS;
  // When none of these flag bits is set, the layer also depends on its feature table and gets just
  // the privileges held on both. For example, 30 on the user's table and 2 on the feature table
  // leave 2.
  if (!(layer->eflags & 0xc008000)) {
    int32_t feature_mask = 0;
    rc = db_get_access_info_table(conn, stream, feature, &feature_mask);
    if (rc != SE_SUCCESS) return rc;
    mask &= feature_mask;
  }
  // A view keeps at most SELECT, whatever was granted on its tables.
  if (layer->eflags & DB_LAYER_IS_VIEW) mask &= DB_PRIV_SELECT;
  layer->privilege_mask = mask;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Layer lists ------------------------------------------------------------

namespace {

// Row capacity of a batch. It is also the indicator stride and the step by which the list array
// grows, so these uses have to change together.
constexpr int kListRows = 100;

// One fetched row of a list, filled by the array defines.
struct LayerRow {
  // The defines step through an array of these by sizeof(LayerRow). The record's own reference
  // pointers are not used in a row; the references lie beside it as the define targets.
  SE_LayerRecord record;
  KvrCoordRefRecord primary;
  KvrCoordRefRecord secondary;
  DB_LayerKey key;
};

struct ListBatch {
  // The srtext buffers alone take 2048 bytes a row, over 200 KB for 100 rows, so a batch is
  // allocated on the heap.
  LayerRow rows[kListRows];
  // Indicator first, row second: the indicators of one column lie next to each other, as the array
  // define writes them.
  sb2 indicators[I_COUNT][kListRows];
};

// Creates a reference together with a zeroed text buffer. If the buffer cannot be had, the
// reference stays in *out, and the owner of the record releases it through S_free_list_coordref.
int S_new_list_coordref(KvrCoordRefRecord **out) {
  int rc = KvrCoordRefCreate(out);
  if (rc != 0) return rc == KVR_OUT_OF_MEMORY ? SE_OUT_OF_MEMORY : SES_map_shape_error_to_qel(rc);
  (*out)->description = static_cast<char *>(calloc(1, kTextBytes));
  return (*out)->description ? SE_SUCCESS : SE_OUT_OF_MEMORY;
}

// The text was allocated here and not by the library, so it is freed first and its pointer cleared
// before the library frees the rest. Null pointers are accepted, which lets half-built records be
// cleaned up the same way.
void S_free_list_coordref(KvrCoordRefRecord **c) {
  if (!*c) return;
  free((*c)->description);
  (*c)->description = nullptr;
  KvrCoordRefFree(*c);
  *c = nullptr;
}

// Null or negative tolerances become 0: -1.0 gives 0.0, and 0.001 is kept.
double S_tolerance(double t, sb2 ind) { return ind || t < 0.0 ? 0.0 : t; }

// Row copy: one fetched row into a list record with references of its own.
int S_copy_row(const ListBatch &b, int i, bool repository, SE_LayerRecord *out) {
  const LayerRow &row = b.rows[i];
  *out = row.record;
  // Cleared straight after the record copy, so that a failure further down leaves either null or a
  // reference this record owns, and cleanup can free both without checking.
  out->coordref = out->secondary_coordref = nullptr;
  int rc = S_new_list_coordref(&out->coordref);
  if (rc != SE_SUCCESS) return rc;
  KvrCoordRefRecord *p = out->coordref;
  char *text = p->description;
  // A catalogue row has no reference values. Both references are created empty, and the primary
  // gets the text that S_catalogue_defaults writes.
  if (!repository) {
    S_catalogue_defaults(out, row.key, p);
    return S_new_list_coordref(&out->secondary_coordref);
  }
  // Gathers the indicators of row i, which are spread over the columns, into the flat array
  // S_apply_nulls expects.
  sb2 ind[I_COUNT];
  for (int k = 0; k < I_COUNT; k++) ind[k] = b.indicators[k][i];
  *p = row.primary;
  // The assignment from the row replaced the text pointer, so it is put back; otherwise the buffer
  // would leak and the reference would have no text.
  p->description = text;
  p->coordsys = p->vertcs = nullptr;
  SES_ACharsFromWChars_n(text, kTextBytes, row.key.srtext, -1);
  S_apply_nulls(out, p, ind);
  // S_apply_nulls empties the text for any non-zero indicator. This writes it again unless the
  // column was really null (-1), so a truncated configuration text survives in its shortened form.
  if (ind[I_CONFIG] != -1) SES_wsnprintf(out->layer_config, 32, "%U", row.record.layer_config);
  // Taken from the row once more because S_apply_nulls deals with nulls but lets a negative
  // tolerance through.
  p->xycluster_tol = S_tolerance(row.primary.xycluster_tol, ind[I_XY_TOL]);
  p->zcluster_tol = S_tolerance(row.primary.zcluster_tol, ind[I_Z_TOL]);
  p->mcluster_tol = S_tolerance(row.primary.mcluster_tol, ind[I_M_TOL]);
  // The rounding values are not in the select list. They are derived here, after the fetched
  // values are in place.
  db_coordref_derive_rounding(p);
  // The secondary reference is left null on purpose: S_hand_out takes that as the sign to mark the
  // caller's as unused.
  if (ind[I_SECONDARY]) return SE_SUCCESS;
  rc = S_new_list_coordref(&out->secondary_coordref);
  if (rc != SE_SUCCESS) return rc;
  KvrCoordRefRecord *s = out->secondary_coordref;
  char *stext = s->description;
  *s = row.secondary;
  s->description = stext;
  s->coordsys = s->vertcs = nullptr;
  // The batch carries no text or tolerances for the secondary reference, so it takes the
  // primary's. The single read differs here, as it fetches the secondary's own row.
  snprintf(stext, kTextBytes, "%s", text);
  s->xycluster_tol = p->xycluster_tol;
  s->zcluster_tol = p->zcluster_tol;
  s->mcluster_tol = p->mcluster_tol;
  db_coordref_derive_rounding(s);
  return SE_SUCCESS;
}

void S_free_area(DB_ConnectionRecord *conn) {
  DB_LayerListArea *a = conn->layer_list;
  if (!a) return;
  // Goes by count, so a record must be counted as soon as it may own a reference. Records that own
  // none hold null pointers and pass through unharmed.
  for (int32_t i = 0; i < a->count; i++) {
    S_free_list_coordref(&a->records[i].coordref);
    S_free_list_coordref(&a->records[i].secondary_coordref);
  }
  free(a->records);
  free(a);
  conn->layer_list = nullptr;
}

// Batches of 100 rows into the area's records.
int S_bulk_fetch_layers(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, bool repository,
                        DB_LayerListArea *a) {
  ListBatch *b = static_cast<ListBatch *>(calloc(1, sizeof(ListBatch)));
  if (!b) return SE_OUT_OF_MEMORY;
  // The defines are given the fields of row 0, and OCI reaches the later rows by adding
  // sizeof(LayerRow). The batch must therefore stay at one address until the last fetch.
  LayerRow &r0 = b->rows[0];
  ub4 skip = sizeof(LayerRow);
  int rc = repository ? S_define_columns(sda, &r0.record, &r0.primary, &r0.secondary, &r0.key,
                                         &b->indicators[0][0], skip, kListRows)
                      : S_define_catalogue(sda, &r0.record, &r0.key, skip);
  if (rc != 0) {
    dberr(conn, db_sda_oci_error(sda));
    free(b);
    return SE_DB_IO_ERROR;
  }
  for (bool first = true;; first = false) {
    int32_t before = a->count;
    int f = first ? db_sda_execute_and_fetch(sda, kListRows) : db_sda_fetch(sda, kListRows);
    if (f != SE_SUCCESS && f != DB_ORA_NO_DATA) {
      if (!first) dberr(conn, db_sda_oci_error(sda));
      rc = SE_DB_IO_ERROR;
      break;
    }
    // rows_processed runs on over the whole statement, and a->count equals the rows already taken.
    // With 100 taken and 130 processed, this batch holds 30.
    int rows = static_cast<int>(sda->rows_processed - before);
    void *grown =
        realloc(a->records, sizeof(SE_LayerRecord) * static_cast<size_t>(a->count + kListRows));
    // A failed realloc leaves the old array valid and still held by the area, so its records are
    // released when the area is freed.
    if (!grown) {
      rc = SE_OUT_OF_MEMORY;
      break;
    }
    a->records = static_cast<SE_LayerRecord *>(grown);
    // New records start zeroed, so their reference pointers are null until S_copy_row sets them.
    memset(a->records + a->count, 0, sizeof(SE_LayerRecord) * kListRows);
    // The count goes up after each copy, even one that failed, before the loop condition is tested
    // again. The half-built record is thus counted, and S_free_area releases its references.
    for (int i = 0; i < rows && rc == SE_SUCCESS; i++, a->count++)
      rc = S_copy_row(*b, i, repository, &a->records[a->count]);
    // The end of data may be reported together with the last rows, so it is tested after they have
    // been copied. A short batch also ends the loop and saves a further fetch.
    if (rc != SE_SUCCESS || f == DB_ORA_NO_DATA || rows < kListRows) break;
  }
  free(b);
  return rc;
}

constexpr int kPermissionRows = 200;

// A decoded privilege sum (SELECT 1, INSERT 2, UPDATE 4, DELETE 8) as a mask.
int32_t S_get_priv_from_perm_value(int32_t sum) {
  // The two encodings use different bits, so the sum cannot serve as a mask. A sum of 5 (SELECT
  // and UPDATE) gives 2 | 4 = 6, and 15 gives 30.
  int32_t mask = 0;
  if (sum & 1) mask |= 2;
  if (sum & 2) mask |= 8;
  if (sum & 4) mask |= 4;
  if (sum & 8) mask |= 16;
  return mask;
}

int S_compare_layer_ids(const void *a, const void *b) {
  int32_t x = static_cast<const SE_LayerRecord *>(a)->layer_id;
  int32_t y = static_cast<const SE_LayerRecord *>(b)->layer_id;
  // Compares rather than subtracts, since the difference of two ids could overflow.
  return x < y ? -1 : x > y ? 1 : 0;
}

// ORs a mask into the listed layer it belongs to: by layer id in the
// id-ordered list, or (without a repository) by owner and table name as
// the catalogue stores them, compared exactly.
void S_set_table_permissions(DB_LayerListArea *a, int32_t layer_id, const SE_WCHAR *owner,
                             const SE_WCHAR *table, int32_t mask) {
  // A null owner selects the lookup by id. It relies on the records being in ascending layer_id
  // order, which the statement passed to db_layer_next has to provide.
  if (!owner) {
    SE_LayerRecord key{};
    key.layer_id = layer_id;
    void *hit =
        bsearch(&key, a->records, size_t(a->count), sizeof(SE_LayerRecord), S_compare_layer_ids);
    // The privilege query covers the whole LAYERS table while the list may hold a part of it, so a
    // miss is reported on stderr and is not an error.
    if (hit)
      static_cast<SE_LayerRecord *>(hit)->privilege_mask |= mask;
    else
      fprintf(stderr, "** Unable to find permissions match for layer %d\n", layer_id);
    return;
  }
  // Does not stop at the first match, because a table with several geometry columns appears as
  // several layers.
  for (int32_t i = 0; i < a->count; i++) {
    SE_LayerRecord *r = &a->records[i];
    if (SES_wstrcmp(r->owner, owner) == 0 && SES_wstrcmp(r->table_name, table) == 0)
      r->privilege_mask |= mask;
  }
}

// The privileges of every listed layer on its table: the ANY TABLE
// privileges when they hold all four, the owner's 30, else what one
// query over the granted privileges gives, 200 rows at a time. A failing
// query fails the list (its prepare's status, or -51 with the error on
// the connection).
int S_get_bulk_permissions(DB_ConnectionRecord *conn, DB_LayerListArea *a, bool repository) {
  int32_t global = 0;
  int rc = db_get_global_privileges(conn, &global);
  if (rc != SE_SUCCESS) return rc;
  // All four privileges on any table settle the matter for the whole list, so neither the owners
  // nor the grants need to be looked at.
  if ((global & DB_PRIV_ALL) == DB_PRIV_ALL) {
    for (int32_t i = 0; i < a->count; i++) a->records[i].privilege_mask = global;
    return SE_SUCCESS;
  }
  bool settled = true;
  for (int32_t i = 0; i < a->count; i++) {
    SE_LayerRecord *r = &a->records[i];
    // A smaller set of global privileges is not merged at this point; S_hand_out adds it when the
    // record is given out.
    r->privilege_mask = db_compare_names(conn, r->owner, conn->user_name) == 0 ? DB_PRIV_ALL : 0;
    if (r->privilege_mask == 0) settled = false;
  }
  // If the user owns every listed table, or the list is empty, the grant query is skipped.
  if (settled) return SE_SUCCESS;
  std::u16string sql;
  if (repository) {
    SE_WCHAR layers[80];
    db_make_layer_table_name(conn, layers);
    // The grants are made distinct before they are summed. A SELECT received from two grantors
    // would otherwise add up to 2, which decodes as INSERT. Ordinary quotes are stripped from the
    // stored owner, as the grant view has none.
    sql = db_wformat(
        "SELECT sum(priv),layer_id FROM   (SELECT DISTINCT a.owner,a.table_name,"
        "sum(decode(privilege,'SELECT',1, 'INSERT',2,'UPDATE',4,'DELETE',8,NULL)) priv,l.layer_id "
        "FROM  (SELECT DISTINCT owner,table_name,privilege FROM   all_tab_privs_recd) a,%U l WHERE "
        "a.owner = REPLACE (l.owner,'\"') AND a.table_name = l.table_name AND a.privilege IN "
        "('SELECT','UPDATE','INSERT','DELETE') GROUP BY (a.owner,a.table_name,l.layer_id)) GROUP "
        "BY owner,table_name,priv,layer_id ORDER BY layer_id",
        layers);
  } else {
    // Without layer ids the result is matched by owner and table name, so this form returns three
    // columns. Its type filter is the same as in S_catalogue_text.
    sql = db_wformat(
        "SELECT SUM (priv), owner, table_name FROM (SELECT DISTINCT atp.owner,atp.table_name,"
        "SUM(DECODE (privilege, 'SELECT',1,'INSERT', 2,'UPDATE',4,'DELETE', 8,NULL)) priv FROM "
        "(SELECT DISTINCT owner,table_name,privilege FROM  all_tab_privs_recd) atp, "
        "all_tab_columns atc WHERE   atp.owner = atc.owner AND atp.table_name = atc.table_name "
        "AND atp.privilege IN ('SELECT', 'UPDATE', 'INSERT', 'DELETE') AND ((atc.data_type = "
        "'SDO_GEOMETRY' AND atc.data_type_owner = 'MDSYS' AND  atc.owner <> 'MDSYS') OR "
        "(atc.data_type = 'ST_GEOMETRY' AND atc.data_type_owner <> 'MDSYS')) GROUP BY "
        "(atp.owner, atp.table_name)) GROUP BY   owner, table_name, priv");
  }
  // The field widths are the array strides given to the defines below: 32 units are 64 bytes and
  // 160 units are 320 bytes. Changing one means changing the other.
  struct Rows {
    int32_t sum[kPermissionRows];
    int32_t id[kPermissionRows];
    SE_WCHAR owner[kPermissionRows][32];
    SE_WCHAR table[kPermissionRows][160];
  };
  Rows *rows = static_cast<Rows *>(calloc(1, sizeof(Rows)));
  if (!rows) return SE_OUT_OF_MEMORY;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = repository ? 2 : 3;
  rc = db_sda_prepare_stmt(&sda, reinterpret_cast<const SE_WCHAR *>(sql.c_str()));
  if (rc == SE_SUCCESS) {
    int d = db_sda_define_array_by_pos(&sda, 1, rows->sum, sizeof(int32_t), SQLT_INT, nullptr,
                                       nullptr, sizeof(int32_t), nullptr);
    if (d == 0 && repository)
      d = db_sda_define_array_by_pos(&sda, 2, rows->id, sizeof(int32_t), SQLT_INT, nullptr, nullptr,
                                     sizeof(int32_t), nullptr);
    if (d == 0 && !repository)
      d = db_sda_define_array_by_pos(&sda, 2, rows->owner, 64, SQLT_STR, nullptr, nullptr, 64,
                                     nullptr);
    if (d == 0 && !repository)
      d = db_sda_define_array_by_pos(&sda, 3, rows->table, 320, SQLT_STR, nullptr, nullptr, 320,
                                     nullptr);
    for (bool first = true; d == 0; first = false) {
      ub4 before = sda.rows_processed;
      int f = first ? db_sda_execute_and_fetch(&sda, kPermissionRows)
                    : db_sda_fetch(&sda, kPermissionRows);
      if (f != SE_SUCCESS && f != DB_ORA_NO_DATA) {
        d = f;
        break;
      }
      int n = static_cast<int>(sda.rows_processed - before);
      // A null owner sends the repository rows to the lookup by id; the table column was not
      // defined for them and is not read. The catalogue rows leave the id at zero and go by name.
      for (int i = 0; i < n; i++)
        S_set_table_permissions(a, rows->id[i], repository ? nullptr : rows->owner[i],
                                rows->table[i], S_get_priv_from_perm_value(rows->sum[i]));
      if (f == DB_ORA_NO_DATA || n < kPermissionRows) break;
    }
    if (d != 0) {
      dberr(conn, db_sda_oci_error(&sda));
      rc = SE_DB_IO_ERROR;
    }
  } else {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  free(rows);
  return rc;
}

int S_read_list(DB_ConnectionRecord *conn, const SE_WCHAR *sql) {
  // db_layer_next frees any earlier list before this runs, so the area starts zeroed and the new
  // rows are counted from 0.
  if (!conn->layer_list)
    conn->layer_list = static_cast<DB_LayerListArea *>(calloc(1, sizeof(DB_LayerListArea)));
  DB_LayerListArea *a = conn->layer_list;
  if (!a) return SE_OUT_OF_MEMORY;
  bool repository = conn->system_tables_present != 0;
  SE_WCHAR catalogue[768];
  if (!repository) {
    DB_LayerKey none{};
    S_catalogue_text(none, catalogue, 768);
    sql = catalogue;
  }
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = repository ? 47 : 5;
  int rc = db_sda_prepare_stmt(&sda, sql);
  if (rc == SE_SUCCESS)
    rc = S_bulk_fetch_layers(conn, &sda, repository, a);
  else
    rc = SE_DB_IO_ERROR;
  db_sda_free(&sda);
  if (rc != SE_SUCCESS) return rc;
  // Runs after the last batch, because the grants are matched against the complete record array,
  // which realloc may have moved until then.
  if ((rc = S_get_bulk_permissions(conn, a, repository)) != SE_SUCCESS) return rc;
  a->fetched = 1;
  return SE_SUCCESS;
}

// A secondary coordinate reference not in use: values cleared, its text
// empty, flag 0x10 set; its own pointers kept.
void S_mark_secondary_unused(KvrCoordRefRecord *s) {
  // Copying from an empty reference clears the values but leaves the text, as the empty one has
  // none to copy. The text is therefore cut separately, and the flag is set last because the copy
  // resets it.
  KvrCoordRefRecord empty{};
  S_copy_values(&empty, s);
  if (s->description) s->description[0] = 0;
  s->flags = KVR_COORDREF_SECONDARY_UNUSED;
}

// Step 3: the next listed record into the caller's, keeping its references.
int S_hand_out(DB_ConnectionRecord *conn, DB_LayerListArea *a, SE_LayerRecord *out) {
  const SE_LayerRecord &from = a->records[a->next];
  // A reference the caller did not supply is created here and belongs to the caller from then on;
  // one already present is reused.
  for (KvrCoordRefRecord **c : {&out->coordref, &out->secondary_coordref}) {
    if (*c) continue;
    int rc = S_new_list_coordref(c);
    if (rc != SE_SUCCESS) return rc;
  }
  KvrCoordRefRecord *p = out->coordref, *s = out->secondary_coordref;
  // A shallow copy whose reference pointers still belong to the list. S_copy_out reads through
  // them but does not pass them on.
  SE_LayerRecord scratch = from;
  S_copy_out(scratch, out);
  out->coordref = p;
  out->secondary_coordref = s;
  // No secondary reference: the caller's is emptied and marked not in
  // use, so that nothing of an earlier layer's stays in it.
  if (!from.secondary_coordref) S_mark_secondary_unused(s);
  // Advanced before the privileges are judged, so a layer answered with SE_NO_PERMISSIONS is
  // passed over and the next call goes on to the one after it.
  a->next++;
  int32_t global = conn->global_privileges_read ? conn->global_privileges : 0;
  // The privileges on any table are added to those on this one: global 2 with a mask of 8 gives
  // 10. A view is then cut back to SELECT.
  out->privilege_mask |= global;
  if (out->eflags & DB_LAYER_IS_VIEW) out->privilege_mask &= DB_PRIV_SELECT;
  return out->privilege_mask == 0 ? SE_NO_PERMISSIONS : SE_SUCCESS;
}

}  // namespace

extern "C" void db_layer_list_free(DB_ConnectionRecord *conn) try {
  if (conn) S_free_area(conn);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// A statement starts a new list and hands out its first record; a null statement continues the
// list already loaded. The caller repeats the null form until SE_FINISHED.
extern "C" int db_layer_next(DB_ConnectionRecord *conn, const SE_WCHAR *sql,
                             SE_LayerRecord *out) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  if (sql) {
    S_free_area(conn);
    int rc = S_read_list(conn, sql);
    if (rc != SE_SUCCESS) {
      S_free_area(conn);
      return rc;
    }
  }
  DB_LayerListArea *a = conn->layer_list;
  // Covers an empty list, the end of a list and a call without one. The list is freed here, so it
  // stops answering privilege questions, and further null calls keep giving SE_FINISHED.
  if (!a || a->next >= a->count) {
    S_free_area(conn);
    return SE_FINISHED;
  }
  int rc = S_hand_out(conn, a, out);
  // Missing privileges concern one layer, so the list stays for the next call. Other failures end
  // it.
  if (rc != SE_SUCCESS && rc != SE_NO_PERMISSIONS) S_free_area(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Stream preload -----------------------------------------------------------

namespace {

// Rows asked for in each preload fetch. They land in a ListBatch, so the number must not exceed
// kListRows.
constexpr int kPreloadRows = 8;

bool S_is(const SE_WCHAR *a, const SE_WCHAR *b) { return SES_wstrcmp(a, b) == 0; }

// The rules a column reference names a read layer by, first that holds.
bool S_reference_names(DB_ConnectionRecord *conn, const SE_WCHAR *reference,
                       const SE_LayerRecord &l) {
  SE_WCHAR text[260] = {0};
  SES_wsnprintf(text, 260, "%U", reference);
  // Blanks are removed before parsing, so "T . SHAPE" is read as "T.SHAPE".
  SE_WCHAR squeezed[260] = {0};
  for (int i = 0, j = 0; text[i]; i++)
    if (text[i] != u' ') squeezed[j++] = text[i];
  SE_WCHAR database[DB_OWNER_NAME_UNITS] = {0}, owner[DB_OWNER_NAME_UNITS] = {0};
  SE_WCHAR table[DB_TABLE_NAME_UNITS] = {0}, column[DB_COLUMN_NAME_UNITS] = {0};
  // The connection's user name is passed as the default owner, so after this parse a written owner
  // cannot be told from a filled-in one. The second parse below settles that.
  if (db_parse_column_name(conn, squeezed, conn->user_name, database, owner, table, column) !=
      SE_SUCCESS)
    return false;
  const SE_WCHAR *db = l.database_name[0] ? l.database_name : nullptr;
  bool same_table = db_are_tables_equal(owner, table, database[0] ? database : nullptr, l.owner,
                                        l.table_name, db);
  const SE_WCHAR *spatial = l.spatial_column;
  if (owner[0] && table[0]) {
    if (same_table && (S_is(column, spatial) || S_is(column, u"*"))) return true;
    // Here the parsed table is really the spatial column, as in owner.column.attribute. With a
    // spatial column SHAPE, a reference parsed as table SHAPE and column AREA or LEN is accepted
    // next, whatever the owner.
    if (S_is(owner, l.owner) && S_is(table, spatial)) return true;
    if (S_is(table, spatial) &&
        (SES_wstrcasecmp(column, u"AREA") == 0 || SES_wstrcasecmp(column, u"LEN") == 0))
      return true;
    // A reference that names its owner names no other owner's table.
    SE_WCHAR written[DB_OWNER_NAME_UNITS] = {0}, t[DB_TABLE_NAME_UNITS], c[DB_COLUMN_NAME_UNITS];
    // Parsed again with "!" as the default owner. If "!" comes back, the reference named no owner
    // and the looser rules below may apply; anything else was written out and has already failed
    // to match.
    db_parse_column_name(conn, squeezed, u"!", nullptr, written, t, c);
    if (written[0] != u'!') return false;
  }
  if (table[0]) return S_is(table, l.table_name) && (S_is(column, spatial) || S_is(column, u"*"));
  // A bare column fits any layer with that spatial column; * and SE_ROW_ID fit every layer of the
  // batch.
  return S_is(column, spatial) || S_is(column, u"*") || S_is(column, u"SE_ROW_ID");
}

// The table fallback: a table entry that names the layer's table.
bool S_table_names(DB_ConnectionRecord *conn, const SE_WCHAR *entry, const SE_LayerRecord &l) {
  return db_layer_on_table(conn, &l, entry);
}

// Each key block's given names, bound to their numbered placeholders
// (each given flag cleared once bound).
int S_bind_keys(DB_SDA_DEF *sda, DB_LayerKey *keys, int nkeys) {
  for (int i = 0; i < nkeys; i++) {
    DB_LayerKey &k = keys[i];
    const struct {
      int32_t *given;
      const char *name;
      SE_WCHAR *value;
    } parts[] = {{&k.table_given, ":table_name%d", k.table_name},
                 {&k.column_given, ":column_name%d", k.spatial_column},
                 {&k.owner_given, ":owner_name%d", k.owner}};
    for (const auto &part : parts) {
      if (!*part.given) continue;
      char name[32];
      // The number is the index of the key block, so the table name of block 2 goes to
      // :table_name2. The statement must number its placeholders from 0 in the same way.
      snprintf(name, sizeof name, part.name, i);
      // Bound as counted characters with the exact length in bytes, unlike the terminated strings
      // of S_bind_key: GSQ is 6 bytes. The address is bound, so the keys must stay in place until
      // the statement has run.
      int rc =
          db_sda_bind_by_name(sda, name, part.value, static_cast<sb4>(SES_wstrlen(part.value) * 2),
                              SQLT_CHR, nullptr, nullptr);
      if (rc != 0) return rc;
      *part.given = 0;
    }
  }
  return 0;
}

// One bind per given name of the key blocks.
int16_t S_count_key_binds(const DB_LayerKey *keys, int nkeys) {
  // Has to be taken before S_bind_keys, which clears the flags counted here.
  int16_t n = 0;
  for (int i = 0; i < nkeys; i++)
    n += int16_t((keys[i].table_given ? 1 : 0) + (keys[i].column_given ? 1 : 0) +
                 (keys[i].owner_given ? 1 : 0));
  return n;
}

struct PreloadInput {
  int32_t ncolumns;
  const SE_WCHAR *const *columns;
  int32_t ntables;
  const SE_WCHAR *const *tables;
};

// One batch's rows: the column references first, then the tables.
int S_take_batch(DB_ConnectionRecord *conn, DB_StreamRecord *stream, const ListBatch &b, int rows,
                 const PreloadInput &in, int16_t *added) {
  int rc = SE_SUCCESS;
  for (int pass = 0; pass < 2 && rc == SE_SUCCESS; pass++) {
    // The tables are a fallback, consulted while no layer has been added. The counter runs over
    // the batches, so one insert also turns the fallback off for the later ones.
    if (pass == 1 && *added != 0) break;
    for (int i = 0; i < rows && rc == SE_SUCCESS; i++) {
      // Built anew in each pass and released at the end of it, so the cache cannot rely on this
      // record's references after db_layer_cache_add returns.
      SE_LayerRecord record{};
      rc = S_copy_row(b, i, true, &record);
      int n = pass == 0 ? in.ncolumns : in.ntables;
      for (int k = 0; k < n && rc == SE_SUCCESS; k++) {
        bool hit = pass == 0 ? S_reference_names(conn, in.columns[k], record)
                             : S_table_names(conn, in.tables[k], record);
        if (hit) rc = db_layer_cache_add(conn, stream, &record, added);
      }
      // Also runs when S_copy_row failed part way, where either pointer may still be null.
      S_free_list_coordref(&record.coordref);
      S_free_list_coordref(&record.secondary_coordref);
    }
  }
  return rc;
}

}  // namespace

extern "C" int db_construct_layers_cache_rows(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                              DB_LayerKey *keys, int32_t ncolumns,
                                              const SE_WCHAR *const *columns, int32_t ntables,
                                              const SE_WCHAR *const *tables, const SE_WCHAR *sql,
                                              int32_t nkeys) try {
  if (!conn || !stream || !keys || !sql) return SE_INVALID_POINTER;
  ListBatch *b = static_cast<ListBatch *>(calloc(1, sizeof(ListBatch)));
  if (!b) return SE_OUT_OF_MEMORY;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 47;
  sda.nbind_cols = S_count_key_binds(keys, nkeys);
  int rc = db_stream_prepare_stmt(stream, &sda, sql);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(conn->errlog, 0, "_db_construct_layers_cache() Error: %d\n", sda.ora_status);
  } else {
    LayerRow &r0 = b->rows[0];
    if (S_define_columns(&sda, &r0.record, &r0.primary, &r0.secondary, &r0.key,
                         &b->indicators[0][0], sizeof(LayerRow), kListRows) != 0 ||
        S_bind_keys(&sda, keys, nkeys) != 0) {
      dberr(conn, db_sda_oci_error(&sda));
      rc = SE_DB_IO_ERROR;
    }
  }
  // Cleared so that a layer found here after the loop was set during this call and is not left
  // over from an earlier statement.
  stream->layer = nullptr;
  int16_t added = 0;
  const PreloadInput in{ncolumns, columns, ntables, tables};
  for (bool first = true; rc == SE_SUCCESS; first = false) {
    // The processed count is cumulative, so the size of a batch is the difference from the count
    // before its fetch.
    int32_t before = first ? 0 : sda.rows_processed;
    int f = first ? db_sda_execute_and_fetch(&sda, kPreloadRows) : db_sda_fetch(&sda, kPreloadRows);
    if (f != SE_SUCCESS && f != DB_ORA_NO_DATA) {
      if (!first) dberr(conn, db_sda_oci_error(&sda));
      db_copy_dberrno_to_stream(conn, stream);
      // a later fetch answers the Oracle error itself
      bool lost =
          f == SE_CONNECTION_LOST || (f > 0 && db_oracle_to_exec_status(f) == SE_CONNECTION_LOST);
      rc = lost ? SE_CONNECTION_LOST : SE_DB_IO_ERROR;
      break;
    }
    int rows = static_cast<int>(sda.rows_processed - before);
    // Takes the rows before the end of data is tested, as the last rows can arrive together with
    // it. A batch of fewer than 8 rows ends the loop too.
    rc = S_take_batch(conn, stream, *b, rows, in, &added);
    if (f == DB_ORA_NO_DATA || rows < kPreloadRows) break;
  }
  db_sda_free(&sda);
  free(b);
  // One new layer at most counts as a plain success. With several the rows stay cached, but the
  // caller learns that the references did not settle on a single layer.
  if (rc == SE_SUCCESS && added > 1) rc = SE_MULTIPLE_NEW_LAYERS;
  // A layer already cached counts no insert, yet is the stream's layer too.
  if (rc == SE_SUCCESS && stream->layer) db_get_spatial_table_position(stream, ntables, tables);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// On success the caller owns the array and releases it with free. A base layer without views gives
// success with a null array and a count of 0.
extern "C" int DB_view_layer_get_ids(DB_ConnectionRecord *conn, int32_t base_layer_id,
                                     int32_t *count, int32_t **ids) try {
  if (!conn || !count || !ids) return SE_INVALID_POINTER;
  *ids = nullptr;
  *count = 0;
  SE_WCHAR layers[80], sql[256];
  db_make_layer_table_name(conn, layers);
  SES_wsnprintf(sql, 256, "SELECT layer_id from %U WHERE base_layer_id = %d", layers,
                base_layer_id);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql);
  int32_t id = 0, room = 0;
  if (rc == SE_SUCCESS &&
      db_sda_define_by_pos(&sda, 1, &id, 4, SQLT_INT, nullptr, nullptr, nullptr) != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  // Each fetch overwrites the single defined variable, so the id is stored away before the next
  // one. Running out of rows is the normal end of the loop.
  for (bool first = true; rc == SE_SUCCESS; first = false) {
    int f = first ? db_sda_execute_and_fetch(&sda, 1) : db_sda_fetch(&sda, 1);
    if (f == DB_ORA_NO_DATA) break;
    if (f != SE_SUCCESS) {
      SES_print_qelerr(conn->errlog, 0, "DB_get_view_layer_ids OCI Execute/Fetch error (%d).\n",
                       sda.ora_status);
      if (!first) dberr(conn, db_sda_oci_error(&sda));
      rc = SE_DB_IO_ERROR;
      break;
    }
    // Room is added ten at a time, when the count reaches 0, 10, 20 and so on. If that fails, the
    // old array is still in *ids for the cleanup below.
    if (*count == room) {
      void *grown = realloc(*ids, sizeof(int32_t) * static_cast<size_t>(room + 10));
      if (!grown) {
        rc = SE_OUT_OF_MEMORY;
        break;
      }
      *ids = static_cast<int32_t *>(grown);
      room += 10;
    }
    (*ids)[(*count)++] = id;
  }
  db_sda_free(&sda);
  // A partial list is not handed out: on any failure the ids gathered so far are freed, and the
  // caller sees null and 0.
  if (rc != SE_SUCCESS) {
    free(*ids);
    *ids = nullptr;
    *count = 0;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
