// Scans of the older STATES layouts that the schema upgrade still reads:
// 8.1, whose STATES rows hold their lineage list in a BLOB; 8.0.1, which
// holds it in a LONG RAW (re-read through the row's ROWID when it does not
// fit the 256 bytes fetched with the row); and the per-state-lineage
// layout, in which STATE_LINEAGES lists each state's lineage under its
// state id. Rows come in SE_StateRecords with lineage name 0. The current
// layout's reads are states.cpp.
//
// Invariants:
//   1. A delivered record's lineage points into the scan (the row's cell or
//      the scan's own buffer) and is valid until the next row; the record
//      does not own it.
//   2. The layout read last without the per-state-lineage mark is remembered
//      for the whole process (1: 8.0.1, 0: 8.1); operations 2 and 3 without
//      the mark follow it.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_versioning.h"
#include "qel_status.h"
#include "qel_varint.h"
#include "versioning_internal.h"

namespace {

constexpr int kBatch = 100;
constexpr int kCell = 256;

enum S_Layout { kLayout81 = 0, kLayout801 = 1, kPerStateLineage = 2 };
std::atomic<int> g_last_layout{kLayout81};

}  // namespace

struct S_OldStateScan {
  bool active = false, end_seen = false;
  int layout = kLayout81;
  int left = 0, index = 0;
  DB_SDA_DEF sda{};
  int64_t ids[kBatch];
  SE_WCHAR owners[kBatch][32];
  unsigned char created[kBatch][7], closed[kBatch][7];
  sb2 closed_null[kBatch];
  int32_t lengths[kBatch];
  unsigned char cells[kBatch][kCell];  // 8.0.1: the first 256 bytes of each lineage
  ub2 cell_lengths[kBatch], cell_codes[kBatch];
  OCILobLocator **locators = nullptr;  // 8.1
  SE_WCHAR rowids[kBatch][19];         // 8.0.1
  std::vector<unsigned char> own;      // lineages that do not fit a cell
};

namespace {

void S_end(S_OldStateScan *scan) {
  if (!scan->active) return;
  db_sda_free(&scan->sda);
  scan->active = false;
  scan->left = 0;
}

// The statement of the layout under the host's condition (one SQL
// expression, else -66).
int S_scan_sql(DB_ConnectionRecord *conn, int layout, const SE_WCHAR *where, std::u16string *sql) {
  const char *columns = layout == kPerStateLineage ? "state_id,owner,creation_time,closing_time"
                        : layout == kLayout81 ? "state_id,owner,creation_time,closing_time,       "
                                                "lineage_length,lineage"
                                              : "state_id,owner,creation_time,closing_time,       "
                                                "lineage_length,lineage,ROWID";
  bool none = !where || db_is_string_empty(where);
  std::u16string condition;  // the host's, in parentheses (an ORDER BY may follow)
  bool ordered = false;
  if (int rc = none ? SE_SUCCESS : db_condition_sql(where, &condition, &ordered); rc != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
  *sql = db_wformat("SELECT %s FROM %U.states %s %U", columns, conn->schema_owner,
                    none ? " " : "WHERE", none ? u" " : condition.c_str());
  return SE_SUCCESS;
}

int S_define(S_OldStateScan *s) {
  DB_SDA_DEF *sda = &s->sda;
  int rc = db_sda_define_by_pos(sda, 1, s->ids, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 2, s->owners, 64, SQLT_STR, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 3, s->created, 7, SQLT_DAT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 4, s->closed, 7, SQLT_DAT, s->closed_null, nullptr, nullptr);
  if (rc != 0 || s->layout == kPerStateLineage) return rc;
  rc = db_sda_define_by_pos(sda, 5, s->lengths, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0 && s->layout == kLayout81)
    rc = db_sda_define_by_pos(sda, 6, s->locators, sizeof(OCILobLocator *), SQLT_BLOB, nullptr,
                              nullptr, nullptr);
  if (rc == 0 && s->layout == kLayout801)
    rc = db_sda_define_by_pos(sda, 6, s->cells, kCell, SQLT_LBI, nullptr, s->cell_lengths,
                              s->cell_codes);
  if (rc == 0 && s->layout == kLayout801)
    rc = db_sda_define_by_pos(sda, 7, s->rowids, sizeof s->rowids[0], SQLT_STR, nullptr, nullptr,
                              nullptr);
  return rc;
}

int S_fetch(DB_ConnectionRecord *conn, S_OldStateScan *s) {
  int32_t before = s->sda.rows_processed;
  int rc = db_sda_fetch(&s->sda, kBatch);
  if (rc != 0 && rc != DB_ORA_NO_DATA && rc != DB_ORA_TRUNCATED) {
    dberr(conn, db_sda_oci_error(&s->sda));
    S_end(s);
    return SE_DB_IO_ERROR;
  }
  s->left = s->sda.rows_processed - before;
  s->index = 0;
  s->end_seen = rc == DB_ORA_NO_DATA || s->left == 0;
  return SE_SUCCESS;
}

int S_start(DB_ConnectionRecord *conn, S_OldStateScan *s, int layout, const SE_WCHAR *where) {
  S_end(s);
  s->layout = layout;
  if (layout == kLayout81 && !s->locators &&
      db_oci_LOB_alloc_descriptors(conn, &s->locators, kBatch) != SE_SUCCESS)
    return SE_OUT_OF_MEMORY;
  std::u16string sql;
  int rc = S_scan_sql(conn, layout, where, &sql);
  if (rc != SE_SUCCESS) return rc;
  db_sda_init(conn, &s->sda);
  s->sda.ndfn_cols = 7;
  rc = db_sda_prepare_stmt(&s->sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&s->sda);
    return rc;
  }
  s->active = true;
  rc = S_define(s);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&s->sda, 0, DB_EXEC_PLAIN);
  if (rc != SE_SUCCESS) {
    if (rc > 0 || s->sda.ora_status > 0) dberr(conn, db_sda_oci_error(&s->sda));
    S_end(s);
    return SE_DB_IO_ERROR;
  }
  return S_fetch(conn, s);
}

// The whole lineage of row i of an 8.1 scan: its BLOB read into the own
// buffer.
int S_blob_lineage(DB_ConnectionRecord *conn, S_OldStateScan *s, int i, unsigned char **out) {
  ub4 length = 0;
  int rc = db_oci_LOB_get_length(conn, s->locators[i], &length);
  if (rc != SE_SUCCESS) return rc;
  s->own.assign(length > 0 ? length : 1, 0);
  ub4 amount = length;
  if (length > 0)
    rc = db_sda_LOB_read(&s->sda, s->locators[i], s->own.data(), length, 1, &amount, 0);
  if (rc != SE_SUCCESS && rc != OCI_NEED_DATA) {
    SES_print_qelerr(db_conn_log(conn), 0, "S_old_state_scan81::OCILobRead error (%d)\n", rc);
    dberr(conn, db_sda_oci_error(&s->sda));
    return SE_DB_IO_ERROR;
  }
  if (amount < length) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "S_old_state_scan81::Cannot read (lineage) LOB of (%d) Bytes\n",
                     static_cast<int>(length));
    return SE_DB_IO_ERROR;
  }
  *out = s->own.data();
  return SE_SUCCESS;
}

// The lineage of row i of an 8.0.1 scan: its cell, or, when the LONG RAW
// was cut there, the whole value read again through the row's ROWID.
int S_long_raw_lineage(DB_ConnectionRecord *conn, S_OldStateScan *s, int i, unsigned char **out) {
  *out = s->cells[i];
  if (s->cell_codes[i] != DB_ORA_TRUNCATED) return SE_SUCCESS;
  LONG prefix = 0;
  const unsigned char *rest = SES_decode_varLONG(s->cells[i], &prefix);
  size_t total = static_cast<size_t>(rest - s->cells[i]) + static_cast<size_t>(prefix);
  s->own.assign(total, 0);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  sda.nbind_cols = 1;
  int rc = db_sda_prepare_stmt(
      &sda, db_wformat("SELECT lineage FROM %U.states WHERE ROWID = :row_id", conn->schema_owner)
                .c_str());
  if (rc == SE_SUCCESS)
    rc = db_sda_bind_by_name(&sda, ":row_id", s->rowids[i], sizeof s->rowids[i], SQLT_STR, nullptr,
                             nullptr);
  if (rc == SE_SUCCESS)
    rc = db_sda_define_by_pos(&sda, 1, s->own.data(), static_cast<sb4>(total), SQLT_LBI, nullptr,
                              nullptr, nullptr);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == SE_SUCCESS) rc = db_sda_fetch(&sda, 1);
  if (rc != SE_SUCCESS) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  *out = s->own.data();
  return rc == SE_SUCCESS ? SE_SUCCESS : SE_DB_IO_ERROR;
}

// The lineage of a state in the per-state-lineage layout: the ids listed
// under it, the state itself left out.
int S_per_state_lineage(DB_ConnectionRecord *conn, S_OldStateScan *s, int64_t state_id,
                        unsigned char **out, int32_t *count) {
  std::vector<int64_t> ids;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  sda.nbind_cols = 1;
  int64_t batch[kBatch];
  int rc = db_sda_prepare_stmt(
      &sda, db_wformat("SELECT /*+ INDEX(state_lineages LINEAGES_PK) VANU DAD_3  */ lineage_id "
                       "FROM   %U.state_lineages WHERE  state_id = :state_id ORDER BY lineage_id",
                       conn->schema_owner)
                .c_str());
  if (rc == SE_SUCCESS)
    rc = db_sda_bind_by_name(&sda, ":state_id", &state_id, 8, SQLT_INT, nullptr, nullptr);
  if (rc == SE_SUCCESS)
    rc = db_sda_define_by_pos(&sda, 1, batch, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  for (int32_t seen = 0; rc == SE_SUCCESS;) {
    rc = db_sda_fetch(&sda, kBatch);
    if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) break;
    ids.insert(ids.end(), batch, batch + (sda.rows_processed - seen));
    if (rc == DB_ORA_NO_DATA || sda.rows_processed == seen) rc = DB_ORA_NO_DATA;
    seen = sda.rows_processed;
  }
  if (rc != DB_ORA_NO_DATA) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  if (rc != DB_ORA_NO_DATA) return SE_DB_IO_ERROR;
  if (ids.empty()) return SE_STATE_NOEXIST;
  ids.pop_back();
  s->own.assign(S_lineage_bytes(ids), 0);
  S_encode_lineage(ids, s->own.data());
  *out = s->own.data();
  *count = static_cast<int32_t>(ids.size());
  return SE_SUCCESS;
}

int S_next(DB_ConnectionRecord *conn, S_OldStateScan *s, SE_StateRecord *rec) {
  if (!s->active) return SE_NO_SCAN_OPEN;
  if (s->left == 0 && !s->end_seen) {
    int rc = S_fetch(conn, s);
    if (rc != SE_SUCCESS) return rc;
  }
  if (s->left == 0) {
    S_end(s);
    return SE_FINISHED;
  }
  int i = s->index++;
  s->left--;
  std::memset(rec, 0, sizeof *rec);
  std::memcpy(rec->marker, "StA", 4);
  rec->state_id = s->ids[i];
  db_wcopy(rec->owner, 32, s->owners[i]);
  rec->creation_time = S_date_seconds(s->created[i]);
  rec->closing_time = s->closed_null[i] == -1 ? 0 : S_date_seconds(s->closed[i]);
  rec->lineage_count = s->layout == kPerStateLineage ? 0 : s->lengths[i];
  int rc = s->layout == kLayout81 ? S_blob_lineage(conn, s, i, &rec->lineage)
           : s->layout == kLayout801
               ? S_long_raw_lineage(conn, s, i, &rec->lineage)
               : S_per_state_lineage(conn, s, rec->state_id, &rec->lineage, &rec->lineage_count);
  if (rc != SE_SUCCESS && rc != SE_STATE_NOEXIST) S_end(s);
  return rc;
}

}  // namespace

void S_free_old_state_scan(S_OldStateScan *scan) {
  if (!scan) return;
  S_end(scan);
  // The array goes with its locators; a failure leaves it to be freed here.
  if (db_oci_LOB_free_descriptors(scan->locators, kBatch) != SE_SUCCESS) std::free(scan->locators);
  delete scan;
}

extern "C" int db_old_state_scan(DB_ConnectionRecord *conn, int operation, const SE_WCHAR *where,
                                 int per_state_lineage, SE_StateRecord *rec) try {
  if (!conn || !rec) return SE_INVALID_POINTER;
  S_OldStateScan **slot = S_old_state_scan_slot(conn);
  if (!slot) return SE_OUT_OF_MEMORY;
  if (!*slot && !(*slot = new (std::nothrow) S_OldStateScan())) return SE_OUT_OF_MEMORY;
  S_OldStateScan *s = *slot;
  if (operation == 3) {
    S_end(s);
    return SE_SUCCESS;
  }
  if (operation == 1) {
    int rc;
    if (per_state_lineage) {
      rc = S_start(conn, s, kPerStateLineage, where);
    } else {
      g_last_layout = kLayout801;
      rc = S_start(conn, s, kLayout801, where);
      if (rc != SE_SUCCESS && (rc = S_start(conn, s, kLayout81, where)) == SE_SUCCESS)
        g_last_layout = kLayout81;
    }
    if (rc != SE_SUCCESS) return rc;
  } else if (operation != 2) {
    return SE_INVALID_PARAM_VALUE;
  }
  return S_next(conn, s, rec);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The creator of STATE_LINEAGES reads the stored lineages through this scan.
[[maybe_unused]] const int kScanSet = db_lineages_set_old_state_scan(db_old_state_scan);

}  // namespace
