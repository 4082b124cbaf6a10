// One server session: the libpq connection behind an OCI server handle, run
// in pipeline mode so that a statement with its transaction bookkeeping costs
// one round trip. Owns the Oracle transaction emulation, the rows of open
// queries, the prepared-statement cache and the per-session caches (declared
// column types, PL/SQL block functions).
// Not here: statement handles, binds and value conversions (stmt*, convert*).
// Its modules: conn.cpp (the pipeline), conn_transactions.cpp, conn_stream.cpp,
// conn_prepared.cpp, conn_temporary.cpp, conn_forms.cpp (result forms).
//
// Invariants:
//  1. tx_open() is true exactly while the server has an explicit transaction
//     block open for this session (BEGIN sent and not yet ended). The first
//     statement that changes data or locks opens it; queries alone never do.
//  2. A statement inside an open transaction runs after a savepoint of its
//     own; on failure the session rolls back to it, so a failed statement
//     undoes only itself. Outside a transaction a statement needs no
//     savepoint: there is no earlier work to protect. The savepoints are not
//     released one by one (each RELEASE is one more command per statement):
//     they nest as a chain, kChainBase then kSavepoint, of at most kMaxChain,
//     released as a whole (RELEASE of kChainBase) before it grows past that
//     and before a user's SAVEPOINT, so that the chain always lies above
//     every user savepoint. A savepoint rolled back to is clean and serves
//     the next statement.
//  3. A query runs without a server-side cursor: its rows stream in
//     single-row mode into its Cursor. At most one query streams at a time;
//     before anything else is sent, the rest of its rows are read into its
//     Cursor, so open cursors survive COMMIT, ROLLBACK and other statements,
//     and any number of them can be fetched alternately.
//  4. Once lost() is true the session never talks to the server again.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "convert.h"
#include "errors.h"

namespace oci_pg {

struct NlsFormats;  // datetime.h

struct PgResultFree {
  void operator()(PGresult *r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgResultFree>;

// Values of one execution, in text format unless `formats` says binary.
struct ParamRow {
  std::vector<std::string> values;
  std::vector<uint8_t> nulls;
  std::vector<Oid> types;  // 0: let the server infer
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
  std::string text;  // SQL (Sql, Prepare) or statement name (ExecPrepared, Describe)
  std::string name;  // Prepare: the statement name to create
  const ParamRow *params = nullptr;
  std::vector<Oid> types;  // Prepare
  int result_format = 0;   // Sql, ExecPrepared: 1 asks for every column in binary
  // Prepare, ExecPrepared of a statement the session keeps: while any
  // command naming it exists, the session does not let go of it.
  std::shared_ptr<const void> holds;
  static Cmd sql(std::string t, const ParamRow *p = nullptr) {
    Cmd c;
    c.text = std::move(t);
    c.params = p;
    return c;
  }
};

// Rows copied out of single-row results, when a streamed query had to make
// way for another command: values back to back, each followed by a NUL (a
// block holds at most about kRowBlockBytes; offsets stay in 32 bits).
constexpr size_t kRowBlockBytes = size_t(1) << 30;
struct RowBlock {
  int nfields = 0;
  std::string data;
  std::vector<int32_t> at;  // start of each value in data; -1: NULL
  std::vector<int32_t> len;
  int rows() const { return nfields ? int(at.size() / size_t(nfields)) : 0; }
};

// Rows of a query held in client memory: one server result (one row in
// single-row mode) or a block of copied rows.
struct Batch {
  PgResult res;
  int res_rows = 0;  // PQntuples of res, read once
  std::unique_ptr<RowBlock> block;
  int rows() const { return res ? res_rows : block->rows(); }
  const char *value(int r, int c) const {
    if (res) return PQgetvalue(res.get(), r, c);
    int32_t a = block->at[size_t(r) * size_t(block->nfields) + size_t(c)];
    return a < 0 ? "" : block->data.data() + a;
  }
  int length(int r, int c) const {
    return res ? PQgetlength(res.get(), r, c)
               : block->len[size_t(r) * size_t(block->nfields) + size_t(c)];
  }
  bool null(int r, int c) const {
    return res ? PQgetisnull(res.get(), r, c) != 0
               : block->at[size_t(r) * size_t(block->nfields) + size_t(c)] < 0;
  }
  // The value at (r, c) read once: its bytes, length and whether it is
  // NULL (a NULL's length is 0: a longer value is not NULL).
  [[gnu::always_inline]] void cell(int r, int c, const char **v, int *len, bool *isnull) const {
    if (res) {
      *len = PQgetlength(res.get(), r, c);
      *v = PQgetvalue(res.get(), r, c);
      *isnull = *len == 0 && PQgetisnull(res.get(), r, c) != 0;
      return;
    }
    const size_t at = size_t(r) * size_t(block->nfields) + size_t(c);
    const int32_t a = block->at[at];
    *isnull = a < 0;
    *v = a < 0 ? "" : block->data.data() + a;
    *len = block->len[at];
  }
};

class Conn;

// The rows of one open query, read ahead or still arriving.
struct Cursor {
  Conn *conn = nullptr;     // while open on a session (cleared when it goes)
  bool locks_rows = false;  // FOR UPDATE: read at once, ends with its transaction
  bool in_tx = false;       // opened inside the open transaction
  bool streaming = false;   // rows still arriving on the connection
  bool exhausted = false;   // every row is in batches
  int dead = 0;             // Oracle error of any further fetch (1002, 3114)
  OraError error;           // a failure met after the rows in batches
  std::deque<Batch> batches;
  int row = 0;    // next row of batches.front()
  PgResult head;  // the final result when it carried no row (columns)
};

// How a statement's commands are framed (see Conn::execute).
enum class Wrap {
  Guard,  // savepoint-protected inside an open transaction, else as is
  Txn,    // opens a user transaction when none is open (DML, PL/SQL, LOCK)
  Ddl,    // commits any open transaction first; runs outside a transaction
  Plain,  // no framing at all (a user SAVEPOINT: it must not be released)
  Probe,  // savepoint before, none released after (ROLLBACK TO a user savepoint)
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
  PGconn *pg() const { return pg_; }

  // Runs commands as one Oracle statement framed by `wrap`; with
  // commit_after a successful statement is committed in the same round
  // trip. `out` gets one result per command of `body`. On failure *err holds
  // the Oracle error and *failed the index in body of the failing command
  // (-1 when the framing failed).
  bool execute(std::vector<Cmd> body, Wrap wrap, bool commit_after, std::vector<PgResult> &out,
               OraError *err, int *failed = nullptr);
  // Runs sql once for each of rows[0, n) as one Oracle statement framed by
  // `wrap`, each row under a savepoint of its own (OCI_BATCH_ERRORS): a row
  // that fails is undone alone and ends the run, the rows before it keep
  // what they did (they never run twice) and the statement stands. `out`
  // gets the results of the rows that ran; on failure *err holds the Oracle
  // error and *failed the failing row, or -1 when the statement failed as a
  // whole (the session lost, or its framing failed).
  bool execute_rows(const std::string &sql, const ParamRow *rows, size_t n, Wrap wrap,
                    std::vector<PgResult> &out, OraError *err, int *failed);

  bool commit(OraError *err);
  bool rollback(OraError *err);
  // ROLLBACK TO a user savepoint: the rows of a streaming query are read in first.
  bool before_partial_rollback(OraError *err);

  // Queries. open_query runs the query command at the end of `body` framed
  // by `wrap` and streams its rows into c: the first result is read before
  // it returns (false with *err when the query failed at once); a query that
  // locks rows is read to its end. next_rows brings the next rows of a
  // streaming cursor (a failure met is kept in c->error, after the rows
  // before it); close_cursor drops whatever the cursor still streams.
  bool open_query(Cursor *c, std::vector<Cmd> body, Wrap wrap, OraError *err);
  void next_rows(Cursor *c);
  void close_cursor(std::unique_ptr<Cursor> c);

  // Prepared statements: adds to cmds what runs `sql` with `params`, preparing
  // it on its second use (run() records which preparations succeeded);
  // binary_results asks for the result columns in binary. The session keeps
  // about kMaxPrepared texts: at that many, a new one makes it let go of
  // every text no command built and not yet answered names (they are
  // deallocated on the server before the next commands, and prepared again
  // should they come back).
  void add_exec(std::vector<Cmd> &cmds, const std::string &sql, const ParamRow *params,
                bool binary_results = false);
  // Whether a query's columns read in binary, as learned from an earlier
  // run of the same text and parameter types since the last DDL: 1 yes, 0
  // no, -1 not known. learn_binary_results records it for a text add_exec
  // has seen.
  // A query with a timestamp with time zone among its values (zoned) reads
  // in binary only while the session's zone is a fixed offset.
  int binary_results(const std::string &sql, const ParamRow *params) const;
  // add_exec of a query, in binary when binary_results answers 1 (which it
  // returns) and the caller allows it.
  // A query learned to read in binary whose result has SDO_GEOMETRY
  // columns runs as its wire text instead (learn_sdo_wire), its *wire the
  // columns that then come in the compact form; otherwise *wire is empty.
  struct WireCol {
    int index = 0;  // the column, from 0
    Oid table = 0;  // its origin, as the plain text described it
    int attnum = 0;
    // An attribute of a run read as one value (learn_st_fields): the
    // column that brings the run's value, the attribute's place in it, and
    // the type the plain text described; -1: an SDO_GEOMETRY column.
    int carrier = -1, field = 0;
    Oid type = 0;
    int typmod = -1;
  };
  int add_query_exec(std::vector<Cmd> &cmds, const std::string &sql, const ParamRow *params,
                     bool binary_allowed = true, std::vector<WireCol> *wire = nullptr);
  void learn_binary_results(const std::string &sql, const ParamRow *params, bool binary,
                            bool zoned = false);
  // Records the wire text of a query learned to read in binary, from the
  // plain text's result r (nothing when r has no SDO_GEOMETRY column or
  // the server lacks the routine).
  void learn_sdo_wire(const std::string &sql, const ParamRow *params, const PGresult *r);
  // Records, from the plain text's result r, the wire text of a query
  // learned to read in binary whose select list names several attributes
  // of one object column one by one (as ("T"."SHAPE")."MINX", ...): the
  // server then reads them from one deformation of the object and sends
  // them as one value (kStFieldsRoutine), which the client splits into
  // the columns. Nothing when the query has SDO_GEOMETRY columns, a
  // DISTINCT, or a select list this reading does not follow.
  void learn_st_fields(const std::string &sql, const ParamRow *params, const PGresult *r);
  // The wire text failed where the plain one may not: the plain one runs
  // from then on.
  void drop_sdo_wire(const std::string &sql, const ParamRow *params);
  // The session's time zone as seconds east of UTC, when it is UTC or a
  // fixed offset (a region's zone: false; the server then writes each
  // value's own offset, which the client cannot know).
  bool fixed_zone(int *seconds) const;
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
    std::string form;  // "R<n>" a RAW(n), "N" an NCHAR (as declared)
  };
  std::unordered_map<uint64_t, Declared> declared;  // key: table oid << 16 | attnum
  Oid date_type = 0;  // the DATE domain's type id, once looked up (bind.cpp)
  // The ids of the VARCHAR2 and NVARCHAR2 types, once a computed column of
  // a type of its own was described (describe.cpp); known: looked up.
  Oid varchar2_type = 0, nvarchar2_type = 0;
  // SDO_GEOMETRY's type id, and whether the server has the routine that
  // writes its compact wire form (see learn_sdo_wire), looked up with them.
  Oid sdo_type = 0;
  bool sdo_wire = false;
  // That routine (liboci_server.so's): the form's version is part of its
  // name, so that a server module built from other sources than this client
  // either writes the form read here or has no such routine, and the client
  // then reads the generic form.
  static constexpr const char *kSdoWireRoutine = "\"MDSYS\".oci_sdo_wire_1";
  // Whether the server has the routine (liboci_server.so's, versioned as
  // the one above) that writes a run of an object's attributes as one
  // value (see learn_st_fields), looked up with the types.
  bool st_fields = false;
  static constexpr const char *kStFieldsRoutine = "oci_sys.oci_st_fields_1";
  bool string_types_known = false;
  // The Oracle names of the object types (standalone composite types and
  // domains over them) of computed columns described so far, by type id; an
  // empty name: not an object type (describe.cpp).
  std::unordered_map<Oid, std::pair<std::string, std::string>> object_types;
  bool string_types_wanted = false;  // a query's columns would read in binary once known
  // The composite and array types of result columns looked up so far, with
  // their parts (describe.cpp); replaced, never changed in place, so that a
  // statement reading such values keeps the map it was executed with.
  std::shared_ptr<const WireTypes> wire_types = std::make_shared<WireTypes>();
  std::vector<Oid> wire_types_wanted;  // result column types to look up before the next query
  // The date and timestamp models set by ALTER SESSION (null: none set).
  std::shared_ptr<const NlsFormats> nls;
  // Insert texts whose target refused to return a ROWID (a view, or no
  // SELECT right on the table): run without it from then on (stmt.cpp).
  std::unordered_set<std::string> no_rowid;
  // Whether an INSERT whose text begins so (its target) may take sequence
  // numbers of its own (stmt.cpp); forgotten at this session's DDL.
  std::unordered_map<std::string, bool> insert_numbers;
  // Copied queries (INSERT ... SELECT, CREATE TABLE ... AS SELECT) found
  // to read no LONG column (describe.cpp); at most kCopiesKept, emptied
  // past that, and on DDL.
  static constexpr size_t kCopiesKept = 4096;
  std::unordered_set<std::string> copies_without_long;
  // The server's types of a text's parameters, by the text and the types it
  // is sent with (a Describe, once); forgotten at this session's DDL
  // (date_binds.cpp).
  std::unordered_map<std::string, std::vector<Oid>> param_places;
  void on_ddl();  // a DDL ran: cached declarations are stale
  uint64_t ddl_epoch() const { return ddl_epoch_; }

  // Raw pipeline: runs cmds, one round trip per chunk; results aligned.
  bool run(const std::vector<Cmd> &cmds, std::vector<PgResult> &results, OraError *err,
           int *failed);

  // Marks the session lost with Oracle error `code`.
  void set_lost(int code);

  // The server's settings that the platform's texts and values are read by
  // (kPinnedSettings, conn.cpp), taken as they are once the session is set
  // up: from then on a round trip after which the server reports one of
  // them changed ends the session (ORA-03113, the server session closed
  // with its open transaction) before anything else is read or sent by it,
  // whatever statement changed it; only the platform's own changes of
  // search_path, TimeZone and DateStyle (ALTER SESSION), made while a
  // FreeSettings lives, are pinned again at their new values.
  void pin_settings();
  class FreeSettings {
   public:
    explicit FreeSettings(Conn &c) : c_(c) { ++c_.free_settings_; }
    ~FreeSettings() { --c_.free_settings_; }
    FreeSettings(const FreeSettings &) = delete;
    FreeSettings &operator=(const FreeSettings &) = delete;

   private:
    Conn &c_;
  };
  int lost_code() const { return lost_code_; }

  // SQLSTATE and primary message of the last server error (for retries).
  const std::string &last_sqlstate() const { return last_sqlstate_; }
  const std::string &last_message() const { return last_message_; }

  static constexpr const char *kSavepoint = "oci_sp";
  static constexpr const char *kChainBase = "oci_sp0";
  static constexpr int kMaxChain = 8;
  static constexpr const char *kRowSavepoint = "oci_row";  // execute_rows, released per row

  // Threads that share one session in an OCI_THREADED environment take
  // turns, as OCI serialises the calls on one service context: a call that
  // talks to the session, or touches a cursor it keeps, holds this for its
  // whole length (recursively: a call makes others). See call_lock().
  std::recursive_mutex call_mutex;

  // Set while a PL/SQL block runs: its failures read as PL/SQL errors.
  bool in_plsql = false;
  // The session's second server session, for autonomous transactions.
  bool autonomous = false;

 private:
  Conn() = default;
  struct Frame;
  Frame open_frame(std::vector<Cmd> &cmds, std::vector<Cmd> &body, Wrap wrap, bool commit_after);
  void frame_succeeded(const Frame &f);
  void frame_failed(const Frame &f, int fi, size_t ncmds);
  bool send(const Cmd &c);
  void on_commit();
  void on_rollback();
  OraError server_error(const PGresult *r);
  void take_pending(std::vector<Cmd> &cmds);
  // The streaming query: reads what it still sends (rows kept in its cursor
  // or dropped) and the rest of its pipeline.
  struct Stream;
  enum class Keep { Live, Copy, Drop };  // rows as results, copied, or dropped
  void finish_stream(bool keep_rows);
  void stream_step(Keep keep);
  void stream_end(PGresult *failure, int failed_at);
  void note_prepared(const Cmd &c, ExecStatusType st);
  void evict_prepared();
  static std::string prepared_key(const std::string &sql, const ParamRow *params);
  bool execute_once(std::vector<Cmd> &body, Wrap wrap, bool commit_after,
                    std::vector<PgResult> &out, OraError *err, int *failed);
  bool execute_rows_once(const std::string &sql, const ParamRow *rows, size_t n, Wrap wrap,
                         std::vector<PgResult> &out, OraError *err, int *failed);
  bool open_query_once(Cursor *c, std::vector<Cmd> body, Wrap wrap, OraError *err);
  // Global temporary tables: the session's own tables of the user's kept
  // definitions (57_temp_tables.sql) are made at their first use rather
  // than at log-on. A statement that fails for a relation that does not
  // exist makes those the session lacks and, when it made any, runs once
  // more.
  // A table named "OWNER"."NAME" (the user's own, or another user's he may
  // use) stands for the session's table of it, pg_temp."NAME" or
  // pg_temp."OWNER.NAME": met once, the texts sent name that table.
  bool temps_wanted() const;
  bool attach_temporary_tables();
  bool attach_named_temporary_table();
  bool attach_unit_temporary_table(const std::string &unit_name);
  bool temporary_grants_hold(const std::vector<Cmd> &body, OraError *err);
  bool missing_relation(std::string *schema, std::string *name) const;
  bool compile_missing_view();
  std::string with_temp_names(const std::string &sql) const;
  void drop_done_preparations(std::vector<Cmd> &cmds) const;

  // After a round trip: whether the pinned settings still hold; when one
  // changed otherwise, the session is ended and *err says so.
  bool settings_hold(OraError *err);

  PGconn *pg_ = nullptr;
  bool lost_ = false;
  std::vector<std::string>
      pinned_;             // per kPinnedSettings: the value, "" unreported; empty: not yet
  int free_settings_ = 0;  // FreeSettings alive
  std::string last_sqlstate_, last_message_;
  int lost_code_ = ORA_NOT_CONNECTED;
  bool tx_open_ = false;
  int chain_ = 0;             // statement savepoints open (invariant 2)
  bool chain_clean_ = false;  // nothing ran since the innermost was rolled back to
  uint64_t ddl_epoch_ = 0;
  std::vector<Cursor *> cursors_;
  std::unique_ptr<Stream> stream_;
  std::vector<std::string> pending_;  // DEALLOCATE for the next round trip
  std::vector<std::pair<std::string, std::string>> temp_names_;  // "O"."N" -> pg_temp."L"
  struct Prepared {
    std::string name;
    int uses = 0;
    enum { None, Queued, Ready } state = None;
    int binary = -1;            // see binary_results
    bool zoned = false;         // see binary_results
    uint64_t binary_epoch = 0;  // the DDL epoch binary was learned in
    std::string wire_sql;       // see learn_sdo_wire; empty: none
    std::vector<WireCol> wire_cols;
    bool wire_refused = false;  // the server refused the wire text: the plain one runs
    // Shared with each command naming it (Cmd::holds), from its naming on.
    std::shared_ptr<const void> holds;
    bool held() const { return holds.use_count() > 1; }
  };
  // The kept entry of a text with its parameters' types (made when new);
  // *key is its key.
  Prepared &prepared_entry(const std::string &sql, const ParamRow *params, std::string *key);
  void add_exec_of(std::vector<Cmd> &cmds, const std::string &sql, const ParamRow *params,
                   Prepared &p, const std::string &key, bool binary_results);
  int binary_of(const Prepared &p) const;
  static constexpr size_t kMaxPrepared = 1000;
  std::unordered_map<std::string, Prepared> prepared_;
  std::unordered_map<std::string, std::string> prepared_key_;  // name -> key
  int next_prepared_id_ = 1;
  size_t evict_at_ = kMaxPrepared;  // texts kept at which a new one evicts
};

}  // namespace oci_pg
