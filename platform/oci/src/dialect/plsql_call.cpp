// Running an anonymous PL/SQL block: the server function (in pg_temp, one
// per block text and bind types) that holds the translated block, and the
// call that runs it. Parameters are the binds ("p_<name>", INOUT, typed from
// the OCI external type of each bind) plus the OUT "oci_txn" that reports a
// COMMIT/ROLLBACK the block asked for and the OUT "oci_out" naming the binds
// that calls passed to OUT parameters.
// Not here: the block's translation (plsql_block.cpp).
#include <cstdint>
#include <cstdio>

#include "names.h"
#include "translate.h"
#include "xlat.h"

namespace oci_pg {

namespace {

std::string lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

uint64_t fnv1a(const std::string &s, uint64_t h = 1469598103934665603ull) {
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// A server type name (as oci_sys.call_arg_type answers it) of character text.
bool is_character_type(const std::string &ty) {
  return ty == "text" || ty == "varchar" || ty == "bpchar" || ty == "oracle.varchar2" ||
         ty == "oracle.nvarchar2";
}

}  // namespace

// SQLT codes (OCI external types) -> server parameter types.
const char *plsql_param_type(uint16_t sqlt) {
  switch (sqlt) {
    case 2:   // NUM
    case 3:   // INT
    case 6:   // VNU
    case 68:  // UIN
      return "numeric";
    case 4:    // FLT
    case 22:   // BDOUBLE
    case 101:  // IBDOUBLE
      return "float8";
    case 21:   // BFLOAT
    case 100:  // IBFLOAT
      return "float4";
    case 12:   // DAT
    case 156:  // ODT
    case 184:  // DATE
      return "oracle.date";
    case 187:  // TIMESTAMP
      return "timestamp";
    case 188:  // TIMESTAMP_TZ
    case 232:  // TIMESTAMP_LTZ
      return "timestamptz";
    case 189:  // INTERVAL_YM
    case 190:  // INTERVAL_DS
      return "interval";
    case 23:   // BIN
    case 24:   // LBI
    case 95:   // LVB
    case 113:  // BLOB
      return "bytea";
    case 102:  // CUR
    case 116:  // RSET
      return "refcursor";
    case 1:   // CHR
    case 5:   // STR
    case 9:   // VCS
    case 94:  // LVC
    case 96:  // AFC
    case 97:  // AVC
      // Character values a block passes on convert to the NUMBER parameters
      // they are given to, as Oracle converts them (the server's VARCHAR2
      // converts implicitly, its plain text does not).
      return "oracle.varchar2";
    default:  // LNG, RID, RDD, CLOB, ...
      return "text";
  }
}

PlsqlCall plsql_call(const Translation &t, const std::vector<uint16_t> &bind_sqlt,
                     const std::vector<std::string> *param_types, bool numeric_literals) {
  std::string body = t.plsql_body;
  if (numeric_literals) {
    const std::string mark = kIntegerArgMark;
    for (size_t at = body.find(mark); at != std::string::npos; at = body.find(mark, at))
      body.replace(at, mark.size(), "::numeric");
  }
  std::vector<std::string> types, args;
  std::string sig;
  for (size_t k = 0; k < t.binds.size(); ++k) {
    const std::string own = plsql_param_type(k < bind_sqlt.size() ? bind_sqlt[k] : 1);
    std::string ty = own;
    const std::string placeholder = "$" + std::to_string(k + 1);
    std::string arg;
    if (param_types && k < param_types->size() && !(*param_types)[k].empty()) {
      // The type of the parameter the bind is passed to, as the server
      // answered it: the bind's value converts to it as Oracle converts
      // (raw bytes to and from characters as hex digits).
      ty = (*param_types)[k];
      const bool own_bytes = own == "bytea", own_chars = own == "oracle.varchar2" || own == "text";
      if (own_chars && ty == "bytea")
        arg = "oci_sys.bind_hex_to_raw(" + placeholder + ")";
      else if (own_bytes && ty != "bytea")
        arg = "CAST(pg_catalog.upper(pg_catalog.encode(" + placeholder + ", 'hex')) AS " + ty + ")";
      else if (own_chars && ty == "oracle.date")
        // Text given to a DATE parameter reads by the session's
        // NLS_DATE_FORMAT, a TIMESTAMP's by its NLS_TIMESTAMP_FORMAT.
        arg = "\"SYS\".oci_to_date(CAST(" + placeholder + " AS text))";
      else if (own_chars && ty == "timestamp")
        arg = "\"SYS\".oci_to_timestamp(CAST(" + placeholder + " AS text))";
      else if (own == "oracle.date" && is_character_type(ty))
        // A date given to a character parameter reads as the session's
        // NLS_DATE_FORMAT writes it.
        arg = "CAST(oracle.to_char(CAST(" + placeholder + " AS oracle.date)) AS " + ty + ")";
    } else {
      // A string passed straight to a procedure may reach an OUT parameter,
      // which takes a variable of its own type only: NVARCHAR2 parameters
      // (the repository's packages) are plain text.
      if (t.binds[k].out_if_reported && ty == "oracle.varchar2") ty = "text";
      // A string that is an operand of arithmetic is the number it spells,
      // as Oracle converts it.
      if (t.binds[k].typing == BindTyping::Arithmetic && !t.binds[k].is_array &&
          (ty == "oracle.varchar2" || ty == "text"))
        ty = "numeric";
      if (t.binds[k].is_array) ty = (ty == "oracle.varchar2" ? "text" : ty) + "[]";
    }
    if (arg.empty()) arg = "CAST(" + placeholder + " AS " + ty + ")";
    types.push_back(ty);
    args.push_back(arg);
    sig += ty + ",";
  }
  char name[48];
  std::snprintf(name, sizeof name, "pg_temp.oci_blk_%016llx",
                (unsigned long long)fnv1a(sig, fnv1a(body)));
  PlsqlCall c;
  c.function_name = name;
  std::string params;
  for (size_t k = 0; k < t.binds.size(); ++k)
    params += "INOUT " + quote_ident("p_" + lower(t.binds[k].name)) + " " + types[k] + ", ";
  params += "OUT \"oci_txn\" text, OUT \"oci_out\" text";
  c.create_sql = "CREATE OR REPLACE FUNCTION " + c.function_name + "(" + params +
                 ") LANGUAGE plpgsql AS " + dollar_quote(body, "oci");
  if (!t.local_routines.empty()) {
    // The block's local subprograms first, in one statement with it.
    std::string body = "BEGIN\n";
    for (const std::string &r : t.local_routines) body += "EXECUTE " + quote_literal(r) + ";\n";
    c.create_sql =
        "DO " + dollar_quote(body + "EXECUTE " + quote_literal(c.create_sql) + ";\nEND", "oci_lp");
  }
  c.call_sql = "SELECT * FROM " + c.function_name + "(" + join(args, ", ") + ")";
  return c;
}

}  // namespace oci_pg
