/*
 * Fault injection of the stand-in client library, for tests of the
 * recovery paths that a real server reaches only by accident. Not part of
 * OCI: a program built against the real client has no such call.
 */
#ifndef QEL_PLATFORM_OCI_FAULT_H
#define QEL_PLATFORM_OCI_FAULT_H

#include "oci.h"

#ifdef __cplusplus
extern "C" {
#endif

/* From now on every execute and fetch of the statement fails with Oracle
 * error `code` (3106, 3120, 24852, ...), as the server answers for a cursor
 * it no longer knows, until the handle is released; a statement prepared
 * again on a new handle runs normally. OCI_SUCCESS, or OCI_INVALID_HANDLE
 * for a handle that is not a live statement. */
sword QELOCIStmtBreak(OCIStmt *stmtp, sb4 code);

/* The statement's next define call (OCIDefineByPos) fails
 * with Oracle error `code`, as the client refuses a define it cannot make;
 * the fault is then spent, and 0 disarms it. OCI_SUCCESS, or
 * OCI_INVALID_HANDLE for a handle that is not a live statement. */
sword QELOCIDefineFault(OCIStmt *stmtp, sb4 code);

/* Arms one fetch failure, as the server answers a long-running query whose
 * rows it can no longer read consistently (1555, snapshot too old): the
 * fetch call (OCIStmtFetch/OCIStmtFetch2) that follows `fetches` fetch
 * calls of the next statement executed whose text contains `text`
 * (UTF-8, case as written) fails with Oracle error `code`; the fault is
 * then spent. A NULL text disarms it. Fetches of the execute call itself
 * are not counted. Only one fault is armed at a time; arming replaces it. */
void QELOCIFetchFault(const char *text, ub4 fetches, sb4 code);

/* Arms one execute failure, as the server refuses a statement it accepted
 * at prepare (a privilege revoked meanwhile, a lost object): the next
 * execute (OCIStmtExecute, not describe-only) of a statement whose text
 * contains `text` (UTF-8, case as written) fails with Oracle error `code`
 * before it reaches the server; the fault is then spent. A NULL text
 * disarms it. Only one execute fault is armed at a time; arming replaces
 * it. */
void QELOCIExecuteFault(const char *text, sb4 code);

/* Arms one execute failure as QELOCIExecuteFault does, after `executes`
 * executes of statements whose text contains `text` have run: the one
 * after them fails with Oracle error `code` (a later chunk of an array
 * statement a caller runs in parts, say). It takes the place of an armed
 * QELOCIExecuteFault, and the other way round. */
void QELOCIExecuteFaultAfter(const char *text, ub4 executes, sb4 code);

/* Arms one prepare failure, as the server answers a parse on a session it
 * has lost (3114 not connected, 1092 instance terminated): the next
 * prepare (OCIStmtPrepare, OCIStmtPrepare2) of a text that contains `text`
 * (UTF-8, case as written) fails with Oracle error `code`; the fault is
 * then spent. A NULL text disarms it. Only one prepare fault is armed at a
 * time; arming replaces it. */
void QELOCIPrepareFault(const char *text, sb4 code);

/* Arms one prepare failure as QELOCIPrepareFault does, after `prepares`
 * prepares of texts that contain `text` have been made: the one after them
 * fails with Oracle error `code` (the second of two statements a caller
 * prepares from one text, say). It takes the place of an armed
 * QELOCIPrepareFault, and the other way round. */
void QELOCIPrepareFaultAfter(const char *text, ub4 prepares, sb4 code);

/* Arms one bind failure, as the client refuses a bind it cannot make
 * (a bad placeholder, a type it cannot convert): the next bind call
 * (OCIBindByName, OCIBindByPos) on a statement whose prepared text
 * contains `text` (UTF-8, case as written) fails with Oracle error `code`;
 * the fault is then spent. A NULL text disarms it. Only one bind fault is
 * armed at a time; arming replaces it. */
void QELOCIBindFault(const char *text, sb4 code);

/* Arms one bind failure, as QELOCIBindFault does, for the bind of one
 * placeholder: the next OCIBindByName of `placeholder` (":name" or "name",
 * letter case aside) on a statement whose prepared text contains `text`
 * fails with Oracle error `code`; binds of other placeholders and binds by
 * position pass it by. The fault is then spent. A NULL text disarms it.
 * It takes the place of an armed QELOCIBindFault, and the other way round. */
void QELOCIBindNameFault(const char *text, const char *placeholder, sb4 code);

/* Arms one define failure, as QELOCIDefineFault does for one handle, for
 * a statement its caller keeps to itself: the next define call
 * (OCIDefineByPos) on a statement whose prepared text contains `text`
 * (UTF-8, case as written) fails with Oracle error `code`; the fault is
 * then spent. A NULL text disarms it. Only one such fault is armed at a
 * time; arming replaces it. */
void QELOCIDefineTextFault(const char *text, sb4 code);

/* The number of live instances of the process's object cache (objects and
 * collections made by OCIObjectNew or by object defines, not yet freed),
 * for tests that a failing path frees what it fetched. */
ub4 QELOCIObjectInstances(void);

/* The number of statement prepares (OCIStmtPrepare, OCIStmtPrepare2) the
 * process has made whose text contains `fragment` (UTF-8), counted from the
 * first call that asked for that fragment (which answers 0); NULL: every
 * prepare of the process. For tests that a statement is prepared once and
 * executed again rather than prepared per row: they compare two answers.
 * The texts themselves are not kept. */
ub4 QELOCIStmtPrepares(const char *fragment);

/* The first value of `sql`, the server's own SQL run as written (not
 * translated: the names statements give never reach the server's own
 * catalogue), on the session's server session, into buf (UTF-8,
 * NUL-terminated, cut to bufsz - 1 bytes; "" for no row): for tests that
 * look into the session's own server state, which no other session sees
 * (its prepared statements, its settings). OCI_SUCCESS; OCI_ERROR with the
 * error on errhp; OCI_INVALID_HANDLE for handles that are not live. */
sword QELOCIServerValue(OCISvcCtx *svchp, OCIError *errhp, const char *sql, char *buf, ub4 bufsz);

#ifdef __cplusplus
}
#endif

#endif /* QEL_PLATFORM_OCI_FAULT_H */
