// The text of a stored XML document: a compressed column's document is 8
// header bytes (the text's length as a host varint from byte 0, the rest
// zero) and one zlib stream of the text; an uncompressed BLOB column holds
// the text itself. A document that does not read as the compressed form
// (its header, or its stream inflating to exactly the length) is taken as
// text.
#include <cstdlib>
#include <cstring>

#include "qel_deflate.h"
#include "qel_varint.h"
#include "st_kvrlib.h"

namespace {

constexpr size_t kHeaderBytes = 8;
// zlib's largest expansion is a little over 1032 to 1: a header promising
// more than that of its stream is not one.
constexpr size_t kMostExpansion = 1032;

// The text length the header promises, or -1 when the bytes do not begin
// with a compressed document's header.
long S_header_length(const unsigned char *doc, size_t size) {
  if (size < kHeaderBytes) return -1;
  LONG length = 0;
  const unsigned char *end = SES_decode_varLONG_checked(doc, kHeaderBytes, &length);
  if (!end || length < 0) return -1;
  for (const unsigned char *p = end; p < doc + kHeaderBytes; p++)
    if (*p != 0) return -1;
  if (size_t(length) > (size - kHeaderBytes) * kMostExpansion) return -1;
  return long(length);
}

// The restored text of a compressed document into *text; 1 when it
// restored, 0 when the bytes are not a compressed document, -1 for memory.
int S_inflated(const unsigned char *doc, size_t size, char **text, size_t *length) {
  long expected = S_header_length(doc, size);
  if (expected < 0) return 0;
  char *out = static_cast<char *>(malloc(size_t(expected) + 1));
  if (!out) return -1;
  SES_DeflateState *z = nullptr;
  if (SES_inflate_init(&z) != 0) {
    free(out);
    return -1;
  }
  size_t got = 0;
  int rc = SES_inflate(z, doc + kHeaderBytes, size - kHeaderBytes,
                       reinterpret_cast<unsigned char *>(out), size_t(expected) + 1, &got);
  SES_inflate_end(z);
  if (rc != 0 || got != size_t(expected)) {
    free(out);
    return 0;
  }
  *text = out;
  *length = got;
  return 1;
}

}  // namespace

extern "C" int stk_xml_text(const unsigned char *doc, size_t size, char **text, size_t *length) {
  *text = nullptr;
  *length = 0;
  int rc = S_inflated(doc, size, text, length);
  if (rc < 0) return STK_OUT_OF_MEMORY;
  if (rc > 0) return 0;
  *text = static_cast<char *>(malloc(size ? size : 1));
  if (!*text) return STK_OUT_OF_MEMORY;
  if (size) memcpy(*text, doc, size);
  *length = size;
  return 0;
}
