// One server session: the libpq connection behind an OCI server handle, run
// in pipeline mode so that a statement with its transaction bookkeeping costs
// one round trip. Owns the Oracle transaction emulation, the server-side
// cursors of open queries, the prepared-statement cache and the per-session
// caches (declared column types, PL/SQL block functions).
// Not here: statement handles, binds and value conversions (stmt*, convert*).
//
// Invariants:
//  1. tx_open() is true exactly while the server has an explicit transaction
//     block open for this session (BEGIN sent and not yet ended). It is a
//     user transaction once a statement other than a query ran in it; until
//     then it is a read transaction that only carries open cursors, and it
//     is committed as soon as none of them has rows left on the server.
//  2. A statement inside an open transaction runs between SAVEPOINT and
//     RELEASE of kSavepoint; on failure the session rolls back to it, so a
//     failed statement undoes only itself.
//  3. A Cursor is on the server iff server_open; cursors are WITH HOLD unless
//     their query locks rows, so they survive COMMIT; the rows a rollback
//     would destroy are read ahead into the cursor first.
//  4. Once lost() is true the session never talks to the server again.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "errors.h"

namespace oci_pg {

struct PgResultFree {
  void operator()(PGresult *r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgResultFree>;

// Values of one execution, in text format unless `formats` says binary.
struct ParamRow {
  std::vector<std::string> values;
  std::vector<uint8_t> nulls;
  std::vector<Oid> types;   // 0: let the server infer
  std::vector<int> formats;
  void resize(size_t n) {
    values.assign(n, {});
    nulls.assign(n, 1);
    types.assign(n, 0);
    formats.assign(n, 0);
  }
};

// One protocol command of a pipeline.
struct Cmd {
  enum class Op { Sql, Prepare, ExecPrepared, Describe } op = Op::Sql;
  std::string text;   // SQL (Sql, Prepare) or statement name (ExecPrepared, Describe)
  std::string name;   // Prepare: the statement name to create
  const ParamRow *params = nullptr;
  std::vector<Oid> types;  // Prepare
  static Cmd sql(std::string t, const ParamRow *p = nullptr) {
    Cmd c;
    c.text = std::move(t);
    c.params = p;
    return c;
  }
};

// A server-side cursor of one open query, and the rows read ahead from it.
struct Cursor {
  std::string name;
  bool held = true;         // WITH HOLD: survives COMMIT
  bool in_tx = false;       // declared inside the open transaction
  bool server_open = false;
  bool exhausted = false;   // the server has no rows left
  int dead = 0;             // Oracle error of any further fetch (1002, 3114)
  std::deque<PgResult> batches;
  int row = 0;              // next row of batches.front()
  size_t avg_row_bytes = 0;
  bool has_rows() const { return !batches.empty(); }
};

// How a statement's commands are framed (see Conn::execute).
enum class Wrap {
  Guard,     // savepoint-protected inside an open transaction, else as is
  Txn,       // opens a user transaction when none is open (DML, PL/SQL, LOCK)
  ReadTxn,   // a cursor declaration: opens a read transaction when none is open
  ReadOnce,  // a cursor declaration committed at once (the pipeline's implicit transaction)
  Ddl,       // commits any open transaction first; runs outside a transaction
  Plain,    // no framing at all (a user SAVEPOINT: it must not be released)
  Probe,    // savepoint before, none released after (ROLLBACK TO a user savepoint)
};

class Conn {
 public:
  ~Conn();
  Conn(const Conn &) = delete;
  Conn &operator=(const Conn &) = delete;

  // Opens a session with the given libpq keywords (user, password, dbname,
  // host...). Null with *err set on failure (1017 for a refused log-on).
  static std::unique_ptr<Conn> open(const std::vector<std::pair<std::string, std::string>> &kw,
                                    OraError *err);

  bool lost() const { return lost_; }
  bool tx_open() const { return tx_open_; }
  bool user_tx() const { return tx_open_ && tx_user_; }
  // The open transaction now holds user work (a user SAVEPOINT ran in it).
  void mark_user_tx() { tx_user_ = tx_open_; }
  PGconn *pg() const { return pg_; }

  // Runs commands as one Oracle statement framed by `wrap`; with
  // commit_after a successful statement is committed in the same round
  // trip. `out` gets one result per command of `body`. On failure *err holds
  // the Oracle error and *failed the index in body of the failing command
  // (-1 when the framing failed).
  bool execute(std::vector<Cmd> body, Wrap wrap, bool commit_after, std::vector<PgResult> &out,
               OraError *err, int *failed = nullptr);

  bool commit(OraError *err);
  bool rollback(OraError *err);
  // ROLLBACK TO a user savepoint: cursors of the transaction read ahead first.
  bool before_partial_rollback(OraError *err);

  // Cursors. A new cursor gets a free name; close() queues the server-side
  // CLOSE for the next round trip and releases the name.
  std::unique_ptr<Cursor> new_cursor();
  void close_cursor(std::unique_ptr<Cursor> c);
  void cursor_declared(Cursor *c, bool held);
  // The server has no rows left for c: CLOSE it with the next round trip.
  void release_cursor(Cursor *c);
  // Reads up to n more rows of c into c->batches. False with *err on failure.
  bool fetch_more(Cursor *c, long n, OraError *err);

  // Prepared statements: adds to cmds what runs `sql` with `params`, preparing
  // it on its second use (run() records which preparations succeeded).
  void add_exec(std::vector<Cmd> &cmds, const std::string &sql, const ParamRow *params);
  // Forgets a prepared text (its plan went stale); DEALLOCATE goes out next.
  void forget_prepared(const std::string &sql, const ParamRow *params);

  // Runs one query outside any framing (catalogue look-ups of the runtime).
  PgResult query(const std::string &sql, const ParamRow *params, OraError *err);

  // Per-session caches.
  std::unordered_set<std::string> plsql_functions;
  std::vector<std::string> plsql_created_in_tx;
  struct Declared {
    std::string schema, type;  // declared type of a table column
    int typmod = -1;
    bool notnull = false;
  };
  std::unordered_map<uint64_t, Declared> declared;  // key: table oid << 16 | attnum
  Oid date_type = 0;  // the DATE domain's type id, once looked up (bind.cpp)
  // Insert texts whose target refused to return a ROWID (a view, or no
  // SELECT right on the table): run without it from then on (stmt.cpp).
  std::unordered_set<std::string> no_rowid;
  void on_ddl();  // a DDL ran: cached declarations are stale
  uint64_t ddl_epoch() const { return ddl_epoch_; }

  // Raw pipeline: runs cmds, one round trip per chunk; results aligned.
  bool run(const std::vector<Cmd> &cmds, std::vector<PgResult> &results, OraError *err,
           int *failed);

  // Marks the session lost with Oracle error `code`.
  void set_lost(int code);
  int lost_code() const { return lost_code_; }

  // SQLSTATE and primary message of the last server error (for retries).
  const std::string &last_sqlstate() const { return last_sqlstate_; }
  const std::string &last_message() const { return last_message_; }

  static constexpr const char *kSavepoint = "oci_sp";

  // Set while a PL/SQL block runs: its failures read as PL/SQL errors.
  bool in_plsql = false;

 private:
  Conn() = default;
  struct Frame;
  Frame open_frame(std::vector<Cmd> &cmds, std::vector<Cmd> &body, Wrap wrap, bool commit_after);
  void frame_succeeded(const Frame &f, Wrap wrap);
  void frame_failed(const Frame &f, int fi, size_t ncmds);
  bool send(const Cmd &c);
  void on_commit();
  void on_rollback();
  void end_read_tx_if_idle();
  OraError server_error(const PGresult *r);
  void take_pending(std::vector<Cmd> &cmds);
  void read_ahead(std::vector<Cmd> &cmds, std::vector<Cursor *> &which);
  void store_read_ahead(const std::vector<Cursor *> &which, std::vector<PgResult> &results);
  static std::string prepared_key(const std::string &sql, const ParamRow *params);

  PGconn *pg_ = nullptr;
  bool lost_ = false;
  std::string last_sqlstate_, last_message_;
  int lost_code_ = 3114;
  bool tx_open_ = false;
  bool tx_user_ = false;  // the open transaction holds user work
  uint64_t ddl_epoch_ = 0;
  std::vector<Cursor *> cursors_;
  std::vector<int> free_cursor_ids_;
  int next_cursor_id_ = 1;
  std::vector<std::string> pending_;  // CLOSE / DEALLOCATE for the next round trip
  struct Prepared {
    std::string name;
    int uses = 0;
    enum { None, Queued, Ready } state = None;
  };
  std::unordered_map<std::string, Prepared> prepared_;
  std::unordered_map<std::string, std::string> prepared_key_;  // name -> key
  int next_prepared_id_ = 1;
  int nprepared_ = 0;
};

}  // namespace oci_pg
