// The ST_GEOMETRY spatial index: the domain index of the type schema's
// ST_SPATIAL_INDEX on a layer's column (the layer's grids and DBTUNE storage
// clauses), on a named table with a layer's settings, or on a named column
// with explicit grids and srid; the area and len attribute indexes; and what
// the type schema's index catalogue (ST_GEOMETRY_INDEX) says of an index:
// its existence, grids, srid and spatial reference. The extents and
// grid-size proposals are st_extent.cpp's.
//
// Invariants:
//   1. Every name reaches SQL through db_quote_identifier or as a bind; the
//      catalogue lookups bind owner and table rather than splice them.
//   2. The three creators run one block, which assembles the statement
//      from its two halves and the grid text, so the grid numbers are
//      written by the database.
//   3. An existing index of the same name is dropped (failure ignored)
//      before it is made again, and only once every name of the statement
//      has been checked: a refused call leaves the index as it was.
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_guard.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "geometry_internal.h"
#include "index_names.h"
#include "kvr_coordref.h"
#include "qel_log.h"
#include "qel_status.h"
#include "st_internal.h"

namespace {

using namespace stgeom;

// S_run_block takes this code as success: ORA-29879 says the column already has a domain index of
// the same index type, so a creator that meets one returns SE_SUCCESS and leaves that index in
// place.
constexpr int kDomainIndexThere = -29879;
constexpr int32_t kStorageParam = 5; /* DBTUNE S_STORAGE */
constexpr int32_t kLocalParam = 28;  /* DBTUNE ST_INDEX_PARTITION_LOCAL */
constexpr int32_t kPointsAllowed = 0x2;
constexpr size_t kName = DB_QUALIFIED_NAME_UNITS;

// The pointer is valid only while the string lives. Passing W(db_wformat(...)) straight into a
// call is fine, because the temporary lasts until the full expression ends; storing the result of
// such a call would leave it dangling.
const SE_WCHAR *W(const std::u16string &s) { return s.c_str(); }

// The number of levels written depends on the highest positive grid: g3 > 0 gives three, else g2 >
// 0 gives two, else one. With g1 = 100, g2 = 400, g3 = 0 and srid = 4 the middle text is "ST_GRIDS
// = 100:400 ST_SRID = 4 ST_COMMIT_ROWS = 10000 ". Errors do not fail the execute: the handler
// catches them and hands them back in :sql_code and :error_str, including a half too long for its
// varchar2(1024).
const char16_t kIndexBlock[] =
    u"declare str1      varchar2(1024);str2      varchar2(1024);str_grids varchar2(1024);g1  "
    u"      number;g1_val    number := 0;g2        number;g2_val    number := 0;g3        "
    u"number;g3_val    number := 0;srid      number;str4      nvarchar2(2000);cur       "
    u"integer;rc        integer;begin str1 := :str1;str2 := :str2;srid := :srid;g1   := :g1;g2 "
    u"  := :g2;g3   := :g3;g1_val := to_number(g1);If g3 > 0 Then g3_val := "
    u"to_number(g3);g2_val := to_number(g2);elsif g2 > 0 Then g2_val := to_number(g2);End "
    u"If;If g3_val > 0 Then str_grids := 'ST_GRIDS = '||g1_val||':'||g2_val||':'||g3_val||' "
    u"ST_SRID = '||srid||' ST_COMMIT_ROWS = 10000 ';Elsif g2_val > 0 Then str_grids := "
    u"'ST_GRIDS = '||g1_val||':'||g2_val||' ST_SRID = '||srid||' ST_COMMIT_ROWS = 10000 "
    u"';Else str_grids := 'ST_GRIDS = '||g1_val||' ST_SRID = '||srid||' ST_COMMIT_ROWS = "
    u"10000 ';End If;str4 := str1||str_grids||str2;cur := "
    u"dbms_sql.open_cursor;dbms_sql.parse(cur,str4,dbms_sql.native);rc := "
    u"dbms_sql.execute(cur);dbms_sql.close_cursor(cur);exception when others then :sql_code "
    u":= SQLCODE;:error_str := SQLERRM;End;";

// The values of one run of the index block.
struct IndexBlock {
  // Bound by address, so neither string may be changed between S_bind_block and the execute.
  std::u16string str1, str2;
  double g1 = 0, g2 = 0, g3 = 0;
  int32_t srid = 0;
  // Must start at 0: the block assigns it only in its exception handler, so an untouched 0 is what
  // success looks like.
  int32_t sql_code = 0;
  SE_WCHAR error[512] = {};
  // Counted in bytes, not in SE_WCHAR units; S_run_block divides before it copies.
  ub2 error_len = 0;
  OCIInd error_ind = 0;
};

// Binds by address the six inputs and two outputs that kIndexBlock names, and stops at the first
// failure, whose code it returns. The block's values must stay where they are until the execute is
// over. A bind added here also needs the count in S_run_block raised.
int S_bind_block(DB_SDA_DEF *sda, IndexBlock *b) {
  // The length is in bytes and includes the terminator that SQLT_STR expects: a half of 4 units is
  // bound as (4 + 1) * 2 = 10 bytes.
  int rc = db_sda_bind_by_name(sda, ":str1", b->str1.data(), sb4((b->str1.size() + 1) * 2),
                               SQLT_STR, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":str2", b->str2.data(), sb4((b->str2.size() + 1) * 2), SQLT_STR,
                             nullptr, nullptr);
  if (rc == 0) rc = db_sda_bind_by_name(sda, ":g1", &b->g1, 8, SQLT_FLT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_bind_by_name(sda, ":g2", &b->g2, 8, SQLT_FLT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_bind_by_name(sda, ":g3", &b->g3, 8, SQLT_FLT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_bind_by_name(sda, ":srid", &b->srid, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":sql_code", &b->sql_code, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":error_str", b->error, sizeof b->error, SQLT_STR, &b->error_ind,
                             &b->error_len);
  return rc;
}

bool S_contains(const SE_WCHAR *text, const char16_t *what) {
  return std::u16string_view(reinterpret_cast<const char16_t *>(text)).find(what) !=
         std::u16string_view::npos;
}

// Runs the block for index `index` and maps its outcome (the creator's name
// in the messages).
int S_run_block(DB_ConnectionRecord *conn, IndexBlock *b, const SE_WCHAR *index,
                const char *creator, bool log_error_text) {
  // Two kinds of failure meet here: one of the OCI calls themselves, returned through rc, and one
  // that the block caught while creating the index, found in b->sql_code after a successful
  // execute.
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 8;
  int rc = db_sda_prepare_stmt(&sda, kIndexBlock);
  // record_failure reads the descriptor, so it has to run before db_sda_free.
  if (rc == 0 && S_bind_block(&sda, b) != 0) rc = record_failure(&sda);
  if (rc == 0 && db_sda_execute_nrows(&sda, 1) != 0) rc = record_failure(&sda);
  db_sda_free(&sda);
  // Positive results, such as plain Oracle error numbers, become SE_DB_IO_ERROR, so the creators
  // return no positive code from here; negative ones are already statuses and pass through.
  if (rc != 0) return rc > 0 ? SE_DB_IO_ERROR : rc;
  if (b->sql_code == 0 || b->sql_code == kDomainIndexThere) return SE_SUCCESS;
  // Codes in the application range of the type schema's packages become statuses by adding 20000:
  // -20092 gives -92. Any other code becomes SE_DB_IO_ERROR, and then the Oracle number itself is
  // kept in dbms_error.
  int status =
      (b->sql_code >= -20998 && b->sql_code <= -20001) ? b->sql_code + 20000 : SE_DB_IO_ERROR;
  conn->xerr.status = status;
  conn->xerr.dbms_error = status == SE_DB_IO_ERROR ? b->sql_code : 0;
  db_wcopy(conn->xerr.message, sizeof conn->xerr.message / sizeof(SE_WCHAR),
           W(db_wformat("Error executing PL/SQL Block %s", creator)));
  // An indicator of -1 means the error string came back NULL; with no text there is nothing to
  // search or copy, so the status and message set above stand alone.
  if (b->error_ind == -1 || !b->error[0]) return status;
  if (log_error_text)
    SES_print_qelerr(db_conn_log(conn), 1, "\nSQL_TYPE Domain Index Error: %U\n", b->error);
  // The number is looked for in the text and not in sql_code, since an error raised inside an
  // index routine can reach the block wrapped in another Oracle error that only quotes it.
  if (S_contains(b->error, u"20092")) {
    conn->xerr.status = SE_GRID_TOO_SMALL;
    conn->xerr.message[0] = 0;
    conn->xerr.dbms_error = 0;
    return SE_GRID_TOO_SMALL;
  }
  // This outcome counts as success without an index. The error record is cleared first, then the
  // index is dropped, because Oracle can leave a domain index behind in a failed state when its
  // create routine raises an error. Callers that need to know whether the index is there must ask
  // the catalogue.
  if (S_contains(b->error, u"20084")) {
    conn->xerr.status = 0;
    conn->xerr.message[0] = 0;
    conn->xerr.dbms_error = 0;
    db_execute_ddlsql(conn, W(db_wformat("DROP INDEX %U", index)), 0, DB_EXEC_PLAIN);
    return SE_SUCCESS;
  }
  // Bytes become units, and the count is cut to one less than the size of detail so that the
  // terminator written below still fits.
  size_t n = b->error_len / sizeof(SE_WCHAR);
  if (n >= sizeof conn->xerr.detail / sizeof(SE_WCHAR))
    n = sizeof conn->xerr.detail / sizeof(SE_WCHAR) - 1;
  memcpy(conn->xerr.detail, b->error, n * sizeof(SE_WCHAR));
  conn->xerr.detail[n] = 0;
  return status;
}

// The second half of a layer-driven statement: the DBTUNE storage clause
// inside the parameters and LOCAL after them.
std::u16string S_layer_str2(DB_ConnectionRecord *conn, const DBTUNE_KEYWORD_INFO *kw) {
  // S_str1's opening text leaves a quote and a parenthesis open, and the "')" here closes both, so
  // storage has to come before it and LOCAL after it. With storage TABLESPACE IX and local set to
  // TRUE the result is " TABLESPACE IX') LOCAL  "; with a null kw it is just "') ".
  std::u16string str2;
  S_set_index_parameters(conn, &str2, nullptr, kw);
  str2 += u"')";
  S_set_partition_local(conn, &str2, nullptr, kw);
  return str2 + u" ";
}

// "CREATE INDEX <index> ON <owner>.<table>(<column>) INDEXTYPE IS
// <ST owner>.ST_SPATIAL_INDEX PARAMETERS(" with the given opening.
int S_str1(DB_ConnectionRecord *conn, const SE_WCHAR *index, const SE_WCHAR *owner,
           const SE_WCHAR *table, const SE_WCHAR *column, const char *open, std::u16string *out) {
  // Owner, table, column and type owner are turned into identifiers here, but the index name is
  // spliced in as given: each caller must have checked or quoted it already. On a refused name
  // *out is left untouched.
  std::u16string o, t, c, st;
  if (db_sql_identifier(owner, &o) || db_sql_identifier(table, &t) ||
      db_sql_identifier(column, &c) || db_sql_identifier(db_st_type_owner(conn), &st))
    return SE_INVALID_PARAM_VALUE;
  *out = db_wformat("CREATE INDEX %U ON %U.%U(%U) INDEXTYPE IS %U.ST_SPATIAL_INDEX %s", index, W(o),
                    W(t), W(c), W(st), open);
  return SE_SUCCESS;
}

// The layer's index name "<owner>.A<id>_IX1" in its spliceable form.
int S_layer_index_name(const SE_LayerRecord *layer, std::u16string *out) {
  // Create, drop and rebuild of a layer's index all take the name from here, so they address the
  // same index. Layer 12 gives A12_IX1 in the owner's schema.
  std::u16string o;
  if (db_sql_identifier(layer->owner, &o)) return SE_INVALID_PARAM_VALUE;
  *out = db_wformat("%U.A%d_IX1", W(o), layer->layer_id);
  return SE_SUCCESS;
}

// A one-row catalogue read of statement sql with the layer's owner and
// table bound; defines set by `define`. 0, DB_ORA_NO_DATA or a recorded -51.
template <class Define>
int S_catalogue_read(DB_ConnectionRecord *conn, const std::u16string &sql,
                     const SE_LayerRecord *layer, int ndefines, Define define, const char *label) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = ndefines;
  // Local copies give the binds writable, terminated buffers that last until the execute below has
  // finished.
  std::u16string owner = layer->owner, table = layer->table_name;
  if (db_sda_prepare_stmt(&sda, W(sql)) != 0) {
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  int rc = db_sda_bind_by_name(&sda, ":owner", owner.data(), sb4((owner.size() + 1) * 2), SQLT_STR,
                               nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(&sda, ":tab", table.data(), sb4((table.size() + 1) * 2), SQLT_STR,
                             nullptr, nullptr);
  // The callback points the defines at the caller's own variables, which is why the fetched values
  // are still there after the descriptor is freed.
  if (rc == 0) rc = define(&sda);
  if (rc != 0) {
    SES_print_qelerr(db_conn_log(conn), 0, "%s OCI bind error (%d).\n", label, sda.ora_status);
    rc = record_failure(&sda);
    db_sda_free(&sda);
    return rc;
  }
  // The result is passed on raw, so callers must tell DB_ORA_NO_DATA, meaning no matching row,
  // from a real failure.
  rc = db_sda_execute_and_fetch(&sda, 1);
  db_sda_free(&sda);
  return rc;
}

}  // namespace

// Appends nothing for a null kw or an empty setting. Otherwise the value goes through
// db_sql_literal and loses its outer quotes, as it sits inside a string that is already open: a'b
// becomes 'a''b' and is appended as a''b after a space.
int S_set_index_parameters(DB_ConnectionRecord *, std::u16string *sql, void *,
                           const DBTUNE_KEYWORD_INFO *kw) {
  const SE_WCHAR *v = kw ? db_get_dbtune_str_param(kw, kStorageParam) : nullptr;
  if (!v || !v[0]) return SE_SUCCESS;
  // The clause stands inside the PARAMETERS string: its own quotes doubled
  // keep it there.
  std::u16string literal = db_sql_literal(v);
  *sql += u" " + literal.substr(1, literal.size() - 2);
  return SE_SUCCESS;
}

// The comparison is exact, so only an upper-case TRUE adds the clause; "true" or a missing setting
// leaves the index without LOCAL.
int S_set_partition_local(DB_ConnectionRecord *, std::u16string *sql, void *,
                          const DBTUNE_KEYWORD_INFO *kw) {
  const SE_WCHAR *v = kw ? db_get_dbtune_str_param(kw, kLocalParam) : nullptr;
  if (v && std::u16string_view(reinterpret_cast<const char16_t *>(v)) == u"TRUE")
    *sql += u" LOCAL ";
  return SE_SUCCESS;
}

extern "C" {

int db_stgeom_create_index(DB_ConnectionRecord *conn, SE_LayerRecord *layer, int32_t,
                           const DBTUNE_KEYWORD_INFO *kw) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  // A first grid of -1 marks a layer that gets no spatial index, so the call succeeds without
  // touching the database.
  if (layer->gsize1 == -1.0) return SE_SUCCESS;
  std::u16string index;
  int rc = S_layer_index_name(layer, &index);
  if (rc != SE_SUCCESS) return rc;
  IndexBlock b;
  rc = S_str1(conn, W(index), layer->owner, layer->table_name, layer->spatial_column,
              "PARAMETERS('", &b.str1);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = db_stgeom_get_auth_srid(conn, layer, &b.srid)) != SE_SUCCESS) return rc;
  // The result is ignored because the index may not exist. Oracle commits around DDL, so the drop
  // cannot be rolled back if the create fails; this is why the names and the srid are settled
  // above it.
  db_execute_ddlsql(conn, W(u"DROP INDEX " + index), 0, DB_EXEC_PLAIN);
  b.str2 = S_layer_str2(conn, kw);
  b.g1 = layer->gsize1;
  b.g2 = layer->gsize2;
  b.g3 = layer->gsize3;
  return S_run_block(conn, &b, W(index), "db_stgeom_create_index", false);
} catch (...) {
  // The function-level catch keeps C++ exceptions, such as a failed string allocation, from
  // leaving an extern "C" entry point; the other entry points here do the same.
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stgeom_create_index(DB_ConnectionRecord *conn, SE_LayerRecord *layer) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  // A layer without keyword takes the default keyword's settings when
  // DBTUNE has them, else none.
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  int rc = db_read_layer_config(conn, nullptr, layer->layer_config, &kw);
  // A failed read counts only when the layer names a keyword; silently using no settings would
  // then put the index in the wrong storage.
  if (rc != SE_SUCCESS && layer->layer_config[0]) return rc;
  if (rc != SE_SUCCESS) kw = nullptr;
  return db_stgeom_create_index(conn, layer, 0, kw);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stgeom_rebuild_index(DB_ConnectionRecord *conn, SE_LayerRecord *layer) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  int rc = db_stgeom_verify_spatial_index(conn, layer);
  // A missing index is made only for a layer with a positive first grid; with 0 or -1 there is
  // nothing to rebuild and the call returns 0.
  if (rc == SE_INDEX_NOEXIST) return layer->gsize1 > 0 ? DB_stgeom_create_index(conn, layer) : 0;
  if (rc != SE_INDEX_EXISTS) return rc;
  std::u16string index;
  if ((rc = S_layer_index_name(layer, &index)) != SE_SUCCESS) return rc;
  // REBUILD is sent without parameters, so grid sizes changed in the layer record do not reach the
  // index this way; that takes a new create.
  int ora = db_execute_ddlsql(conn, W(u"ALTER INDEX " + index + u" REBUILD"), 0, DB_EXEC_PLAIN);
  if (ora == 0) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0, "db_stgeom_rebuild_index(%d) Error (%d)\n",
                   layer->layer_id, ora);
  // Negative results are statuses already; positive ones are turned into SE_DB_IO_ERROR, with the
  // number kept only in the log line above.
  return ora < 0 ? ora : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stgeom_create_index_by_schema(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                     const SE_WCHAR *index, const SE_WCHAR *keyword,
                                     SE_LayerRecord *layer) try {
  if (!conn || !table || !index || !layer) return SE_INVALID_POINTER;
  if (layer->gsize1 == -1.0) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 1, "\nSQL_TYPE Domain Index: %U on Table: %U\n", index,
                   table);
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  int rc = db_read_layer_config(conn, nullptr, keyword ? keyword : u"", &kw);
  // Without a keyword a failed read means no DBTUNE settings; with one the failure goes back to
  // the caller before anything is dropped.
  if (rc != SE_SUCCESS && !(keyword && keyword[0])) rc = SE_SUCCESS, kw = nullptr;
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR ix[kName];
  // S_str1 and the DROP below splice this name unquoted, so this check is what keeps other text
  // out of both statements.
  if (!db_is_sql_name(index, db_wlen(index), 2)) return SE_INVALID_PARAM_VALUE;
  db_wcopy(ix, kName, index);
  SE_WCHAR owner[DB_OWNER_NAME_UNITS] = {}, tab[DB_TABLE_NAME_UNITS] = {},
           db[DB_OWNER_NAME_UNITS] = {};
  db_parse_table_name(conn, table, layer->owner, db, owner, tab);
  IndexBlock b;
  rc = S_str1(conn, ix, layer->owner, tab, layer->spatial_column, "PARAMETERS ('", &b.str1);
  // Runs only when the names have passed, and still ahead of the drop, so a failed srid lookup
  // leaves the old index in place.
  if (rc == SE_SUCCESS) rc = db_stgeom_get_auth_srid(conn, layer, &b.srid);
  if (rc != SE_SUCCESS) return rc;
  db_execute_ddlsql(conn, W(db_wformat("DROP INDEX %U", ix)), 0, DB_EXEC_PLAIN);
  b.str2 = S_layer_str2(conn, kw);
  b.g1 = layer->gsize1;
  b.g2 = layer->gsize2;
  b.g3 = layer->gsize3;
  return S_run_block(conn, &b, ix, "db_stgeom_create_index_by_schema", true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stgeom_create_domain_index_by_schema(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                            const SE_WCHAR *table, const SE_WCHAR *column,
                                            const SE_WCHAR *index, int32_t srid, double grid1,
                                            double grid2, double grid3) try {
  if (!conn || !owner || !table || !column || !index) return SE_INVALID_POINTER;
  std::u16string ix;
  // The name is quoted as one identifier, and that same quoted form serves both the drop and the
  // create.
  if (db_sql_identifier(index, &ix)) return SE_INVALID_PARAM_VALUE;
  IndexBlock b;
  int rc = S_str1(conn, W(ix), owner, table, column, "PARAMETERS ('", &b.str1);
  if (rc != SE_SUCCESS) return rc;
  db_execute_ddlsql(conn, W(u"DROP INDEX " + ix), 0, DB_EXEC_PLAIN);
  // No DBTUNE clause applies here, so the second half only closes the parameter string opened by
  // S_str1.
  b.str2 = u" ') ";
  b.srid = srid;
  b.g1 = grid1;
  b.g2 = grid2;
  b.g3 = grid3;
  return S_run_block(conn, &b, W(ix), "db_stgeom_create_domain_index_by_schema", false);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stgeom_create_type_indexes(DB_ConnectionRecord *conn, const SE_LayerRecord *layer) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  // With this bit set in eflags the layer gets neither attribute index, and that counts as
  // success.
  if (layer->eflags & kPointsAllowed) return SE_SUCCESS;
  std::u16string o, t, c;
  if (db_sql_identifier(layer->owner, &o) || db_sql_identifier(layer->table_name, &t) ||
      db_sql_identifier(layer->spatial_column, &c))
    return SE_INVALID_PARAM_VALUE;
  // The layer id makes the names distinct: layer 7 gets st_area_idx7$ and st_len_idx7$. They carry
  // no schema, so Oracle creates them in the schema of the connected user.
  static const char *const kIndexes[] = {"CREATE INDEX st_area_idx%d$ ON %U.%U(%U.area)",
                                         "CREATE INDEX st_len_idx%d$ ON %U.%U(%U.len)"};
  for (const char *format : kIndexes) {
    int rc = db_execute_ddlsql(conn, W(db_wformat(format, layer->layer_id, W(o), W(t), W(c))), 1,
                               DB_EXEC_PLAIN);
    // The first failure ends the loop; an area index already made stays when the len index fails.
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Answers with a status code either way, SE_INDEX_EXISTS or SE_INDEX_NOEXIST, so callers compare
// against both and treat anything else as a failed check, as db_stgeom_rebuild_index does. The
// match is by owner, table and index type, not by index name, and all_indexes lists only what the
// connected user may access.
int db_stgeom_verify_spatial_index(DB_ConnectionRecord *conn, const SE_LayerRecord *layer) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  int32_t one = 0;
  int rc = S_catalogue_read(
      conn,
      u"select 1 from all_indexes where owner = :owner and table_name = :tab and ityp_name = "
      u"'ST_SPATIAL_INDEX'",
      layer, 1,
      [&](DB_SDA_DEF *sda) {
        return db_sda_define_by_pos(sda, 1, &one, 4, SQLT_INT, nullptr, nullptr, nullptr);
      },
      "db_stogeom_verify_spatial_index()");
  if (rc == 0) return SE_INDEX_EXISTS;
  if (rc == DB_ORA_NO_DATA) return SE_INDEX_NOEXIST;
  return SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Unlike the verify function this returns 1 or 0, and error statuses come back through the same
// int, so test for 1 and not merely for nonzero.
int db_stgeom_has_index(DB_ConnectionRecord *conn, const SE_LayerRecord *layer) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  std::u16string st;
  if (db_sql_identifier(db_st_type_owner(conn), &st)) return SE_INVALID_PARAM_VALUE;
  int32_t one = 0;
  int rc = S_catalogue_read(
      conn,
      db_wformat("select 1 from %U.st_geometry_index a where owner = :owner and table_name = :tab",
                 W(st)),
      layer, 1,
      [&](DB_SDA_DEF *sda) {
        return db_sda_define_by_pos(sda, 1, &one, 4, SQLT_INT, nullptr, nullptr, nullptr);
      },
      "db_stgeom_has_index");
  if (rc == 0) return one != 0 ? 1 : 0;
  return rc == DB_ORA_NO_DATA ? 0 : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stgeom_select_grid_sizes(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                const SE_WCHAR *table, const SE_WCHAR *column, double *grid1,
                                double *grid2, double *grid3) try {
  if (!conn || !owner || !table || !column || !grid1 || !grid2 || !grid3) return SE_INVALID_POINTER;
  *grid1 = *grid2 = *grid3 = 0;
  // A level the index does not use may be NULL in the catalogue: size 0.
  struct GridRow {
    double grid[3];
    sb2 null_grid[3];
    DB_IndexColumnNames names;
  };
  // The statement stays prepared on the connection between calls. Its defines point into the row
  // held by bind_buffer, so that row is allocated once and must not move or be freed while the
  // cursor is prepared.
  DB_ConnectionCursor *slot = &conn->st_grid_sizes_slot;
  if (!slot->bind_buffer && !(slot->bind_buffer = calloc(1, sizeof(GridRow))))
    return SE_OUT_OF_MEMORY;
  auto *row = static_cast<GridRow *>(slot->bind_buffer);
  if (!slot->prepared) {
    std::u16string st;
    if (db_sql_identifier(db_st_type_owner(conn), &st)) return SE_INVALID_PARAM_VALUE;
    db_sda_init(conn, &slot->sda);
    slot->sda.ndfn_cols = 3;
    slot->sda.nbind_cols = 3;
    int rc = db_sda_prepare_stmt(
        &slot->sda,
        W(db_wformat("select a.grid.grid1,a.grid.grid2,a.grid.grid3 from %U.st_geometry_index a "
                     "where owner = :owner_name and table_name = :table_name and column_name = "
                     ":column_name",
                     W(st))));
    if (rc != SE_SUCCESS) return rc;
    for (int i = 0; i < 3; i++)
      if (db_sda_define_by_pos(&slot->sda, i + 1, &row->grid[i], 8, SQLT_FLT, &row->null_grid[i],
                               nullptr, nullptr) != 0) {
        // The Oracle status is saved before the descriptor is freed, and prepared stays 0, so the
        // next call sets the statement up again.
        conn->xerr.status = slot->sda.ora_status;
        db_sda_free(&slot->sda);
        return SE_DB_IO_ERROR;
      }
    // Set only after all three defines have succeeded; from then on calls skip the set-up and go
    // straight to the binds.
    slot->prepared = 1;
    conn->held_cursors++;
  }
  slot->hits++;
  // The row is reused, so sizes from an earlier call are cleared before the fetch.
  row->grid[0] = row->grid[1] = row->grid[2] = 0;
  if (db_index_column_names_bind(&slot->sda, &row->names, owner, table, column)) {
    conn->xerr.status = slot->sda.ora_status;
    return SE_DB_IO_ERROR;
  }
  // Any nonzero fetch result is reported as SE_INDEX_NOEXIST, and the caller's three sizes then
  // keep the 0 they were given at the start.
  int status = db_sda_execute_and_fetch(&slot->sda, 1) == 0 ? SE_SUCCESS : SE_INDEX_NOEXIST;
  if (status == SE_SUCCESS) {
    *grid1 = row->null_grid[0] == -1 ? 0 : row->grid[0];
    *grid2 = row->null_grid[1] == -1 ? 0 : row->grid[1];
    *grid3 = row->null_grid[2] == -1 ? 0 : row->grid[2];
  }
  // By now the sizes and the status are in the caller's and local variables, so nothing after this
  // call relies on the slot.
  db_cache_check_max_cursors(conn, &slot);
  return status;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stgeom_update_index_grids(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                 int32_t *srid) try {
  if (!conn || !layer || !srid) return SE_INVALID_POINTER;
  std::u16string st;
  if (db_sql_identifier(db_st_type_owner(conn), &st)) return SE_INVALID_PARAM_VALUE;
  // The read goes into locals, so layer and *srid change only once a row has been fetched.
  double g[3] = {};
  sb2 null_grid[3] = {};  // a level the index does not use is NULL: size 0
  int32_t s = 0;
  int rc = S_catalogue_read(
      conn,
      db_wformat("select a.grid.grid1, a.grid.grid2, a.grid.grid3, a.srid from "
                 "%U.st_geometry_index a where owner = :owner and table_name = :tab",
                 W(st)),
      layer, 4,
      [&](DB_SDA_DEF *sda) {
        int r = 0;
        for (int i = 0; i < 3 && r == 0; i++)
          r = db_sda_define_by_pos(sda, i + 1, &g[i], 8, SQLT_FLT, &null_grid[i], nullptr, nullptr);
        if (r == 0) r = db_sda_define_by_pos(sda, 4, &s, 4, SQLT_INT, nullptr, nullptr, nullptr);
        return r;
      },
      "db_stgeom_get_sp_ref()");
  if (rc == SE_DB_IO_ERROR) return rc;
  // Every other nonzero result, no data included, is reported as a missing index.
  if (rc != 0) return SE_INDEX_NOEXIST;
  layer->gsize1 = null_grid[0] == -1 ? 0 : g[0];
  layer->gsize2 = null_grid[1] == -1 ? 0 : g[1];
  layer->gsize3 = null_grid[2] == -1 ? 0 : g[2];
  *srid = s;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stgeom_update_layer_info_by_index(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                         int32_t *srid) try {
  if (!conn || !layer || !srid || !layer->coordref) return SE_INVALID_POINTER;
  int rc = db_stgeom_update_index_grids(conn, layer, srid);
  if (rc != SE_SUCCESS) return rc;
  int32_t cs_id = 0;
  double values[7] = {};
  std::string definition(2048, '\0');
  // The layer's grids and *srid have already been updated at this point and stay so if this lookup
  // fails; only the coordinate reference is still untouched.
  rc = db_stgeom_get_cref_properties_by_srid(conn, *srid, &cs_id, values, definition.data());
  // The index names an srid that has no spatial reference. This is reported as a database error,
  // so callers do not see it as an ordinary "not found".
  if (rc == SE_SPATIALREF_NOEXIST) {
    conn->xerr.status = SE_DB_IO_ERROR;
    return SE_DB_IO_ERROR;
  }
  if (rc != SE_SUCCESS) return rc;
  KvrCoordRefRecord *c = layer->coordref;
  c->falsex = values[0];
  c->falsey = values[1];
  c->xyunits = values[2];
  c->falsez = values[3];
  c->zunits = values[4];
  c->falsem = values[5];
  c->munits = values[6];
  c->xycluster_tol = c->zcluster_tol = c->mcluster_tol = 0.0;
  c->object_flags = 1;
  // The new text is allocated before the old one is freed, so running out of memory leaves the old
  // description valid. The record owns this heap block, which must therefore come from calloc or
  // malloc to match the free below.
  char *text = static_cast<char *>(calloc(1, 1024));
  if (!text) return SE_OUT_OF_MEMORY;
  // A definition longer than 1023 bytes is cut to fit with its terminator, and an empty one is
  // stored as "UNKNOWN".
  snprintf(text, 1024, "%s", definition[0] ? definition.c_str() : "UNKNOWN");
  free(c->description);
  c->description = text;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
