// The stream-write tests' set-up (see the header).
#include "write_fixture.h"

#include "qel_string.h"

namespace writetest {

SE_Registration registration(int32_t id, const std::u16string &owner, const std::u16string &table,
                             int32_t object_flags) {
  SE_Registration r{};
  memcpy(r.marker, "ReG", 4);
  r.registration_id = id;
  SES_wstrncpy(r.owner, owner.c_str(), DB_OWNER_NAME_UNITS - 1);
  SES_wstrncpy(r.table_name, table.c_str(), DB_TABLE_NAME_UNITS - 1);
  SES_wstrcpy(r.rowid_column, u"ID");
  r.object_flags = object_flags;
  r.permissions = -1;
  return r;
}

SE_COLUMN_DEFW column(const std::u16string &name, int32_t type, int32_t size) {
  SE_COLUMN_DEFW d{};
  SES_wstrncpy(d.name, name.c_str(), DB_COLUMN_NAME_CAPACITY - 1);
  d.qel_type = type;
  d.size = size;
  d.nullable = 1;
  d.row_id_type = DB_ROWID_NONE;
  return d;
}

}  // namespace writetest
