// Small helpers of the connection-foundation tests: a zeroed connection
// record, and UTF-16 text as std::u16string.
#pragma once

#include <memory>
#include <string>

#include "db_access.h"
#include "db_connection.h"

namespace conntest {

// Releases what a test connection gathered (string pools, SQL buffers,
// sessions), as the connection close does.
struct ConnCloser {
  void operator()(DB_ConnectionRecord *conn) const {
    db_free_SQLstring_pool(conn);
    db_disconnect(conn);
    delete conn;
  }
};
using ConnPtr = std::unique_ptr<DB_ConnectionRecord, ConnCloser>;

// A zeroed connection record, as the instance open allocates it.
inline ConnPtr make_conn() { return ConnPtr(new DB_ConnectionRecord()); }

inline std::u16string w(const SE_WCHAR *s) { return s ? std::u16string(s) : std::u16string(); }

// ASCII text of a UTF-16 case name, for failure messages.
inline std::string narrow(const char16_t *s) {
  std::string out;
  for (; s && *s; s++) out += *s < 0x80 ? static_cast<char>(*s) : '?';
  return out;
}

// Copies text, cut to fit, into a UTF-16 buffer of capacity units.
inline void copy(SE_WCHAR *dst, size_t capacity, const std::u16string &text) {
  size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  text.copy(dst, n);
  dst[n] = 0;
}

// Copies text into a fixed UTF-16 field of a record.
template <size_t N>
void set(SE_WCHAR (&field)[N], const std::u16string &text) {
  copy(field, N, text);
}

}  // namespace conntest
