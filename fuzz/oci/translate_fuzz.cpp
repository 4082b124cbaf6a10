// Fuzzes the dialect translator with arbitrary statement texts: tokenizer,
// SQL and PL/SQL translation, the block call builder and the error table
// must never crash, whatever the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "errors.h"
#include "translate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  std::shared_ptr<const oci_pg::Translation> t = oci_pg::translate(text);
  if (t->kind == oci_pg::ExecKind::PlsqlBlock && t->ora_error == 0) {
    std::vector<uint16_t> types(t->binds.size(), 5);
    oci_pg::plsql_call(*t, types);
  }
  // The same bytes as a server failure: SQLSTATE, then the message.
  std::string state = text.substr(0, 5);
  std::string message = size > 5 ? text.substr(5) : std::string();
  oci_pg::OraError e = oci_pg::ora_from_server(state.c_str(), message.c_str());
  (void)oci_pg::ora_format(e);
  return 0;
}
