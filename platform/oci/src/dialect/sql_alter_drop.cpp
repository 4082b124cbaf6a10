// ALTER and DROP: dispatch by object kind. Routines and packages are dropped
// by name (every overload; a package's members are the routines "P.*" and
// its record/table types), with ORA-04043 when there is none.
// Not here: the ALTER TABLE actions (sql_ddl.cpp), users (sql_admin.cpp).
#include "names.h"
#include "xlat.h"

namespace oci_pg {

namespace {

// SQL text naming the schema an Oracle owner denotes ("" = current).
std::string schema_expr(const NameParts &n) {
  return n.size() >= 2 ? quote_literal(n[0]) : std::string("current_schema()");
}

}  // namespace

// The condition on pg_proc p of the routines that make stored routine
// `name`: itself, and a user-defined aggregate's helpers.
std::string routine_match(const std::string &name) {
  return "(p.proname = " + quote_literal(name) + " OR starts_with(p.proname, " +
         quote_literal(name + ".oci_aggr_") + "))";
}

// DO block that drops the routines named `name` (or, with prefix=true, named
// "<name>.*") of one schema; only PL/pgSQL ones when body_only. An
// aggregate goes before the helpers it is made of.
std::string Xlat::drop_routines(const NameParts &n, bool package, bool body_only) {
  const std::string &name = n.back();
  std::string match =
      package ? "starts_with(p.proname, " + quote_literal(name + ".") + ")" : routine_match(name);
  if (body_only)
    match +=
        " AND p.prolang = (SELECT l.oid FROM pg_catalog.pg_language l WHERE l.lanname = 'plpgsql')";
  std::string body =
      "DECLARE r text; n integer := 0; BEGIN FOR r IN SELECT p.oid::regprocedure::text FROM "
      "pg_catalog.pg_proc p "
      "JOIN pg_catalog.pg_namespace s ON s.oid = p.pronamespace WHERE s.nspname = " +
      schema_expr(n) + " AND " + match +
      " ORDER BY p.prokind <> 'a' LOOP EXECUTE 'DROP ROUTINE ' || r; n := n + 1; END LOOP; ";
  if (package && !body_only) {
    body +=
        "FOR r IN SELECT format('%I.%I', s.nspname, t.typname) FROM pg_catalog.pg_type t "
        "JOIN pg_catalog.pg_namespace s ON s.oid = t.typnamespace "
        "LEFT JOIN pg_catalog.pg_class c ON c.oid = t.typrelid WHERE s.nspname = " +
        schema_expr(n) + " AND starts_with(t.typname, " + quote_literal(name + ".") +
        ") AND (t.typtype = 'd' OR c.relkind = 'c') LOOP EXECUTE 'DROP TYPE ' || r || ' CASCADE'; "
        "n := n + 1; END LOOP; ";
  }
  // The package's grants outlive its body; DROP of the unit takes them.
  const std::string unit = schema_expr(n) + ", " + quote_literal(name) + "); ";
  if (body_only)
    body.insert(body.find("BEGIN ") + 6, "PERFORM oci_sys.hold_routine_grants(" + unit);
  else
    body += "PERFORM oci_sys.forget_routine_grants(" + unit;
  body += "IF n = 0 THEN RAISE EXCEPTION '%', " +
          quote_literal("ORA-04043: object " + name + " does not exist") + "; END IF; END";
  return "DO " + dollar_quote(body, "oci");
}

// DROP OPERATOR [schema.]name [FORCE]: the operator's bindings, the
// functions of its name marked as bindings (an object type's constructor
// or a plain function of the same name stays); ORA-29807 when it has none.
std::string Xlat::drop_operator(const NameParts &n) {
  if (n.size() > 2) fail(ORA_INVALID_TABLE_NAME, "invalid table name");
  std::string body =
      "DECLARE r text; n integer := 0; BEGIN FOR r IN SELECT p.oid::regprocedure::text FROM "
      "pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace s ON s.oid = p.pronamespace JOIN "
      "pg_catalog.pg_description d ON d.objoid = p.oid AND d.classoid = "
      "'pg_catalog.pg_proc'::regclass AND d.objsubid = 0 WHERE s.nspname = " +
      schema_expr(n) + " AND p.proname = " + quote_literal(n.back()) +
      " AND starts_with(d.description, 'oci operator ') LOOP EXECUTE 'DROP ROUTINE ' || r; n := "
      "n + 1; END LOOP; IF n = 0 THEN RAISE EXCEPTION '%', " +
      quote_literal("ORA-29807: specified operator does not exist") + "; END IF; END";
  return "DO " + dollar_quote(body, "oci");
}

std::string Xlat::drop_stmt(Translation &t) {
  (void)t;
  expect_word("DROP");
  if (accept_word("TABLE")) {
    // Oracle keeps the views over the table (INVALID): they are set aside
    // before the drop (64_dict_code.sql), so that CASCADE, which is for the
    // foreign keys that reference the table, does not take them.
    const std::string table = table_ref(take_dotted_name());
    std::string s = "DROP TABLE " + table;
    if (accept_word("CASCADE")) {
      expect_word("CONSTRAINTS");
      s += " CASCADE";
    }
    accept_word("PURGE");
    return "SELECT oci_sys.drop_under_views(" + quote_literal(table) + ", " +
           dollar_quote(s, "oci_drop") + ")";
  }
  if (accept_word("VIEW")) {
    NameParts n = take_dotted_name();
    if (accept_word("CASCADE")) expect_word("CONSTRAINTS");
    // A view a column type change left INVALID has no server view.
    const std::string owner = n.size() > 1 ? quote_literal(n[n.size() - 2]) : "current_schema()";
    return "DO " +
           dollar_quote("BEGIN DROP VIEW " + table_ref(n) +
                            "; EXCEPTION WHEN undefined_table THEN IF NOT "
                            "oci_sys.drop_set_aside_view(" +
                            owner + ", " + quote_literal(n.back()) + ") THEN RAISE; END IF; END",
                        "oci");
  }
  if (accept_word("INDEX")) {
    // By the index's Oracle name, which a key's index keeps apart from the
    // server's through a constraint rename (63_dict_indexes.sql).
    NameParts n = take_dotted_name();
    if (n.size() > 2) fail(ORA_INVALID_TABLE_NAME, "invalid table name");
    accept_word("FORCE");
    accept_word("ONLINE");
    return "SELECT oci_sys.drop_index(" +
           (n.size() == 2 ? quote_literal(n[0]) : std::string("NULL")) + ", " +
           quote_literal(n.back()) + ")";
  }
  if (accept_word("SEQUENCE")) return "DROP SEQUENCE " + table_ref(take_dotted_name());
  if (accept_word("USER")) {
    std::string name = take_name();
    bool cascade = accept_word("CASCADE");
    return "SELECT oci_sys.drop_user(" + quote_literal(name) + (cascade ? ", true)" : ", false)");
  }
  if (accept_word("ROLE")) return "SELECT oci_sys.drop_role(" + quote_literal(take_name()) + ")";
  if (accept_word("PROCEDURE") || accept_word("FUNCTION"))
    return drop_routines(take_dotted_name(), false, false);
  if (accept_word("PACKAGE")) {
    bool body = accept_word("BODY");
    return drop_routines(take_dotted_name(), true, body);
  }
  if (accept_word("TYPE")) return drop_type();
  if (accept_word("LIBRARY")) {
    NameParts n = take_dotted_name();
    if (n.size() > 2) fail(ORA_INVALID_TABLE_NAME, "invalid table name");
    return "SELECT oci_sys.library_drop(" +
           (n.size() == 2 ? quote_literal(n[0]) : std::string("NULL")) + ", " +
           quote_literal(n.back()) + ")";
  }
  if (accept_word("TRIGGER")) return drop_trigger(take_dotted_name());
  if (accept_word("OPERATOR")) {
    NameParts n = take_dotted_name();
    accept_word("FORCE");
    return drop_operator(n);
  }
  if (accept_word("INDEXTYPE")) return drop_indextype();
  if (accept_word("PUBLIC")) return drop_public_synonym();
  if (peek().word("SYNONYM") || peek().word("DIRECTORY"))
    fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  fail(ORA_INVALID_DROP_OPTION, "invalid DROP option");
}

std::string Xlat::alter_stmt(Translation &t) {
  expect_word("ALTER");
  if (accept_word("TABLE")) return alter_table();
  if (accept_word("INDEX")) return alter_index();
  if (accept_word("OPERATOR")) {
    // The operator must exist, and a binding of the same argument types is
    // refused (the server's duplicate-function error).
    NameParts op = take_dotted_name();
    if (op.size() > 2) fail(ORA_INVALID_TABLE_NAME, "invalid table name");
    expect_word("ADD");
    expect_word("BINDING");
    std::string binding = operator_binding(op, false);
    if (!at_end()) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    std::string schema = op.size() == 2 ? quote_literal(op[0]) : "current_schema()";
    return "DO " + dollar_quote(
                       "BEGIN IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_proc p JOIN "
                       "pg_catalog.pg_description d ON d.objoid = p.oid AND d.classoid = "
                       "'pg_catalog.pg_proc'::regclass AND d.objsubid = 0 WHERE p.pronamespace "
                       "= to_regnamespace(quote_ident(" +
                           schema + ")) AND p.proname = " + quote_literal(op.back()) +
                           " AND starts_with(d.description, 'oci operator ')) THEN RAISE "
                           "EXCEPTION '%', " +
                           quote_literal("ORA-29807: specified operator does not exist") +
                           "; END IF; " + binding + "; END",
                       "oci_ddl");
  }
  if (accept_word("SEQUENCE")) {
    std::string name = table_ref(take_dotted_name());
    std::string opts = sequence_options();
    return opts.empty() ? no_op(NoOp::SequenceWithoutOptions) : "ALTER SEQUENCE " + name + opts;
  }
  if (accept_word("USER")) return alter_user();
  if (accept_word("SESSION")) {
    t.kind = ExecKind::Other;
    return alter_session();
  }
  if (accept_word("SYSTEM")) {
    t.kind = ExecKind::Other;
    return alter_system();
  }
  if (accept_word("INDEXTYPE")) return alter_indextype();
  if (peek().word("VIEW") || peek().word("PROCEDURE") || peek().word("FUNCTION") ||
      peek().word("PACKAGE") || peek().word("TYPE")) {
    const size_t stmt_from = pos() - 1;  // ALTER
    std::string type = next().text;
    NameParts n = take_dotted_name();
    if (n.size() > 2) fail(ORA_NOT_PROPERLY_ENDED, "SQL command not properly ended");
    if (type == "TYPE" && (peek().word("ADD") || peek().word("DROP")))
      return alter_type_members(n, stmt_from);
    if (!accept_word("COMPILE")) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    if (type == "PACKAGE" && accept_word("BODY")) type = "PACKAGE BODY";
    while (!at_end()) next();
    // A view a column type change left INVALID compiles again; nothing
    // else needs it. A missing object is still Oracle's error.
    if (type == "VIEW")
      return "SELECT oci_sys.compile_view(" + quote_literal(n.size() == 2 ? n[0] : "") + ", " +
             quote_literal(n.back()) + ")";
    return "SELECT oci_sys.require_object(" + quote_literal(n.size() == 2 ? n[0] : "") + ", " +
           quote_literal(n.back()) + ", " + quote_literal(type) + ")";
  }
  if (accept_word("TRIGGER")) return alter_trigger(take_dotted_name());
  fail(ORA_INVALID_ALTER, "invalid ALTER command");
}

}  // namespace oci_pg
