/* archive_copy.cpp -- rows copied into history side tables through the
 * client: the source rows are fetched in arrays and each fetch inserted by
 * one array execution, so that LONG RAW and LOB values, which an INSERT ...
 * SELECT cannot carry, travel too. A long value that does not fit its 60,000-byte fetch slot is
 * read again whole by the row's ROWID before its row is inserted; an
 * object value (the shape of a spatial-type layer) is read by the row's id
 * inside the insert itself, so it reaches the copy unchanged.
 *
 * Invariants:
 *   1. every column is fetched and bound with the same external type and
 *      slot size, chosen from its Oracle type (copy_column_kinds);
 *   2. the select lists the columns in order, then ROWID when a column is
 *      long; the insert names ":1" to ":n" in the same order.
 * What is copied, and where to, is the callers' (archive_populate.cpp).
 */
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive_internal.h"
#include "db_access.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr sb4 kLongSlot = 60000;
constexpr sb4 kRowIdBytes = 38;
constexpr sb4 kMaxLongValue = 1 << 30;
constexpr ub2 kTimestampExternal = 180;

// One Oracle type's fetch and bind form; objects (SDO_GEOMETRY,
// ST_GEOMETRY) are fetched as their row's id and read inside the insert.
// Zoned timestamps, intervals and row ids travel as their text (text_units
// UTF-16 units), which the server turns back into the column's type; the
// binary floats as doubles, which hold them exactly.
struct Kind {
  ub2 oracle;
  ub2 external;
  bool long_value;
  bool by_rowid = false;
  sb4 text_units = 0;
  const char *fetch_as = nullptr;  // the select's expression of the column
  const char *write_as = nullptr;  // the insert's expression of its value
};
constexpr sb4 kValueTextUnits = 80;
// A zoned timestamp's text in full: nanoseconds and the offset.
constexpr char kZonedText[] = "TO_CHAR(%U, 'YYYY-MM-DD HH24:MI:SS.FF9 TZH:TZM')";
constexpr char kZonedValue[] = "TO_TIMESTAMP_TZ(%U, 'YYYY-MM-DD HH24:MI:SS.FF9 TZH:TZM')";
constexpr Kind kKinds[] = {
    {SQLT_NUM, SQLT_VNU, false},
    {SQLT_CHR, SQLT_CHR, false},
    {SQLT_AFC, SQLT_CHR, false},
    {SQLT_DAT, SQLT_DAT, false},
    {SQLT_BIN, SQLT_BIN, false},
    {SQLT_LBI, SQLT_LBI, true},
    {SQLT_BLOB, SQLT_LBI, true},
    {SQLT_CLOB, SQLT_LNG, true},
    {180, kTimestampExternal, false},
    {187, kTimestampExternal, false},
    {SQLT_FLT, SQLT_FLT, false},
    {SQLT_IBFLOAT, SQLT_FLT, false},
    {SQLT_IBDOUBLE, SQLT_FLT, false},
    {181, SQLT_CHR, false, false, kValueTextUnits, kZonedText, kZonedValue},  // zoned timestamps
    {SQLT_TIMESTAMP_TZ, SQLT_CHR, false, false, kValueTextUnits, kZonedText, kZonedValue},
    {231, SQLT_CHR, false, false, kValueTextUnits, kZonedText, kZonedValue},
    {SQLT_TIMESTAMP_LTZ, SQLT_CHR, false, false, kValueTextUnits, kZonedText, kZonedValue},
    {182, SQLT_CHR, false, false, kValueTextUnits},  // intervals
    {183, SQLT_CHR, false, false, kValueTextUnits},
    {SQLT_INTERVAL_YM, SQLT_CHR, false, false, kValueTextUnits},
    {SQLT_INTERVAL_DS, SQLT_CHR, false, false, kValueTextUnits},
    {SQLT_RID, SQLT_CHR, false, false, kValueTextUnits},  // row ids
    {69, SQLT_CHR, false, false, kValueTextUnits},
    {SQLT_RDD, SQLT_CHR, false, false, 4001},
    {208, SQLT_CHR, false, false, 4001},
    {SQLT_NTY, SQLT_STR, false, true},
    {0, 0, false}};

sb4 S_slot(const Kind &k, const DB_COLUMN_PARAMS &p) {
  if (k.long_value) return kLongSlot;
  if (k.by_rowid) return kRowIdBytes;
  if (k.text_units) return k.text_units * 2;
  switch (k.external) {
    case SQLT_VNU:
      return 22;
    case SQLT_DAT:
      return 7;
    case kTimestampExternal:
      return 11;
    case SQLT_FLT:
      return 8;
    case SQLT_CHR:
      return (sb4(p.data_size) + 1) * 4; /* UTF-16, room for any character */
    default:
      return sb4(p.data_size) > 0 ? sb4(p.data_size) : 1;
  }
}

// The bytes a column counts in the row size that must fit ATTRBUFSIZE: a
// text column twice its described size, a row id read again by its row 38,
// any other its described size.
sb4 S_counted(const Kind &k, const DB_COLUMN_PARAMS &p) {
  if (k.by_rowid) return kRowIdBytes;
  sb4 described = sb4(p.data_size) > 0 ? sb4(p.data_size) : 1;
  bool text = p.data_type == SQLT_CHR || p.data_type == SQLT_AFC;
  return text ? described * 2 : described;
}

// The per-column fetch arrays of one copy.
struct Arrays {
  std::vector<std::vector<unsigned char>> values;
  std::vector<std::vector<int16_t>> indicators;
  std::vector<std::vector<ub2>> lengths, codes;
  std::vector<char16_t> rowids;
};

// The value of column c of the row whose key is bound as placeholder (as
// text, or with number set as the number a numeric key was fetched as).
std::u16string S_reread_text(const ArchiveCopyJob &job, const ArchiveCopyColumn &c,
                             const char *placeholder = ":row_id", bool number = false) {
  return job.reread_from.empty()
             ? db_wformat("SELECT %U FROM %U WHERE rowid = %s", c.name.c_str(),
                          job.source_table.c_str(), placeholder)
             : db_wformat(job.numeric_key && !number ? "SELECT %U FROM %U WHERE %U = TO_NUMBER(%s)"
                                                     : "SELECT %U FROM %U WHERE %U = %s",
                          c.name.c_str(), job.reread_from.c_str(), job.reread_key.c_str(),
                          placeholder);
}

// Reads the whole long value of column c of the row at rowid into *out,
// piece by piece.
int S_reread(DB_ConnectionRecord *conn, const ArchiveCopyJob &job, const ArchiveCopyColumn &c,
             const SE_WCHAR *rowid, std::vector<unsigned char> *out) {
  std::u16string sql = S_reread_text(job, c);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 12;
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  std::u16string row(rowid);
  int16_t ind = 0;
  ub2 code = 0;
  int orc = db_sda_bind_by_name(&sda, ":row_id", row.data(), sb4(row.size() * 2), SQLT_CHR, nullptr,
                                nullptr);
  if (orc == 0 && job.bind_reread) orc = job.bind_reread(&sda, sql);
  if (orc == 0) orc = db_sda_define_by_pos(&sda, 1, nullptr, 0, c.external, &ind, nullptr, &code);
  if (orc == 0) orc = db_sda_execute_and_fetch(&sda, 0);
  if (orc == 0) orc = db_sda_fetch(&sda, 1);
  out->clear();
  while (orc == OCI_NEED_DATA) {
    size_t at = out->size();
    if (at + kLongSlot > size_t(kMaxLongValue)) {
      db_sda_free(&sda);
      return SE_OUT_OF_MEMORY;
    }
    out->resize(at + kLongSlot);
    ub4 piece = kLongSlot;
    if (db_sda_set_piecewise_info(&sda, out->data() + at, piece, &ind, &piece, &code) != 0) break;
    orc = db_sda_fetch(&sda, 1);
    out->resize(at + piece);
  }
  if (orc != 0 && orc != DB_ORA_NO_DATA) {
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  return SE_SUCCESS;
}

// Fetch defines of the select; the row id last when a column is long.
int S_define(DB_SDA_DEF *sda, const ArchiveCopyJob &job, int32_t rows, Arrays *a) {
  size_t n = job.columns.size();
  a->values.resize(n);
  a->indicators.assign(n, std::vector<int16_t>(size_t(rows)));
  a->lengths.assign(n, std::vector<ub2>(size_t(rows)));
  a->codes.assign(n, std::vector<ub2>(size_t(rows)));
  for (size_t i = 0; i < n; i++) {
    const ArchiveCopyColumn &c = job.columns[i];
    a->values[i].assign(size_t(c.size) * size_t(rows), 0);
    int rc = db_sda_define_array_by_pos(sda, ub4(i + 1), a->values[i].data(), c.size, c.external,
                                        a->indicators[i].data(), a->lengths[i].data(), ub4(c.size),
                                        a->codes[i].data());
    if (rc != 0) return rc;
  }
  if (!job.has_long) return 0;
  a->rowids.assign(size_t(rows) * kRowIdBytes / 2, 0);
  return db_sda_define_array_by_pos(sda, ub4(n + 1), a->rowids.data(), kRowIdBytes, SQLT_STR,
                                    nullptr, nullptr, kRowIdBytes, nullptr);
}

// A long column's values of one fetch, handed to the insert row by row
// through its in-bind callback: a 16-bit length cannot tell a value read
// again in full.
struct LongValues {
  const ArchiveCopyColumn *column;
  unsigned char *slots;
  int16_t *indicators;
  const ub2 *lengths;
  std::vector<std::vector<unsigned char>> reread;  // per row; filled when truncated
  std::vector<bool> whole;                         // per row: reread holds the value
};

sb4 S_long_value(void *ctx, OCIBind *, ub4 iter, ub4, void **bufpp, ub4 *alenp, ub1 *piecep,
                 void **indpp) {
  LongValues *v = static_cast<LongValues *>(ctx);
  *piecep = OCI_ONE_PIECE;
  *indpp = &v->indicators[iter];
  if (v->whole[iter]) {
    *bufpp = v->reread[iter].data();
    *alenp = ub4(v->reread[iter].size());
  } else {
    *bufpp = v->slots + size_t(iter) * size_t(v->column->size);
    *alenp = v->indicators[iter] < 0 ? 0 : v->lengths[iter];
  }
  return OCI_CONTINUE;
}

// Inserts the rows of one fetch with one array execution: fixed-size and
// short values bound on their fetch arrays, long values per row (read
// again whole when truncated).
int S_insert_rows(DB_ConnectionRecord *conn, const ArchiveCopyJob &job, DB_SDA_DEF *ins, Arrays *a,
                  int32_t rows) {
  std::vector<LongValues> longs;
  longs.reserve(job.columns.size());
  for (size_t i = 0; i < job.columns.size(); i++) {
    const ArchiveCopyColumn &c = job.columns[i];
    char name[16];
    snprintf(name, sizeof name, ":%d", int(i + 1));
    int orc = 0;
    if (c.long_value) {
      LongValues &v = longs.emplace_back();
      v.column = &c;
      v.slots = a->values[i].data();
      v.indicators = a->indicators[i].data();
      v.lengths = a->lengths[i].data();
      v.reread.resize(size_t(rows));
      v.whole.assign(size_t(rows), false);
      for (int32_t r = 0; r < rows; r++) {
        if (a->codes[i][size_t(r)] != DB_ORA_TRUNCATED) continue;
        const SE_WCHAR *rowid = a->rowids.data() + size_t(r) * kRowIdBytes / 2;
        int rc = S_reread(conn, job, c, rowid, &v.reread[size_t(r)]);
        if (rc != SE_SUCCESS) return rc;
        v.whole[size_t(r)] = true;
        v.indicators[r] = 0;
      }
      ins->use_callback_context = 1;
      ins->callback_context = &v;
      orc = db_sda_bind_at_execute(ins, name, nullptr, kMaxLongValue, c.external, 1, S_long_value,
                                   nullptr);
      ins->use_callback_context = 0;
      ins->callback_context = nullptr;
    } else {
      // Values of their own length carry it; the others fill their slot.
      bool sized = c.external == SQLT_BIN || c.external == SQLT_CHR;
      orc = db_sda_bind_by_name(ins, name, a->values[i].data(), c.size, c.external,
                                a->indicators[i].data(), sized ? a->lengths[i].data() : nullptr);
    }
    if (orc != 0) {
      dberr(conn, db_sda_oci_error(ins));
      return SE_DB_IO_ERROR;
    }
  }
  if (job.bind_rows) {
    int rc = job.bind_rows(ins, rows);
    if (rc != SE_SUCCESS) return rc;
  }
  if (db_sda_execute_nrows(ins, ub4(rows)) != 0) {
    ErrorVector e = db_sda_oci_error(ins);
    SES_print_qelerr(db_conn_log(conn), 0, job.failure_message, e.code);
    dberr(conn, e);
    return SE_DB_IO_ERROR;
  }
  return SE_SUCCESS;
}

}  // namespace

int db_archive_copy_columns(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                            std::vector<ArchiveCopyColumn> *out, bool *has_long) {
  out->clear();
  *has_long = false;
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  DB_COLUMN_PARAMS *params = nullptr;
  int rc = db_table_describe_dbmstypes(conn, table, nullptr, &count, &defs, &params);
  if (rc != SE_SUCCESS) return rc;
  for (int16_t i = 0; rc == SE_SUCCESS && i < count; i++) {
    const Kind *k = kKinds;
    while (k->oracle && k->oracle != params[i].data_type) k++;
    if (!k->oracle) {
      rc = SE_NOT_SUPPORTED_FOR_OBJECT;
      break;
    }
    ArchiveCopyColumn c;
    c.name = params[i].name;
    c.oracle = params[i].data_type;
    c.external = k->external;
    c.size = S_slot(*k, params[i]);
    c.counted = S_counted(*k, params[i]);
    c.long_value = k->long_value;
    c.by_rowid = k->by_rowid;
    c.fetch_as = k->fetch_as;
    c.write_as = k->write_as;
    *has_long = *has_long || c.long_value;
    out->push_back(c);
  }
  free(defs);
  free(params);
  return rc;
}

void db_archive_copy_lists(const ArchiveCopyJob &job, std::u16string *list, std::u16string *values,
                           std::u16string *selected, const std::u16string &rowid_expression) {
  for (size_t i = 0; i < job.columns.size(); i++) {
    const ArchiveCopyColumn &c = job.columns[i];
    *list += (i ? u"," : u"") + c.name;
    // A numeric key travels as the number it is.
    const std::u16string &key = job.numeric_key ? job.reread_key : rowid_expression;
    std::u16string fetched = c.fetch_as ? db_wformat(c.fetch_as, c.name.c_str()) : c.name;
    if (selected) *selected += (i ? u"," : u"") + (c.by_rowid ? key : fetched);
    char placeholder[16];
    snprintf(placeholder, sizeof placeholder, ":%d", int(i + 1));
    std::u16string value(placeholder, placeholder + strlen(placeholder));
    if (c.write_as) value = db_wformat(c.write_as, value.c_str());
    *values +=
        (i ? u"," : u"") +
        (c.by_rowid ? u"(" + S_reread_text(job, c, placeholder, job.numeric_key) + u")" : value);
  }
}

int db_archive_copy_rows(DB_ConnectionRecord *conn, const ArchiveCopyJob &job) {
  int32_t rows = job.rows_per_fetch > 0 ? job.rows_per_fetch : 1;
  DB_SDA_DEF sel, ins;
  db_sda_init(conn, &sel);
  db_sda_init(conn, &ins);
  sel.nbind_cols = job.select_binds;
  sel.ndfn_cols = int32_t(job.columns.size()) + (job.has_long ? 1 : 0);
  ins.nbind_cols = int32_t(job.columns.size()) + job.insert_binds + (job.bind_reread ? 11 : 0);
  Arrays a;
  int rc = db_sda_prepare_stmt(&sel, job.select.c_str());
  if (rc == SE_SUCCESS) rc = db_sda_prepare_stmt(&ins, job.insert.c_str());
  if (rc == SE_SUCCESS) {
    int orc = job.bind_select ? job.bind_select(&sel) : 0;
    if (orc == 0 && job.bind_reread && job.bind_reread(&ins, job.insert) != 0) {
      dberr(conn, db_sda_oci_error(&ins));
      rc = SE_DB_IO_ERROR;
    }
    if (orc == 0) orc = S_define(&sel, job, rows, &a);
    if (orc != 0) {
      dberr(conn, db_sda_oci_error(&sel));
      rc = SE_DB_IO_ERROR;
    }
  }
  int32_t seen = 0;
  for (bool first = true; rc == SE_SUCCESS; first = false) {
    int frc = first ? db_sda_execute_and_fetch(&sel, ub4(rows)) : db_sda_fetch(&sel, ub4(rows));
    if (frc != 0 && frc != OCI_NEED_DATA && frc != DB_ORA_NO_DATA && frc != DB_ORA_TRUNCATED) {
      dberr(conn, db_sda_oci_error(&sel));
      rc = SE_DB_IO_ERROR;
      break;
    }
    int32_t got = sel.rows_processed - seen;
    seen = sel.rows_processed;
    if (got > 0) rc = S_insert_rows(conn, job, &ins, &a, got);
    if (frc == DB_ORA_NO_DATA || got < rows) break;
  }
  db_sda_free(&sel);
  db_sda_free(&ins);
  return rc;
}
