// Oracle dialect -> PostgreSQL translation: the contract between the OCI
// runtime (statement handles, binds, execution) and the translator.
//
// The runtime hands over the statement text exactly as the client prepared it
// (UTF-16, converted to UTF-8 by the runtime) and gets back one immutable
// translation, cached per text. Translation never talks to the server; all
// server-side support (data dictionary views, helper functions, the user and
// grant emulation) lives in the SQL files under platform/oci/sql/, installed
// in the template database.
//
// Invariants:
//  1. A translation depends on the text alone (plus, for PL/SQL blocks, the
//     bind types given to plsql_call), so it is cached by text.
//  2. Bind placeholders are numbered $1..$n in order of first appearance of
//     each distinct name (names compare case-insensitively, the leading ':'
//     dropped); `binds` lists the distinct names in that order.
//  3. A statement the translator cannot handle is still returned, with
//     ora_error set (900 "invalid SQL statement" or the more specific number)
//     and ora_message; the runtime reports it at prepare time.
//  4. ROWID is the row's ctid: a select list of the statement itself returns
//     it as text "(block,offset)" (at most 18 characters); a ROWID compared
//     with a bind or text takes that text back. Like Oracle's ROWID it
//     addresses the row directly; unlike it, an UPDATE moves the row.
//  5. Statements accepted without a server effect translate to a no-op
//     statement, never to an empty text; each such form is a row of the one
//     list in sql_noop.cpp (storage and logging clauses, tracing session
//     parameters, ...), and only forms with no observable effect are there.
// The cache keeps at most some tens of thousands of texts (statements with
// spliced literals repeat rarely); it is emptied, not grown, past that.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace oci_pg {

// OCI statement types (OCI_ATTR_STMT_TYPE values).
enum class StmtType : uint16_t {
  Unknown = 0,
  Select = 1,
  Update = 2,
  Delete = 3,
  Insert = 4,
  Create = 5,
  Drop = 6,
  Alter = 7,
  Begin = 8,
  Declare = 9,
  Call = 10,
  Merge = 16,
};

// How the runtime must run the translated text.
enum class ExecKind : uint8_t {
  Query,       // returns rows: run through a cursor, fetched in arrays
  Dml,         // INSERT/UPDATE/DELETE/MERGE: row count
  Ddl,         // commits before and after (Oracle DDL semantics)
  PlsqlBlock,  // anonymous block: see plsql_call()
  Commit,      // COMMIT [WORK]
  Rollback,    // ROLLBACK [WORK] (not TO SAVEPOINT)
  Other,       // SET TRANSACTION, LOCK TABLE, SAVEPOINT, ALTER SESSION...
};

// What an ExecKind::Other statement does to the transaction.
enum class OtherKind : uint8_t {
  Plain,          // ALTER SESSION and the like: outside any transaction
  Savepoint,      // SAVEPOINT name
  RollbackTo,     // ROLLBACK TO SAVEPOINT name
  InTransaction,  // LOCK TABLE, SET TRANSACTION: opens a transaction
};
// How the server learns a placeholder's type: from its place (a column it
// is compared with or stored in), or, where the place gives none, from the
// client's bind: as bound (SELECT :n FROM DUAL, :1 || :2), or as an operand
// of arithmetic, where character values are read as numbers as Oracle does.
enum class BindTyping : uint8_t { FromPlace, AsBound, Arithmetic };

struct BindRef {
  std::string name;  // upper-cased name without ':' ("1" for :1)
  // PL/SQL: may be assigned in the block (assignment or INTO target, or an
  // argument of a procedure call, whose parameter modes are not known here).
  // DML: a RETURNING ... INTO target: it has no $n; the statement returns one
  // row per processed row with the RETURNING values in these binds' order.
  bool is_out = false;
  bool is_array = false;  // PL/SQL: used as :name(i), an array of values
  // PL/SQL: Arithmetic only, also for a bind given to a system routine's
  // NUMBER parameter that is written back: a character value is a number.
  BindTyping typing = BindTyping::FromPlace;
  // PL/SQL: OUT only as an argument of procedure calls whose parameter
  // modes the server knows: written back only when the block reports that
  // such a call passed it to an OUT or IN OUT parameter (see plsql_call).
  bool out_if_reported = false;
  // PL/SQL: an argument of its own of a call whose routine the server knows
  // (not a system package): the arguments after the first of
  // oci_sys.call_arg_type, which answers the type of the parameter it is
  // passed to, given the bind's kind ('S' character, 'N' number, 'D' date,
  // 'B' raw) as first argument. Empty otherwise (the first such call of a
  // bind counts).
  std::string param_type_args = {};
  // INSERT/UPDATE RETURNING ... INTO target whose value is a column of the
  // target table (Oracle case), or an attribute of an object column: a LOB
  // returned from it is stored into its row by writes through its locator.
  // Empty otherwise.
  std::string returned_column = {}, returned_attribute = {};
};

struct Translation {
  StmtType type = StmtType::Unknown;
  ExecKind kind = ExecKind::Other;
  std::string sql;             // PostgreSQL text with $n placeholders
  std::vector<BindRef> binds;  // distinct placeholders, in $n order
  // Select-list column names as Oracle reports them (upper-cased unless
  // quoted); empty when unknown, the runtime then takes the server's names.
  std::vector<std::string> column_names;
  // With column_names: for a select-list item that is a character literal
  // alone, its length in characters (Oracle describes it as CHAR of that
  // length), else -1.
  std::vector<int> column_literal_chars;
  OtherKind other = OtherKind::Plain;  // ExecKind::Other only
  bool locks_rows = false;             // a query with FOR UPDATE: its rows are locked
  // A query that locks the rows of one table: the same query with each
  // row's address (ctid) as a last column, which the runtime hides and
  // gives the row's fetched LOB locators (a view has no addresses: the
  // runtime then runs `sql`). A query of one table's rows that does not lock
  // them (no grouping, DISTINCT or set operation): the same with the address
  // of each row the session's transaction wrote itself, and so holds the
  // lock of (NULL for the others), which the runtime runs in an open
  // transaction only. Empty otherwise.
  std::string locator_sql;
  // INSERT ... VALUES of one row without RETURNING: `sql` is its first
  // values_at characters followed by the row, and the row is
  // values_parts[0] $values_binds[0] values_parts[1] ... values_parts.back(),
  // so that an array of rows can run as one multi-row INSERT. values_at is 0
  // for any other statement.
  size_t values_at = 0;
  std::vector<std::string> values_parts;
  std::vector<int> values_binds;
  // ALTER, DROP, RENAME and TRUNCATE: the runtime gives the statement's
  // text to the database event triggers (oci_sys.event_statement) before
  // it runs.
  bool event_text = false;
  // SET TRANSACTION: runs only as the first statement of a transaction
  // (ORA-01453 after a statement that changed something in it).
  bool first_in_transaction = false;
  int ora_error = 0;        // non-zero: the text cannot run
  std::string ora_message;  // message text without the "ORA-nnnnn: " prefix
  uint32_t error_pos = 0;   // with ora_error: byte offset in the text where it was found
  // PL/SQL blocks only: body of a PL/pgSQL function whose parameters are the
  // binds, named p_<name> in lower case, all INOUT.
  std::string plsql_body;
  // Values the runtime passes as text parameters after the binds' ($k+1 ...
  // where k is the number of binds that have a placeholder). Used for
  // passwords (CREATE/ALTER USER ... IDENTIFIED BY), which never appear in
  // the SQL text; such translations are not cached.
  std::vector<std::string> extra_params;
  // INSERT ... SELECT and CREATE TABLE ... AS SELECT: the query whose rows
  // are copied, translated (with the statement's $n). Oracle refuses a
  // LONG or LONG RAW column in its select list (ORA-00997): the runtime
  // describes it before the statement runs. Empty otherwise.
  std::string copied_query;
  // INSERT ... VALUES of one row without RETURNING: the same statement that
  // also returns the new row's ROWID (one text column), for OCI_ATTR_ROWID.
  // UPDATE, DELETE and INSERT ... SELECT without RETURNING: the statement
  // as one that gives one row of two columns, the number of rows it
  // processed and the ROWID of the last of them (NULL for none). Empty
  // otherwise. A target without row addresses (a view) refuses it.
  std::string rowid_sql;
  // INSERT or UPDATE with RETURNING ... INTO whose values include a column
  // of the target: the same statement returning each row's table and
  // address (tableoid, ctid as text) as two last values, which the runtime
  // hides and gives the LOB locators it returns (a view has no addresses:
  // the runtime then runs `sql`). Empty otherwise.
  std::string returning_rows_sql;
  // PL/SQL blocks only: the block's one statement that may run elsewhere
  // is a call of a procedure with one of these server names (and the rest
  // only assigns values): it may run on the session's second server session
  // when that procedure is autonomous. Empty otherwise.
  std::vector<std::string> autonomous_call;
  // PL/SQL blocks only: the block's one call is a statistics-gathering
  // procedure of DBMS_STATS (and the rest only assigns values). Like DDL it
  // commits the open transaction before it runs and its own work after, so
  // the session keeps no lock of it.
  bool commits_around = false;
  // ALTER SESSION SET NLS_DATE_FORMAT: the format model set (the runtime
  // renders DATE values as text by it from then on). Empty otherwise.
  std::string nls_date_format;
  // ALTER SESSION SET NLS_TIMESTAMP_FORMAT / NLS_TIMESTAMP_TZ_FORMAT: the
  // models of TIMESTAMP and TIMESTAMP WITH TIME ZONE values as text.
  std::string nls_timestamp_format, nls_timestamp_tz_format;
  // PL/SQL blocks only: the CREATE statements of the block's local
  // subprograms (routines of the session, made with the block's function).
  std::vector<std::string> local_routines;
  // PL/SQL blocks only: the block declared PRAGMA AUTONOMOUS_TRANSACTION;
  // it runs in a transaction of its own, apart from the caller's.
  bool autonomous = false;
  // CREATE of a stored PL/SQL unit: which one (owner "" for the current
  // schema; type PROCEDURE, FUNCTION, PACKAGE, PACKAGE BODY or TRIGGER).
  // With ora_error 24344 the unit does not compile: the runtime records
  // error_line/error_column/error_text for the *_ERRORS views and answers
  // success with information, as Oracle does; a unit that compiles clears
  // them.
  struct StoredUnit {
    std::string owner, name, type;
    int error_line = 0, error_column = 0;
    std::string error_text;
  } unit;
  // The server_names_generation() the text was translated under: one
  // made before the server's names were installed is translated again.
  uint64_t names_generation = 0;
};

// The names the server resolves that Oracle has not: its own schemas,
// routines and catalogues, the extensions' and the platform's helpers. A
// routine, table or view a statement names resolves only where Oracle
// would resolve it: one the server would find among these is refused with
// the error Oracle gives for a name it does not know (ORA-00904 for a
// routine, ORA-00942 for a table or view), however it is spelt (quoted,
// schema-qualified, in a subquery, a PL/SQL block, a view). The names the
// translator writes itself (its built-ins, names.h) never come from here.
// Without the server's list the translator still refuses the names the
// server and the platform keep for their own (those beginning "pg_" or
// "oci_", the standard catalogue's schema).
struct ServerNames {
  std::unordered_set<std::string> schemas;    // schemas no Oracle user owns
  std::unordered_set<std::string> routines;   // routines found through the search path
  std::unordered_set<std::string> relations;  // tables, views, sequences found through it
  // "SCHEMA.name": the platform's own objects in an Oracle schema ("SYS",
  // "MDSYS", ...), which Oracle's own objects there never are.
  std::unordered_set<std::string> owned;
};
// Installs the server's names (once per process: the runtime asks the first
// session it begins); the translations cached before are forgotten, and
// those still held carry an older generation.
void set_server_names(std::shared_ptr<const ServerNames> names);
bool server_names_known();
uint64_t server_names_generation();

// EXECUTE IMMEDIATE of a text built at run time: the server cannot
// translate Oracle SQL, so the block asks for it by failing with this
// SQLSTATE and the Oracle text as its message. The runtime translates the
// text, hands the result to the server session with
// dynamic_sql_registration() and runs the block again (the failed run was
// undone as a whole). PL/SQL handlers never catch this state.
inline constexpr const char *kDynamicSqlState = "OCIDY";

// A stored routine declared PRAGMA AUTONOMOUS_TRANSACTION runs only on the
// session's second server session: called anywhere else it fails with this
// SQLSTATE and its server name ("PKG.P", "P") as the message, which PL/SQL
// handlers never catch. A block that only calls it (autonomous_call) is run
// again on the second session; anything else is ORA-03001.
inline constexpr const char *kAutonomousState = "OCIAT";

// The statement that leaves the translation of one dynamic text with the
// server session (oci_sys.dynamic_sql answers it from then on): text and
// parameters $1, $2 for the runtime to run.
struct DynamicSqlRegistration {
  std::string sql;
  std::string key, value;
};
DynamicSqlRegistration dynamic_sql_registration(const std::string &oracle_text);

// Translates one Oracle SQL statement or PL/SQL block. Thread-safe; results
// are cached for the life of the process, within a bound of entries and
// bytes, but for texts over 64 KiB, which are translated each time.
std::shared_ptr<const Translation> translate(std::string_view oracle_text_utf8);

// PostgreSQL type names the runtime uses for PL/SQL block parameters, chosen
// from the OCI external type of each bind (SQLT code).
const char *plsql_param_type(uint16_t sqlt);

// For a PL/SQL block: the statement that creates (once per session and
// signature) the function holding the block, and the call that runs it and
// returns one row with every parameter's value after the block, followed by
// one more text column: NULL, or 'COMMIT' / 'ROLLBACK' when the block (or a
// procedure it called) ran COMMIT / ROLLBACK, which a server function cannot
// do itself: the runtime then commits / rolls back right after the call.
// A last text column lists, comma-separated, the binds with out_if_reported
// that a call passed to an OUT or IN OUT parameter (NULL: none).
// Follows an integer literal an anonymous block passes straight to a
// routine (a comment to the server). plsql_call with numeric_literals
// replaces it by a cast to NUMBER: the server finds a call of overloads
// taking NUMBER and VARCHAR2 ambiguous, Oracle takes the NUMBER one.
inline constexpr const char *kIntegerArgMark = "/*oci_int*/";
// The same in a stored unit: "/*oci_int:ARGNO:PARAM:ROUTINE*/" (PARAM
// empty for a positional argument, ROUTINE as the call names it). The mark
// stays in the unit's text: each time a unit is made, the server writes
// "::numeric" before the marks of its routines and of the routines naming it
// where overloads of the called name take NUMBER and a character type there,
// and takes it away where they no longer do (oci_sys.settle_integer_marks),
// so a caller made before the routines it calls resolves as Oracle's
// recompiled caller does.
inline constexpr const char *kStoredIntegerArgMark = "/*oci_int:";

// Precedes a two-part type name of PL/SQL, "A.B", that may name type B of
// package A or object type B of schema A: the text cannot tell, the
// dictionary can. The runtime asks the server (oci_sys.plsql_type_ref)
// before it runs the text and writes "A"."B" when no type "A.B" is visible
// and schema A has a type B. Left alone, the name stays a package type.
inline constexpr const char *kSchemaTypeMark = "/*oci_schema_type*/";

// Precedes a bare type name T in the body of package P, written as the
// package's type "P.T" (owner-qualified where the unit names its owner):
// the package's header, which declares the package's types, is not in the
// body's text. The runtime asks the server (oci_sys.package_type_ref)
// before it runs the text and writes T alone when the package has no such
// type.
inline constexpr const char *kPackageTypeMark = "/*oci_package_type*/";

// Precedes a two-part routine name called in a PL/SQL expression (plain
// SQL inside a block included), "A.B", that may name member B of package A
// or function B of schema A (an object type's constructor among them): as
// for types, the runtime asks the server (oci_sys.plsql_routine_ref)
// before it runs the text and writes "A"."B" when no routine "A.B" is in
// reach and schema A has a routine B. Left alone, the name stays a
// package member.
inline constexpr const char *kSchemaRoutineMark = "/*oci_schema_routine*/";

struct PlsqlCall {
  std::string function_name;  // pg_temp-qualified, stable per text+types
  std::string create_sql;     // CREATE FUNCTION ... (run once per session)
  std::string call_sql;       // SELECT * FROM fn($1, ..., $n)
};
// param_types, when given, holds per bind a server type that replaces the
// one chosen from its SQLT code (empty: keep that one).
// numeric_literals: the block with its marked integer literals as NUMBER.
PlsqlCall plsql_call(const Translation &t, const std::vector<uint16_t> &bind_sqlt,
                     const std::vector<std::string> *param_types = nullptr,
                     bool numeric_literals = false);

}  // namespace oci_pg
