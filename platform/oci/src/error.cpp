// Error recording on error handles and OCIErrorGet. Messages are built by the
// dialect's error table (ora_error / ora_format) so that every ORA text comes
// from one place; they never contain passwords.
#include <algorithm>
#include <cstring>

#include "handles.h"
#include "lexer.h"
#include "text.h"

using namespace oci_pg;

namespace oci_pg {

// Keeps the latest error on an error handle or environment and hands it to the client through
// OCIErrorGet. Failing calls fill the record through fail or warn, and note_parse_offset may then
// add the position of the offending name, which it can only do while the record still carries that
// name. Texts are stored in UTF-8 and converted to the client's encoding only when read.
sword fail(OCIError *e, int code, const std::string &detail) {
  return fail(e, ora_error(code, detail));
}

// Accepts a null handle and still returns OCI_ERROR. Both offsets are reset so that none survives
// from an earlier failure.
sword fail(OCIError *e, const OraError &oe) {
  if (e) {
    e->rec.code = oe.code;
    e->rec.text = ora_format(oe);
    e->rec.name = oe.name;
    e->rec.parse_offset = 0;
    e->rec.row_offset = 0;
  }
  return OCI_ERROR;
}

namespace {

// A PL/SQL compilation error's text names the line and column of the
// error: those of position pos of the statement.
void place_compile_error(ErrorRec &rec, const std::string &statement, size_t pos) {
  const std::string head = ora_format(OraError{ORA_PLSQL_COMPILE, "line "});
  if (rec.code != ORA_PLSQL_COMPILE || rec.text.rfind(head, 0) != 0) return;
  // The search starts after head to pass over the colon that follows the error code. For a text
  // such as head + "1, column 1: rest", only "1, column 1" is replaced and ": rest" is kept.
  size_t end = rec.text.find(':', head.size());
  if (end == std::string::npos) return;
  int line = 0, col = 0;
  lex_line_col(statement, uint32_t(pos), &line, &col);
  rec.text = head + std::to_string(line) + ", column " + std::to_string(col) + rec.text.substr(end);
}

}  // namespace

ub2 note_parse_offset(OCIError *e, const std::string &statement) {
  if (!e || e->rec.name.empty()) return 0;
  // Both sides are upper-cased, so case is ignored even for quoted identifiers, and the first
  // matching token wins.
  std::string want = upper_utf8(e->rec.name);
  try {
    for (const Token &t : lex(statement)) {
      if ((t.kind == Tok::Word || t.kind == Tok::QIdent) && upper_utf8(t.text) == want) {
        // The stored offset is 16 bits wide: a name at 70000 is recorded as 65535, while the line
        // and column below use the full position.
        e->rec.parse_offset = ub2(std::min<uint32_t>(t.pos, 0xFFFF));
        place_compile_error(e->rec, statement, t.pos);
        break;
      }
    }
  } catch (const XlatError &) {
    // A text the tokenizer refuses has no offset to give.
  }
  return e->rec.parse_offset;
}

sword warn(OCIError *e, int code, const std::string &detail) {
  fail(e, code, detail);
  return OCI_SUCCESS_WITH_INFO;
}

void clear_error(OCIError *e) {
  if (e) {
    e->rec.code = 0;
    e->rec.text.clear();
    e->rec.name.clear();
    e->rec.parse_offset = 0;
    e->rec.row_offset = 0;
  }
}

void set_env_error(OCIEnv *env, int code) {
  if (env) {
    env->error.code = code;
    env->error.text = ora_format(ora_error(code));
  }
}

// A null result can go straight to fail, warn or clear_error, which all accept it.
OCIError *error_of(OCIError *errhp) { return live<OCIError>(errhp, OCI_HTYPE_ERROR); }

}  // namespace oci_pg

extern "C" sword OCIErrorGet(void *hndlp, ub4 recordno, OraText *sqlstate, sb4 *errcodep,
                             OraText *bufp, ub4 bufsiz, ub4 type) {
  const ErrorRec *rec = nullptr;
  OCIEnv *env = nullptr;
  if (type == OCI_HTYPE_ERROR) {
    OCIError *e = live<OCIError>(hndlp, OCI_HTYPE_ERROR);
    if (!e) return OCI_INVALID_HANDLE;
    rec = &e->rec;
    env = e->env;
  } else if (type == OCI_HTYPE_ENV) {
    env = live<OCIEnv>(hndlp, OCI_HTYPE_ENV);
    if (!env) return OCI_INVALID_HANDLE;
    rec = &env->error;
  } else {
    return OCI_INVALID_HANDLE;
  }
  if (sqlstate) *sqlstate = 0;
  // There is a single record, so a client looping over record numbers stops at 2. Reading does not
  // clear it.
  if (recordno != 1 || rec->code == 0) return OCI_NO_DATA;
  if (errcodep) *errcodep = rec->code;
  if (bufp && bufsiz > 0) {
    bool utf16 = env ? env->utf16 : false;
    std::string out;
    // A text that cannot be converted is returned as an empty string; the code has already been
    // given.
    if (!utf8_to_client(utf16, rec->text, out)) out.clear();
    size_t term = utf16 ? 2 : 1;
    // Sizes are in bytes. A 1-byte buffer cannot hold the UTF-16 terminator and is left untouched,
    // while a 10-byte one leaves 8 bytes for text.
    if (bufsiz < term) return OCI_SUCCESS;
    size_t n = client_cut(utf16, out.data(), out.size(), bufsiz - term);
    std::memcpy(bufp, out.data(), n);
    std::memset(bufp + n, 0, term);
  }
  return OCI_SUCCESS;
}
