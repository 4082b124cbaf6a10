// States of the state tree read one at a time: a state by id with its
// lineage list, whether a state has children or versions, and a state's
// whole lineage. The lineage list holds the states of the state's lineage
// before it, ending at its parent (see SE_StateRecord). State scans and the
// lineage cache are not built here yet; state writes live elsewhere.
//
// Statements are prepared per call and freed after it.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_values.h"
#include "db_versioning.h"
#include "qel_varint.h"

namespace {

constexpr int kBatch = 100;
constexpr int kNoState = -172;
constexpr int kTableMissing = 942;
constexpr int kNoRows = 1403;
constexpr int kTruncated = 1406;

// The ids of lineage_name up to state_id, ascending. 0, -172 without rows,
// -51 with the failure recorded, or a prepare status.
int S_read_lineage(DB_ConnectionRecord *conn, int64_t lineage_name, int64_t state_id, std::vector<int64_t> *ids) {
  std::u16string sql = db_wformat(
      "SELECT /*+ INDEX(state_lineages LINEAGES_PK) VANU DAD_3  */  lineage_id FROM   %U.state_lineages WHERE  "
      "lineage_name = :lineage_name AND lineage_id <= :state_id ORDER BY lineage_id",
      conn->schema_owner);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  sda.nbind_cols = 2;
  int64_t batch[kBatch];
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  rc = db_sda_bind_by_name(&sda, ":lineage_name", &lineage_name, 8, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_bind_by_name(&sda, ":state_id", &state_id, 8, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, batch, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  while (rc == 0 || rc == kTruncated) {
    int32_t before = sda.rows_processed;
    rc = db_sda_fetch(&sda, kBatch);
    if (rc != 0 && rc != kNoRows && rc != kTruncated) break;
    ids->insert(ids->end(), batch, batch + (sda.rows_processed - before));
    if (rc == kNoRows || sda.rows_processed == before) rc = kNoRows;
  }
  int status = rc == kNoRows ? (ids->empty() ? kNoState : SE_SUCCESS) : SE_DB_IO_ERROR;
  if (status == SE_DB_IO_ERROR && rc > 0) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  return status;
}

// Keeps the ids before the state (the last id is the state itself) up to
// the last occurrence of stop_id; all of them for stop_id -1 or one id.
std::vector<int64_t> S_cut_lineage(const std::vector<int64_t> &ids, int64_t stop_id) {
  size_t n = ids.empty() ? 0 : ids.size() - 1;
  if (stop_id == -1 || n <= 1) return std::vector<int64_t>(ids.begin(), ids.begin() + n);
  for (size_t k = n; k-- > 0;)
    if (ids[k] == stop_id) return std::vector<int64_t>(ids.begin(), ids.begin() + k + 1);
  return {};
}

// Encodes the list into a new buffer stored in the record (the old one is
// released). 0 or -12.
int S_store_lineage(SE_StateRecord *rec, const std::vector<int64_t> &ids) {
  size_t bytes = SES_size_varINT64_array(ids.data(), ids.size());
  LONG prefix = static_cast<LONG>(bytes);
  size_t total = SES_size_varLONG_array(&prefix, 1) + bytes;
  unsigned char *buffer = static_cast<unsigned char *>(std::malloc(total > 0 ? total : 1));
  if (!buffer) return SE_OUT_OF_MEMORY;
  unsigned char *p = SES_encode_varLONG(buffer, prefix);
  for (int64_t id : ids) p = SES_encode_varINT64(p, id);
  std::free(rec->lineage);
  rec->lineage = buffer;
  rec->lineage_count = static_cast<int32_t>(ids.size());
  return SE_SUCCESS;
}

int S_fill_lineage(DB_ConnectionRecord *conn, SE_StateRecord *rec, int64_t stop_id) {
  std::vector<int64_t> ids;
  int rc = S_read_lineage(conn, rec->lineage_name, rec->state_id, &ids);
  if (rc != SE_SUCCESS) {
    std::free(rec->lineage);
    rec->lineage = nullptr;
    rec->lineage_count = 0;
    return rc;
  }
  return S_store_lineage(rec, S_cut_lineage(ids, stop_id));
}

struct StateRow {
  int64_t id = 0, lineage_name = 0, parent = 0;
  char16_t owner[32] = {};
  unsigned char created[7] = {}, closed[7] = {};
  sb2 closed_null = 0;
};

const char *const kStateComments[] = {"/* VANU DAD_1 */", "/* VANU DAD_4 */", "/* VANU DAD_11 */"};

// The one state the where clause of the selector finds. 0; -172 no row;
// -37 no STATES table; -51 with the failure recorded; a prepare status.
int S_query_states_table(DB_ConnectionRecord *conn, int selector, int64_t id, StateRow *row) {
  std::u16string where = selector == 0   ? u"state_id = :id"
                         : selector == 1 ? u"parent_state_id = :id"
                                         : db_wformat("state_id IN (SELECT state_id FROM %U.versions WHERE state_id = :id)",
                                                      conn->schema_owner);
  std::u16string sql = db_wformat("SELECT %s state_id,owner,creation_time,closing_time,lineage_name,parent_state_id "
                                  "FROM %U.states WHERE %U",
                                  kStateComments[selector], conn->schema_owner, where.c_str());
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 6;
  sda.nbind_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  rc = db_sda_bind_by_name(&sda, ":id", &id, 8, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, &row->id, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 2, row->owner, 64, SQLT_STR, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 3, row->created, 7, SQLT_DAT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 4, row->closed, 7, SQLT_DAT, &row->closed_null, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 5, &row->lineage_name, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 6, &row->parent, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&sda, 1);
  int status = SE_SUCCESS;
  if (rc == kNoRows) status = kNoState;
  else if (rc == kTableMissing || sda.ora_status == kTableMissing) status = SE_TABLE_NOEXIST;
  else if (rc != 0 && rc != kTruncated) {
    if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
    status = SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  return status;
}

int32_t S_seconds(const unsigned char *date) {
  struct tm when {};
  db_dbms_to_qel_date(date, &when);
  return static_cast<int32_t>(mktime(&when));
}

}  // namespace

extern "C" int DB_state_get_by_id(DB_ConnectionRecord *conn, int64_t state_id, int lineage_wanted,
                                  SE_StateRecord *rec) try {
  if (!conn || !rec) return SE_INVALID_POINTER;
  if (!conn->repository_present) {
    std::free(rec->lineage);
    std::memset(rec, 0, sizeof *rec);
    return SE_SUCCESS;
  }
  StateRow row;
  int rc = S_query_states_table(conn, 0, state_id, &row);
  if (rc != SE_SUCCESS) return rc;
  rec->state_id = row.id;
  rec->lineage_name = row.lineage_name;
  std::memcpy(rec->owner, row.owner, sizeof rec->owner);
  rec->owner[31] = 0;
  rec->creation_time = S_seconds(row.created);
  rec->closing_time = row.closed_null == -1 ? 0 : S_seconds(row.closed);
  rec->lineage = nullptr;
  rec->lineage_count = 0;
  if (lineage_wanted) {
    rc = S_fill_lineage(conn, rec, row.parent);
    if (rc != SE_SUCCESS) return rc;
  }
  std::memcpy(rec->marker, "StA", 4);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

int S_exists(DB_ConnectionRecord *conn, int selector, int64_t state_id, int *answer) {
  if (!conn || !answer) return SE_INVALID_POINTER;
  *answer = 0;
  StateRow row;
  int rc = S_query_states_table(conn, selector, state_id, &row);
  if (rc == SE_SUCCESS) *answer = 1;
  return rc == kNoState ? SE_SUCCESS : rc;
}

}  // namespace

extern "C" int DB_state_has_children(DB_ConnectionRecord *conn, int64_t state_id, int *answer) try {
  return S_exists(conn, 1, state_id, answer);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_state_has_versions(DB_ConnectionRecord *conn, int64_t state_id, int *answer) try {
  return S_exists(conn, 2, state_id, answer);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_state_lineage_get(DB_ConnectionRecord *conn, SE_StateRecord *rec) try {
  if (!conn || !rec) return SE_INVALID_POINTER;
  std::free(rec->lineage);
  rec->lineage = nullptr;
  rec->lineage_count = 0;
  return S_fill_lineage(conn, rec, -1);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
