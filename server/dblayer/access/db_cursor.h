/* db_cursor.h -- the class-based face of the statement layer: QelOCI (OCI
 * operations for one connection), QelCursor (a cursor over one statement
 * descriptor, optionally moved onto a pooled session of its own) and
 * QelOCIError, the exception every failing operation throws. Callers catch
 * QelOCIError and int at their exported entry points; nothing here returns
 * a status.
 */
#ifndef DB_CURSOR_H
#define DB_CURSOR_H

#include <stdint.h>

#include "db_connection.h"
#include "db_error.h"
#include "db_oci_session.h"
#include "db_sda.h"
#include "oci.h"
#include "qel_qelstring.h"

#define DB_POOLED_SESSION_IDLE_SECONDS 72000 /* a released session is closed after 20 hours */
#define DB_OBJECT_NOT_CREATED (-999)

#ifdef __cplusplus
extern "C" {
#endif

/* Every pooled session in use becomes released at now; a released one idle
 * for more than DB_POOLED_SESSION_IDLE_SECONDS is closed, unlinked and
 * freed. The primary session is never closed. Returns the number closed. */
int db_cursor_release_pooled_sessions(DB_ConnectionRecord *conn, int32_t now);
/* Closes and frees every pooled session (before the connection's
 * disconnect). */
void db_cursor_close_pooled_sessions(DB_ConnectionRecord *conn);

#ifdef __cplusplus
}

class QelOCI {
 public:
  explicit QelOCI(const DB_ConnectionRecord *connection);
  virtual ~QelOCI();
  QelOCI(const QelOCI &) = delete;
  QelOCI &operator=(const QelOCI &) = delete;

  // Handles and sessions. handleAlloc and envCreate throw the OCI status.
  void *handleAlloc(ub4 type);
  static void handleFree(void *handle, ub4 type);
  OCIEnv *envCreate(ub4 mode);
  void attrSet(void *handle, ub4 type, void *value, ub4 size, ub4 attr, OCIError *err);
  void serverAttach(OCIServer *server, OCIError *err, const SE_WCHAR *attach);
  void serverDetach(OCIServer *server, OCIError *err);
  void sessionBegin(OCISvcCtx *svc, OCISession *session, OCIError *err, ub4 cred);
  void sessionEnd(OCISvcCtx *svc, OCISession *session, OCIError *err);
  void disconnect(const DB_OCI_SESSION_Record *session);

  // Types and objects (-999 from objectNew when nothing was made).
  OCIType *getTDO(const char *name, OCIType **out = nullptr);
  void *objectNew(OCITypeCode code, OCIType *tdo);
  void objectFree(void *object);

  // LOBs on the connection's primary session; offsets count from 0.
  OCILobLocator *lobLocatorNew(OCILobLocator **out);
  void lobLocatorFree(OCILobLocator *locator);
  oraub8 blobRead(OCILobLocator *locator, oraub8 offset, void *buffer, oraub8 length);
  oraub8 blobWrite(OCILobLocator *locator, oraub8 offset, const void *buffer, oraub8 length);
  oraub8 blobAppend(OCILobLocator *locator, const void *bytes, ub4 length);

  // Numbers, strings and collections.
  void numberFromInt(OCINumber *number, int32_t value, bool is_signed);
  void numberToInt(const OCINumber *number, int32_t *value, bool is_signed);
  void numberFromDouble(OCINumber *number, double value);
  void numberToDouble(const OCINumber *number, double *value);
  OCIString *stringFromText(const SE_WCHAR *text);
  OCIString *stringFromText(const char *text);
  void stringToText(const OCIString *string, SE_WCHAR *out);
  void collAppendIntArray(OCIColl *coll, const int32_t *values, int32_t count);
  void collAppendInt(OCIColl *coll, int32_t value);
  void collAppend(OCIColl *coll, const void *elem, const void *ind);
  bool collGetElem(OCIColl *coll, sb4 index, void **elem, void **ind);
  int32_t collSize(OCIColl *coll);
  void collTrim(OCIColl *coll);

  void commit();
  void rollback();

  virtual const ErrorVector &getError();
  void printError(const char *where, const char *what) noexcept;
  void printError(const char *where, const char *what, int32_t code, const char *text) noexcept;
  static void printError(const DB_ConnectionRecord *connection, const char *where, const char *what,
                         int32_t code, const SE_WCHAR *text) noexcept;

  DB_ConnectionRecord *connection;
  ErrorVector error;
  OCIEnv *env;
  OCIError *errhp;
  void *xml_context;

 protected:
  [[noreturn]] void fail(int32_t code = -51);
  void check(int status) {
    if (status != 0) fail();
  }
  DB_OCI_SESSION_Record &primary() const;
};

class QelCursor : public QelOCI {
 public:
  explicit QelCursor(const DB_ConnectionRecord *connection);
  QelCursor(const DB_ConnectionRecord *connection, int32_t defines, int32_t binds);
  explicit QelCursor(DB_SDA_DEF *caller_sda);
  ~QelCursor() override;

  DB_OCI_SESSION_Record *connect(const DB_OCI_CONNECTION_INFO &login, ub4 mode);
  void initialize(const DB_ConnectionRecord *connection) noexcept;
  void reinitialize();
  void reset() noexcept;

  void prepare(const QelString &sql);
  void prepare(const QelString &sql, int32_t defines, int32_t binds);
  void prepare(const char *sql);
  void prepare(const SE_WCHAR *sql);
  void prepare(const SE_WCHAR *sql, int32_t defines, int32_t binds);
  void execute(int32_t iterations, int32_t mode, int32_t tolerated = 0);
  void fetch(int32_t rows);

  void bind(const char *name, void *value, int32_t size, int32_t type, sb2 *ind, ub2 *len);
  void bind(const char *name, int32_t *value, sb2 *ind);
  void bind(const char *name, const SE_WCHAR *text, sb2 *ind);
  void bind(const char *name, SE_WCHAR *buffer, int32_t chars);
  void bind(const char *name, int64_t value, unsigned char *varnum);
  void bind(const char *name, double *value);
  void bind(const char *name, OCIType *tdo, void **object, void **ind);

  void define(int32_t pos, void *buffer, int32_t size, int32_t type, sb2 *ind, void *len,
              void *code);
  void define(int32_t pos, int32_t *value, sb2 *ind);
  void define(int32_t pos, double *value, sb2 *ind);
  void define(int32_t pos, SE_WCHAR *buffer, int32_t chars, sb2 *ind);
  void define(int32_t pos, OCIType *tdo, void **object, void **ind);

  const ErrorVector &getError() override;

  DB_SDA_DEF own_sda;
  DB_SDA_DEF *sda;
  DB_OCI_SESSION_Record *pending_session;

 private:
  DB_OCI_SESSION_Record *takeSession();
};

class QelOCIError {
 public:
  QelOCIError(QelOCI *source, int32_t code);
  QelOCIError(const QelOCIError &) = default;
  QelOCIError &operator=(const QelOCIError &) = default;
  ~QelOCIError() = default;
  void printError(const char *where) const noexcept;

  int32_t code;
  DB_ConnectionRecord *connection;
  ErrorVector error;
};

#endif /* __cplusplus */

#endif /* DB_CURSOR_H */
