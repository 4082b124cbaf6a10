// The server session's pipeline: the libpq connection opened in pipeline
// mode (and the Oracle error of a refused log-on), each command sent with
// its values, the results read a chunk of commands per round trip, a
// server failure turned into an Oracle error or a lost session, one
// catalogue query, and the session's caches forgotten at DDL. Invariants:
// see conn.h.
// Elsewhere: the framing of a statement, COMMIT and ROLLBACK
// (conn_transactions.cpp); queries streamed into their cursors
// (conn_stream.cpp); prepared statements (conn_prepared.cpp); global
// temporary tables (conn_temporary.cpp); the binary and wire forms of
// query results (conn_forms.cpp). What they share: conn_internal.h.
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "conn_internal.h"

namespace oci_pg {
namespace {

constexpr size_t kChunk = 200;  // commands per round trip at most

// The settings the platform's texts and values are read by: how a literal
// reads (standard_conforming_strings, client_encoding), how dates,
// intervals and zoned times read and print (DateStyle, IntervalStyle,
// TimeZone), where a name resolves (search_path), and the text of binary
// and floating values (bytea_output, extra_float_digits). The server
// reports all but the last three whenever they change; those where the
// platform's server module is installed (session_init has it report them).
// The three the platform changes itself (ALTER SESSION SET CURRENT_SCHEMA,
// TIME_ZONE, NLS_DATE_FORMAT, whose order of a date's parts DateStyle
// takes) come first.
constexpr const char *kPinnedSettings[] = {
    "search_path",     "TimeZone",      "DateStyle",    "standard_conforming_strings",
    "client_encoding", "IntervalStyle", "bytea_output", "extra_float_digits"};
constexpr size_t kFreeSettings = 3;  // search_path, TimeZone, DateStyle

bool contains(const char *hay, const char *needle) {
  return hay && std::strstr(hay, needle) != nullptr;
}

// Oracle error of a refused connection attempt.
OraError logon_error(PGconn *pg) {
  const char *m = PQerrorMessage(pg);
  if (contains(m, "password authentication failed") ||
      (contains(m, "role") && contains(m, "does not exist")) ||
      contains(m, "no password supplied") || contains(m, "SASL authentication"))
    return ora_error(ORA_INVALID_LOGON);
  if (contains(m, "not permitted to log in")) return ora_error(ORA_NO_CREATE_SESSION);
  if (contains(m, "database") && contains(m, "does not exist"))
    return ora_error(ORA_UNKNOWN_SERVICE);
  if (contains(m, "too many") || contains(m, "remaining connection slots"))
    return ora_error(ORA_NO_HANDLER);
  return ora_error(ORA_NO_LISTENER);
}

}  // namespace

Conn::~Conn() {
  for (Cursor *c : cursors_) {
    c->conn = nullptr;
    if (c->streaming && !c->dead) c->dead = ORA_NOT_CONNECTED;
    c->streaming = false;
  }
  if (pg_) PQfinish(pg_);
}

std::unique_ptr<Conn> Conn::open(const std::vector<std::pair<std::string, std::string>> &kw,
                                 OraError *err) {
  std::vector<const char *> keys, vals;
  for (const auto &[k, v] : kw) {
    keys.push_back(k.c_str());
    vals.push_back(v.c_str());
  }
  keys.push_back(nullptr);
  vals.push_back(nullptr);
  std::unique_ptr<Conn> c(new Conn);
  c->pg_ = PQconnectdbParams(keys.data(), vals.data(), 0);
  if (!c->pg_) {
    *err = ora_error(ORA_NO_LISTENER);
    return nullptr;
  }
  if (PQstatus(c->pg_) != CONNECTION_OK) {
    *err = logon_error(c->pg_);
    return nullptr;
  }
  // Server notices (implicit index names, NOTICE from PL/pgSQL) are not
  // Oracle messages; libpq would print them to stderr.
  PQsetNoticeProcessor(
      c->pg_, [](void *, const char *) {}, nullptr);
  if (!PQenterPipelineMode(c->pg_)) {
    *err = ora_error(ORA_END_OF_CHANNEL);
    return nullptr;
  }
  return c;
}

void Conn::set_lost(int code) {
  if (!lost_) lost_code_ = code;
  lost_ = true;
  tx_open_ = false;
  for (Cursor *c : cursors_) {
    if (!c->exhausted) c->dead = ORA_NOT_CONNECTED;
    c->streaming = false;
  }
}

void Conn::pin_settings() {
  pinned_.clear();
  for (const char *name : kPinnedSettings) {
    const char *v = PQparameterStatus(pg_, name);
    pinned_.emplace_back(v ? v : "");
  }
}

bool Conn::settings_hold(OraError *err) {
  if (pinned_.empty() || lost_) return true;
  for (size_t k = 0; k < pinned_.size(); ++k) {
    const char *v = PQparameterStatus(pg_, kPinnedSettings[k]);
    if (!v || pinned_[k] == v) continue;
    if (free_settings_ > 0 && k < kFreeSettings && !pinned_[k].empty()) {
      pinned_[k] = v;
      continue;
    }
    // Whatever changed it, nothing more is read by it: the server session
    // goes, and its transaction with it.
    set_lost(ORA_END_OF_CHANNEL);
    if (PQsocket(pg_) >= 0) shutdown(PQsocket(pg_), SHUT_RDWR);
    *err = ora_error(ORA_END_OF_CHANNEL);
    return false;
  }
  return true;
}

OraError Conn::server_error(const PGresult *r) {
  const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  if (!r || PQstatus(pg_) == CONNECTION_BAD || (state && std::strncmp(state, "57P", 3) == 0) ||
      (state && std::strncmp(state, "08", 2) == 0)) {
    int code = state && std::strcmp(state, "57P01") == 0 ? ORA_SESSION_KILLED : ORA_END_OF_CHANNEL;
    set_lost(code);
    return ora_error(code);
  }
  const char *msg = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  last_sqlstate_ = state ? state : "XX000";
  last_message_ = msg ? msg : "";
  ServerError e;
  e.sqlstate = last_sqlstate_.c_str();
  e.message = last_message_.c_str();
  e.schema = PQresultErrorField(r, PG_DIAG_SCHEMA_NAME);
  e.table = PQresultErrorField(r, PG_DIAG_TABLE_NAME);
  e.column = PQresultErrorField(r, PG_DIAG_COLUMN_NAME);
  e.constraint = PQresultErrorField(r, PG_DIAG_CONSTRAINT_NAME);
  e.plsql_block = in_plsql;
  return ora_from_server(e);
}

bool Conn::send(const Cmd &c) {
  // A few values (the common case) go from the stack.
  constexpr int kOnStack = 16;
  const char *vals_here[kOnStack];
  int lens_here[kOnStack];
  std::vector<const char *> vals_heap;
  std::vector<int> lens_heap;
  const char **vals = vals_here;
  int *lens = lens_here;
  int n = 0;
  const Oid *types = nullptr;
  const int *fmts = nullptr;
  if (c.params) {
    const ParamRow &p = *c.params;
    n = int(p.values.size());
    if (n > kOnStack) {
      vals_heap.resize(size_t(n));
      lens_heap.resize(size_t(n));
      vals = vals_heap.data();
      lens = lens_heap.data();
    }
    for (int i = 0; i < n; ++i) {
      vals[i] = p.nulls[i] ? nullptr : p.values[i].data();
      lens[i] = int(p.values[i].size());
    }
    types = p.types.data();
    fmts = p.formats.data();
  }
  std::string named;  // the text naming the session's temporary tables
  const bool sql_text = c.op == Cmd::Op::Sql || c.op == Cmd::Op::Prepare;
  if (sql_text && !temp_names_.empty()) named = with_temp_names(c.text);
  const char *text = named.empty() ? c.text.c_str() : named.c_str();
  switch (c.op) {
    case Cmd::Op::Sql:
      return PQsendQueryParams(pg_, text, n, types, vals, lens, fmts, c.result_format);
    case Cmd::Op::Prepare:
      return PQsendPrepare(pg_, c.name.c_str(), text, int(c.types.size()), c.types.data());
    case Cmd::Op::ExecPrepared:
      return PQsendQueryPrepared(pg_, c.text.c_str(), n, vals, lens, fmts, c.result_format);
    case Cmd::Op::Describe:
      return PQsendDescribePrepared(pg_, c.text.c_str());
  }
  return false;
}

// Sends the commands chunk by chunk, each chunk closed by a sync, and reads
// every result; stops after the chunk in which a command failed.
bool Conn::run(const std::vector<Cmd> &cmds, std::vector<PgResult> &results, OraError *err,
               int *failed) {
  finish_stream(true);
  results.clear();
  results.resize(cmds.size());
  if (failed) *failed = -1;
  if (lost_) {
    *err = ora_error(ORA_NOT_CONNECTED);
    return false;
  }
  bool ok = true;
  for (size_t start = 0; start < cmds.size() && ok; start += kChunk) {
    size_t end = std::min(cmds.size(), start + kChunk);
    for (size_t i = start; i < end; ++i) {
      if (!send(cmds[i])) {
        *err = server_error(nullptr);
        return false;
      }
    }
    if (!PQpipelineSync(pg_)) {
      *err = server_error(nullptr);
      return false;
    }
    for (size_t i = start; i < end; ++i) {
      PGresult *r = PQgetResult(pg_);
      if (!r) {
        *err = server_error(nullptr);
        if (failed) *failed = int(i);
        return false;
      }
      while (PGresult *extra = PQgetResult(pg_)) PQclear(extra);  // ends with NULL
      results[i].reset(r);
      ExecStatusType st = PQresultStatus(r);
      if (st == PGRES_FATAL_ERROR && ok) {
        *err = server_error(r);
        if (failed) *failed = int(i);
        ok = false;
        if (lost_) return false;
      }
      note_prepared(cmds[i], st);
    }
    PGresult *sync = PQgetResult(pg_);  // the chunk's sync point
    if (!sync || PQresultStatus(sync) != PGRES_PIPELINE_SYNC) {
      if (sync) PQclear(sync);
      *err = server_error(nullptr);
      return false;
    }
    PQclear(sync);
    if (!settings_hold(err)) {
      if (failed) *failed = -1;
      return false;
    }
    if (!ok)  // later chunks never ran: their preparations did not happen
      for (size_t i = end; i < cmds.size(); ++i) note_prepared(cmds[i], PGRES_PIPELINE_ABORTED);
  }
  return ok;
}

PgResult Conn::query(const std::string &sql, const ParamRow *params, OraError *err) {
  std::vector<Cmd> body;
  body.push_back(Cmd::sql(sql, params));
  std::vector<PgResult> out;
  if (!execute(std::move(body), Wrap::Guard, false, out, err)) return nullptr;
  return std::move(out[0]);
}

void Conn::on_ddl() {
  declared.clear();
  object_types.clear();
  insert_numbers.clear();
  copies_without_long.clear();
  param_places.clear();
  if (!wire_types->empty()) wire_types = std::make_shared<WireTypes>();
  ++ddl_epoch_;
}

}  // namespace oci_pg
