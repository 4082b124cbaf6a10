// The server module's XML text: a compressed column's stored document
// restored, an uncompressed one (and bytes that only look like a header)
// handed back as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "st_kvrlib.h"
#include "xml_stored_form.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes S_compressed(const std::string &text) { return xmlstored::stored_document(text, true); }
Bytes S_raw(const std::string &text) { return xmlstored::stored_document(text, false); }

std::string S_text(const Bytes &doc) {
  char *text = nullptr;
  size_t length = 0;
  if (stk_xml_text(doc.data(), doc.size(), &text, &length) != 0) return "<failed>";
  std::string out(text, length);
  stk_free(text);
  return out;
}

TEST(StkXml, StoredDocumentsReadBackAsTheirText) {
  const std::string doc = "<a><b>caf\xc3\xa9</b>" + std::string(3000, 'x') + "</a>";
  Bytes damaged = S_compressed(doc);
  damaged[damaged.size() / 2] ^= 0x55;
  Bytes longer = S_compressed("<a/>");
  longer[0] = 10;  // the header promises more than the stream holds
  Bytes zero_header(8, 0);
  const struct {
    const char *name;
    Bytes stored;
    std::string text;
  } cases[] = {
      {"compressed", S_compressed(doc), doc},
      {"compressed empty", S_compressed(""), ""},
      {"uncompressed", S_raw(doc), doc},
      {"uncompressed short", S_raw("<a/>"), "<a/>"},
      {"empty", Bytes{}, ""},
      {"damaged stream", damaged, std::string(damaged.begin(), damaged.end())},
      {"stream shorter than its header", longer, std::string(longer.begin(), longer.end())},
      {"header without a stream", zero_header, std::string(8, '\0')},
  };
  for (const auto &c : cases) EXPECT_EQ(S_text(c.stored), c.text) << c.name;
}

}  // namespace
