// PL/SQL anonymous blocks: the translator turns a block into a function of
// the session (created once, cached by name) and a call returning every
// parameter's value after the block; the runtime copies those values into
// the OUT binds. Also here: dynamic SQL texts the server asks to have
// translated, and autonomous blocks on the session's second server session.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "session.h"
#include "stmt.h"

using namespace oci_pg;

namespace oci_pg {
namespace {

// An OUT PL/SQL table: the returned array's elements go into the bound
// array, and *curelep becomes their count (ORA-06513 when they do not fit).
int store_out_array(OCIStmt *s, OCIBind *b, const PGresult *r, int col, bool *truncated) {
  std::vector<std::optional<std::string>> elems;
  if (!PQgetisnull(r, 0, col) &&
      !parse_server_array(PQgetvalue(r, 0, col), PQgetlength(r, 0, col), elems))
    return ORA_VALUE_ERROR;
  if (b->maxarr_len && elems.size() > b->maxarr_len) return ORA_HOST_ARRAY_INDEX;
  SrcKind k = array_element_kind(PQftype(r, col));
  for (size_t i = 0; i < elems.size(); ++i) {
    const auto &e = elems[i];
    int rc = store_out_bind(s, b, ub4(i), 0, e ? e->data() : "", e ? int(e->size()) : 0, !e, k,
                            truncated);
    if (rc) return rc;
  }
  if (b->curelep) *b->curelep = ub4(elems.size());
  return 0;
}

}  // namespace

namespace {

// Leaves the translation of a dynamic text with the server session.
bool register_dynamic_sql(Conn &c, const std::string &oracle_text, OraError *oe) {
  DynamicSqlRegistration reg = dynamic_sql_registration(oracle_text);
  ParamRow p;
  p.resize(2);
  p.values[0] = reg.key;
  p.values[1] = reg.value;
  p.nulls[0] = p.nulls[1] = 0;
  std::vector<Cmd> body;
  body.push_back(Cmd::sql(reg.sql, &p));
  std::vector<PgResult> out;
  return c.execute(std::move(body), Wrap::Guard, false, out, oe);
}

// Distinct dynamic texts one execution of a block may ask for; each costs a
// run of the block, so a block building unboundedly many texts is refused.
constexpr int kMaxDynamicTexts = 1000;

}  // namespace

bool dynamic_sql_asked(Conn &c, int *texts, OraError *oe) {
  if (c.lost() || c.last_sqlstate() != kDynamicSqlState) return false;
  if (++*texts > kMaxDynamicTexts) {
    *oe = OraError{ORA_UNIMPLEMENTED,
                   "unimplemented feature: too many dynamic SQL texts in one statement"};
    return false;
  }
  return register_dynamic_sql(c, c.last_message(), oe);
}

// A bind with a maximum array length and a current-length place is a PL/SQL
// table (OCIBindByName), also where the block passes it whole to a routine
// instead of reading its elements: such binds become array binds.
void mark_table_binds(OCIStmt *s) {
  std::shared_ptr<Translation> copy;
  for (size_t i = 0; i < s->tr->binds.size(); ++i) {
    OCIBind *b = bind_for(s, i);
    if (!b || s->tr->binds[i].is_array || !b->maxarr_len || !b->curelep) continue;
    if (!copy) copy = std::make_shared<Translation>(*s->tr);
    copy->binds[i].is_array = true;
  }
  if (copy) s->tr = copy;
}

namespace {

// One execution of the block with the values of iteration `it`: its OUT
// binds get that iteration's values. OCI_ERROR with the error on err, or
// kAutonomousCall when the block must run on the second session instead.
constexpr sword kAutonomousCall = -100;

sword run_block(OCIStmt *s, Conn &c, const PlsqlCall &call, ParamRow &row, ub4 it, bool commit,
                OCIError *err) {
  const Translation &t = *s->tr;
  std::vector<PgResult> out;
  OraError oe;
  bool ok = false, created = false;
  for (int texts = 0; !ok;) {
    for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
      std::vector<Cmd> body;
      created = !call.create_sql.empty() && !c.plsql_functions.count(call.function_name);
      // On the second session the block's transaction holds the block's own
      // work only (an autonomous routine asks whether it wrote anything).
      if (created && c.autonomous) {
        std::vector<Cmd> create;
        create.push_back(Cmd::sql(settle_schema_types(c, call.create_sql)));
        if (!c.execute(std::move(create), Wrap::Guard, false, out, &oe)) return fail(err, oe);
        c.plsql_functions.insert(call.function_name);
        created = false;
      }
      if (created) body.push_back(Cmd::sql(settle_schema_types(c, call.create_sql)));
      c.add_exec(body, call.call_sql, &row);
      c.in_plsql = true;
      ok = c.execute(std::move(body), Wrap::Txn, commit, out, &oe);
      c.in_plsql = false;
      if (ok || c.lost() || !stale_plan(c)) break;
      c.forget_prepared(call.call_sql, &row);
    }
    if (ok || c.lost() || c.last_sqlstate() != kDynamicSqlState) break;
    if (!dynamic_sql_asked(c, &texts, &oe)) return fail(err, oe);
  }
  // A block that only calls an autonomous procedure runs again where that
  // procedure can run (its failed run was undone as a statement).
  if (!ok && c.last_sqlstate() == kAutonomousState && !c.lost() && !c.autonomous &&
      std::find(t.autonomous_call.begin(), t.autonomous_call.end(), c.last_message()) !=
          t.autonomous_call.end())
    return kAutonomousCall;
  if (!ok) return fail(err, oe);
  if (created) {
    c.plsql_functions.insert(call.function_name);
    if (c.tx_open()) c.plsql_created_in_tx.push_back(call.function_name);
  }
  const PGresult *r = out.back().get();
  if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) < 1) return OCI_SUCCESS;
  // A COMMIT or ROLLBACK inside the block is carried out after the call.
  const int txn_col = int(t.binds.size());
  if (txn_col < PQnfields(r) && !PQgetisnull(r, 0, txn_col)) {
    std::string what = PQgetvalue(r, 0, txn_col);
    if (what == "COMMIT" && !c.commit(&oe)) return fail(err, oe);
    if (what == "ROLLBACK" && !c.rollback(&oe)) return fail(err, oe);
  }
  // Binds passed to calls are written back only where the call's parameter
  // was OUT or IN OUT; one only read keeps its buffer, indicator and length.
  const int out_col = txn_col + 1;
  std::string reported = ",";
  if (out_col < PQnfields(r) && !PQgetisnull(r, 0, out_col))
    reported += std::string(PQgetvalue(r, 0, out_col)) + ",";
  bool truncated = false;
  for (size_t i = 0; i < t.binds.size() && int(i) < PQnfields(r); ++i) {
    if (!t.binds[i].is_out) continue;
    if (t.binds[i].out_if_reported &&
        reported.find("," + t.binds[i].name + ",") == std::string::npos)
      continue;
    OCIBind *b = bind_for(s, i);
    if (b && b->dty == SQLT_RSET) {
      // A REF CURSOR the block opened: the bound statement reads its rows.
      OCIStmt *target = nullptr;
      if (b->valuep) std::memcpy(&target, b->valuep, sizeof target);
      target = live<OCIStmt>(target, OCI_HTYPE_STMT);
      if (!target) return fail(err, ORA_INVALID_CURSOR);
      if (PQgetisnull(r, 0, int(i))) continue;
      auto conn = s->conn.lock();
      if (!conn || conn.get() != &c)
        return fail(err, ORA_UNIMPLEMENTED, "REF CURSOR of an autonomous block");
      sword rc = open_ref_cursor(target, s->svc, conn, PQgetvalue(r, 0, int(i)), err);
      if (rc != OCI_SUCCESS) return rc;
      continue;
    }
    int e = t.binds[i].is_array
                ? store_out_array(s, b, r, int(i), &truncated)
                : store_out_bind(s, b, it, 0, PQgetvalue(r, 0, int(i)), PQgetlength(r, 0, int(i)),
                                 PQgetisnull(r, 0, int(i)),
                                 src_kind(PQftype(r, int(i)), PQfmod(r, int(i))), &truncated);
    if (e) return fail(err, e);
  }
  return truncated ? warn(err, ORA_TRUNCATED) : OCI_SUCCESS;
}

// Whether a failed block may have failed for its binds' types: a call the
// server found no routine for, an argument of the wrong type, or a variable
// of another type given to an OUT parameter.
bool types_may_matter(Conn &c) {
  const std::string &st = c.last_sqlstate();
  return !c.lost() &&
         (st == "42883" || st == "42804" || st == "42725" ||
          (st == "42601" && c.last_message().find("output parameter") != std::string::npos));
}

// Asks the server the types of the parameters the block's binds are passed
// to (Translation::BindRef::param_type_args), for binds of character,
// number, date or raw type. False when nothing was asked or the question failed.
bool ask_param_types(Conn &c, const Translation &t, const std::vector<uint16_t> &sqlt,
                     std::vector<std::string> &types) {
  std::string sql;
  std::vector<size_t> asked;
  for (size_t k = 0; k < t.binds.size(); ++k) {
    if (t.binds[k].param_type_args.empty() || t.binds[k].is_array) continue;
    const std::string own = plsql_param_type(sqlt[k]);
    const char *kind = own == "oracle.varchar2" || own == "text"                            ? "'S'"
                       : own == "numeric" || own == "float8" || own == "float4"             ? "'N'"
                       : own == "oracle.date" || own == "timestamp" || own == "timestamptz" ? "'D'"
                       : own == "bytea"                                                     ? "'B'"
                                        : nullptr;
    if (!kind) continue;
    sql += (asked.empty() ? "SELECT " : ", ") + std::string("oci_sys.call_arg_type(") + kind +
           ", " + t.binds[k].param_type_args + ")";
    asked.push_back(k);
  }
  if (asked.empty()) return false;
  std::vector<Cmd> body;
  body.push_back(Cmd::sql(sql));
  std::vector<PgResult> out;
  OraError oe;
  if (!c.execute(std::move(body), Wrap::Guard, false, out, &oe) || out.empty()) return false;
  const PGresult *r = out.back().get();
  if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) return false;
  types.assign(t.binds.size(), std::string());
  for (size_t i = 0; i < asked.size(); ++i)
    if (!PQgetisnull(r, 0, int(i))) types[asked[i]] = PQgetvalue(r, 0, int(i));
  return true;
}

}  // namespace

// A block executed with iters > 1 runs once per iteration, each with its
// own values, as Oracle runs it; the row count is the number of iterations
// that ran. A failing iteration ends the execution with its error, keeping
// the work of the iterations before it (as an array DML does).
sword exec_plsql(OCIStmt *s, Conn &c, bool commit, OCIError *err, ub4 iters) {
  mark_table_binds(s);
  const Translation &t = *s->tr;
  std::vector<uint16_t> sqlt;
  for (size_t i = 0; i < t.binds.size(); ++i) {
    OCIBind *b = bind_for(s, i);
    if (!b) return fail(err, ORA_NOT_ALL_BOUND);
    sqlt.push_back(b->dty);
  }
  if (iters == 0) return fail(err, ORA_ZERO_ITERATIONS);
  // A bind passed straight to a routine's parameter is typed as the
  // parameter once the server was asked (after a call its own type did not
  // fit; asked again when the types learnt no longer fit).
  PlsqlCall call = plsql_call(t, sqlt, s->param_types_sqlt == sqlt ? &s->param_types : nullptr,
                              s->numeric_literals);
  bool asked = false;
  std::vector<ParamRow> rows;
  if (int e = build_params(s, iters, false, rows)) return fail(err, e);
  s->row_count = 0;
  sword result = OCI_SUCCESS;
  // A REF CURSOR the block opens lives until the transaction ends: its
  // rows are read before a commit asked of the execution.
  bool ref_cursors = false;
  for (size_t i = 0; i < t.binds.size(); ++i) ref_cursors |= bind_for(s, i)->dty == SQLT_RSET;
  for (ub4 it = 0; it < iters; ++it) {
    const bool commit_it = commit && !ref_cursors && it + 1 == iters;
    sword rc = run_block(s, c, call, rows[it], it, commit_it, err);
    auto ambiguous = [&] { return rc == OCI_ERROR && !c.lost() && c.last_sqlstate() == "42725"; };
    bool ambiguous_call = ambiguous();
    if (rc == OCI_ERROR && !asked && types_may_matter(c)) {
      asked = true;
      std::vector<std::string> types;
      PlsqlCall typed;
      if (ask_param_types(c, t, sqlt, types) &&
          (typed = plsql_call(t, sqlt, &types)).function_name != call.function_name) {
        s->param_types = std::move(types);
        s->param_types_sqlt = sqlt;
        call = std::move(typed);
        rc = run_block(s, c, call, rows[it], it, commit_it, err);
        ambiguous_call = ambiguous();
      }
    }
    // A call the server found ambiguous for an integer literal runs again
    // with the block's integer arguments as NUMBER, as Oracle resolves it.
    if (ambiguous_call && !s->numeric_literals &&
        t.plsql_body.find(kIntegerArgMark) != std::string::npos) {
      s->numeric_literals = true;
      call = plsql_call(t, sqlt, s->param_types_sqlt == sqlt ? &s->param_types : nullptr, true);
      rc = run_block(s, c, call, rows[it], it, commit_it, err);
    }
    if (rc == kAutonomousCall) {
      if (it > 0)
        return fail(err, ORA_UNIMPLEMENTED, "autonomous procedure call in an array execution");
      return exec_autonomous(s, c, err, true, iters);
    }
    if (rc == OCI_ERROR) return rc;
    if (rc == OCI_SUCCESS_WITH_INFO) result = rc;
    s->row_count = it + 1;
  }
  OraError oe;
  if (commit && ref_cursors && !c.commit(&oe)) return fail(err, oe);
  return result;
}

namespace {

// While an autonomous block waits, its caller's session is idle and may
// hold the lock it waits for: Oracle answers that deadlock with ORA-00060,
// the server cannot see it (the caller waits on the client, not on a lock).
// A watcher asks the caller's session, every few milliseconds, whether it
// blocks the block's session, and cancels the block when it does. Only the
// watcher uses the caller's session meanwhile.
class SelfDeadlockWatch {
 public:
  SelfDeadlockWatch(Conn &caller, Conn &block) : caller_(caller), block_(block) {
    if (caller.tx_open()) thread_ = std::thread([this] { watch(); });
  }
  ~SelfDeadlockWatch() { stop(); }
  SelfDeadlockWatch(const SelfDeadlockWatch &) = delete;
  SelfDeadlockWatch &operator=(const SelfDeadlockWatch &) = delete;

  // Ends the watch; true when the block was cancelled for a deadlock.
  bool stop() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    return deadlock_;
  }

 private:
  bool caller_blocks() {
    ParamRow p;
    p.resize(2);
    p.values[0] = std::to_string(PQbackendPID(caller_.pg()));
    p.values[1] = std::to_string(PQbackendPID(block_.pg()));
    p.nulls[0] = p.nulls[1] = 0;
    std::vector<Cmd> cmds;
    cmds.push_back(
        Cmd::sql("SELECT $1::integer = ANY (pg_catalog.pg_blocking_pids($2::integer))", &p));
    std::vector<PgResult> out;
    OraError oe;
    if (!caller_.run(cmds, out, &oe, nullptr) || out.empty() || !out[0]) return false;
    const PGresult *r = out[0].get();
    return PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 &&
           PQgetvalue(r, 0, 0)[0] == 't';
  }

  void watch() {
    std::unique_lock<std::mutex> lock(mu_);
    while (!cv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; })) {
      lock.unlock();
      bool blocked = caller_blocks();
      lock.lock();
      if (blocked && !done_) {
        deadlock_ = true;
        char msg[256];
        if (PGcancel *c = PQgetCancel(block_.pg())) {
          PQcancel(c, msg, sizeof msg);
          PQfreeCancel(c);
        }
        return;
      }
    }
  }

  Conn &caller_, &block_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  bool deadlock_ = false;
  std::thread thread_;
};

}  // namespace

// An autonomous block runs on the session's second server session, so that
// what it commits is independent of the caller's transaction. It must end
// its own transaction: one left open is rolled back (ORA-06519), as is the
// work of a block that failed; waiting for a lock its caller holds is
// ORA-00060. A block that only calls an autonomous procedure (call_only)
// leaves nothing open of its own: the procedure answers for its work
// itself, and what remains is rolled back quietly.
sword exec_autonomous(OCIStmt *s, Conn &caller, OCIError *err, bool call_only, ub4 iters) {
  std::shared_ptr<Conn> a = autonomous_conn(s->svc, err);
  if (!a) return OCI_ERROR;
  sword rc;
  bool deadlock;
  {
    SelfDeadlockWatch watch(caller, *a);
    rc = exec_plsql(s, *a, false, err, iters);
    deadlock = watch.stop();
  }
  if (a->tx_open()) {
    OraError oe;
    a->rollback(&oe);
    if (rc != OCI_ERROR && !call_only) return fail(err, ORA_AUTONOMOUS_ROLLED_BACK);
  }
  if (deadlock && rc == OCI_ERROR) return fail(err, ORA_DEADLOCK);
  return rc;
}

}  // namespace oci_pg
