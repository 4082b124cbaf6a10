/* uuid.cpp -- random UUIDs (libuuid) and their braced upper-case text. */
#include "qel_status.h"
#include "qel_uuid.h"

#include <uuid/uuid.h>

#include <cstdio>
#include <cstring>
#include <new>

// Produces random UUIDs as raw bytes and renders them as braced text. The generator is a
// placeholder that callers create and free; generation ignores it, so no state links one call to
// the next.
struct qel_uuidgen {
  int unused;
};

extern "C" {

int SES_UUID_create_generator(SE_UUIDGEN *out) {
  if (out == nullptr) return SE_INVALID_POINTER;
  *out = new (std::nothrow) qel_uuidgen{0};
  return *out ? SE_SUCCESS : SES_UUID_NO_MEMORY;
}

void SES_UUID_free_generator(SE_UUIDGEN gen) { delete gen; }

int SES_UUID_generate(SE_UUIDGEN, LONG count, unsigned char *out, void *) {
  if (out == nullptr) return SE_INVALID_POINTER;
  // A count of 0 passes and writes nothing.
  if (count < 0) return SE_INVALID_PARAM_VALUE;
  for (LONG i = 0; i < count; i++) {
    uuid_t u;
    uuid_generate_random(u);
    std::memcpy(out + size_t(i) * SES_UUID_SIZE, u, SES_UUID_SIZE);
  }
  return SE_SUCCESS;
}

int SES_UUID_to_string(const unsigned char *uuid, char *text) {
  if (uuid == nullptr || text == nullptr) return SE_INVALID_POINTER;
  static const char kHex[] = "0123456789ABCDEF";
  char *p = text;
  *p++ = '{';
  for (int i = 0; i < SES_UUID_SIZE; i++) {
    // Dashes before these bytes give the 8-4-4-4-12 grouping; with braces and terminator, text
    // needs 39 bytes.
    if (i == 4 || i == 6 || i == 8 || i == 10) *p++ = '-';
    *p++ = kHex[uuid[i] >> 4];
    *p++ = kHex[uuid[i] & 15];
  }
  *p++ = '}';
  *p = 0;
  return SE_SUCCESS;
}

}  // extern "C"
