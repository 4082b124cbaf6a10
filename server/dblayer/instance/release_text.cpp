// Release text and instance status for the host's tools: the release
// record of this library, and the one-shot setting of an instance's status
// in SERVER_CONFIG from outside a running server (a connection of its own
// as the repository administrator, closed again after the update), and the
// library's release texts, which the shared state and the upgrade read too.
#include <string.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "qel_convert.h"
#include "qel_printf.h"
#include "qel_string.h"

namespace {

constexpr size_t kRevTextBytes = 64;
constexpr size_t kPasswordUnits = 257;
constexpr int kNoPassword = 1;

bool S_case_folds_oddly(const char *locale) {
  return locale && (strncmp(locale, "tr", 2) == 0 || strncmp(locale, "az", 2) == 0);
}

// The failed open's status and the database error, on the standard error
// stream: no connection is left to log into.
void S_report_open_failure(DB_ConnectionRecord *conn, int rc) {
  fprintf(stderr, "init_DB DB_instance_open_as_dba: %d\n", rc);
  DB_ExtendedErrorRecord x = DB_instance_get_xerr(conn);
  if (x.dbms_error == 0) return;
  std::vector<char> text(DB_ERROR_DETAIL_UNITS * 3 + 1);
  fprintf(stderr, "DBMS error code: %d\n", x.dbms_error);
  fprintf(stderr, "%s\n", SES_awstrcpy(text.data(), x.message));
  fprintf(stderr, "%s\n", SES_awstrcpy(text.data(), x.detail));
}

// The password from the host's network form into UTF-16 (at most
// kPasswordUnits with the terminator); the 8-bit copy between is wiped.
bool S_password_from_net(const char *net, SE_WCHAR *wpassword) {
  char text[kPasswordUnits * 3];
  bool ok = SES_string_net2mem(text, sizeof text, net) >= 0 &&
            SES_wstrfromUTF8(wpassword, text, kPasswordUnits) == SE_SUCCESS;
  explicit_bzero(text, sizeof text);
  return ok;
}

}  // namespace

extern "C" void DB_dbms_get_rev(char *description, char *build_date, char *build,
                                char *release) try {
  if (description) {
    description[0] = 0;
    std::strcat(description, " for Oracle11g");
  }
  if (build_date) std::strcpy(build_date, "Thu Apr 10 09:46:09  2014");
  if (build) std::strcpy(build, "Build 1020");
  if (release) std::strcpy(release, "10.2.1 repository");
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void SES_get_release(SE_ReleaseRecord *release) try {
  if (!release) return;
  sscanf("10.2", "%d.%d.%d", &release->major, &release->minor, &release->bugfix);
  release->release = 102001;
  char description[kRevTextBytes] = {}, date[kRevTextBytes] = {}, build[kRevTextBytes] = {},
       rev[kRevTextBytes] = {};
  DB_dbms_get_rev(description, date, build, rev);
  SES_wsnprintf(release->description, DB_RELEASE_DESCRIPTION_UNITS, "%s", rev);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SES_set_status(const char *password, int32_t status) try {
  if (!password) return kNoPassword;
  SE_WCHAR wpassword[kPasswordUnits];
  if (!S_password_from_net(password, wpassword)) {
    explicit_bzero(wpassword, sizeof wpassword);
    return kNoPassword;
  }
  DB_HostBlock block;
  memset(&block, 0, sizeof block);
  block.shared_state_mode = 1;
  if (S_case_folds_oddly(SES_icu_getDefaultLocaleID())) {
    SES_set_caseoption(1);
    block.case_locale = "en_US";
  }
  DB_ConnectionRecord *conn = nullptr;
  int rc = DB_instance_open_as_dba(nullptr, u"qel", u"qel", wpassword, &block, &conn, nullptr);
  explicit_bzero(wpassword, sizeof wpassword);
  if (rc == SE_SUCCESS || rc == SE_PASSWORD_EXPIRES_SOON) {
    // A password about to expire still opens the connection: the status is
    // written, and the open's warning is the answer when that succeeds.
    int set = DB_instance_set_status(conn, status == 2 ? 2 : 1);
    if (set != SE_SUCCESS) rc = set;
  } else {
    S_report_open_failure(conn, rc);
  }
  DB_instance_close(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
