// Oracle transaction semantics over the server's explicit transaction
// blocks and savepoints: each statement's framing (BEGIN, a savepoint of
// the chain, a leading or closing COMMIT) opened before it and settled
// when it succeeds or fails; framed statements run as a whole or row by
// row (OCI_BATCH_ERRORS); COMMIT and ROLLBACK with what they end
// (row-locking cursors, PL/SQL functions made in the transaction) and the
// package state a rollback keeps. Invariants 1 and 2: see conn.h.
// Elsewhere: the pipeline the framed commands go through (conn.cpp), a
// framed query's rows (conn_stream.cpp), the tables a statement that met
// a missing global temporary table makes before its second run
// (conn_temporary.cpp).
#include <algorithm>
#include <string>

#include "conn_internal.h"
#include "names.h"

namespace oci_pg {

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

}  // namespace oci_pg
