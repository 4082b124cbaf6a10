// Deletion of the grid rows of a list of feature ids: one DELETE over
// S<layer id> whose ids travel as one collection of the repository's number
// collection type bound to ":numtab", prepared once per registered table in
// the connection's generic statement cache. Writing the rows, and the cells
// they hold, is grid_index.cpp's.
//
// Invariants:
//   1. The cache entry of a table is keyed by its registration id and kind
//      DB_GENERIC_SPIX_DELETE; its bind record starts with the collection
//      object, which the cache frees with the entry.
//   2. The collection holds exactly the ids of the last call: it is emptied
//      before each list and bound again.
//   3. An entry whose statement the cursor ceiling released is prepared
//      again on its next use.
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "geometry_internal.h"
#include "qel_log.h"
#include "qel_status.h"

namespace {

constexpr int32_t DB_GENERIC_SPIX_DELETE = 4;

// The bind record of the entry: the collection object first (invariant 1).
struct DeleteBinds {
  void *collection;
};

int S_record_failure(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  ErrorVector ev = db_sda_oci_error(sda);
  dberr(s->connection, ev);
  db_stream_err(s, ev);
  return SE_DB_IO_ERROR;
}

// The registration id of the stream layer's table, from the host's lookup.
int S_registration_id(DB_StreamRecord *s, const SE_Registration *given, int32_t *id) {
  if (given) {
    *id = given->registration_id;
    return SE_SUCCESS;
  }
  SE_Registration reg{};
  int rc = db_registration_get_by_name(
      s->connection, db_table_sql(s->layer->owner, s->layer->table_name).c_str(), &reg);
  if (rc == SE_SUCCESS) *id = reg.registration_id;
  return rc;
}

// The ids into the entry's collection, bound to ":numtab" (invariant 2).
int S_bind_ids(DB_StreamRecord *s, DB_GenericCursorNode *node, int32_t n, const int32_t *fids) {
  DB_ConnectionRecord *c = s->connection;
  auto *binds = static_cast<DeleteBinds *>(node->bind_buffer);
  auto *coll = static_cast<OCIColl *>(binds->collection);
  int rc = db_oci_trim_elements(c, coll);
  for (int32_t i = 0; rc == SE_SUCCESS && i < n; i++) {
    OCINumber number;
    rc = db_oci_NUMBER_from_int(c, fids[i], 1, &number);
    if (rc == SE_SUCCESS) rc = db_oci_append_column_to_type(c, &number, coll);
  }
  if (rc == SE_SUCCESS)
    rc = db_sda_bind_object_by_name(&node->sda, ":numtab", c->numtab_tdo, &binds->collection,
                                    SQLT_NTY, nullptr);
  return rc == SE_SUCCESS ? SE_SUCCESS : S_record_failure(s, &node->sda);
}

// An entry's statement and collection: a new entry's, or again one's whose
// prepare failed. The entry counts once in the held statements from its add
// to its registration's release.
int S_prepare_entry(DB_StreamRecord *s, DB_GenericCursorNode *node) {
  DB_ConnectionRecord *c = s->connection;
  if (!node->bind_buffer && !(node->bind_buffer = calloc(1, sizeof(DeleteBinds))))
    return SE_OUT_OF_MEMORY;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_spix_table_name(c, s, s->layer->layer_id, table);
  std::u16string sql = db_wformat(
      "DELETE FROM %U WHERE sp_fid IN (select /*+ CARDINALITY (t 10) */ t.column_value from table "
      "(CAST (:numtab as %U.qelnumtab)) t)",
      table, c->schema_owner);
  db_sda_free(&node->sda);
  db_sda_init(c, &node->sda);
  node->sda.nbind_cols = 1;
  if (db_sda_prepare_stmt(&node->sda, reinterpret_cast<const SE_WCHAR *>(sql.c_str())) != 0)
    return S_record_failure(s, &node->sda);
  auto *binds = static_cast<DeleteBinds *>(node->bind_buffer);
  if (binds->collection) return SE_SUCCESS;
  int rc = db_oci_new_object(c, c->numtab_tdo, OCI_TYPECODE_VARRAY, &binds->collection);
  if (rc != SE_SUCCESS) binds->collection = nullptr;
  return rc;
}

// The cache entry of the registration, made and prepared when missing.
int S_entry(DB_StreamRecord *s, int32_t reg_id, DB_GenericCursorNode **node) {
  DB_ConnectionRecord *c = s->connection;
  int rc = db_cache_generic_initialize(c);
  if (rc != SE_SUCCESS) return rc;
  if (db_cache_generic_scan_by_id(c, reg_id, DB_GENERIC_SPIX_DELETE, node) == SE_SUCCESS)
    return (*node)->sda.stmthp ? SE_SUCCESS : S_prepare_entry(s, *node);
  if ((rc = db_cache_generic_add_by_id(c, reg_id, DB_GENERIC_SPIX_DELETE, node)) != SE_SUCCESS)
    return rc;
  return S_prepare_entry(s, *node);
}

}  // namespace

extern "C" {

int db_init_delete_spix_array(DB_StreamRecord *s, int32_t, int32_t n, const int32_t *fids) try {
  if (!s || !s->layer || !s->connection || n < 1 || !fids) return SE_INVALID_POINTER;
  if (!s->connection->numtab_tdo) return SE_INVALID_POINTER;
  int32_t reg_id = 0;
  int rc = S_registration_id(s, nullptr, &reg_id);
  if (rc != SE_SUCCESS) return rc;
  DB_GenericCursorNode *node = nullptr;
  if ((rc = S_entry(s, reg_id, &node)) != SE_SUCCESS) return rc;
  return S_bind_ids(s, node, n, fids);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_execute_delete_spix_array(DB_StreamRecord *s, const SE_Registration *registration, int32_t n,
                                 const int32_t *fids) try {
  if (!s || !s->layer || !s->connection || n < 1 || !fids) return SE_INVALID_POINTER;
  DB_ConnectionRecord *c = s->connection;
  int32_t reg_id = 0;
  int rc = S_registration_id(s, registration, &reg_id);
  if (rc != SE_SUCCESS) return rc;
  DB_GenericCursorNode *node = nullptr;
  if ((rc = db_cache_generic_scan_by_id(c, reg_id, DB_GENERIC_SPIX_DELETE, &node)) != SE_SUCCESS)
    return rc;
  if (!node->sda.stmthp && (rc = S_prepare_entry(s, node)) != SE_SUCCESS) return rc;
  if ((rc = S_bind_ids(s, node, n, fids)) != SE_SUCCESS) return rc;
  if (c->session_trace && c->session_trace->level == 2) c->session_trace->sql_type = 1;
  if (db_sda_execute_stmt(&node->sda, 1, DB_EXEC_PLAIN) != SE_SUCCESS) {
    ErrorVector ev = db_sda_oci_error(&node->sda);
    SES_print_qelerr(db_conn_log(c), 1, "S_execute_delete_spix_array: OCI Execute Error (%d)\n",
                     ev.code);
    return S_record_failure(s, &node->sda);
  }
  db_cache_check_max_cursors_by_entry(c, &node->sda, &node->hits);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
