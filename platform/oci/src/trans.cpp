// Transactions of a service context: OCITransCommit, OCITransRollback and
// OCITransStart. Oracle semantics live in Conn (conn_transactions.cpp): the
// first statement opens a transaction, these calls end it.
#include "session.h"

using namespace oci_pg;

namespace {

sword end_transaction(OCISvcCtx *svchp, OCIError *errhp, bool commit) {
  return session_call(svchp, errhp, [&](Conn &conn, OCIError *err) -> sword {
    OraError oe;
    bool ok = commit ? conn.commit(&oe) : conn.rollback(&oe);
    return ok ? OCI_SUCCESS : fail(err, oe);
  });
}

}  // namespace

extern "C" {

sword OCITransCommit(OCISvcCtx *svchp, OCIError *errhp, ub4) {
  return end_transaction(svchp, errhp, true);
}

sword OCITransRollback(OCISvcCtx *svchp, OCIError *errhp, ub4) {
  return end_transaction(svchp, errhp, false);
}

sword OCITransStart(OCISvcCtx *svchp, OCIError *errhp, uword, ub4 flags) {
  OCISvcCtx *svc = live<OCISvcCtx>(svchp, OCI_HTYPE_SVCCTX);
  OCIError *err = error_of(errhp);
  if (!svc || !err) return OCI_INVALID_HANDLE;
  clear_error(err);
  // Local transactions begin with the first statement; global ones are not offered.
  if (flags & OCI_TRANS_TWOPHASE) return fail(err, ORA_UNIMPLEMENTED, "global transactions");
  return OCI_SUCCESS;
}

}  // extern "C"
