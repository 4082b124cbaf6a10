// Spatial references: SPATIAL_REFERENCES rows read into the host's record
// with a coordinate reference of the shape library, written only through
// the sref_util package under the table's exclusive lock, new srids handed
// out as the highest plus one, equal rows found, authority srids turned
// into coordinate references, the reference without a coordinate system,
// and whether Oracle's list of coordinate systems names an srid
// geographic. The layers that point to a row are the layers subsystem's;
// this module only counts them and tells whether the SDO layers sharing
// one may keep it.
//
// Invariants:
//   1. Create, alter and delete take the table lock and end with a commit
//      once they hold it, so srid allocation is serialised between servers.
//   2. A failed create leaves the record's srid 0.
//   3. Every value reaches the SQL as a bind; the only texts spliced in are
//      the schema owner's table names and the fixed master owner.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "kro.h"
#include "kvr_coordref.h"
#include "qel_convert.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"
#include "ses_shape_error_map.h"

namespace {

// Rows asked for per fetch, and the row dimension of each array in QueryBlock. S_sref_query also
// reads a batch smaller than this as the end of the rows, so the arrays and the fetch count have
// to change together.
constexpr int kBatch = 100;
// A size in bytes: QueryBlock holds half as many two-byte units (2048) per row, while the define
// call is given the full 4096.
constexpr int kSrtextBytes = 4096;
constexpr int kResourceBusy = 54;
// Owner of the table that the authority lookups read, whatever the connection's own schema owner
// is. It is a narrow string, so it goes into the statements through %s, where the UTF-16 names
// take %U.
const char kMasterOwner[] = "QEL";

SE_ERRLOG S_log(DB_ConnectionRecord *conn) { return conn->errlog; }

// Counts the rows carrying srid in the layers table or in the spatial references table, as the
// flag picks. The existence check, the in-use check and the public layer count all rest on it, so
// they agree on what a reference to a row is.
int S_count_by_srid(DB_ConnectionRecord *conn, bool layers, int32_t srid, int32_t *count) {
  SE_WCHAR table[80];
  if (layers)
    db_make_layer_table_name(conn, table);
  else
    db_make_srid_table_name(conn, table);
  SE_WCHAR sql[256];
  SES_wsnprintf(sql, 256, "SELECT count(*) from %U WHERE srid = %d", table, srid);
  return db_execute_select_int(conn, sql, count);
}

// Turns the count into a status. A failed query keeps its own status, so a caller can tell "no
// such row" from "could not ask".
int S_sref_exists(DB_ConnectionRecord *conn, int32_t srid) {
  int32_t count = 0;
  int rc = S_count_by_srid(conn, false, srid, &count);
  if (rc != SE_SUCCESS) return rc;
  return count == 0 ? SE_SPATIALREF_NOEXIST : SE_SUCCESS;
}

// A single layer is enough to make the row count as in use.
int S_sref_is_in_use(DB_ConnectionRecord *conn, int32_t srid) {
  int32_t count = 0;
  int rc = S_count_by_srid(conn, true, srid, &count);
  if (rc != SE_SUCCESS) return rc;
  return count >= 1 ? SE_SPATIALREF_IN_USE : SE_SUCCESS;
}

// The coordinate reference's text in UTF-16, "UNKNOWN" when it has none.
void S_srtext_of(const KvrCoordRefRecord *cref, SE_WCHAR *out, size_t units) {
  // An empty description is treated like a missing one. Oracle stores an empty string as NULL, and
  // "srtext = :srtext" would not match it; the word "UNKNOWN" keeps the written row and the later
  // search equal. S_fill_sref turns the word back into "no text".
  if (cref->description && cref->description[0])
    SES_wstrfromUTF8(out, cref->description, units);
  else
    SES_wsnprintf(out, units, "UNKNOWN");
}

// ---- Equal row --------------------------------------------------------------

struct SridBinds {
  // The order must stay that of kValues in S_bind_srid_search and of the array in
  // S_fill_srid_binds, since values are paired with placeholders by index alone.
  double values[7]; /* falsex, falsey, xyunits, falsez, zunits, falsem, munits */
  double tolerances[3];
  int32_t object_flags;
  int32_t auth_srid;
  SE_WCHAR srtext[1024];
  SE_WCHAR auth_name[256];
  int32_t srid;
};

// Binds just the placeholders that db_get_srid put into its text, so by_text and with_name must be
// the flags the statement was built with: Oracle rejects a bind whose name is not in the
// statement. The found srid is delivered into b->srid, so the struct has to live until after the
// fetch.
int S_bind_srid_search(DB_SDA_DEF *sda, SridBinds *b, bool by_text, bool with_name) {
  static const char *const kValues[] = {":falsex", ":falsey", ":xyunits", ":falsez",
                                        ":zunits", ":falsem", ":munits"};
  static const char *const kTolerances[] = {":xycluster_tol", ":zcluster_tol", ":mcluster_tol"};
  int rc = 0;
  for (int i = 0; i < 7 && rc == 0; i++)
    rc = db_sda_bind_by_name(sda, kValues[i], &b->values[i], 8, SQLT_FLT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":object_flags", &b->object_flags, 4, SQLT_INT, nullptr, nullptr);
  // Text lengths are passed in bytes and without a terminator, as SQLT_CHR expects: "UNKNOWN" is 7
  // units, so 14 bytes.
  if (rc == 0 && by_text)
    rc =
        db_sda_bind_by_name(sda, ":srtext", b->srtext, static_cast<sb4>(SES_wstrlen(b->srtext) * 2),
                            SQLT_CHR, nullptr, nullptr);
  if (rc == 0 && !by_text)
    rc = db_sda_bind_by_name(sda, ":auth_srid", &b->auth_srid, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0 && with_name)
    rc = db_sda_bind_by_name(sda, ":auth_name", b->auth_name,
                             static_cast<sb4>(SES_wstrlen(b->auth_name) * 2), SQLT_CHR, nullptr,
                             nullptr);
  for (int i = 0; i < 3 && rc == 0; i++)
    rc = db_sda_bind_by_name(sda, kTolerances[i], &b->tolerances[i], 8, SQLT_FLT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(sda, 1, &b->srid, 4, SQLT_INT, nullptr, nullptr, nullptr);
  return rc;
}

void S_fill_srid_binds(const KvrCoordRefRecord *c, int32_t auth_srid, const SE_WCHAR *auth_name,
                       SridBinds *b) {
  const double values[7] = {c->falsex, c->falsey, c->xyunits, c->falsez,
                            c->zunits, c->falsem, c->munits};
  memcpy(b->values, values, sizeof values);
  const double tolerances[3] = {c->xycluster_tol, c->zcluster_tol, c->mcluster_tol};
  // A negative tolerance is searched as 0.0. The statement reads a NULL tolerance column as 0.0
  // too, so a record holding -1 matches a row whose tolerance was never set.
  for (int i = 0; i < 3; i++) b->tolerances[i] = tolerances[i] < 0.0 ? 0.0 : tolerances[i];
  b->object_flags = c->object_flags;
  b->auth_srid = auth_srid;
  S_srtext_of(c, b->srtext, 1024);
  SES_wsnprintf(b->auth_name, 256, "%U", auth_name ? auth_name : u"");
}

// ---- Reading rows -----------------------------------------------------------

struct QueryBlock {
  // Column arrays for one batch, one element per row. The srtext array alone takes 100 * 4096 =
  // 409600 bytes, which is why S_sref_query allocates the block on the heap instead of the stack.
  int32_t srid[kBatch];
  SE_WCHAR description[kBatch][64];
  SE_WCHAR auth_name[kBatch][256];
  int32_t auth_srid[kBatch];
  // The column comes first and the row second, so values[i] is one contiguous array that can be
  // handed to a single define. Swapping the indices would spread the rows of one column over the
  // others.
  double values[7][kBatch];
  int32_t object_flags[kBatch];
  SE_WCHAR srtext[kBatch][kSrtextBytes / 2];
  double tolerances[3][kBatch];
  // Indicators exist for the columns that S_fill_sref accepts as NULL; -1 marks a NULL, and the
  // data element of that row must then not be read.
  sb2 description_ind[kBatch], auth_name_ind[kBatch], auth_srid_ind[kBatch], tol_ind[3][kBatch];
  ub2 description_len[kBatch], auth_name_len[kBatch], srtext_len[kBatch];
};

// Positions follow the select list in S_sref_query: 1 to 4, the seven doubles at 5 to 11,
// object_flags at 12, srtext at 13 and the tolerances at 14 to 16. A column added to the list
// shifts the later positions here and the ndfn_cols count there.
int S_define_query(DB_SDA_DEF *sda, QueryBlock *b) {
  int rc = db_sda_define_by_pos(sda, 1, b->srid, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 2, b->description, 128, SQLT_STR, b->description_ind,
                              b->description_len, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 3, b->auth_name, 512, SQLT_STR, b->auth_name_ind,
                              b->auth_name_len, nullptr);
  if (rc == 0)
    rc =
        db_sda_define_by_pos(sda, 4, b->auth_srid, 4, SQLT_INT, b->auth_srid_ind, nullptr, nullptr);
  for (ub4 i = 0; i < 7 && rc == 0; i++)
    rc = db_sda_define_by_pos(sda, 5 + i, b->values[i], 8, SQLT_FLT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 12, b->object_flags, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 13, b->srtext, kSrtextBytes, SQLT_STR, nullptr, b->srtext_len,
                              nullptr);
  for (ub4 i = 0; i < 3 && rc == 0; i++)
    rc = db_sda_define_by_pos(sda, 14 + i, b->tolerances[i], 8, SQLT_FLT, b->tol_ind[i], nullptr,
                              nullptr);
  return rc;
}

// One fetched row into a zeroed record with its new coordinate reference.
int S_fill_sref(const QueryBlock &b, int row, SE_SpatialRefRecord *r) {
  // The slot comes straight from realloc and holds indeterminate bytes, so it is zeroed without
  // freeing anything. Passing a record that already owns a coordinate reference would leak it.
  memset(r, 0, sizeof *r);
  int rc = KvrCoordRefCreate(&r->coordref);
  if (rc != 0) return SES_map_shape_error_to_qel(rc);
  KvrCoordRefRecord *c = r->coordref;
  r->srid = b.srid[row];
  if (b.description_ind[row] != -1) SES_wsnprintf(r->description, 64, "%U", b.description[row]);
  if (b.auth_name_ind[row] != -1) SES_wsnprintf(r->auth_name, 256, "%U", b.auth_name[row]);
  // A NULL authority srid becomes 0, the value DB_spatial_ref_create and DB_spatial_ref_check read
  // as "no authority". S_fill_write turns 0 back into NULL, so the column survives a read and a
  // rewrite.
  r->auth_srid = b.auth_srid_ind[row] == -1 ? 0 : b.auth_srid[row];
  c->srid = r->srid;
  c->falsex = b.values[0][row];
  c->falsey = b.values[1][row];
  c->xyunits = b.values[2][row];
  c->falsez = b.values[3][row];
  c->zunits = b.values[4][row];
  c->falsem = b.values[5][row];
  c->munits = b.values[6][row];
  c->object_flags = b.object_flags[row];
  c->flags = 0;
  double *tolerances[3] = {&c->xycluster_tol, &c->zcluster_tol, &c->mcluster_tol};
  for (int i = 0; i < 3; i++) {
    // NULL and negative tolerances both become 0.0, the same rule the equal-row search applies to
    // its binds.
    double t = b.tol_ind[i][row] == -1 ? 0.0 : b.tolerances[i][row];
    *tolerances[i] = t < 0.0 ? 0.0 : t;
  }
  const SE_WCHAR *text = b.srtext[row];
  // Only a real coordinate system text replaces the description that the create call left. The
  // comparison is exact, so just the upper-case word that S_srtext_of writes counts as "none".
  if (text[0] && SES_wstrcmp(text, u"UNKNOWN") != 0) {
    char *buffer = static_cast<char *>(calloc(1, KVR_DESCRIPTION_SIZE));
    // The record stays usable for cleanup here: its coordinate reference is already attached, and
    // S_take_batch has the slot counted before it looks at the status.
    if (!buffer) return SE_OUT_OF_MEMORY;
    SES_ACharsFromWChars_n(buffer, KVR_DESCRIPTION_SIZE, text, -1);
    // The coordinate reference owns its description as a C heap block, so the old one is released
    // and the new one has to come from the malloc family.
    free(c->description);
    c->description = buffer;
    // Needs xyunits, zunits and munits, which were copied from the row above.
    db_coordref_derive_rounding(c);
  } else {
    // Without a coordinate system text the rounding fields are zeroed rather than derived from the
    // units.
    c->xyround = c->xyhalfsu = c->zround = c->zhalfsu = c->mround = c->mhalfsu = 0.0;
  }
  return SE_SUCCESS;
}

// Appends one batch of rows to *list (grown per batch).
int S_take_batch(const QueryBlock &b, int rows, SE_SpatialRefRecord **list, int32_t *count) {
  // The result goes to a separate pointer first: when realloc fails, *list still points to the
  // earlier records and the caller can free them. With 100 records taken and 50 new rows, the list
  // grows to 150 slots.
  void *grown = realloc(*list, sizeof(SE_SpatialRefRecord) * static_cast<size_t>(*count + rows));
  if (!grown) return SE_OUT_OF_MEMORY;
  *list = static_cast<SE_SpatialRefRecord *>(grown);
  for (int i = 0; i < rows; i++) {
    int rc = S_fill_sref(b, i, &(*list)[*count]);
    (*count)++;
    // The count has already been raised for this slot, so a record that failed halfway is still
    // reached by DB_spatial_ref_list_free, which releases its coordinate reference.
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
}

// S_sref_query: every row, or the row of srid when where is not null.
int S_sref_query(DB_ConnectionRecord *conn, const char *where, int32_t srid,
                 SE_SpatialRefRecord **list, int32_t *count) {
  *list = nullptr;
  *count = 0;
  // Runs one select for both the single-row and the full read. No matching row is a success with a
  // count of 0. On a failure the records taken so far stay in *list and *count, so the caller has
  // to release the list in either case.
  SE_WCHAR table[80], sql[512];
  db_make_srid_table_name(conn, table);
  SES_wsnprintf(
      sql, 512,
      "SELECT  srid, description, auth_name, auth_srid, falsex, falsey, xyunits, falsez, zunits, "
      "falsem, "
      "munits, object_flags, srtext, xycluster_tol, zcluster_tol, mcluster_tol FROM %U%s%s",
      table, where ? " WHERE " : "", where ? where : "");
  QueryBlock *b = static_cast<QueryBlock *>(calloc(1, sizeof(QueryBlock)));
  if (!b) return SE_OUT_OF_MEMORY;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  // Sixteen output columns, as S_define_query defines them.
  sda.ndfn_cols = 16;
  sda.nbind_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql);
  if (rc == SE_SUCCESS) {
    // The where text carries one placeholder, so position 1 is enough; without a where text there
    // is nothing to bind and the step counts as done.
    int bind = where ? db_sda_bind_by_pos(&sda, 1, &srid, 4, SQLT_INT, nullptr, nullptr) : 0;
    if (bind != 0 || S_define_query(&sda, b) != 0) {
      dberr(conn, db_sda_oci_error(&sda));
      rc = SE_DB_IO_ERROR;
    }
  }
  // The first turn executes and fetches, later turns only fetch into the same arrays, so each
  // batch must be copied out before the next one. A failure in S_take_batch stops the loop through
  // rc.
  for (bool first = true; rc == SE_SUCCESS; first = false) {
    int32_t before = first ? 0 : sda.rows_processed;
    int f = first ? db_sda_execute_and_fetch(&sda, kBatch) : db_sda_fetch(&sda, kBatch);
    if (f != SE_SUCCESS && f != DB_ORA_NO_DATA) {
      if (!first) dberr(conn, db_sda_oci_error(&sda));
      rc = SE_DB_IO_ERROR;
      break;
    }
    // rows_processed is a running total, so the batch is the difference. For 250 rows the totals
    // 100, 200 and 250 give batches of 100, 100 and 50.
    int rows = static_cast<int>(sda.rows_processed - before);
    if (rows > 0) rc = S_take_batch(*b, rows, list, count);
    // Tested after the rows are taken, because the fetch that reports the end of data can still
    // deliver rows. With exactly 200 rows, a third fetch brings none and ends the loop.
    if (f == DB_ORA_NO_DATA || rows < kBatch) break;
  }
  db_sda_free(&sda);
  free(b);
  return rc;
}

// ---- Writing rows -----------------------------------------------------------

struct WriteBinds {
  int32_t srid;
  double values[10]; /* falsex ... munits, then the three tolerances */
  int32_t object_flags;
  SE_WCHAR srtext[1024];
  SE_WCHAR description[64];
  SE_WCHAR auth_name[256];
  int32_t auth_srid;
  sb2 auth_ind;
};

// Callback for db_package_run, whose context is a WriteBinds filled by S_fill_write. It serves
// both the insert and the alter, since S_sref_write builds the same placeholders for either
// member.
int S_bind_write(DB_SDA_DEF *sda, void *context) {
  WriteBinds *b = static_cast<WriteBinds *>(context);
  static const char *const kDoubles[] = {
      ":falsex", ":falsey", ":xyunits",       ":falsez",       ":zunits",
      ":falsem", ":munits", ":xycluster_tol", ":zcluster_tol", ":mcluster_tol"};
  int rc = db_sda_bind_by_name(sda, ":srid", &b->srid, 4, SQLT_INT, nullptr, nullptr);
  // kDoubles is paired with values by index, so it must keep the order S_fill_write copies: seven
  // grid values first, then the three tolerances.
  for (int i = 0; i < 10 && rc == 0; i++)
    rc = db_sda_bind_by_name(sda, kDoubles[i], &b->values[i], 8, SQLT_FLT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":object_flags", &b->object_flags, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc =
        db_sda_bind_by_name(sda, ":srtext", b->srtext, static_cast<sb4>(SES_wstrlen(b->srtext) * 2),
                            SQLT_CHR, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":description", b->description,
                             static_cast<sb4>(SES_wstrlen(b->description) * 2), SQLT_CHR, nullptr,
                             nullptr);
  // The authority name and srid share one indicator, so they are written both or neither.
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":auth_name", b->auth_name,
                             static_cast<sb4>(SES_wstrlen(b->auth_name) * 2), SQLT_CHR,
                             &b->auth_ind, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":auth_srid", &b->auth_srid, 4, SQLT_INT, &b->auth_ind, nullptr);
  return rc;
}

// Copies the whole record into the binds, so each write sets the full row. The record's coordref
// must not be null; it is read without a check here.
void S_fill_write(const SE_SpatialRefRecord *r, WriteBinds *b) {
  memset(b, 0, sizeof *b);
  const KvrCoordRefRecord *c = r->coordref;
  b->srid = r->srid;
  const double values[10] = {c->falsex,       c->falsey,      c->xyunits, c->falsez,
                             c->zunits,       c->falsem,      c->munits,  c->xycluster_tol,
                             c->zcluster_tol, c->mcluster_tol};
  memcpy(b->values, values, sizeof values);
  b->object_flags = c->object_flags;
  S_srtext_of(c, b->srtext, 1024);
  SES_wsnprintf(b->description, 64, "%U", r->description);
  SES_wsnprintf(b->auth_name, 256, "%U", r->auth_name);
  b->auth_srid = r->auth_srid;
  // An authority srid of 0 makes both authority columns NULL, even when the record holds a name: 0
  // with a name writes two NULLs, 4326 with a name writes both values.
  b->auth_ind = r->auth_srid == 0 ? -1 : 0;
}

// S_sref_insert and S_sref_update (through S_sref_bind_and_exec).
int S_sref_write(DB_ConnectionRecord *conn, const SE_SpatialRefRecord *r, const char *member) {
  // Member is the name of a procedure of sref_util and becomes part of the block's text, so it has
  // to be one of the fixed names the callers pass. The status returned is the package call's,
  // except that a lost connection is reported in its own way.
  const SE_WCHAR *o = conn->schema_owner;
  SE_WCHAR block[2048];
  SES_wsnprintf(
      block, 2048,
      "DECLARE spatial %U.sref_util.sref_record_t; BEGIN /* Korvex plsql */ spatial.falsex := "
      ":falsex; "
      "spatial.falsey := :falsey; spatial.xyunits := :xyunits; spatial.falsez := :falsez; "
      "spatial.zunits "
      ":= :zunits; spatial.falsem := :falsem; spatial.munits := :munits; spatial.xycluster_tol := "
      ":xycluster_tol; spatial.zcluster_tol := :zcluster_tol; spatial.mcluster_tol := "
      ":mcluster_tol; "
      "spatial.object_flags := :object_flags; spatial.srtext := :srtext; spatial.description := "
      ":description; spatial.auth_name := :auth_name; spatial.auth_srid := :auth_srid; "
      "spatial.srid := "
      ":srid; %U.sref_util.%s (spatial);:sql_code := %U.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS "
      "THEN "
      ":sql_code := SQLCODE; :error_string := SQLERRM; END;",
      o, o, member, o);
  WriteBinds binds;
  S_fill_write(r, &binds);
  char procedure[96];
  snprintf(procedure, sizeof procedure, "qel.sref_util.%s", member);
  int rc = db_package_run(conn, block, procedure, S_bind_write, &binds);
  if (rc == SE_SUCCESS) return rc;
  // A lost session is recognised by the Oracle error left in xerr, not by rc, and is both returned
  // and recorded as SE_CONNECTION_GONE. This relies on the entry points clearing xerr first, or an
  // earlier call's error could be taken for this one's.
  if (conn->xerr.dbms_error == DB_ORA_NOT_CONNECTED ||
      conn->xerr.dbms_error == DB_ORA_INSTANCE_TERMINATED) {
    conn->xerr.status = SE_CONNECTION_GONE;
    return SE_CONNECTION_GONE;
  }
  // Missing permissions are left to the caller and not logged. The log line has the same function
  // name for an insert and an alter; the block printed after it shows which procedure ran.
  if (rc != SE_NO_PERMISSIONS)
    SES_print_qelerr(S_log(conn), 0, "DB_spatial_ref_create() error: %U\n", block);
  return rc;
}

// S_sref_table_set_exclusive_lock: held until the caller's commit.
int S_sref_table_set_exclusive_lock(DB_ConnectionRecord *conn) {
  // Takes no values, so the run gets no bind callback. Because the lock belongs to the
  // transaction, a commit between this call and the write would give it up too early.
  const SE_WCHAR *o = conn->schema_owner;
  SE_WCHAR block[512];
  SES_wsnprintf(
      block, 512,
      "BEGIN /* Korvex plsql */ %U.sref_util.lock_spatial_references; :sql_code := "
      "%U.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string := "
      "SQLERRM; END;",
      o, o);
  int rc = db_package_run(conn, block, "qel.sref_util.lock_spatial_references", nullptr, nullptr);
  // The package's NOWAIT lock meets another session's lock as ORA-00054:
  // the block's handler hands it back as its code (-54), a failed
  // execution as the Oracle number.
  int ora = conn->xerr.dbms_error;
  // Both signs are accepted: 54 and -54 become SE_LOCK_CONFLICT, so a caller can tell a table held
  // by another session from a real failure. Other errors keep the status of the package call.
  if (rc != SE_SUCCESS && (ora == kResourceBusy || ora == -kResourceBusy)) {
    conn->xerr.status = SE_LOCK_CONFLICT;
    return SE_LOCK_CONFLICT;
  }
  return rc;
}

// The authority srid of -1 selects the search by coordinate system text. The -1 that db_get_srid
// returns for "no equal row" is turned into the status the entry points hand out; *srid is written
// only on a match.
int S_sref_get_srid(DB_ConnectionRecord *conn, SE_SpatialRefRecord *r, int32_t *srid) {
  int rc = db_get_srid(conn, r->coordref, srid, -1, nullptr);
  return rc == -1 ? SE_SPATIALREF_NOEXIST : rc;
}

// Ends the transaction and the table lock with it. Create, alter and delete call it after a failed
// statement too, because a transaction left open would keep other servers in lock conflict.
void S_commit(DB_ConnectionRecord *conn) { db_transaction_commit(conn); }

int S_delete_row(DB_ConnectionRecord *conn, int32_t srid) {
  const SE_WCHAR *o = conn->schema_owner;
  SE_WCHAR block[512];
  SES_wsnprintf(
      block, 512,
      "BEGIN /* Korvex plsql */ %U.sref_util.delete_spatial_references (:sref_id); :sql_code := "
      "%U.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string := "
      "SQLERRM; END;",
      o, o);
  // The single bind is done by a lambda without captures, which converts to the plain function
  // pointer the runner takes. Its context is the address of this function's own parameter, valid
  // for the whole call.
  return db_package_run(
      conn, block, "qel.sref_util.delete_spatial_references",
      [](DB_SDA_DEF *sda, void *id) {
        return db_sda_bind_by_name(sda, ":sref_id", id, 4, SQLT_INT, nullptr, nullptr);
      },
      &srid);
}

}  // namespace

// Looks for a row equal to cref and returns SE_SUCCESS with *srid, -1 when there is none, or an
// error. The doubles are compared exactly, so a falsex that differs in the last bit is another
// reference. When several rows match, the first one fetched is taken, with no order requested.
extern "C" int db_get_srid(DB_ConnectionRecord *conn, KvrCoordRefRecord *cref, int32_t *srid,
                           int32_t auth_srid, const SE_WCHAR *auth_name) try {
  if (!conn || !cref || !srid) return SE_INVALID_POINTER;
  SE_WCHAR table[80], sql[1024];
  db_make_srid_table_name(conn, table);
  // A negative auth_srid means the search goes by coordinate system text; otherwise it goes by the
  // authority srid and the text is not compared at all.
  bool by_text = auth_srid < 0;
  // The name narrows the authority search only when it is given and not empty; a text search
  // ignores it.
  bool with_name = !by_text && auth_name && auth_name[0];
  SES_wsnprintf(
      sql, 1024,
      "select srid from %U where falsex = :falsex and falsey = :falsey and xyunits = :xyunits and "
      "falsez "
      "= :falsez and zunits = :zunits and falsem = :falsem and munits = :munits and %s%s and "
      "NVL(xycluster_tol,0.0) = :xycluster_tol and NVL(zcluster_tol,0.0) = :zcluster_tol and "
      "NVL(mcluster_tol,0.0) = :mcluster_tol",
      table,
      by_text ? "srtext = :srtext and object_flags = :object_flags"
              : "object_flags = :object_flags and auth_srid = :auth_srid",
      with_name ? " and auth_name = :auth_name" : "");
  SridBinds binds;
  S_fill_srid_binds(cref, auth_srid, auth_name, &binds);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  // The largest number of binds: 7 values, 3 tolerances, object_flags, auth_srid and auth_name
  // make 13. The text search uses 12 of them.
  sda.nbind_cols = 13;
  int rc = db_sda_prepare_stmt(&sda, sql);
  if (rc != SE_SUCCESS) {
    cref->flags = 0;
  } else if (S_bind_srid_search(&sda, &binds, by_text, with_name) != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  } else {
    rc = db_sda_execute_and_fetch(&sda, 1);
    if (rc == SE_SUCCESS) {
      *srid = binds.srid;
      cref->flags = 0;
    } else if (rc == DB_ORA_NO_DATA || sda.ora_status == DB_ORA_NULL_FETCHED) {
      // A fetched NULL counts as no match, like an empty result. This -1 is part of the function's
      // contract and is tested by S_sref_get_srid.
      rc = -1;
    } else {
      rc = SE_DB_IO_ERROR;
    }
  }
  db_sda_free(&sda);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Each rounding comes from the units and each half value from that rounding, so the order within a
// pair matters. It has to be called again whenever the units change, or the derived fields
// describe the old grid.
extern "C" void db_coordref_derive_rounding(KvrCoordRefRecord *c) try {
  if (!c) return;
  c->xyround = KvrsCalcCRound(c->xyunits);
  c->xyhalfsu = KvrsCalcHalfSU(c->xyround);
  c->zround = KvrsCalcCRound(c->zunits);
  c->zhalfsu = KvrsCalcHalfSU(c->zround);
  c->mround = KvrsCalcCRound(c->munits);
  c->mhalfsu = KvrsCalcHalfSU(c->mround);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// Resets a coordinate reference to one without horizontal and vertical systems. A failure can
// leave it partly changed, since the fields are set in place.
extern "C" int db_set_unknown_coordref(KvrCoordRefRecord *c) try {
  if (!c) return SE_INVALID_POINTER;
  int rc = KvrCoordRefSetCoordSys(c, nullptr);
  if (rc == 0) rc = KvrCoordRefSetVertCs(c, nullptr);
  if (rc == 0) rc = KvrCoordRefSetPrecision(c, KVR_PRECISION_HIGH);
  if (rc != 0) return SES_map_shape_error_to_qel(rc);
  // Assigned after the library's setters, so whatever they leave in these fields is replaced. Each
  // tolerance is ten times the inverse of its units: 0.000001 * 10000000 = 10 and 0.001 * 10000 =
  // 10.
  c->falsex = c->falsey = -45035996.0495;
  c->xyunits = 10000000.0;
  c->falsez = c->falsem = -100000.0;
  c->zunits = c->munits = 10000.0;
  c->xycluster_tol = 0.000001;
  c->zcluster_tol = c->mcluster_tol = 0.001;
  // Allocated before the old description is freed, so that running out of memory leaves the
  // reference with a valid text.
  char *text = static_cast<char *>(calloc(1, DB_LAYER_CACHE_TEXT_BYTES));
  if (!text) return SE_OUT_OF_MEMORY;
  // The same word S_srtext_of uses for a missing text, so both forms search and store alike.
  snprintf(text, DB_LAYER_CACHE_TEXT_BYTES, "UNKNOWN");
  free(c->description);
  c->description = text;
  db_coordref_derive_rounding(c);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The number of layers that point to srid. Zero is an ordinary success, so the status only tells
// whether the count could be made.
extern "C" int db_sref_count_active_layers(DB_ConnectionRecord *conn, int32_t srid,
                                           int32_t *count) try {
  if (!conn || !count) return SE_INVALID_POINTER;
  return S_count_by_srid(conn, true, srid, count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Adds a row and leaves the new srid in the record, or finds an equal one and reports its srid.
// The steps are search, lock, highest srid, insert, commit; once the lock is held, the error
// returns below commit as well.
extern "C" int DB_spatial_ref_create(DB_ConnectionRecord *conn, SE_SpatialRefRecord *r) try {
  if (!conn || !r || !r->coordref) return SE_INVALID_POINTER;
  // The lock and write helpers decide by xerr.dbms_error, so an error left from an earlier call
  // must be gone before they run.
  DB_instance_clear_xerr(conn);
  int32_t found = 0;
  int rc = S_sref_get_srid(conn, r, &found);
  // Only a record without an authority srid settles for the equal row. One with an authority srid
  // gets a row of its own even when the text search found a match.
  if (rc == SE_SUCCESS && r->auth_srid == 0) {
    r->srid = found;
    return SE_SPATIALREF_EXISTS;
  }
  // Nothing is locked yet, so a failed search returns without a commit.
  if (rc != SE_SUCCESS && rc != SE_SPATIALREF_NOEXIST) return rc;
  rc = S_sref_table_set_exclusive_lock(conn);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR table[80], sql[160];
  db_make_srid_table_name(conn, table);
  SES_wsnprintf(sql, 160, "select max(srid) from %U", table);
  int32_t highest = 0;
  // Read only after the lock is held. Without it two servers could both read 7 as the highest srid
  // and both try to insert 8.
  rc = db_execute_select_int(conn, sql, &highest);
  if (rc != SE_SUCCESS) {
    S_commit(conn);
    return rc;
  }
  // Writes the next srid straight into the record, where S_sref_write picks it up. If there is no
  // next id to hand out, the lock is released and nothing is inserted.
  if ((rc = db_id_after(highest, &r->srid)) != SE_SUCCESS) {
    S_commit(conn);
    return rc;
  }
  rc = S_sref_write(conn, r, "insert_spatial_references");
  // The srid was assigned before the insert; leaving it would give the caller an id that no row
  // carries.
  if (rc != SE_SUCCESS) r->srid = 0;
  S_commit(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Rewrites the whole row named by r->srid, so the caller should start from a complete record, such
// as one read by DB_spatial_ref_get_info, and not fill in just the changed fields.
extern "C" int DB_spatial_ref_alter(DB_ConnectionRecord *conn, SE_SpatialRefRecord *r) try {
  if (!conn || !r || !r->coordref) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  int rc = S_sref_exists(conn, r->srid);
  if (rc == SE_SUCCESS) rc = S_sref_table_set_exclusive_lock(conn);
  // Reached with a failure only when the row is missing, could not be checked or the lock was
  // refused. In none of these cases is a lock held, so no commit is due.
  if (rc != SE_SUCCESS) return rc;
  rc = S_sref_write(conn, r, "alter_spatial_references");
  S_commit(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_spatial_ref_delete(DB_ConnectionRecord *conn, int32_t srid) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  // The checks run from cheapest to most binding: the row must exist, no layer may point to it,
  // and only then is the table locked. Each step is skipped once one has failed, so the first
  // reason is the one reported.
  int rc = S_sref_exists(conn, srid);
  if (rc == SE_SUCCESS) rc = S_sref_is_in_use(conn, srid);
  if (rc == SE_SUCCESS) rc = S_sref_table_set_exclusive_lock(conn);
  if (rc != SE_SUCCESS) return rc;
  rc = S_delete_row(conn, srid);
  S_commit(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void DB_spatial_ref_list_free(SE_SpatialRefRecord *list, int32_t count) try {
  // Releases the coordinate reference of each record and then the array. Count must cover partly
  // filled records too, as S_take_batch arranges; a null list is accepted whatever the count.
  for (int32_t i = 0; list && i < count; i++) KvrCoordRefFree(list[i].coordref);
  free(list);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// Reads one row into the caller's record. The record must come in zeroed or valid, because its old
// coordinate reference is freed before the new one is stored; an uninitialised pointer there would
// be handed to the free.
extern "C" int DB_spatial_ref_get_info(DB_ConnectionRecord *conn, int32_t srid,
                                       SE_SpatialRefRecord *r) try {
  if (!conn || !r) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  // Without a repository there is no table to read: the answer is a success with srid 0 and empty
  // texts. The record's coordinate reference is left as it was.
  if (!conn->repository_present) {
    r->srid = 0;
    r->description[0] = 0;
    r->auth_name[0] = 0;
    r->auth_srid = 0;
    return SE_SUCCESS;
  }
  SE_SpatialRefRecord *list = nullptr;
  int32_t count = 0;
  int rc = S_sref_query(conn, "srid = :srid", srid, &list, &count);
  // The query reports an absent row as success with no records, so that case gets its status here.
  if (rc == SE_SUCCESS && count == 0) rc = SE_SPATIALREF_NOEXIST;
  if (rc == SE_SUCCESS) {
    KvrCoordRefFree(r->coordref);
    *r = list[0];
    // The struct copy moved ownership of the coordinate reference to the caller's record. Clearing
    // the pointer keeps the list free below from releasing what the caller now holds.
    list[0].coordref = nullptr;
  }
  // Runs after failures as well, since the query can return an error together with records it had
  // already built.
  DB_spatial_ref_list_free(list, count);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_spatial_ref_get_info_list(DB_ConnectionRecord *conn, SE_SpatialRefRecord **list,
                                            int32_t *count) try {
  if (!conn || !list || !count) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  // The list and its coordinate references pass to the caller, who releases them with
  // DB_spatial_ref_list_free, also when an error comes back with a count above 0.
  return S_sref_query(conn, nullptr, 0, list, count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Compares a record with the table without writing. No equal row gives SE_SPATIALREF_NOEXIST. An
// equal row for a record without an authority srid gives SE_SPATIALREF_EXISTS and its srid. With
// an authority srid the answer depends on the number of layers.
extern "C" int DB_spatial_ref_check(DB_ConnectionRecord *conn, SE_SpatialRefRecord *r) try {
  if (!conn || !r || !r->coordref) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  int32_t found = 0;
  int rc = S_sref_get_srid(conn, r, &found);
  if (rc != SE_SUCCESS) return rc;
  if (r->auth_srid == 0) {
    r->srid = found;
    return SE_SPATIALREF_EXISTS;
  }
  // The srid found by the text search is not used on this path: the layers counted are those of
  // the record's own srid, which the caller must have set.
  int32_t layers = 0;
  rc = S_count_by_srid(conn, true, r->srid, &layers);
  if (rc != SE_SUCCESS) return rc;
  // With 0 or 1 layers on the srid the result is SE_SUCCESS; from 2 on it is
  // SE_SPATIALREF_NOEXIST, the same status as for no equal row.
  return layers >= 2 ? SE_SPATIALREF_NOEXIST : SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_spref_add_srid0(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  // Zeroing the record sets its srid to 0, which is the id to be inserted, and its authority srid
  // to 0, so both authority columns are written as NULL.
  SE_SpatialRefRecord r{};
  int rc = KvrCoordRefCreate(&r.coordref);
  if (rc != 0) return rc;
  SES_wsnprintf(r.description, 64, "Default Spatial Reference SRID 0");
  KvrCoordRefRecord *c = r.coordref;
  c->falsex = c->falsey = -400.0;
  c->xyunits = 1000000000.0;
  c->falsez = c->falsem = -100000.0;
  c->zunits = c->munits = 10000.0;
  c->object_flags = 1;
  c->xycluster_tol = 8.983153e-09;
  c->zcluster_tol = c->mcluster_tol = 0.001;
  char *text = static_cast<char *>(calloc(1, KVR_DESCRIPTION_SIZE));
  if (!text) {
    KvrCoordRefFree(c);
    return SE_OUT_OF_MEMORY;
  }
  // If the factory knows no such system, the text stays empty and S_srtext_of stores "UNKNOWN" in
  // its place.
  if (kro_geogcs gcs = kro_factory_geogcs(4326)) {
    kro_geogcs_to_string(gcs, text, KVR_DESCRIPTION_SIZE);
    kro_geogcs_del(gcs);
  }
  free(c->description);
  // The coordinate reference owns the text from here on, so the free after the write releases
  // both. It must be in place before S_sref_write, which takes the srtext column from it.
  c->description = text;
  rc = S_sref_write(conn, &r, "insert_spatial_references");
  KvrCoordRefFree(c);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Gives the text of a coordinate system code. An unknown code, or a text that cannot be produced,
// is still a success with an empty string, so callers have to look at out[0] and not at the
// status.
extern "C" int DB_connection_get_srtext(int32_t code, SE_WCHAR *out, size_t units) try {
  if (!out || units == 0) return SE_SUCCESS;
  out[0] = 0;
  if (kro_coordsys cs = kro_factory_coordsys(code)) {
    // The library writes narrow text, so it goes through a local buffer and is converted only when
    // the library reports success; units limits what reaches the caller.
    char text[1024] = {0};
    if (kro_coordsys_to_string(cs, text, sizeof text) == 0) SES_wstrfromUTF8(out, text, units);
    kro_coordsys_del(cs);
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sref_count_auth_srid_share(DB_ConnectionRecord *conn, int32_t auth_srid,
                                             int32_t *count) try {
  if (!conn || !count) return SE_INVALID_POINTER;
  // Returned before any query when there is no authority srid or no system tables to ask; *count
  // is then left untouched.
  if (auth_srid == DB_SRID_NONE || !conn->system_tables_present) return SE_NO_AUTHORITY_SRID;
  SE_WCHAR sql[160];
  SES_wsnprintf(sql, 160, "SELECT count(*) from %s.SPATIAL_REFERENCES WHERE auth_srid = :id",
                kMasterOwner);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  sda.nbind_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql);
  if (rc == SE_SUCCESS) {
    *count = 0;
    // The define writes directly into the caller's variable. As count(*) returns a row even when
    // nothing matches, "none" arrives as a success with 0.
    if (db_sda_bind_by_name(&sda, ":id", &auth_srid, 4, SQLT_INT, nullptr, nullptr) != 0 ||
        db_sda_define_by_pos(&sda, 1, count, 4, SQLT_INT, nullptr, nullptr, nullptr) != 0) {
      dberr(conn, db_sda_oci_error(&sda));
      rc = SE_DB_IO_ERROR;
    } else {
      rc = db_sda_execute_and_fetch(&sda, 1);
      if (rc == DB_ORA_NO_DATA)
        rc = SE_NO_AUTHORITY_SRID;
      else if (rc != SE_SUCCESS)
        rc = SE_DB_IO_ERROR;
    }
  }
  db_sda_free(&sda);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

struct AuthRow {
  // In the order of the first seven columns selected by db_lookup_srid, falsex to munits, which
  // S_set_from_auth_row reads back by index.
  double values[7];
  SE_WCHAR srtext[1024];
};

// The coordinate reference from one authority row.
int S_set_from_auth_row(KvrCoordRefRecord *c, int32_t auth_srid, const AuthRow &row) {
  // Allocated before anything in the reference changes, so a failure here leaves it whole. The
  // blank text then takes the place of the old description until the library sets the new one.
  char *text = static_cast<char *>(calloc(1, KVR_DESCRIPTION_SIZE));
  if (!text) return SE_OUT_OF_MEMORY;
  free(c->description);
  c->description = text;
  c->falsex = row.values[0];
  c->falsey = row.values[1];
  c->xyunits = row.values[2];
  c->falsez = row.values[3];
  c->zunits = row.values[4];
  c->falsem = row.values[5];
  c->munits = row.values[6];
  // The reference carries the authority's srid here, not the srid of the row it was read from.
  c->srid = auth_srid;
  c->xyround = KvrsCalcCRound(c->xyunits);
  c->xyhalfsu = KvrsCalcHalfSU(c->xyround);
  // Three times the description size leaves room for characters that take more than one byte once
  // narrowed.
  std::vector<char> narrow(KVR_DESCRIPTION_SIZE * 3);
  SES_ACharsFromWChars_n(narrow.data(), narrow.size(), row.srtext, -1);
  int rc = KvrCoordRefSetByDescription(c, narrow.data());
  return rc == 0 ? SE_SUCCESS : SES_map_shape_error_to_qel(rc);
}

}  // namespace

extern "C" int db_lookup_srid(DB_ConnectionRecord *conn, int32_t auth_srid,
                              KvrCoordRefRecord *cref) try {
  if (!conn || !cref) return SE_INVALID_POINTER;
  int32_t count = 0;
  // Exactly one row must carry the authority srid: with 0 there is nothing to read, and with 2 or
  // more there is no rule for choosing. A failed count gives the same status, so the caller cannot
  // tell these cases apart.
  if (db_sref_count_auth_srid_share(conn, auth_srid, &count) != SE_SUCCESS || count != 1)
    return SE_NO_AUTHORITY_SRID;
  SE_WCHAR sql[256];
  SES_wsnprintf(sql, 256,
                "SELECT falsex,falsey,xyunits,falsez,zunits,falsem,munits,srtext FROM "
                "%s.spatial_references WHERE "
                "auth_srid = :srid",
                kMasterOwner);
  AuthRow row{};
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 8;
  sda.nbind_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql);
  if (rc == SE_SUCCESS) {
    // The result of each call guards the next one, so the first failure ends the chain and the
    // statement is executed only with all eight outputs defined.
    int b = db_sda_bind_by_name(&sda, ":srid", &auth_srid, 4, SQLT_INT, nullptr, nullptr);
    for (ub4 i = 0; i < 7 && b == 0; i++)
      b = db_sda_define_by_pos(&sda, i + 1, &row.values[i], 8, SQLT_FLT, nullptr, nullptr, nullptr);
    // 2048 bytes is the 1024 two-byte units of AuthRow::srtext; the two sizes must change
    // together.
    if (b == 0)
      b = db_sda_define_by_pos(&sda, 8, row.srtext, 2048, SQLT_STR, nullptr, nullptr, nullptr);
    rc = b == 0 ? db_sda_execute_and_fetch(&sda, 1) : SE_DB_IO_ERROR;
    if (b != 0) dberr(conn, db_sda_oci_error(&sda));
    if (rc == SE_SUCCESS || rc == DB_ORA_NO_DATA)
      rc = S_set_from_auth_row(cref, auth_srid, row);
    else
      rc = SE_NO_AUTHORITY_SRID;
  }
  db_sda_free(&sda);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// One LAYERS row of a layer that shares an srid.
struct SharingRow {
  // The rows are fetched directly into a vector of this struct, so it has to stay a plain type
  // with fixed arrays.
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR table[DB_TABLE_NAME_UNITS];
  SE_WCHAR column[DB_COLUMN_NAME_UNITS];
  int32_t eflags;
};

// Whether the row is the layer's own: owner, table and column compared as
// stored ("Gsq" and "GSQ" are two tables, each with its own layer).
bool S_same_layer(const SharingRow &row, const SE_LayerRecord *layer) {
  return SES_wstrcmp(row.owner, layer->owner) == 0 &&
         SES_wstrcmp(row.table, layer->table_name) == 0 &&
         SES_wstrcmp(row.column, layer->spatial_column) == 0;
}

// Names are compared without case, bounds and tolerances exactly. Any difference in the number of
// dimensions or in the srid settles it before the dimensions are looked at.
bool S_same_metadata(const DB_SdoGeomMetadataRecord &a, const DB_SdoGeomMetadataRecord &b) {
  if (a.dim_count != b.dim_count || a.srid != b.srid) return false;
  // Bounded by the array's capacity as well as by dim_count, so a count above DB_SDO_METADATA_DIMS
  // does not read past dims.
  for (int32_t i = 0; i < a.dim_count && i < DB_SDO_METADATA_DIMS; i++) {
    const DB_SdoDimension &x = a.dims[i], &y = b.dims[i];
    if (SES_wstrcasecmp(x.name, y.name) != 0 || x.lower_bound != y.lower_bound ||
        x.upper_bound != y.upper_bound || x.tolerance != y.tolerance)
      return false;
  }
  return true;
}

// The n LAYERS rows of srid into rows; 0 or -51 (recorded, with its own log
// line when the execution failed), also when fewer than n rows come back.
int S_sharing_rows(DB_ConnectionRecord *conn, int32_t srid, int32_t n,
                   std::vector<SharingRow> *rows) {
  SE_WCHAR layers[80];
  db_make_layer_table_name(conn, layers);
  std::u16string sql = db_wformat(
      "select owner,table_name,spatial_column, eflags from %U where srid = :srid", layers);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  sda.ndfn_cols = 4;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  // Sized before the defines, because they keep addresses inside the vector; resizing it
  // afterwards would leave the fetch writing to freed memory.
  rows->assign(size_t(n), SharingRow{});
  SharingRow *r = rows->data();
  // The distance from one row's field to the next row's. Row k's owner lands k *
  // sizeof(SharingRow) bytes after the first, which lets one array fetch fill whole structs.
  const ub4 skip = sizeof(SharingRow);
  bool bound = db_sda_bind_by_name(&sda, ":srid", &srid, 4, SQLT_INT, nullptr, nullptr) == 0 &&
               db_sda_define_array_by_pos(&sda, 1, r->owner, sizeof r->owner, SQLT_STR, nullptr,
                                          nullptr, skip, nullptr) == 0 &&
               db_sda_define_array_by_pos(&sda, 2, r->table, sizeof r->table, SQLT_STR, nullptr,
                                          nullptr, skip, nullptr) == 0 &&
               db_sda_define_array_by_pos(&sda, 3, r->column, sizeof r->column, SQLT_STR, nullptr,
                                          nullptr, skip, nullptr) == 0 &&
               db_sda_define_array_by_pos(&sda, 4, &r->eflags, 4, SQLT_INT, nullptr, nullptr, skip,
                                          nullptr) == 0;
  rc = bound ? db_sda_execute_and_fetch(&sda, ub4(n)) : SE_DB_IO_ERROR;
  // Compared with n below: asking for 3 rows and getting 2 is an error, not a shorter answer. If
  // more than n rows exist, only the first n are looked at.
  int fetched = sda.rows_processed;
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
    SES_print_qelerr(S_log(conn), 1, "db_check_shared_srid_conditions: Execute/Fetch error %d.\n\n",
                     sda.ora_status);
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  } else if (fetched < n) {
    // The rows ran out before n (ORA-01403 on the statement's handle).
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  } else {
    rc = SE_SUCCESS;
  }
  db_sda_free(&sda);
  return rc;
}

}  // namespace

extern "C" int db_check_shared_srid_conditions(DB_ConnectionRecord *conn,
                                               const SE_LayerRecord *layer,
                                               const SE_SpatialRefRecord *r, int32_t n,
                                               int32_t *allowed) try {
  // A refusal is not an error: the function returns SE_SUCCESS with *allowed at 0, which is set
  // before any query, so callers must read both. Only equal metadata sets it to 1.
  if (!conn || !layer || !r || !allowed) return SE_INVALID_POINTER;
  *allowed = 0;
  if (n <= 0) return SE_SUCCESS;
  std::vector<SharingRow> rows;
  int rc = S_sharing_rows(conn, r->srid, n, &rows);
  if (rc != SE_SUCCESS) return rc;
  // One layer stored in another way than SDO geometry is enough to refuse, whatever the others
  // are.
  for (const SharingRow &row : rows)
    if (!(row.eflags & DB_STORAGE_SDO_GEOMETRY)) return SE_SUCCESS;
  // The layer against the first other one (the layer is among the rows).
  const SharingRow *other = nullptr;
  for (const SharingRow &row : rows)
    if (!other && !S_same_layer(row, layer)) other = &row;
  // With no row besides the layer's own there is nothing to compare with, and *allowed stays 0.
  if (!other) return SE_SUCCESS;
  DB_SdoGeomMetadataRecord mine{}, theirs{};
  rc = db_sqltype_select_sdo_geom_metadata(conn, layer->owner, layer->table_name,
                                           layer->spatial_column, conn->dbms_release, &mine);
  // Missing metadata is let through to the comparison, which then works on a record that started
  // out zeroed. Any other failure ends the check.
  if (rc != SE_SUCCESS && rc != SE_NO_SDO_METADATA) return rc;
  int second = db_sqltype_select_sdo_geom_metadata(conn, other->owner, other->table, other->column,
                                                   conn->dbms_release, &theirs);
  if (second != SE_SUCCESS && second != SE_NO_SDO_METADATA) return second;
  if (S_same_metadata(mine, theirs)) {
    *allowed = 1;
    return SE_SUCCESS;
  }
  // The metadata differs. The status is that of the other layer's read, so it can be
  // SE_NO_SDO_METADATA as well as SE_SUCCESS.
  return second;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Answers 1 when Oracle's own list has the srid with a text starting with GEOGCS and 0 when it
// does not. An execution failure gives SE_DB_IO_ERROR, so callers should compare with 1 instead of
// testing for non-zero.
extern "C" int db_is_srid_geodetic(DB_ConnectionRecord *conn, int32_t srid) try {
  if (!conn) return 0;
  // The LIKE wildcard is passed as an argument, since a bare percent sign in the format would be
  // read as a conversion. The finished text ends in 'GEOGCS%'.
  std::u16string sql = db_wformat(
      "select srid from %s.cs_srs where srid= :srid and wktext like 'GEOGCS%U' ", "MDSYS", u"%");
  int32_t found = 0;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  sda.ndfn_cols = 1;
  if (db_sda_prepare_stmt(&sda, sql.c_str()) != SE_SUCCESS) {
    db_sda_free(&sda);
    return 0;
  }
  int rc = SE_SUCCESS;
  if (db_sda_define_by_pos(&sda, 1, &found, 4, SQLT_INT, nullptr, nullptr, nullptr) != 0 ||
      db_sda_bind_by_name(&sda, ":srid", &srid, 4, SQLT_INT, nullptr, nullptr) != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  } else {
    rc = db_sda_execute_and_fetch(&sda, 1);
    // No row means "not geographic" and not a failure, so the end of data is folded into success
    // on the next line.
    if (rc == DB_ORA_NO_DATA) found = 0;
    rc = rc == SE_SUCCESS || rc == DB_ORA_NO_DATA ? SE_SUCCESS : SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  if (rc != SE_SUCCESS) return rc;
  return found != 0 ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
