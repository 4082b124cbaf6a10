// Row-id ranges of registered tables whose row ids the system keeps: ranges
// taken from the table's sequence <owner>.R<registration id> in blocks of
// its increment, the sequence made on the owner's first request, and spare
// ranges handed between connections through the table's DBMS_PIPE pipe
// "Korvex_IdPipe<registration id>". The sequences themselves are the shared
// state's (sequence DDL, NEXTVAL); the highest row id in use is the
// registry scans'.
//
// Invariants:
//   1. A pipe message is one range: two INTEGER items, first id then count;
//      ranges are never split inside the pipe.
//   2. The receive and send blocks stay prepared in their connection slots
//      (rowid_range_from_pipe_slot, rowid_range_to_pipe_slot), whose
//      bind_buffer is a PipeBuffer freed by the connection's close.
//   3. Only the table's owner creates its sequence; a failure after ids were
//      drawn sends them to the pipe, so no drawn id is lost silently.
#include <ctime>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

constexpr int64_t kPipeRetrySeconds = 600;
constexpr uint32_t kMaxRowid = 2147483647u;
constexpr int32_t kBlockIncrement = 16;
constexpr int kPipeNameUnits = 64;

constexpr char kReceive[] =
    "DECLARE pipe_result  INTEGER; temporary    INTEGER; BEGIN /* Korvex plsql */ pipe_result "
    ":= DBMS_PIPE.RECEIVE_MESSAGE (:pipe_name,0); :pipe_result := pipe_result;IF pipe_result = "
    "0 THEN DBMS_PIPE.UNPACK_MESSAGE (temporary); :id_start := temporary; "
    "DBMS_PIPE.UNPACK_MESSAGE (temporary); :id_count := temporary; END IF;:sql_code := "
    "%U.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN DBMS_PIPE.RESET_BUFFER; :sql_code := "
    "SQLCODE; :error_string := SQLERRM; END;";
constexpr char kSend[] =
    "DECLARE pipe_result  INTEGER; temporary    INTEGER; BEGIN /* Korvex plsql */ "
    "DBMS_PIPE.RESET_BUFFER; temporary := :id_start; DBMS_PIPE.PACK_MESSAGE (temporary); "
    "temporary := :id_count; DBMS_PIPE.PACK_MESSAGE (temporary); pipe_result := "
    "DBMS_PIPE.SEND_MESSAGE (:pipe_name,4); :pipe_result := pipe_result;:sql_code := "
    "%U.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string := "
    "SQLERRM; END;";

// The bind values of one pipe block.
struct PipeBuffer {
  SE_WCHAR pipe_name[kPipeNameUnits];
  int32_t pipe_result;
  uint32_t id_start;
  uint32_t id_count;
  DB_PackageOutcome outcome;
};

// A range (first, count).
struct Range {
  uint32_t first;
  uint32_t count;
};

struct PipeBinds {
  PipeBuffer *buffer;
  ub2 id_type;
};

int S_bind_pipe(DB_SDA_DEF *sda, void *context) {
  auto *p = static_cast<PipeBinds *>(context);
  PipeBuffer *b = p->buffer;
  int rc = db_sda_bind_by_name(sda, ":pipe_name", b->pipe_name, sizeof b->pipe_name, SQLT_STR,
                               nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":pipe_result", &b->pipe_result, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":id_start", &b->id_start, 4, p->id_type, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":id_count", &b->id_count, 4, p->id_type, nullptr, nullptr);
  return rc;
}

// Prepares (once) and runs one pipe block on its slot. 0 with the buffer
// filled; -51 with the Oracle error; the package mapping of :sql_code.
int S_run_pipe_block(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, const char *fmt,
                     bool receive, int32_t registration_id, Range range, PipeBuffer **out) {
  std::u16string sql = db_wformat(fmt, conn->schema_owner);
  int rc = db_cache_slot_prepare(conn, slot, sizeof(PipeBuffer), sql.c_str(), 0, 6);
  if (rc != SE_SUCCESS) return rc;
  if (receive && conn->session_trace && conn->session_trace->level == 2)
    conn->session_trace->sql_type = 9;
  auto *b = static_cast<PipeBuffer *>(slot->bind_buffer);
  *b = PipeBuffer{};
  SES_wsnprintf(b->pipe_name, kPipeNameUnits, "Korvex_IdPipe%d", registration_id);
  b->id_start = range.first;
  b->id_count = range.count;
  PipeBinds binds{b, static_cast<ub2>(receive ? SQLT_INT : SQLT_UIN)};
  rc = db_package_execute(&slot->sda, S_bind_pipe, &binds, DB_EXEC_PLAIN, &b->outcome);
  if (rc != SE_SUCCESS) return rc;
  if (b->outcome.sql_code != 0)
    return db_plsql_call_status(conn, b->outcome.sql_code, b->outcome.error_string,
                                u"Error executing PL/SQL block to access Row ID pipe");
  *out = b;
  return SE_SUCCESS;
}

void S_offer_slot(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot) {
  DB_ConnectionCursor *ref = slot;
  db_cache_check_max_cursors(conn, &ref);
}

// S_get_rowid_range_from_pipe: 0 with a range, -950 for an empty pipe.
int S_get_rowid_range_from_pipe(DB_ConnectionRecord *conn, int32_t registration_id, Range *out) {
  DB_ConnectionCursor *slot = &conn->rowid_range_from_pipe_slot;
  PipeBuffer *b = nullptr;
  int rc = S_run_pipe_block(conn, slot, kReceive, true, registration_id, Range{0, 0}, &b);
  if (rc != SE_SUCCESS) return rc;
  S_offer_slot(conn, slot);
  if (b->pipe_result != 0) return SE_PIPE_EMPTY;
  *out = Range{b->id_start, b->id_count};
  return SE_SUCCESS;
}

int S_send(DB_ConnectionRecord *conn, int32_t registration_id, Range range) {
  DB_ConnectionCursor *slot = &conn->rowid_range_to_pipe_slot;
  PipeBuffer *b = nullptr;
  int rc = S_run_pipe_block(conn, slot, kSend, false, registration_id, range, &b);
  if (rc != SE_SUCCESS) return rc;
  int32_t result = b->pipe_result;
  S_offer_slot(conn, slot);
  if (result == 0) return SE_SUCCESS;
  char name[kPipeNameUnits];
  snprintf(name, sizeof name, "Korvex_IdPipe%d", registration_id);
  conn->xerr.status = SE_DB_IO_ERROR;
  conn->xerr.dbms_error = result;
  SES_wsnprintf(conn->xerr.message, DB_ERROR_MESSAGE_UNITS, "Error code (%d) on send to pipe %s",
                result, name);
  conn->xerr.detail[0] = 0;
  SES_print_qelerr(db_conn_log(conn), 0, "Error code (%d) on send to pipe %s\n", result, name);
  return SE_DB_IO_ERROR;
}

// Step 1 of taking a range: the pipe's first range usable from minimum_id
// on; -950 when the pipe is empty.
int S_range_from_pipe(DB_ConnectionRecord *conn, const SE_Registration *reg, Range *out) {
  const uint64_t minimum = reg->minimum_id;
  for (;;) {
    Range r{};
    int rc = S_get_rowid_range_from_pipe(conn, reg->registration_id, &r);
    if (rc != SE_SUCCESS) return rc;
    uint64_t end = static_cast<uint64_t>(r.first) + r.count;
    if (end < minimum) continue;
    if (r.first < minimum) {
      r.count = static_cast<uint32_t>(end - minimum);
      r.first = reg->minimum_id;
      if (r.count == 0) continue;
    }
    *out = r;
    return SE_SUCCESS;
  }
}

bool S_is_owner(DB_ConnectionRecord *conn, const SE_Registration *reg) {
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2 + 2] = {};
  if (DB_instance_get_current_user(conn, user) != SE_SUCCESS) return false;
  db_strip_delimiters(user);
  SE_WCHAR owner[DB_OWNER_NAME_UNITS + 2] = {};
  db_wcopy(owner, DB_OWNER_NAME_UNITS, reg->owner);
  db_strip_delimiters(owner);
  return SES_wstrcasecmp(user, owner) == 0;
}

// Step 4: the owner creates the sequence at the highest row id + 1 (raised
// to minimum_id); another connection creating it first is fine.
int S_create_sequence(DB_ConnectionRecord *conn, const SE_Registration *reg,
                      const SE_WCHAR *sequence) {
  if (!S_is_owner(conn, reg)) return SE_SEQUENCE_NOEXIST;
  uint32_t max = 0;
  int rc = DB_registered_table_get_max_rowid(conn, reg, &max);
  if (rc != SE_SUCCESS) return rc;
  uint32_t start = max + 1;
  if (start < reg->minimum_id) start = reg->minimum_id;
  bool single = (reg->object_flags & DB_REG_SINGLE_ROWIDS) != 0;
  rc = DBS_sequence_create(conn, sequence, start, single ? 1 : kBlockIncrement, kMaxRowid, 0,
                           single ? DBS_NOCACHE : DBS_NO_CACHE_CLAUSE);
  return rc == SE_SEQUENCE_EXISTS ? SE_SUCCESS : rc;
}

// NEXTVAL of the table's sequence, creating it once when it is missing.
int S_next_block(DB_ConnectionRecord *conn, const SE_Registration *reg, const SE_WCHAR *sequence,
                 uint32_t *value) {
  int rc = DBS_sequence_get_nextval(conn, sequence, value);
  if (rc != SE_SEQUENCE_NOEXIST) return rc;
  rc = S_create_sequence(conn, reg, sequence);
  if (rc != SE_SUCCESS) return rc;
  return DBS_sequence_get_nextval(conn, sequence, value);
}

// Steps 2 to 6: blocks from the sequence.
int S_range_from_sequence(DB_ConnectionRecord *conn, const SE_Registration *reg, uint32_t wanted,
                          int32_t increment, Range *out) {
  SE_WCHAR sequence[DB_TABLE_NAME_UNITS * 2] = {};
  DBS_registered_table_make_sequence_name(conn, reg, sequence);
  uint32_t inc = increment > 0 ? static_cast<uint32_t>(increment) : 1u;
  uint32_t blocks = static_cast<uint32_t>((static_cast<uint64_t>(wanted) + inc - 1) / inc);
  Range r{0, 0};
  for (uint32_t i = 0; i < blocks; i++) {
    uint32_t value = 0;
    int rc = S_next_block(conn, reg, sequence, &value);
    if (rc != SE_SUCCESS) {
      if (r.count) S_send(conn, reg->registration_id, r);
      return rc;
    }
    if (i == 0) {
      r = Range{value, inc};
    } else if (static_cast<uint64_t>(value) == static_cast<uint64_t>(r.first) + r.count) {
      r.count += inc;
    } else {
      int rc2 = S_send(conn, reg->registration_id, Range{value, inc});
      if (rc2 != SE_SUCCESS) {
        S_send(conn, reg->registration_id, r);
        return rc2;
      }
      break;
    }
  }
  *out = r;
  return SE_SUCCESS;
}

}  // namespace

extern "C" {

int DBS_registration_get_rowid_range(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                     uint32_t wanted, int32_t increment, int64_t *last_empty,
                                     uint32_t *first, uint32_t *count) try {
  if (!conn || !reg || !last_empty || !first || !count) return SE_INVALID_POINTER;
  int64_t now = static_cast<int64_t>(time(nullptr));
  if (now - *last_empty > kPipeRetrySeconds) {
    Range r{};
    int rc = S_range_from_pipe(conn, reg, &r);
    if (rc == SE_SUCCESS) {
      *first = r.first;
      *count = r.count;
      return SE_SUCCESS;
    }
    if (rc != SE_PIPE_EMPTY) return rc;
    *last_empty = now;
  }
  Range r{};
  int rc = S_range_from_sequence(conn, reg, wanted, increment, &r);
  if (rc != SE_SUCCESS) return rc;
  *first = r.first;
  *count = r.count;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DBS_registration_return_rowid_range(DB_ConnectionRecord *conn, int32_t registration_id,
                                        uint32_t first, uint32_t count) try {
  if (!conn) return SE_INVALID_POINTER;
  return S_send(conn, registration_id, Range{first, count});
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DBS_registration_clear_rowids(DB_ConnectionRecord *conn, int32_t registration_id) try {
  if (!conn) return SE_INVALID_POINTER;
  for (;;) {
    Range r{};
    int rc = S_get_rowid_range_from_pipe(conn, registration_id, &r);
    if (rc == SE_PIPE_EMPTY) return SE_SUCCESS;
    if (rc != SE_SUCCESS) return rc;
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DBS_registration_set_minimum_rowid(DB_ConnectionRecord *conn, const SE_Registration *reg) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  SE_WCHAR sequence[DB_TABLE_NAME_UNITS * 2] = {};
  DBS_registered_table_make_sequence_name(conn, reg, sequence);
  int32_t increment = 0;
  int rc = DBS_sequence_get_increment(conn, sequence, &increment);
  if (rc != SE_SUCCESS) return rc;
  uint64_t inc = increment > 0 ? static_cast<uint64_t>(increment) : 1u;
  for (;;) {
    uint32_t value = 0;
    rc = DBS_sequence_get_nextval(conn, sequence, &value);
    if (rc != SE_SUCCESS) return rc;
    uint64_t last = value + inc - 1;
    if (last >= reg->minimum_id)
      return S_send(conn, reg->registration_id,
                    Range{reg->minimum_id, static_cast<uint32_t>(last - reg->minimum_id + 1)});
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DBS_registration_set_increment(DB_ConnectionRecord *conn, const SE_Registration *reg) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  SE_WCHAR sequence[DB_TABLE_NAME_UNITS * 2] = {};
  DBS_registered_table_make_sequence_name(conn, reg, sequence);
  if (!(reg->object_flags & DB_REG_SINGLE_ROWIDS))
    return DBS_sequence_set_increment(conn, sequence, kBlockIncrement);
  int32_t old = 0;
  int rc = DBS_sequence_get_increment(conn, sequence, &old);
  if (rc != SE_SUCCESS) return rc;
  uint32_t block = 0;
  if (old != 1) {
    rc = DBS_sequence_get_nextval(conn, sequence, &block);
    if (rc == SE_SUCCESS)
      rc = S_send(conn, reg->registration_id, Range{block, static_cast<uint32_t>(old)});
    if (rc != SE_SUCCESS) return rc;
  }
  rc = DBS_sequence_set_increment(conn, sequence, 1);
  if (rc != SE_SUCCESS || old == 1) return rc;
  // The old increment was cached ahead: the first single id at or past the
  // old block's end goes to the pipe alone.
  uint64_t end = static_cast<uint64_t>(block) + static_cast<uint32_t>(old);
  for (;;) {
    uint32_t value = 0;
    rc = DBS_sequence_get_nextval(conn, sequence, &value);
    if (rc != SE_SUCCESS) return rc;
    if (value >= end) return S_send(conn, reg->registration_id, Range{value, 1});
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
