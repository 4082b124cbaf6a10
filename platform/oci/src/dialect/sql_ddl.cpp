// DDL of tables, indexes, sequences and views; Oracle data types; TRUNCATE,
// RENAME, COMMENT, ANALYZE. Storage clauses (TABLESPACE, STORAGE, PCTFREE,
// LOGGING, LOB ... STORE AS, USING INDEX ...) are accepted and dropped.
// Oracle semantics kept by the rewrites:
//  - CREATE OR REPLACE VIEW replaces a view whose columns changed;
//  - global temporary tables are session tables (ON COMMIT as declared,
//    DELETE ROWS by default), created unqualified;
//  - an index lives in its table's schema (the owner in its name is dropped).
// Not here: users, grants, sessions (sql_admin.cpp), PL/SQL units.
#include <cstdlib>

#include "names.h"
#include "xlat.h"

namespace oci_pg {

std::string join(const std::vector<std::string> &v, const char *sep) {
  std::string s;
  for (size_t k = 0; k < v.size(); ++k) s += (k ? sep : "") + v[k];
  return s;
}

// "$oci$...$oci$" with a tag that does not occur in body.
std::string dollar_quote(const std::string &body, const char *base) {
  std::string tag = std::string("$") + base + "$";
  for (int n = 1; body.find(tag) != std::string::npos; ++n)
    tag = std::string("$") + base + std::to_string(n) + "$";
  return tag + body + tag;
}

// ---- data types

// The built-in types by name. `sql` is the column type, `plsql` a
// variable's (unconstrained); the shape says how the rest is read.
enum class TypeShape : uint8_t {
  Plain,      // no arguments
  Sized,      // optional (n[, m]), not kept
  Varchar,    // (n): sql is the type's prefix, "n)" follows; text without n
  Char,       // CHAR [VARYING] (n)
  Number,     // NUMBER [(p[, s])]
  Timestamp,  // TIMESTAMP [(p)] [WITH [LOCAL] TIME ZONE]
  Interval,   // INTERVAL YEAR|DAY [(p)] TO MONTH|SECOND [(p)]
  Long,       // LONG [RAW]
  Double,     // DOUBLE PRECISION; a name otherwise
  PlsqlOnly,  // refused outside PL/SQL
  PlsqlName,  // outside PL/SQL a user-defined type of that name
  Unsupported,
};

struct BuiltinType {
  const char *name;
  TypeShape shape;
  const char *sql, *plsql;
};

const BuiltinType kBuiltinTypes[] = {
    {"VARCHAR2", TypeShape::Varchar, "oracle.varchar2(", "oracle.varchar2"},
    {"VARCHAR", TypeShape::Varchar, "oracle.varchar2(", "oracle.varchar2"},
    {"STRING", TypeShape::Varchar, "oracle.varchar2(", "oracle.varchar2"},
    // An NVARCHAR2 variable meets NVARCHAR2 columns in CASE and NVL: plain
    // text converts to that type where VARCHAR2 does not.
    {"NVARCHAR2", TypeShape::Varchar, "oracle.nvarchar2(", "text"},
    {"CHAR", TypeShape::Char, nullptr, nullptr},
    {"NCHAR", TypeShape::Char, nullptr, nullptr},
    {"CHARACTER", TypeShape::Char, nullptr, nullptr},
    {"NUMBER", TypeShape::Number, nullptr, nullptr},
    {"NUMERIC", TypeShape::Number, nullptr, nullptr},
    {"DECIMAL", TypeShape::Number, nullptr, nullptr},
    {"DEC", TypeShape::Number, nullptr, nullptr},
    {"INTEGER", TypeShape::Plain, "numeric(38,0)", "numeric(38,0)"},
    {"INT", TypeShape::Plain, "numeric(38,0)", "numeric(38,0)"},
    {"SMALLINT", TypeShape::Plain, "numeric(38,0)", "numeric(38,0)"},
    {"PLS_INTEGER", TypeShape::PlsqlOnly, nullptr, "integer"},
    {"BINARY_INTEGER", TypeShape::PlsqlOnly, nullptr, "integer"},
    {"NATURAL", TypeShape::PlsqlOnly, nullptr, "integer"},
    {"NATURALN", TypeShape::PlsqlOnly, nullptr, "integer"},
    {"POSITIVE", TypeShape::PlsqlOnly, nullptr, "integer"},
    {"POSITIVEN", TypeShape::PlsqlOnly, nullptr, "integer"},
    {"SIGNTYPE", TypeShape::PlsqlOnly, nullptr, "integer"},
    {"SIMPLE_INTEGER", TypeShape::PlsqlOnly, nullptr, "integer"},
    {"FLOAT", TypeShape::Sized, "\"SYS\".\"FLOAT\"", "numeric"},
    {"REAL", TypeShape::Plain, "\"SYS\".\"FLOAT\"", "numeric"},
    {"DOUBLE", TypeShape::Double, "\"SYS\".\"FLOAT\"", "numeric"},
    {"BINARY_FLOAT", TypeShape::Plain, "float4", "float4"},
    {"BINARY_DOUBLE", TypeShape::Plain, "float8", "float8"},
    {"DATE", TypeShape::Plain, "oracle.date", "oracle.date"},
    {"TIMESTAMP", TypeShape::Timestamp, nullptr, nullptr},
    {"INTERVAL", TypeShape::Interval, "interval", "interval"},
    {"RAW", TypeShape::Sized, "\"SYS\".\"RAW\"", "bytea"},
    {"LONG", TypeShape::Long, nullptr, nullptr},
    {"BLOB", TypeShape::Plain, "\"SYS\".\"BLOB\"", "bytea"},
    {"CLOB", TypeShape::Plain, "\"SYS\".\"CLOB\"", "text"},
    {"NCLOB", TypeShape::Plain, "\"SYS\".\"NCLOB\"", "text"},
    {"ROWID", TypeShape::Plain, "\"SYS\".\"ROWID\"", "text"},
    {"UROWID", TypeShape::Sized, "text", "text"},
    {"BOOLEAN", TypeShape::PlsqlName, nullptr, "boolean"},
    {"SYS_REFCURSOR", TypeShape::PlsqlName, nullptr, "refcursor"},
    {"XMLTYPE", TypeShape::Plain, "xml", "xml"},
    {"BFILE", TypeShape::Unsupported, nullptr, nullptr},
    {nullptr, TypeShape::Plain, nullptr, nullptr},
};

// Type arguments "(n [BYTE|CHAR], ...)" at the cursor, when present.
void Xlat::type_args(std::vector<std::string> *out) {
  if (!accept_op("(")) return;
  for (;;) {
    if (accept_op("*"))
      out->push_back("*");
    else if (peek().kind == Tok::Number)
      out->push_back(next().text);
    else if (peek().op("-") && peek(1).kind == Tok::Number) {
      next();
      out->push_back("-" + next().text);
    } else
      fail(ORA_INVALID_DATATYPE, "invalid datatype");
    if (accept_word("BYTE") || accept_word("CHAR")) {
    }
    if (!accept_op(",")) break;
  }
  expect_op(")");
}

// The rest of built-in type t after its name (a dispatch over the shapes);
// empty when the name is a user-defined type's after all.
std::string Xlat::builtin_type(const BuiltinType &t, bool plsql) {
  std::vector<std::string> a;
  switch (t.shape) {
    case TypeShape::Plain:
      return plsql ? t.plsql : t.sql;
    case TypeShape::Sized:
      type_args(&a);
      return plsql ? t.plsql : t.sql;
    case TypeShape::Varchar:
      type_args(&a);
      return plsql || a.empty() ? t.plsql : t.sql + a[0] + ")";
    case TypeShape::Char:
      if (accept_word("VARYING")) {
        type_args(&a);
        return plsql || a.empty() ? "oracle.varchar2" : "oracle.varchar2(" + a[0] + ")";
      }
      type_args(&a);
      return "char(" + (a.empty() ? std::string("1") : a[0]) + ")";
    case TypeShape::Number:
      type_args(&a);
      if (a.empty()) return "numeric";
      return "numeric(" + (a[0] == "*" ? "38" : a[0]) + "," + (a.size() > 1 ? a[1] : "0") + ")";
    case TypeShape::Timestamp: {
      type_args(&a);
      std::string prec = a.empty() ? "" : "(" + a[0] + ")";
      if (!accept_word("WITH")) return "timestamp" + prec;
      accept_word("LOCAL");
      expect_word("TIME");
      expect_word("ZONE");
      return "timestamptz" + prec;
    }
    case TypeShape::Interval:
      // The server's interval of the same range, so that the kind is kept
      // (describe tells YEAR TO MONTH from DAY TO SECOND by it); the
      // leading field's precision is not kept.
      if (accept_word("YEAR")) {
        type_args(&a);
        expect_word("TO");
        expect_word("MONTH");
        return "interval year to month";
      }
      if (accept_word("DAY")) {
        type_args(&a);
        expect_word("TO");
        expect_word("SECOND");
        std::vector<std::string> fraction;
        type_args(&fraction);
        return "interval day to second" + (fraction.empty() ? "" : "(" + fraction[0] + ")");
      }
      return t.sql;
    case TypeShape::Long:
      if (accept_word("RAW")) return plsql ? "bytea" : "\"SYS\".\"LONG RAW\"";
      return plsql ? "text" : "\"SYS\".\"LONG\"";
    case TypeShape::Double:
      if (!accept_word("PRECISION")) return {};
      return plsql ? t.plsql : t.sql;
    case TypeShape::PlsqlOnly:
      if (!plsql) fail(ORA_INVALID_DATATYPE, "invalid datatype");
      return t.plsql;
    case TypeShape::PlsqlName:
      return plsql ? t.plsql : std::string();
    case TypeShape::Unsupported:
      fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  }
  return {};
}

// An Oracle data type at the cursor -> the server type (built-in types
// through kBuiltinTypes; in PL/SQL, variables take unconstrained types).
std::string Xlat::type_name(bool plsql) {
  const Token &t = peek();
  if (!is_name_token(t)) fail(ORA_INVALID_DATATYPE, "invalid datatype");
  if (t.kind == Tok::Word) {
    for (const BuiltinType *b = kBuiltinTypes; b->name; ++b) {
      if (t.text != b->name) continue;
      size_t save = pos();
      next();
      std::string s = builtin_type(*b, plsql);
      if (!s.empty()) return s;
      seek(save);
      break;
    }
  }
  // %TYPE, %ROWTYPE and user-defined types.
  NameParts n = take_dotted_name();
  if (plsql && accept_op("%")) {
    std::string attr = take_name();
    if (attr == "ROWTYPE") {
      const PlVar *v = n.size() == 1 ? lookup_var(n[0]) : nullptr;
      if (v && v->kind == VarKind::Cursor) return "record";
    } else if (attr != "TYPE") {
      fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    }
    std::string s;
    for (size_t k = 0; k < n.size(); ++k) s += (k ? "." : "") + quote_ident(n[k]);
    return s + "%" + attr;
  }
  if (plsql && n.size() == 1) {
    const PlVar *v = lookup_var(n[0]);
    if (v && v->kind == VarKind::Type) return v->type_sql;
  }
  // The list of an event trigger's statement text (ora_sql_txt).
  if (plsql && n.back() == "ORA_NAME_LIST_T" && (n.size() == 1 || n[0] == "SYS")) return "text[]";
  // a type of the package being translated, named bare
  if (n.size() == 1 && plsql && !unit_.package.empty() && unit_.types.count(n[0]))
    return unit_name(n[0]);
  // The public synonyms of the spatial types.
  static const char *const kMdsysTypes[] = {
      "SDO_GEOMETRY",  "SDO_POINT_TYPE", "SDO_ELEM_INFO_ARRAY", "SDO_ORDINATE_ARRAY",
      "SDO_GEORASTER", "SDO_RASTER",     "SDO_TOPO_GEOMETRY",   nullptr};
  if (n.size() == 1)
    for (const char *const *t = kMdsysTypes; *t; ++t)
      if (n[0] == *t) return "\"MDSYS\"." + quote_ident(n[0]);
  // In a package's body, a bare name may be a type its header declares.
  if (n.size() == 1 && plsql && unit_.package_body) return kPackageTypeMark + unit_name(n[0]);
  if (n.size() == 1) return quote_ident(n[0]);
  if (n.size() == 2 && (n[0] == "SYS" || n[0] == "PUBLIC") && n[1] == "XMLTYPE") return "xml";
  // P.T in PL/SQL: a type of package P, or object type T of schema P. A type
  // of the unit's own package is the former; any other the runtime settles.
  if (n.size() == 2 && plsql && n[0] != "SYS" && n[0] != "MDSYS") {
    if (n[0] == unit_.package || is_system_package(n[0])) return routine_ref(n, true);
    return kSchemaTypeMark + routine_ref(n, true);
  }
  if (n.size() == 2) return quote_ident(n[0]) + "." + quote_ident(n[1]);
  return quote_ident(n[0]) + "." + quote_ident(n[1] + "." + n[2]);
}

// ---- storage clauses

namespace {

void skip_parens(Xlat &x) {
  if (x.peek().op("(")) x.seek(x.matching_paren(x.pos()) + 1);
}

void skip_number(Xlat &x) {
  if (x.peek().kind == Tok::Number) {
    x.next();
    if (x.peek().kind == Tok::Word && x.peek().text.size() == 1) x.next();  // 40K
  }
}

// The skippers of one attribute each, the cursor on its first word; false
// (nothing consumed) where the words after it make it no attribute.

bool skip_flag(Xlat &x) {
  x.next();
  return true;
}

bool skip_numeric(Xlat &x) {
  x.next();
  skip_number(x);
  return true;
}

bool skip_tablespace(Xlat &x) {
  x.next();
  x.take_name();
  return true;
}

bool skip_parenthesized(Xlat &x) {
  x.next();
  skip_parens(x);
  return true;
}

bool skip_compress(Xlat &x) {
  x.next();
  if (x.accept_word("FOR")) {
    while (x.peek().kind == Tok::Word && !is_reserved(x.peek().text) &&
           !x.peek().word("TABLESPACE"))
      x.next();
  } else if (!x.accept_word("BASIC")) {
    skip_number(x);
  }
  return true;
}

bool skip_parallel(Xlat &x) {
  x.next();
  skip_number(x);
  skip_parens(x);
  return true;
}

// ENABLE | DISABLE ROW MOVEMENT
bool skip_row_movement(Xlat &x) {
  if (!x.peek(1).word("ROW")) return false;
  x.seek(x.pos() + 3);
  return true;
}

// SEGMENT CREATION IMMEDIATE | DEFERRED
bool skip_segment_creation(Xlat &x) {
  if (!x.peek(1).word("CREATION")) return false;
  x.seek(x.pos() + 3);
  return true;
}

bool skip_organization(Xlat &x) {
  x.next();
  if (x.accept_word("INDEX")) {
    x.index_organized_ = true;
    x.skip_physical_attributes();
    if (x.accept_word("INCLUDING")) x.take_name();
    if (x.accept_word("OVERFLOW")) x.skip_physical_attributes();
  } else {
    x.expect_word("HEAP");
  }
  return true;
}

bool skip_compute_statistics(Xlat &x) {
  if (!x.peek(1).word("STATISTICS")) return false;
  x.seek(x.pos() + 2);
  return true;
}

// LOB (columns) STORE AS [SECUREFILE | BASICFILE] [segment] [(attributes)]
bool skip_lob_storage(Xlat &x) {
  if (!x.peek(1).op("(")) return false;
  x.next();
  x.expect_op("(");
  do {
    x.check_storage_column(x.take_dotted_name().front());
  } while (x.accept_op(","));
  x.expect_op(")");
  x.expect_word("STORE");
  x.expect_word("AS");
  x.accept_word("SECUREFILE");
  x.accept_word("BASICFILE");
  if (x.is_name_token(x.peek()) && !x.peek().op("(") && !x.peek().word("TABLESPACE")) x.take_name();
  skip_parens(x);
  return true;
}

// VARRAY c.attribute STORE AS [SECUREFILE | BASICFILE] LOB [segment]
// [(attributes)]: a collection attribute is an array of the server's, stored
// with its row.
bool skip_varray_storage(Xlat &x) {
  if (!x.is_name_token(x.peek(1))) return false;
  x.next();
  x.check_storage_column(x.take_dotted_name().front());
  x.expect_word("STORE");
  x.expect_word("AS");
  x.accept_word("SECUREFILE");
  x.accept_word("BASICFILE");
  x.expect_word("LOB");
  if (x.is_name_token(x.peek()) && !x.peek().word("TABLESPACE")) x.take_name();
  skip_parens(x);
  return true;
}

// XMLTYPE [COLUMN] c STORE AS [SECUREFILE | BASICFILE] BINARY XML | CLOB |
// OBJECT RELATIONAL [(lob attributes)]: every XMLType column is the
// server's xml type, whatever its storage.
bool skip_xmltype_storage(Xlat &x) {
  if (!x.peek(1).word("COLUMN") && !x.is_name_token(x.peek(1))) return false;
  x.next();
  x.accept_word("COLUMN");
  x.check_storage_column(x.take_name());
  x.expect_word("STORE");
  x.expect_word("AS");
  if (!x.accept_word("SECUREFILE")) x.accept_word("BASICFILE");
  if (x.accept_word("BINARY")) {
    x.expect_word("XML");
  } else if (x.accept_word("OBJECT")) {
    x.expect_word("RELATIONAL");
  } else {
    x.expect_word("CLOB");
  }
  skip_parens(x);
  return true;
}

bool unimplemented_attribute(Xlat &x) { x.fail(ORA_UNIMPLEMENTED, "unimplemented feature"); }

// One row per physical/storage attribute word and its skipper.
struct AttributeWord {
  const char *word;
  bool (*skip)(Xlat &);
};

const AttributeWord kAttributeWords[] = {{"LOGGING", skip_flag},
                                         {"NOLOGGING", skip_flag},
                                         {"NOCOMPRESS", skip_flag},
                                         {"CACHE", skip_flag},
                                         {"NOCACHE", skip_flag},
                                         {"NOPARALLEL", skip_flag},
                                         {"MONITORING", skip_flag},
                                         {"NOMONITORING", skip_flag},
                                         {"ROWDEPENDENCIES", skip_flag},
                                         {"NOROWDEPENDENCIES", skip_flag},
                                         {"NOSORT", skip_flag},
                                         {"REVERSE", skip_flag},
                                         {"NOREVERSE", skip_flag},
                                         {"ONLINE", skip_flag},
                                         {"VISIBLE", skip_flag},
                                         {"INVISIBLE", skip_flag},
                                         {"NOVALIDATE", skip_flag},
                                         {"PCTFREE", skip_numeric},
                                         {"PCTUSED", skip_numeric},
                                         {"INITRANS", skip_numeric},
                                         {"MAXTRANS", skip_numeric},
                                         {"PCTTHRESHOLD", skip_numeric},
                                         {"FREELISTS", skip_numeric},
                                         {"PCTVERSION", skip_numeric},
                                         {"CHUNK", skip_numeric},
                                         {"TABLESPACE", skip_tablespace},
                                         {"STORAGE", skip_parenthesized},
                                         {"RESULT_CACHE", skip_parenthesized},
                                         {"COMPRESS", skip_compress},
                                         {"PARALLEL", skip_parallel},
                                         {"ENABLE", skip_row_movement},
                                         {"DISABLE", skip_row_movement},
                                         {"SEGMENT", skip_segment_creation},
                                         {"ORGANIZATION", skip_organization},
                                         {"COMPUTE", skip_compute_statistics},
                                         {"LOB", skip_lob_storage},
                                         {"VARRAY", skip_varray_storage},
                                         {"XMLTYPE", skip_xmltype_storage},
                                         {"PARTITION", unimplemented_attribute},
                                         {"SUBPARTITION", unimplemented_attribute},
                                         {"CLUSTER", unimplemented_attribute},
                                         {nullptr, nullptr}};

}  // namespace

// A storage clause of CREATE TABLE names one of the table's columns (or
// an attribute of one): any other name is ORA-00904, as the server's
// Oracle would answer. Other statements' clauses are not checked here.
void Xlat::check_storage_column(const std::string &name) {
  if (!storage_columns_known_) return;
  for (const std::string &column : storage_columns_)
    if (column == name) return;
  fail(ORA_INVALID_IDENTIFIER, "\"" + name + "\": invalid identifier");
}

// Skips one physical/storage attribute; false when the next token is none.
bool Xlat::skip_physical_attribute() {
  const Token &t = peek();
  if (t.kind != Tok::Word) return false;
  for (const AttributeWord *r = kAttributeWords; r->word; ++r)
    if (t.text == r->word) return r->skip(*this);
  return false;
}

std::string Xlat::skip_physical_attributes() {
  while (skip_physical_attribute()) {
  }
  return {};
}

// ---- constraints and columns

// Constraint state words after a constraint; returns the server's part.
std::string Xlat::constraint_state(ConstraintState *st) {
  std::string s;
  for (;;) {
    if (accept_word("ENABLE") || accept_word("VALIDATE") || accept_word("RELY") ||
        accept_word("NORELY")) {
      continue;
    }
    if (accept_word("NOVALIDATE")) {
      st->novalidate = true;
      continue;
    }
    if (accept_word("DISABLE")) {
      st->disabled = true;
      continue;
    }
    if (accept_word("USING")) {
      expect_word("INDEX");
      if (peek().op("("))
        seek(matching_paren(pos()) + 1);
      else if (is_name_token(peek()) && !skip_physical_attribute() && !is_reserved(peek().text) &&
               !peek().word("ENABLE") && !peek().word("DISABLE"))
        take_dotted_name();
      skip_physical_attributes();
      continue;
    }
    if (peek().word("NOT") && peek(1).word("DEFERRABLE")) {
      seek(pos() + 2);
      s += " NOT DEFERRABLE";
      continue;
    }
    if (accept_word("DEFERRABLE")) {
      s += " DEFERRABLE";
      continue;
    }
    if (accept_word("INITIALLY")) {
      s += " INITIALLY " + next().text;
      continue;
    }
    if (accept_word("EXCEPTIONS")) {
      expect_word("INTO");
      st->exceptions = table_ref(take_dotted_name());
      continue;
    }
    return s;
  }
}

std::string Xlat::column_list_in_parens() {
  expect_op("(");
  std::vector<std::string> cols;
  do cols.push_back(quote_ident(take_name()));
  while (accept_op(","));
  expect_op(")");
  return "(" + join(cols, ", ") + ")";
}

std::string Xlat::references_clause() {
  expect_word("REFERENCES");
  std::string s = " REFERENCES " + table_ref(take_dotted_name());
  if (peek().op("(")) s += " " + column_list_in_parens();
  if (accept_word("ON")) {
    expect_word("DELETE");
    if (accept_word("CASCADE"))
      s += " ON DELETE CASCADE";
    else {
      expect_word("SET");
      expect_word("NULL");
      s += " ON DELETE SET NULL";
    }
  }
  return s;
}

// A constraint body after [CONSTRAINT name]: PRIMARY KEY (..), UNIQUE (..),
// FOREIGN KEY (..) REFERENCES .., CHECK (..). "" for a disabled one; with
// st, the state words are left to the caller (st filled, text without them).
std::string Xlat::table_constraint(const std::string &name, ConstraintState *st) {
  std::string s = name.empty() ? "" : "CONSTRAINT " + quote_ident(name) + " ";
  bool is_check = false;
  if (accept_word("PRIMARY")) {
    expect_word("KEY");
    key_columns_.push_back(column_list_in_parens());
    s += "PRIMARY KEY " + key_columns_.back();
  } else if (accept_word("UNIQUE")) {
    key_columns_.push_back(column_list_in_parens());
    s += "UNIQUE " + key_columns_.back();
  } else if (accept_word("FOREIGN")) {
    expect_word("KEY");
    std::string cols = column_list_in_parens();  // parsed before the REFERENCES clause
    s += "FOREIGN KEY " + cols + references_clause();
  } else if (accept_word("CHECK")) {
    expect_op("(");
    size_t from = pos();
    s += "CHECK (" + expr() + ")";
    last_check_ = source_of(from, pos());
    is_check = true;
    expect_op(")");
  } else {
    fail(ORA_INVALID_DATATYPE, "invalid datatype");
  }
  ConstraintState own;
  std::string state = constraint_state(st ? st : &own);
  if (st) return s + state;
  if (!own.disabled && is_check) kept_checks_.push_back(last_check_);
  if (!own.disabled) return s + state;
  disabled_constraints_.emplace_back(
      name, name.empty() ? s : s.substr(("CONSTRAINT " + quote_ident(name) + " ").size()));
  return {};
}

bool Xlat::at_table_constraint() const {
  return peek().word("CONSTRAINT") || peek().word("PRIMARY") || peek().word("FOREIGN") ||
         (peek().word("UNIQUE") && peek(1).op("(")) || (peek().word("CHECK") && peek(1).op("("));
}

// name type [DEFAULT e] [inline constraints]; with_type=false for a CTAS
// column list. modify=true gives ALTER COLUMN actions instead.
std::string Xlat::column_definition(bool with_type) {
  std::string name = take_name();
  std::string s = quote_ident(name);
  if (!with_type || peek().op(",") || peek().op(")")) return s;
  keep_column_form(name, pos());
  s += " " + type_name(false);
  accept_word("SORT");
  if (accept_word("DEFAULT")) {
    size_t from = pos();
    s += " DEFAULT " + expr();
    kept_defaults_.emplace_back(name, source_of(from, pos()));
  }
  // A virtual column: computed on write, which a reader cannot tell apart.
  if (peek().word("GENERATED") || (peek().word("AS") && peek(1).op("("))) {
    if (accept_word("GENERATED")) expect_word("ALWAYS");
    expect_word("AS");
    expect_op("(");
    s += " GENERATED ALWAYS AS (" + expr() + ") STORED";
    expect_op(")");
    accept_word("VIRTUAL");
  }
  for (;;) {
    std::string cname;
    if (accept_word("CONSTRAINT")) cname = take_name();
    std::string c;
    if (peek().word("NOT") && peek(1).word("NULL")) {
      seek(pos() + 2);
      c = "NOT NULL";
    } else if (accept_word("NULL")) {
      c = "NULL";
    } else if (accept_word("UNIQUE")) {
      c = "UNIQUE";
    } else if (accept_word("PRIMARY")) {
      expect_word("KEY");
      c = "PRIMARY KEY";
    } else if (peek().word("REFERENCES")) {
      c = references_clause().substr(1);
    } else if (accept_word("CHECK")) {
      expect_op("(");
      size_t from = pos();
      c = "CHECK (" + expr() + ")";
      last_check_ = source_of(from, pos());
      expect_op(")");
    } else if (!cname.empty()) {
      fail(ORA_INVALID_DATATYPE, "invalid datatype");
    } else {
      break;
    }
    if (c == "UNIQUE" || c == "PRIMARY KEY") key_columns_.push_back("(" + quote_ident(name) + ")");
    ConstraintState st;
    const bool is_check = c.rfind("CHECK (", 0) == 0;
    c += constraint_state(&st);
    if (is_check && !st.disabled) kept_checks_.push_back(last_check_);
    if (st.disabled && c != "NOT NULL" && c != "NULL") {
      // Kept as the table constraint it stands for, recorded disabled.
      std::string def = c.rfind("PRIMARY KEY", 0) == 0 || c.rfind("UNIQUE", 0) == 0
                            ? c + " (" + quote_ident(name) + ")"
                        : c.rfind("REFERENCES", 0) == 0
                            ? "FOREIGN KEY (" + quote_ident(name) + ") " + c
                            : c;
      disabled_constraints_.emplace_back(cname, def);
    }
    if (!st.disabled)
      s += (cname.empty() || c == "NULL" ? " " : " CONSTRAINT " + quote_ident(cname) + " ") + c;
  }
  return s;
}

// ---- CREATE TABLE / INDEX / SEQUENCE / VIEW

std::string Xlat::create_table(bool temporary) {
  index_organized_ = false;
  NameParts n = take_dotted_name();
  std::string s = temporary ? "CREATE TEMPORARY TABLE " + quote_ident(n.back())
                            : "CREATE TABLE " + table_ref(n);
  scopes_.emplace_back();
  scopes_.back().keys.push_back(n.back());
  key_columns_.clear();
  storage_columns_.clear();
  storage_columns_known_ = false;
  bool has_types = true;
  // An object table: OF type, then its constraints.
  const bool of_type = !temporary && accept_word("OF");
  if (of_type) s += " OF " + type_name(false);
  if (accept_op("(")) {
    std::vector<std::string> items;
    // A CTAS column list has bare names.
    has_types = !(is_name_token(peek()) && (peek(1).op(",") || peek(1).op(")")));
    do {
      if (at_table_constraint()) {
        std::string cname;
        if (accept_word("CONSTRAINT")) cname = take_name();
        std::string c = table_constraint(cname);
        if (!c.empty()) items.push_back(c);
      } else {
        if (is_name_token(peek())) storage_columns_.push_back(peek().text);
        items.push_back(column_definition(has_types));
      }
    } while (accept_op(","));
    expect_op(")");
    s += " (" + join(items, ", ") + ")";
    storage_columns_known_ = !of_type;  // an object table's columns are its type's
  }
  // The server would quietly make one key of two on the same columns.
  for (size_t k = 0; k < key_columns_.size(); ++k)
    for (size_t j = 0; j < k; ++j)
      if (key_columns_[j] == key_columns_[k])
        fail(ORA_UNIQUE_KEY_EXISTS, "such unique or primary key already exists in the table");
  std::string on_commit = temporary ? " ON COMMIT DELETE ROWS" : "";
  std::string as;
  for (;;) {
    if (accept_word("ON")) {
      expect_word("COMMIT");
      std::string what = next().text;
      expect_word("ROWS");
      if (!temporary) fail(ORA_INVALID_OPTION, "missing or invalid option");
      on_commit = " ON COMMIT " + std::string(what == "PRESERVE" ? "PRESERVE" : "DELETE") + " ROWS";
    } else if (accept_word("AS")) {
      copied_query_ = query(false);
      as = " AS " + copied_query_;
      break;
    } else if (!skip_physical_attribute()) {
      break;
    }
  }
  storage_columns_known_ = false;
  scopes_.pop_back();
  s += on_commit + as;
  if (temporary) {
    // Oracle keeps the definition: each session of the owner makes its own
    // table from it (57_temp_tables.sql).
    return "DO " +
           dollar_quote(
               "BEGIN EXECUTE " + quote_literal(s) + "; PERFORM oci_sys.keep_temporary_table(" +
                   quote_literal(quote_ident(n.back())) + "::regclass, " +
                   (n.size() == 2 ? quote_literal(n[0]) : std::string("current_schema()")) + ", " +
                   quote_literal(on_commit.find("PRESERVE") != std::string::npos ? "PRESERVE"
                                                                                 : "DELETE") +
                   "); END",
               "oci_ddl");
  }
  if (disabled_constraints_.empty() && !index_organized_)
    return keep_dictionary_texts(s, table_ref(n));
  // Constraints declared DISABLE: the table, then each recorded disabled.
  // An index-organized table is an ordinary table with its primary key,
  // listed so that the dictionary reports it as IOT (58_iot.sql).
  std::string table = temporary ? quote_ident(n.back()) : table_ref(n);
  ConstraintState off;
  off.disabled = true;
  std::string body = "BEGIN EXECUTE " + quote_literal(s) + "; ";
  for (const auto &[name, def] : disabled_constraints_)
    body += "PERFORM " + add_constraint_call(table, name, def, off) + "; ";
  if (index_organized_)
    body += "INSERT INTO oci_sys.iot_relations VALUES (" + quote_literal(table) + "::regclass, " +
            quote_literal(n.back()) + ") ON CONFLICT (relid) DO UPDATE SET name = EXCLUDED.name; ";
  return keep_dictionary_texts("DO " + dollar_quote(body + "END", "oci_ddl"),
                               temporary ? std::string() : table);
}

// A column declared RAW(n), NCHAR(n) or INTERVAL DAY(n) / YEAR(n) at token
// `at`: the server keeps neither the length of a RAW, the national form of
// a CHAR nor an interval's leading precision, which describe, the
// dictionary and values as text report (kept as the column's form).
void Xlat::keep_column_form(const std::string &column, size_t at) {
  const Token &t = toks_[at];
  if (t.word("RAW") && toks_[at + 1].op("(") && toks_[at + 2].kind == Tok::Number)
    kept_forms_.emplace_back(column, "R" + toks_[at + 2].text);
  else if (t.word("NCHAR"))
    kept_forms_.emplace_back(column, "N");
  else if (t.word("INTERVAL") && (toks_[at + 1].word("DAY") || toks_[at + 1].word("YEAR")) &&
           toks_[at + 2].op("(") && toks_[at + 3].kind == Tok::Number && toks_[at + 3].text != "2")
    kept_forms_.emplace_back(column, "I" + toks_[at + 3].text);
}

// The statement `sql` on `table` followed by the keeping of the Oracle
// texts of the defaults and checks it declared (oci_sys.keep_texts,
// 61_dict_tables.sql), so that the dictionary gives them back as written.
// A temporary table (empty `table`) keeps none.
std::string Xlat::keep_dictionary_texts(const std::string &sql, const std::string &table) {
  if (table.empty() || (kept_defaults_.empty() && kept_checks_.empty() && kept_forms_.empty()))
    return sql;
  auto array = [](const std::vector<std::string> &v) {
    std::string a = "ARRAY[";
    for (size_t k = 0; k < v.size(); ++k) a += (k ? ", " : "") + quote_literal(v[k]);
    return a + "]::text[]";
  };
  std::vector<std::string> columns, defaults, form_columns, forms;
  for (const auto &[column, text] : kept_defaults_) {
    columns.push_back(column);
    defaults.push_back(text);
  }
  for (const auto &[column, form] : kept_forms_) {
    form_columns.push_back(column);
    forms.push_back(form);
  }
  std::string body = "BEGIN EXECUTE " + quote_literal(sql) + "; PERFORM oci_sys.keep_texts(" +
                     quote_literal(table) + "::regclass, " + array(columns) + ", " +
                     array(defaults) + ", " + array(kept_checks_) + ", " + array(form_columns) +
                     ", " + array(forms) + "); END";
  return "DO " + dollar_quote(body, "oci_txt");
}

// CREATE [UNIQUE] INDEX: the server's own statement, run by
// oci_sys.create_index (63_dict_indexes.sql), which refuses a key another
// index of the table already has (ORA-01408) and lets a holder of CREATE
// ANY INDEX index another user's table when the key is plain columns
// (`columns`, with their DESC flags).
std::string Xlat::create_index(bool unique) {
  NameParts iname = take_dotted_name();
  expect_word("ON");
  NameParts tname = take_dotted_name();
  scopes_.emplace_back();
  scopes_.back().keys.push_back(tname.back());
  if (is_name_token(peek()) && !peek().op("("))
    scopes_.back().keys.push_back(take_name());  // alias
  expect_op("(");
  std::vector<std::string> elems, columns, descending;
  bool plain_columns = true;
  std::string column;  // the key when it is one bare column
  do {
    size_t from = pos();
    // column.attribute of an object column: the attribute of the value.
    if (is_name_token(peek()) && peek(1).op(".") && is_name_token(peek(2)) &&
        !in_query_scope(peek().text)) {
      size_t end = from;
      while (is_name_token(toks_[end]) && toks_[end + 1].op(".") && is_name_token(toks_[end + 2]))
        end += 2;
      const Token &after = toks_[end + 1];
      if (after.op(",") || after.op(")") || after.word("ASC") || after.word("DESC")) {
        NameParts n = take_dotted_name();
        std::string e = quote_ident(n[0]);
        for (size_t k = 1; k < n.size(); ++k) e = "(" + e + ")." + quote_ident(n[k]);
        e = "(" + e + ")";
        if (peek().word("ASC") || peek().word("DESC")) e += " " + next().text;
        column.clear();
        plain_columns = false;
        elems.push_back(e);
        continue;
      }
    }
    Val v = or_expr();
    std::string e = finish(v);
    bool bare = v.is_name && pos() - from == 1;
    if (!bare) e = "(" + e + ")";
    column = bare && elems.empty() ? name_of(toks_[from]) : std::string();
    plain_columns = plain_columns && bare;
    if (bare) columns.push_back(quote_literal(name_of(toks_[from])));
    const bool desc = peek().word("DESC");
    descending.push_back(desc ? "true" : "false");
    if (peek().word("ASC") || peek().word("DESC")) e += " " + next().text;
    elems.push_back(e);
  } while (accept_op(","));
  expect_op(")");
  scopes_.pop_back();
  for (;;) {
    if (accept_word("INDEXTYPE"))
      return domain_index(unique, iname, tname, elems.size() == 1 ? column : std::string());
    if (accept_word("LOCAL") || accept_word("GLOBAL"))
      fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    if (!skip_physical_attribute()) break;
  }
  const std::string table = table_ref(tname);
  const std::string create = std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " +
                             quote_ident(iname.back()) + " ON " + table + " (" + join(elems, ", ") +
                             ")";
  const std::string keys = plain_columns ? "ARRAY[" + join(columns, ", ") + "]::text[], ARRAY[" +
                                               join(descending, ", ") + "]::boolean[]"
                                         : std::string("NULL, NULL");
  return "SELECT oci_sys.create_index(" + quote_literal(iname.back()) + ", " +
         quote_literal(table) + ", " + dollar_quote(create, "oci_ix") + ", " +
         (unique ? "true" : "false") + ", " + keys + ")";
}

// INDEXTYPE IS MDSYS.SPATIAL_INDEX [PARAMETERS('...')] on one column: the
// server's spatial index of SDO_GEOMETRY values (81_sdo_index.sql), built
// in the table's schema; INDEXTYPE IS [schema.]ST_SPATIAL_INDEX the one of
// ST_GEOMETRY values (83_st_index.sql), whose catalogue is that of the
// schema owning the column's type. Other index types are not supported.
std::string Xlat::domain_index(bool unique, const NameParts &index, const NameParts &table,
                               const std::string &column) {
  expect_word("IS");
  NameParts type = take_dotted_name();
  if (type.size() == 2 && type[0] == "CTXSYS" && type[1] == "CONTEXT")
    return text_index(unique, index, table, column);
  if (type.size() == 2 && type[0] == "XDB" && type[1] == "XMLINDEX")
    return xml_index(unique, index, table, column);
  bool spatial = type.back() == "SPATIAL_INDEX" && (type.size() == 1 || type[0] == "MDSYS");
  bool st_spatial = type.back() == "ST_SPATIAL_INDEX";
  if ((!spatial && !st_spatial) || type.size() > 2)
    fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  if (unique) fail(ORA_NO_UNIQUE_DOMAIN_INDEX, "indextype does not support unique indexes");
  if (column.empty())
    fail(ORA_DOMAIN_INDEX_COLUMNS, "cannot build a domain index on more than one column");
  if (index.size() > 2) fail(ORA_INVALID_INDEX_NAME, "invalid index name");
  std::string params = "NULL";
  if (accept_word("PARAMETERS")) {
    expect_op("(");
    if (peek().kind != Tok::String) fail(ORA_STRING_LITERAL_REQUIRED, "string literal required");
    params = quote_literal(next().text);
    expect_op(")");
  }
  accept_word("NOPARALLEL");
  if (!at_end()) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  const char *create = st_spatial ? "oci_sys.st_index_create(" : "oci_sys.sdo_index_create(";
  return "DO " + dollar_quote(std::string("BEGIN PERFORM ") + create + quote_literal(index.back()) +
                                  ", " + quote_literal(table_ref(table)) + ", " +
                                  quote_literal(column) + ", " + params + "); END",
                              "oci_ddl");
}

// INDEXTYPE IS CTXSYS.CONTEXT [PARAMETERS('...')] on one column: a word
// index of the column, what CONTAINS reads (82_ctxsys.sql), kept current by
// the server at every write and recorded as a CTXSYS.CONTEXT domain index
// for the dictionary; the parameters (storage and lexer preferences) are
// recorded and have no other use here.
std::string Xlat::text_index(bool unique, const NameParts &index, const NameParts &table,
                             const std::string &column) {
  if (unique || column.empty())
    fail(ORA_DOMAIN_INDEX_CREATE, "error occurred in the execution of ODCIINDEXCREATE routine");
  if (index.size() > 2) fail(ORA_INVALID_INDEX_NAME, "invalid index name");
  std::string params = "NULL";
  if (accept_word("PARAMETERS")) {
    expect_op("(");
    if (peek().kind != Tok::String) fail(ORA_STRING_LITERAL_REQUIRED, "string literal required");
    params = quote_literal(next().text);
    expect_op(")");
  }
  return "DO " +
         dollar_quote("BEGIN PERFORM oci_sys.text_index_create(" + quote_literal(index.back()) +
                          ", " + quote_literal(table_ref(table)) + ", " + quote_literal(column) +
                          ", " + params + "); END",
                      "oci_ddl");
}

// INDEXTYPE IS XDB.XMLINDEX [PARAMETERS('...')] on one XMLType column: a
// word index of its documents (83_xmldb.sql), recorded as an XMLIndex for
// USER_XML_INDEXES; the parameters (path subsetting, path tables) have no
// use here.
std::string Xlat::xml_index(bool unique, const NameParts &index, const NameParts &table,
                            const std::string &column) {
  if (unique) fail(ORA_NO_UNIQUE_DOMAIN_INDEX, "indextype does not support unique indexes");
  if (column.empty())
    fail(ORA_DOMAIN_INDEX_COLUMNS, "cannot build a domain index on more than one column");
  if (index.size() > 2) fail(ORA_INVALID_INDEX_NAME, "invalid index name");
  if (accept_word("PARAMETERS")) {
    expect_op("(");
    if (peek().kind != Tok::String) fail(ORA_STRING_LITERAL_REQUIRED, "string literal required");
    next();
    expect_op(")");
  }
  if (!at_end()) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  return "DO " +
         dollar_quote("BEGIN PERFORM oci_sys.xml_index_create(" + quote_literal(index.back()) +
                          ", " + quote_literal(table_ref(table)) + ", " + quote_literal(column) +
                          "); END",
                      "oci_ddl");
}

// CREATE OPERATOR op BINDING (types) RETURN type USING function [, (types)
// RETURN type USING function]...: SQL calls an operator as it calls a
// function, so each binding becomes a server function named as the
// operator, over the binding's argument types, that calls the binding's
// function. A function named without its schema (a two-part name is a
// package member) is looked up in the schemas of the session that creates
// the operator.
std::string Xlat::create_operator(bool or_replace) {
  NameParts op = take_dotted_name();
  if (op.size() > 2) fail(ORA_INVALID_TABLE_NAME, "invalid table name");
  expect_word("BINDING");
  std::string body = "BEGIN ";
  do body += operator_binding(op, or_replace) + "; ";
  while (accept_op(","));
  if (!at_end()) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  return "DO " + dollar_quote(body + "END", "oci_ddl");
}

// CREATE [OR REPLACE] LIBRARY [owner.]name AS|IS 'file' [AGENT 'db link']:
// the catalogue entry of 99_libraries.sql (the server loads nothing).
std::string Xlat::create_library(bool or_replace) {
  NameParts n = take_dotted_name();
  if (n.size() > 2) fail(ORA_INVALID_TABLE_NAME, "invalid table name");
  if (!accept_word("AS")) expect_word("IS");
  if (peek().kind != Tok::String)
    fail(ORA_UNTERMINATED_STRING, "quoted string not properly terminated");
  std::string file = next().text;
  if (accept_word("AGENT")) {
    if (peek().kind != Tok::String)
      fail(ORA_UNTERMINATED_STRING, "quoted string not properly terminated");
    next();
  }
  if (!at_end()) fail(ORA_NOT_PROPERLY_ENDED, "SQL command not properly ended");
  return "SELECT oci_sys.library_create(" +
         (n.size() == 2 ? quote_literal(n[0]) : std::string("NULL")) + ", " +
         quote_literal(n.back()) + ", " + quote_literal(file) + ", " +
         (or_replace ? "true" : "false") + ")";
}

// One binding "(types) RETURN type USING function" of operator op.
std::string Xlat::operator_binding(const NameParts &op, bool or_replace) {
  // A dotted type is a schema's object type, else a built-in one.
  auto binding_type = [this]() { return type_name(!peek(1).op(".")); };
  expect_op("(");
  std::vector<std::string> args;
  do args.push_back(binding_type());
  while (accept_op(","));
  expect_op(")");
  expect_word("RETURN");
  std::string result = binding_type();
  expect_word("USING");
  NameParts fn = take_dotted_name();
  // Without its schema the function is found where the operator is made.
  bool local = fn.size() < 3;
  std::string impl = fn.size() == 2 ? quote_ident(fn[0] + "." + fn[1]) : routine_ref(fn, false);
  std::string call;
  for (size_t k = 0; k < args.size(); ++k) call += (k ? ", $" : "$") + std::to_string(k + 1);
  std::string signature = table_ref(op) + "(" + join(args, ", ") + ")";
  // The comment marks the function as an operator's binding and names the
  // binding's function for the dictionary (USER_OPBINDINGS).
  std::string named;
  for (const std::string &part : fn) named += (named.empty() ? "" : ".") + part;
  return std::string(or_replace ? "CREATE OR REPLACE FUNCTION " : "CREATE FUNCTION ") + signature +
         " RETURNS " + result + " LANGUAGE sql STABLE" +
         (local ? " SET search_path FROM CURRENT" : "") + " AS " +
         dollar_quote("SELECT " + impl + "(" + call + ")", "oci_op") + "; COMMENT ON FUNCTION " +
         signature + " IS " + quote_literal("oci operator " + named);
}

// Sequence options shared by CREATE and ALTER SEQUENCE.
std::string Xlat::sequence_options() {
  std::string s;
  auto number = [&]() {
    std::string v;
    if (accept_op("-"))
      v = "-";
    else
      accept_op("+");
    if (peek().kind != Tok::Number) fail(ORA_INVALID_NUMBER, "invalid number");
    return v + next().text;
  };
  // Beyond the server's 64-bit range: no limit.
  auto too_big = [](const std::string &v) {
    std::string d = v[0] == '-' ? v.substr(1) : v;
    return d.size() > 19 || (d.size() == 19 && d > "9223372036854775807");
  };
  for (;;) {
    if (accept_word("START")) {
      expect_word("WITH");
      s += " START WITH " + number();
    } else if (accept_word("INCREMENT")) {
      expect_word("BY");
      s += " INCREMENT BY " + number();
    } else if (accept_word("MINVALUE")) {
      std::string v = number();
      s += too_big(v) ? " NO MINVALUE" : " MINVALUE " + v;
    } else if (accept_word("MAXVALUE")) {
      std::string v = number();
      s += too_big(v) ? " NO MAXVALUE" : " MAXVALUE " + v;
    } else if (accept_word("NOMINVALUE")) {
      s += " NO MINVALUE";
    } else if (accept_word("NOMAXVALUE")) {
      s += " NO MAXVALUE";
    } else if (accept_word("CACHE")) {
      s += " CACHE " + number();
    } else if (accept_word("NOCACHE")) {
      s += " CACHE 1";
    } else if (accept_word("CYCLE")) {
      s += " CYCLE";
    } else if (accept_word("NOCYCLE")) {
      s += " NO CYCLE";
    } else if (accept_word("ORDER") || accept_word("NOORDER") || accept_word("KEEP") ||
               accept_word("NOKEEP")) {
    } else {
      return s;
    }
  }
}

// The one "*" or "name.*" of the select list of the query in tokens
// [from, to) (a plain SELECT): its token, the name and dot before it as
// written ("" for "*"), and the number of list items before and after it.
// at 0 when there is none or more than one.
Xlat::SelectStar Xlat::select_star(size_t from, size_t to) const {
  SelectStar none, star;
  if (from >= to || !toks_[from].word("SELECT")) return none;
  size_t k = from + 1;
  if (toks_[k].word("DISTINCT") || toks_[k].word("UNIQUE") || toks_[k].word("ALL")) ++k;
  int depth = 0, stars = 0;
  size_t items = 0, item_at = k;
  for (; k < to; ++k) {
    const Token &t = toks_[k];
    if (t.op("(")) ++depth;
    if (t.op(")")) --depth;
    if (depth != 0) continue;
    const bool ends = t.op(",") || t.word("FROM");
    if (!ends) continue;
    // The item [item_at, k): "*", or a name, ".", "*".
    const size_t n = k - item_at;
    const bool bare = n == 1 && toks_[item_at].op("*");
    const bool named = n == 3 &&
                       (toks_[item_at].kind == Tok::Word || toks_[item_at].kind == Tok::QIdent) &&
                       toks_[item_at + 1].op(".") && toks_[item_at + 2].op("*");
    if (bare || named) {
      ++stars;
      star.at = k - 1;
      star.before = int(items);
      star.prefix = named ? source_of(item_at, item_at + 1) + "." : std::string();
    } else if (stars > 0) {
      ++star.after;
    }
    ++items;
    item_at = k + 1;
    if (t.word("FROM")) break;
  }
  return stars == 1 && k < to ? star : none;
}

std::string Xlat::create_view(bool or_replace) {
  NameParts n = take_dotted_name();
  std::string name = table_ref(n);
  std::string cols;
  if (peek().op("(")) cols = " " + column_list_in_parens();
  expect_word("AS");
  size_t from = pos();
  std::string q = query(false);
  const std::string oracle_text = source_of(from, pos());
  std::string check;
  if (accept_word("WITH")) {
    if (accept_word("READ"))
      expect_word("ONLY");
    else {
      expect_word("CHECK");
      expect_word("OPTION");
      if (accept_word("CONSTRAINT")) take_name();
      check = " WITH CHECK OPTION";
    }
  }
  std::string body = name + cols + " AS " + q + check;
  // The dictionary gives back the query as written (*_VIEWS.TEXT), its
  // select list's "*" or "t.*" written out as the view's columns, as
  // Oracle keeps it.
  std::string keep = "PERFORM oci_sys.keep_view_text(" + quote_literal(name) + "::regclass, ";
  const SelectStar star = cols.empty() ? select_star(from, pos()) : SelectStar();
  if (star.at == 0) {
    keep += quote_literal(oracle_text) + "); ";
  } else {
    const size_t head = toks_[star.at].pos - toks_[from].pos;
    keep += quote_literal(oracle_text.substr(0, head)) + ", " + quote_literal(star.prefix) + ", " +
            std::to_string(star.before) + ", " + std::to_string(star.after) + ", " +
            quote_literal(oracle_text.substr(head + 1)) + "); ";
  }
  if (!or_replace)
    return "DO " + dollar_quote("BEGIN CREATE VIEW " + body + "; " + keep + "END", "oci");
  // Oracle replaces any view; the server keeps the old columns, so a changed
  // column list needs the view dropped first, and the views over it set
  // aside around that (made again where they still compile, as Oracle
  // compiles them again).
  return "DO " +
         dollar_quote(
             "DECLARE aside text[]; BEGIN BEGIN CREATE OR REPLACE VIEW " + body +
                 "; EXCEPTION WHEN invalid_table_definition OR datatype_mismatch THEN aside := "
                 "oci_sys.set_views_aside(" +
                 quote_literal(name) + "::regclass, NULL); DROP VIEW " + name + "; CREATE VIEW " +
                 body + "; PERFORM oci_sys.compile_set_aside_views(aside); END; " + keep + "END",
             "oci");
}

std::string Xlat::create_stmt(Translation &t) {
  expect_word("CREATE");
  bool or_replace = false;
  if (accept_word("OR")) {
    expect_word("REPLACE");
    or_replace = true;
  }
  if (accept_word("FORCE") || accept_word("NOFORCE") || accept_word("EDITIONABLE") ||
      accept_word("NONEDITIONABLE")) {
  }
  if (accept_word("GLOBAL")) {
    expect_word("TEMPORARY");
    expect_word("TABLE");
    return create_table(true);
  }
  if (accept_word("TABLE")) return create_table(false);
  if (accept_word("UNIQUE")) {
    expect_word("INDEX");
    return create_index(true);
  }
  if (accept_word("BITMAP"))
    expect_word("INDEX");
  else if (!accept_word("INDEX")) {
    if (accept_word("SEQUENCE")) {
      std::string name = table_ref(take_dotted_name());
      return "CREATE SEQUENCE " + name + sequence_options();
    }
    if (accept_word("VIEW")) return create_view(or_replace);
    if (accept_word("USER")) return create_user(t);
    if (accept_word("ROLE")) return create_role();
    if (accept_word("OPERATOR")) return create_operator(or_replace);
    if (accept_word("INDEXTYPE")) return create_indextype(or_replace);
    if (accept_word("PUBLIC")) return create_public_synonym(or_replace);
    if (accept_word("LIBRARY")) return create_library(or_replace);
    if (peek().word("TYPE") && !peek(1).word("BODY")) {
      next();
      return create_type(or_replace);
    }
    if (peek().word("PROCEDURE") || peek().word("FUNCTION") || peek().word("PACKAGE") ||
        peek().word("TRIGGER") || peek().word("TYPE")) {
      std::string what = next().text;
      if (what == "PACKAGE" && accept_word("BODY")) what = "PACKAGE BODY";
      return plsql_unit_create(or_replace, what);
    }
    fail(ORA_INVALID_CREATE, "invalid CREATE command");
  }
  return create_index(false);
}

// ---- ALTER TABLE / INDEX / SEQUENCE

// ALTER TABLE: a dispatch over its actions (ADD, MODIFY, DROP, RENAME, ...).
std::string Xlat::alter_table() {
  NameParts n = take_dotted_name();
  std::string table = table_ref(n);
  scopes_.emplace_back();
  scopes_.back().keys.push_back(n.back());
  std::vector<std::string> actions;
  std::vector<std::string> indexes;  // unique keys on attributes of object columns
  std::string single;                // RENAME forms and DROP PRIMARY KEY stand alone
  for (;;) {
    if (accept_word("ADD")) {
      bool paren = accept_op("(");
      do {
        if (at_table_constraint()) {
          std::string cname;
          if (accept_word("CONSTRAINT")) cname = take_name();
          if (peek().word("UNIQUE") && peek(1).op("(") && is_name_token(peek(2)) &&
              peek(3).op(".")) {
            indexes.push_back(attribute_unique_key(table, cname));
            continue;
          }
          ConstraintState st;
          size_t def_at = pos();
          std::string c = table_constraint(cname, &st);
          const bool is_check = c.find("CHECK (") != std::string::npos;
          if (st.disabled || !st.exceptions.empty()) {
            // Kept disabled, or checked row by row: the constraint states' helper.
            seek(def_at);
            ConstraintState again;
            std::string def = table_constraint("", &again);
            single = "SELECT " + add_constraint_call(table, cname, def, st);
          } else {
            actions.push_back("ADD " + c);
          }
          if (is_check && !st.disabled) kept_checks_.push_back(last_check_);
        } else {
          accept_word("COLUMN");
          actions.push_back("ADD COLUMN " + column_definition(true));
        }
      } while (paren && accept_op(","));
      if (paren) expect_op(")");
    } else if (accept_word("MODIFY")) {
      if (peek().word("CONSTRAINT") || (peek().word("PRIMARY") && peek(1).word("KEY")) ||
          (peek().word("UNIQUE") && peek(1).op("("))) {
        single = constraint_switch(table, 0);
        continue;
      }
      if (accept_word("LOB")) {  // LOB storage: no effect here
        seek(matching_paren(pos()) + 1);
        if (peek().op("(")) seek(matching_paren(pos()) + 1);
        continue;
      }
      bool paren = accept_op("(");
      do alter_modify_column(actions);
      while (paren && accept_op(","));
      if (paren) expect_op(")");
    } else if (accept_word("DROP")) {
      if (accept_word("CONSTRAINT")) {
        std::string name = take_name();
        single = drop_constraint(table, quote_literal(name), accept_word("CASCADE"));
      } else if (accept_word("PRIMARY")) {
        expect_word("KEY");
        single = drop_constraint(table, "NULL", accept_word("CASCADE"));
      } else if (accept_word("COLUMN")) {
        drop_column(actions);
      } else if (accept_op("(")) {
        do drop_column(actions);
        while (accept_op(","));
        expect_op(")");
      } else {
        fail(ORA_MISSING_KEYWORD, "missing keyword");
      }
      if (accept_word("CASCADE")) {
        // The foreign keys on the columns go with them; the views over
        // them do not (set aside below, as Oracle keeps them).
        if (!accept_word("CONSTRAINT")) expect_word("CONSTRAINTS");
        if (!actions.empty()) actions.back() += " CASCADE";
      }
      if (accept_word("CHECKPOINT") && peek().kind == Tok::Number) next();
    } else if (accept_word("RENAME")) {
      if (accept_word("COLUMN")) {
        // A name the table has already: ORA-00957, as Oracle answers it
        // (the server's duplicate_column is ADD's ORA-01430).
        std::string a = quote_ident(take_name());
        expect_word("TO");
        single = "DO " + dollar_quote("BEGIN ALTER TABLE " + table + " RENAME COLUMN " + a +
                                          " TO " + quote_ident(take_name()) +
                                          "; EXCEPTION WHEN duplicate_column THEN RAISE EXCEPTION "
                                          "'ORA-00957: duplicate column name'; END",
                                      "oci_ddl");
      } else if (accept_word("CONSTRAINT")) {
        // The key's index keeps its name, as in Oracle (63_dict_indexes.sql).
        std::string a = take_name();
        expect_word("TO");
        single = "SELECT oci_sys.rename_constraint(" + quote_literal(table) + "::regclass, " +
                 quote_literal(a) + ", " + quote_literal(take_name()) + ")";
      } else {
        expect_word("TO");
        single = "ALTER TABLE " + table + " RENAME TO " + quote_ident(take_name());
      }
    } else if (peek().word("ENABLE") || peek().word("DISABLE")) {
      bool enable = next().text == "ENABLE";
      if (accept_word("ALL")) {
        expect_word("TRIGGERS");
        actions.push_back(std::string(enable ? "ENABLE" : "DISABLE") + " TRIGGER ALL");
      } else if (peek().word("CONSTRAINT") || peek().word("PRIMARY") || peek().word("UNIQUE") ||
                 peek().word("VALIDATE") || peek().word("NOVALIDATE")) {
        single = constraint_switch(table, enable ? 1 : -1);
      } else if (!skip_physical_attribute()) {
        fail(ORA_UNIMPLEMENTED, "unimplemented feature");
      }
    } else if (accept_word("MOVE")) {
      skip_physical_attributes();
    } else if (!skip_physical_attribute()) {
      break;
    }
  }
  if (!at_end()) fail(ORA_INVALID_ALTER_TABLE_OPTION, "invalid ALTER TABLE option");
  scopes_.pop_back();
  if (!single.empty()) {
    if (!actions.empty()) fail(ORA_NOT_PROPERLY_ENDED, "SQL command not properly ended");
    return keep_dictionary_texts(single, table);
  }
  if (actions.empty() && indexes.empty()) return no_op(NoOp::StorageClauses);
  std::string alter =
      actions.empty()
          ? std::string()
          : keep_dictionary_texts("ALTER TABLE " + table + " " + join(actions, ", "), table);
  if (!retyped_columns_.empty()) {
    // Oracle changes or drops a column under the views that use it.
    std::string columns = "ARRAY[";
    for (size_t k = 0; k < retyped_columns_.size(); ++k)
      columns += (k ? ", " : "") + quote_literal(retyped_columns_[k]);
    alter = "SELECT oci_sys.retype_under_views(" + quote_literal(table) + ", " + columns +
            "]::text[], " + dollar_quote(alter, "oci_retype") + ")";
  }
  if (indexes.empty()) return alter;
  std::string body = "BEGIN ";
  if (!alter.empty()) body += "EXECUTE " + quote_literal(alter) + "; ";
  for (const std::string &i : indexes) body += "EXECUTE " + quote_literal(i) + "; ";
  return "DO " + dollar_quote(body + "END", "oci_ddl");
}

// UNIQUE (column.attribute, ...) [USING INDEX ...] [state], at UNIQUE:
// the server keys no constraint on an attribute of an object column, so
// the key is a unique index of the constraint's name over the attribute.
std::string Xlat::attribute_unique_key(const std::string &table, const std::string &name) {
  expect_word("UNIQUE");
  expect_op("(");
  std::vector<std::string> keys;
  do {
    NameParts n = take_dotted_name();
    std::string k = quote_ident(n[0]);
    for (size_t i = 1; i < n.size(); ++i) k = "(" + k + ")." + quote_ident(n[i]);
    keys.push_back("(" + k + ")");
  } while (accept_op(","));
  expect_op(")");
  ConstraintState st;
  constraint_state(&st);
  if (st.disabled || !st.exceptions.empty()) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  std::string index = name.empty() ? std::string() : quote_ident(name) + " ";
  return "CREATE UNIQUE INDEX " + index + "ON " + table + " (" + join(keys, ", ") + ")";
}

// [VALIDATE|NOVALIDATE] CONSTRAINT c | PRIMARY KEY | UNIQUE (cols), after
// ENABLE/DISABLE, or, after MODIFY (enable 0), the constraint followed by
// its state ([RELY|NORELY] [ENABLE|DISABLE] [VALIDATE|NOVALIDATE], ENABLE
// when neither is said), with the trailing options: a call of the
// constraint states' helper (platform/oci/sql/45_constraint_state.sql),
// which answers the error of an ENABLE that filled an exceptions table as
// its result.
std::string Xlat::constraint_switch(const std::string &table, int enable) {
  std::string validate = "NULL";
  auto take_validate = [&] {
    if (accept_word("VALIDATE"))
      validate = "true";
    else if (accept_word("NOVALIDATE"))
      validate = "false";
    else
      return false;
    return true;
  };
  if (enable != 0) take_validate();
  std::string name = "NULL", cols = "NULL";
  if (accept_word("CONSTRAINT")) {
    name = quote_literal(take_name());
  } else if (accept_word("PRIMARY")) {
    expect_word("KEY");
  } else if (accept_word("UNIQUE")) {
    expect_op("(");
    std::vector<std::string> names;
    do names.push_back(quote_literal(take_name()));
    while (accept_op(","));
    expect_op(")");
    cols = "ARRAY[" + join(names, ", ") + "]::text[]";
  } else {
    fail(ORA_MISSING_KEYWORD, "missing keyword");
  }
  if (enable == 0) {
    bool said = false;
    for (;;) {
      if (accept_word("RELY") || accept_word("NORELY")) continue;
      if (peek().word("ENABLE") || peek().word("DISABLE")) {
        enable = next().text == "ENABLE" ? 1 : -1;
        said = true;
      } else if (take_validate()) {
        said = true;
      } else {
        break;
      }
    }
    // RELY alone changes nothing the server keeps, but is no reason to
    // switch the constraint on.
    if (!said) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    if (enable == 0) enable = 1;
  }
  bool cascade = false;
  std::string exceptions = "NULL";
  for (;;) {
    if (accept_word("CASCADE")) {
      cascade = true;
    } else if (accept_word("KEEP") || accept_word("DROP")) {
      expect_word("INDEX");
    } else if (accept_word("EXCEPTIONS")) {
      expect_word("INTO");
      exceptions = quote_literal(table_ref(take_dotted_name()));
    } else if (accept_word("USING")) {
      expect_word("INDEX");
      skip_physical_attributes();
    } else if (!skip_physical_attribute()) {
      break;
    }
  }
  return "SELECT oci_sys.switch_constraint(" + quote_literal(table) + ", " +
         (enable > 0 ? "true" : "false") + ", " + validate + ", " + name + ", " + cols + ", " +
         (cascade ? "true" : "false") + ", " + exceptions + ")";
}

// ADD [CONSTRAINT name] def DISABLE | [NOVALIDATE] EXCEPTIONS INTO t: the
// constraint is recorded disabled and, unless DISABLE, enabled row by row.
std::string Xlat::add_constraint_call(const std::string &table, const std::string &name,
                                      const std::string &def, const ConstraintState &st) {
  char kind = def.rfind("PRIMARY", 0) == 0   ? 'p'
              : def.rfind("UNIQUE", 0) == 0  ? 'u'
              : def.rfind("FOREIGN", 0) == 0 ? 'f'
                                             : 'c';
  return "oci_sys.add_constraint(" + quote_literal(table) + ", " +
         (name.empty() ? std::string("NULL") : quote_literal(name)) + ", '" + kind + "', " +
         quote_literal(def) + ", NULL, " + (st.disabled ? "false" : "true") + ", " +
         (st.novalidate ? "false" : "true") + ", " +
         (st.exceptions.empty() ? std::string("NULL") : quote_literal(st.exceptions)) + ")";
}

// DROP COLUMN col, or one column of DROP (col, ...): the views that use it
// are set aside around the drop (oci_sys.retype_under_views).
void Xlat::drop_column(std::vector<std::string> &actions) {
  std::string name = take_name();
  retyped_columns_.push_back(name);
  actions.push_back("DROP COLUMN " + quote_ident(name));
}

// MODIFY col [type] [DEFAULT e] [[CONSTRAINT c] [NOT] NULL]
void Xlat::alter_modify_column(std::vector<std::string> &actions) {
  std::string name = take_name();
  std::string col = quote_ident(name);
  if (is_name_token(peek()) && !peek().word("DEFAULT") && !peek().word("NOT") &&
      !peek().word("NULL") && !peek().word("CONSTRAINT")) {
    keep_column_form(name, pos());
    retyped_columns_.push_back(name);
    std::string ty = type_name(false);
    actions.push_back("ALTER COLUMN " + col + " TYPE " + ty + " USING CAST(" + col + " AS " + ty +
                      ")");
  }
  if (accept_word("DEFAULT")) {
    size_t from = pos();
    actions.push_back("ALTER COLUMN " + col + " SET DEFAULT " + expr());
    kept_defaults_.emplace_back(name, source_of(from, pos()));
  }
  if (accept_word("CONSTRAINT")) take_name();
  if (peek().word("NOT") && peek(1).word("NULL")) {
    seek(pos() + 2);
    actions.push_back("ALTER COLUMN " + col + " SET NOT NULL");
  } else if (accept_word("NULL")) {
    actions.push_back("ALTER COLUMN " + col + " DROP NOT NULL");
  }
  ConstraintState st;
  constraint_state(&st);
}

// DROP CONSTRAINT c / DROP PRIMARY KEY (name_sql NULL), enabled or
// disabled, through the constraint states' helper.
std::string Xlat::drop_constraint(const std::string &table, const std::string &name_sql,
                                  bool cascade) {
  return "SELECT oci_sys.drop_constraint(" + quote_literal(table) + ", " + name_sql + ", " +
         (cascade ? "true" : "false") + ")";
}

// ALTER INDEX: every form names the index by its Oracle name, which a key's
// index may keep apart from the server's (63_dict_indexes.sql), and a
// missing index is ORA-01418.
std::string Xlat::alter_index() {
  NameParts n = take_dotted_name();
  const std::string owner = n.size() > 1 ? quote_literal(n[n.size() - 2]) : std::string("NULL");
  const std::string name = quote_literal(n.back());
  if (accept_word("RENAME")) {
    expect_word("TO");
    std::string to = take_name();
    return "SELECT oci_sys.rename_index(" + owner + ", " + name + ", " + quote_literal(to) + ")";
  }
  if (accept_word("REBUILD")) {
    skip_physical_attributes();
    return "SELECT oci_sys.alter_index(" + owner + ", " + name + ", true)";
  }
  if (accept_word("PARAMETERS")) {
    // A domain index's parameters (63_dict_indexes.sql).
    expect_op("(");
    if (peek().kind != Tok::String) fail_here();
    std::string params = next().text;
    expect_op(")");
    if (!at_end()) fail(ORA_NOT_PROPERLY_ENDED, "SQL command not properly ended");
    return "SELECT oci_sys.alter_index_parameters(" +
           (n.size() > 1 ? owner : std::string("current_schema()")) + ", " + name + ", " +
           quote_literal(params) + ")";
  }
  // Storage maintenance keeps the keys; UNUSABLE, [IN]VISIBLE, ENABLE,
  // DISABLE and PARAMETERS would change what the index does.
  for (;;) {
    if (accept_word("COALESCE") || skip_physical_attribute()) continue;
    if (accept_word("MONITORING") || accept_word("NOMONITORING")) {
      expect_word("USAGE");
      continue;
    }
    if (accept_word("SHRINK")) {
      expect_word("SPACE");
      accept_word("COMPACT");
      accept_word("CASCADE");
      continue;
    }
    if (accept_word("DEALLOCATE")) {
      expect_word("UNUSED");
      continue;
    }
    break;
  }
  if (!at_end()) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  return "SELECT oci_sys.alter_index(" + owner + ", " + name + ", false)";
}

// ---- TRUNCATE, RENAME, COMMENT, ANALYZE

std::string Xlat::truncate_stmt() {
  expect_word("TRUNCATE");
  expect_word("TABLE");
  std::string s = "TRUNCATE TABLE " + table_ref(take_dotted_name());
  if (accept_word("PURGE")) {
    expect_word("MATERIALIZED");
    expect_word("VIEW");
    expect_word("LOG");
  }
  if ((accept_word("DROP") || accept_word("REUSE")) && !accept_word("STORAGE")) {
    expect_word("ALL");
    expect_word("STORAGE");
  }
  return s;
}

std::string Xlat::rename_stmt() {
  expect_word("RENAME");
  std::string a = quote_ident(take_name());
  expect_word("TO");
  return "ALTER TABLE " + a + " RENAME TO " + quote_ident(take_name());
}

std::string Xlat::comment_stmt() {
  expect_word("COMMENT");
  expect_word("ON");
  std::string what = next().text;
  NameParts n = take_dotted_name();
  std::string target;
  if (what == "TABLE")
    target = table_ref(n);
  else if (what == "COLUMN") {
    if (n.size() < 2) fail(ORA_INVALID_IDENTIFIER, "invalid identifier");
    NameParts t(n.begin(), n.end() - 1);
    target = "COLUMN " + table_ref(t) + "." + quote_ident(n.back());
  } else {
    fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  }
  expect_word("IS");
  if (peek().kind != Tok::String) fail(ORA_STRING_LITERAL_REQUIRED, "string literal required");
  const std::string &v = next().text;
  const std::string text = v.empty() ? std::string("NULL") : quote_literal(v);
  // COMMENT ON TABLE takes a view too: the server's statement names the
  // relation's kind, which the catalogue settles when it runs.
  if (what == "TABLE")
    return "SELECT oci_sys.comment_on_table(" + quote_literal(target) + ", " + text + ")";
  return "COMMENT ON " + target + " IS " + text;
}

std::string Xlat::analyze_stmt() {
  expect_word("ANALYZE");
  if (accept_word("TABLE")) {
    std::string s = "ANALYZE " + table_ref(take_dotted_name());
    while (!at_end()) next();  // COMPUTE / ESTIMATE / DELETE STATISTICS ...
    return s;
  }
  while (!at_end()) next();
  return no_op(NoOp::Statistics);
}

}  // namespace oci_pg
