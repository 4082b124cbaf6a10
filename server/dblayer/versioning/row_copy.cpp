// One row of an array fetch copied into one-row bind buffers, by the
// Oracle define type of each column, so that the row can be written back
// with the values as fetched.
//
// Not here: the fetches and statements that use it (save to base,
// archiving).
#include <cstring>

#include "db_access.h"
#include "db_column.h"
#include "db_guard.h"
#include "db_versioning.h"
#include "qel_log.h"
#include "qel_status.h"

namespace {

constexpr int kTypeNotConverted = -55;
constexpr size_t kUnionRowidBytes = 38;  // one fetched ROWID text, UTF-16

// Bytes of one integer-defined value of a host column type.
size_t S_integer_bytes(int32_t host_type) {
  switch (host_type) {
    case DB_COLTYPE_INT16:
      return 2;
    case DB_COLTYPE_FLOAT64:
    case DB_COLTYPE_INT64:
      return 8;
    default:
      return 4;
  }
}

}  // namespace

extern "C" int db_copy_fetched_data(void *const *values, const int16_t *const *indicators,
                                    const uint16_t *const *lengths, void *const *dest,
                                    int16_t *dest_ind, uint16_t *dest_len, int32_t ncols,
                                    int32_t row, const int32_t *define_sizes,
                                    const int32_t *define_types, const SE_COLUMN_DEFW *defs,
                                    int32_t union_index, SE_WCHAR *union_dest) try {
  if (ncols > 0 && (!values || !indicators || !lengths || !dest || !dest_ind || !dest_len ||
                    !define_sizes || !define_types || !defs))
    return SE_INVALID_POINTER;
  const size_t r = static_cast<size_t>(row);
  for (int32_t i = 0; i < ncols; i++) {
    const int32_t host = defs[i].qel_type;
    unsigned char *column = static_cast<unsigned char *>(values[i]);
    const size_t size = static_cast<size_t>(define_sizes[i]);
    dest_ind[i] = indicators[i][r];
    size_t length = lengths[i][r];
    if (host == DB_COLTYPE_STRING || host == DB_COLTYPE_NSTRING) length += 1;
    unsigned char *source = nullptr;
    switch (define_types[i]) {
      case SQLT_INT:
        length = S_integer_bytes(host);
        source = column + r * length;
        break;
      case SQLT_FLT:
        length = host == DB_COLTYPE_FLOAT32 ? 4 : 8;
        source = column + r * length;
        break;
      case SQLT_STR:
        // The copy ends with both bytes of the UTF-16 terminator.
        source = column + r * size * 2;
        if (length + 1 > size * 2) length = size * 2 - 1;
        source[length] = 0;
        length += 1;
        break;
      case SQLT_VNU:
      case SQLT_DAT:
      case SQLT_LBI:
      case SQLT_CLOB:
      case SQLT_BLOB:
        source = column + r * size;
        if (length > size) length = size;
        break;
      case SQLT_NTY:
        break;
      default:
        SES_print_qelerr(nullptr, 0, "S_copy_fetch_data() Error in converting Oracle type = %d\n",
                         define_types[i]);
        return kTypeNotConverted;
    }
    dest_len[i] = static_cast<uint16_t>(length);
    if (source && dest_ind[i] != -1) std::memcpy(dest[i], source, length);
  }
  if (union_index > 0 && union_dest && values) {
    const unsigned char *text =
        static_cast<const unsigned char *>(values[union_index]) + r * kUnionRowidBytes;
    std::memcpy(union_dest, text, kUnionRowidBytes);
    union_dest[kUnionRowidBytes / 2 - 1] = 0;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
