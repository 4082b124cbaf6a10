// Names of per-object tables, indexes, sequences, triggers and views made
// from a number (registration, XML column, raster column or connection id)
// and an optional owner, and the names cut to the 30-character limit.
// Repository tables are names_repository.cpp; names that need a lookup are
// names_lookup.cpp. An owner over the host's limit is refused (the name is
// left empty) before anything is formatted.
#include <string>

#include "access_internal.h"
#include "db_access.h"
#include "db_guard.h"
#include "qel_printf.h"
#include "qel_string.h"

namespace {

constexpr size_t kNameLimit = 30;

// "<owner>.<prefix><n><suffix>", or without owner when it is null; empty
// for an owner over the limit.
void S_numbered(const SE_WCHAR *owner, const char *prefix, int32_t n, const char *suffix,
                SE_WCHAR *out) {
  if (!out) return;
  if (!db_name_parts_fit(owner, nullptr))
    out[0] = 0;
  else if (owner)
    db_print_name(out, "%U.%s%d%s", owner, prefix, n, suffix);
  else
    db_print_name(out, "%s%d%s", prefix, n, suffix);
}

// The same, unqualified for an empty owner too.
void S_numbered_nonempty(const SE_WCHAR *owner, const char *prefix, int32_t n, const char *suffix,
                         SE_WCHAR *out) {
  S_numbered(owner && owner[0] ? owner : nullptr, prefix, n, suffix, out);
}

// The first `keep` units of name (all when shorter) followed by suffix.
void S_cut_and_append(const SE_WCHAR *name, size_t keep, const char *suffix, SE_WCHAR *out) {
  size_t n = SES_wstrlen(name);
  db_print_name(out, "%.*U%s", static_cast<int>(n < keep ? n : keep), name, suffix);
}

const char *S_operation(int32_t operation) {
  static const char *const kOps[] = {"_INSERT", "_DELETE", "_UPDATE"};
  return operation >= 0 && operation <= 2 ? kOps[operation] : nullptr;
}

}  // namespace

extern "C" {

void db_make_adds_table_name(int32_t id, const SE_WCHAR *owner, SE_WCHAR *out) try {
  S_numbered(owner, "A", id, "", out);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_deletes_table_name(int32_t id, const SE_WCHAR *owner, SE_WCHAR *out) try {
  S_numbered(owner, "D", id, "", out);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_rows_table_name(int32_t id, const SE_WCHAR *owner, SE_WCHAR *out) try {
  S_numbered(owner, "R", id, "", out);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_rowid_sequence_name(int32_t id, const SE_WCHAR *owner, SE_WCHAR *out) try {
  S_numbered(owner, "R", id, "", out);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_equivalence_table_name(int32_t id, const SE_WCHAR *owner, SE_WCHAR *out) try {
  S_numbered(owner, "E", id, "", out);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_lock_table_name(int32_t id, const SE_WCHAR *owner, SE_WCHAR *out) try {
  S_numbered(owner, "L", id, "", out);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_adds_rowid_index_name(int32_t id, const SE_WCHAR *owner, SE_WCHAR *out) try {
  S_numbered(owner, "A", id, "_ROWID_IX1", out);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_business_shape_index_name(int32_t id, const SE_WCHAR *owner, SE_WCHAR *out) try {
  S_numbered(owner, "A", id, "_IX1", out);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_business_rowid_index_name(int32_t id, const SE_WCHAR *owner, SE_WCHAR *out) try {
  S_numbered(owner, "R", id, "_QEL_ROWID_UK", out);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_deletes_index_name(int32_t id, const SE_WCHAR *owner, SE_WCHAR *index_out,
                                SE_WCHAR *key_out) try {
  S_numbered(owner, "D", id, "_IDX1", index_out);
  S_numbered(owner, "D", id, "_PK", key_out);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_xmldoc_table_name(int32_t id, const SE_WCHAR *owner, SE_WCHAR *out) try {
  S_numbered_nonempty(owner, "qel_xml_doc", id, "", out);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_xmldoc_sequence_name(int32_t id, const SE_WCHAR *owner, SE_WCHAR *out) try {
  S_numbered_nonempty(owner, "xml_doc", id, "_id_generator", out);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_xmlidx_table_name(int32_t id, const SE_WCHAR *owner, SE_WCHAR *out) try {
  S_numbered_nonempty(owner, "qel_xml_idx", id, "", out);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_xmlidx_sequence_name(int32_t id, const SE_WCHAR *owner, SE_WCHAR *out) try {
  S_numbered_nonempty(owner, "xml_idx", id, "_id_generator", out);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_keyset_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                               SE_WCHAR *out) try {
  if (conn) S_numbered_nonempty(owner, "keyset_", conn->connection_qel_id, "", out);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// The active session's table carries its connection id; a connection
// without one (no process-information row) carries its session tag, so
// that no two sessions of a user ever name the same table (or, through
// its number, the same indexes).
void db_make_logfile_session_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner, void *,
                                        SE_WCHAR *out) try {
  if (!conn) return;
  int32_t n = conn->active_qel_id > 0 ? conn->active_qel_id : conn->log_session_tag;
  S_numbered_nonempty(owner, "QEL_session_", n, "", out);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_logfile_standalone_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner, void *,
                                           SE_WCHAR *out) try {
  if (!conn || !out) return;
  int32_t log_id = db_get_logstandaloneid_activesession(conn);
  // As the session table: the session tag stands in for a missing id.
  int32_t n = conn->connection_qel_id > 0 ? conn->connection_qel_id : conn->log_session_tag;
  if (!owner || !owner[0])
    db_print_name(out, "QEL_logdata%d_%d", n, log_id);
  else if (db_name_parts_fit(owner, nullptr))
    db_print_name(out, "%U.QEL_logdata%d_%d", owner, n, log_id);
  else
    out[0] = 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int db_make_auto_incr_sequence_name(int32_t number, SE_WCHAR *out) try {
  if (out) db_print_name(out, "SEQ_%d", number);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_make_auto_incr_trigger_name(int32_t number, SE_WCHAR *out) try {
  if (out) db_print_name(out, "BIFER_%d", number);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_make_block_index_name(int32_t id, SE_WCHAR *out) try {
  if (out) db_print_name(out, "QEL_BLK_%d_UK", id);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_imv_trigger_name(int32_t id, int32_t operation, SE_WCHAR *out) try {
  const char *op = S_operation(operation);
  if (op && out) db_print_name(out, "V%d%s", id, op);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_nvv_trigger_name(int32_t id, int32_t operation, SE_WCHAR *out) try {
  const char *op = S_operation(operation);
  if (op && out) db_print_name(out, "NVV%d%s", id, op);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_mv_nva_view_name(const SE_WCHAR *name, SE_WCHAR *out) try {
  if (name && out) S_cut_and_append(name, kNameLimit - 4, "_EVW", out);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_adds_index_name(const SE_WCHAR *name, SE_WCHAR *out) try {
  if (!out) return;
  out[0] = 0;
  if (name && name[0]) S_cut_and_append(name, kNameLimit - 2, "_a", out);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_history_index_name(const SE_WCHAR *name, int32_t number, SE_WCHAR *out) try {
  if (!out) return;
  out[0] = 0;
  if (!name || !name[0]) return;
  SE_WCHAR prefix[16];
  int prefix_len = SES_wsnprintf(prefix, 16, "H%d_", number);
  size_t keep = kNameLimit > static_cast<size_t>(prefix_len) ? kNameLimit - prefix_len : 0;
  db_print_name(out, "%U", prefix);
  S_cut_and_append(name, keep, "", out + prefix_len);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_spatial_reference_aux_table_name(SE_WCHAR *) try {
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
