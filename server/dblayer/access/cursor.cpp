// The cursor and OCI object classes: QelOCI over the Oracle Call Interface
// for one connection, QelCursor over one statement descriptor, QelOCIError,
// and the pooled extra sessions a cursor can move its statement onto.
//
// Invariants:
//   1. Every failure throws: QelOCIError (-51, or -999 for an object not
//      made) carrying what the thrower's getError read at that moment, or a
//      bare int (-12, or the OCI status of a handle or environment).
//   2. A cursor frees only its own descriptor; a caller's stays the caller's.
//   3. Pooled session records are chained behind the primary after any
//      proxy records; each has its own environment. A pooled session with
//      in_use 1 belongs to one cursor; release_time is 0 while in use.
// The statement layer itself is sda_*.cpp; errors are error.cpp.
#include "db_access.h"

#include <cstdlib>
#include <cstring>

#include "access_internal.h"
#include "db_guard.h"
#include "db_ora_errors.h"
#include "qel_convert.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

// Longest narrow name or text in UTF-16 units; the buffers add one more unit for the terminator.
constexpr size_t kNarrowNameChars = 255;
constexpr size_t kLogTextUnits = 1024;
constexpr ub4 kErrorTextBytes = 1023;

// A pooled session is told apart by having an environment of its own. Records that share the
// primary's environment, proxy sessions, and records without an environment do not count, so the
// pool code passes over them.
bool S_is_pooled(const DB_OCI_SESSION_Record *rec, const DB_OCI_SESSION_Record *primary) {
  return rec->envhp && rec->envhp != primary->envhp &&
         rec->connection_info.cred_kind != DB_CRED_PROXY;
}

// The first error record of a handle into v (code 0 when none).
void S_read_first_error(void *handle, ub4 type, ErrorVector *v) {
  // Cleared first, so a null handle or a failed read yields code 0 and empty text, not the
  // previous error.
  v->code = 0;
  v->message[0] = 0;
  if (!handle) return;
  sb4 code = 0;
  // The size given to OCI is in bytes: 1023 / 2 + 1 is 512 units, or 1024 bytes, so the 1023 bytes
  // offered always fit.
  SE_WCHAR text[kErrorTextBytes / 2 + 1] = {};
  if (OCIErrorGet(handle, 1, nullptr, &code, reinterpret_cast<OraText *>(text), kErrorTextBytes,
                  type) == OCI_SUCCESS) {
    v->code = code;
    SES_wstrncpy(v->message, text, DB_ERROR_MESSAGE_UNITS - 1);
    // Terminated by hand, so a message cut at the limit still ends inside the array.
    v->message[DB_ERROR_MESSAGE_UNITS - 1] = 0;
  }
}

// Null text becomes an empty string, which printError takes as "no text".
void S_widen(const char *text, SE_WCHAR *out, size_t units) {
  out[0] = 0;
  if (text) SES_wstrfromUTF8(out, text, units);
}

// Logs off one pooled session and lets no exception out, so the loops that walk the chain can go
// on to free the record and reach the next one.
void S_close_session(DB_ConnectionRecord *conn, DB_OCI_SESSION_Record *rec) {
  try {
    QelOCI closer(conn);
    closer.disconnect(rec);
  } catch (const QelOCIError &e) {
    e.printError("db_cursor_release_pooled_sessions");
  } catch (...) {
  }
}

}  // namespace

// ---- QelOCIError ---------------------------------------------------------

QelOCIError::QelOCIError(QelOCI *source, int32_t c)
    : code(c), connection(source ? source->connection : nullptr), error() {
  // Read at construction, because a later OCI call on the same handle can replace the error record
  // before the exception is caught.
  if (source) error = source->getError();
}

void QelOCIError::printError(const char *where) const noexcept {
  QelOCI::printError(connection, where, "OCI error", code, error.message);
}

// ---- QelOCI --------------------------------------------------------------

QelOCI::QelOCI(const DB_ConnectionRecord *c)
    : connection(const_cast<DB_ConnectionRecord *>(c)),
      error(),
      env(c ? c->primary_session.envhp : nullptr),
      errhp(nullptr),
      xml_context(nullptr) {}

// Does nothing when XMLInitialize was never called or XMLTerminate has already run.
QelOCI::~QelOCI() { XMLTerminate(); }

// Creates the XML context at most once per object. Without a connection it stays null and nothing
// is reported.
void QelOCI::XMLInitialize() noexcept {
  if (!xml_context && connection) db_oci_xml_init(connection, &xml_context);
}

void QelOCI::XMLTerminate() noexcept {
  if (!xml_context) return;
  db_oci_xml_free(xml_context);
  // Nulled so that the destructor does not free it again and XMLInitialize can make a new one.
  xml_context = nullptr;
}

// Dereferences connection without a test, so callers need an object built on a real connection.
DB_OCI_SESSION_Record &QelOCI::primary() const { return connection->primary_session; }

void QelOCI::fail(int32_t code) { throw QelOCIError(this, code); }

// Allocates from env, not from the primary's environment; connect relies on this and sets env to
// the new environment before its first call.
void *QelOCI::handleAlloc(ub4 type) {
  void *handle = nullptr;
  sword rc = OCIHandleAlloc(env, &handle, type, 0, nullptr);
  if (rc != OCI_SUCCESS) throw static_cast<int>(rc);
  return handle;
}

void QelOCI::handleFree(void *handle, ub4 type) {
  if (handle) OCIHandleFree(handle, type);
}

// Both character set ids are UTF-16, so text passed to and from such an environment is in two-byte
// units. This is why lengths elsewhere are units times sizeof(SE_WCHAR).
OCIEnv *QelOCI::envCreate(ub4 mode) {
  OCIEnv *created = nullptr;
  sword rc = OCIEnvNlsCreate(&created, mode, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                             OCI_UTF16ID, OCI_UTF16ID);
  if (rc != OCI_SUCCESS) throw static_cast<int>(rc);
  return created;
}

void QelOCI::attrSet(void *handle, ub4 type, void *value, ub4 size, ub4 attr, OCIError *err) {
  check(OCIAttrSet(handle, type, value, size, attr, err));
}

void QelOCI::serverAttach(OCIServer *server, OCIError *err, const SE_WCHAR *attach) {
  // OCI wants bytes, not units: a four-unit attach string gives 8.
  sb4 bytes = static_cast<sb4>(SES_wstrlen(attach) * sizeof(SE_WCHAR));
  check(
      OCIServerAttach(server, err, reinterpret_cast<const OraText *>(attach), bytes, OCI_DEFAULT));
}

void QelOCI::serverDetach(OCIServer *server, OCIError *err) {
  check(OCIServerDetach(server, err, OCI_DEFAULT));
}

void QelOCI::sessionBegin(OCISvcCtx *svc, OCISession *session, OCIError *err, ub4 cred) {
  check(OCISessionBegin(svc, err, session, cred, OCI_DEFAULT));
}

void QelOCI::sessionEnd(OCISvcCtx *svc, OCISession *session, OCIError *err) {
  check(OCISessionEnd(svc, err, session, OCI_DEFAULT));
}

// Ends the session before detaching from the server it runs on, and frees the environment last
// because the other handles were allocated from it. The record itself is left for the caller to
// free.
void QelOCI::disconnect(const DB_OCI_SESSION_Record *rec) {
  // Makes getError read this session's error handle if one of the next two calls fails.
  errhp = rec->errhp;
  sessionEnd(rec->svchp, rec->sesshp, rec->errhp);
  serverDetach(rec->srvhp, rec->errhp);
  handleFree(rec->sesshp, OCI_HTYPE_SESSION);
  handleFree(rec->srvhp, OCI_HTYPE_SERVER);
  handleFree(rec->svchp, OCI_HTYPE_SVCCTX);
  handleFree(rec->errhp, OCI_HTYPE_ERROR);
  handleFree(rec->envhp, OCI_HTYPE_ENV);
  // The handle was just freed, so getError must go back to the environment.
  errhp = nullptr;
}

OCIType *QelOCI::getTDO(const char *name, OCIType **out) {
  SE_WCHAR wide[kNarrowNameChars + 1];
  S_widen(name, wide, kNarrowNameChars + 1);
  return getTDO(wide, out);
}

OCIType *QelOCI::getTDO(const SE_WCHAR *name, OCIType **out) {
  OCIType *tdo = nullptr;
  check(db_oci_get_tdo(connection, name, &tdo));
  // The type is also the return value; out may be null.
  if (out) *out = tdo;
  return tdo;
}

void *QelOCI::objectNew(OCITypeCode code, OCIType *tdo) {
  void *object = nullptr;
  check(db_oci_new_object(connection, tdo, code, &object));
  if (!object) fail(SE_SDO_GEOMETRY_NULL);  // -999: no object was made
  return object;
}

void QelOCI::objectFree(void *object) { check(db_oci_free_object(connection, object)); }

OCILobLocator *QelOCI::lobLocatorNew(OCILobLocator **out) {
  void *locator = nullptr;
  check(OCIDescriptorAlloc(primary().envhp, &locator, OCI_DTYPE_LOB, 0, nullptr));
  // Setting this attribute to zero marks the locator as an empty LOB, so it can be bound before
  // any data exists.
  ub4 zero = 0;
  check(OCIAttrSet(locator, OCI_DTYPE_LOB, &zero, sizeof zero, OCI_ATTR_LOBEMPTY, primary().errhp));
  if (out) *out = static_cast<OCILobLocator *>(locator);
  return static_cast<OCILobLocator *>(locator);
}

void QelOCI::lobLocatorFree(OCILobLocator *locator) {
  check(OCIDescriptorFree(locator, OCI_DTYPE_LOB));
}

// Callers count offsets from 0 and OCI from 1, so offset 0 is sent as 1. The count goes in as the
// bytes wanted and comes back as the bytes read, which may be fewer at the end of the LOB.
oraub8 QelOCI::blobRead(OCILobLocator *locator, oraub8 offset, void *buffer, oraub8 length) {
  oraub8 bytes = length;
  check(OCILobRead2(primary().svchp, primary().errhp, locator, &bytes, nullptr, offset + 1, buffer,
                    length, OCI_ONE_PIECE, nullptr, nullptr, 0, SQLCS_IMPLICIT));
  return bytes;
}

// Takes a zero-based offset like blobRead and returns the byte count OCI reports as written.
oraub8 QelOCI::blobWrite(OCILobLocator *locator, oraub8 offset, const void *buffer, oraub8 length) {
  oraub8 bytes = length;
  check(OCILobWrite2(primary().svchp, primary().errhp, locator, &bytes, nullptr, offset + 1,
                     const_cast<void *>(buffer), length, OCI_ONE_PIECE, nullptr, nullptr, 0,
                     SQLCS_IMPLICIT));
  return bytes;
}

// Needs no offset, since OCI writes after the current end of the LOB.
oraub8 QelOCI::blobAppend(OCILobLocator *locator, const void *data, ub4 length) {
  oraub8 bytes = length;
  check(OCILobWriteAppend2(primary().svchp, primary().errhp, locator, &bytes, nullptr,
                           const_cast<void *>(data), length, OCI_ONE_PIECE, nullptr, nullptr, 0,
                           SQLCS_IMPLICIT));
  return bytes;
}

void QelOCI::numberFromInt(OCINumber *n, int32_t v, bool s) {
  check(db_oci_NUMBER_from_int(connection, v, s, n));
}

void QelOCI::numberToInt(const OCINumber *n, int32_t *v, bool s) {
  check(db_oci_NUMBER_to_int(connection, n, s, v));
}

void QelOCI::numberFromDouble(OCINumber *n, double v) {
  check(db_oci_NUMBER_from_double(connection, v, n));
}

void QelOCI::numberToDouble(const OCINumber *n, double *v) {
  check(db_oci_NUMBER_to_double(connection, n, v));
}

// Starts from a null pointer, so stringAssign creates a string rather than changing an existing
// one.
OCIString *QelOCI::stringFromText(const SE_WCHAR *text) {
  OCIString *s = nullptr;
  stringAssign(&s, text);
  return s;
}

// Takes the address of the pointer because OCI may reallocate the string while assigning; use
// *target afterwards, not an older copy of it.
void QelOCI::stringAssign(OCIString **target, const SE_WCHAR *text) {
  ub4 bytes = static_cast<ub4>(SES_wstrlen(text) * sizeof(SE_WCHAR));
  check(OCIStringAssignText(primary().envhp, primary().errhp,
                            reinterpret_cast<const oratext *>(text), bytes, target));
}

OCIString *QelOCI::stringFromText(const char *text) {
  SE_WCHAR wide[kNarrowNameChars + 1];
  S_widen(text, wide, kNarrowNameChars + 1);
  return stringFromText(wide);
}

// Unlike its neighbours it does not throw: a failed conversion leaves out as an empty string.
void QelOCI::stringToText(const OCIString *s, SE_WCHAR *out) {
  if (db_oci_STRING_to_text(connection, out, s) != 0 && out) out[0] = 0;
}

void QelOCI::collAppendIntArray(OCIColl *coll, const int32_t *values, int32_t count) {
  check(db_oci_collection_append_int_array(connection, values, count, coll));
}

void QelOCI::collAppendInt(OCIColl *coll, int32_t value) {
  OCINumber number;
  numberFromInt(&number, value, true);  // signed: -1 must not read back as 4294967295
  check(db_oci_append_column_to_type(connection, &number, coll));
}

void QelOCI::collAppend(OCIColl *coll, const void *elem, const void *ind) {
  check(OCICollAppend(primary().envhp, primary().errhp, elem, ind, coll));
}

// A missing element is not an error: the call succeeds and returns false, and elem must then not
// be used.
bool QelOCI::collGetElem(OCIColl *coll, sb4 index, void **elem, void **ind) {
  boolean exists = 0;
  check(OCICollGetElem(primary().envhp, primary().errhp, coll, index, &exists, elem, ind));
  return exists != 0;
}

int32_t QelOCI::collSize(OCIColl *coll) {
  sb4 size = 0;
  check(OCICollSize(primary().envhp, primary().errhp, coll, &size));
  return size;
}

void QelOCI::collTrim(OCIColl *coll) { check(db_oci_trim_elements(connection, coll)); }

void QelOCI::commit() { check(db_transaction_commit(connection)); }

void QelOCI::rollback() { check(db_transaction_rollback(connection)); }

// Uses the error handle while one is set, as during connect and disconnect, else the environment.
// The result refers to a member that the next call overwrites, so copy it to keep it.
const ErrorVector &QelOCI::getError() {
  if (errhp)
    S_read_first_error(errhp, OCI_HTYPE_ERROR, &error);
  else
    S_read_first_error(env, OCI_HTYPE_ENV, &error);
  return error;
}

void QelOCI::printError(const char *where, const char *what) noexcept {
  printError(connection, where, what ? what : "OCI error", error.code, error.message);
}

void QelOCI::printError(const char *where, const char *what, int32_t code,
                        const char *text) noexcept {
  // Widened to reach the shared printer; null text becomes empty and gives the shorter message.
  SE_WCHAR wide[kLogTextUnits];
  S_widen(text, wide, kLogTextUnits);
  printError(connection, where, what, code, wide);
}

void QelOCI::printError(const DB_ConnectionRecord *c, const char *where, const char *what,
                        int32_t code, const SE_WCHAR *text) noexcept {
  // Without a connection the message goes out with a null log handle.
  SE_ERRLOG log = c ? db_conn_log(c) : nullptr;
  if (text && text[0])
    SES_print_qelerr(log, 0, "\nError: %s\n       %s (%d)\n       %U", where, what, code, text);
  else
    SES_print_qelerr(log, 0, "\nError: %s\n       %s (%d)\n", where, what, code);
}

// ---- QelCursor -----------------------------------------------------------

QelCursor::QelCursor(const DB_ConnectionRecord *c)
    : QelOCI(c), own_sda(), sda(&own_sda), pending_session(nullptr) {
  // Only this constructor and the one that delegates to it set up own_sda; a cursor on a caller's
  // descriptor leaves it zeroed, which the destructor tests.
  db_sda_init(connection, &own_sda);
}

QelCursor::QelCursor(const DB_ConnectionRecord *c, int32_t defines, int32_t binds) : QelCursor(c) {
  own_sda.ndfn_cols = defines;
  own_sda.nbind_cols = binds;
}

QelCursor::QelCursor(DB_SDA_DEF *caller_sda)
    : QelOCI(caller_sda ? caller_sda->connection : nullptr),
      own_sda(),
      sda(caller_sda),
      pending_session(nullptr) {}

QelCursor::~QelCursor() {
  // The marker is there only if db_sda_init ran on own_sda, so a caller's descriptor is never
  // freed here.
  if (memcmp(own_sda.marker, DB_SDA_MARKER, sizeof own_sda.marker) == 0) db_sda_free(&own_sda);
  // Non-null only between the start and the successful end of connect. Handles not yet made are
  // null and skipped, and the environment goes last.
  if (pending_session) {  // a connect that failed part-way: free what it made
    handleFree(pending_session->sesshp, OCI_HTYPE_SESSION);
    handleFree(pending_session->svchp, OCI_HTYPE_SVCCTX);
    handleFree(pending_session->srvhp, OCI_HTYPE_SERVER);
    handleFree(pending_session->errhp, OCI_HTYPE_ERROR);
    handleFree(pending_session->envhp, OCI_HTYPE_ENV);
    free(pending_session);
  }
}

// Builds a complete session in an environment of its own and returns it, not yet linked into the
// chain. Until the last step the record belongs to pending_session, so a throw at any point leaves
// the cleanup to the destructor.
DB_OCI_SESSION_Record *QelCursor::connect(const DB_OCI_CONNECTION_INFO &login, ub4 mode) {
  // Zeroed, so that the destructor can tell the handles already made from those still missing.
  pending_session = static_cast<DB_OCI_SESSION_Record *>(calloc(1, sizeof(DB_OCI_SESSION_Record)));
  if (!pending_session) throw SE_OUT_OF_MEMORY;
  DB_OCI_SESSION_Record *rec = pending_session;
  rec->env_mode = static_cast<int32_t>(mode);
  // env is switched together with the record, since handleAlloc below allocates from env.
  rec->envhp = env = envCreate(mode);
  rec->errhp = static_cast<OCIError *>(handleAlloc(OCI_HTYPE_ERROR));
  rec->srvhp = static_cast<OCIServer *>(handleAlloc(OCI_HTYPE_SERVER));
  rec->svchp = static_cast<OCISvcCtx *>(handleAlloc(OCI_HTYPE_SVCCTX));
  rec->sesshp = static_cast<OCISession *>(handleAlloc(OCI_HTYPE_SESSION));
  rec->in_use = 1;
  // From here on a failed check reports through the new session's handle, not the primary's.
  errhp = rec->errhp;
  rec->connection_info.cred_kind = login.cred_kind;
  serverAttach(rec->srvhp, rec->errhp, login.attach);
  // The service context must know its server before sessionBegin can log on through it.
  attrSet(rec->svchp, OCI_HTYPE_SVCCTX, rec->srvhp, 0, OCI_ATTR_SERVER, rec->errhp);
  // Name and password are set only for database credentials; for other kinds the session handle
  // carries neither.
  if (login.cred_kind == DB_CRED_RDBMS) {
    attrSet(rec->sesshp, OCI_HTYPE_SESSION, const_cast<SE_WCHAR *>(login.user),
            static_cast<ub4>(SES_wstrlen(login.user) * sizeof(SE_WCHAR)), OCI_ATTR_USERNAME,
            rec->errhp);
    attrSet(rec->sesshp, OCI_HTYPE_SESSION, const_cast<SE_WCHAR *>(login.password),
            static_cast<ub4>(SES_wstrlen(login.password) * sizeof(SE_WCHAR)), OCI_ATTR_PASSWORD,
            rec->errhp);
  }
  sessionBegin(rec->svchp, rec->sesshp, rec->errhp, static_cast<ub4>(login.cred_kind));
  // Attached after the logon, so that statements run on this service context use the new session.
  attrSet(rec->svchp, OCI_HTYPE_SVCCTX, rec->sesshp, 0, OCI_ATTR_SESSION, rec->errhp);
  // Ownership passes to the caller; left set, it would make the destructor free a session in use.
  pending_session = nullptr;
  return rec;
}

void QelCursor::initialize(const DB_ConnectionRecord *c) noexcept {
  connection = const_cast<DB_ConnectionRecord *>(c);
  db_sda_init(connection, sda);
  // Kept in step with the connection, since getError and handleAlloc work from env.
  env = c ? c->primary_session.envhp : nullptr;
}

// A session for a fresh descriptor: the primary when free, else the first
// released pooled session, else a new one linked last.
DB_OCI_SESSION_Record *QelCursor::takeSession() {
  DB_OCI_SESSION_Record *prim = &primary();
  DB_OCI_SESSION_Record *last = prim;
  bool any_pooled = false;
  for (DB_OCI_SESSION_Record *r = prim->next; r; r = r->next) {
    // Follows every record, proxies included, so a new session is appended at the true end of the
    // chain.
    last = r;
    if (!S_is_pooled(r, prim)) continue;
    any_pooled = true;
    if (r->in_use == 0) {
      // Claimed at once, and the release time cleared, so that the idle sweep does not count it as
      // waiting to be closed.
      r->in_use = 1;
      r->release_time = 0;
      return r;
    }
  }
  // The primary is taken only while the chain holds no pooled session at all. If pooled sessions
  // exist and all are busy, a new one is opened even when the primary is free.
  if (!any_pooled && prim->in_use == 0) {
    prim->in_use = 1;
    prim->release_time = 0;
    return prim;
  }
  // Logs on with the primary's credentials and environment mode; connect has already set in_use to
  // 1.
  DB_OCI_SESSION_Record *rec = connect(prim->connection_info, static_cast<ub4>(prim->env_mode));
  // Who logged on and where; the password stays with the primary alone.
  SES_wstrcpy(rec->connection_info.user, prim->connection_info.user);
  SES_wstrcpy(rec->connection_info.attach, prim->connection_info.attach);
  // Linked only after the logon succeeded, so the chain never holds a half-made session.
  last->next = rec;
  return rec;
}

// Moves the cursor's descriptor to another session. A fresh descriptor gets one from takeSession;
// one already set up goes to the last pooled session, or to the primary if there is none.
void QelCursor::reinitialize() {
  // An open user transaction belongs to its session, so a statement moved elsewhere would run
  // outside it.
  if (db_is_user_trans(connection)) return;
  DB_OCI_SESSION_Record *prim = &primary();
  DB_OCI_SESSION_Record *target = nullptr;
  // Non-zero define or bind counts mark a descriptor as set up.
  if (sda->nbind_cols + sda->ndfn_cols != 0) {
    target = prim;
    for (DB_OCI_SESSION_Record *r = prim->next; r; r = r->next) {
      if (!S_is_pooled(r, prim)) continue;
      // Already on a pooled session, so it stays there and is not reset. With a chain of primary,
      // A and B, a descriptor on A is left alone, while one on the primary moves to B.
      if (r->envhp == sda->envhp) return;
      target = r;
    }
  } else {
    target = takeSession();
  }
  // Done before the new handles are written, as the old statement belongs to the session being
  // left.
  reset();
  sda->envhp = target->envhp;
  sda->svchp = target->svchp;
  // Follows the descriptor, so the base class allocates from and reads errors of the same
  // environment.
  env = target->envhp;
}

void QelCursor::reset() noexcept { db_sda_free(sda); }

// A refused prepare leaves the descriptor reset: its counts would mark it
// set up, and a caller that keeps it would run it unprepared.
void QelCursor::prepare(const SE_WCHAR *sql) {
  if (db_sda_prepare_stmt(sda, sql) == 0) return;
  // Built before the reset, because getError reads the failure from the statement that the reset
  // frees.
  QelOCIError refused(this, SE_DB_IO_ERROR);
  reset();
  throw refused;
}

void QelCursor::prepare(const SE_WCHAR *sql, int32_t defines, int32_t binds) {
  // These counts also tell reinitialize that the descriptor is set up; a refused prepare resets
  // it.
  sda->ndfn_cols = defines;
  sda->nbind_cols = binds;
  prepare(sql);
}

void QelCursor::prepare(const QelString &sql) { prepare(sql.c_str()); }

void QelCursor::prepare(const QelString &sql, int32_t defines, int32_t binds) {
  prepare(sql.c_str(), defines, binds);
}

void QelCursor::prepare(const char *sql) { prepare(QelString(sql)); }

// Returns normally on success, on end of data, and on the one Oracle status passed as tolerated,
// where 0 means none. Callers that must tell these apart look at sda->ora_status.
void QelCursor::execute(int32_t iterations, int32_t mode, int32_t tolerated) {
  if (db_sda_execute_stmt(sda, static_cast<ub4>(iterations), mode) == 0) return;
  if ((tolerated != 0 && sda->ora_status == tolerated) || sda->ora_status == DB_ORA_NO_DATA) return;
  fail();
}

void QelCursor::fetch(int32_t rows) {
  // End of data is not thrown, so a fetch loop has to test sda->ora_status to know when to stop.
  if (db_sda_fetch(sda, static_cast<ub4>(rows)) != 0 && sda->ora_status != DB_ORA_NO_DATA) fail();
}

void QelCursor::bind(const char *name, void *value, int32_t size, int32_t type, sb2 *ind,
                     ub2 *len) {
  check(db_sda_bind_by_name(sda, name, value, size, static_cast<ub2>(type), ind, len));
}

void QelCursor::bind(const char *name, int32_t *value, sb2 *ind) {
  bind(name, value, 4, SQLT_INT, ind, nullptr);
}

// The length leaves out the terminator, as SQLT_CHR takes counted text: three units are bound as 6
// bytes.
void QelCursor::bind(const char *name, const SE_WCHAR *text, sb2 *ind) {
  bind(name, const_cast<SE_WCHAR *>(text), static_cast<int32_t>(2 * SES_wstrlen(text)), SQLT_CHR,
       ind, nullptr);
}

// Binds the full capacity of the buffer, not the length of its present text: 32 units give 64
// bytes.
void QelCursor::bind(const char *name, SE_WCHAR *buffer, int32_t chars) {
  bind(name, buffer, 2 * chars, SQLT_CHR, nullptr, nullptr);
}

// The caller supplies the storage for the converted number, and it is bound with a size of 24
// bytes.
void QelCursor::bind(const char *name, int64_t value, unsigned char *varnum) {
  db_int64_to_varnumber(value, varnum);  // cannot fail
  bind(name, varnum, 24, SQLT_VNU, nullptr, nullptr);
}

void QelCursor::bind(const char *name, double *value) {
  bind(name, value, 8, SQLT_FLT, nullptr, nullptr);
}

void QelCursor::bind(const char *name, OCIType *tdo, void **object, void **ind) {
  check(db_sda_bind_object_by_name(sda, name, tdo, object, SQLT_NTY, ind));
}

// The size is in bytes. len and code are untyped here but are passed on as ub2 pointers, so they
// must point to ub2 storage.
void QelCursor::define(int32_t pos, void *buffer, int32_t size, int32_t type, sb2 *ind, void *len,
                       void *code) {
  check(db_sda_define_by_pos(sda, static_cast<ub4>(pos), buffer, size, static_cast<ub2>(type), ind,
                             static_cast<ub2 *>(len), static_cast<ub2 *>(code)));
}

void QelCursor::define(int32_t pos, int32_t *value, sb2 *ind) {
  define(pos, value, 4, SQLT_INT, ind, nullptr, nullptr);
}

void QelCursor::define(int32_t pos, double *value, sb2 *ind) {
  define(pos, value, 8, SQLT_FLT, ind, nullptr, nullptr);
}

// SQLT_STR ends the text with a terminator inside the buffer, so chars must count it: 32 units
// give 64 bytes and room for 31 units of text.
void QelCursor::define(int32_t pos, SE_WCHAR *buffer, int32_t chars, sb2 *ind) {
  define(pos, buffer, 2 * chars, SQLT_STR, ind, nullptr, nullptr);
}

void QelCursor::define(int32_t pos, OCIType *tdo, void **object, void **ind) {
  check(db_sda_define_object_by_pos(sda, static_cast<ub4>(pos), tdo, object, SQLT_NTY, ind));
}

// Asks the statement first, and falls back to the connection's transaction error when the
// statement has none. The error handle is used only when there is no statement, as when connect
// fails.
const ErrorVector &QelCursor::getError() {
  error.code = 0;
  if (sda && sda->stmthp) {
    error = db_sda_oci_error(sda);
    if (error.code != 0) return error;
  } else if (errhp) {
    S_read_first_error(errhp, OCI_HTYPE_ERROR, &error);
    // The Oracle text is kept but the code becomes the general I/O status, whatever code was read.
    error.code = SE_DB_IO_ERROR;
    return error;
  }
  error = db_oci_get_trans_error(connection);
  return error;
}

// ---- Pooled sessions -----------------------------------------------------

extern "C" int db_cursor_release_pooled_sessions(DB_ConnectionRecord *conn, int32_t now) try {
  // One sweep over the pool. Sessions in use are marked released and stamped with now; those
  // released by an earlier sweep are closed once idle too long, so no session is both released and
  // closed in the same call.
  if (!conn) return 0;
  DB_OCI_SESSION_Record *prim = &conn->primary_session;
  int closed = 0;
  // Walks by the address of the link, so the first and later records are unlinked alike; after a
  // removal link already leads to the next record and is not advanced.
  for (DB_OCI_SESSION_Record **link = &prim->next; *link;) {
    DB_OCI_SESSION_Record *r = *link;
    if (!S_is_pooled(r, prim)) {
      link = &r->next;
    } else if (r->in_use == 1) {
      r->in_use = 0;
      // With a stamp of 1000, the session is closed by the first sweep whose now exceeds 1000 plus
      // DB_POOLED_SESSION_IDLE_SECONDS, unless takeSession claims it before.
      r->release_time = now;
      link = &r->next;
    } else if (r->release_time > 0 && now - r->release_time > DB_POOLED_SESSION_IDLE_SECONDS) {
      *link = r->next;
      // Already out of the chain here, so no link leads to the record while it is closed and
      // freed.
      S_close_session(conn, r);
      free(r);
      closed++;
    } else {
      link = &r->next;
    }
  }
  return closed;
} catch (...) {
  // Turns an exception into a status, since none may cross the C interface.
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_cursor_close_pooled_sessions(DB_ConnectionRecord *conn) try {
  // Closes every pooled session whether in use or not, so no cursor may still be working on one.
  // Proxy records stay in the chain.
  if (!conn) return;
  DB_OCI_SESSION_Record *prim = &conn->primary_session;
  for (DB_OCI_SESSION_Record **link = &prim->next; *link;) {
    DB_OCI_SESSION_Record *r = *link;
    if (!S_is_pooled(r, prim)) {
      link = &r->next;
      continue;
    }
    *link = r->next;
    S_close_session(conn, r);
    free(r);
  }
  // With the pool empty and the primary marked free, the next takeSession returns the primary.
  prim->in_use = 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}
