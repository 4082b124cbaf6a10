// Opening an instance as a database administrator and the checks that go
// with it: the administrator password (kept only as a salted SHA-256
// digest of its upper-cased text, never in the clear), whether a name is
// the instance's administrator, and the password syntax check.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

#include "db_dbms.h"
#include "db_name_constants.h"
#include "instance_internal.h"
#include "qel_string.h"

namespace {

// Opens a connection under an administrator logon and later compares passwords against what that
// open stored. S_keep_password draws a salt and has S_digest fill the connection's digest; the
// check repeats S_digest with the same salt. The opened_as_dba flag is set last, so a check that
// finds it set also finds salt and digest filled in.
constexpr int kPasswordUnits = 256;

// Digest of salt and the upper-cased password; false when it cannot be made.
bool S_digest(DB_ConnectionRecord *conn, const SE_WCHAR *password, const unsigned char *salt,
              unsigned char *digest) {
  SE_WCHAR upper[kPasswordUnits + 1];
  S_wcopy(upper, kPasswordUnits + 1, password ? password : u"");
  UPPERCASE(conn, upper, kPasswordUnits);
  // A failed allocation ends the chain at its first test, and freeing a null context is allowed.
  // The terminator is not hashed: "abc" adds the 6 bytes of "ABC" after the salt.
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
            EVP_DigestUpdate(ctx, salt, sizeof conn->dba_password_salt) == 1 &&
            EVP_DigestUpdate(ctx, upper, SES_wstrlen(upper) * sizeof(SE_WCHAR)) == 1 &&
            EVP_DigestFinal_ex(ctx, digest, nullptr) == 1;
  EVP_MD_CTX_free(ctx);
  // Writing through a volatile pointer keeps the compiler from dropping the wipe of a buffer that
  // is not read again.
  volatile SE_WCHAR *wipe = upper;
  for (int i = 0; i <= kPasswordUnits; i++) wipe[i] = 0;
  return ok;
}

bool S_keep_password(DB_ConnectionRecord *conn, const SE_WCHAR *password) {
  // A new salt for each open makes equal passwords give different digests.
  if (RAND_bytes(conn->dba_password_salt, sizeof conn->dba_password_salt) != 1) return false;
  return S_digest(conn, password, conn->dba_password_salt, conn->dba_password_digest);
}

}  // namespace

extern "C" int DB_instance_open_as_dba(void *, const SE_WCHAR *schema_user,
                                       const SE_WCHAR *admin_user, const SE_WCHAR *password,
                                       const DB_HostBlock *host, DB_ConnectionRecord **out,
                                       SE_ERRLOG errlog) {
  S_wcopy(DEFAULT_DATABASE_NAME_W, 4, u"qel");
  bool named_admin = admin_user && admin_user[0];
  const SE_WCHAR *logon = named_admin ? admin_user : schema_user;
  int rc = DB_instance_open(nullptr, schema_user, DEFAULT_DATABASE_NAME_W, logon, password, host, 0,
                            out, errlog);
  if (rc == SE_INVALID_USER) return SE_INVALID_DBA_PASSWORD;
  // A password that expires soon still gives an open connection, so setup goes on and that status
  // is returned at the end.
  if (rc != SE_SUCCESS && rc != SE_PASSWORD_EXPIRES_SOON) return rc;
  DB_ConnectionRecord *conn = *out;
  S_wcopy(conn->schema_owner, 34, schema_user);
  UPPERCASE(conn, conn->schema_owner, 32);
  // Without a named administrator the schema owner takes the role, so this has to follow the
  // upper-casing above.
  S_wcopy(conn->admin_user, 33, named_admin ? admin_user : conn->schema_owner);
  if (!S_keep_password(conn, password)) return SE_FAILURE;
  conn->opened_as_dba = 1;
  return rc;
}

extern "C" int DB_instance_check_dba_password(DB_ConnectionRecord *conn, const SE_WCHAR *password) {
  if (!conn || !conn->opened_as_dba) return SE_FAILURE;
  if (SES_wstrcmp(conn->schema_owner, DEFAULT_ADMIN_USER_W) != 0) return SE_SUCCESS;
  unsigned char digest[sizeof conn->dba_password_digest];
  if (!S_digest(conn, password, conn->dba_password_salt, digest)) return SE_FAILURE;
  // CRYPTO_memcmp takes the same time wherever the digests differ, unlike memcmp.
  bool equal = CRYPTO_memcmp(digest, conn->dba_password_digest, sizeof digest) == 0;
  return equal ? SE_SUCCESS : SE_INVALID_DBA_PASSWORD;
}

extern "C" int DB_instance_user_is_qel_admin(DB_ConnectionRecord *conn, const SE_WCHAR *name) {
  if (!conn || !name) return 0;
  // An empty administrator name falls back to the schema owner.
  const SE_WCHAR *admin = name[0] && conn->admin_user[0] ? conn->admin_user : conn->schema_owner;
  return SES_wstrcasecmp(name, admin) == 0 ? 1 : 0;
}

extern "C" int DB_instance_check_password(const char *text) {
  // In an Oracle logon, '@' introduces the connect identifier, so it is refused here. A null text
  // passes.
  return text && std::strchr(text, '@') ? SE_INVALID_USER : SE_SUCCESS;
}
