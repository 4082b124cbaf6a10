// The records of the coordinate-system file "gcspcs.cref"
// (id,?name?,?organization?,?description?,?definition?): a bounds-checked
// reader over the bytes read whole. Finding the file is home_files.cpp's;
// loading the records into the ST_Geometry catalogue coordref_table.cpp's.
#include <climits>
#include <cstring>

#include "qel_status.h"
#include "setup_internal.h"

namespace setup {
namespace {

// Longest field values in bytes (the widths of ST_COORDINATE_SYSTEMS).
constexpr size_t kNameMax = 127;
constexpr size_t kOrgMax = 127;
constexpr size_t kDescMax = 255;
constexpr size_t kDefMax = 2047;

// A cursor over the file; every position it hands out lies within size.
struct Cursor {
  const char *data;
  size_t size;
  // The position of the next c at or after from, or size when none.
  size_t find(size_t from, char c) const {
    if (from >= size) return size;
    const void *p = memchr(data + from, c, size - from);
    return p ? static_cast<size_t>(static_cast<const char *>(p) - data) : size;
  }
};

// The id: leading white space, an optional sign, then digits (within
// [from, end)); a value beyond 32 bits is clamped.
int32_t S_read_id(const Cursor &c, size_t from, size_t end) {
  size_t i = from;
  while (i < end && (c.data[i] == ' ' || (c.data[i] >= '\t' && c.data[i] <= '\r'))) i++;
  bool negative = false;
  if (i < end && (c.data[i] == '-' || c.data[i] == '+')) negative = c.data[i++] == '-';
  long long v = 0;
  for (; i < end && c.data[i] >= '0' && c.data[i] <= '9'; i++) {
    v = v * 10 + (c.data[i] - '0');
    if (v > INT_MAX) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int32_t>(v);
}

// A field that starts at from and ends before the next "?": its end, or
// size when the "?" is missing or the field is longer than max.
size_t S_field(const Cursor &c, size_t from, size_t max, std::string *out) {
  if (from > c.size) return c.size;
  size_t end = c.find(from, '?');
  if (end == c.size || end - from > max) return c.size;
  out->assign(c.data + from, end - from);
  return end;
}

// One record from *pos; 1 read, 0 no further record, SE_HOME_FILE_NOT_FOUND malformed.
int S_record(const Cursor &c, size_t *pos, CoordRefRecord *r) {
  size_t comma = c.find(*pos, ',');
  if (comma == c.size) return 0;
  r->id = S_read_id(c, *pos, comma);
  size_t end = S_field(c, comma + 2, kNameMax, &r->name);
  if (end < c.size) end = S_field(c, end + 3, kOrgMax, &r->organization);
  if (end < c.size) {
    size_t open = c.find(end + 2, '?');
    end = open < c.size ? S_field(c, open + 1, kDescMax, &r->description) : c.size;
  }
  if (end < c.size) end = S_field(c, end + 3, kDefMax, &r->definition);
  if (end >= c.size) return SE_HOME_FILE_NOT_FOUND;
  *pos = end + 2;
  return 1;
}

}  // namespace

int cref_parse(const char *data, size_t size, bool first_only, std::vector<CoordRefRecord> *out) {
  Cursor c{data, size};
  size_t pos = 0;
  while (pos < size) {
    CoordRefRecord r;
    int rc = S_record(c, &pos, &r);
    if (rc <= 0) return rc;
    out->push_back(std::move(r));
    if (first_only) break;
  }
  return 0;
}

}  // namespace setup
