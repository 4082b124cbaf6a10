// Constant name tables of the Oracle dialect: reserved words, built-in
// functions and how each is written on the server, system packages, system
// privileges, PL/SQL predefined exceptions; and the one identifier-quoting
// function every emitter uses. Tables only: no parsing here.
#pragma once

#include <string>
#include <string_view>

namespace oci_pg {

// Double-quotes an identifier for the server ("A""B" for A"B).
std::string quote_ident(std::string_view name);

// Single-quotes a string literal for the server so that every session
// reads it alike: a value holding a backslash as an E'' string with the
// backslash doubled, which reads the same whether the session takes plain
// strings as the standard says (standard_conforming_strings) or not.
std::string quote_literal(std::string_view value);

// Oracle reserved words that can never be an alias or a bare identifier.
bool is_reserved(std::string_view upper_word);

// How a built-in SQL function is written on the server.
enum class FnKind : uint8_t {
  Same,     // same name and arguments
  Rename,   // another name (pg), same arguments
  Special,  // rewritten by the expression emitter (see sql_expr.cpp)
};

struct FnEntry {
  const char *oracle;  // upper-case Oracle name
  const char *pg;      // server name for Same/Rename; tag for Special
  FnKind kind;
  bool aggregate;  // COUNT, SUM, ... (for ROWNUM and GROUP BY checks)
};

// The entry for an Oracle built-in function name, or nullptr.
const FnEntry *find_function(std::string_view upper_name);

// DBMS_*, UTL_*, SDO_* ...: packages the system ships, reached through
// public synonyms.
bool is_system_package(std::string_view upper_name);
// The schema of such a package: "MDSYS" for the spatial SDO_* packages,
// "SYS" for the others.
const char *system_package_schema(std::string_view upper_name);

// A system-package routine that is an Oracle FUNCTION with OUT parameters:
// on the server a PROCEDURE with one trailing INOUT parameter for the result.
bool is_out_param_function(std::string_view upper_pkg_dot_member);

// Parameter modes of known system procedures, "IO" letters per parameter
// ('I' IN, 'O' OUT, 'B' IN OUT); nullptr when unknown.
const char *system_param_modes(std::string_view upper_pkg_dot_member);
// Whether parameter argno (0 the first) of that system routine is a NUMBER
// written back, to which a character bind converts as Oracle converts it.
bool system_param_is_number(std::string_view upper_pkg_dot_member, int argno);

// Predefined PL/SQL exception -> the SQLCODE it carries (NO_DATA_FOUND 100,
// DUP_VAL_ON_INDEX -1, ...); 0 when the name is not predefined.
int predefined_exception_code(std::string_view upper_name);

// Oracle system privilege names of one to four words ("CREATE ANY TABLE"),
// matched against the words starting at `words`; returns the number of
// words matched (0: not a system privilege).
int match_system_privilege(const std::string *words, int nwords);

// Object privilege names (SELECT, INSERT, ..., ALL).
bool is_object_privilege(std::string_view upper_word);

}  // namespace oci_pg
