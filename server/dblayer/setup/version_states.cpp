// The version-state list of the state-tree repair tools (the states in
// whose views duplicate rows and redundant deletes are looked for) and the
// id reader that all their queries go through: up to three NUMBER columns
// of every row, fetched 100 at a time into arrays of 64-bit integers.
// The list is read from VERSIONS (all versions, with the fork states of the
// state tree merged in), from one named version, or from one state id.
// The diagnose and repair runs that use it live in state_tree_tables.cpp.
//
// Invariants:
//   1. The list's states are ascending and unique; lineages[i] is the
//      lineage of states[i].
//   2. The cached id statement (kinds 1, 3, 4) lives in the connection from
//      the first such call of a table's loop until the loop's owner frees it
//      (S_free_repair_ids_statement); its prepared flag is cleared whenever
//      it is released.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_versioning.h"
#include "qel_log.h"
#include "qel_memory.h"
#include "qel_status.h"
#include "setup_internal.h"

namespace setup {
namespace {
constexpr ub4 kBatch = 100;
constexpr int kVarnum = 24;

// The bind values and one batch of fetched values of an id statement.
struct S_IdBuffers {
  unsigned char binds[2][kVarnum];
  unsigned char cols[3][kBatch][kVarnum];
};

bool S_cached_kind(int32_t kind) {
  return kind == S_IDS_DUPLICATE_COUNT || kind == S_IDS_DUPLICATE_COUNT_NOT_IN ||
         kind == S_IDS_REDUNDANT;
}

// The connection's holder of the cached statement, with its buffers; null
// when memory runs out.
DB_StatementHolder *S_cached_holder(DB_ConnectionRecord *conn) {
  DB_StatementHolder *&h = conn->repair_ids_stmt;
  if (!h) h = static_cast<DB_StatementHolder *>(std::calloc(1, sizeof(DB_StatementHolder)));
  if (h && !h->row_buffer) {
    h->row_buffer = SES_buffer_alloc(sizeof(S_IdBuffers));
    if (!h->row_buffer) return nullptr;
    h->row_buffer_size = sizeof(S_IdBuffers);
    std::memset(h->row_buffer, 0, sizeof(S_IdBuffers));
  }
  return h;
}

void S_release(DB_StatementHolder *h) {
  if (h->prepared) db_sda_free(&h->sda);
  h->prepared = 0;
}

// Prepares sql on h with ncols NUMBER columns and nbinds binds, all over
// buf. 0; the prepare's status; -51 with the error recorded.
int S_prepare_ids(DB_ConnectionRecord *conn, DB_StatementHolder *h, const SE_WCHAR *sql,
                  int16_t ncols, int16_t nbinds, S_IdBuffers *buf) {
  db_sda_init(conn, &h->sda);
  h->sda.nbind_cols = nbinds;
  h->sda.ndfn_cols = ncols;
  int rc = db_sda_prepare_stmt(&h->sda, sql);
  if (rc != SE_SUCCESS) {
    db_sda_free(&h->sda);
    return rc;
  }
  h->prepared = 1;
  int ora = 0;
  for (int c = 0; ora == 0 && c < ncols; c++)
    ora = db_sda_define_array_by_pos(&h->sda, ub4(c + 1), buf->cols[c][0], kVarnum, SQLT_VNU,
                                     nullptr, nullptr, kVarnum, nullptr);
  static const char *const kBindNames[2] = {":bind_value1", ":bind_value2"};
  for (int b = 0; ora == 0 && b < nbinds; b++)
    ora = db_sda_bind_by_name(&h->sda, kBindNames[b], buf->binds[b], kVarnum, SQLT_VNU, nullptr,
                              nullptr);
  if (ora == 0) return SE_SUCCESS;
  dberr(conn, db_sda_oci_error(&h->sda));
  S_release(h);
  return SE_DB_IO_ERROR;
}

// Appends the rows of the last batch (rows values per column) to the
// arrays given, clearing the slots.
void S_take_batch(S_IdBuffers *buf, int16_t ncols, int32_t rows, std::vector<int64_t> *const *out) {
  for (int16_t c = 0; c < ncols; c++)
    for (int32_t i = 0; i < rows; i++) {
      int64_t v = 0;
      db_varnumber_to_int64(buf->cols[c][i], &v);
      std::memset(buf->cols[c][i], 0, kVarnum);
      if (out[c]) out[c]->push_back(v);
    }
}

}  // namespace

void S_free_repair_ids_statement(DB_ConnectionRecord *conn) {
  if (conn->repair_ids_stmt) S_release(conn->repair_ids_stmt);
}

int S_select_ids_into_arrays(DB_ConnectionRecord *conn, const SE_WCHAR *sql, int16_t ncols,
                             int16_t nbinds, int64_t bind1, int64_t bind2, int32_t kind,
                             std::vector<int64_t> *col1, std::vector<int64_t> *col2,
                             std::vector<int64_t> *col3, int32_t *count) {
  std::vector<int64_t> *const out[3] = {col1, col2, col3};
  *count = 0;
  for (auto *v : out)
    if (v) v->clear();
  if (ncols < 1 || ncols > 3 || nbinds < 0 || nbinds > 2) return SE_INVALID_PARAM_VALUE;
  const bool cached = S_cached_kind(kind);
  DB_StatementHolder own{};
  std::vector<unsigned char> own_buffer;
  DB_StatementHolder *h = &own;
  if (cached) {
    h = S_cached_holder(conn);
    if (!h) return SE_OUT_OF_MEMORY;
  } else {
    own_buffer.assign(sizeof(S_IdBuffers), 0);
  }
  S_IdBuffers *buf = static_cast<S_IdBuffers *>(cached ? h->row_buffer : own_buffer.data());
  // A prepared cached statement runs as it is, whatever text is passed.
  if (!h->prepared) {
    int rc = S_prepare_ids(conn, h, sql, ncols, nbinds, buf);
    if (rc != SE_SUCCESS) return rc;
  }
  db_int64_to_varnumber(bind1, buf->binds[0]);
  db_int64_to_varnumber(bind2, buf->binds[1]);
  int32_t seen = 0;
  for (bool first = true;; first = false) {
    int rc = first ? db_sda_execute_and_fetch(&h->sda, kBatch) : db_sda_fetch(&h->sda, kBatch);
    if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
      for (auto *v : out)
        if (v) v->clear();
      dberr(conn, db_sda_oci_error(&h->sda));
      S_release(h);
      return SE_DB_IO_ERROR;
    }
    int32_t total = h->sda.rows_processed;
    S_take_batch(buf, ncols, total - seen, out);
    seen = total;
    if (rc == DB_ORA_NO_DATA) break;
  }
  *count = seen;
  if (!cached) S_release(h);
  return SE_SUCCESS;
}

int S_get_version_states(DB_ConnectionRecord *conn, S_VersionStateList *list) {
  list->states.clear();
  list->lineages.clear();
  std::u16string sql = db_wformat(
      "SELECT DISTINCT v.state_id,s.lineage_name FROM   %U.versions v,%U.states s WHERE  "
      "v.state_id > 0 AND v.state_id = s.state_id ORDER BY v.state_id",
      conn->schema_owner, conn->schema_owner);
  int32_t rows = 0;
  int rc = S_select_ids_into_arrays(conn, sql.c_str(), 2, 0, 0, 0, S_IDS_OWN, &list->states,
                                    &list->lineages, nullptr, &rows);
  if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0,
                     "S_get_version_states(): Error getting version states = %d.\n", rc);
  return rc;
}

namespace {

// The text after "State:" (any case) in version, or false.
bool S_state_text(const std::string &version, std::string *after) {
  for (size_t i = 0; i + 6 <= version.size(); i++)
    if (strncasecmp(version.c_str() + i, "State:", 6) == 0) {
      *after = version.substr(i + 6);
      return true;
    }
  return false;
}

// The state id of the version named by version; its messages name it.
int S_version_state(DB_ConnectionRecord *conn, const char *tool, const SE_WCHAR *version,
                    int64_t *state_id) {
  SE_WCHAR owner[DB_OWNER_NAME_UNITS] = {}, name[DB_VERSION_NAME_UNITS] = {};
  DB_version_parse_name(conn, version, owner, name);
  SE_VersionRecord rec{};
  int rc = DB_version_get_by_name(conn, owner, name, &rec);
  if (rc == SE_VERSION_NOEXIST)
    SES_print_qelerr(db_conn_log(conn), 0, "%s Tables: Version '%U' not found.\n", tool, version);
  else if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0,
                     "%s Tables: Error %d encountered when trying to fetch Version '%U'\n ", tool,
                     rc, version);
  *state_id = rec.state_id;
  return rc;
}

}  // namespace

int S_get_single_version_state(DB_ConnectionRecord *conn, const char *tool, const SE_WCHAR *version,
                               S_VersionStateList *list) {
  list->states.clear();
  list->lineages.clear();
  std::string text8 = narrow(version), after;
  long long number = 0;
  bool by_state = S_state_text(text8, &after) && sscanf(after.c_str(), "%lld", &number) == 1;
  SE_StateRecord state{};
  int rc;
  if (by_state) {
    rc = DB_state_get_by_id(conn, number, 0, &state);
    if (rc == SE_STATE_NOEXIST)
      SES_print_qelerr(db_conn_log(conn), 0, "%s Tables: State %s not found.\n", tool,
                       after.c_str());
    else if (rc != SE_SUCCESS)
      SES_print_qelerr(db_conn_log(conn), 0,
                       "%s Tables: Error %d encountered when trying to fetch state %s\n ", tool, rc,
                       after.c_str());
  } else {
    int64_t state_id = 0;
    rc = S_version_state(conn, tool, version, &state_id);
    if (rc != SE_SUCCESS) return rc;
    std::string id_text = std::to_string(static_cast<long long>(state_id));
    rc = DB_state_get_by_id(conn, state_id, 0, &state);
    if (rc == SE_STATE_NOEXIST)
      SES_print_qelerr(db_conn_log(conn), 0, "%s Tables: State %s for Version '%U' not found.\n",
                       tool, id_text.c_str(), version);
    else if (rc != SE_SUCCESS)
      SES_print_qelerr(db_conn_log(conn), 0,
                       "%s Tables: Error %d encountered when trying to fetch state %s for "
                       "Version '%U.\n ",
                       tool, rc, id_text.c_str(), version);
  }
  if (rc != SE_SUCCESS) return rc;
  if (state.state_id == 0) return SE_FINISHED;
  list->states.push_back(state.state_id);
  list->lineages.push_back(state.lineage_name);
  return SE_SUCCESS;
}

// ---- Fork states ----------------------------------------------------------------
//
// The state tree is read into a node table in ascending state order, so a
// parent always comes before its children. Branches that reach no version
// state are pruned; then, walking back from the last node, a state with
// two or more children that hangs below a chain of single-child,
// versionless states is a fork state: the views of its branches meet there.

namespace {

struct S_StateNode {
  int64_t id;           // -1: removed from the tree
  int32_t not_version;  // 1 unless the state is in the list (or 0 with versions)
  int32_t version;
  int32_t parent;  // index of the parent (0 for state 0)
  int32_t children;
};

// Fills the node table from the parentage scan. 0; -172 (a missing
// parent, logged); a scan's or the version lookup's status.
int S_read_state_tree(DB_ConnectionRecord *conn, const S_VersionStateList &list,
                      std::vector<S_StateNode> *nodes, int32_t *nversionless) {
  size_t cursor = 0;
  int32_t n = 0;
  int64_t sid = 0, parent = 0;
  int rc;
  for (int op = 1; (rc = DB_state_parentage_scan(conn, op, &sid, &parent)) == SE_SUCCESS; op = 2) {
    // States made after the count are newer than every version read.
    if (size_t(n) >= nodes->size()) {
      DB_state_parentage_scan(conn, 3, &sid, &parent);
      return SE_SUCCESS;
    }
    S_StateNode &e = (*nodes)[size_t(n)];
    e = S_StateNode{sid, 1, 0, 0, 0};
    while (cursor < list.states.size() && list.states[cursor] < sid) cursor++;
    if (cursor < list.states.size() && list.states[cursor] == sid) e.not_version = 0, e.version = 1;
    int32_t j = n - 1;
    while (j >= 0 && (*nodes)[size_t(j)].id != parent) j--;
    if (j >= 0) {
      e.parent = j;
      (*nodes)[size_t(j)].children++;
    } else if (sid != 0) {
      SES_print_qelerr(db_conn_log(conn), 0,
                       "State %lld has a parent id of %lld, which is invalid -- contact VANU "
                       "support.\n",
                       static_cast<long long>(sid), static_cast<long long>(parent));
      DB_state_parentage_scan(conn, 3, &sid, &parent);
      return SE_STATE_NOEXIST;
    }
    if (sid == 0) {
      int has = 0;
      int vrc = DB_state_has_versions(conn, 0, &has);
      if (vrc != SE_SUCCESS) {
        DB_state_parentage_scan(conn, 3, &sid, &parent);
        return vrc;
      }
      if (has) e.not_version = 0, e.version = 1;
    }
    if (e.not_version) (*nversionless)++;
    n++;
  }
  nodes->resize(size_t(n));
  return rc == SE_FINISHED ? SE_SUCCESS : rc;
}

// Removes every subtree that reaches no version state; the versionless
// nodes left.
int32_t S_prune(std::vector<S_StateNode> *nodes, int32_t nversionless) {
  size_t len = nodes->size();
  for (size_t k = len; k-- > 1;) {
    S_StateNode &e = (*nodes)[k];
    if (!e.not_version || e.id == -1 || e.children != 0) continue;
    e.id = -1;
    (*nodes)[size_t(e.parent)].children--;
    if (k == len - 1) len--;
    nversionless--;
  }
  nodes->resize(len);
  return nversionless;
}

// The fork states of the pruned tree, in descending order.
std::vector<int64_t> S_find_forks(std::vector<S_StateNode> *nodes) {
  std::vector<int64_t> forks;
  std::vector<S_StateNode> &t = *nodes;
  for (size_t q = t.size(); q-- > 1;) {
    if (t[q].id == -1) continue;
    size_t p = size_t(t[q].parent);
    if (t[p].version || t[p].children != 1 || t[q].id == 0) continue;
    size_t top = p;
    while (true) {
      size_t up = size_t(t[top].parent);
      if (up == top || !t[up].not_version || t[up].children != 1 || t[top].id == 0) break;
      top = up;
    }
    if (t[q].version || t[q].children < 2) continue;
    forks.push_back(t[q].id);
    for (size_t k = p;; k = size_t(t[k].parent)) {
      bool last = k == top;
      t[k].id = -1;
      if (last) break;
    }
  }
  return forks;
}

}  // namespace

int S_add_fork_states(DB_ConnectionRecord *conn, S_VersionStateList *list) {
  if (list->states.size() < 2) return SE_SUCCESS;
  int32_t nstates = 0;
  int rc = DB_instance_get_state_count(conn, &nstates);
  if (rc != SE_SUCCESS) return rc;
  if (nstates < 2) return SE_SUCCESS;
  std::vector<S_StateNode> nodes(size_t(nstates), S_StateNode{});
  int32_t nversionless = 0;
  rc = S_read_state_tree(conn, *list, &nodes, &nversionless);
  if (rc != SE_SUCCESS || nversionless == 0) return rc;
  if (S_prune(&nodes, nversionless) == 0) return SE_SUCCESS;
  std::vector<int64_t> forks = S_find_forks(&nodes);
  if (forks.empty()) return SE_SUCCESS;
  std::vector<int64_t> lineages;
  for (int64_t id : forks) {
    SE_StateRecord rec{};
    rc = DB_state_get_by_id(conn, id, 0, &rec);
    if (rc != SE_SUCCESS) return rc;
    lineages.push_back(rec.lineage_name);
  }
  // Merge: the forks come in descending order; on equal ids the old entry
  // comes first.
  S_VersionStateList merged;
  size_t i = 0, k = forks.size();
  while (i < list->states.size() || k > 0) {
    bool take_old = k == 0 || (i < list->states.size() && list->states[i] <= forks[k - 1]);
    if (take_old) {
      merged.states.push_back(list->states[i]);
      merged.lineages.push_back(list->lineages[i++]);
    } else {
      k--;
      merged.states.push_back(forks[k]);
      merged.lineages.push_back(lineages[k]);
    }
  }
  *list = std::move(merged);
  return SE_SUCCESS;
}

}  // namespace setup
