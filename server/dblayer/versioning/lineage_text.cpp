// Lineage and state-list texts: the subqueries that select the state ids
// of a lineage (or of part of one) for the version filters and for the
// host, with the values written in or as named binds. The texts are built
// in growing buffers and handed to the caller, who frees them with free().
// A long explicit state list is handed to the caller's list writer (no
// state-list log file is made here).
#include <cstdlib>

#include "db_guard.h"
#include "db_sqltext.h"
#include "db_versioning.h"
#include "qel_env.h"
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

// True when id is one of the state's lineage ids. The buffer is read
// through the checked decoders: a varLONG byte length, then the ids.
bool S_lineage_contains(const SE_StateRecord *state, int64_t id) {
  if (!state->lineage || state->lineage_count <= 0) return false;
  LONG length = 0;
  const unsigned char *p = SES_decode_varLONG_checked(state->lineage, 5, &length);
  if (!p || length < 0) return false;
  const unsigned char *end = p + length;
  for (int i = 0; i < state->lineage_count && p && p < end; i++) {
    SE_INT64 value = 0;
    p = SES_decode_varINT64_checked(p, static_cast<size_t>(end - p), &value);
    if (p && value == id) return true;
  }
  return false;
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

// The partial subqueries: ">=" keeps the start state, ">" leaves it out.
int S_partial_subquery(DB_ConnectionRecord *conn, const SE_StateRecord *state, int64_t start_id,
                       DB_ListSubquery *sq, const char *lower) {
  if (!conn || !state || !sq) return SE_INVALID_POINTER;
  sq->text = nullptr;
  if (!S_lineage_contains(state, start_id)) return -190;
  S_Owned owned;
  S_Pieces out{&owned.buf};
  S_head(out, conn, "SELECT /*+  */ l.lineage_id ");
  out.add("WHERE l.lineage_name = ");
  S_bind(out, ":lineage_name", sq->suffix);
  out.add(" AND ").eol().add("l.lineage_id <= ");
  S_bind(out, ":state_id", sq->suffix);
  out.add(" AND ").eol().add(lower);
  S_bind(out, ":start_id", sq->suffix);
  out.eol();
  int rc = S_finish(out, owned, &sq->text);
  if (rc != SE_SUCCESS) return rc;
  sq->start_id = start_id;
  sq->state_id = state->state_id;
  sq->lineage_name = state->lineage_name;
  return SE_SUCCESS;
}

}  // namespace

extern "C" int DB_state_lineage_string(DB_ConnectionRecord *conn, const SE_StateRecord *state, void *,
                                       void *, SE_WCHAR **text, int bind, int difference, int mode) try {
  if (!conn || !state || !text) return SE_INVALID_POINTER;
  S_Owned owned;
  S_Pieces out{&owned.buf};
  S_head(out, conn, "SELECT l.lineage_id ");
  if (bind && (mode == 5 || difference)) {
    out.add("WHERE l.lineage_name = :diff_lineage_name AND ").eol().add("l.lineage_id <= :diff_state_id").eol();
  } else if (bind) {
    out.add("WHERE l.lineage_name = :source_lineage_name AND ").eol();
    out.add("l.lineage_id <= :source_state_id").eol();
  } else {
    out.add("WHERE l.lineage_name = ").num(state->lineage_name).add(" AND ").eol();
    out.add("l.lineage_id <= ").num(state->state_id).eol();
  }
  return S_finish(out, owned, text);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_state_partial_lineage_string(DB_ConnectionRecord *conn, const SE_StateRecord *state,
                                               int64_t start_id, void *, SE_WCHAR **text) try {
  if (!conn || !state || !text) return SE_INVALID_POINTER;
  *text = nullptr;
  if (!S_lineage_contains(state, start_id)) return -190;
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
  S_Owned owned;
  S_Pieces out{&owned.buf};
  S_head(out, conn, "SELECT  /*+  INDEX(l LINEAGES_PK) */ l.lineage_id ");
  out.add("WHERE l.lineage_name = ");
  S_bind(out, ":lineage_name", sq->suffix);
  out.add(" AND ").eol().add("l.lineage_id <= ");
  S_bind(out, ":state_id", sq->suffix);
  out.eol();
  int rc = S_finish(out, owned, &sq->text);
  if (rc != SE_SUCCESS) return rc;
  sq->state_id = state->state_id;
  sq->lineage_name = state->lineage_name;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_state_partial_lineage_subquery(DB_ConnectionRecord *conn, const SE_StateRecord *state,
                                                 int64_t start_id, DB_ListSubquery *sq) try {
  return S_partial_subquery(conn, state, start_id, sq, "l.lineage_id >= ");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_state_partial_sublineage_subquery(DB_ConnectionRecord *conn, const SE_StateRecord *state,
                                                    int64_t start_id, DB_ListSubquery *sq) try {
  return S_partial_subquery(conn, state, start_id, sq, "l.lineage_id > ");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_state_list_subquery(DB_ConnectionRecord *conn, const int64_t *list, int count,
                                      int64_t lineage_name, DB_ListSubquery *sq) try {
  if (!conn || !list || count <= 0 || !sq) return SE_INVALID_POINTER;
  S_Owned owned;
  S_Pieces out{&owned.buf};
  S_head(out, conn, "SELECT /*+  */ l.lineage_id ");
  out.add("WHERE l.lineage_name = ");
  S_bind(out, ":lineage_name", sq->suffix);
  out.add(" AND ").eol().add("l.lineage_id <= ");
  S_bind(out, ":high_id", sq->suffix);
  out.add(" AND ").eol().add("l.lineage_id >= ");
  S_bind(out, ":low_id", sq->suffix);
  out.eol();
  int rc = S_finish(out, owned, &sq->text);
  if (rc != SE_SUCCESS) return rc;
  sq->start_id = list[0];
  sq->state_id = list[count - 1];
  sq->lineage_name = lineage_name;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_state_list_string(DB_ConnectionRecord *conn, const int64_t *list, int count,
                                    DB_StateListWriter writer, SE_WCHAR **text) try {
  if (!conn || !list || !writer || !text) return SE_INVALID_POINTER;
  return writer(list, count, text);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_state_list_string_free(DB_ConnectionRecord *, SE_WCHAR *text) try {
  std::free(text);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
