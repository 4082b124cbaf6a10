// Fuzz target: the XPath subset parser on arbitrary text (the bytes as
// UTF-16 units, then as Latin-1), with and without an XML index.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "xml_internal.h"

namespace {

void S_parse(const std::u16string &text, int32_t index_id) {
  DB_XpathContext ctx{};
  ctx.index_id = index_id;
  ctx.report = 1;
  ctx.wildcard = 1;
  db_xpath_parse(&ctx, text.c_str());
  db_xpath_freeExpr(&ctx.root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::u16string wide(size / 2, u'\0');
  for (size_t i = 0; i + 1 < size; i += 2) wide[i / 2] = char16_t(data[i] | (data[i + 1] << 8));
  std::u16string narrow(data, data + size);
  for (int32_t index_id : {0, 7}) {
    S_parse(wide.c_str(), index_id);
    S_parse(narrow.c_str(), index_id);
  }
  return 0;
}
