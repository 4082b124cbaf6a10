// Oracle XML DB contexts of a connection: made on the primary session's
// environment, service context and error handle, and freed again. The
// XMLType binds and defines of XML columns are the XML subsystem's.
#include "db_access.h"
#include "db_guard.h"

extern "C" int db_oci_xml_init(DB_ConnectionRecord *conn, void **context) try {
  if (!conn) return SE_INVALID_POINTER;
  if (!context) return SE_SUCCESS;
  DB_OCI_SESSION_Record &p = conn->primary_session;
  *context = OCIXmlDbInitXmlCtx(p.envhp, p.svchp, p.errhp, nullptr, 0);
  return *context ? SE_SUCCESS : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_oci_xml_free(void *context) try {
  if (context) OCIXmlDbFreeXmlCtx(static_cast<xmlctx *>(context));
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}
