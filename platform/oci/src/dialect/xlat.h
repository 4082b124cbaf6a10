// Private header of the dialect translator: the parser-emitter state shared
// by the statement modules (sql_expr, sql_query, sql_dml, sql_ddl,
// sql_admin, sql_noop, plsql_block, plsql_unit). Not for the runtime: it sees
// only translate.h and errors.h.
//
// The translator is a recursive-descent parser over the tokens of lexer.h
// that writes PostgreSQL text as it goes (no syntax tree): each parse
// function returns the text of what it consumed. Clause-level rewrites that
// need a whole query block ((+) joins, ROWNUM limits) collect the parts first
// and assemble them in sql_query.cpp.
//
// Invariants:
//  1. Bind numbers are fixed before parsing (first appearance in the text), so
//     clauses may be parsed out of order.
//  2. Identifiers reach the output only through quote_ident() of their Oracle
//     form (upper-cased unless quoted); literals only through quote_literal().
//  3. Errors are thrown as XlatError and caught by translate().
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lexer.h"
#include "ora_codes.h"
#include "translate.h"

namespace oci_pg {

// The routines that make stored routine `name` (sql_alter_drop.cpp).
std::string routine_match(const std::string &name);

struct BuiltinType;  // sql_ddl.cpp

// Oracle name parts of a dotted reference (a.b.c), in Oracle case.
using NameParts = std::vector<std::string>;

// What one condition (a WHERE term) refers to: used to turn (+) predicates
// into LEFT JOINs.
struct TermInfo {
  std::set<std::string> quals;        // qualifiers of every column it names
  std::set<std::string> outer_quals;  // qualifiers of columns marked (+)
  bool unqualified_outer = false;     // a (+) column without qualifier
  bool rownum = false;                // ROWNUM appears
};

// One FROM item of a query block.
struct FromItem {
  std::string sql;        // server text of the item, with its alias
  std::string key;        // alias, or the table's own name (Oracle case)
  std::string full_name;  // OWNER.TABLE or TABLE for plain tables
  bool dual = false;      // the bare DUAL table
  bool plain = false;     // one table (or view), no join
};

// Names visible to column references of one query block.
struct QueryScope {
  std::vector<std::string> keys;        // aliases / table names
  std::vector<std::string> full_names;  // OWNER.TABLE of the items
};

// PL/SQL names of one declaration level.
enum class VarKind : uint8_t { Scalar, Record, Cursor, Array, Exception, Type };
struct PlVar {
  PlVar() = default;
  explicit PlVar(VarKind k) : kind(k) {}
  VarKind kind = VarKind::Scalar;
  int exc_code = 0;       // Exception: code of PRAGMA EXCEPTION_INIT (0: user)
  std::string exc_state;  // Exception without code: its SQLSTATE
  std::string type_sql;   // Type: the server type it stands for
  bool type_is_array = false;
  // A record type of a block (Type), a table of it (Type, type_is_array)
  // and variables of either (Record, Array): the fields and their server
  // types. Such a variable is kept as one variable (or array) per field,
  // named <variable>$<field>.
  std::vector<std::pair<std::string, std::string>> fields;
  // A table of a cursor's or a table's rows (TABLE OF c%ROWTYPE) and a
  // variable of it: an array of the rows' texts, which an INSERT reads
  // back as rows of its table by position.
  bool row_texts = false;
  // Such a table's rows as a server type (its table's, or the one table a
  // cursor selects * from): where t(i).f reads and assigns fields; "" when
  // not known.
  std::string row_type;
  bool constant = false;  // declared CONSTANT
};
using PlFrame = std::map<std::string, PlVar>;

// What the PL/SQL unit being translated is.
struct PlUnit {
  std::string owner;                    // Oracle owner of a stored unit ("" = current)
  std::string package;                  // package name when inside a package body
  std::set<std::string> members;        // package members (bare references)
  std::set<std::string> out_functions;  // package functions with OUT params
  std::set<std::string> types;          // package types (bare references)
  // The kinds of the package routines' parameters, per overload: 'N' a
  // NUMBER, 'S' a character type, ' ' any other (with the parameter's name).
  std::map<std::string, std::vector<std::vector<std::pair<std::string, char>>>> member_params;
  bool anonymous = true;
  // The stored routine being translated: its name and its parameters'
  // names (routine.parameter names a parameter, as in Oracle).
  std::string routine;
  std::set<std::string> params;
  bool autonomous = false;         // the routine declared PRAGMA AUTONOMOUS_TRANSACTION
  size_t frames_at = 0;            // scopes open outside the routine
  bool function_with_out = false;  // RETURN stores into "RETURN_VALUE"
  bool is_function = false;
  bool local = false;         // a subprogram of an anonymous block (local_subprogram)
  bool package_body = false;  // inside CREATE PACKAGE BODY (package names the package)
  std::string self_type;      // a constructor: the type SELF is, returned by RETURN
};

class Xlat {
 public:
  Xlat(std::string_view text, std::vector<Token> toks);

  // ---- token cursor and names (xlat_core.cpp)
  const Token &peek(size_t k = 0) const;
  const Token &next();
  bool at_end() const { return peek().kind == Tok::End; }
  bool accept_word(std::string_view w);
  bool accept_op(std::string_view o);
  void expect_word(std::string_view w, int code = ORA_MISSING_KEYWORD,
                   const char *msg = "missing keyword");
  void expect_op(std::string_view o);
  bool is_name_token(const Token &t) const { return t.kind == Tok::Word || t.kind == Tok::QIdent; }
  std::string name_of(const Token &t) const;
  std::string take_name(int code = ORA_INVALID_IDENTIFIER, const char *msg = "invalid identifier");
  NameParts take_dotted_name();
  std::string source_of(size_t from, size_t to) const;
  std::string heading_of(size_t from, size_t to) const;  // Oracle column heading
  [[noreturn]] void fail(int code, const std::string &msg) const;
  [[noreturn]] void fail_here() const;  // syntax error at the current token
  size_t pos() const { return i_; }
  void seek(size_t i) { i_ = i; }
  size_t find_at_depth0(size_t from, std::initializer_list<std::string_view> words) const;
  size_t matching_paren(size_t open) const;
  std::string bind_ref(const Token &b);             // $n, or "p_x" in PL/SQL
  std::string table_ref(const NameParts &n) const;  // "O"."T"
  std::string routine_ref(const NameParts &n, bool call_in_plsql) const;
  std::string seq_ref(const NameParts &seq, bool next) const;
  // A routine or relation the statement names that the server would find
  // among its own (ServerNames, translate.h): ORA-00904 / ORA-00942.
  void check_named_routine(const NameParts &n) const;
  void check_named_relation(const NameParts &n, int code = ORA_NO_TABLE,
                            const char *msg = "table or view does not exist") const;

  // ---- expressions (sql_expr.cpp)
  struct Val {
    std::string sql;
    bool rowid = false;  // the ROWID pseudo-column (server: ctid)
    bool is_bind = false;
    bool is_name = false;  // a plain column / variable reference
    int concat = 0;        // > 0: sql is the argument list of a concat(...)
    int bind_no = 0;       // is_bind: the bind's $n (0: none)
    bool literal = false;  // a numeric or string literal
    bool object = false;   // a call's value of an object type (tested whole for NULL)
    // A window filter call (ST_EnvIntersects, SDO_FILTER): the rectangle
    // test on its spatial index's key that every row it keeps passes.
    std::string window_key = {};
    // SDO_FILTER (a primary filter), ST_EnvIntersects over a rectangle:
    // the answer is the index key's test.
    bool key_decides = false;
  };
  // A bind whose value type the server cannot infer from its place (a bare
  // select-list item, an operand of arithmetic with a bind or literal, an
  // argument of ||): its type is to come from the client's bind.
  void typed_by_client(const Val &v, BindTyping how = BindTyping::AsBound);
  void typed_by_client_pair(const Val &l, const Val &r);
  // A ROWID (rowid set, sql its row's "ctid" or "q".ctid) as the ROWID's
  // text, and a value compared with a ROWID as the row address it stands
  // for now (54_rowids.sql).
  static std::string rowid_text(const std::string &ctid);
  // DML text s of target key -> the statement giving its row count and the
  // ROWID of the last row it processed (Translation::rowid_sql).
  static std::string rowid_of_last_row(const std::string &s, const std::string &key);
  static std::string rowid_address(const std::string &value);
  std::string expr() { return finish(or_expr()); }
  std::string additive_expr() { return finish(additive()); }
  std::string finish(Val v);
  Val or_expr();
  Val and_expr();
  Val not_expr();
  Val predicate();
  Val additive();
  Val multiplicative();
  Val unary();
  Val primary();
  Val name_expr();
  Val call_expr(const NameParts &n, size_t start);
  bool plsql_element_call(const NameParts &n, Val *out);
  std::vector<std::string> call_integer_arg_marks(const NameParts &n);
  std::string st_window_key(const std::vector<std::string> &args);
  Val special_call(const std::string &tag, const NameParts &n);
  Val xml_exists();
  Val listagg();
  bool is_xml_method(const std::string &name) const;
  Val xml_method(const std::string &object, const std::string &method);
  Val special_form(const std::string &tag, const std::vector<std::string> &args);
  Val pseudo_column(const std::string &name, bool *handled);
  Val case_expr();
  Val cursor_attribute(const NameParts &n);
  std::vector<std::string> call_args(bool *star = nullptr, bool *distinct = nullptr);
  // numbers: the list is compared with a name (integer literals as NUMBER).
  std::string in_list_or_subquery(bool numbers = false);
  std::string over_clause();
  bool in_query_scope(const std::string &key) const;
  bool is_scope_table(const std::string &owner_dot_table) const;

  // ---- queries (sql_query.cpp)
  struct Term {
    std::string sql;
    TermInfo info;
    std::string limit;  // a ROWNUM term: the LIMIT it stands for
  };
  bool at_query_start() const;
  std::string query(bool top);
  std::string with_clause();
  std::string order_by_clause();
  // A select item: where its expression starts, and its alias.
  struct SelectItem {
    size_t first;
    std::string alias;
  };
  std::string order_items(const std::vector<SelectItem> *list = nullptr);
  std::string for_update_clause();
  std::string subquery_in_parens();
  bool row_generator_at(size_t open) const;
  FromItem from_item();
  FromItem from_item_with_joins();
  std::vector<Term> where_terms();
  std::string rownum_limit(const std::string &op, const std::string &v);
  std::string assemble_from(const std::vector<FromItem> &items, const std::vector<Term *> &outer);
  std::string select_list(size_t end, bool top, bool distinct);
  std::string select_block(bool top, std::string *limit);
  // A hierarchical query block (START WITH / CONNECT BY): its FROM items
  // (joins and subqueries too) walked by a recursive query.
  struct Hierarchy {
    std::vector<std::string> keys;  // the FROM items' aliases (or names)
    std::string level;              // what LEVEL reads where the parser is
    bool connect = false;           // in CONNECT BY: PRIOR names the parent row
    // SYS_CONNECT_BY_PATH calls: the value and the separator.
    std::vector<std::pair<std::string, std::string>> paths;
    std::vector<std::string> priors;  // PRIOR operands, read on the row itself
    std::vector<std::string> roots;   // CONNECT_BY_ROOT operands
    bool leaf = false;                // CONNECT_BY_ISLEAF is read
    bool cycle = false;               // CONNECT_BY_ISCYCLE is read
    std::string siblings;             // the order of a row's children
  };
  bool hierarchy_at(size_t after_from) const;
  Val hierarchy_term();
  std::string hierarchy_cte(std::string from, const std::string &joins, const Hierarchy &h,
                            const std::string &start, const std::string &connect, bool nocycle,
                            bool number_rows);
  std::string sibling_order(size_t list_at, size_t list_end);

  // ---- DML (sql_dml.cpp)
  struct DmlTarget {
    std::string table, key, alias, full_name;
  };
  DmlTarget dml_target();
  std::pair<std::string, std::string> returned_column(const DmlTarget &d, size_t from,
                                                      size_t to) const;
  std::string returning_clause(const DmlTarget *d = nullptr);
  std::string dml_where(const DmlTarget &d);
  std::string insert_stmt();
  std::string split_marked_row(const std::string &row);
  std::string update_stmt();
  std::string delete_stmt();
  std::string merge_stmt();

  // ---- DDL (sql_ddl.cpp, sql_alter_drop.cpp)
  std::string type_name(bool in_plsql);  // Oracle data type -> server type
  void type_args(std::vector<std::string> *out);
  std::string builtin_type(const BuiltinType &t, bool plsql);
  bool skip_physical_attribute();
  std::string skip_physical_attributes();
  void check_storage_column(const std::string &name);
  // Constraint state words after a constraint (ENABLE/DISABLE, VALIDATE/
  // NOVALIDATE, EXCEPTIONS INTO t, index and deferral clauses).
  struct ConstraintState {
    bool disabled = false;
    bool novalidate = false;
    std::string exceptions;  // "O"."T" of EXCEPTIONS INTO, or ""
  };
  std::string constraint_state(ConstraintState *st);
  std::string column_list_in_parens();
  std::string references_clause();
  std::string table_constraint(const std::string &name, ConstraintState *st = nullptr);
  bool at_table_constraint() const;
  std::string column_definition(bool with_type);
  std::string create_table(bool temporary);
  std::string keep_dictionary_texts(const std::string &sql, const std::string &table);
  void keep_column_form(const std::string &column, size_t at);
  std::string create_index(bool unique);
  std::string text_index(bool unique, const NameParts &index, const NameParts &table,
                         const std::string &column);
  std::string domain_index(bool unique, const NameParts &index, const NameParts &table,
                           const std::string &column);
  std::string xml_index(bool unique, const NameParts &index, const NameParts &table,
                        const std::string &column);
  std::string create_operator(bool or_replace);
  // ---- index types, statistics, public synonyms, type members (sql_schema_objects.cpp)
  struct MethodSpec {
    std::string name, sig, method_type = "PUBLIC";
    int parameters = 0, results = 0;
  };
  void operator_signature(std::string *op, std::string *args);
  std::string create_indextype(bool or_replace);
  std::string alter_indextype();
  std::string drop_indextype();
  std::string statistics_stmt(bool associate);
  std::string create_public_synonym(bool or_replace);
  std::string drop_public_synonym();
  MethodSpec method_spec();
  std::string method_record(const NameParts &type, const MethodSpec &m) const;
  std::string alter_type_members(const NameParts &n, size_t stmt_from);
  std::string operator_binding(const NameParts &op, bool or_replace);
  std::string sequence_options();
  struct SelectStar {
    size_t at = 0;
    std::string prefix;
    int before = 0, after = 0;
  };
  SelectStar select_star(size_t from, size_t to) const;
  std::string create_view(bool or_replace);
  std::string create_stmt(Translation &t);
  // ---- object types and collections (sql_types.cpp)
  std::string create_type(bool or_replace);
  std::string create_subtype(const NameParts &n, bool or_replace, size_t source_from,
                             const std::string &lang);
  bool skip_method_spec();
  std::string create_type_body(bool or_replace);
  std::string type_constructor();
  std::string create_library(bool or_replace);
  std::string drop_library();
  std::string drop_type();
  std::string collection_expr();
  std::string alter_table();
  std::string attribute_unique_key(const std::string &table, const std::string &name);
  void alter_modify_column(std::vector<std::string> &actions);
  void drop_column(std::vector<std::string> &actions);
  // enable: 1 ENABLE, -1 DISABLE, 0 MODIFY (the state follows the constraint).
  std::string constraint_switch(const std::string &table, int enable);
  std::string add_constraint_call(const std::string &table, const std::string &name,
                                  const std::string &def, const ConstraintState &st);
  std::string drop_constraint(const std::string &table, const std::string &name_sql, bool cascade);
  std::string alter_index();
  std::string truncate_stmt();
  std::string rename_stmt();
  std::string comment_stmt();
  std::string analyze_stmt();
  std::string drop_operator(const NameParts &n);
  std::string drop_routines(const NameParts &n, bool package, bool body_only);
  std::string drop_stmt(Translation &t);
  std::string alter_stmt(Translation &t);

  // ---- users, grants, transactions, sessions (sql_admin.cpp)
  std::string take_password();
  bool skip_user_options();  // true when PASSWORD EXPIRE was given
  std::string create_user(Translation &t);
  std::string alter_user();
  std::string create_role();
  std::string grant_stmt(bool grant);
  std::string lock_stmt();
  std::string savepoint_name();
  std::string transaction_stmt(Translation &t);
  std::string alter_session();
  std::string alter_system();

  // ---- PL/SQL blocks and statements (plsql_block.cpp)
  const PlVar *lookup_var(const std::string &name) const;
  void declare_var(const std::string &name, PlVar v);
  // reported: only as an argument of a call whose modes the server knows.
  void mark_bind_out(const Token &b, bool reported = false);
  Val plsql_name(const NameParts &n, bool *handled);
  std::string plsql_into_targets(bool strict);
  std::string plsql_target();
  std::string record_field_target(const NameParts &n, const PlVar &v);
  std::string record_field_name(const std::string &var, const std::string &field, const PlVar &v);
  std::string record_variable_decl(const std::string &name, const PlVar &type);
  std::string plsql_declarations(std::vector<std::string> &decls);
  void local_subprogram();
  struct LocalSub;
  bool forward_body_sub(const std::string &name, LocalSub *sub) const;
  std::string local_routine_create(const std::string &name, bool fn, std::set<std::string> *writes);
  size_t var_frame(const std::string &name) const;
  void note_write(const std::string &name);
  std::vector<std::string> local_variable_parts(const std::string &var) const;
  std::string local_hidden_params(const std::string &name, bool after_params) const;
  std::string local_hidden_args(const std::string &name, bool after_args);
  bool local_writing_function(const std::string &name) const;
  void note_arg_write(const NameParts &n, const char *modes, int argno, const std::string &param,
                      const std::string &var);
  void plsql_pragma();
  std::string plsql_cursor_decl();
  void plsql_type_decl();
  std::string plsql_variable_decl();
  std::string plsql_block(bool top);
  std::string plsql_handlers();
  std::string plsql_statements(std::initializer_list<std::string_view> until);
  std::string plsql_anonymous_block();
  std::string plsql_statement();
  std::string plsql_sql_statement();
  std::string plsql_if();
  std::string plsql_case();
  std::string plsql_loop();
  std::string plsql_forall();
  std::string bulk_fetch(const std::string &cursor, const std::string &found);
  std::string plsql_return();
  std::string plsql_raise();
  std::string plsql_cursor_op();
  std::string plsql_execute_immediate();
  std::string plsql_assign_or_call();
  std::string row_field_assignment();
  std::string package_variable_writer();
  std::string user_function_assignment(const NameParts &n, const std::string &key,
                                       const std::string &target);
  std::string plsql_call_args(const NameParts &n, const std::string &key);
  std::string integer_arg_mark(const NameParts &n, size_t at, int argno,
                               const std::string &param) const;
  std::string reported_out_checks(const std::string &routine) const;
  void note_call(const NameParts &n);
  std::string autonomous_exit_check() const;
  std::string plsql_raise_application_error();

  // ---- stored PL/SQL (plsql_unit.cpp)
  struct Param {
    std::string name;
    char mode = 'I';  // I, O (OUT), B (IN OUT)
    std::string type_sql, default_sql;
    bool is_record = false;
  };
  std::vector<Param> plsql_params();
  std::string unit_name(const std::string &member) const;
  std::string definer_clause(bool definer) const;
  std::string routine_body(const std::string &name, const std::vector<Param> &ps, bool is_function,
                           bool function_with_out, const std::string &self_type);
  std::string plsql_routine(bool is_function, const std::string &member_of = std::string());
  std::string aggregate_function(const std::string &name, const std::vector<Param> &ps,
                                 const std::string &ret, bool parallel);
  bool made_aggregate_ = false;  // the last plsql_routine made a user-defined aggregate
  std::string call_spec(const std::string &name, const std::vector<Param> &ps,
                        const std::string &ret);
  bool made_external_ = false;  // the last plsql_routine made an external declaration
  std::string drop_for_replace(const std::string &name, bool package, bool body_only) const;
  void prescan_package_members(size_t from);
  void prescan_member_params(size_t at);
  bool member_takes_number_over_text(const std::string &name, int argno,
                                     const std::string &param) const;
  void package_items(std::vector<std::string> &creates, bool header);
  std::string package_variable(const std::string &name);
  std::string plsql_unit_create(bool or_replace, const std::string &what);
  // ---- triggers (plsql_trigger.cpp)
  std::string create_trigger(bool or_replace);
  std::string create_event_trigger(const NameParts &name, const std::string &timing);
  void referencing_clause();
  std::string trigger_function_ddl(const NameParts &name, const std::string &returns,
                                   const std::string &ret);
  std::string drop_trigger(const NameParts &n);
  std::string alter_trigger(const NameParts &n);

  // ---- state shared by the modules
  std::string text_;  // the Oracle source
  std::vector<Token> toks_;
  size_t i_ = 0;
  std::map<std::string, int> bind_no_;  // name -> $n
  std::vector<BindRef> binds_;
  std::vector<std::string> extra_params_;  // passwords, after the binds
  std::string rowid_sql_;                  // see Translation::rowid_sql
  std::string returning_rows_sql_;         // see Translation::returning_rows_sql
  std::string copied_query_;               // see Translation::copied_query
  // The column (and attribute) each RETURNING value of a DML statement
  // names, in order; empty when it names none.
  std::vector<std::pair<std::string, std::string>> returned_;
  std::vector<QueryScope> scopes_;
  TermInfo *term_ = nullptr;            // collects names of the current WHERE term
  bool plsql_ = false;                  // translating PL/SQL (binds are variables)
  bool plsql_sql_ = false;              // inside a SQL statement within PL/SQL
  bool top_select_list_ = false;        // the statement's own select list (ROWID as text)
  int subqueries_ = 0;                  // subqueries in parentheses being read
  bool rownum_as_rank_ = false;         // ROWNUM allowed as a value (select list)
  bool level_rows_ = false;             // LEVEL names the row of a CONNECT BY LEVEL row generator
  Hierarchy *hier_ = nullptr;           // the hierarchical query block being translated
  std::string hier_order_;              // the last block's rows in hierarchical order (none: "")
  std::vector<std::string> hier_ctes_;  // recursive queries the current query's blocks read
  int hier_no_ = 0;                     // hierarchical blocks numbered in the statement
  bool rownum_in_set_ = false;          // UPDATE ... SET x = ROWNUM rewrite in progress
  bool used_rownum_in_set_ = false;
  bool saw_aggregate_ = false;    // an aggregate call in the current select list
  bool names_done_ = false;       // column headings of the statement taken
  bool into_object_ = false;      // the last INTO list: one variable of an object type
  bool index_organized_ = false;  // CREATE TABLE ... ORGANIZATION INDEX seen
  int handler_depth_ = 0;         // inside EXCEPTION handlers
  bool used_sqlcode_ = false;     // SQLCODE/SQLERRM used by the current handlers
  int subquery_no_ = 0;
  std::vector<std::string> column_names_;
  std::vector<PlFrame> frames_;
  std::vector<std::string> implicit_decls_;  // records of FOR loops
  std::set<std::string> labels_;             // block and loop labels seen
  PlUnit unit_;
  // Binds the last plsql_call_args passed where the parameter's mode is
  // known only to the server: bind name, argument position (from 1) and,
  // in named notation, the parameter's name.
  struct CallOutCheck {
    std::string bind;
    int argno = 0;
    std::string param;
  };
  std::vector<CallOutCheck> call_out_checks_;
  int calls_ = 0;                    // procedure calls in the anonymous block
  std::vector<std::string> called_;  // server names of the last one
  bool touches_data_ = false;        // a SQL, cursor, dynamic or transaction statement
  bool uses_rowcount_ = false;       // SQL%ROWCOUNT appears: keep "oci_rowcount"
  int depth_ = 0;                    // nesting of expressions, queries, blocks
  int negations_ = 0;                // conditions under NOT being translated
  bool trigger_ = false;             // a row trigger's body: :NEW and :OLD are rows
  bool locks_rows_ = false;          // a FOR UPDATE clause was translated
  // The top query's one table (locked FOR UPDATE, or giving its rows as
  // they are): where its text takes the column of the rows' addresses
  // (Translation::locator_sql), and that column; empty when the query has
  // no such form.
  size_t row_locator_at_ = 0;
  std::string row_locator_column_;
  std::vector<int> column_literal_chars_;  // see Translation::column_literal_chars
  std::string top_row_source_;             // the top block's one table (key), else empty
  bool top_rows_plain_ = false;  // the top block gives that table's rows (no grouping, DISTINCT)
  size_t top_list_end_ = 0;      // end of the top block's select list in its text
  bool mark_binds_ = false;      // binds as kBindMark n kBindEnd (see insert_stmt)
  size_t values_at_ = 0;         // INSERT ... VALUES: see Translation::values_at
  std::vector<std::string> values_parts_;
  std::vector<int> values_binds_;
  bool autonomous_ = false;      // the anonymous block is an autonomous transaction
  std::string nls_date_format_;  // see Translation::nls_date_format
  std::string nls_timestamp_format_, nls_timestamp_tz_format_;
  Translation::StoredUnit stored_unit_;  // CREATE of a stored unit: which one
  // CREATE TABLE: constraints declared DISABLE (name, server definition),
  // recorded disabled once the table exists.
  std::vector<std::pair<std::string, std::string>> disabled_constraints_;
  // CREATE TABLE: the column lists ("(\"A\", \"B\")") of its primary and
  // unique keys, enabled or disabled; a list twice is ORA-02261.
  std::vector<std::string> key_columns_;
  // CREATE TABLE with a column list: its column names, which its LOB,
  // VARRAY and XMLTYPE storage clauses must name (known while they are
  // read).
  std::vector<std::string> storage_columns_;
  bool storage_columns_known_ = false;
  // CREATE / ALTER TABLE: the Oracle texts of the column defaults (column,
  // text) and of the enabled check conditions (in the order the server
  // creates them) the statement declares, kept for the dictionary
  // (keep_dictionary_texts); the last CHECK condition read.
  std::vector<std::pair<std::string, std::string>> kept_defaults_;
  std::vector<std::string> kept_checks_;
  std::string last_check_;
  // RAW(n) lengths ("R<n>") and NCHAR forms ("N") of its columns.
  std::vector<std::pair<std::string, std::string>> kept_forms_;
  // ALTER TABLE: the columns whose type MODIFY changes or that DROP drops
  // (views that use them are made again around the change,
  // oci_sys.retype_under_views).
  std::vector<std::string> retyped_columns_;
  // An anonymous block's local subprograms: Oracle name -> server name, the
  // prefix of their server names, and their CREATE statements.
  std::map<std::string, std::string> local_routines_;
  std::string local_prefix_;
  std::vector<std::string> local_creates_;
  // What a call of a local subprogram passes besides its own arguments:
  // the variables of the enclosing blocks it uses (named after them, and
  // IN OUT where it assigns them), and its parameters' modes.
  struct LocalSub {
    std::vector<std::pair<std::string, bool>> hidden;  // variable, assigned
    std::vector<std::pair<std::string, char>> params;  // name, mode (I, O, B)
    bool function = false;
    bool forward = false;  // declared ahead of its body
    bool called = false;   // called before its body was read
  };
  std::map<std::string, LocalSub> local_subs_;
  // What forward_body_sub found for the forward declaration ending at a
  // token (false: nothing), shared by the copies reading ahead, so each is
  // read once however they nest.
  std::shared_ptr<std::map<size_t, std::pair<bool, LocalSub>>> forward_found_ =
      std::make_shared<std::map<size_t, std::pair<bool, LocalSub>>>();
  // The local subprogram being translated: its server name's prefix (the
  // subprograms nested in it are named under it), the number of scopes
  // open outside it, and the variables of those scopes it assigns.
  std::string local_path_;
  size_t local_frames_at_ = 0;
  std::set<std::string> local_writes_;
};

// Bounds the recursion of the parser: nesting deeper than kMaxDepth (far
// beyond real statements) is refused rather than exhausting the stack.
inline constexpr int kMaxDepth = 100;
class DepthGuard {
 public:
  explicit DepthGuard(Xlat &x) : x_(x) {
    if (++x_.depth_ > kMaxDepth) x_.fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  }
  ~DepthGuard() { --x_.depth_; }
  DepthGuard(const DepthGuard &) = delete;
  DepthGuard &operator=(const DepthGuard &) = delete;

 private:
  Xlat &x_;
};

// No-op statement for accepted statements without an effect here.
inline constexpr const char *kNoOp = "DO 'BEGIN NULL; END'";
// A bind as the VALUES row of an INSERT is first translated: kBindMark, its
// number, kBindEnd.
inline constexpr char kBindMark = '\x01';
inline constexpr char kBindEnd = '\x02';

// The forms accepted without a server effect, each a row of the one list in
// sql_noop.cpp with the reason nothing observable changes.
enum class NoOp : uint8_t {
  StorageClauses,
  Diagnostics,
  SessionSwitch,
  SystemSetting,
  Recompile,
  RollbackSegment,
  SequenceWithoutOptions,
  TypeBody,
  Statistics,
  UserStorage,
  RecycleBin,
  Last = RecycleBin,
};
// The no-op statement of a listed form.
std::string no_op(NoOp form);
// Why the form changes nothing observable; null for a form without a row.
const char *no_op_reason(NoOp form);

// How ALTER SESSION SET treats a parameter: carried out, an NLS parameter
// (the catalogue accepts the values it implements), a tuning or tracing
// setting without an effect on results, or not an Oracle parameter.
enum class SessionParameter : uint8_t { Effect, Nls, Quiet, Unknown };
SessionParameter session_parameter_kind(const std::string &name);

// "$<base>$body$<base>$" with a tag that does not occur in body.
std::string dollar_quote(const std::string &body, const char *base);

// Empties the translation cache (server_names.cpp, when the server's
// names change what a text translates to).
void forget_translations();

// The texts of v with sep between them.
std::string join(const std::vector<std::string> &v, const char *sep);

// A sign written before its operand: with a blank between them where the
// operand opens with an operator character, so that the server never reads
// the two as one token ("- -1" is no line comment "--1").
std::string signed_operand(const std::string &sign, const std::string &operand);

// The value of an unsigned integer literal's text, or -1 when it is none
// (a fraction, an exponent) or greater than most.
long long bounded_integer(const std::string &text, long long most);

// Error number and message of a syntax error at token t.
XlatError syntax_error_at(const Token &t);

// SQL expression for the SQLCODE / SQLERRM of the error being handled in a
// PL/pgSQL handler, derived from SQLSTATE and SQLERRM with the same table as
// ora_from_server (errors.cpp).
std::string ora_sqlcode_sql();
std::string ora_sqlerrm_sql(const std::string &code_var);

}  // namespace oci_pg
