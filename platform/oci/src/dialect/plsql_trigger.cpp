// Triggers: CREATE [OR REPLACE] TRIGGER, DROP TRIGGER, ALTER TRIGGER.
// An Oracle trigger T of owner O on table X becomes the trigger function
// "O"."TRG$T"() (PL/pgSQL, definer rights) and the server trigger "T" on X.
// In the body :NEW.c / :OLD.c are NEW."C" / OLD."C", INSERTING / UPDATING /
// DELETING test TG_OP; a BEFORE row trigger returns the (possibly changed)
// NEW row, or OLD for a delete. Trigger names are unique per schema in
// Oracle and per table on the server: DROP/ALTER find the table by name.
// REFERENCING takes only NEW AS NEW and OLD AS OLD. INSTEAD OF triggers
// (on views) are row triggers. A trigger AFTER CREATE, ALTER or DROP ON
// SCHEMA or DATABASE is a row of oci_sys.event_triggers naming its function
// (returning void), which the server's own event triggers run for each
// object such a statement made, changed or dropped, with ora_sysevent and
// ora_dict_obj_owner/_name/_type set; so also AFTER RENAME, BEFORE ALTER,
// DROP or RENAME, and BEFORE or AFTER TRUNCATE (47_event_triggers.sql).
// Not supported: UPDATING('col'), BEFORE CREATE and the other database
// events (LOGON, DDL, ...), compound triggers.
// The function's comment keeps the trigger's PL/SQL block for the
// dictionary's TRIGGER_BODY.
// Not here: the body's statements (plsql_block.cpp).
#include <algorithm>

#include "names.h"
#include "xlat.h"

namespace oci_pg {

namespace {

std::string schema_of(const NameParts &n) {
  return n.size() == 2 ? quote_literal(n[0]) : std::string("current_schema()");
}

// DO-block statements finding the table of trigger `name` in a schema into
// variable `tbl` (NULL when there is none).
std::string find_trigger_table(const NameParts &n) {
  return "SELECT t.tgrelid::regclass::text INTO tbl FROM pg_catalog.pg_trigger t JOIN "
         "pg_catalog.pg_class c "
         "ON c.oid = t.tgrelid JOIN pg_catalog.pg_namespace s ON s.oid = c.relnamespace WHERE NOT "
         "t.tgisinternal "
         "AND t.tgname = " +
         quote_literal(n.back()) + " AND s.nspname = " + schema_of(n) + " LIMIT 1;\n";
}

std::string trigger_function(const NameParts &n) {
  std::string f = quote_ident("TRG$" + n.back());
  return n.size() == 2 ? quote_ident(n[0]) + "." + f : f;
}

}  // namespace

// The trigger's PL/SQL block, from here to the statement's end, as the
// statements making its function returning `returns` (`ret` closes the
// body), and the function's comment keeping the block, which TRIGGER_BODY
// shows.
std::string Xlat::trigger_function_ddl(const NameParts &name, const std::string &returns,
                                       const std::string &ret) {
  unit_.owner = name.size() == 2 ? name[0] : "";
  unit_.anonymous = true;  // RETURN leaves the body
  size_t source_from = peek().pos;
  std::string user = plsql_block(true);
  if (!at_end()) fail_here();
  std::string body = "#variable_conflict use_column\nDECLARE\n";
  if (uses_rowcount_) body += "\"oci_rowcount\" integer := 0;\n";
  for (const std::string &d : implicit_decls_) body += d + "\n";
  body += "BEGIN\n<<oci_block>>\n" + user + ret + "\nEND";
  std::string fn = trigger_function(name);
  return "CREATE OR REPLACE FUNCTION " + fn + "() RETURNS " + returns + " LANGUAGE plpgsql" +
         definer_clause(true) + " AS " + dollar_quote(body, "oci") + ";\nCOMMENT ON FUNCTION " +
         fn + "() IS " +
         quote_literal("oci trigger source\n" + text_.substr(std::min(source_from, text_.size()))) +
         ";\n";
}

// REFERENCING NEW AS NEW / OLD AS OLD: only the names the body uses
// anyway; another correlation name is not supported.
void Xlat::referencing_clause() {
  bool any = false;
  while (peek().word("NEW") || peek().word("OLD")) {
    std::string which = next().text;
    expect_word("AS");
    if (take_name() != which) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    any = true;
  }
  if (!any) fail(ORA_PLSQL_COMPILE, "PLS-00103: Encountered the symbol when expecting NEW or OLD");
}

// Timing, events, table, row level and WHEN of a CREATE TRIGGER, then the
// body; returns the DO block that (re)creates function and trigger.
std::string Xlat::create_trigger(bool or_replace) {
  NameParts name = take_dotted_name();
  if (name.size() > 2) fail(ORA_PLSQL_COMPILE, "PLS-00103: Encountered the symbol \".\"");
  std::string timing;
  if (accept_word("BEFORE"))
    timing = "BEFORE";
  else if (accept_word("AFTER"))
    timing = "AFTER";
  else if (accept_word("INSTEAD")) {
    expect_word("OF");
    timing = "INSTEAD OF";
  } else if (accept_word("FOR") || accept_word("COMPOUND")) {
    fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  } else {
    fail(ORA_PLSQL_COMPILE, "PLS-00103: Encountered the symbol when expecting BEFORE or AFTER");
  }
  static const char *const kDdlEvents[] = {"CREATE",   "ALTER", "DROP", "RENAME",
                                           "TRUNCATE", "DDL",   nullptr};
  for (const char *const *e = kDdlEvents; *e; ++e)
    if (peek().word(*e)) return create_event_trigger(name, timing);
  std::string events;
  for (;;) {
    std::string ev = next().text;
    if (ev != "INSERT" && ev != "UPDATE" && ev != "DELETE")
      fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    if (ev == "UPDATE" && accept_word("OF")) {
      ev += " OF ";
      for (bool first = true;; first = false) {
        ev += (first ? "" : ", ") + quote_ident(take_name());
        if (!accept_op(",")) break;
      }
    }
    events += (events.empty() ? "" : " OR ") + ev;
    if (!accept_word("OR")) break;
  }
  expect_word("ON");
  if (peek().word("DATABASE") || peek().word("SCHEMA"))
    fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  NameParts table = take_dotted_name();
  if (accept_word("REFERENCING")) referencing_clause();
  // An INSTEAD OF trigger is a row trigger whether or not it says so.
  bool row = timing == "INSTEAD OF";
  if (accept_word("FOR")) {
    expect_word("EACH");
    expect_word("ROW");
    row = true;
  }
  std::string when;
  if (accept_word("WHEN")) {
    expect_op("(");
    trigger_ = true;
    when = " WHEN (" + expr() + ")";
    expect_op(")");
  }
  trigger_ = row;
  std::string ret = "RETURN NULL;";
  if (row && timing != "AFTER") ret = "IF TG_OP = 'DELETE' THEN RETURN OLD; END IF;\nRETURN NEW;";
  std::string made = trigger_function_ddl(name, "trigger", ret);
  std::string fn = trigger_function(name);
  std::string tbl = table_ref(table);
  std::string s = "DECLARE tbl text; BEGIN\n";
  if (or_replace) {
    s += find_trigger_table(name);
    s += "IF tbl IS NOT NULL THEN EXECUTE format('DROP TRIGGER %I ON %s', " +
         quote_literal(name.back()) + ", tbl); END IF;\n";
  }
  s += made;
  s += "CREATE TRIGGER " + quote_ident(name.back()) + " " + timing + " " + events + " ON " + tbl +
       (row ? " FOR EACH ROW" : " FOR EACH STATEMENT") + when + " EXECUTE FUNCTION " + fn +
       "();\nEND";
  return "DO " + dollar_quote(s, "oci_ddl");
}

// TIMING event [OR event ...] ON SCHEMA | DATABASE body, after the timing:
// the function and its row of oci_sys.event_triggers (made again by OR
// REPLACE; a trigger of a table with the name is not replaced).
std::string Xlat::create_event_trigger(const NameParts &name, const std::string &timing) {
  if (timing != "AFTER" && timing != "BEFORE") fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  std::vector<std::string> events;
  do {
    std::string ev = next().text;
    if (ev != "ALTER" && ev != "DROP" && ev != "RENAME" && ev != "TRUNCATE" &&
        (ev != "CREATE" || timing != "AFTER"))
      fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    events.push_back(ev);
  } while (accept_word("OR"));
  expect_word("ON");
  bool database = accept_word("DATABASE");
  if (!database) {
    if (peek(1).op(".")) seek(pos() + 2);  // owner.SCHEMA
    expect_word("SCHEMA");
  }
  trigger_ = false;
  std::string s = trigger_function_ddl(name, "void", "");
  std::string fn = trigger_function(name);
  std::string list;
  for (const std::string &e : events) list += (list.empty() ? "" : ", ") + quote_literal(e);
  s += "REVOKE ALL ON FUNCTION " + fn + "() FROM PUBLIC;\n";
  s += "PERFORM oci_sys.event_trigger_register(" + schema_of(name) + ", " +
       quote_literal(name.back()) + ", ARRAY[" + list + "], " + (database ? "true" : "false") +
       ", " + quote_literal(timing) + ");\n";
  return "DO " + dollar_quote("BEGIN\n" + s + "END", "oci_ddl");
}

std::string Xlat::drop_trigger(const NameParts &n) {
  std::string s = "DECLARE tbl text; BEGIN\n" + find_trigger_table(n) +
                  "IF tbl IS NULL AND oci_sys.event_trigger_unregister(" + schema_of(n) + ", " +
                  quote_literal(n.back()) + ") THEN DROP FUNCTION IF EXISTS " +
                  trigger_function(n) + "(); RETURN; END IF;\n" +
                  "IF tbl IS NULL THEN RAISE EXCEPTION '%', " +
                  quote_literal("ORA-04080: trigger '" + n.back() + "' does not exist") +
                  "; END IF;\nEXECUTE format('DROP TRIGGER %I ON %s', " + quote_literal(n.back()) +
                  ", tbl);\nDROP FUNCTION IF EXISTS " + trigger_function(n) + "();\nEND";
  return "DO " + dollar_quote(s, "oci_ddl");
}

// ALTER TRIGGER t ENABLE | DISABLE | COMPILE
std::string Xlat::alter_trigger(const NameParts &n) {
  std::string what;
  if (accept_word("ENABLE"))
    what = "ENABLE";
  else if (accept_word("DISABLE"))
    what = "DISABLE";
  else if (accept_word("COMPILE")) {
    while (!at_end()) next();
    return no_op(NoOp::Recompile);
  } else {
    fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  }
  std::string s = "DECLARE tbl text; BEGIN\n" + find_trigger_table(n) +
                  "IF tbl IS NULL THEN RAISE EXCEPTION '%', " +
                  quote_literal("ORA-04080: trigger '" + n.back() + "' does not exist") +
                  "; END IF;\nEXECUTE format('ALTER TABLE %s " + what + " TRIGGER %I', tbl, " +
                  quote_literal(n.back()) + ");\nEND";
  return "DO " + dollar_quote(s, "oci_ddl");
}

}  // namespace oci_pg
