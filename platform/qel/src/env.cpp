/* env.cpp -- environment variables, path joining, user lookup and the
 * directory check of the host library. Text conversions are convert.cpp's.
 */
#include "qel_convert.h"
#include "qel_env.h"
#include "qel_status.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

/* UTF-16 to a UTF-8 std::string; false on a lone surrogate. */
bool S_narrow(const SE_WCHAR *w, std::string &out) {
  size_t n = 0;
  while (w[n]) n++;
  // One UTF-16 unit needs at most 3 UTF-8 bytes, and a surrogate pair needs 4 for its two units,
  // so two units get 7 bytes including the spare one.
  out.resize(n * 3 + 1);
  const LONG len = SES_ACharsFromWChars_n(out.data(), out.size(), w, LONG(n));
  if (len < 0) return false;
  out.resize(size_t(len));
  return true;
}

}  // namespace

extern "C" {

const char *SES_getenv(const char *name) { return name ? std::getenv(name) : nullptr; }

// "A=1" sets A, "A=" sets it to the empty string and "A" without an equals sign removes it. "=1"
// has no name and is refused.
int SES_putenv(const char *text) {
  if (text == nullptr) return SE_INVALID_POINTER;
  const char *eq = std::strchr(text, '=');
  try {
    // The name is copied because setenv needs it terminated, while text is const and goes on after
    // the equals sign.
    const std::string name(text, eq ? size_t(eq - text) : std::strlen(text));
    if (name.empty()) return SE_INVALID_PARAM_VALUE;
    const int rc = eq ? setenv(name.c_str(), eq + 1, 1) : unsetenv(name.c_str());
    return rc == 0 ? SE_SUCCESS : SE_FAILURE;
  } catch (...) {
    return SE_OUT_OF_MEMORY;
  }
}

int SES_putenvW(const SE_WCHAR *text) {
  if (text == nullptr) return SE_INVALID_POINTER;
  try {
    std::string narrow;
    if (!S_narrow(text, narrow)) return SE_CONVERSION_ERROR;
    return SES_putenv(narrow.c_str());
  } catch (...) {
    return SE_OUT_OF_MEMORY;
  }
}

// Joins with exactly one added slash, or none when dir is empty or already ends in one. "home" and
// "etc" need 4 + 1 + 3 + 1 = 9 bytes. The name must not lie inside dst, since dir is written there
// first.
int SES_pathcat(char *dst, size_t capacity, const char *dir, const char *name) {
  if (dst == nullptr || dir == nullptr || name == nullptr || capacity == 0)
    return SE_INVALID_POINTER;
  const size_t nd = std::strlen(dir), nn = std::strlen(name);
  const bool slash = nd > 0 && dir[nd - 1] != '/';
  if (nd + slash + nn + 1 > capacity) {
    // When dst is also dir, a result that does not fit loses the directory too.
    dst[0] = 0;
    return SE_INVALID_PARAM_VALUE;
  }
  std::memmove(dst, dir, nd); /* dst may be dir */
  if (slash) dst[nd] = '/';
  std::memmove(dst + nd + slash, name, nn + 1);
  return SE_SUCCESS;
}

int SES_GetUserUIDnGID(const char *user, uid_t *uid, gid_t *gid) {
  if (user == nullptr || uid == nullptr || gid == nullptr) return SE_INVALID_POINTER;
  // sysconf gives -1 when the system names no limit, hence the fallback size.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  try {
    std::vector<char> buf(size_t(size > 0 ? size : 16384));
    struct passwd pw, *found = nullptr;
    // getpwnam_r returns 0 for an unknown user as well and only leaves found null, so both are
    // tested. The strings in pw point into buf, but just the numeric ids are taken out.
    if (getpwnam_r(user, &pw, buf.data(), buf.size(), &found) != 0 || !found)
      return SE_INVALID_USER;
    *uid = pw.pw_uid;
    *gid = pw.pw_gid;
    return SE_SUCCESS;
  } catch (...) {
    return SE_OUT_OF_MEMORY;
  }
}

int validate_pathW(const SE_WCHAR *path) {
  if (path == nullptr) return SE_INVALID_POINTER;
  try {
    std::string narrow;
    if (!S_narrow(path, narrow)) return SE_CONVERSION_ERROR;
    struct stat st;
    if (narrow.empty() || stat(narrow.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return SE_FAILURE;
    // Creating entries in a directory takes both write and search permission. access() judges by
    // the real user id, not the effective one.
    return access(narrow.c_str(), W_OK | X_OK) == 0 ? SE_SUCCESS : SE_FAILURE;
  } catch (...) {
    return SE_OUT_OF_MEMORY;
  }
}

}  // extern "C"
