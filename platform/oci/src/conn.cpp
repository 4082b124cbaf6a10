// The server session: pipelined command execution, Oracle transaction
// semantics over explicit transaction blocks and savepoints, queries
// streamed into their cursors, and prepared statements. Invariants: see
// conn.h.
#include "conn.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "convert.h"
#include "names.h"

namespace oci_pg {
namespace {

constexpr size_t kChunk = 200;  // commands per round trip at most

bool contains(const char *hay, const char *needle) {
  return hay && std::strstr(hay, needle) != nullptr;
}

// The one-row answer of the catalogue look-up `sql` about table `name` of
// schema `owner` ($1, $2); nullptr when there is none (its failure is not
// the statement's).
PgResult ask_about_table(Conn &c, const char *sql, const std::string &owner,
                         const std::string &name) {
  ParamRow p;
  p.resize(2);
  p.values = {owner, name};
  p.nulls = {0, 0};
  OraError ignored;
  PgResult r = c.query(sql, &p, &ignored);
  if (r && (PQntuples(r.get()) != 1 || PQgetisnull(r.get(), 0, 0))) r.reset();
  return r;
}

// "O"."N" as the translator quotes a qualified name -> O and N.
void split_qualified(const std::string &q, std::string *owner, std::string *name) {
  const size_t mid = q.find("\".\"");
  *owner = q.substr(1, mid - 1);
  *name = q.substr(mid + 3, q.size() - mid - 4);
  for (std::string *part : {owner, name})
    for (size_t at = part->find("\"\""); at != std::string::npos; at = part->find("\"\"", at + 1))
      part->erase(at, 1);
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
    if (!ok)  // later chunks never ran: their preparations did not happen
      for (size_t i = end; i < cmds.size(); ++i) note_prepared(cmds[i], PGRES_PIPELINE_ABORTED);
  }
  return ok;
}

// Records whether a preparation sent in a pipeline took effect.
void Conn::note_prepared(const Cmd &c, ExecStatusType st) {
  if (c.op != Cmd::Op::Prepare || c.name.empty()) return;
  auto k = prepared_key_.find(c.name);
  if (k != prepared_key_.end())
    prepared_[k->second].state = st == PGRES_COMMAND_OK ? Prepared::Ready : Prepared::None;
}

void Conn::take_pending(std::vector<Cmd> &cmds) {
  for (auto &s : pending_) cmds.push_back(Cmd::sql(std::move(s)));
  pending_.clear();
}

// Framing of one Oracle statement. Before it: COMMIT (DDL in a transaction),
// a savepoint of the chain (a statement inside a transaction), BEGIN (the
// first statement of one), or nothing; after it: COMMIT for a
// commit-on-success execution. The chain (see conn.h) is released as a whole
// before it grows past kMaxChain and before a user's SAVEPOINT.
struct Conn::Frame {
  bool savepoint = false, probe = false, began = false, commit_first = false;
  bool final_commit = false;
  bool new_savepoint = false;  // the chain grew by one (else its clean innermost one serves)
  int release_at = -1;         // index of the chain's RELEASE, when sent first
  int savepoint_at = -1;       // index of the new SAVEPOINT
  int depth = 0;               // chain savepoints below this statement's own
  size_t body_at = 0, body_end = 0;
  int first_commit_end = -1;  // index of the leading COMMIT (commit_first)
};

Conn::Frame Conn::open_frame(std::vector<Cmd> &cmds, std::vector<Cmd> &body, Wrap wrap,
                             bool commit_after) {
  Frame f;
  const bool was_open = tx_open_;
  if (!was_open) {  // no transaction, no chain
    chain_ = 0;
    chain_clean_ = false;
  }
  f.depth = chain_;
  // The framing's texts, made once.
  static const std::string kRelease = std::string("RELEASE SAVEPOINT ") + kChainBase;
  static const std::string kMarks[2] = {std::string("SAVEPOINT ") + kChainBase,
                                        std::string("SAVEPOINT ") + kSavepoint};
  static const std::string kBegin = "BEGIN", kCommit = "COMMIT";
  cmds.reserve(cmds.size() + body.size() + 3);
  auto release_chain = [&] {
    add_exec(cmds, kRelease, nullptr);
    f.release_at = int(cmds.size()) - 1;
    f.depth = 0;
  };
  if (wrap == Wrap::Ddl && was_open) {
    add_exec(cmds, kCommit, nullptr);
    f.commit_first = true;
    f.first_commit_end = int(cmds.size()) - 1;
  } else if (wrap == Wrap::Plain) {
    // A user's savepoint must not sit inside the chain a later release ends.
    if (was_open && chain_ > 0) release_chain();
  } else if (was_open) {
    if (chain_ >= kMaxChain) release_chain();
    if (f.release_at >= 0 || !chain_clean_) {
      add_exec(cmds, kMarks[f.depth == 0 ? 0 : 1], nullptr);
      f.savepoint_at = int(cmds.size()) - 1;
      f.new_savepoint = true;
    } else {
      --f.depth;  // the clean innermost savepoint is this statement's own
    }
    (wrap == Wrap::Probe ? f.probe : f.savepoint) = true;
  } else if (wrap == Wrap::Txn) {
    add_exec(cmds, kBegin, nullptr);
    f.began = true;
  }
  take_pending(cmds);
  f.body_at = cmds.size();
  for (auto &c : body) cmds.push_back(std::move(c));
  f.body_end = cmds.size();
  f.final_commit = commit_after && (f.began || was_open) && wrap != Wrap::Ddl;
  if (f.final_commit) add_exec(cmds, kCommit, nullptr);
  return f;
}

void Conn::frame_succeeded(const Frame &f) {
  if (f.commit_first) {
    on_commit();
    tx_open_ = false;
  }
  if (f.began) tx_open_ = true;
  if (f.savepoint || f.probe) {
    chain_ = f.depth + 1;  // the statement's own savepoint stays in the chain
    chain_clean_ = false;
  } else if (f.release_at >= 0) {
    chain_ = 0;
    chain_clean_ = false;
  }
  // ROLLBACK TO a user's savepoint ends every savepoint made after it: the
  // chain, which never reaches below a user's savepoint, is gone.
  if (f.probe) chain_ = 0;
  if (f.final_commit) {
    on_commit();
    tx_open_ = false;
  }
}

// Undoes the failed statement (command fi failed), keeping the rest of the
// transaction.
void Conn::frame_failed(const Frame &f, int fi, size_t ncmds) {
  OraError ignored;
  std::vector<PgResult> tmp;
  auto run_one = [&](const char *sql) {
    std::vector<Cmd> c;
    c.push_back(Cmd::sql(sql));
    return run(c, tmp, &ignored, nullptr);
  };
  auto roll_back_all = [&] {
    run_one("ROLLBACK");
    on_rollback();
    tx_open_ = false;
  };
  if (f.commit_first) {
    if (fi <= f.first_commit_end)
      on_rollback();  // the COMMIT failed: the transaction is gone
    else
      on_commit();
    tx_open_ = false;
  } else if (f.final_commit && fi == int(ncmds) - 1) {
    on_rollback();  // a failed COMMIT ends the transaction
    tx_open_ = false;
  } else if (f.savepoint || f.probe) {
    if (fi <= std::max(f.release_at, f.savepoint_at)) {  // the framing itself failed
      roll_back_all();
      return;
    }
    // Back to the statement's own savepoint, which stays, clean, for the next.
    const char *own = f.depth == 0 ? kChainBase : kSavepoint;
    std::vector<Cmd> undo;
    undo.push_back(Cmd::sql(std::string("ROLLBACK TO SAVEPOINT ") + own));
    if (!run(undo, tmp, &ignored, nullptr) && !lost_) {
      roll_back_all();
      return;
    }
    chain_ = f.depth + 1;
    chain_clean_ = true;
  } else if (f.release_at >= 0) {
    roll_back_all();  // the release or the user's SAVEPOINT failed
  } else if (f.began) {
    run_one("ROLLBACK");
    tx_open_ = false;
  }
}

bool Conn::temps_wanted() const { return !lost_ && last_sqlstate_ == "42P01"; }

// Makes the session's missing tables of the user's global temporary tables:
// those not made yet in this session, kept by another session since, or
// taken back by a rollback, and an invalid view the statement named. True
// when it made any (the failed statement then runs again). Asked after every
// statement that met a missing relation.
bool Conn::attach_temporary_tables() {
  const std::string state = last_sqlstate_, message = last_message_;
  OraError ignored;
  PgResult r =
      query("SELECT oci_sys.attach_temporary_tables(oci_sys.ora_user())", nullptr, &ignored);
  bool made = r && PQntuples(r.get()) == 1 && !PQgetisnull(r.get(), 0, 0) &&
              std::atoi(PQgetvalue(r.get(), 0, 0)) > 0;
  last_sqlstate_ = state;
  last_message_ = message;
  made |= attach_named_temporary_table();
  last_sqlstate_ = state;
  last_message_ = message;
  made |= compile_missing_view();
  last_sqlstate_ = state;
  last_message_ = message;
  return made;
}

// The relation the last statement missed ("relation \"R\" does not exist",
// or "\"S.R\"" named with its schema): false when the message names none.
bool Conn::missing_relation(std::string *schema, std::string *name) const {
  const std::string head = "relation \"", tail = "\" does not exist";
  const std::string &m = last_message_;
  if (m.size() <= head.size() + tail.size() || m.compare(0, head.size(), head) != 0 ||
      m.compare(m.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const std::string rel = m.substr(head.size(), m.size() - head.size() - tail.size());
  const size_t dot = rel.find('.');
  *schema = dot == std::string::npos ? std::string() : rel.substr(0, dot);
  *name = dot == std::string::npos ? rel : rel.substr(dot + 1);
  return true;
}

// A view the last statement missed that a column type change left INVALID
// (set aside on the server) compiles again on this use, as Oracle compiles
// an invalid view when a statement names it. True when it did.
bool Conn::compile_missing_view() {
  std::string schema, name;
  if (!missing_relation(&schema, &name) || schema == "pg_temp") return false;
  ParamRow p;
  p.resize(2);
  p.values = {schema, name};
  p.nulls = {uint8_t(schema.empty() ? 1 : 0), 0};
  OraError ignored;
  PgResult r =
      query("SELECT oci_sys.compile_missing_view($1, $2, pg_catalog.current_schemas(false))", &p,
            &ignored);
  return r && PQntuples(r.get()) == 1 && !PQgetisnull(r.get(), 0, 0) &&
         std::string(PQgetvalue(r.get(), 0, 0)) == "t";
}

// The relation the last statement missed, when it was named with its
// schema ("relation \"S.R\" does not exist"): a global temporary table
// named with its owner, or the session's table of one that a rollback took
// back. True when the session has its table now (and the text names it).
bool Conn::attach_named_temporary_table() {
  std::string owner, name;
  if (!missing_relation(&owner, &name) || owner.empty()) return false;
  if (owner == "pg_temp") {  // the session's table of one met before
    const std::string local = "pg_temp." + quote_ident(name);
    auto it = std::find_if(temp_names_.begin(), temp_names_.end(),
                           [&](const auto &p) { return p.second == local; });
    if (it == temp_names_.end()) return attach_unit_temporary_table(name);
    split_qualified(it->first, &owner, &name);
  }
  PgResult r = ask_about_table(*this, "SELECT oci_sys.attach_temporary_table($1, $2)", owner, name);
  if (!r) return false;
  const std::string qualified = quote_ident(owner) + "." + quote_ident(name);
  const std::string local = "pg_temp." + quote_ident(PQgetvalue(r.get(), 0, 0));
  for (const auto &[q, l] : temp_names_)
    if (q == qualified) return true;
  temp_names_.emplace_back(qualified, local);
  return true;
}

// A stored unit's name of a global temporary table, pg_temp."OWNER.NAME"
// (oci_sys.settle_temporary_names), that the session has no table of
// (unit_name "OWNER.NAME"): true when it has it now.
bool Conn::attach_unit_temporary_table(const std::string &unit_name) {
  const size_t dot = unit_name.find('.');
  if (dot == std::string::npos) return false;
  PgResult r = ask_about_table(*this, "SELECT oci_sys.attach_unit_temporary_table($1, $2)",
                               unit_name.substr(0, dot), unit_name.substr(dot + 1));
  return r && std::string(PQgetvalue(r.get(), 0, 0)) == "t";
}

// Before a statement that names another user's global temporary table
// (met before: through the session's table of it): whether the user may
// still use it, as a REVOKE since takes it away at once in Oracle. False,
// *err ORA-00942, when it may not; one question per such table named.
bool Conn::temporary_grants_hold(const std::vector<Cmd> &body, OraError *err) {
  for (const auto &entry : temp_names_) {
    const std::string &q = entry.first, &local = entry.second;
    // Another user's is "OWNER.NAME" in pg_temp, the user's own "NAME".
    if (local.find('.', std::string("pg_temp.").size()) == std::string::npos) continue;
    const bool named = std::any_of(body.begin(), body.end(), [&](const Cmd &c) {
      if (c.op == Cmd::Op::Sql || c.op == Cmd::Op::Prepare)
        return c.text.find(q) != std::string::npos;
      auto key = c.op == Cmd::Op::ExecPrepared ? prepared_key_.find(c.text) : prepared_key_.end();
      return key != prepared_key_.end() && key->second.find(q) != std::string::npos;
    });
    if (!named) continue;
    std::string owner, name;
    split_qualified(q, &owner, &name);
    PgResult r = ask_about_table(
        *this, "SELECT oci_sys.temporary_definition($1, $2, '') IS NOT NULL", owner, name);
    if (r && std::string(PQgetvalue(r.get(), 0, 0)) == "f") {
      *err = ora_error(ORA_NO_TABLE);
      return false;
    }
  }
  return true;
}

// sql with every "OWNER"."NAME" of a global temporary table met before
// naming the session's table of it.
std::string Conn::with_temp_names(const std::string &sql) const {
  std::string out;
  for (const auto &[q, local] : temp_names_) {
    const std::string &from = out.empty() ? sql : out;
    size_t at = from.find(q);
    if (at == std::string::npos) continue;
    std::string next;
    size_t done = 0;
    for (; at != std::string::npos; at = from.find(q, done)) {
      next.append(from, done, at - done);
      next += local;
      done = at + q.size();
    }
    next.append(from, done, std::string::npos);
    out = std::move(next);
  }
  return out;
}

// The preparations of cmds that took effect in a failed run: a second run
// only executes them.
void Conn::drop_done_preparations(std::vector<Cmd> &cmds) const {
  cmds.erase(std::remove_if(cmds.begin(), cmds.end(),
                            [&](const Cmd &c) {
                              if (c.op != Cmd::Op::Prepare || c.name.empty()) return false;
                              auto k = prepared_key_.find(c.name);
                              if (k == prepared_key_.end()) return false;
                              auto p = prepared_.find(k->second);
                              return p != prepared_.end() && p->second.state == Prepared::Ready;
                            }),
             cmds.end());
}

bool Conn::execute(std::vector<Cmd> body, Wrap wrap, bool commit_after, std::vector<PgResult> &out,
                   OraError *err, int *failed) {
  if (failed) *failed = -1;
  if (!temp_names_.empty() && !temporary_grants_hold(body, err)) return false;
  if (execute_once(body, wrap, commit_after, out, err, failed)) return true;
  if (!temps_wanted() || !attach_temporary_tables()) return false;
  drop_done_preparations(body);
  return execute_once(body, wrap, commit_after, out, err, failed);
}

// body's commands are sent from their place in the run and, when it
// fails, put back (as they were: running reads them) for a second run.
bool Conn::execute_once(std::vector<Cmd> &body, Wrap wrap, bool commit_after,
                        std::vector<PgResult> &out, OraError *err, int *failed) {
  finish_stream(true);
  if (failed) *failed = -1;
  if (lost_) {
    *err = ora_error(ORA_NOT_CONNECTED);
    return false;
  }
  std::vector<Cmd> cmds;
  const Frame f = open_frame(cmds, body, wrap, commit_after);
  std::vector<PgResult> results;
  int fi = -1;
  bool ok = run(cmds, results, err, &fi);
  // Results of the body's executing commands (preparations left out), and
  // the failing one's index among them.
  out.clear();
  for (size_t i = f.body_at; i < f.body_end; ++i) {
    if (failed && int(i) == fi) *failed = int(out.size());
    if (cmds[i].op != Cmd::Op::Prepare) out.push_back(std::move(results[i]));
  }
  if (ok) {
    frame_succeeded(f);
    return true;
  }
  for (size_t i = f.body_at; i < f.body_end; ++i) body[i - f.body_at] = std::move(cmds[i]);
  if (!lost_) frame_failed(f, fi, cmds.size());
  return false;
}

bool Conn::execute_rows(const std::string &sql, const ParamRow *rows, size_t n, Wrap wrap,
                        std::vector<PgResult> &out, OraError *err, int *failed) {
  out.clear();
  *failed = -1;
  if (!temp_names_.empty() && !temporary_grants_hold({Cmd::sql(sql)}, err)) return false;
  size_t done = 0;
  for (bool attached = false;; attached = true) {
    std::vector<PgResult> part;
    int f = -1;
    const bool ok = execute_rows_once(sql, rows + done, n - done, wrap, part, err, &f);
    for (auto &r : part) out.push_back(std::move(r));
    if (ok) return true;
    *failed = f < 0 ? -1 : int(done) + f;
    // A row that met a missing global temporary table runs again once the
    // session has its table; the rows before it stand.
    if (f < 0 || attached || !temps_wanted() || !attach_temporary_tables()) return false;
    done += size_t(f);
  }
}

bool Conn::execute_rows_once(const std::string &sql, const ParamRow *rows, size_t n, Wrap wrap,
                             std::vector<PgResult> &out, OraError *err, int *failed) {
  finish_stream(true);
  out.clear();
  *failed = -1;
  if (lost_) {
    *err = ora_error(ORA_NOT_CONNECTED);
    return false;
  }
  // Row i's commands are body[first[i], first[i + 1]): SAVEPOINT, its
  // preparation when one goes out, its execution, RELEASE.
  std::vector<Cmd> body;
  std::vector<size_t> first, exec;
  const std::string mark = std::string("SAVEPOINT ") + kRowSavepoint;
  const std::string release = std::string("RELEASE SAVEPOINT ") + kRowSavepoint;
  for (size_t i = 0; i < n; ++i) {
    first.push_back(body.size());
    add_exec(body, mark, nullptr);
    add_exec(body, sql, &rows[i]);
    exec.push_back(body.size() - 1);
    add_exec(body, release, nullptr);
  }
  first.push_back(body.size());
  std::vector<Cmd> cmds;
  const Frame f = open_frame(cmds, body, wrap, false);
  std::vector<PgResult> results;
  int fi = -1;
  const bool ok = run(cmds, results, err, &fi);
  // The row that failed; n when none did or the framing failed.
  size_t row = n;
  if (!ok && fi >= int(f.body_at) && fi < int(f.body_end)) {
    const size_t at = size_t(fi) - f.body_at;
    row = size_t(std::upper_bound(first.begin(), first.end(), at) - first.begin()) - 1;
    // Its SAVEPOINT or RELEASE failing leaves nothing to keep.
    if (at == first[row] || at == first[row + 1] - 1) row = n;
  }
  for (size_t i = 0; i < (ok ? n : row); ++i)
    out.push_back(std::move(results[f.body_at + exec[i]]));
  if (ok) {
    frame_succeeded(f);
    return true;
  }
  if (lost_) return false;
  if (row < n) {  // undo the failing row alone; the statement stands
    std::vector<Cmd> undo;
    undo.push_back(Cmd::sql(std::string("ROLLBACK TO SAVEPOINT ") + kRowSavepoint));
    undo.push_back(Cmd::sql(release));
    std::vector<PgResult> tmp;
    OraError ignored;
    if (run(undo, tmp, &ignored, nullptr)) {
      frame_succeeded(f);
      *failed = int(row);
      return false;
    }
    if (lost_) return false;
  }
  out.clear();
  frame_failed(f, fi, cmds.size());
  return false;
}

void Conn::on_commit() {
  for (Cursor *c : cursors_) {
    if (!c->in_tx) continue;
    c->in_tx = false;
    // A row-locking cursor ends with its transaction, as in Oracle.
    if (c->locks_rows && !c->exhausted) c->dead = ORA_FETCH_OUT_OF_SEQUENCE;
  }
  plsql_created_in_tx.clear();
}

void Conn::on_rollback() {
  for (Cursor *c : cursors_) {
    if (!c->in_tx) continue;
    c->in_tx = false;
    if (!c->exhausted) c->dead = ORA_FETCH_OUT_OF_SEQUENCE;
  }
  for (const auto &f : plsql_created_in_tx) plsql_functions.erase(f);
  plsql_created_in_tx.clear();
}

bool Conn::commit(OraError *err) {
  finish_stream(true);
  if (lost_) {
    *err = ora_error(ORA_NOT_CONNECTED);
    return false;
  }
  std::vector<Cmd> cmds;
  take_pending(cmds);
  if (!tx_open_ && cmds.empty()) return true;
  if (tx_open_) cmds.push_back(Cmd::sql("COMMIT"));
  std::vector<PgResult> results;
  bool ok = run(cmds, results, err, nullptr);
  if (lost_) return false;
  if (tx_open_) {
    if (ok)
      on_commit();
    else
      on_rollback();
  }
  tx_open_ = false;
  return ok;
}

namespace {

// The session's package variables (oci_sys.pv_set lists their settings in
// oci_pv.keys) with their values, the list included: read before a
// ROLLBACK, which would take back what the transaction set, and set again
// after it, since Oracle's package state outlives a rollback.
constexpr const char *kPackageStateRead =
    "SELECT k, pg_catalog.current_setting(k, true) FROM pg_catalog.unnest(pg_catalog."
    "string_to_array(pg_catalog.current_setting('oci_pv.keys', true), ',')) AS k UNION ALL "
    "SELECT 'oci_pv.keys', pg_catalog.current_setting('oci_pv.keys', true)";

// The statement that sets the read values again; "" when there are none.
std::string package_state_restore(const PGresult *r) {
  if (!r || PQresultStatus(r) != PGRES_TUPLES_OK) return {};
  std::string values;
  for (int row = 0; row < PQntuples(r); ++row) {
    if (PQgetisnull(r, row, 0) || PQgetisnull(r, row, 1)) continue;
    values += std::string(values.empty() ? "" : ", ") + "(" + quote_literal(PQgetvalue(r, row, 0)) +
              ", " + quote_literal(PQgetvalue(r, row, 1)) + ")";
  }
  if (values.empty()) return {};
  return "SELECT pg_catalog.set_config(n, v, false) FROM (VALUES " + values + ") AS t(n, v)";
}

}  // namespace

bool Conn::rollback(OraError *err) {
  finish_stream(true);  // an open query keeps its rows across ROLLBACK, as in Oracle
  if (lost_) {
    *err = ora_error(ORA_NOT_CONNECTED);
    return false;
  }
  std::vector<Cmd> cmds;
  take_pending(cmds);
  if (!tx_open_ && cmds.empty()) return true;
  const size_t state_at = tx_open_ ? cmds.size() : size_t(-1);
  if (tx_open_) {
    cmds.push_back(Cmd::sql(kPackageStateRead));
    cmds.push_back(Cmd::sql("ROLLBACK"));
  }
  std::vector<PgResult> results;
  bool ok = run(cmds, results, err, nullptr);
  if (lost_) return false;
  if (ok && state_at < results.size()) {
    std::string restore = package_state_restore(results[state_at].get());
    if (!restore.empty()) {
      std::vector<Cmd> again;
      again.push_back(Cmd::sql(restore));
      std::vector<PgResult> ignored_results;
      OraError ignored;
      run(again, ignored_results, &ignored, nullptr);
    }
  }
  if (!ok && tx_open_) {  // a command before it failed: end the transaction anyway
    std::vector<Cmd> all;
    all.push_back(Cmd::sql("ROLLBACK"));
    OraError ignored;
    ok = run(all, results, &ignored, nullptr);
  }
  if (tx_open_) on_rollback();
  tx_open_ = false;
  return ok;
}

bool Conn::before_partial_rollback(OraError *) {
  finish_stream(true);
  return true;
}

// Streaming queries. The pipeline of an open query: its framing commands,
// the query (in single-row mode) and the sync. Results come in order; those
// before the query are read by open_query, the rest by stream_step and
// stream_end.
struct Conn::Stream {
  Cursor *cursor = nullptr;
  std::vector<Cmd> cmds;
  Frame frame;
  size_t query_at = 0;  // index of the query in cmds
};

bool Conn::open_query(Cursor *c, std::vector<Cmd> body, Wrap wrap, OraError *err) {
  if (!temp_names_.empty() && !temporary_grants_hold(body, err)) return false;
  std::vector<Cmd> again = body;
  if (open_query_once(c, std::move(body), wrap, err)) return true;
  if (!temps_wanted() || !attach_temporary_tables()) return false;
  c->error = OraError();
  c->exhausted = false;
  c->head.reset();
  drop_done_preparations(again);
  return open_query_once(c, std::move(again), wrap, err);
}

bool Conn::open_query_once(Cursor *c, std::vector<Cmd> body, Wrap wrap, OraError *err) {
  finish_stream(true);
  if (lost_) {
    *err = ora_error(ORA_NOT_CONNECTED);
    return false;
  }
  auto st = std::make_unique<Stream>();
  st->frame = open_frame(st->cmds, body, wrap, false);
  st->query_at = st->frame.body_end - 1;
  st->cursor = c;
  for (const Cmd &cmd : st->cmds)
    if (!send(cmd)) {
      *err = server_error(nullptr);
      return false;
    }
  if (!PQpipelineSync(pg_)) {
    *err = server_error(nullptr);
    return false;
  }
  c->in_tx = tx_open_ || st->frame.began;
  c->streaming = true;
  c->conn = this;
  cursors_.push_back(c);
  stream_ = std::move(st);
  // Results of the commands before the query; a failure among them ends the
  // pipeline as a failed query would.
  for (size_t i = 0; i < stream_->query_at; ++i) {
    PGresult *r = PQgetResult(pg_);
    if (!r) {
      stream_end(nullptr, int(i));
      break;
    }
    ExecStatusType rs = PQresultStatus(r);
    note_prepared(stream_->cmds[i], rs);
    while (PGresult *extra = PQgetResult(pg_)) PQclear(extra);
    if (rs == PGRES_FATAL_ERROR) {
      stream_end(r, int(i));
      break;
    }
    PQclear(r);
  }
  if (stream_) {
    PQsetSingleRowMode(pg_);
    stream_step(Keep::Live);
  }
  if (c->locks_rows) finish_stream(true);     // Oracle locks every row at OPEN
  if (c->batches.empty() && c->error.code) {  // failed before any row
    *err = c->error;
    c->conn = nullptr;
    cursors_.erase(std::remove(cursors_.begin(), cursors_.end(), c), cursors_.end());
    return false;
  }
  return true;
}

void Conn::next_rows(Cursor *c) {
  if (stream_ && stream_->cursor == c) {
    stream_step(Keep::Live);
  } else {  // nothing arrives for it any more
    c->streaming = false;
    if (!c->exhausted && !c->dead) c->dead = ORA_FETCH_OUT_OF_SEQUENCE;
  }
}

void Conn::finish_stream(bool keep_rows) {
  while (stream_) stream_step(keep_rows ? Keep::Copy : Keep::Drop);
}

// Copies row 0 of a single-row result to the end of c's rows.
static void copy_row(Cursor *c, const PGresult *r) {
  if (c->batches.empty() || !c->batches.back().block ||
      c->batches.back().block->data.size() > kRowBlockBytes) {
    Batch b;
    b.block = std::make_unique<RowBlock>();
    b.block->nfields = PQnfields(r);
    c->batches.push_back(std::move(b));
  }
  RowBlock &k = *c->batches.back().block;
  for (int j = 0; j < k.nfields; ++j) {
    if (PQgetisnull(r, 0, j)) {
      k.at.push_back(-1);
      k.len.push_back(0);
      continue;
    }
    int n = PQgetlength(r, 0, j);
    k.at.push_back(int32_t(k.data.size()));
    k.len.push_back(n);
    k.data.append(PQgetvalue(r, 0, j), size_t(n));
    k.data.push_back('\0');
  }
}

// Reads the next result of the streaming query.
void Conn::stream_step(Keep keep) {
  Cursor *c = stream_->cursor;
  PGresult *r = PQgetResult(pg_);
  if (!r) {
    stream_end(nullptr, int(stream_->query_at));
    return;
  }
  ExecStatusType rs = PQresultStatus(r);
  if (rs != PGRES_SINGLE_TUPLE && rs != PGRES_TUPLES_OK) {
    while (PGresult *extra = PQgetResult(pg_)) PQclear(extra);
    stream_end(r, int(stream_->query_at));
    return;
  }
  const int n = keep == Keep::Drop ? 0 : PQntuples(r);
  if (keep == Keep::Drop) {
    PQclear(r);
  } else if (n == 0) {  // the end: kept for its column descriptions
    if (!c->head)
      c->head.reset(r);
    else
      PQclear(r);
  } else if (keep == Keep::Copy && n == 1) {
    copy_row(c, r);
    PQclear(r);
  } else {
    Batch &b = c->batches.emplace_back();
    b.res.reset(r);
    b.res_rows = n;
  }
  if (rs == PGRES_TUPLES_OK) {
    while (PGresult *extra = PQgetResult(pg_)) PQclear(extra);
    stream_end(nullptr, -1);
  }
}

// The query's results are all read (failure: the result of the command that
// failed, at index fi; a null failure with fi >= 0: the connection broke):
// reads the rest of the pipeline and settles the framing.
void Conn::stream_end(PGresult *failure, int fi) {
  std::unique_ptr<Stream> st = std::move(stream_);
  Cursor *c = st->cursor;
  c->streaming = false;
  OraError oe;
  if (fi >= 0) {
    oe = server_error(failure);
    PQclear(failure);
  }
  size_t from = fi >= 0 ? size_t(fi) + 1 : st->query_at + 1;
  for (size_t i = from; i < st->cmds.size() && !lost_; ++i) {
    PGresult *r = PQgetResult(pg_);
    if (!r) {
      oe = server_error(nullptr);
      break;
    }
    ExecStatusType rs = PQresultStatus(r);
    note_prepared(st->cmds[i], rs);
    if (rs == PGRES_FATAL_ERROR && fi < 0) {
      oe = server_error(r);
      fi = int(i);
    }
    PQclear(r);
    while (PGresult *extra = PQgetResult(pg_)) PQclear(extra);
  }
  if (!lost_) {
    PGresult *sync = PQgetResult(pg_);
    if (!sync || PQresultStatus(sync) != PGRES_PIPELINE_SYNC) oe = server_error(nullptr);
    if (sync) PQclear(sync);
  }
  if (lost_) {
    c->error = oe;
    return;
  }
  c->exhausted = true;
  if (fi < 0) {
    frame_succeeded(st->frame);
    return;
  }
  c->error = oe;
  frame_failed(st->frame, fi, st->cmds.size());
}

void Conn::close_cursor(std::unique_ptr<Cursor> c) {
  if (!c) return;
  if (stream_ && stream_->cursor == c.get()) finish_stream(false);
  c->conn = nullptr;
  cursors_.erase(std::remove(cursors_.begin(), cursors_.end(), c.get()), cursors_.end());
}

// The text, a NUL, then each parameter's type as its raw bytes and its
// format as one byte: a key made without a conversion per parameter (an
// array INSERT has thousands).
std::string Conn::prepared_key(const std::string &sql, const ParamRow *params) {
  const size_t n = params ? params->types.size() : 0;
  std::string key;
  key.reserve(sql.size() + 1 + n * (sizeof(Oid) + 1));
  key = sql;
  key.push_back('\0');
  if (n) {
    key.append(reinterpret_cast<const char *>(params->types.data()), n * sizeof(Oid));
    for (size_t i = 0; i < n; ++i) key.push_back(params->formats[i] ? 'b' : 't');
  }
  return key;
}

Conn::Prepared &Conn::prepared_entry(const std::string &sql, const ParamRow *params,
                                     std::string *key) {
  *key = prepared_key(sql, params);
  auto it = prepared_.find(*key);
  if (it == prepared_.end()) {
    if (prepared_.size() >= evict_at_) evict_prepared();
    it = prepared_.emplace(*key, Prepared{}).first;
  }
  return it->second;
}

void Conn::add_exec(std::vector<Cmd> &cmds, const std::string &sql, const ParamRow *params,
                    bool binary_results) {
  std::string key;
  add_exec_of(cmds, sql, params, prepared_entry(sql, params, &key), key, binary_results);
}

int Conn::add_query_exec(std::vector<Cmd> &cmds, const std::string &sql, const ParamRow *params,
                         bool binary_allowed, std::vector<WireCol> *wire) {
  std::string key;
  Prepared &p = prepared_entry(sql, params, &key);
  int binary = binary_of(p);
  if (wire) wire->clear();
  const bool st_wire = !p.wire_cols.empty() && p.wire_cols[0].carrier >= 0;
  if (binary == 1 && binary_allowed && !p.wire_sql.empty() && wire && (!st_wire || st_fields)) {
    ++p.uses;  // the plain text stays kept while its wire text runs
    *wire = p.wire_cols;
    const std::string wire_sql = p.wire_sql;  // p may go when the wire text's entry is made
    add_exec(cmds, wire_sql, params, true);
    return binary;
  }
  add_exec_of(cmds, sql, params, p, key, binary == 1 && binary_allowed);
  return binary;
}

namespace {

std::string quoted_name(const char *name) {
  std::string q = "\"";
  for (const char *c = name; *c; ++c) q += *c == '"' ? std::string("\"\"") : std::string(1, *c);
  return q + "\"";
}

// A wire text: sql as the subquery q, whose n + extra columns are named
// c1, c2, ..., and over it each outer[j] (an expression of q's columns)
// under the name of the plain result r's column j.
std::string over_subquery(const std::string &sql, const PGresult *r,
                          const std::vector<std::string> &outer, int extra) {
  const int n = PQnfields(r);
  std::string select = "SELECT ", names;
  for (int j = 0; j < n; ++j) {
    if (j) select += ", ";
    select += outer[size_t(j)] + " AS " + quoted_name(PQfname(r, j));
  }
  for (int j = 0; j < n + extra; ++j) names += (j ? ", c" : "c") + std::to_string(j + 1);
  return select + " FROM (" + sql + "\n) q(" + names + ")";
}

}  // namespace

// The wire text: the query as a subquery whose columns come out under
// their own names, each SDO_GEOMETRY one through the server's routine that
// writes its compact form (one buffer of each number's digits as stored,
// in place of the composite's, the arrays' and every numeric's own send
// routine): SELECT q.c1 AS "A", "MDSYS".oci_sdo_wire_1(q.c2) AS "G" FROM
// (...) q(c1, c2). A plain subquery is pulled up into the query by the
// server's planner; its rows keep their order.
void Conn::learn_sdo_wire(const std::string &sql, const ParamRow *params, const PGresult *r) {
  if (!sdo_wire || !sdo_type) return;
  auto it = prepared_.find(prepared_key(sql, params));
  if (it == prepared_.end() || it->second.wire_refused) return;
  Prepared &p = it->second;
  p.wire_sql.clear();
  p.wire_cols.clear();
  const int n = PQnfields(r);
  std::vector<std::string> outer(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    outer[size_t(j)] = "q.c" + std::to_string(j + 1);
    if (PQftype(r, j) == sdo_type && PQfformat(r, j) == 0) {
      p.wire_cols.push_back(WireCol{j, PQftable(r, j), PQftablecol(r, j)});
      outer[size_t(j)] = std::string(kSdoWireRoutine) + "(" + outer[size_t(j)] + ")";
    }
  }
  if (p.wire_cols.empty()) return;
  p.wire_sql = over_subquery(sql, r, outer, 0);
}

namespace {

// The end of the SQL text's top-level select list (the position of its
// FROM) and the starts of its items, the text being the translation's
// (SELECT, then the items, then FROM, words in capitals): npos where it
// holds anything this reading does not follow (a DISTINCT, a comment, a
// quoting other than '...' and "...").
size_t select_list(const std::string &sql, std::vector<size_t> *starts) {
  constexpr size_t npos = std::string::npos;
  static constexpr char kSelect[] = "SELECT ";
  if (sql.compare(0, sizeof kSelect - 1, kSelect) != 0) return npos;
  size_t i = sizeof kSelect - 1;
  if (sql.compare(i, 9, "DISTINCT ") == 0 || sql.compare(i, 7, "UNIQUE ") == 0) return npos;
  starts->assign(1, i);
  int depth = 0;
  for (; i < sql.size(); ++i) {
    const char ch = sql[i];
    if (ch == '\'' || ch == '"') {
      const size_t close = sql.find(ch, i + 1);  // a doubled quote: two quoted runs
      if (close == npos) return npos;
      if (ch == '\'' && i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e')) return npos;
      i = close;
    } else if (ch == '$' || (ch == '-' && sql[i + 1] == '-') || (ch == '/' && sql[i + 1] == '*')) {
      if (ch != '$' || !std::isdigit(static_cast<unsigned char>(sql[i + 1]))) return npos;
    } else if (ch == '(') {
      ++depth;
    } else if (ch == ')') {
      if (--depth < 0) return npos;
    } else if (depth == 0 && ch == ',') {
      starts->push_back(i + 1);
    } else if (depth == 0 && std::isspace(static_cast<unsigned char>(ch)) &&
               sql.compare(i + 1, 4, "FROM") == 0 && i + 5 < sql.size() &&
               std::isspace(static_cast<unsigned char>(sql[i + 5]))) {
      return i;
    }
  }
  return npos;
}

// Whether the translation's text from position `from` on joins another
// query to the first at the top level (UNION, INTERSECT, EXCEPT, words in
// capitals outside parentheses and quotes): a column appended to the
// first select list alone would leave the queries unequal.
bool joins_another_query(const std::string &sql, size_t from) {
  int depth = 0;
  for (size_t i = from; i < sql.size(); ++i) {
    const char ch = sql[i];
    if (ch == '\'' || ch == '"') {
      const size_t close = sql.find(ch, i + 1);
      if (close == std::string::npos) return true;  // not followed: taken as joining
      i = close;
    } else if (ch == '(') {
      ++depth;
    } else if (ch == ')') {
      --depth;
    } else if (depth == 0 && std::isspace(static_cast<unsigned char>(ch))) {
      for (const char *word : {"UNION", "INTERSECT", "EXCEPT"}) {
        const size_t n = std::strlen(word);
        if (sql.compare(i + 1, n, word) == 0 &&
            (i + 1 + n == sql.size() || std::isspace(static_cast<unsigned char>(sql[i + 1 + n]))))
          return true;
      }
    }
  }
  return false;
}

// An item ("T"."SHAPE")."MINX": its object ("T"."SHAPE") and attribute
// (MINX, a plain name); false for any other item.
bool attribute_item(std::string_view item, std::string_view *object, std::string_view *name) {
  while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front())))
    item.remove_prefix(1);
  while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back())))
    item.remove_suffix(1);
  if (item.size() < 8 || item.front() != '(' || item.back() != '"') return false;
  const size_t close = item.find(')');
  if (close == std::string_view::npos || item.compare(close, 3, ").\"") != 0) return false;
  *object = item.substr(0, close + 1);
  *name = item.substr(close + 3, item.size() - close - 4);
  if (name->empty()) return false;
  for (char ch : *name)
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '$' && ch != '#')
      return false;
  // The object: quoted names joined by dots, nothing else.
  std::string_view o = object->substr(1, object->size() - 2);
  while (!o.empty()) {
    if (o.front() != '"') return false;
    const size_t end = o.find('"', 1);
    if (end == std::string_view::npos || end == 1) return false;
    o.remove_prefix(end + 1);
    if (o.empty()) break;
    if (o.front() != '.') return false;
    o.remove_prefix(1);
    if (o.empty()) return false;
  }
  return true;
}

}  // namespace

// The wire text of a run of attributes: the query as a subquery with each
// run's object appended to its select list, and over it each column under
// its own name, a run's first attribute as the routine's value of all its
// attributes and the run's others as NULL:
//   SELECT "oci_sys".oci_st_fields_1(q.c8, '{MINX,MINY}'::text[]) AS "MINX",
//          NULL AS "MINY", q.c3 AS "ID" FROM (SELECT (...)."MINX",
//          (...)."MINY", ... , ("T"."SHAPE") FROM ...) q(c1, ..., c8)
// The server's planner pulls the subquery up (or, under its ORDER BY,
// drops the selects no column reads), so each row's object is deformed
// once; the rows keep their order and the columns their places, so that
// the row's address a locking query reads last stays last.
void Conn::learn_st_fields(const std::string &sql, const ParamRow *params, const PGresult *r) {
  auto it = prepared_.find(prepared_key(sql, params));
  if (it == prepared_.end() || it->second.wire_refused) return;
  Prepared &p = it->second;
  if (!p.wire_cols.empty() && p.wire_cols[0].carrier < 0) return;  // SDO_GEOMETRY's form
  p.wire_sql.clear();                                              // learned again after DDL
  p.wire_cols.clear();
  if (!string_types_known) string_types_wanted = true;  // the routine is looked up with them
  std::vector<size_t> starts;
  const size_t from = select_list(sql, &starts);
  const int n = PQnfields(r);
  if (from == std::string::npos || starts.size() != size_t(n)) return;
  if (joins_another_query(sql, from)) return;
  // The runs: the items of one object, in the order of the select list.
  struct Run {
    std::string_view object;
    std::vector<int> cols;
    std::vector<std::string_view> names;
  };
  std::vector<Run> runs;
  for (int j = 0; j < n; ++j) {
    // The routine reads NUMBER and bytes attributes (a domain's column is
    // described by its base type).
    const SrcKind kind = src_kind(PQftype(r, j), PQfmod(r, j));
    if (kind != SrcKind::Number && kind != SrcKind::Bytea) continue;
    const size_t end = size_t(j) + 1 < starts.size() ? starts[size_t(j) + 1] - 1 : from;
    std::string_view object, name;
    if (!attribute_item(std::string_view(sql).substr(starts[size_t(j)], end - starts[size_t(j)]),
                        &object, &name))
      continue;
    auto run =
        std::find_if(runs.begin(), runs.end(), [&](const Run &x) { return x.object == object; });
    if (run == runs.end()) run = runs.insert(runs.end(), Run{object, {}, {}});
    run->cols.push_back(j);
    run->names.push_back(name);
  }
  runs.erase(
      std::remove_if(runs.begin(), runs.end(), [](const Run &x) { return x.cols.size() < 2; }),
      runs.end());
  if (runs.empty()) return;
  std::vector<WireCol> cols;
  std::vector<std::string> outer(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) outer[size_t(j)] = "q.c" + std::to_string(j + 1);
  std::string inner = sql.substr(0, from);
  for (size_t k = 0; k < runs.size(); ++k) {
    const Run &run = runs[k];
    inner += ", " + std::string(run.object);
    std::string list = "'{";
    for (size_t i = 0; i < run.names.size(); ++i) {
      const int j = run.cols[i];
      WireCol w;
      w.index = j;
      w.carrier = run.cols[0];
      w.field = int(i);
      w.type = PQftype(r, j);
      w.typmod = PQfmod(r, j);
      cols.push_back(w);
      list += (i ? "," : "") + std::string(run.names[i]);
      outer[size_t(j)] = "NULL";
    }
    outer[size_t(run.cols[0])] = std::string(kStFieldsRoutine) + "(q.c" +
                                 std::to_string(n + int(k) + 1) + ", " + list + "}'::text[])";
  }
  inner += sql.substr(from);
  p.wire_cols = std::move(cols);
  p.wire_sql = over_subquery(inner, r, outer, int(runs.size()));
}

void Conn::add_exec_of(std::vector<Cmd> &cmds, const std::string &sql, const ParamRow *params,
                       Prepared &p, const std::string &key, bool binary_results) {
  ++p.uses;
  // Queued by commands given up before they were sent: it never happened.
  if (p.state == Prepared::Queued && !p.held()) p.state = Prepared::None;
  if (p.state == Prepared::None && p.uses >= 2) {
    if (p.name.empty()) {
      p.name = "oci_p" + std::to_string(next_prepared_id_++);
      p.holds = std::make_shared<char>();
      prepared_key_[p.name] = key;
    }
    Cmd prep;
    prep.op = Cmd::Op::Prepare;
    prep.name = p.name;
    prep.text = sql;
    if (params) prep.types = params->types;
    prep.holds = p.holds;
    cmds.push_back(std::move(prep));
    p.state = Prepared::Queued;
  }
  if (p.state != Prepared::None) {
    Cmd ex;
    ex.op = Cmd::Op::ExecPrepared;
    ex.text = p.name;
    ex.params = params;
    ex.holds = p.holds;
    cmds.push_back(std::move(ex));
  } else {
    cmds.push_back(Cmd::sql(sql, params));
  }
  cmds.back().result_format = binary_results ? 1 : 0;
}

// Lets go of every kept text no command names: a command built earlier
// (in a body still being built, kept for a second run, or in a streaming
// query's pipeline) goes out as built. The server statements go at the
// start of the next round trip, which holds no command naming them.
void Conn::evict_prepared() {
  for (auto it = prepared_.begin(); it != prepared_.end();) {
    const Prepared &p = it->second;
    if (p.held()) {
      ++it;
      continue;
    }
    if (p.state == Prepared::Ready) pending_.push_back("DEALLOCATE " + p.name);
    if (!p.name.empty()) prepared_key_.erase(p.name);
    it = prepared_.erase(it);
  }
  // Texts still named stay; the next eviction waits until as many again
  // are new, so that building a very long body does not scan at each one.
  evict_at_ = std::max(kMaxPrepared, prepared_.size() + kMaxPrepared / 2);
}

int Conn::binary_of(const Prepared &p) const {
  if (p.binary_epoch != ddl_epoch_) return -1;
  int zone = 0;
  if (p.binary == 1 && p.zoned && !fixed_zone(&zone)) return 0;
  return p.binary;
}

int Conn::binary_results(const std::string &sql, const ParamRow *params) const {
  auto it = prepared_.find(prepared_key(sql, params));
  return it == prepared_.end() ? -1 : binary_of(it->second);
}

void Conn::learn_binary_results(const std::string &sql, const ParamRow *params, bool binary,
                                bool zoned) {
  auto it = prepared_.find(prepared_key(sql, params));
  if (it == prepared_.end()) return;
  it->second.binary = binary ? 1 : 0;
  it->second.zoned = zoned;
  it->second.binary_epoch = ddl_epoch_;
}

// The zone names the server keeps at UTC, and the POSIX offsets
// "UTC+hh[:mm[:ss]]" (hours west of UTC) that ALTER SESSION SET TIME_ZONE
// sets for an offset (oci_sys.set_nls).
bool Conn::fixed_zone(int *seconds) const {
  const char *z = pg_ ? PQparameterStatus(pg_, "TimeZone") : nullptr;
  if (!z) return false;
  static const char *const kUtc[] = {"UTC",     "Etc/UTC",       "GMT",  "Etc/GMT",  "UCT",
                                     "Etc/UCT", "Etc/Universal", "Zulu", "Etc/Zulu", "Universal"};
  for (const char *name : kUtc)
    if (std::strcmp(z, name) == 0) return *seconds = 0, true;
  if (std::strncmp(z, "UTC", 3) != 0 || (z[3] != '+' && z[3] != '-')) return false;
  int part[3] = {0, 0, 0}, parts = 0;
  const char *p = z + 4;
  while (parts < 3) {
    if (!std::isdigit(static_cast<unsigned char>(p[0])) ||
        !std::isdigit(static_cast<unsigned char>(p[1])))
      return false;
    part[parts++] = (p[0] - '0') * 10 + (p[1] - '0');
    p += 2;
    if (*p != ':') break;
    ++p;
  }
  if (*p || part[1] > 59 || part[2] > 59) return false;
  const int west = part[0] * 3600 + part[1] * 60 + part[2];
  *seconds = z[3] == '+' ? -west : west;
  return true;
}

void Conn::drop_sdo_wire(const std::string &sql, const ParamRow *params) {
  auto it = prepared_.find(prepared_key(sql, params));
  if (it == prepared_.end()) return;
  it->second.wire_sql.clear();
  it->second.wire_cols.clear();
  it->second.wire_refused = true;
}

void Conn::forget_prepared(const std::string &sql, const ParamRow *params) {
  auto it = prepared_.find(prepared_key(sql, params));
  if (it == prepared_.end()) return;
  if (!it->second.wire_sql.empty()) {  // its wire text's plan went with it
    const std::string wire_sql = it->second.wire_sql;
    forget_prepared(wire_sql, params);
    it = prepared_.find(prepared_key(sql, params));
    if (it == prepared_.end()) return;
  }
  if (it->second.state == Prepared::Ready) pending_.push_back("DEALLOCATE " + it->second.name);
  prepared_key_.erase(it->second.name);
  prepared_.erase(it);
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
