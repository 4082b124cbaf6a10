// SQL text pieces the table DDL modules share: a name in the form it is
// spliced into a statement (upper-cased unless in double quotes, then
// through db_quote_identifier), comma-separated column lists, the DBTUNE
// keyword record of a statement and its parameters, and the NUMBER type
// texts of the host's numeric column types.
// Also the two forms of a text bind the registry modules use.
// Not here: whole statements (table_create, table_columns, table_indexes).
#include <string>
#include <vector>

#include "db_access.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

// Read in db_column_string_text, where the value FALSE turns the national character types off.
constexpr int32_t kUnicodeString = 196;  // DBTUNE UNICODE_STRING

}  // namespace

// Takes owner and table as stored: nothing is upper-cased here, so a caller holding a typed name
// must fold it first. The quoted temporaries live until the describe call has returned.
int db_registry_describe_stored(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                const SE_WCHAR *table, DB_COLUMN_PARAMS **out, int32_t *count,
                                int32_t *is_view, int32_t *object_id) {
  return db_oci_describe_all_columns(conn, db_sql_identifier(owner).c_str(),
                                     db_sql_identifier(table).c_str(), out, count, is_view,
                                     object_id);
}

// The keyword record, or null for an empty keyword; -87 for a keyword
// that is not loaded.
int db_registry_keyword(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                        DBTUNE_KEYWORD_INFO **out) {
  *out = nullptr;
  // Success with a null record is a normal outcome, so callers must allow for it;
  // db_registry_param does.
  if (!keyword || !keyword[0]) return SE_SUCCESS;
  int rc = db_read_layer_config(conn, nullptr, keyword, out);
  if (rc != SE_SUCCESS) return rc;
  // A successful look-up can still yield a record that is not loaded, so both are tested. On -87
  // *out may be non-null and must not be used.
  return *out && (*out)->loaded ? SE_SUCCESS : SE_INVALID_DBTUNE_KEYWORD;
}

// A null record and an absent parameter both give an empty string, so callers need no null test
// but cannot tell the two apart.
std::u16string db_registry_param(const DBTUNE_KEYWORD_INFO *kw, int32_t id) {
  const SE_WCHAR *text = kw ? db_get_dbtune_str_param(kw, id) : nullptr;
  return text ? std::u16string(text) : std::u16string();
}

// The numeric type texts both builders share; -56 outside the table.
int db_column_number_text(const SE_COLUMN_DEFW &d, int32_t float32_size, std::u16string *out) {
  int32_t size = d.size, digits = d.decimal_digits;
  // Size and digits both 0 mean that no precision was asked for, and each type then takes its
  // default text. Error returns leave *out untouched.
  bool none = size == 0 && digits == 0;
  switch (d.qel_type) {
    case DB_COLTYPE_INT16:
      if (none) return *out = u"NUMBER(4,0)", SE_SUCCESS;
      // The break leads to the shared NUMBER(size,0) after the switch: size 5 gives NUMBER(5,0),
      // while size 6 is refused.
      if (size >= 1 && size <= 5 && digits == 0) break;
      return SE_INVALID_COLUMN_SIZE;
    case DB_COLTYPE_INT32:
    case DB_COLTYPE_INT64: {
      // INT32 takes 5 to 10 digits and INT64 10 to 19, so size 10 suits both and size 4 neither.
      int low = d.qel_type == DB_COLTYPE_INT32 ? 5 : 10;
      int high = d.qel_type == DB_COLTYPE_INT32 ? 10 : 19;
      if (none) return *out = u"INTEGER", SE_SUCCESS;
      // Size 38 is tested before the range, which would refuse it, and keeps its digits: 38 with 8
      // gives NUMBER(38,8).
      if (size == 38) return *out = db_wformat("NUMBER(%d,%d)", 38, digits), SE_SUCCESS;
      if (size >= low && size <= high && digits == 0) break;
      return SE_INVALID_COLUMN_SIZE;
    }
    case DB_COLTYPE_FLOAT32:
      if (none) return *out = u"NUMBER(6,2)", SE_SUCCESS;
      if (size <= float32_size && digits > 0)
        return *out = db_wformat("NUMBER(%d,%d)", size, digits), 0;
      return SE_INVALID_COLUMN_SIZE;
    case DB_COLTYPE_FLOAT64:
      if (none) return *out = u"NUMBER(15,4)", SE_SUCCESS;
      // With a scale 7 digits are enough, without one 10 are needed: (8,2) gives NUMBER(8,2),
      // (12,0) gives NUMBER(12), and (8,0) is refused.
      if (size >= 7 && digits > 0) return *out = db_wformat("NUMBER(%d,%d)", size, digits), 0;
      if (size >= 10 && digits <= 0) return *out = db_wformat("NUMBER(%d)", size), SE_SUCCESS;
      return SE_INVALID_COLUMN_SIZE;
    default:
      return SE_INVALID_COLUMN_TYPE;
  }
  *out = db_wformat("NUMBER(%d,%d)", size, 0);
  return SE_SUCCESS;
}

// A name as Oracle stores it (upper-cased unless in double quotes) in its
// quoted form; -66 when it cannot be one.
int db_column_quoted_name(const SE_WCHAR *name, std::u16string *out) {
  // The name must not be null. Only a to z are folded; other letters stay as typed, and a leading
  // double quote keeps the whole name as it is.
  std::u16string stored(name);
  if (stored.empty() || stored.front() != u'"')
    for (char16_t &ch : stored)
      if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - u'a' + u'A');
  return db_sql_identifier(stored.c_str(), out) == SE_SUCCESS ? SE_SUCCESS : SE_INVALID_PARAM_VALUE;
}

// A comma-separated column list with each name in its quoted form; -66
// for an empty list or a part that is not a name.
int db_column_quoted_list(const SE_WCHAR *columns, std::u16string *out) {
  std::u16string all(columns), part;
  out->clear();
  // The loop runs one step past the end so that the last name is closed as if a comma followed. An
  // empty list or a trailing comma therefore yields an empty part, which goes through the name
  // check too.
  for (size_t at = 0; at <= all.size(); at++) {
    if (at < all.size() && all[at] != u',') {
      // Leading blanks are dropped here and trailing ones once the part ends; blanks inside a name
      // stay.
      if (all[at] != u' ' || !part.empty()) part += all[at];
      continue;
    }
    while (!part.empty() && part.back() == u' ') part.pop_back();
    std::u16string quoted;
    if (db_column_quoted_name(part.c_str(), &quoted) != SE_SUCCESS) return SE_INVALID_PARAM_VALUE;
    if (!out->empty()) *out += u",";
    *out += quoted;
    part.clear();
  }
  return SE_SUCCESS;
}

// Returns 1, with *out untouched, for a type it has no text for; the caller must tell this apart
// from an error status and build the text itself.
int db_column_common_type_text(const SE_COLUMN_DEFW &d, int32_t float32_size, std::u16string *out) {
  switch (d.qel_type) {
    case DB_COLTYPE_INT16:
    case DB_COLTYPE_INT32:
    case DB_COLTYPE_INT64:
    case DB_COLTYPE_FLOAT32:
    case DB_COLTYPE_FLOAT64:
      return db_column_number_text(d, float32_size, out);
    case DB_COLTYPE_DATE:
      return *out = u"DATE", SE_SUCCESS;
    case DB_COLTYPE_UUID:
      return *out = db_wformat("CHAR(%d)", 38), SE_SUCCESS;
    case DB_COLTYPE_CLOB:
      return *out = u"CLOB", SE_SUCCESS;
    case DB_COLTYPE_NCLOB:
      return *out = u"NCLOB", SE_SUCCESS;
    default:
      return 1;
  }
}

int db_column_string_text(DB_ConnectionRecord *conn, const SE_COLUMN_DEFW &d,
                          const DBTUNE_KEYWORD_INFO *kw, std::u16string *out) {
  if (!conn->host_block.string_type_only) {
    if (d.size == 0 && d.decimal_digits == 0) return *out = u"VARCHAR2(255)", SE_SUCCESS;
    if (d.size > 0) return *out = db_wformat("VARCHAR2(%d)", d.size), SE_SUCCESS;
    return SE_INVALID_COLUMN_SIZE;
  }
  // National is the default: a null record or a missing parameter compares unequal to FALSE.
  bool national =
      !kw || SES_wstrcasecmp(db_registry_param(kw, kUnicodeString).c_str(), u"FALSE") != 0;
  const char16_t *text = national ? u"NVARCHAR2" : u"VARCHAR2";
  const char16_t *long_type = national ? u"NCLOB" : u"CLOB";
  // Above the limit the column becomes a LOB: size 3000 gives NCLOB when national, otherwise
  // VARCHAR2(3000).
  int32_t limit = national ? 2000 : 4000;
  if (d.size > limit) return *out = long_type, SE_SUCCESS;
  if (d.size == 0) return *out = db_wformat("%U(255)", text), SE_SUCCESS;
  *out = db_wformat("%U(%d)", text, d.size);
  return SE_SUCCESS;
}

int db_column_sized_text(const SE_COLUMN_DEFW &d, const char16_t *type, std::u16string *out) {
  if (d.size == 0 && d.decimal_digits == 0) return *out = db_wformat("%U(255)", type), 0;
  if (d.size > 0) return *out = db_wformat("%U(%d)", type, d.size), SE_SUCCESS;
  return SE_INVALID_COLUMN_SIZE;
}

// The length is passed in bytes without the terminator, as SQLT_CHR expects. The text is bound by
// address, so it must stay in place until the statement has executed.
int db_bind_wtext(DB_SDA_DEF *sda, const char *name, SE_WCHAR *text) {
  return db_sda_bind_by_name(sda, name, text, static_cast<sb4>(db_wlen(text) * sizeof(SE_WCHAR)),
                             SQLT_CHR, nullptr, nullptr);
}

// The copy and its indicator live in the slot, so the caller's text may go away, but the slot must
// neither move nor change before the execute.
int db_bind_text_copy(DB_SDA_DEF *sda, const char *name, const SE_WCHAR *text, bool null,
                      DB_TextBind *slot) {
  slot->text = text ? text : u"";
  // Oracle treats an empty string as NULL, so empty text is bound as NULL even when null is false.
  slot->indicator = (null || slot->text.empty()) ? -1 : 0;
  sb4 bytes = static_cast<sb4>(slot->text.size() * 2);
  return db_sda_bind_by_name(sda, name, slot->text.data(), bytes, SQLT_CHR, &slot->indicator,
                             nullptr);
}

int db_registry_select_ints(DB_ConnectionRecord *conn, const std::u16string &sql,
                            const SE_WCHAR *owner, const SE_WCHAR *name,
                            std::vector<int32_t> *out) {
  SE_WCHAR who[DB_OWNER_NAME_UNITS] = {0}, what[DB_TABLE_NAME_UNITS] = {0};
  if (owner) db_wcopy(who, DB_OWNER_NAME_UNITS, owner);
  if (name) db_wcopy(what, DB_TABLE_NAME_UNITS, name);
  int32_t value = 0;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  // The owner alone decides whether there are binds: without it name is ignored, and the SQL must
  // hold no placeholders; with it the SQL needs both :object_owner and :object_name.
  sda.nbind_cols = owner ? 2 : 0;
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS)
    rc = (owner && (db_bind_wtext(&sda, ":object_owner", who) ||
                    db_bind_wtext(&sda, ":object_name", what))) ||
                 db_sda_define_by_pos(&sda, 1, &value, 4, SQLT_INT, nullptr, nullptr, nullptr)
             ? SE_DB_IO_ERROR
             : db_sda_execute_and_fetch(&sda, 1);
  // The execute has already fetched the first row, so each pass stores value before the next fetch
  // overwrites it. Rows are appended: out is not cleared, and it keeps those read before a
  // failure.
  for (; rc == SE_SUCCESS; rc = db_sda_fetch(&sda, 1)) out->push_back(value);
  // The error is read before db_sda_free releases the statement.
  if (rc > 0 && rc != DB_ORA_NO_DATA) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  // Running out of rows is the normal end, so a query without rows succeeds and adds nothing.
  return rc == DB_ORA_NO_DATA ? SE_SUCCESS : rc;
}
