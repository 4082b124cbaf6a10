// Statement text and one-row queries of the shared instance state: the
// scratch text every shared-state statement is formatted into, and the
// integer query the maxima, counts and sequence reads share. It keeps no
// statement between calls (the kept statements live with their users).
#include <cstdarg>
#include <string>
#include <vector>

#include "db_instance.h"
#include "db_ora_errors.h"
#include "qel_printf.h"
#include "shared_state_internal.h"

// Formats in two passes: the first measures, the second writes. The result is valid until the next
// call, which reuses the same buffer, so it must not be kept, nor passed back in as an argument to
// this function.
const SE_WCHAR *S_sql(DB_ConnectionRecord *conn, const char *fmt, ...) {
  va_list ap, again;
  va_start(ap, fmt);
  // The measuring pass uses up ap, so the writing pass needs its own copy of the arguments.
  va_copy(again, ap);
  int n = SES_vwsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  // The size is in bytes and a unit takes two, hence the halving.
  const size_t fixed = sizeof conn->shared_state_sql_text / 2;
  // Most statements fit the connection's scratch text; the long blocks and
  // table layouts take the thread's own buffer.
  static thread_local std::vector<SE_WCHAR> long_text;
  SE_WCHAR *out = conn->shared_state_sql_text;
  size_t capacity = fixed;
  // The count leaves out the terminator, so equality already means too long: with 100 units, a
  // text of 99 fits and one of 100 moves to a buffer of 101.
  if (n >= 0 && static_cast<size_t>(n) >= fixed) {
    long_text.resize(static_cast<size_t>(n) + 1);
    out = long_text.data();
    capacity = long_text.size();
  }
  SES_vwsnprintf(out, capacity, fmt, again);
  va_end(again);
  return out;
}

// Runs a query for one integer and frees the statement on each path. The value is 0 unless a
// non-null number was fetched; is_null may be null if the caller does not care. The result is 0, a
// negative status or a positive Oracle number.
int S_query_int(DB_ConnectionRecord *conn, const SE_WCHAR *sql,
                std::initializer_list<S_TextBind> binds, int64_t *value, bool *is_null,
                std::initializer_list<int> quiet) {
  *value = 0;
  if (is_null) *is_null = false;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  sda.nbind_cols = static_cast<int32_t>(binds.size());
  int rc = db_sda_prepare_stmt(&sda, sql);
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  for (const S_TextBind &b : binds) {
    if (rc != 0) break;
    // The length is in bytes and includes the terminator, as SQLT_STR expects: a three-unit name
    // is bound with 8 bytes.
    rc = db_sda_bind_by_name(&sda, b.name, const_cast<SE_WCHAR *>(b.value),
                             static_cast<sb4>((SES_wstrlen(b.value) + 1) * 2), SQLT_STR, nullptr,
                             nullptr);
  }
  int64_t out = 0;
  sb2 indicator = 0;
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, &out, 8, SQLT_INT, &indicator, nullptr, nullptr);
  bool recorded = false;
  if (rc == 0) {
    // Zero iterations execute the query without fetching, so the row is read by the separate fetch
    // below.
    rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
    // A failed execution is recorded already; keep its Oracle number.
    if (rc < 0 && sda.ora_status > 0) {
      rc = sda.ora_status;
      recorded = true;
    }
  }
  if (rc == 0) rc = db_sda_fetch(&sda, 1);
  if (rc == 0) {
    if (indicator == -1) {
      if (is_null) *is_null = true;
    } else {
      *value = out;
    }
  } else if (rc > 0) {
    bool silent = false;
    for (int q : quiet) silent = silent || q == rc;
    // Whether an error is already on record decides what is left to do: an expected one that was
    // recorded is cleared, an unexpected one that was not is recorded now. The other two
    // combinations need nothing. The number is returned either way.
    if (silent && recorded) db_clear_qel_error(conn);
    if (!silent && !recorded) dberr(conn, db_sda_oci_error(&sda));
  }
  db_sda_free(&sda);
  return rc;
}

namespace {

constexpr size_t kKeptTexts = 2;

// The bind record of a kept one-integer query: the fetched value and the
// copies of its text binds.
struct S_KeptIntRecord {
  // Lives in the slot's bind buffer, not on the stack, because the kept statement writes to these
  // addresses again on later calls.
  int64_t value;
  sb2 indicator;
  SE_WCHAR texts[kKeptTexts][DB_TABLE_NAME_UNITS];
};

}  // namespace

int S_kept_query_int(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, const SE_WCHAR *sql,
                     std::initializer_list<S_TextBind> binds, int64_t *value, bool *is_null) {
  *value = 0;
  if (is_null) *is_null = false;
  if (binds.size() > kKeptTexts) return SE_INVALID_PARAM_VALUE;
  // Read before the prepare, since afterwards the flag could no longer show that this is the first
  // use and that the output column must be defined.
  bool fresh = !slot->prepared;
  int rc = db_cache_slot_prepare(conn, slot, sizeof(S_KeptIntRecord), sql, 1,
                                 static_cast<int32_t>(binds.size()));
  if (rc != SE_SUCCESS) return rc;
  auto *record = static_cast<S_KeptIntRecord *>(slot->bind_buffer);
  if (fresh && (rc = db_sda_define_by_pos(&slot->sda, 1, &record->value, 8, SQLT_INT,
                                          &record->indicator, nullptr, nullptr)) != 0) {
    // Without this the next call would find the statement prepared, skip the define and fetch into
    // nothing.
    db_cache_slot_forget(conn, slot);
    return rc;
  }
  size_t i = 0;
  for (const S_TextBind &b : binds) {
    SE_WCHAR *text = record->texts[i++];
    // Names longer than DB_TABLE_NAME_UNITS - 1 units are cut, and the terminator is set by hand.
    // The bind is repeated on each call because its length follows the new text.
    SES_wstrncpy(text, b.value, DB_TABLE_NAME_UNITS - 1);
    text[DB_TABLE_NAME_UNITS - 1] = 0;
    if (rc == 0)
      rc = db_sda_bind_by_name(&slot->sda, b.name, text,
                               static_cast<sb4>((SES_wstrlen(text) + 1) * 2), SQLT_STR, nullptr,
                               nullptr);
  }
  if (rc == 0) rc = db_sda_execute_stmt(&slot->sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&slot->sda, 1);
  if (rc == 0) {
    if (record->indicator != -1)
      *value = record->value;
    else if (is_null)
      *is_null = true;
  }
  // An empty result or a fetched null is not recorded as an error, but its number is still
  // returned, with the value left at 0.
  if (rc > 0 && rc != DB_ORA_NO_DATA && rc != DB_ORA_NULL_FETCHED)
    dberr(conn, db_sda_oci_error(&slot->sda));
  if (rc == 0) db_cache_check_max_cursors(conn, &slot);
  return rc;
}

const SE_WCHAR *S_package_block(DB_ConnectionRecord *conn, const char *body,
                                const SE_WCHAR *owner) {
  // Passing the block as an argument keeps percent signs in it from being read as formats. The
  // temporary string lives until S_sql has copied it.
  return S_sql(conn, "%U", db_package_block(body, owner).c_str());
}

namespace {

struct S_PlBinds {
  const S_PlBind *binds;
  size_t count;
  // Holds the copies the statement points to, so this object must outlive the execution; both
  // S_package_call forms keep it in a local variable.
  std::vector<std::u16string> texts;
};

// Reserving room first matters: if the vector grew, its strings could move and earlier binds would
// point to old addresses.
int S_bind_pl(DB_SDA_DEF *sda, void *context) {
  auto *p = static_cast<S_PlBinds *>(context);
  // Every bind of a block may be written back, so texts go in copies.
  p->texts.reserve(p->count);
  int rc = SE_SUCCESS;
  for (size_t i = 0; i < p->count && rc == 0; i++) {
    const S_PlBind &b = p->binds[i];
    if (b.text) {
      p->texts.emplace_back(b.text);
      // SQLT_CHR takes the length without a terminator, so three units are 6 bytes. Text the block
      // writes back reaches the copy, not the caller.
      rc = db_sda_bind_by_name(sda, b.name, p->texts.back().data(),
                               static_cast<sb4>(p->texts.back().size() * 2), SQLT_CHR, nullptr,
                               nullptr);
    } else if (b.date) {
      rc = db_sda_bind_by_name(sda, b.name, b.date, 7, SQLT_DAT, nullptr, nullptr);
    } else if (b.wide) {
      rc = db_sda_bind_by_name(sda, b.name, b.wide, 8, SQLT_INT, b.null_indicator, nullptr);
    } else {
      rc = db_sda_bind_by_name(sda, b.name, b.integer, 4, SQLT_INT, nullptr, nullptr);
    }
  }
  return rc;
}

}  // namespace

int S_package_call(DB_ConnectionRecord *conn, const SE_WCHAR *sql, const S_PlBind *binds,
                   size_t count, const SE_WCHAR *message, int mode) {
  S_PlBinds values{binds, count, {}};
  // Two binds are counted on top of those in the caller's list, as in the kept form below.
  return db_package_run(conn, sql, message, S_bind_pl, &values, static_cast<int>(count) + 2, mode);
}

int S_package_call(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, const SE_WCHAR *sql,
                   const S_PlBind *binds, size_t count, const SE_WCHAR *message, int mode,
                   bool drop_on_failure) {
  int rc = db_cache_slot_prepare(conn, slot, 1, sql, 0, static_cast<int32_t>(count) + 2);
  if (rc != SE_SUCCESS) return rc;
  S_PlBinds values{binds, count, {}};
  DB_PackageOutcome outcome;
  rc = db_package_execute(&slot->sda, S_bind_pl, &values, mode, &outcome);
  if (rc != SE_SUCCESS) {
    // Dropping the statement is the caller's choice and applies to a failed execution, not to an
    // error the block reports itself.
    if (drop_on_failure) db_cache_slot_forget(conn, slot);
    return rc;
  }
  // The block ran but reported an error through its outcome; that code is turned into a status,
  // and the statement stays in its slot.
  if (outcome.sql_code != 0)
    return db_plsql_call_status(conn, outcome.sql_code, outcome.error_string, message);
  db_cache_check_max_cursors(conn, &slot);
  return SE_SUCCESS;
}
