// The rows a stream's query is restricted to besides the host's where
// text: the log file's ids (its FROM item LF_ and the condition joining
// them to its table), the keyset the query is limited to and whether the
// selection's clause of the keyed table carries it, the rows selected by
// their row locks, and an archiving table's current rows (query type 6:
// "roz_to_date = :max_date").
// The keyset's own FROM item (KS) and its condition are written here too,
// placed by statement_from.cpp and statement_where.cpp.
#include <string>

#include "db_access.h"
#include "db_logfile.h"
#include "qel_query.h"
#include "query_internal.h"
#include "statement_internal.h"

namespace dbstatement {

// The keyset the host restricts the query to: the keyed table's column
// (qualified as the host wrote it) and the table it keys. The keyset table
// holds the keyset's values in LONG_VAL (its layout), selected as KS: a
// name of its own, so that the host's unqualified columns stay unambiguous.
const SE_KeysetRecord *S_keyset(const DB_StreamRecord *s) {
  return static_cast<const SE_KeysetRecord *>(s->query.keyset);
}

// Whether the keyset keys a versioned table of the selection, whose clause
// then carries the restriction.
bool S_keyset_in_selection(S_Build &b) {
  const SE_KeysetRecord *ks = S_keyset(b.s);
  if (!ks || !b.versioned) return false;
  SE_WCHAR ko[DB_OWNER_NAME_UNITS], kt[DB_TABLE_NAME_UNITS];
  S_parse_table(b, ks->table_name, ko, kt);
  for (int32_t i = 0; i < b.sel->table_count; i++) {
    const DB_StateSelectTable *e = S_entry(b, i);
    if (!e || !e->table_name) continue;
    SE_WCHAR eo[DB_OWNER_NAME_UNITS], et[DB_TABLE_NAME_UNITS];
    S_parse_table(b, e->table_name, eo, et);
    if (S_same(eo, ko) && S_same(et, kt)) {
      b.s->query.keyset_table_position = i;
      return true;
    }
  }
  return false;
}

// The keyset whose item and condition the statement writes itself (none
// when the selection's clause carries it) into *out, its keyed column
// parsed; 0 or the parse's status.
int S_own_keyset(S_Build &b, const SE_KeysetRecord **out) {
  *out = nullptr;
  const SE_KeysetRecord *ks = S_keyset(b.s);
  if (!ks || S_keyset_in_selection(b)) return 0;
  S_Parsed p{};
  int rc =
      db_parse_column_name(b.conn, ks->key_column, b.user, p.database, p.owner, p.table, p.column);
  if (rc == 0) *out = ks;
  return rc;
}

// The keyset's values as the FROM item KS.
int S_keyset_item(S_Build &b, Text &out) {
  const SE_KeysetRecord *ks = nullptr;
  int rc = S_own_keyset(b, &ks);
  if (ks)
    out += u" (SELECT DISTINCT LONG_VAL FROM " + Text(b.conn->keyset_table_name) +
           u" WHERE keyset_id = :keyset_id) KS,";
  return rc;
}

// The condition joining KS to the keyed column.
int S_keyset_condition(S_Build &b, Text &out) {
  const SE_KeysetRecord *ks = nullptr;
  int rc = S_own_keyset(b, &ks);
  if (ks) {
    S_and(out);
    out += u" (KS.LONG_VAL = " + Text(ks->key_column) + u") ";
  }
  return rc;
}

// The log file restricting the query, unless a versioned table of the
// selection is its table (the table's clause then carries the restriction).
const SE_LogFile *S_log_file(const S_Build &b) {
  const DB_StreamQueryState &q = b.s->query;
  if (!q.log_file_set) return nullptr;
  for (int32_t i = 0; b.versioned && i < q.num_tables; i++) {
    const DB_StateSelectTable *e = S_entry(b, i);
    if (e && e->registration_id == q.log_file.registration_id) return nullptr;
  }
  return &q.log_file;
}

// The log's distinct ids as the FROM item LF_: a standalone data table
// holds only the log's ids, a shared one is keyed by ":lf_data_id".
void S_log_file_item(S_Build &b, const SE_LogFile *log, Text &out) {
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  S_parse_table(b, log->name, owner, name);
  SE_WCHAR data_table[DB_LOG_NAME_UNITS + DB_OWNER_NAME_UNITS];
  db_make_logfile_data_table_name(nullptr, log, owner, data_table);
  out += u" (SELECT DISTINCT qel_row_id FROM " + Text(data_table) + u" ";
  if (!(log->flags & SE_LOG_OWN_TABLE) || log->pool_table_id > 0) {
    out += u" WHERE " + Text(data_table) + u".logfile_data_id = :lf_data_id ";
    b.s->query.lf_data_id = log->data_id;
  }
  out += u" ) LF_, ";
}

// The condition joining the log's ids to the rows of its table.
void S_log_file_condition(const S_Build &b, const SE_LogFile *log, Text &out) {
  const DB_StreamRecord *s = b.s;
  const SE_LayerRecord *layer = s->layer;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], table[DB_TABLE_NAME_UNITS];
  S_parse_table(b, log->table_name, owner, table);
  Text column(log->column_name);
  if (column.empty()) column = log->registration.rowid_column;
  if (column.empty() && b.have_reg) column = b.reg.rowid_column;
  // A log of feature ids (a layer log) matches the feature-table layer's
  // spatial column; any other log holds values of its column (the row-id
  // column unless it names one), which the table's own column matches.
  bool own_column = !layer || (b.storage & (kTypeStorage | DB_STORAGE_SDO_TOPO_GEOMETRY)) ||
                    log->column_name[0] || !(log->flags & SE_LOG_LAYER_LOG);
  column = db_sql_identifier(column.c_str());
  Text matching = own_column ? column : db_layer_column_sql(layer);
  S_and(out);
  if ((log->flags & SE_LOG_LAYER_LOG) && layer)
    out += u" (LF_.qel_row_id = " + db_table_sql(layer->owner, layer->table_name) + u"." +
           matching + u")";
  else if (log->flags & SE_LOG_COLUMN_LOG)
    out += u" (LF_.qel_row_id = " + Text(log->table_name) + u"." + Text(log->column_name) + u")";
  else if (b.storage == DB_STORAGE_ST_GEOMETRY)
    out += u" (LF_.qel_row_id = " + db_sql_identifier(layer->table_name) + u"." + column + u")";
  else if (b.storage == DB_STORAGE_SDO_TOPO_GEOMETRY)
    out += u" (LF_.qel_row_id = tg." + column + u")";
  else {
    Text quoted;
    db_quote_table_name(owner, table, &quoted);
    out += u" (LF_.qel_row_id = " + quoted + u"." + matching + u")";
  }
}

// Rows selected by their row locks: locked by the user (0x20), by others
// (0x40), not locked (0x80); all three or none select every row.
void S_ownership_filter(const S_Build &b, Text &out) {
  constexpr int32_t kMine = 0x20, kOthers = 0x40, kUnlocked = 0x80,
                    kAll = kMine | kOthers | kUnlocked;
  const DB_RowLockRecord &r = b.s->row_lock;
  int32_t mode = r.mode & kAll;
  if (!r.lock_table[0] || mode == 0 || mode == kAll) return;
  // A versioned table's rows stand under its clause's alias; an
  // ST_GEOMETRY layer's table is named as its FROM item names it.
  const bool aliased = b.versioned && !b.alias.empty();
  Text table = aliased ? b.alias : Text(r.business_table);
  if (!aliased && b.storage == DB_STORAGE_ST_GEOMETRY && b.s->layer) table = b.s->layer->table_name;
  Text row = table + u"." + Text(r.registration.rowid_column);
  Text locks(r.lock_table), user = db_sql_literal(r.lock_owner[0] ? r.lock_owner : b.user);
  Text exists = u" (EXISTS (SELECT row_id FROM " + locks + u" WHERE row_id = " + row;
  out += out.empty() ? u" WHERE (" : u" AND (";
  if ((mode & kMine) && (mode & kOthers))
    out += exists + u"))";
  else if (mode & kMine)
    out += exists + u" AND user_name = " + user + u"))";
  else if (mode & kOthers)
    out += exists + u" AND user_name != " + user + u"))";
  if (mode & kUnlocked) {
    if (mode != kUnlocked) out += u" OR";
    out += u" (NOT EXISTS (SELECT row_id FROM " + locks + u" WHERE row_id = " + row + u"))";
  }
  out += u" )";
}

// A query of type 6 reads an archiving (not multiversioned) table's
// current rows: those whose archive period is still open.
bool S_reads_current_rows(const S_Build &b) {
  const DB_StreamRecord *s = b.s;
  if (!s->table_owner[0] || !s->query_info || s->query_info->query_type != 6 || !b.have_reg)
    return false;
  return (b.reg.object_flags & DB_REG_ARCHIVING) && !(b.reg.object_flags & DB_REG_MULTIVERSION);
}

}  // namespace dbstatement
