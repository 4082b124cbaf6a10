// A document as an XML column stores it: compressed (the text's length as
// a host varint in an 8-byte header, then the text deflated) or the text
// itself; for the tests of the readers of stored documents.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_deflate.h"
#include "qel_varint.h"

namespace xmlstored {

inline std::vector<unsigned char> stored_document(const std::string &text, bool compressed) {
  std::vector<unsigned char> out(text.begin(), text.end());
  if (!compressed) return out;
  out.assign(8 + text.size() + 64, 0);
  SES_encode_varLONG(out.data(), LONG(text.size()));
  SES_DeflateState *z = nullptr;
  EXPECT_EQ(SES_deflate_init(&z), 0);
  size_t got = 0;
  EXPECT_EQ(SES_deflate(z, reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                        out.data() + 8, out.size() - 8, &got),
            0);
  SES_deflate_end(z);
  out.resize(8 + got);
  return out;
}

}  // namespace xmlstored
