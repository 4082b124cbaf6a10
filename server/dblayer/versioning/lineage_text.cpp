// Lineage and state-list texts: the subqueries that select the state ids
// of a lineage (or of part of one) for the version filters and for the
// host, with the values written in or as named binds. The texts are built
// in growing buffers and handed to the caller, who frees them with free().
// The SL conditions that the difference filters copy are kept in the
// connection; the last text that names one wins. An explicit state list is
// written by the caller's list writer unless it is long (QELTHRESHOLD and
// at least 150 ids): then it is stored in a temporary log file of the
// connection and read from the log's data table.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_logfile.h"
#include "db_versioning.h"
#include "qel_env.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_varint.h"
#include "versioning_internal.h"

namespace {

// A growing buffer whose text goes to the caller on success.
struct S_Owned {
  DB_SQLstring buf{};
  S_Owned() {
    buf.growable = 1;
    buf.pretty = SES_getenv("QELPRETTYSQL") ? 1 : 0;
  }
  ~S_Owned() { std::free(buf.text); }
  SE_WCHAR *release() {
    SE_WCHAR *t = buf.text;
    buf.text = nullptr;
    return t;
  }
};

}  // namespace

// The ids of the state's lineage; empty for a missing or damaged buffer.
// The buffer is read through the checked decoders: a varLONG byte length,
// then the ids.
std::vector<int64_t> S_lineage_ids(const SE_StateRecord *state) {
  std::vector<int64_t> ids;
  if (!state->lineage || state->lineage_count <= 0) return ids;
  LONG length = 0;
  const unsigned char *p = SES_decode_varLONG_checked(state->lineage, 5, &length);
  if (!p || length < 0) return ids;
  const unsigned char *end = p + length;
  for (int i = 0; i < state->lineage_count && p && p < end; i++) {
    SE_INT64 value = 0;
    p = SES_decode_varINT64_checked(p, static_cast<size_t>(end - p), &value);
    if (p) ids.push_back(value);
  }
  return ids;
}

namespace {

// True when id is one of the state's lineage ids.
bool S_lineage_contains(const SE_StateRecord *state, int64_t id) {
  for (int64_t value : S_lineage_ids(state))
    if (value == id) return true;
  return false;
}

// Where A's lineage and B's part: B's id at position i is its lineage id i,
// its own state id right after the lineage, -1 beyond.
struct Ancestry {
  int64_t common = 0;
  bool whole = true;    // every id of A's lineage matched
  int64_t b_next = -1;  // B's id at the position after A's lineage
};

Ancestry S_common_ancestor(const SE_StateRecord *a, const SE_StateRecord *b) {
  std::vector<int64_t> la = S_lineage_ids(a), lb = S_lineage_ids(b);
  auto b_at = [&](size_t i) -> int64_t {
    if (i < lb.size()) return lb[i];
    return i == lb.size() ? b->state_id : -1;
  };
  Ancestry r;
  for (size_t i = 0; i < la.size(); i++) {
    if (la[i] != b_at(i)) {
      r.whole = false;
      break;
    }
    r.common = la[i];
  }
  r.b_next = b_at(la.size());
  return r;
}

void S_head(S_Pieces &out, DB_ConnectionRecord *conn, const char *select) {
  out.add(select).eol().add("FROM ").addW(conn->schema_owner).add(".state_lineages l ").eol();
}

void S_bind(S_Pieces &out, const char *name, char suffix) {
  char piece[2] = {suffix, 0};
  out.add(name).add(piece);
}

int S_finish(S_Pieces &out, S_Owned &owned, SE_WCHAR **text) {
  if (out.status != 0) return out.status;
  *text = owned.release();
  return SE_SUCCESS;
}

// Rewrites one SL condition; its status.
int S_keep_condition(DB_ConnectionRecord *conn, S_LineageConditionKind kind, const char *text,
                     int64_t name, int64_t state_id, int64_t ancestor) {
  DB_LineageCondition *c = S_lineage_condition_reset(conn, kind);
  if (!c) return SE_OUT_OF_MEMORY;
  S_Pieces out{&c->text};
  out.add(text).eol();
  c->lineage_name = name;
  c->state_id = state_id;
  c->common_ancestor = ancestor;
  return out.status;
}

// A subquery for the host: the lineage by ":lineage_name<c>", up to the
// upper bind and, with a lower test, from the lower bind. The record gets
// the text.
int S_host_subquery(DB_ConnectionRecord *conn, DB_ListSubquery *sq, const char *select,
                    const char *upper, const char *lower_test, const char *lower) {
  S_Owned owned;
  S_Pieces out{&owned.buf};
  S_head(out, conn, select);
  out.add("WHERE l.lineage_name = ");
  S_bind(out, ":lineage_name", sq->suffix);
  out.add(" AND ").eol().add("l.lineage_id <= ");
  S_bind(out, upper, sq->suffix);
  if (lower_test) {
    out.add(" AND ").eol().add(lower_test);
    S_bind(out, lower, sq->suffix);
  }
  out.eol();
  return S_finish(out, owned, &sq->text);
}

// The partial subqueries: ">=" keeps the start state, ">" leaves it out.
int S_partial_subquery(DB_ConnectionRecord *conn, const SE_StateRecord *state, int64_t start_id,
                       DB_ListSubquery *sq, const char *lower) {
  if (!conn || !state || !sq) return SE_INVALID_POINTER;
  sq->text = nullptr;
  if (!S_lineage_contains(state, start_id)) return SE_STATE_NOT_IN_LINEAGE;
  int rc =
      S_host_subquery(conn, sq, "SELECT /*+  */ l.lineage_id ", ":state_id", lower, ":start_id");
  if (rc != SE_SUCCESS) return rc;
  sq->start_id = start_id;
  sq->state_id = state->state_id;
  sq->lineage_name = state->lineage_name;
  return SE_SUCCESS;
}

}  // namespace

extern "C" int DB_state_lineage_string(DB_ConnectionRecord *conn, const SE_StateRecord *state,
                                       void *, void *, SE_WCHAR **text, int bind, int difference,
                                       int mode) try {
  if (!conn || !state || !text) return SE_INVALID_POINTER;
  S_Owned owned;
  S_Pieces out{&owned.buf};
  S_head(out, conn, "SELECT l.lineage_id ");
  if (bind && (mode == 5 || difference)) {
    out.add("WHERE l.lineage_name = :diff_lineage_name AND ")
        .eol()
        .add("l.lineage_id <= :diff_state_id")
        .eol();
  } else if (bind) {
    out.add("WHERE l.lineage_name = :source_lineage_name AND ").eol();
    out.add("l.lineage_id <= :source_state_id").eol();
  } else {
    out.add("WHERE l.lineage_name = ").num(state->lineage_name).add(" AND ").eol();
    out.add("l.lineage_id <= ").num(state->state_id).eol();
  }
  int rc = S_finish(out, owned, text);
  if (rc != SE_SUCCESS || (mode != 4 && mode != 5)) return rc;
  const char *condition =
      mode == 4 ? " SL.lineage_name = :source_lineage_name AND SL.lineage_id <= :source_state_id "
                : " SL.lineage_name = :diff_lineage_name AND SL.lineage_id <= :diff_state_id ";
  return S_keep_condition(conn, mode == 4 ? kSlSource : kSlDifference, condition,
                          state->lineage_name, state->state_id, 0);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_state_partial_lineage_string(DB_ConnectionRecord *conn,
                                               const SE_StateRecord *state, int64_t start_id,
                                               void *, SE_WCHAR **text) try {
  if (!conn || !state || !text) return SE_INVALID_POINTER;
  *text = nullptr;
  if (!S_lineage_contains(state, start_id)) return SE_STATE_NOT_IN_LINEAGE;
  S_Owned owned;
  S_Pieces out{&owned.buf};
  S_head(out, conn, "SELECT /*+  */ l.lineage_id ");
  out.add("WHERE l.lineage_name = ").num(state->lineage_name).add(" AND ").eol();
  out.add("l.lineage_id <= ").num(state->state_id).add(" AND ").eol();
  out.add("l.lineage_id >= ").num(start_id).eol();
  return S_finish(out, owned, text);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_state_lineage_subquery(DB_ConnectionRecord *conn, const SE_StateRecord *state,
                                         DB_ListSubquery *sq) try {
  if (!conn || !state || !sq) return SE_INVALID_POINTER;
  int rc = S_host_subquery(conn, sq, "SELECT  /*+  INDEX(l LINEAGES_PK) */ l.lineage_id ",
                           ":state_id", nullptr, nullptr);
  if (rc != SE_SUCCESS) return rc;
  sq->state_id = state->state_id;
  sq->lineage_name = state->lineage_name;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_state_partial_lineage_subquery(DB_ConnectionRecord *conn,
                                                 const SE_StateRecord *state, int64_t start_id,
                                                 DB_ListSubquery *sq) try {
  return S_partial_subquery(conn, state, start_id, sq, "l.lineage_id >= ");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_state_partial_sublineage_subquery(DB_ConnectionRecord *conn,
                                                    const SE_StateRecord *state, int64_t start_id,
                                                    DB_ListSubquery *sq) try {
  return S_partial_subquery(conn, state, start_id, sq, "l.lineage_id > ");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_state_list_subquery(DB_ConnectionRecord *conn, const int64_t *list, int count,
                                      int64_t lineage_name, DB_ListSubquery *sq) try {
  if (!conn || !list || count <= 0 || !sq) return SE_INVALID_POINTER;
  int rc = S_host_subquery(conn, sq, "SELECT /*+  */ l.lineage_id ", ":high_id",
                           "l.lineage_id >= ", ":low_id");
  if (rc != SE_SUCCESS) return rc;
  sq->start_id = list[0];
  sq->state_id = list[count - 1];
  sq->lineage_name = lineage_name;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

constexpr int kListSwitch = 150;        // ids from which a list leaves the text
constexpr int kThresholdCeiling = 999;  // QELTHRESHOLD's largest value
std::atomic<int> g_list_threshold{-1};  // read once per process

// True when the list is long enough to leave the caller's text: at least
// QELTHRESHOLD ids and at least 150, each fitting 32 bits. A log file
// keeps positive ids only, so a list naming the base state 0 (or a
// negative id) stays with the writer rather than lose that state.
bool S_list_leaves_text(const int64_t *list, int count) {
  if (g_list_threshold.load() < 0)
    g_list_threshold.store(S_state_list_threshold(SES_getenv("QELTHRESHOLD")));
  if (count < kListSwitch || count < g_list_threshold.load()) return false;
  for (int i = 0; i < count; i++)
    if (list[i] > INT32_MAX || list[i] <= 0) return false;
  return true;
}

// Deletes the connection's state-list log, when there is one; the flag
// stays set when the delete fails.
int S_drop_list_log(DB_ConnectionRecord *conn) {
  if (!conn->state_list_log_exists) return SE_SUCCESS;
  int rc = DB_log_delete(conn, conn->state_list_log.name);
  if (rc != SE_SUCCESS) return rc;
  conn->state_list_log_exists = 0;
  return SE_SUCCESS;
}

// Stores the ids in a new temporary log of the connection (row-id log,
// rows deleted with it, no registration); a log that fails to fill is
// deleted again.
int S_fill_list_log(DB_ConnectionRecord *conn, const int64_t *list, int count) {
  SE_LogFile *log = &conn->state_list_log;
  *log = SE_LogFile{};
  int rc = DB_log_make_name(conn, log->name);
  if (rc != SE_SUCCESS) return rc;
  log->flags = SE_LOG_ROWID_LOG | SE_LOG_DELETE_ROWS;
  log->registration_id = -1;
  log->registration.registration_id = -1;
  SES_wstrcpy(log->registration.rowid_column, u"QEL_STATE_ID");
  int32_t descriptor = 0;
  rc = DB_log_open(conn, log, 1, &descriptor);
  if (rc != SE_SUCCESS) return rc;
  std::vector<int32_t> ids;
  try {
    ids.assign(list, list + count);
  } catch (const std::bad_alloc &) {
    DB_log_close(conn, descriptor);
    DB_log_delete(conn, log->name);
    return SE_OUT_OF_MEMORY;
  }
  rc = DB_log_add_id_list(conn, descriptor, ids.data(), count);
  int closed = DB_log_close(conn, descriptor);
  if (rc == SE_SUCCESS) rc = closed;
  if (rc != SE_SUCCESS) DB_log_delete(conn, log->name);
  return rc;
}

// A long list through the connection's state-list log: the previous log
// is deleted, the ids stored in a new one, and the text selects them from
// the log's data table.
int S_log_list(DB_ConnectionRecord *conn, const int64_t *list, int count, SE_WCHAR **text) {
  int rc = S_drop_list_log(conn);
  if (rc == SE_SUCCESS) rc = S_fill_list_log(conn, list, count);
  if (rc != SE_SUCCESS) return rc;
  conn->state_list_log_exists = 1;
  const SE_LogFile *log = &conn->state_list_log;
  SE_WCHAR user[DB_OWNER_NAME_UNITS + 3], hint[DB_LOG_NAME_UNITS];
  SE_WCHAR table[DB_LOG_NAME_UNITS + DB_OWNER_NAME_UNITS + 3];
  if (db_quote_identifier(conn->user_name, user, DB_OWNER_NAME_UNITS + 3) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  db_make_logfile_data_table_name(nullptr, log, user, table);
  db_make_logdata_table_for_index_hint(conn, log, hint);
  S_Owned owned;
  S_Pieces out{&owned.buf};
  out.add("SELECT /*+ USE_HASH (").addW(hint).add(") */ DISTINCT qel_row_id ").eol();
  out.add("FROM ").addW(table).eol();
  bool own_table = (log->flags & SE_LOG_OWN_TABLE) && log->pool_table_id <= 0;
  if (!own_table) out.add(" WHERE ").addW(table).add(".logfile_data_id = ").num(log->data_id).eol();
  return S_finish(out, owned, text);
}

}  // namespace

int S_state_list_threshold(const char *setting) {
  int value = 0;
  if (!setting || std::sscanf(setting, "%d", &value) != 1 || value < 0) return 0;
  return value > kThresholdCeiling ? kThresholdCeiling : value;
}

extern "C" int DB_state_list_string(DB_ConnectionRecord *conn, const int64_t *list, int count,
                                    DB_StateListWriter writer, SE_WCHAR **text) try {
  if (!conn || !list || !writer || !text) return SE_INVALID_POINTER;
  if (S_list_leaves_text(list, count)) return S_log_list(conn, list, count, text);
  return writer(list, count, text);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_state_list_string_free(DB_ConnectionRecord *conn, SE_WCHAR *text) try {
  std::free(text);
  return conn ? S_drop_list_log(conn) : SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

DB_LineageCondition *S_lineage_condition_reset(DB_ConnectionRecord *conn,
                                               S_LineageConditionKind kind) {
  if (!conn->lineage_conditions) {
    conn->lineage_conditions = new (std::nothrow) DB_LineageConditions{};
    if (!conn->lineage_conditions) return nullptr;
    for (DB_LineageCondition &c : conn->lineage_conditions->entry) {
      c.text.growable = 1;
      c.text.pretty = SES_getenv("QELPRETTYSQL") ? 1 : 0;
    }
  }
  DB_LineageCondition *c = &conn->lineage_conditions->entry[kind];
  if (c->text.capacity > 0) {
    c->text.length = 0;
    c->text.text[0] = 0;
  }
  return c;
}

const SE_WCHAR *S_lineage_condition_text(DB_ConnectionRecord *conn, S_LineageConditionKind kind) {
  if (!conn->lineage_conditions) return u"";
  const SE_WCHAR *text = conn->lineage_conditions->entry[kind].text.text;
  return text ? text : u"";
}

extern "C" void db_versioning_connection_free(DB_ConnectionRecord *conn) try {
  if (!conn) return;
  S_free_state_scans(conn);
  if (!conn->lineage_conditions) return;
  for (DB_LineageCondition &c : conn->lineage_conditions->entry) std::free(c.text.text);
  delete conn->lineage_conditions;
  conn->lineage_conditions = nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_state_sublineage_string(DB_ConnectionRecord *conn, const SE_StateRecord *a,
                                          const SE_StateRecord *b, void *, void *,
                                          int64_t *common_ancestor, SE_WCHAR **text, void *,
                                          int kind) try {
  if (!conn || !a || !b || !text || !common_ancestor) return SE_INVALID_POINTER;
  *text = nullptr;
  Ancestry anc = S_common_ancestor(a, b);
  *common_ancestor = anc.common;
  if (anc.whole && a->state_id == anc.b_next) return SE_SUCCESS;  // A lies on B's lineage
  S_Owned owned;
  S_Pieces out{&owned.buf};
  S_head(out, conn, "SELECT  /*+  */ l.lineage_id ");
  if (kind == 1) {
    out.add("WHERE l.lineage_name = ").num(a->lineage_name).add(" AND ").eol();
    out.add("l.lineage_id <= ").num(a->state_id).add(" AND ").eol();
    out.add("l.lineage_id > ").num(anc.common).eol();
  } else {
    const char *side = kind == 2 ? "diff" : "source";
    out.add("WHERE l.lineage_name = :").add(side).add("_lineage_name AND ").eol();
    out.add("l.lineage_id <= :").add(side).add("_state_id AND ").eol();
    out.add("l.lineage_id > :").add(side).add("_common_ancestor").eol();
  }
  if (out.status != SE_SUCCESS) return out.status;
  DB_LineageCondition *c =
      S_lineage_condition_reset(conn, kind == 2 ? kSlDifferenceSub : kSlSourceSub);
  if (!c) return SE_OUT_OF_MEMORY;
  S_Pieces sl{&c->text};
  if (kind == 1) {
    sl.add("SL.lineage_name = ")
        .num(a->lineage_name)
        .add(" AND SL.lineage_id <= ")
        .num(a->state_id);
    sl.add(" AND SL.lineage_id > ").num(anc.common).add(" ");
  } else {
    const char *side = kind == 2 ? "diff" : "source";
    sl.add("SL.lineage_name = :").add(side).add("_lineage_name AND SL.lineage_id <= :").add(side);
    sl.add("_state_id AND SL.lineage_id > :").add(side).add("_common_ancestor ");
  }
  sl.eol();
  c->lineage_name = a->lineage_name;
  c->state_id = a->state_id;
  c->common_ancestor = anc.common;
  if (sl.status != SE_SUCCESS) return sl.status;
  return S_finish(out, owned, text);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_state_past_sublineage_string(DB_ConnectionRecord *conn, const SE_StateRecord *a,
                                               const SE_StateRecord *b, void *, void *, void *,
                                               SE_WCHAR **text) try {
  if (!conn || !a || !b || !text) return SE_INVALID_POINTER;
  *text = nullptr;
  Ancestry anc = S_common_ancestor(a, b);
  int64_t g = anc.common;
  std::vector<int64_t> la = S_lineage_ids(a);
  if (anc.whole && !la.empty() && la.back() == 0) {
    if (a->state_id == anc.b_next) return SE_SUCCESS;
    g = 0;
  }
  S_Owned owned;
  S_Pieces out{&owned.buf};
  S_head(out, conn, "SELECT  /*+  */ l.lineage_id ");
  out.add("WHERE l.lineage_name = ").num(a->lineage_name).add(" AND ").eol();
  out.add("l.lineage_id <= ").num(g).eol();
  if (out.status != SE_SUCCESS) return out.status;
  DB_LineageCondition *c = S_lineage_condition_reset(conn, kSlPastSub);
  if (!c) return SE_OUT_OF_MEMORY;
  S_Pieces sl{&c->text};
  sl.add("SL.lineage_name = ")
      .num(a->lineage_name)
      .add(" AND SL.lineage_id <= ")
      .num(g)
      .add(" ")
      .eol();
  c->lineage_name = a->lineage_name;
  c->state_id = a->state_id;
  c->common_ancestor = g;
  if (sl.status != SE_SUCCESS) return sl.status;
  return S_finish(out, owned, text);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The connection close releases the versioning statements through its slot.
int S_release_versioning(DB_ConnectionRecord *conn, int32_t) {
  db_versioning_connection_free(conn);
  return 0;
}
[[maybe_unused]] const int kServiceFilled =
    db_connection_set_service(DB_CONNECTION_RELEASE_VERSIONING, S_release_versioning);

}  // namespace
