// Fuzz target: the XPath subset parser on arbitrary text (the bytes as
// UTF-16 units, then as Latin-1), with and without an XML index; every
// tree it accepts is written as SQL, which must read as one condition
// (literals closed, parentheses balanced, no ";" or comment), so that no
// text of the XPath can change the statement.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <string>

#include "qel_log.h"
#include "qel_sqllex.h"
#include "xml_internal.h"

namespace {

// Traps when the SQL is not one condition after " x.QEL_XML_ID IN ".
void S_check_sql(const std::u16string &sql) {
  std::vector<qel_sql::Token> tokens;
  try {
    tokens = qel_sql::lex_utf16(sql);
  } catch (...) {
    __builtin_trap();
  }
  long depth = 0;
  for (const qel_sql::Token &t : tokens) {
    if (t.comment_before || t.op(";")) __builtin_trap();
    if (t.op("(")) depth++;
    if (t.op(")") && --depth < 0) __builtin_trap();
  }
  if (depth != 0) __builtin_trap();
}

void S_parse(const std::u16string &text, int32_t index_id) {
  DB_XpathContext ctx{};
  ctx.index_id = index_id;
  ctx.report = 1;
  ctx.wildcard = 1;
  if (db_xpath_parse(&ctx, text.c_str()) == 0 && ctx.root) {
    std::u16string sql;
    if (db_xpath_sql(ctx.root, u"O.qel_xml_doc5", u"O.qel_xml_idx5", u"QEL.qel_xml_index_tags",
                     index_id, &sql) == 0)
      S_check_sql(sql);
  }
  db_xpath_freeExpr(&ctx.root);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Each refused text is logged once; the fuzzer's inputs are not worth it.
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  SES_errlog_set_level(nullptr, -1);
  return 0;
}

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
