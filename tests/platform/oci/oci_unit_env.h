// A client environment in UTF-8 with its error handle, for the OCI tests
// that need no database.
#pragma once

#include <oci.h>

namespace ocitest {

struct Env8 {
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  Env8() {
    OCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr);
  }
  ~Env8() { OCIHandleFree(env, OCI_HTYPE_ENV); }
  Env8(const Env8 &) = delete;
  Env8 &operator=(const Env8 &) = delete;
  // Error code of the last failure recorded on err.
  int code() {
    sb4 c = 0;
    char buf[256];
    OCIErrorGet(err, 1, nullptr, &c, reinterpret_cast<OraText *>(buf), sizeof buf, OCI_HTYPE_ERROR);
    return c;
  }
};

}  // namespace ocitest
