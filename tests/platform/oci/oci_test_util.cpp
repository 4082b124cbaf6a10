// Session and statement helpers for the OCI runtime tests.
#include "oci_test_util.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <cstring>

#include "oci_fault.h"
#include "qel_test_db.h"

namespace ocitest {

// Test texts are valid UTF-8 and UTF-16: ICU converts them, with U+FFFD for
// anything a test deliberately breaks.
std::u16string u16(const std::string &s) {
  // One UTF-16 unit for each input byte is always enough room: one to three UTF-8 bytes become one
  // unit and four bytes become two. A two-byte "é" starts with two units and is cut to one below.
  std::u16string out(s.size(), u'\0');
  int32_t len = 0;
  UErrorCode st = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), int32_t(out.size()), &len, s.data(), int32_t(s.size()), 0xFFFD,
                       nullptr, &st);
  // Text that fills the buffer exactly leaves no room for a terminator; ICU reports that as a
  // warning, which U_SUCCESS accepts. A real failure gives an empty string.
  out.resize(U_SUCCESS(st) ? size_t(len) : 0);
  return out;
}

// A unit takes at most three UTF-8 bytes, and a surrogate pair takes four for its two units, so
// units * 3 cannot overflow. The length is given in units, not bytes, and no terminator is needed.
std::string u8(const char16_t *p, size_t units) {
  std::string out(units * 3, '\0');
  int32_t len = 0;
  UErrorCode st = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), int32_t(out.size()), &len, p, int32_t(units), 0xFFFD, nullptr,
                     &st);
  out.resize(U_SUCCESS(st) ? size_t(len) : 0);
  return out;
}

// Reads the first error record and drops its text; 0 means that no record could be read. The size
// passed to OCIErrorGet is in bytes, so sizeof is right for the char16_t buffer.
int errcode(OCIError *err) {
  sb4 code = 0;
  char16_t buf[512];
  if (OCIErrorGet(err, 1, nullptr, &code, reinterpret_cast<OraText *>(buf), sizeof buf,
                  OCI_HTYPE_ERROR) != OCI_SUCCESS)
    return 0;
  return code;
}

std::string errtext(OCIError *err) {
  sb4 code = 0;
  char16_t buf[1024] = {0};
  if (OCIErrorGet(err, 1, nullptr, &code, reinterpret_cast<OraText *>(buf), sizeof buf,
                  OCI_HTYPE_ERROR) != OCI_SUCCESS)
    return "";
  // OCIErrorGet reports no text length, so the end is found by the first zero unit, with the
  // buffer size as the limit.
  size_t n = 0;
  while (n < 1024 && buf[n]) ++n;
  return u8(buf, n);
}

// The ASSERT macros return from the function they stand in, so this must stay void. They do not
// stop the calling test, which goes on after a failed log-on here.
void make_user(const std::string &name, const std::string &password) {
  Session sys;
  ASSERT_EQ(sys.logon("SYS", sys_password()), OCI_SUCCESS) << errtext(sys.err);
  sword rc = sys.exec("CREATE USER " + name + " IDENTIFIED BY \"" + password + "\"");
  if (rc != OCI_SUCCESS) {
    ASSERT_EQ(errcode(sys.err), 1920) << errtext(sys.err);  // exists already
    // The grants are skipped too: an existing user keeps the password and privileges it has,
    // whatever password was passed in.
    return;
  }
  sys.must("GRANT CONNECT, RESOURCE, UNLIMITED TABLESPACE TO " + name);
}

// Sets up the handles without contacting a server; logon() does that. The environment chosen here
// fixes the encoding of all text passed through it, so utf16 must agree with it for text() and
// scalar() to convert correctly.
Session::Session(bool utf16_env) : utf16(utf16_env) {
  if (utf16_env)
    OCIEnvNlsCreate(&env, OCI_THREADED | OCI_OBJECT, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                    OCI_UTF16ID, OCI_UTF16ID);
  else
    OCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
  OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr);
  OCIHandleAlloc(env, reinterpret_cast<void **>(&srv), OCI_HTYPE_SERVER, 0, nullptr);
  OCIHandleAlloc(env, reinterpret_cast<void **>(&svc), OCI_HTYPE_SVCCTX, 0, nullptr);
  OCIHandleAlloc(env, reinterpret_cast<void **>(&ses), OCI_HTYPE_SESSION, 0, nullptr);
}

Session::~Session() {
  logoff();
  // Freeing the environment also frees the handles allocated under it, so they need no calls of
  // their own. It has to come after logoff(), which still uses them.
  if (env) OCIHandleFree(env, OCI_HTYPE_ENV);
}

// The result is a byte container, not a C string: in UTF-16, "AB" becomes four bytes, two of them
// zero. Callers must pass data() with size(), since c_str() semantics would end the text at the
// first zero byte.
std::string Session::text(const std::string &s) const {
  if (!utf16) return s;
  std::u16string u = u16(s);
  return std::string(reinterpret_cast<const char *>(u.data()), u.size() * 2);
}

sword Session::logon(const std::string &user, const std::string &password,
                     const std::string &connect, ub4 mode) {
  std::string c = text(connect), u = text(user), p = text(password);
  sword rc = OCIServerAttach(srv, err, reinterpret_cast<const OraText *>(c.data()), sb4(c.size()),
                             OCI_DEFAULT);
  // A failed attach ends here with its error on err, before any credentials are set.
  if (rc != OCI_SUCCESS) return rc;
  OCIAttrSet(svc, OCI_HTYPE_SVCCTX, srv, 0, OCI_ATTR_SERVER, err);
  OCIAttrSet(ses, OCI_HTYPE_SESSION, u.data(), ub4(u.size()), OCI_ATTR_USERNAME, err);
  OCIAttrSet(ses, OCI_HTYPE_SESSION, p.data(), ub4(p.size()), OCI_ATTR_PASSWORD, err);
  // The service context needs both the attached server and the session handle before
  // OCISessionBegin can use them.
  OCIAttrSet(svc, OCI_HTYPE_SVCCTX, ses, 0, OCI_ATTR_SESSION, err);
  return OCISessionBegin(svc, err, ses, OCI_CRED_RDBMS, mode);
}

// Ends the session before detaching, because ending it still needs the server connection. The
// handles are kept and the statuses ignored, so the destructor may call this again after an
// explicit logoff() or after a log-on that failed.
void Session::logoff() {
  if (svc && ses) OCISessionEnd(svc, err, ses, OCI_DEFAULT);
  if (srv) OCIServerDetach(srv, err, OCI_DEFAULT);
}

// The handle is returned even when preparing fails, so the caller must free it in either case. A
// caller that passes no rc does not learn of the failure here.
OCIStmt *Session::prepare(const std::string &sql, sword *rc) {
  OCIStmt *st = nullptr;
  OCIHandleAlloc(env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr);
  std::string t = text(sql);
  sword r = OCIStmtPrepare(st, err, reinterpret_cast<const OraText *>(t.data()), ub4(t.size()),
                           OCI_NTV_SYNTAX, OCI_DEFAULT);
  if (rc) *rc = r;
  return st;
}

sword Session::exec(const std::string &sql, ub4 iters, ub4 mode) {
  sword rc;
  OCIStmt *st = prepare(sql, &rc);
  // Errors are recorded on err, not on the statement, so errcode() and errtext() still work after
  // the handle is freed.
  if (rc == OCI_SUCCESS) rc = OCIStmtExecute(svc, st, err, iters, 0, nullptr, nullptr, mode);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  return rc;
}

void Session::must(const std::string &sql) {
  sword rc = exec(sql);
  EXPECT_TRUE(rc == OCI_SUCCESS || rc == OCI_SUCCESS_WITH_INFO) << sql << ": " << errtext(err);
}

std::string Session::scalar(const std::string &sql) {
  sword rc;
  OCIStmt *st = prepare(sql, &rc);
  char16_t buf[2048];
  sb2 ind = 0;
  ub2 len = 0;
  OCIDefine *d = nullptr;
  std::string out = "<error>";
  if (rc == OCI_SUCCESS)
    rc =
        OCIDefineByPos(st, &d, err, 1, buf, sizeof buf, SQLT_CHR, &ind, &len, nullptr, OCI_DEFAULT);
  // One iteration makes the execution fetch the first row straight into buf, which is why the
  // define comes before it. A query without rows then ends in OCI_NO_DATA.
  if (rc == OCI_SUCCESS) rc = OCIStmtExecute(svc, st, err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
  // An indicator of -1 marks NULL. Otherwise len counts bytes, so in a UTF-16 environment a length
  // of 6 means 3 units.
  if (rc == OCI_SUCCESS || rc == OCI_SUCCESS_WITH_INFO)
    out = ind == -1 ? "<null>"
                    : (utf16 ? u8(buf, len / 2) : std::string(reinterpret_cast<char *>(buf), len));
  else if (rc == OCI_NO_DATA)
    out = "<no rows>";
  else
    ADD_FAILURE() << sql << ": " << errtext(err);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  return out;
}

std::string Session::server_value(const std::string &sql) {
  char buf[256];
  // The SQL goes in as the plain bytes of the string, without text(), and the answer is read as a
  // narrow string.
  if (QELOCIServerValue(svc, err, sql.c_str(), buf, sizeof buf) != OCI_SUCCESS) {
    ADD_FAILURE() << sql << ": " << errtext(err);
    return "<error>";
  }
  return buf;
}

int64_t Session::count(const std::string &sql) {
  std::string v = scalar(sql);
  // Text that does not start with a number, such as "<no rows>" or "<null>", counts as 0.
  return std::strtoll(v.c_str(), nullptr, 10);
}

std::vector<ub2> Session::column_types(const std::string &sql) {
  std::vector<ub2> types;
  OCIStmt *st = prepare(sql);
  // A describe-only execution does not run the query, so no defines are needed and no rows are
  // fetched.
  if (OCIStmtExecute(svc, st, err, 0, 0, nullptr, nullptr, OCI_DESCRIBE_ONLY) == OCI_SUCCESS) {
    ub4 n = 0;
    OCIAttrGet(st, OCI_HTYPE_STMT, &n, nullptr, OCI_ATTR_PARAM_COUNT, err);
    // Select-list positions start at 1.
    for (ub4 pos = 1; pos <= n; ++pos) {
      OCIParam *p = nullptr;
      ub2 type = 0;
      if (OCIParamGet(st, OCI_HTYPE_STMT, err, reinterpret_cast<void **>(&p), pos) == OCI_SUCCESS)
        OCIAttrGet(p, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, err);
      if (p) OCIDescriptorFree(p, OCI_DTYPE_PARAM);
      // A column whose description fails is still added, as type 0, so that entry i always belongs
      // to column i + 1.
      types.push_back(type);
    }
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);
  return types;
}

}  // namespace ocitest
