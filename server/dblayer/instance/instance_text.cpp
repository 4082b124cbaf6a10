// The checks of the instance modules that decide whether a name or a
// condition coming from the host may be spliced into SQL text as it
// stands, and the release of a prepared cached statement. Bounded copies
// and formatting are the access foundation's text helpers (db_access.h).
#include <unicode/uchar.h>

#include <cstring>

#include "instance_internal.h"

namespace {

bool S_is_plain_char(char16_t c) {
  if (c == u'_' || c == u'$' || c == u'#') return true;
  if (c < 0x80)
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
  return u_isalnum(c) || (c >= 0xD800 && c <= 0xDFFF);
}

bool S_is_quoted_part(const std::u16string &t) {
  if (t.size() < 3 || t.front() != u'"' || t.back() != u'"') return false;
  for (size_t i = 1; i + 1 < t.size(); i++)
    if (t[i] == u'"' || t[i] < 0x20 || t[i] == 0x7F) return false;
  return true;
}

}  // namespace

bool S_is_identifier_part(const std::u16string &text) {
  if (text.empty()) return false;
  if (text.front() == u'"') return S_is_quoted_part(text);
  for (char16_t c : text)
    if (!S_is_plain_char(c)) return false;
  return true;
}

bool S_is_table_name(const SE_WCHAR *name) {
  if (!name) return false;
  std::u16string all(name);
  // A dot inside a quoted part is part of the name, not a separator.
  size_t dot = std::u16string::npos;
  bool quoted = false;
  for (size_t i = 0; i < all.size(); i++) {
    if (all[i] == u'"') quoted = !quoted;
    if (all[i] == u'.' && !quoted) {
      if (dot != std::u16string::npos) return false;
      dot = i;
    }
  }
  if (dot == std::u16string::npos) return S_is_identifier_part(all);
  return S_is_identifier_part(all.substr(0, dot)) && S_is_identifier_part(all.substr(dot + 1));
}

bool S_is_column_list(const char *columns) {
  if (!columns) return false;
  std::string all(columns);
  if (all == "*") return true;
  size_t start = 0;
  for (;;) {
    size_t comma = all.find(',', start);
    std::string item =
        all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t b = item.find_first_not_of(' '), e = item.find_last_not_of(' ');
    if (b == std::string::npos) return false;
    item = item.substr(b, e - b + 1);
    if (!S_is_identifier_part(std::u16string(item.begin(), item.end()))) return false;
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

void S_free_if_prepared(int32_t *prepared, DB_SDA_DEF *sda) {
  if (*prepared) db_sda_free(sda);
  *prepared = 0;
}
