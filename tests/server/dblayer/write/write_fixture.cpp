// The stream-write tests' set-up (see the header).
#include "write_fixture.h"

#include <cstdlib>

#include "db_access.h"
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

DB_StreamRecord *WriteTest::plain_stream(int32_t rows) {
  DB_StreamSettings settings{};
  settings.array_size = rows;
  settings.attribute_buffer_size = 65536;
  settings.points_buffer_size = 1 << 20;
  DB_StreamRecord *s = nullptr;
  EXPECT_EQ(DB_stream_init(&s, conn(), nullptr, &settings), 0);
  plain_.push_back(s);
  return s;
}

void WriteTest::TearDown() {
  for (DB_StreamRecord *s : plain_) {
    DB_stream_free(s);
    free(s);
  }
  plain_.clear();
  GeometryTest::TearDown();
}

}  // namespace writetest
