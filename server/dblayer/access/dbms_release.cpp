// The database release index of a connection: the version text that
// dbms_utility.db_version reports, matched against the releases this
// library knows (1 "8.0.4" to 17 "12.1"). Other DBMS answers are
// dbms_properties.cpp.
#include <cstring>

#include "access_internal.h"
#include "db_dbms.h"
#include "qel_convert.h"
#include "qel_string.h"

namespace {

constexpr int kVersionUnits = 32;  // each output bind: 64 bytes of UTF-16

// In index order; a version text matches when it starts with the prefix.
const char *const kReleasePrefixes[DB_RELEASE_COUNT] = {
    "8.0.4", "8.0.5", "8.0.6", "8.1.0", "8.1.3", "8.1.5", "8.1.6", "8.1.7", "8.2",
    "9.0",   "9.1",   "9.2",   "10.1",  "10.2",  "11.1",  "11.2",  "12.1"};

// Ends a failed call: the descriptor is released on each early return after db_sda_init, and the
// status passes through so that the caller can return it in one step.
int S_fail(DB_SDA_DEF *sda, int status) {
  db_sda_free(sda);
  return status;
}

}  // namespace

// The index is the position in the table plus one, which leaves 0 for a null or unknown version.
// "10.2.0.4.0" matches the fourteenth prefix, "10.2", and gives 14.
extern "C" int32_t db_dbms_release_index(const SE_WCHAR *version) {
  if (!version) return 0;
  for (int i = 0; i < DB_RELEASE_COUNT; i++) {
    size_t n = strlen(kReleasePrefixes[i]);
    bool match = true;
    // The first difference ends the comparison. For a short text such as "10" that is its
    // terminator against the dot of "10.1", so nothing after the terminator is read.
    for (size_t k = 0; match && k < n; k++) match = version[k] == SE_WCHAR(kReleasePrefixes[i][k]);
    if (match) return i + 1;
  }
  return 0;
}

// *release is written only on success; each failure leaves the caller's value as it was.
extern "C" int db_get_dbms_release(DB_ConnectionRecord *conn, int32_t *release) {
  if (!conn || !release) return SE_INVALID_POINTER;
  SE_WCHAR version[kVersionUnits] = {};
  SE_WCHAR compatibility[kVersionUnits] = {};
  ub2 version_len = 0, compatibility_len = 0;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  int rc = db_sda_prepare_stmt(
      &sda, u"BEGIN /* Korvex plsql */ dbms_utility.db_version (:version,:compatibility); END;");
  if (rc == 0)
    rc = db_sda_bind_by_name(&sda, ":version", version, sizeof version, SQLT_STR, nullptr,
                             &version_len);
  if (rc == 0)
    rc = db_sda_bind_by_name(&sda, ":compatibility", compatibility, sizeof compatibility, SQLT_STR,
                             nullptr, &compatibility_len);
  if (rc != 0) {
    // A positive result stands for an error that Oracle reported, which is passed to dberr while
    // the descriptor still holds it. The caller gets SE_DB_IO_ERROR in either case.
    if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
    return S_fail(&sda, SE_DB_IO_ERROR);
  }
  rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  if (rc != 0) return S_fail(&sda, SE_DB_IO_ERROR);
  if (sda.rows_processed == 0) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "db_get_dbms_release:: Cannot determine DBMS release using "
                     "dbms_utility.db_version function.\n");
    return S_fail(&sda, SE_DB_IO_ERROR);
  }
  db_sda_free(&sda);
  // The returned length is in bytes: "10.2.0.4.0" comes back as 20, so the terminator goes to unit
  // 10. A length that fills the buffer is held to unit 31, the last one.
  size_t units = version_len / sizeof(SE_WCHAR);
  version[units < kVersionUnits ? units : kVersionUnits - 1] = 0;
  int32_t index = db_dbms_release_index(version);
  if (index == 0) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "db_get_dbms_release:: Invalid Release (%U) Cannot determine DBMS release "
                     "using dbms_utility.db_version function.\n",
                     version);
    return SE_DB_IO_ERROR;
  }
  *release = index;
  return SE_SUCCESS;
}
