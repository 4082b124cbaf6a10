// OCIAttrGet and OCIAttrSet: one table-like dispatch per handle kind.
// Scalars are copied by value; handle attributes pass the handle pointer;
// text attributes are client-encoded (pointer and byte length on get).
// An attribute a handle kind does not have gives ORA-24315.
#include <cstring>

#include "describe_any.h"
#include "objtype.h"
#include "session.h"
#include "stmt.h"
#include "text.h"

using namespace oci_pg;

namespace {

// Copies v out with memcpy, so the caller's buffer needs no alignment. T decides how many bytes
// are written: put<ub2> writes 2 bytes and sets *sizep to 2, so changing T in a case below changes
// what the client's variable must hold. sizep may be null; a null attributep gives OCI_ERROR.
template <class T>
sword put(void *attributep, ub4 *sizep, T v) {
  if (!attributep) return OCI_ERROR;
  std::memcpy(attributep, &v, sizeof v);
  if (sizep) *sizep = sizeof v;
  return OCI_SUCCESS;
}

// The reverse of put: reads a T from a buffer of any alignment. A null pointer yields the zero
// value, so setting a scalar attribute from null stores 0.
template <class T>
T take(const void *attributep) {
  T v{};
  if (attributep) std::memcpy(&v, attributep, sizeof v);
  return v;
}

// Hands out the address of the string's own bytes, not a copy. The string must therefore live in a
// handle, never in a temporary, and the client's pointer holds until that string is changed or its
// handle goes. The size counts bytes: "SCOTT" gives 5 in UTF-8 and 10 in UTF-16.
sword put_text(void *attributep, ub4 *sizep, const std::string &client) {
  if (!attributep) return OCI_ERROR;
  const OraText *p = reinterpret_cast<const OraText *>(client.data());
  std::memcpy(attributep, &p, sizeof p);
  if (sizep) *sizep = ub4(client.size());
  return OCI_SUCCESS;
}

// Decodes size bytes of client text into utf8. A null pointer counts as empty text whatever size
// says, and a null env is taken as UTF-16. On false the callers answer ORA_PARTIAL_MULTIBYTE and
// leave the handle's old value alone.
bool set_text(OCIEnv *env, const void *attributep, ub4 size, std::string &utf8) {
  return client_to_utf8(env ? env->utf16 : true, attributep, attributep ? size : 0, utf8);
}

// Returns a new string, which callers store in a handle before put_text takes its address. The
// null env rule must match the one in set_text, or text would not read back as it was written.
std::string to_client(OCIEnv *env, const std::string &utf8) {
  std::string out;
  utf8_to_client(env ? env->utf16 : true, utf8, out);
  return out;
}

// The id reported for handles that carry none of their own; it follows the environment's encoding,
// not the database's.
ub2 charset_id(OCIEnv *env) { return env && env->utf16 ? OCI_UTF16ID : OCI_AL32UTF8ID; }
// An environment without a national character set of its own falls back to charset_id.
ub2 ncharset_id(OCIEnv *env) { return env && env->ncharset ? env->ncharset : charset_id(env); }

// The database's own character sets, as the server handle and the session
// report them (NLS_CHARACTERSET and NLS_NCHAR_CHARACTERSET).
constexpr ub2 kDatabaseCharset = OCI_AL32UTF8ID, kDatabaseNcharset = OCI_AL16UTF16ID;

// OCI_NO_DATA is the mark these per-kind functions return for an attribute the kind lacks;
// OCIAttrGet and OCIAttrSet turn it into the ORA error. The same convention holds for each
// function down to lob_set.
sword env_get(OCIEnv *e, void *a, ub4 *sz, ub4 attr) {
  switch (attr) {
    case OCI_ATTR_ENV_UTF16:
      return put<ub1>(a, sz, e->utf16 ? 1 : 0);
    case OCI_ATTR_ENV_CHARSET_ID:
      return put<ub2>(a, sz, charset_id(e));
    case OCI_ATTR_ENV_NCHARSET_ID:
      return put<ub2>(a, sz, ncharset_id(e));
    case OCI_ATTR_OBJECT:
      return put<boolean>(a, sz, (e->mode & OCI_OBJECT) ? 1 : 0);
    // object_flags packs two switches: bit 1 is NEWNOTNULL and bit 2 is DETECTCHANGE. env_set
    // writes the same bits, so the masks must stay in step.
    case OCI_ATTR_OBJECT_NEWNOTNULL:
      return put<boolean>(a, sz, (e->object_flags & 1) ? 1 : 0);
    case OCI_ATTR_OBJECT_DETECTCHANGE:
      return put<boolean>(a, sz, (e->object_flags & 2) ? 1 : 0);
    case OCI_ATTR_CACHE_OPT_SIZE:
    case OCI_ATTR_CACHE_MAX_SIZE:
      return put<ub4>(a, sz, 0);
    default:
      return OCI_NO_DATA;
  }
}

sword env_set(OCIEnv *e, const void *a, ub4 attr) {
  switch (attr) {
    case OCI_ATTR_OBJECT_NEWNOTNULL:
      // Clears its own bit before setting it, so the other switch survives: with object_flags 3, a
      // false value gives (3 & ~1) | 0 = 2.
      e->object_flags = ub1((e->object_flags & ~1) | (take<boolean>(a) ? 1 : 0));
      return OCI_SUCCESS;
    case OCI_ATTR_OBJECT_DETECTCHANGE:
      e->object_flags = ub1((e->object_flags & ~2) | (take<boolean>(a) ? 2 : 0));
      return OCI_SUCCESS;
    // Accepted so that clients setting cache sizes go on, but the value is dropped: env_get still
    // answers 0.
    case OCI_ATTR_CACHE_OPT_SIZE:
    case OCI_ATTR_CACHE_MAX_SIZE:
      return OCI_SUCCESS;
    default:
      return OCI_NO_DATA;
  }
}

// The linked handles go out as plain pointers, the same ones svc_set stored, so a client can
// compare them with its own.
sword svc_get(OCISvcCtx *s, void *a, ub4 *sz, ub4 attr) {
  switch (attr) {
    case OCI_ATTR_SERVER:
      return put<void *>(a, sz, s->server);
    case OCI_ATTR_SESSION:
      return put<void *>(a, sz, s->session);
    case OCI_ATTR_TRANS:
      return put<void *>(a, sz, s->trans);
    case OCI_ATTR_ENV:
      return put<void *>(a, sz, s->env);
    case OCI_ATTR_STMTCACHESIZE:
      return put<ub4>(a, sz, s->stmt_cache_size);
    default:
      return OCI_NO_DATA;
  }
}

sword svc_set(OCISvcCtx *s, void *a, ub4 attr) {
  switch (attr) {
    case OCI_ATTR_SERVER:
      // Null is allowed and unlinks the server. A pointer that is not null must be a live handle
      // of this kind; otherwise the old link stays and the client gets OCI_INVALID_HANDLE without
      // an ORA error recorded. The session case follows the same rule.
      if (a && !live<OCIServer>(a, OCI_HTYPE_SERVER)) return OCI_INVALID_HANDLE;
      s->server = static_cast<OCIServer *>(a);
      return OCI_SUCCESS;
    case OCI_ATTR_SESSION:
      if (a && !live<OCISession>(a, OCI_HTYPE_SESSION)) return OCI_INVALID_HANDLE;
      s->session = static_cast<OCISession *>(a);
      return OCI_SUCCESS;
    case OCI_ATTR_TRANS:
      s->trans = static_cast<Handle *>(a);
      return OCI_SUCCESS;
    case OCI_ATTR_STMTCACHESIZE:
      // The size is kept for svc_get to report back; nothing is resized at this point.
      s->stmt_cache_size = take<ub4>(a);
      return OCI_SUCCESS;
    default:
      return OCI_NO_DATA;
  }
}

sword server_get(OCIServer *s, void *a, ub4 *sz, ub4 attr) {
  switch (attr) {
    case OCI_ATTR_SERVER_STATUS:
      // A server handle never connected and one whose connection was lost give the same answer,
      // OCI_SERVER_NOT_CONNECTED.
      return put<ub4>(a, sz,
                      s->conn && !s->conn->lost() ? OCI_SERVER_NORMAL : OCI_SERVER_NOT_CONNECTED);
    case OCI_ATTR_ENV:
      return put<void *>(a, sz, s->env);
    case OCI_ATTR_NONBLOCKING_MODE:
      return put<ub1>(a, sz, 0);
    case OCI_ATTR_CHARSET_ID:
      return put<ub2>(a, sz, kDatabaseCharset);
    case OCI_ATTR_NCHARSET_ID:
      return put<ub2>(a, sz, kDatabaseNcharset);
    default:
      return OCI_NO_DATA;
  }
}

// These attributes are accepted and their values ignored, which is why the value is not even a
// parameter. The mode shows it: after a client sets OCI_ATTR_NONBLOCKING_MODE, server_get still
// reports 0.
sword server_set(OCIServer *, ub4 attr) {
  switch (attr) {
    case OCI_ATTR_EXTERNAL_NAME:
    case OCI_ATTR_INTERNAL_NAME:
    case OCI_ATTR_SERVER_GROUP:
    case OCI_ATTR_NONBLOCKING_MODE:
      return OCI_SUCCESS;
    default:
      return OCI_NO_DATA;
  }
}

// Text comes from the *_client members, kept in the client's encoding beside the UTF-8 ones,
// because put_text needs storage that outlives the call. A pointer read here holds until
// session_set replaces that text.
sword session_get(OCISession *s, void *a, ub4 *sz, ub4 attr) {
  switch (attr) {
    case OCI_ATTR_USERNAME:
      return put_text(a, sz, s->user_client);
    case OCI_ATTR_CLIENT_IDENTIFIER:
      return put_text(a, sz, s->client_identifier_client);
    case OCI_ATTR_DRIVER_NAME:
      return put_text(a, sz, s->driver_name_client);
    case OCI_ATTR_CURRENT_SCHEMA:
      // Never set: no text at all, as Oracle answers.
      if (s->current_schema_client.empty()) {
        // Written by hand because put_text would give an empty string's address, which is not
        // null. Here the client gets a null pointer and length 0.
        const OraText *none = nullptr;
        std::memcpy(a, &none, sizeof none);
        if (sz) *sz = 0;
        return OCI_SUCCESS;
      }
      return put_text(a, sz, s->current_schema_client);
    case OCI_ATTR_CHARSET_ID:
      return put<ub2>(a, sz, kDatabaseCharset);
    case OCI_ATTR_NCHARSET_ID:
      return put<ub2>(a, sz, kDatabaseNcharset);
    case OCI_ATTR_APPCTX_LIST:
      // A session without an application context list answers OCI_NO_DATA, so the client sees
      // ORA-24315 rather than a null descriptor.
      return s->appctx ? put<OCIParam *>(a, sz, s->appctx) : OCI_NO_DATA;
    default:
      return OCI_NO_DATA;
  }
}

// The client roles a proxy session asks for: an array of sz terminated
// texts in the environment's encoding.
sword set_initial_roles(OCISession *s, const void *a, ub4 sz, OCIError *err) {
  // Comes to 240, given to client_strlen as its limit, since the array brings no lengths with its
  // texts.
  constexpr size_t kMaxNameBytes = 4 * 30 * 2;
  std::vector<std::string> roles;
  const void *const *names = static_cast<const void *const *>(a);
  for (ub4 i = 0; i < sz; i++) {
    bool utf16 = s->env ? s->env->utf16 : true;
    std::string t;
    // A null array or a null entry fails like text that cannot be decoded. With sz 0 the loop does
    // not run, so names may be null then and the role list becomes empty.
    if (!names || !names[i] ||
        !client_to_utf8(utf16, names[i], client_strlen(utf16, names[i], kMaxNameBytes), t))
      return fail(err, ORA_PARTIAL_MULTIBYTE);
    roles.push_back(session_user_name(t));
  }
  // Replaced only after every name was converted, so one bad entry leaves the earlier list whole.
  s->initial_roles = std::move(roles);
  return OCI_SUCCESS;
}

// Each text is decoded into t first and stored after, so a decoding failure changes nothing in the
// session. Attributes that can be read back keep a second copy in the client's encoding for
// session_get.
sword session_set(OCISession *s, void *a, ub4 sz, ub4 attr, OCIError *err) {
  std::string t;
  switch (attr) {
    case OCI_ATTR_USERNAME:
      if (!set_text(s->env, a, sz, t)) return fail(err, ORA_PARTIAL_MULTIBYTE);
      // user holds the name as session_user_name gives it, while user_client keeps the text as the
      // client wrote it, so reading the attribute returns the client's own spelling.
      s->user = session_user_name(t);
      s->user_client = to_client(s->env, t);
      return OCI_SUCCESS;
    case OCI_ATTR_PASSWORD:
      if (!set_text(s->env, a, sz, t)) return fail(err, ORA_PARTIAL_MULTIBYTE);
      // Kept in UTF-8 only: session_get has no case for the password, so it needs no client copy.
      s->password = t;
      return OCI_SUCCESS;
    case OCI_ATTR_CLIENT_IDENTIFIER:
      if (!set_text(s->env, a, sz, t)) return fail(err, ORA_PARTIAL_MULTIBYTE);
      s->client_identifier = t;
      s->client_identifier_client = to_client(s->env, t);
      // Must follow the assignment above, since the function is given only the session and finds
      // the new identifier there.
      apply_client_identifier(s);
      return OCI_SUCCESS;
    case OCI_ATTR_DISTINGUISHED_NAME:
      if (!set_text(s->env, a, sz, t)) return fail(err, ORA_PARTIAL_MULTIBYTE);
      s->distinguished_name = t;
      return OCI_SUCCESS;
    case OCI_ATTR_PROXY_CREDENTIALS:
      // Stores a pointer to the other session, not a copy of its user name or password. Unlike the
      // links in svc_set, there is no exception for null.
      if (!live<OCISession>(a, OCI_HTYPE_SESSION)) return OCI_INVALID_HANDLE;
      s->proxy_of = static_cast<OCISession *>(a);
      return OCI_SUCCESS;
    case OCI_ATTR_INITIAL_CLIENT_ROLES:
      return set_initial_roles(s, a, sz, err);
    case OCI_ATTR_DRIVER_NAME:
      // Shown by the database as the client driver; only the log-on takes it.
      if (s->begun) return fail(err, ORA_ILLEGAL_ATTRIBUTE);
      if (!set_text(s->env, a, sz, t)) return fail(err, ORA_PARTIAL_MULTIBYTE);
      s->driver_name_client = to_client(s->env, t);
      return OCI_SUCCESS;
    case OCI_ATTR_CURRENT_SCHEMA:
      if (!set_text(s->env, a, sz, t)) return fail(err, ORA_PARTIAL_MULTIBYTE);
      // The name is stored in both forms before apply_current_schema runs, and that function's
      // result is the result of the call. When it fails, the session already holds the new name.
      s->current_schema = session_user_name(t);
      s->current_schema_client = to_client(s->env, t);
      return apply_current_schema(s, err);
    case OCI_ATTR_ACTION:
      if (!set_text(s->env, a, sz, t)) return fail(err, ORA_PARTIAL_MULTIBYTE);
      s->action = t;
      apply_action(s);
      return OCI_SUCCESS;
    case OCI_ATTR_APPCTX_SIZE:
      // The attribute's value is the number of entries asked for; a null pointer asks for 0.
      make_app_context(s, take<ub4>(a));
      return OCI_SUCCESS;
    // Accepted without effect. The value is not decoded either, so malformed text for these
    // attributes still succeeds.
    case OCI_ATTR_MODULE:
    case OCI_ATTR_CLIENT_INFO:
    case OCI_ATTR_DEFAULT_LOBPREFETCH_SIZE:
    case OCI_ATTR_MIGSESSION:
      return OCI_SUCCESS;
    default:
      return OCI_NO_DATA;
  }
}

// A DML statement with RETURNING ... INTO (its out binds have no placeholder).
bool is_returning(const OCIStmt *s) {
  // The kind test comes first so that out binds of other statements, such as PL/SQL blocks, do not
  // count. An UPDATE with RETURNING id INTO :x has one bind with is_out and gives true; an
  // unprepared statement gives false.
  if (!s->tr || s->tr->kind != ExecKind::Dml) return false;
  for (const BindRef &b : s->tr->binds)
    if (b.is_out) return true;
  return false;
}

// Reads the record of the last error. The widths differ: the parse offset fills 2 bytes, the row
// offset 4.
sword error_get(OCIError *e, void *a, ub4 *sz, ub4 attr) {
  switch (attr) {
    case OCI_ATTR_PARSE_ERROR_OFFSET:
      return put<ub2>(a, sz, e->rec.parse_offset);
    case OCI_ATTR_DML_ROW_OFFSET:
      return put<ub4>(a, sz, e->rec.row_offset);
    default:
      return OCI_NO_DATA;
  }
}

sword stmt_get(OCIStmt *s, void *a, ub4 *sz, ub4 attr) {
  switch (attr) {
    case OCI_ATTR_STMT_TYPE:
      // Before a statement is prepared there is no translation, and the type reads as 0 instead of
      // failing; the bind count below does the same.
      return put<ub2>(a, sz, s->tr ? ub2(s->tr->type) : 0);
    case OCI_ATTR_ROW_COUNT:
      return put<ub4>(a, sz, s->row_count);
    case OCI_ATTR_ROWS_FETCHED:
      return put<ub4>(a, sz, s->rows_fetched);
    case OCI_ATTR_PARAM_COUNT:
      // Counts the columns now in cols, so the answer is only as current as the last describe or
      // execution that filled them.
      return put<ub4>(a, sz, ub4(s->cols.size()));
    case OCI_ATTR_PREFETCH_ROWS:
      return put<ub4>(a, sz, s->prefetch_rows);
    case OCI_ATTR_PREFETCH_MEMORY:
      return put<ub4>(a, sz, s->prefetch_memory);
    case OCI_ATTR_CURRENT_POSITION:
      // Gives the same number as OCI_ATTR_ROW_COUNT.
      return put<ub4>(a, sz, s->row_count);
    case OCI_ATTR_NUM_DML_ERRORS:
      return put<ub4>(a, sz, s->dml_errors);
    case OCI_ATTR_SQLFNCODE:
      return put<ub2>(a, sz, 0);
    case OCI_ATTR_ENV:
      return put<void *>(a, sz, s->env);
    case OCI_ATTR_STATEMENT:
      // Converted again at each read and kept on the statement for put_text. A pointer from an
      // earlier read should not be used after a new one.
      s->text_client = to_client(s->env, s->text);
      return put_text(a, sz, s->text_client);
    case OCI_ATTR_BIND_COUNT:
      // Counts every entry of the translation's binds, RETURNING targets included.
      return put<ub4>(a, sz, s->tr ? ub4(s->tr->binds.size()) : 0);
    case OCI_ATTR_STMT_IS_RETURNING:
      return put<ub1>(a, sz, is_returning(s) ? 1 : 0);
    case OCI_ATTR_PARSE_ERROR_OFFSET:
      return put<ub2>(a, sz, s->parse_error_offset);
    default:
      return OCI_NO_DATA;
  }
}

// OCI_ATTR_ROWID: into the client's ROWID descriptor, the row the last
// INSERT made (ORA-01410 when the last execution made none).
sword stmt_rowid(OCIStmt *s, void *a, OCIError *err) {
  // Here the attribute pointer is the ROWID descriptor itself, not the address of a variable, so
  // it is checked as a handle before it is written. The text is copied in, so the descriptor keeps
  // its value when the statement runs again.
  OCIRowid *r = live<OCIRowid>(a, OCI_DTYPE_ROWID);
  if (!r) return OCI_INVALID_HANDLE;
  if (s->rowid.empty()) return fail(err, ORA_INVALID_ROWID);
  r->text = s->rowid;
  return OCI_SUCCESS;
}

// Both values are stored for later use; rows already fetched are not touched. Other statement
// attributes can be read but not set.
sword stmt_set(OCIStmt *s, const void *a, ub4 attr) {
  switch (attr) {
    case OCI_ATTR_PREFETCH_ROWS:
      s->prefetch_rows = take<ub4>(a);
      return OCI_SUCCESS;
    case OCI_ATTR_PREFETCH_MEMORY:
      s->prefetch_memory = take<ub4>(a);
      return OCI_SUCCESS;
    default:
      return OCI_NO_DATA;
  }
}

sword bind_get(OCIBind *b, void *a, ub4 *sz, ub4 attr) {
  switch (attr) {
    case OCI_ATTR_CHARSET_FORM:
      return put<ub1>(a, sz, b->csform);
    case OCI_ATTR_CHARSET_ID:
      // A csid of 0 means the client set none, and the environment's character set is reported
      // instead.
      return put<ub2>(a, sz, b->csid ? b->csid : charset_id(b->env));
    case OCI_ATTR_MAXDATA_SIZE:
      return put<sb4>(a, sz, b->maxdata);
    case OCI_ATTR_ROWS_RETURNED:
      // The count belongs to the statement, so all binds of one statement give the same number.
      return put<ub4>(a, sz, b->stmt ? b->stmt->rows_returned : 0);
    default:
      return OCI_NO_DATA;
  }
}

// These values must be set after the bind call: bind_slot puts csform, csid and maxdata back to
// their defaults each time a placeholder is bound again.
sword bind_set(OCIBind *b, const void *a, ub4 attr) {
  switch (attr) {
    case OCI_ATTR_CHARSET_FORM:
      b->csform = take<ub1>(a);
      return OCI_SUCCESS;
    case OCI_ATTR_CHARSET_ID:
      b->csid = take<ub2>(a);
      return OCI_SUCCESS;
    case OCI_ATTR_MAXDATA_SIZE:
      b->maxdata = take<sb4>(a);
      return OCI_SUCCESS;
    // Accepted, but no limit in characters is kept or applied.
    case OCI_ATTR_MAXCHAR_SIZE:
      return OCI_SUCCESS;
    default:
      return OCI_NO_DATA;
  }
}

sword define_get(OCIDefine *d, void *a, ub4 *sz, ub4 attr) {
  switch (attr) {
    case OCI_ATTR_CHARSET_FORM:
      return put<ub1>(a, sz, d->csform);
    case OCI_ATTR_CHARSET_ID:
      // As for binds, 0 stands for not set and the environment's id is given.
      return put<ub2>(a, sz, d->csid ? d->csid : charset_id(d->env));
    case OCI_ATTR_LOBPREFETCH_SIZE:
      return put<ub4>(a, sz, d->lob_prefetch_size);
    case OCI_ATTR_LOBPREFETCH_LENGTH:
      return put<boolean>(a, sz, d->lob_prefetch_length);
    default:
      return OCI_NO_DATA;
  }
}

sword define_set(OCIDefine *d, const void *a, ub4 attr) {
  switch (attr) {
    case OCI_ATTR_CHARSET_FORM:
      d->csform = take<ub1>(a);
      return OCI_SUCCESS;
    case OCI_ATTR_CHARSET_ID:
      d->csid = take<ub2>(a);
      return OCI_SUCCESS;
    // Size limits on defines are accepted and dropped, while bind_set does keep
    // OCI_ATTR_MAXDATA_SIZE.
    case OCI_ATTR_MAXDATA_SIZE:
    case OCI_ATTR_MAXCHAR_SIZE:
      return OCI_SUCCESS;
    case OCI_ATTR_LOBPREFETCH_SIZE:
      d->lob_prefetch_size = take<ub4>(a);
      return OCI_SUCCESS;
    case OCI_ATTR_LOBPREFETCH_LENGTH:
      d->lob_prefetch_length = take<boolean>(a);
      return OCI_SUCCESS;
    default:
      return OCI_NO_DATA;
  }
}

// The client text of a describe name. A select-list column's text lives on
// its statement (clients free each parameter descriptor right after reading
// it and use the names later); other parameters keep it in `own`.
const std::string &param_text(OCIParam *p, ub4 attr, const std::string &utf8, std::string &own) {
  // Returns a reference, because put_text gives the client the string's address. The slot is keyed
  // by position and attribute, so the name and the type name of column 2 do not overwrite each
  // other.
  std::string client = to_client(p->env, utf8);
  std::string &slot = p->stmt ? p->stmt->param_texts[{p->pos, attr}] : own;
  // Assigned only when the text differs. Reading the same name twice thus leaves the bytes in
  // place, and a pointer from the first read stays good.
  if (slot != client) slot = std::move(client);
  return slot;
}

// OCI_ATTR_REF_TDO of a select-list column of a named type: a reference
// to its type descriptor (pinned with OCIObjectPin), looked up on the
// statement's session once.
sword column_type_ref(OCIParam *p, void *a, ub4 *sz, OCIError *err) {
  // OCI_NO_DATA here lets OCIAttrGet go on to param_get, which has no case for this attribute
  // either, so the client ends with ORA-24315.
  if (p->desc.data_type != SQLT_NTY || !p->stmt) return OCI_NO_DATA;
  if (!p->tdo) {
    // The statement holds its connection weakly; locking it keeps the connection alive through the
    // lookup. This happens only on the first read, so a type already found can be read after the
    // connection is gone.
    auto c = p->stmt->conn.lock();
    if (!c || c->lost()) return fail(err, ORA_NOT_CONNECTED);
    // Taken before type_by_name, which uses the connection, and held to the end of this block.
    auto lock = call_lock(c.get(), p);
    OraError oe;
    p->tdo = type_by_name(p->env, *c, p->desc.schema_name, p->desc.type_name, &oe);
    if (!p->tdo) return fail(err, oe);
  }
  // The reference given out is the type descriptor's own pointer under another type, so it must
  // not be treated as a separate object to follow or free.
  return put<OCIRef *>(a, sz, reinterpret_cast<OCIRef *>(p->tdo));
}

// Runs last for a parameter, after describe_param_get and column_type_ref have both answered
// OCI_NO_DATA. It reads the column description without asking the server.
sword param_get(OCIParam *p, void *a, ub4 *sz, ub4 attr) {
  const ColDesc &d = p->desc;
  switch (attr) {
    case OCI_ATTR_DATA_TYPE:
      return put<ub2>(a, sz, d.data_type);
    case OCI_ATTR_DATA_SIZE:
      return put<ub2>(a, sz, d.data_size);
    case OCI_ATTR_DISP_SIZE:
      // The display size is the data size; no width of its own is worked out for numbers or dates.
      return put<ub2>(a, sz, d.data_size);
    case OCI_ATTR_PRECISION:
      return put<sb2>(a, sz, d.precision);
    case OCI_ATTR_SCALE:
      return put<sb1>(a, sz, d.scale);
    case OCI_ATTR_IS_NULL:
      return put<ub1>(a, sz, d.is_null);
    case OCI_ATTR_CHAR_SIZE:
      return put<ub2>(a, sz, d.char_size);
    case OCI_ATTR_CHAR_USED:
      return put<ub1>(a, sz, d.char_used);
    case OCI_ATTR_CHARSET_FORM:
      return put<ub1>(a, sz, d.charset_form);
    case OCI_ATTR_CHARSET_ID:
      // The environment's id, whatever the column: values reach the client in its encoding.
      return put<ub2>(a, sz, charset_id(p->env));
    case OCI_ATTR_PTYPE:
      return put<ub1>(a, sz, OCI_PTYPE_COL);
    case OCI_ATTR_POSITION:
      return put<ub2>(a, sz, ub2(p->pos));
    case OCI_ATTR_NAME:
      // Names go through param_text so that they outlive this descriptor; put_text on a local
      // string would leave the client a dead pointer.
      return put_text(a, sz, param_text(p, attr, d.name, p->name_client));
    case OCI_ATTR_TYPE_NAME:
      return put_text(a, sz, param_text(p, attr, d.type_name, p->type_client));
    case OCI_ATTR_SCHEMA_NAME:
      return put_text(a, sz, param_text(p, attr, d.schema_name, p->schema_client));
    default:
      return OCI_NO_DATA;
  }
}

// An entry of a session's application context: its namespace, attribute
// or value; the entry reaches the begun session once all three are set.
sword app_context_set(OCIParam *p, const void *a, ub4 sz, ub4 attr, OCIError *err) {
  // Parameters that describe columns have no owning session here, so setting anything on them ends
  // in ORA-24315.
  if (!p->appctx_of) return OCI_NO_DATA;
  // The fields are optional so that a value set to empty text still counts as set, apart from one
  // never given.
  std::optional<std::string> *field = attr == OCI_ATTR_APPCTX_NAME    ? &p->ctx_name
                                      : attr == OCI_ATTR_APPCTX_ATTR  ? &p->ctx_attr
                                      : attr == OCI_ATTR_APPCTX_VALUE ? &p->ctx_value
                                                                      : nullptr;
  if (!field) return OCI_NO_DATA;
  std::string t;
  if (!set_text(p->env, a, sz, t)) return fail(err, ORA_PARTIAL_MULTIBYTE);
  *field = std::move(t);
  // Called after each of the three, so the client may set them in any order. Its result becomes
  // the result of the call.
  return apply_app_context(p->appctx_of, p, err);
}

sword lob_set(OCILobLocator *l, const void *a, ub4 attr) {
  if (attr != OCI_ATTR_LOBEMPTY) return OCI_NO_DATA;
  (void)a;  // the value is always 0: an empty LOB, to be written or bound
  // Changes the local locator only: whatever it held or pointed to before is forgotten, and it
  // counts as initialized with no data.
  l->data.clear();
  l->initialized = true;
  l->persistent = l->temporary = l->polling = false;
  return OCI_SUCCESS;
}

}  // namespace

extern "C" {

// Finds the handle, hands the attribute to the function for its kind, and turns OCI_NO_DATA into
// an ORA error. The registry lookup comes before any use of the pointer, so a freed handle or one
// of the wrong kind gives OCI_INVALID_HANDLE.
sword OCIAttrGet(const void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 *sizep, ub4 attrtype,
                 OCIError *errhp) {
  Handle *h = registry_find(trgthndlp, trghndltyp);
  if (!h && (trghndltyp == OCI_DTYPE_PARAM || trghndltyp == OCI_HTYPE_DESCRIBE)) {
    // Parameter descriptors and describe handles are read by their own
    // kind, whichever of the two the caller names (clients pass
    // OCI_HTYPE_DESCRIBE for the parameters OCIParamGet gave them).
    h = registry_find(trgthndlp,
                      trghndltyp == OCI_DTYPE_PARAM ? OCI_HTYPE_DESCRIBE : OCI_DTYPE_PARAM);
    // The switch below goes by trghndltyp, so it must name the kind that was found, not the one
    // the caller gave; otherwise the cast would be to the wrong type.
    if (h) trghndltyp = h->type;
  }
  if (!h) return OCI_INVALID_HANDLE;
  OCIError *err = error_of(errhp);
  // The environment and the error handle can be read without an error handle; for the others a
  // failure could not be reported.
  if (!err && trghndltyp != OCI_HTYPE_ENV && trghndltyp != OCI_HTYPE_ERROR)
    return OCI_INVALID_HANDLE;
  if (!attributep)
    return err && static_cast<Handle *>(err) != h ? fail(err, ORA_ILLEGAL_ATTRIBUTE) : OCI_ERROR;
  // Attribute calls leave an earlier error in place: callers read row counts
  // after a failed execution and the error after that.
  return guarded(err, [&]() -> sword {
    sword rc = OCI_NO_DATA;
    switch (trghndltyp) {
      case OCI_HTYPE_ENV:
        rc = env_get(static_cast<OCIEnv *>(h), attributep, sizep, attrtype);
        break;
      case OCI_HTYPE_ERROR:
        rc = error_get(static_cast<OCIError *>(h), attributep, sizep, attrtype);
        break;
      case OCI_HTYPE_SVCCTX:
        rc = svc_get(static_cast<OCISvcCtx *>(h), attributep, sizep, attrtype);
        break;
      case OCI_HTYPE_SERVER:
        rc = server_get(static_cast<OCIServer *>(h), attributep, sizep, attrtype);
        break;
      case OCI_HTYPE_SESSION:
        rc = session_get(static_cast<OCISession *>(h), attributep, sizep, attrtype);
        break;
      case OCI_HTYPE_STMT:
        // OCI_ATTR_ROWID is taken apart from the rest because it fills a descriptor and needs err
        // for its own failure.
        rc = attrtype == OCI_ATTR_ROWID
                 ? stmt_rowid(static_cast<OCIStmt *>(h), attributep, err)
                 : stmt_get(static_cast<OCIStmt *>(h), attributep, sizep, attrtype);
        break;
      case OCI_HTYPE_BIND:
        rc = bind_get(static_cast<OCIBind *>(h), attributep, sizep, attrtype);
        break;
      case OCI_HTYPE_DEFINE:
        rc = define_get(static_cast<OCIDefine *>(h), attributep, sizep, attrtype);
        break;
      case OCI_DTYPE_PARAM:
        // Three sources are tried in order, each only when the one before said OCI_NO_DATA. A real
        // error stops the chain, so a failed type lookup is not replaced by ORA-24315.
        rc = describe_param_get(static_cast<OCIParam *>(h), attributep, sizep, attrtype);
        if (rc == OCI_NO_DATA && attrtype == OCI_ATTR_REF_TDO)
          rc = column_type_ref(static_cast<OCIParam *>(h), attributep, sizep, err);
        if (rc == OCI_NO_DATA)
          rc = param_get(static_cast<OCIParam *>(h), attributep, sizep, attrtype);
        break;
      case OCI_HTYPE_DESCRIBE:
        rc = describe_get(static_cast<OCIDescribe *>(h), attributep, sizep, attrtype);
        break;
      case OCI_HTYPE_SPOOL:
      case OCI_HTYPE_CPOOL:
        return err ? fail(err, ORA_UNIMPLEMENTED, "pools") : OCI_ERROR;
      // Only the global transaction id is named as unimplemented; other transaction attributes
      // fall through to ORA-24315.
      case OCI_HTYPE_TRANS:
        if (attrtype == OCI_ATTR_XID)
          return err ? fail(err, ORA_UNIMPLEMENTED, "global transactions") : OCI_ERROR;
        break;
      default:
        break;
    }
    // An attribute this handle kind does not have: ORA-24315, except on the
    // error handle being read itself, whose record the caller is inspecting.
    if (rc == OCI_NO_DATA)
      return err && static_cast<Handle *>(err) != h ? fail(err, ORA_ILLEGAL_ATTRIBUTE) : OCI_ERROR;
    return rc;
  });
}

// Unlike OCIAttrGet, a null attributep is let through, since it has a meaning for some attributes:
// svc_set unlinks a handle by it. The kind must also match exactly, as parameter and describe
// handles are not exchanged here.
sword OCIAttrSet(void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 size, ub4 attrtype,
                 OCIError *errhp) {
  Handle *h = registry_find(trgthndlp, trghndltyp);
  if (!h) return OCI_INVALID_HANDLE;
  OCIError *err = error_of(errhp);
  // Only the environment may be set without an error handle.
  if (!err && trghndltyp != OCI_HTYPE_ENV) return OCI_INVALID_HANDLE;
  // Attribute calls leave an earlier error in place: callers read row counts
  // after a failed execution and the error after that.
  return guarded(err, [&]() -> sword {
    sword rc = OCI_NO_DATA;
    switch (trghndltyp) {
      case OCI_HTYPE_ENV:
        rc = env_set(static_cast<OCIEnv *>(h), attributep, attrtype);
        break;
      case OCI_HTYPE_SVCCTX:
        rc = svc_set(static_cast<OCISvcCtx *>(h), attributep, attrtype);
        break;
      case OCI_HTYPE_SERVER:
        rc = server_set(static_cast<OCIServer *>(h), attrtype);
        break;
      case OCI_HTYPE_SESSION:
        rc = session_set(static_cast<OCISession *>(h), attributep, size, attrtype, err);
        break;
      case OCI_HTYPE_STMT:
        rc = stmt_set(static_cast<OCIStmt *>(h), attributep, attrtype);
        break;
      case OCI_HTYPE_BIND:
        rc = bind_set(static_cast<OCIBind *>(h), attributep, attrtype);
        break;
      case OCI_HTYPE_DEFINE:
        rc = define_set(static_cast<OCIDefine *>(h), attributep, attrtype);
        break;
      case OCI_DTYPE_LOB:
      case OCI_DTYPE_FILE:
        rc = lob_set(static_cast<OCILobLocator *>(h), attributep, attrtype);
        break;
      // The only settable parameters are application context entries; app_context_set refuses the
      // others.
      case OCI_DTYPE_PARAM:
        rc = app_context_set(static_cast<OCIParam *>(h), attributep, size, attrtype, err);
        break;
      case OCI_HTYPE_SPOOL:
      case OCI_HTYPE_CPOOL:
        return err ? fail(err, ORA_UNIMPLEMENTED, "pools") : OCI_ERROR;
      case OCI_HTYPE_TRANS:
        if (attrtype == OCI_ATTR_XID)
          return err ? fail(err, ORA_UNIMPLEMENTED, "global transactions") : OCI_ERROR;
        break;
      default:
        break;
    }
    // Also the end for kinds with no case above, such as the error handle, since rc starts as
    // OCI_NO_DATA.
    if (rc == OCI_NO_DATA) return err ? fail(err, ORA_ILLEGAL_ATTRIBUTE) : OCI_ERROR;
    return rc;
  });
}

}  // extern "C"
