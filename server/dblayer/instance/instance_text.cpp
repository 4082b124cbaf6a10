// The gates of the instance modules that decide whether a name or a list
// of names coming from the host may be spliced into SQL text as it stands
// (the verdict is the access layer's db_is_sql_name), and the release of a
// prepared cached statement. Bounded copies and formatting are the access
// foundation's text helpers (db_access.h).
#include <string>

#include "db_access.h"
#include "instance_internal.h"
#include "qel_string.h"

bool S_is_identifier_part(const std::u16string &text) {
  return db_is_sql_name(text.data(), text.size(), 1) == 1;
}

bool S_is_table_name(const SE_WCHAR *name) {
  return name && db_is_sql_name(name, SES_wstrlen(name), 2) == 1;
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
