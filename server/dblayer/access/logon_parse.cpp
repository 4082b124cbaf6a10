// The credential syntax of log-on: password, password change, connect
// string with its optional product prefix, "AS SYSDBA", and TWO_TASK. Pure
// text work, kept apart from the OCI calls of logon.cpp so that every form
// can be checked without a server.
#include "logon_parse.h"

#include <unicode/uchar.h>

#include <cstring>

#include "oci.h"
#include "qel_convert.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

// Splits one credential text into password, new password, connect string and session mode.
// db_logon_parse first separates the connect string at "@", or takes it from TWO_TASK when there
// is neither "@" nor "AS SYSDBA", and only then looks for a password change in what remains.
// Working copies of the credentials are wiped before it returns, and the result wipes its own
// passwords when destroyed.
constexpr size_t kMaxConnectChars = 159;

std::u16string S_upper(const std::u16string &s) {
  std::u16string up = s;
  if (!up.empty()) SES_wtoupper(up.data(), static_cast<LONG>(up.size()), 0);
  return up;
}

void S_cut_at_white_space(std::u16string &s) {
  for (size_t i = 0; i < s.size(); i++) {
    if (u_isUWhiteSpace(s[i])) {
      s.resize(i);
      return;
    }
  }
}

bool S_contains(const std::u16string &s, const char16_t *what) {
  return s.find(what) != std::u16string::npos;
}

// The connect string after "@": product prefix dropped, upper-cased, and
// cut before "AS SYSDBA" when it holds it.
int S_parse_at(std::u16string &wk, const std::u16string &up, size_t at, DB_LogonCredentials *out) {
  // The length limit applies before the prefix is removed. The prefix is matched in lower case, so
  // upper-casing has to wait; 14 is its length. "qel:oracle11g:orcl as sysdba" becomes "ORCL" with
  // SYSDBA mode.
  std::u16string cs = wk.substr(at + 1);
  wk.erase(at);
  if (cs.size() > kMaxConnectChars) return SE_CONNECT_STRING_TOO_LONG;
  size_t p = cs.find(u"qel:oracle11g:");
  if (p == std::u16string::npos) p = cs.find(u"qel:oracle10g:");
  if (p != std::u16string::npos) cs.erase(0, p + 14);
  cs = S_upper(cs);
  if (S_contains(cs, u"AS SYSDBA")) {
    S_cut_at_white_space(cs);
    out->session_mode = OCI_SYSDBA;
  } else if (S_contains(up, u"AS SYSDBA")) {
    S_cut_at_white_space(wk);
    out->session_mode = OCI_SYSDBA;
  }
  out->attach = cs;
  return SE_SUCCESS;
}

// No character needs more UTF-16 units than bytes, so n + 1 units are enough. The count includes
// the terminator, which is cut off: "ORCL" converts to 5 units and keeps 4. Unlike text after "@",
// the value is not upper-cased.
int S_parse_two_task(const char *two_task, DB_LogonCredentials *out) {
  if (!two_task) return SE_SUCCESS;
  size_t n = strlen(two_task);
  if (n > kMaxConnectChars) return SE_CONNECT_STRING_TOO_LONG;
  std::u16string cs(n + 1, u'\0');
  LONG units = SES_WCharsFromAChars(cs.data(), two_task, -1);
  cs.resize(units > 0 ? units - 1 : 0);
  out->attach = cs;
  return SE_SUCCESS;
}

}  // namespace

DB_LogonCredentials::~DB_LogonCredentials() {
  db_logon_wipe(password);
  db_logon_wipe(new_password);
}

// Writing through a volatile pointer keeps the compiler from dropping the zeroing as dead stores.
// It must come before clear(), which sets the size to 0.
void db_logon_wipe(std::u16string &text) {
  volatile char16_t *p = text.data();
  for (size_t i = 0; i < text.size(); i++) p[i] = 0;
  text.clear();
}

int db_logon_parse(const SE_WCHAR *credentials, const char *two_task, DB_LogonCredentials *out) {
  std::u16string wk = credentials ? std::u16string(credentials) : std::u16string();
  std::u16string up = S_upper(wk);
  out->session_mode = OCI_DEFAULT;
  out->attach.clear();
  int rc = SE_SUCCESS;
  // The first "@" splits the text, so a password cannot contain one.
  size_t at = wk.find(u'@');
  if (at != std::u16string::npos) {
    rc = S_parse_at(wk, up, at, out);
  } else if (S_contains(up, u"AS SYSDBA")) {
    S_cut_at_white_space(wk);
    out->session_mode = OCI_SYSDBA;
  } else {
    rc = S_parse_two_task(two_task, out);
  }
  db_logon_wipe(up);
  // Everything up to the first comma is dropped: "A,ORCL" leaves "ORCL".
  size_t comma = out->attach.find(u',');
  if (rc == SE_SUCCESS && comma != std::u16string::npos) {
    out->attach.erase(0, comma + 1);
    if (out->attach.size() > kMaxConnectChars) rc = SE_CONNECT_STRING_TOO_LONG;
  }
  // "old^ ^new" finds the mark at 3, giving "old" and, from 6 on, "new". Nothing after the mark
  // leaves the new password empty, which log-on treats as no change.
  size_t change = wk.find(u"^ ^");
  out->password = wk.substr(0, change);
  out->new_password = change == std::u16string::npos ? u"" : wk.substr(change + 3);
  db_logon_wipe(wk);
  return rc;
}
