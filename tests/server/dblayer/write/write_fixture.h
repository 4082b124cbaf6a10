// Set-up of the stream-write tests over the geometry tests' fixture: a
// registration record of a table, column definitions, and one host row
// built from integers, texts and shapes.
#pragma once

#include <string>
#include <vector>

#include "db_write.h"
#include "geometry_fixture.h"

namespace writetest {

using geomtest::S16;

// A registration of owner.table with row-id column "ID".
SE_Registration registration(int32_t id, const std::u16string &owner,
                             const std::u16string &table, int32_t object_flags);

SE_COLUMN_DEFW column(const std::u16string &name, int32_t type, int32_t size = 0);

// The host's values of one row: one slot per column kept alive here.
struct Row {
  std::vector<int16_t> indicators;
  std::vector<void *> values;
  std::vector<int32_t> ints;
  std::vector<std::u16string> texts;
  explicit Row(size_t n) : indicators(n, 1), values(n, nullptr), ints(n, 0), texts(n) {}
  void set_int(size_t i, int32_t v) { ints[i] = v; values[i] = &ints[i]; indicators[i] = 2; }
  void set_text(size_t i, const std::u16string &v) {
    texts[i] = v;
    values[i] = texts[i].data();
    indicators[i] = 2;
  }
  void set_value(size_t i, void *v) { values[i] = v; indicators[i] = 2; }
};

class WriteTest : public geomtest::GeometryTest {
 protected:
  // A stream without a layer.
  DB_StreamRecord *plain_stream(int32_t rows = 10) { return open_stream(0, rows); }
  // The text a stream's insert statement was prepared with.
  static std::u16string prepared(const DB_SDA_DEF &sda) {
    return sda.sql_text ? std::u16string(sda.sql_text) : std::u16string();
  }
};

}  // namespace writetest
