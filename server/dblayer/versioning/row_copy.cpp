// One row of an array fetch copied into one-row bind buffers, by the
// Oracle define type of each column, so that the row can be written back
// with the values as fetched; the subsystem's one piecewise reader of
// LONG RAW values (S_fetch_pieces); the re-read, piece by piece, of a LONG
// RAW or LOB value that the array fetch cut short; and the copy of LONG
// RAW values between rows that copies of rows (the save to base, the
// moves between states, versioned updates) make after an INSERT ...
// SELECT with a placeholder in their place.
//
// Not here: the fetches and statements that use it (save to base,
// archiving).
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_column.h"
#include "db_guard.h"
#include "db_ora_errors.h"
#include "db_versioning.h"
#include "qel_log.h"
#include "qel_status.h"
#include "versioning_internal.h"

namespace {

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
        return SE_UNSUPPORTED_COLUMN_TYPE;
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

namespace {

// The room every piece of a LONG RAW value is given: the buffer always has
// this much free behind the bytes read before a piece is asked for.
constexpr uint32_t kPieceBytes = 0x100000;

// Grows the caller's buffer to at least want bytes (at least doubling it);
// on failure the capacity stays and -12 is returned (the old block stays
// the caller's).
int S_grow(void **buffer, int32_t *capacity, uint32_t want) {
  if (*capacity >= 0 && static_cast<uint32_t>(*capacity) >= want) return SE_SUCCESS;
  const uint64_t doubled = 2 * static_cast<uint64_t>(*capacity > 0 ? *capacity : 0);
  const uint64_t size = doubled > want ? doubled : want;
  if (size > 0x7fffffff) return SE_OUT_OF_MEMORY;
  void *grown = std::realloc(*buffer, size_t(size));
  if (!grown) return SE_OUT_OF_MEMORY;
  *buffer = grown;
  *capacity = static_cast<int32_t>(size);
  return SE_SUCCESS;
}

}  // namespace

int S_fetch_pieces(DB_SDA_DEF *sda, int fetched, void **buffer, int32_t *capacity, int32_t *length,
                   sb2 *ind) {
  *length = 0;
  uint32_t at = 0;
  while (fetched == OCI_NEED_DATA) {
    if (S_grow(buffer, capacity, at + kPieceBytes) != SE_SUCCESS) return SE_OUT_OF_MEMORY;
    ub4 piece = kPieceBytes;
    unsigned char *place = static_cast<unsigned char *>(*buffer) + at;
    if (db_sda_set_piecewise_info(sda, place, kPieceBytes, ind, &piece, nullptr) != 0)
      return SE_DB_IO_ERROR;
    fetched = db_sda_fetch(sda, 1);
    if (fetched == SE_SUCCESS || fetched == OCI_NEED_DATA) at += piece;
  }
  *length = static_cast<int32_t>(at);
  if (fetched == DB_ORA_NO_DATA || fetched == OCI_NO_DATA) return DB_ORA_NO_DATA;
  return fetched == SE_SUCCESS ? SE_SUCCESS : SE_DB_IO_ERROR;
}

extern "C" int db_fetch_truncated_longraw(DB_ConnectionRecord *conn, const SE_COLUMN_DEFW *column,
                                          const SE_WCHAR *table, const SE_WCHAR *rowid,
                                          int32_t *length, int32_t *capacity, void **buffer) try {
  if (!conn || !column || !table || !rowid || !length || !capacity || !buffer)
    return SE_INVALID_POINTER;
  *length = 0;
  const std::u16string name = db_sql_identifier(column->name);
  if (name.empty()) return SE_INVALID_PARAM_VALUE;
  const std::u16string sql = u"SELECT " + name + u" FROM " + table + u" WHERE rowid = :row_id";
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  sda.ndfn_cols = 1;
  SE_WCHAR row_id[kUnionRowidBytes / 2] = {};
  for (size_t i = 0; i + 1 < kUnionRowidBytes / 2 && rowid[i]; i++) row_id[i] = rowid[i];
  sb2 ind = 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS)
    rc = db_sda_bind_by_name(&sda, ":row_id", row_id, sizeof row_id, SQLT_STR, nullptr, nullptr);
  if (rc == SE_SUCCESS)
    rc = db_sda_define_by_pos(&sda, 1, nullptr, 0, SQLT_LBI, &ind, nullptr, nullptr);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == SE_SUCCESS)
    rc = S_fetch_pieces(&sda, db_sda_fetch(&sda, 1), buffer, capacity, length, &ind);
  if (rc == DB_ORA_NO_DATA) rc = SE_SUCCESS;  // no such row: nothing read
  // A NULL value reads as no bytes.
  if (rc == SE_SUCCESS && ind == -1) *length = 0;
  if (rc == SE_DB_IO_ERROR) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" const SE_WCHAR *db_longraw_placeholder(int nullable) {
  return nullable ? u"HEXTORAW(NULL)" : u"HEXTORAW('00')";
}

extern "C" int db_copy_longraw_values(DB_ConnectionRecord *conn, DB_SDA_DEF *select,
                                      const SE_WCHAR *table, const SE_WCHAR *column,
                                      const SE_WCHAR *rowid_column, const SE_WCHAR *condition) try {
  if (!conn || !select || !table || !column || !rowid_column) return SE_INVALID_POINTER;
  std::u16string sql = u"UPDATE " + std::u16string(table) + u" SET " + column + u" = :lr WHERE " +
                       rowid_column + u" = :qel_row_id";
  if (condition && *condition) {
    // One operand beside the row's own: checked and in parentheses.
    std::u16string checked;
    if (int rc = db_condition_sql(condition, &checked); rc != SE_SUCCESS) {
      db_sda_free(select);
      return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
    }
    sql += u" AND " + checked;
  }
  DB_SDA_DEF update;
  db_sda_init(conn, &update);
  update.nbind_cols = 2;
  DB_SDA_DEF *failed = select;  // the statement whose error a failure records
  int rc = db_sda_prepare_stmt(&update, sql.c_str());
  if (rc != SE_SUCCESS) failed = &update;
  sb2 ind = 0;
  int32_t row_id = 0, length = 0, capacity = 0;
  void *buffer = nullptr;
  if (rc == SE_SUCCESS)
    rc = db_sda_define_by_pos(select, 1, nullptr, 0, SQLT_LBI, &ind, nullptr, nullptr);
  if (rc == SE_SUCCESS)
    rc = db_sda_define_by_pos(select, 2, &row_id, sizeof row_id, SQLT_INT, nullptr, nullptr,
                              nullptr);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(select, 0, DB_EXEC_PLAIN);
  while (rc == SE_SUCCESS) {
    rc = S_fetch_pieces(select, db_sda_fetch(select, 1), &buffer, &capacity, &length, &ind);
    if (rc == DB_ORA_NO_DATA) {
      rc = SE_SUCCESS;
      break;
    }
    if (rc != SE_SUCCESS || ind != 0) continue;  // null: the placeholder stays
    rc = db_sda_bind_by_name(&update, ":lr", buffer, static_cast<sb4>(length), SQLT_LBI, nullptr,
                             nullptr);
    if (rc == SE_SUCCESS)
      rc = db_sda_bind_by_name(&update, ":qel_row_id", &row_id, sizeof row_id, SQLT_INT, nullptr,
                               nullptr);
    if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&update, 1, DB_EXEC_PLAIN);
    if (rc != SE_SUCCESS) failed = &update;
  }
  std::free(buffer);
  if (rc == DB_ORA_NO_DATA) rc = SE_SUCCESS;
  if (rc != SE_SUCCESS) {
    dberr(conn, db_sda_oci_error(failed));
    rc = rc == SE_OUT_OF_MEMORY ? rc : SE_DB_IO_ERROR;
  }
  db_sda_free(select);
  db_sda_free(&update);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_copy_columns(DB_ConnectionRecord *conn, const SE_WCHAR *table, DB_CopyColumns *columns) {
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  int32_t *types = nullptr, *sizes = nullptr;
  int rc = db_describe_table_select(conn, table, &count, &defs, &types, &sizes);
  columns->names.clear();
  columns->select.clear();
  columns->long_raw.clear();
  for (int16_t i = 0; rc == SE_SUCCESS && i < count; i++) {
    std::u16string name = db_sql_identifier(defs[i].name);
    if (name.empty()) {
      rc = SE_INVALID_PARAM_VALUE;
      break;
    }
    const bool placeholder = types[i] == DB_ORA_LONG_RAW && columns->long_raw.empty();
    if (placeholder) columns->long_raw = name;
    columns->select.push_back(placeholder ? db_longraw_placeholder(defs[i].nullable) : name);
    columns->names.push_back(std::move(name));
  }
  std::free(defs);
  std::free(types);
  std::free(sizes);
  return rc;
}

int db_copy_longraw_selected(DB_ConnectionRecord *conn, const std::u16string &select_sql,
                             const SE_WCHAR *table, const SE_WCHAR *column,
                             const SE_WCHAR *rowid_column, const SE_WCHAR *condition,
                             DB_StateSelect *versions) {
  DB_SDA_DEF select;
  db_sda_init(conn, &select);
  select.ndfn_cols = 2;
  if (versions) select.nbind_cols = 4;
  int rc = db_sda_prepare_stmt(&select, select_sql.c_str());
  if (rc == SE_SUCCESS && versions) rc = db_state_select_bind_values(&select, versions, nullptr);
  if (rc != SE_SUCCESS) {
    db_sda_free(&select);
    return rc;
  }
  return db_copy_longraw_values(conn, &select, table, column, rowid_column, condition);
}
