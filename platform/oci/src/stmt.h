// Statement internals shared by the statement modules: execution of each
// statement kind, parameter building, fetching, describe and piecewise state.
// Not here: the exported functions' argument checks (in each module).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "handles.h"

namespace oci_pg {

// A piecewise operation in progress (OCI_NEED_DATA returned to the client).
struct PieceState {
  bool input = true;         // bind pieces (execute) or define pieces (fetch)
  Handle *handle = nullptr;  // the bind or define the client must serve
  ub4 iter = 0;              // iteration (binds) or array row (defines)
  ub1 next_piece = OCI_FIRST_PIECE;
  // What OCIStmtSetPieceInfo supplied for the next step.
  bool supplied = false;
  const void *buf = nullptr;
  ub4 *alenp = nullptr;
  ub1 piece = OCI_ONE_PIECE;
  const void *indp = nullptr;
  ub2 *rcodep = nullptr;
  // Input: complete values by (iteration, bind); nullopt is NULL.
  std::map<std::pair<ub4, OCIBind *>, std::optional<std::string>> values;
  std::string acc;
  ub4 iters = 1, mode = 0;
  // Output: the value being handed out and where the fetch stands.
  std::string value;
  bool value_null = false;
  size_t offset = 0;
  ub4 nrows = 0, fetched = 0;
  size_t col = 0;
  bool truncated = false, null_error = false;
};

// The armed fetch fault of oci_fault.h taken by the statement when its
// text matches (at execution); at a fetch call, the Oracle error it fails
// with now, or 0.
void take_fetch_fault(OCIStmt *s);
int fetch_fault_due(OCIStmt *s);

// The Oracle error a bind call (resp. define call) on the statement fails
// with now, the fault of oci_fault.h that gave it then spent; or 0. name is
// the placeholder a bind by name binds (the translator's form: no ':',
// upper case), empty for a bind by position.
int take_bind_fault(const OCIStmt *s, const std::string &name);
int take_define_fault(OCIStmt *s);

// Resets everything an execution left on the statement (cursor, columns).
void reset_execution(OCIStmt *s);

// The bind handle serving translated placeholder i (by name, else by
// position i+1), or null.
OCIBind *bind_for(OCIStmt *s, size_t i);

// The DATE domain's type id on the statement's session (0 when unknown).
Oid date_type(OCIStmt *s);
// The server type of a value bound as dty, for a placeholder whose place
// gives it none (BindRef::typing); 0 leaves it to the server.
Oid client_type(OCIStmt *s, ub2 dty, BindTyping how);

// The translation an execution of a DML statement or query runs: the
// statement's own, or a copy whose placeholders of character binds, and
// string literals, in the places of DATE and TIMESTAMP values read their
// text by the session's formats, as Oracle reads it (date_binds.cpp). May
// ask the server once per text for its parameters' types.
std::shared_ptr<const Translation> dated_translation(OCIStmt *s, Conn &c);

// Builds one parameter row per iteration from the binds. Placeholders with
// skip_out set are left out (RETURNING targets). 0 or an Oracle error.
int build_params(OCIStmt *s, ub4 iters, bool skip_out, std::vector<ParamRow> &rows);
// The values of iterations [first, first + n) one after another in one
// parameter row (a multi-row INSERT), RETURNING targets left out.
int build_param_rows(OCIStmt *s, ub4 first, ub4 n, ParamRow &row);

// First DATA_AT_EXEC bind piece still to collect, or false when all are in.
bool next_input_piece(OCIStmt *s, PieceState &ps);

struct LobRow;

// Writes a returned value into an OUT bind (direct buffer or callback).
// *truncated is set when the value did not fit (ORA-01406 for the caller).
// A LOB value with `row` (its row, when known) can be written through its
// locator.
int store_out_bind(OCIStmt *s, OCIBind *b, ub4 iter, ub4 index, const char *v, int len, bool null,
                   SrcKind k, bool *truncated, const LobRow *row = nullptr);

// The text with each type or routine name the translator marked as the
// server's dictionary settles it: a two-part PL/SQL type name
// (kSchemaTypeMark, oci_sys.plsql_type_ref), a bare type name in a package
// body (kPackageTypeMark, oci_sys.package_type_ref) and a two-part routine
// name called in PL/SQL (kSchemaRoutineMark, oci_sys.plsql_routine_ref);
// the text as it is when it has none, or when the server cannot answer
// (the names then stay package types and members).
std::string settle_schema_types(Conn &c, const std::string &sql);

// Execution of each statement kind (stmt.cpp, query.cpp, plsql.cpp).
sword exec_query(OCIStmt *s, Conn &c, ub4 iters, ub4 mode, OCIError *err);
// PL/SQL blocks run once per iteration (iters > 1: an array execution).
sword exec_plsql(OCIStmt *s, Conn &c, bool commit, OCIError *err, ub4 iters = 1);
// After a statement failed: true when it failed asking for the translation
// of a dynamic SQL text (a routine it called runs EXECUTE IMMEDIATE of a
// text built at run time), which is now registered with the session, so
// the statement may run again (its failed run was undone). *texts counts
// the texts one execution asked for; past a bound, and when the
// registration fails, false with *oe set. False for any other failure.
bool dynamic_sql_asked(Conn &c, int *texts, OraError *oe);
// A block declared PRAGMA AUTONOMOUS_TRANSACTION, or one that only calls
// an autonomous procedure (call_only), on the session's second server
// session; caller is the session's own (see plsql.cpp).
sword exec_autonomous(OCIStmt *s, Conn &caller, OCIError *err, bool call_only = false,
                      ub4 iters = 1);
sword fetch_rows(OCIStmt *s, ub4 nrows, OCIError *err);
// A REF CURSOR a PL/SQL block opened, named `portal` on the session, for a
// statement handle bound as SQLT_RSET: its rows become the statement's, as
// those of an executed query.
sword open_ref_cursor(OCIStmt *s, OCISvcCtx *svc, const std::shared_ptr<Conn> &conn,
                      const std::string &portal, OCIError *err);

// LOB locators as define and bind values (lob.cpp): the locator at
// `slot` (an OCILobLocator* in the client's array) gets or gives the value.
// Where a fetched LOB is stored: its table, column and row address (table
// 0: not known).
struct LobRow {
  Oid table = 0;
  int column = 0;
  std::string column_name, attribute;    // in place of the number: a returned column
  std::shared_ptr<std::string> address;  // shared by the row's locators
};
int lob_from_server(OCIStmt *s, ub2 dty, void *slot, const char *v, int len, bool null, SrcKind k,
                    const LobRow *row = nullptr);
// Makes dst the same LOB as src (value, kind and identity).
void locator_copy(OCILobLocator *dst, const OCILobLocator *src);
int lob_to_param(ub2 dty, const void *slot, ParamValue &out);

// Object binds and defines (objvalue.cpp): the value of iteration `it`, and
// the store of one fetched value into row r's instance.
int object_bind_value(OCIStmt *s, OCIBind *b, ub4 it, ParamValue &out);
int object_define_row(OCIStmt *s, OCIDefine *d, ub4 r, const char *v, int len, bool null,
                      const ServerCol &col);

// Select-list description.
void set_server_cols(OCIStmt *s, const PGresult *r);
// Sets a server column's type, modifier and what follows from them, for
// values coming in binary format or not.
void set_server_col_type(ServerCol &c, Oid type, int typmod, bool binary);
// The session's type ids of VARCHAR2 and NVARCHAR2, looked up once.
bool look_up_string_types(Conn &c, OraError *err);
// Whether every column of a query's result can come in binary format
// (binary_result_type; composite and array values whose every part can,
// and timestamps with time zone: *zoned): 1 yes, 0 no, -1 not known before
// the session's string types are looked up, or the parts of a column's
// type (the type is then wanted: look_up_wire_types).
int binary_results_fit(const PGresult *r, Conn &c, bool *zoned);
bool look_up_wire_types(Conn &c, OraError *err);
bool ensure_described(OCIStmt *s, Conn &c, OraError *err);
// Whether the query an INSERT ... SELECT or CREATE TABLE ... AS SELECT
// copies (Translation::copied_query, with the statement's parameters)
// reads a LONG or LONG RAW column in its select list, which Oracle refuses
// (ORA-00997): 1 it does; 0 it does not, or the server cannot describe it
// (the statement then reports why itself); -1 the look-up failed (*err).
// The columns come from the server's describe of the query: a select-list
// column that is a table's (or a view's) column, directly or through
// subqueries, is the one a LONG can be. A query found free of them is not
// described again until the session runs DDL.
int copies_long_column(Conn &c, const std::string &query, const ParamRow *params, OraError *err);

// Stale prepared plan ("cached plan must not change result type").
bool stale_plan(const Conn &c);

}  // namespace oci_pg
