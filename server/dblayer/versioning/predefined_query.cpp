// Predefined queries of a registered table: per-row summaries of its adds
// table (kind 1) or deletes table (kind 2) over a range of a lineage, and
// the per-row history summary of an archiving table between two moments
// (kind 3), optionally narrowed by the stream's search window. The stream
// keeps the query's code and registration id, the key of its cached cursor.
// Not here: running the query (query streams) and binding its moments
// (archiving).
#include <cstdlib>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_layers.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "qel_env.h"
#include "qel_status.h"
#include "qel_string.h"
#include "versioning_internal.h"

namespace {

constexpr int kAddsSummary = 1, kDeletesSummary = 2, kHistorySummary = 3;
// The host reads -210 as an unknown predefined query.
constexpr int kUnknownKind = SE_NO_AUXILIARY_OBJECT;
// Codes kept in the stream, separate from the kinds the caller passes. Kind 3 has two of them,
// because a search window can add a line to the statement and the two forms must not share a
// cached cursor.
constexpr int32_t kAddsCode = 6, kDeletesCode = 7, kHistoryCode = 8, kHistoryWindowCode = 9;

// The lineage range both delta summaries read.
void S_lineage_range(S_Pieces &out, const SE_WCHAR *owner) {
  // The markers are positional: lineage name, then the lower bound, excluded, then the upper
  // bound, included. Bounds 10 and 15 select lineage ids 11 to 15, so a caller that already knows
  // state 10 does not read it again.
  out.add("(SELECT  /*+  */ l.lineage_id ").eol();
  out.add("FROM ").addW(owner).add(".state_lineages l ").eol();
  out.add("WHERE l.lineage_name = ? AND ").eol();
  out.add("l.lineage_id > ? AND ").eol();
  out.add("l.lineage_id <= ?) ").eol();
}

// The summary's closing "GROUP BY <rowid> ORDER BY <rowid>"; the
// statement's status.
int S_group_and_order(S_Pieces &out, const SE_WCHAR *rowid) {
  // The builders check no single add; the status read at the end of the chain is the one they
  // return.
  out.add("GROUP BY ").addW(rowid).add(" ").eol();
  return out.add("ORDER BY ").addW(rowid).add(" ").eol().status;
}

int S_delta_summary(DB_StreamRecord *s, const SE_Registration *reg, int kind, DB_SQLstring *buf) {
  DB_ConnectionRecord *conn = s->connection;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS + 2], rowid[DB_COLUMN_NAME_UNITS + 2],
      table[DB_QUALIFIED_NAME_UNITS];
  // Each buffer has two units beyond the name for the quotes. Quoting comes before any text is
  // appended, so a name that fails here leaves the buffer empty.
  int rc = db_quote_identifier(reg->owner, owner, DB_OWNER_NAME_UNITS + 2);
  if (rc == SE_SUCCESS)
    rc = db_quote_identifier(reg->rowid_column, rowid, DB_COLUMN_NAME_UNITS + 2);
  if (rc != SE_SUCCESS) return rc;
  S_Pieces out{buf};
  if (kind == kAddsSummary) {
    db_make_adds_table_name(reg->registration_id, owner, table);
    // One result row for each row id, with the number of its adds in the range and the first and
    // last state that made them. A row added at states 12 and 15, read over the range 10 to 15,
    // gives count 2, minimum 12, maximum 15.
    out.add("SELECT ").addW(rowid).add(" QEL_ADDS_ROW_ID, count (").addW(rowid);
    out.add(
           ") COUNT_ROW_ID,min(qel_state_id)  MIN_QEL_STATE_ID,max(qel_state_id) "
           "MAX_QEL_STATE_ID ")
        .eol();
    out.add("FROM ").addW(table).add(" ").eol().add("WHERE QEL_STATE_ID IN ").eol();
    S_lineage_range(out, conn->schema_owner);
    return S_group_and_order(out, rowid);
  }
  // Only kind 2 gets here, since the entry point has refused unknown kinds and sends kind 3
  // elsewhere. The deletes table has a fixed row id column, so the registration's quoted one is
  // not used and the grouping is written out below.
  db_make_deletes_table_name(reg->registration_id, owner, table);
  out.add(
         "SELECT QEL_DELETES_ROW_ID, count (QEL_DELETES_ROW_ID) COUNT_ROW_ID,min (DELETED_AT) "
         "MIN_DELETED_AT,max (DELETED_AT) MAX_DELETED_AT ")
      .eol();
  out.add("FROM ").addW(table).add(" ").eol().add("WHERE DELETED_AT IN ").eol();
  S_lineage_range(out, conn->schema_owner);
  return out.add("GROUP BY QEL_DELETES_ROW_ID ")
      .eol()
      .add("ORDER BY QEL_DELETES_ROW_ID ")
      .eol()
      .status;
}

// The search window line of the history summary, on the layer's column
// of the table under its name.
int S_window(S_Pieces &out, DB_StreamRecord *s) {
  SE_WCHAR name[DB_TABLE_NAME_UNITS + 2];
  int rc = db_quote_identifier(s->layer->table_name, name, DB_TABLE_NAME_UNITS + 2);
  std::u16string window;
  if (rc == SE_SUCCESS) rc = db_layer_window_predicate(s->connection, s->layer, name, &window);
  if (rc != SE_SUCCESS) return rc;
  out.addW(window.c_str()).eol();
  return SE_SUCCESS;
}

int S_history_summary(DB_StreamRecord *s, const SE_ArchiveInfo *info, DB_SQLstring *buf) {
  DB_ConnectionRecord *conn = s->connection;
  SE_Registration archiving{};
  DB_HostBlock &h = conn->host_block;
  // The host's own lookup, when installed, replaces the library's; there is no fallback from one
  // to the other.
  int rc = h.host_registration_cb
               ? h.host_registration_cb(h.host_context, info->archiving_table, &archiving)
               : DBS_registration_get_by_name(conn, info->archiving_table, &archiving);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR rowid[DB_COLUMN_NAME_UNITS + 2], from[DB_COLUMN_NAME_UNITS + 2],
      to[DB_COLUMN_NAME_UNITS + 2], table[DB_QUALIFIED_NAME_UNITS];
  rc = db_quote_identifier(archiving.rowid_column, rowid, DB_COLUMN_NAME_UNITS + 2);
  if (rc == SE_SUCCESS)
    rc = db_quote_identifier(info->from_date_column, from, DB_COLUMN_NAME_UNITS + 2);
  if (rc == SE_SUCCESS)
    rc = db_quote_identifier(info->to_date_column, to, DB_COLUMN_NAME_UNITS + 2);
  if (rc != SE_SUCCESS) return rc;
  DB_table_make_name(nullptr, archiving.owner, archiving.table_name, table);
  S_Pieces out{buf};
  out.add("SELECT ").addW(rowid).add(" QEL_ROW_ID, MIN (").addW(from).add(") MIN_FROM_DATE,MAX (");
  out.addW(to).add(") MAX_TO_DATE ").eol().add("FROM ").addW(table).add(" ").eol();
  // The two forms summarize different rows. Take a row with versions 1-4, 4-9 and 9-12 and the
  // moments 3 and 5. Here only the versions that begin or end in the range count, giving 1 and 9;
  // the subselect below picks the row id and then reads its whole history, giving 1 and 12.
  if (s->archive_mode) {
    // The parentheses keep the OR together, so that a window line added after it narrows both
    // halves.
    out.add("WHERE (").addW(from).add(" > :i1 AND ").addW(from).add(" <= :i2 OR ").addW(to);
    out.add(" > :i3 AND ").addW(to).add(" <= :i4) ").eol();
    if (s->query.envelope_set && s->layer && (rc = S_window(out, s)) != SE_SUCCESS) return rc;
  } else {
    out.add("WHERE ").addW(rowid).add(" IN ").eol().add("(SELECT ").addW(rowid).eol();
    out.add(" FROM ").addW(table).add(" ").eol().add("WHERE ").addW(from).add(" > ? AND ");
    out.addW(from).add(" <= ? OR ").addW(to).add(" > ? AND ").addW(to).add(" <= ?) ").eol();
  }
  return S_group_and_order(out, rowid);
}

}  // namespace

extern "C" int DB_registered_table_make_predefined_query(DB_StreamRecord *s,
                                                         const SE_Registration *reg,
                                                         const SE_ArchiveInfo *info, int kind,
                                                         SE_WCHAR **text) try {
  if (!s || !s->connection || !reg || !text) return SE_INVALID_POINTER;
  *text = nullptr;
  // Checked before the stream is touched, so an unknown kind leaves its cursor key as it was.
  if (kind != kAddsSummary && kind != kDeletesSummary && kind != kHistorySummary)
    return kUnknownKind;
  if (kind == kHistorySummary && !info) return SE_INVALID_POINTER;
  // Set before the text is built; a later failure does not restore the earlier values.
  s->generic_table_id = reg->registration_id;
  s->generic_query_type = kind == kAddsSummary      ? kAddsCode
                          : kind == kDeletesSummary ? kDeletesCode
                          : s->query.envelope_set   ? kHistoryWindowCode
                                                    : kHistoryCode;
  DB_SQLstring buf{};
  buf.growable = 1;
  buf.pretty = SES_getenv("QELPRETTYSQL") ? 1 : 0;
  int rc = kind == kHistorySummary ? S_history_summary(s, info, &buf)
                                   : S_delta_summary(s, reg, kind, &buf);
  // A failure may come after part of the text was appended; it is freed here and the caller's
  // pointer stays null. On success the buffer passes to the caller.
  if (rc != SE_SUCCESS) {
    free(buf.text);
    return rc;
  }
  *text = buf.text;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
