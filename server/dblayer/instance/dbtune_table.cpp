// The DBTUNE table itself: probe (with the conversion of an older
// config_string column), creation, row and keyword lists for the host,
// writes through the dbtune_util package with the built-in keywords filled
// in, deletes, the upgrade of an older table, and the exchange with dbtune
// files under QELHOME. Reading keywords into the connection's records is
// dbtune_lookup.cpp; the catalogue is dbtune_catalogue.cpp.
//
// Writes are committed by DB_dbtune_insert and the upgrade at their end; a
// failed write rolls the whole transaction back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "dbtune_internal.h"
#include "instance_internal.h"
#include "qel_env.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"
#include "system_table_ddl.h"

namespace {
// Rows asked for in one fetch of the row list; ListArrays is sized by it, so the buffers and the
// fetch count must change together.
constexpr int kListRows = 40;
constexpr int kKeywordRows = 100;
// UTF-16 units reserved per value: 8000 of text and one spare. At two bytes a unit a row takes
// 16002 bytes, which still fits the ub2 length that OCI reports for it.
constexpr int kValueUnits = 8001;
// The OCI type code that a describe gives for a LOB of character data, NCLOB included. A
// config_string column with another type is taken as the older form and converted.
constexpr ub2 kClobType = 112;

// ---- Working set of keywords (DBTUNE_KEYWORD_SET) ---------------------------

struct KeywordSet {
  // Three parallel vectors: position i in each belongs to the same keyword, so they may only grow
  // together, as S_add_keyword does.
  std::vector<std::u16string> names;
  std::vector<DBTUNE_PARAM_INFO *> params;
  // Maps a parameter id to its slot in the params array of the same keyword.
  std::vector<int32_t *> index;
  // The set owns both arrays of each keyword and releases them here. It is therefore passed by
  // pointer; a copy would release the same arrays twice.
  ~KeywordSet() {
    for (size_t i = 0; i < names.size(); i++) {
      db_dbtune_free(&params[i]);
      free(index[i]);
    }
  }
  // Keywords match without regard to case, so a name in the caller's spelling and its upper-case
  // form reach the same entry. A linear scan gives the position, or -1.
  int find(const SE_WCHAR *name) const {
    for (size_t i = 0; i < names.size(); i++)
      if (SES_wstrcasecmp(names[i].c_str(), name) == 0) return static_cast<int>(i);
    return -1;
  }
};

// Overlays the built-in default texts on the parameters of a new keyword, going from id to slot
// through the index. Entries without a default text keep what S_init_dbtune gave them. The
// default_set flag is not touched here, which is why S_entry_text looks in the built-in list as
// well.
void S_apply_builtin_defaults(const DbtuneBuiltinKeyword &k, DBTUNE_PARAM_INFO *params,
                              const int32_t *index) {
  for (int i = 0; i < k.count; i++) {
    if (!k.params[i].default_text) continue;
    DBTUNE_PARAM_INFO &p = params[index[k.params[i].id]];
    if (p.kind == DBTUNE_KIND_NUMBER) {
      p.default_value.number = atof(k.params[i].default_text);
    } else {
      // The text default is owned by the params array, so the old one is released before the copy
      // takes its place.
      free(p.default_value.text);
      p.default_value.text = S_wdup_ascii(k.params[i].default_text);
    }
  }
}

// The keyword's position in the set, added when new; -12 on failure.
int S_add_keyword(KeywordSet *set, const SE_WCHAR *name) {
  int at = set->find(name);
  if (at >= 0) return at;
  DBTUNE_PARAM_INFO *params = nullptr;
  int32_t *index = nullptr;
  // The arrays may be partly built when this fails, so both are released here; nothing has been
  // added to the set yet and its destructor would not reach them.
  if (S_init_dbtune(&params, &index) != SE_SUCCESS) {
    db_dbtune_free(&params);
    free(index);
    return SE_OUT_OF_MEMORY;
  }
  set->names.emplace_back(name);
  set->params.push_back(params);
  set->index.push_back(index);
  // Built-in defaults go in only when the keyword is first added. A later record for the same
  // keyword finds the existing entry and keeps the values already set.
  if (const DbtuneBuiltinKeyword *k = S_builtin_keyword(name))
    S_apply_builtin_defaults(*k, params, index);
  return static_cast<int>(set->names.size() - 1);
}

// A host record into the set (S_keywordInfo_copy_pramVals).
int S_copy_record(DB_ConnectionRecord *conn, KeywordSet *set, const SE_DBTUNE_KEYWORD_INFO &record,
                  SE_DBTUNE_ERROR_INFO *error) {
  // A keyword that occurs in two records shares one entry, so the second record's values are laid
  // over the first's.
  int at = S_add_keyword(set, record.keyword);
  if (at < 0) return at;
  int is_default = SES_wstrcasecmp(record.keyword, u"DEFAULTS") == 0;
  for (LONG i = 0; i < record.param_count; i++) {
    const SE_DBTUNE_PARAM &p = record.params[i];
    int rc = S_set_config_str(is_default, record.keyword, p.name, p.config_string, set->params[at],
                              error);
    // An unknown parameter is logged with its keyword and text, and then still ends the copy: the
    // status falls through to the return below, and the caller gives up the load.
    if (rc == SE_DBTUNE_UNKNOWN_PARAMETER) {
      SES_print_qelerr(db_conn_log(conn), 0,
                       "Error Invalid dbtune Parameter found in dbtune file:\n\tConfig keyword: "
                       "%U\n\tParameter name: %U\n",
                       record.keyword, p.name);
      if (p.config_string)
        SES_print_qelerr(db_conn_log(conn), 0, "\tConfig String : %U\n", p.config_string);
    }
    if (rc != SE_SUCCESS) return rc;
  }
  // Runs once all the record's parameters are in place, so that it sees the complete set of values
  // for the keyword.
  return S_migrate_obsolete_params(conn, set->index[at], set->params[at]);
}

// ---- One PL/SQL call ---------------------------------------------------------

struct CallBinds {
  // Values of one call. The binds point straight into these strings, so the object must stay alive
  // and unchanged from the binding until the block has run.
  std::u16string key;
  std::u16string name;
  std::u16string text;
  // Stays false for calls that carry no text; S_entry_text sets it once it has chosen a value.
  bool has_text = false;
  DB_PackageOutcome outcome;
};

std::u16string S_block(DB_ConnectionRecord *conn, const char *call) {
  // The call is spliced into a format string whose %U becomes the schema owner, so it must be
  // fixed text without percent signs. Values travel as binds and are never part of it.
  std::string body = std::string("BEGIN /* Korvex plsql */ %U.dbtune_util.") + call + ";";
  return db_package_block(body.c_str(), conn->schema_owner);
}

// Prepares a block on sda (the caller's, made for conn with the block's
// bind count, freed by its owner); -69 for a lost connection.
int S_prepare_block(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, const char *call, const char *who) {
  std::u16string sql = S_block(conn, call);
  int rc = db_sda_prepare_stmt(sda, sql.c_str());
  if (rc == SE_SUCCESS) return rc;
  // Only these two errors mean that the session is gone, and they replace both the returned code
  // and the recorded status. Any other error is logged and returned unchanged.
  if (conn->xerr.dbms_error == DB_ORA_NOT_CONNECTED ||
      conn->xerr.dbms_error == DB_ORA_INSTANCE_TERMINATED) {
    conn->xerr.status = SE_CONNECTION_GONE;
    rc = SE_CONNECTION_GONE;
  } else {
    SES_print_qelerr(db_conn_log(conn), 0, "%s OCI oparse error.\n", who);
  }
  return rc;
}

// Binds a UTF-16 string by its length in bytes, two per unit, without a terminator. With present
// false the length is 0, which Oracle takes as NULL.
int S_bind_text(DB_SDA_DEF *sda, const char *name, std::u16string *text, ub2 type, bool present) {
  return db_sda_bind_by_name(sda, name, text->data(),
                             present ? static_cast<sb4>(text->size() * 2) : 0, type, nullptr,
                             nullptr);
}

// The key, parameter name and (for writes) text of a call; which are
// bound is in the block's binder.
int S_bind_write(DB_SDA_DEF *sda, void *context) {
  auto *b = static_cast<CallBinds *>(context);
  int rc = S_bind_text(sda, ":key", &b->key, SQLT_CHR, true);
  if (rc == 0) rc = S_bind_text(sda, ":param_name", &b->name, SQLT_CHR, true);
  // The text goes as SQLT_LNG because a config string may be longer than an ordinary character
  // bind allows. An empty text is bound as NULL.
  if (rc == 0)
    rc = S_bind_text(sda, ":config_str", &b->text, SQLT_LNG, b->has_text && !b->text.empty());
  return rc;
}

int S_bind_delete(DB_SDA_DEF *sda, void *context) {
  auto *b = static_cast<CallBinds *>(context);
  int rc = S_bind_text(sda, ":key", &b->key, SQLT_CHR, true);
  // Without a parameter name the bind is NULL, but it is still made, since the block names the
  // placeholder and Oracle refuses to run with one unbound.
  if (rc == 0) rc = S_bind_text(sda, ":param_name", &b->name, SQLT_CHR, !b->name.empty());
  return rc;
}

// Runs the prepared block once with the call's values; its status.
int S_run_status(DB_SDA_DEF *sda, DB_PackageBinder bind, CallBinds *b) {
  return db_package_execute(sda, bind, b, DB_EXEC_PLAIN, &b->outcome);
}

// The block's outcome: 0, or the status recorded in the extended error.
int S_call_status(DB_ConnectionRecord *conn, CallBinds *b, const char *procedure) {
  // Two results have to be told apart: the execute's own return code, checked by the callers
  // beforehand, and the SQL code that the block caught and handed back, which is read here.
  const DB_PackageOutcome &o = b->outcome;
  if (o.sql_code == 0) return SE_SUCCESS;
  std::u16string message = db_wformat("Error executing stored procedure %U.dbtune_util.%s",
                                      conn->schema_owner, procedure);
  int status = db_plsql_call_status(conn, o.sql_code, o.error_string, message.c_str());
  // The code is compared with both signs because PL/SQL reports its SQLCODE as negative while the
  // constant is positive. The general status is then replaced in the return value and in the
  // connection's error record, so that the two agree.
  if (o.sql_code == DB_ORA_VALUE_TOO_LARGE || o.sql_code == -DB_ORA_VALUE_TOO_LARGE)
    status = conn->xerr.status = SE_VALUE_TOO_LARGE;
  return status;
}

// Copies the failing entry for the caller, each field cut to its fixed size. The caller may pass
// null when it does not want the details.
void S_fill_error(SE_DBTUNE_ERROR_INFO *error, const CallBinds &b) {
  if (!error) return;
  db_wcopy(error->keyword, DBTUNE_NAME_UNITS, b.key.c_str());
  db_wcopy(error->parameter_name, DBTUNE_NAME_UNITS, b.name.c_str());
  db_wcopy(error->config_string, DBTUNE_CONFIG_STRING_UNITS, b.text.c_str());
}

// One write through the insert or update block (S_bind_execute).
int S_bind_execute(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, CallBinds *b,
                   SE_DBTUNE_ERROR_INFO *error) {
  // The binder runs again on each execution, so one prepared block serves every parameter of a
  // keyword although the strings change between calls.
  int rc = S_run_status(sda, S_bind_write, b);
  if (rc != 0) {
    S_fill_error(error, *b);
    return rc;
  }
  rc = S_call_status(conn, b, "insert_dbtune");
  if (rc != SE_SUCCESS) S_fill_error(error, *b);
  return rc;
}

// ---- Writing one keyword (S_insert_dbtuneTab_data) ------------------------------

bool S_in_list(const DbtuneBuiltinKeyword *k, int32_t id) {
  if (!k) return false;
  for (int i = 0; i < k->count; i++)
    if (k->params[i].id == id) return true;
  return false;
}

// Matches by prefix, so a numbered name such as SDO_UB_1 or SDO_TOLERANCE_2 is covered. The
// lengths must equal those of the prefixes, 7, 7 and 14.
bool S_is_bound_param(const SE_WCHAR *name) {
  return SES_wstrncasecmp(name, u"SDO_UB_", 7) == 0 || SES_wstrncasecmp(name, u"SDO_LB_", 7) == 0 ||
         SES_wstrncasecmp(name, u"SDO_TOLERANCE_", 14) == 0;
}

// The text of one entry, or false when nothing is written for it.
bool S_entry_text(DB_ConnectionRecord *conn, const DBTUNE_PARAM_INFO &p, bool only_missing,
                  const DbtuneBuiltinKeyword *builtin, bool warn, const std::u16string &keyword,
                  CallBinds *b) {
  // Picks the value in order: one that was set, then a marked default, then the default of a
  // built-in keyword's parameter. With only_missing the first two give nothing, because they stand
  // for entries that need no write; only the third is then written.
  const DBTUNE_VALUE *v = nullptr;
  if (p.value_set) {
    if (!only_missing) v = &p.value;
  } else if (p.default_set) {
    if (!only_missing) v = &p.default_value;
  } else if (S_in_list(builtin, p.param_id)) {
    v = &p.default_value;
    if (warn)
      SES_print_qelerr(db_conn_log(conn), 0,
                       "WARNING: Config parameter \"%U\" not found in keyword \"%U\". \n\t "
                       "Inserting the default values.\n",
                       p.name, keyword.c_str());
  }
  if (!v) return false;
  // Numbers become text in one of two forms. The bounds and tolerances of the SDO_ parameters keep
  // their fraction, so -180 under SDO_LB_1 gives "-180.000000"; other numbers are written whole,
  // so 4000 gives "4000".
  if (p.kind == DBTUNE_KIND_STRING)
    b->text = v->text ? v->text : u"";
  else if (S_is_bound_param(p.name))
    b->text = db_wformat("%f", v->number);
  else
    b->text = db_wformat("%d", static_cast<int>(v->number));
  b->has_text = true;
  return true;
}

int S_write_entry(DB_ConnectionRecord *conn, DB_SDA_DEF *insert, DB_SDA_DEF *update, CallBinds *b,
                  SE_DBTUNE_ERROR_INFO *error) {
  // Insert is tried first and update second. A pair of keyword and parameter that already has a
  // row breaks the table's unique constraint on insert, and the update then replaces its text.
  if (S_bind_execute(conn, insert, b, error) == SE_SUCCESS) return SE_SUCCESS;
  // The failed insert left its details in both error records. They are cleared so that a
  // successful update does not return with a stale error.
  if (error) memset(error, 0, sizeof *error);
  DB_instance_clear_xerr(conn);
  int rc = S_bind_execute(conn, update, b, error);
  if (rc == SE_SUCCESS) return rc;
  SES_print_qelerr(db_conn_log(conn), 0,
                   "Error insert/update following data into DBTUNE table:\n\tConfig keyword: "
                   "%U\n\tParameter name: %U\n\tConfig String : %U\n",
                   b->key.c_str(), b->name.c_str(), b->text.c_str());
  // Undoes all uncommitted work on the connection, including keywords written earlier in the same
  // load. Callers therefore have to stop at this status and not go on to the next entry.
  db_transaction_rollback(conn);
  return rc;
}

int S_write_keyword(DB_ConnectionRecord *conn, const SE_WCHAR *keyword, bool only_missing,
                    bool custom, KeywordSet *set, SE_DBTUNE_ERROR_INFO *error, bool warn) {
  // Both blocks are prepared once and reused for the whole keyword. The bind count is the call's
  // own arguments plus two: 5 here, 4 for the delete and 2 for the truncate, which has no
  // arguments.
  DB_ScopedSda insert(conn, 5), update(conn, 5);
  int rc = S_prepare_block(conn, insert, "insert_dbtune (:key,:param_name,:config_str)",
                           "S_insert_dbtuneTab_data");
  if (rc != SE_SUCCESS) return rc;
  rc = S_prepare_block(conn, update, "update_dbtune (:key,:param_name,:config_str)",
                       "S_insert_dbtuneTab_data");
  if (rc != SE_SUCCESS) return rc;
  // Rows are stored under the upper-case keyword; the set is searched with the same form.
  std::u16string key = S_dbtune_upper(conn, keyword);
  int at = set->find(key.c_str());
  // A custom load gets no built-in list, so parameters that were not given are left out instead of
  // being filled with defaults.
  const DbtuneBuiltinKeyword *builtin = custom ? nullptr : S_builtin_keyword(key.c_str());
  // A keyword missing from the set writes nothing and counts as success. The loop ends at the
  // first failed write, since the transaction has been rolled back by then.
  for (int i = 0; at >= 0 && i < DBTUNE_PARAM_COUNT && rc == SE_SUCCESS; i++) {
    const DBTUNE_PARAM_INFO &p = set->params[at][i];
    CallBinds b;
    if (p.obsolete || !S_entry_text(conn, p, only_missing, builtin, warn, key, &b)) continue;
    b.key = key;
    b.name = p.name;
    rc = S_write_entry(conn, insert, update, &b, error);
  }
  return rc;
}

// ---- Lists -------------------------------------------------------------------

struct ListRecord {
  std::u16string keyword;
  std::vector<std::pair<std::u16string, std::u16string>> params;
};

SE_WCHAR *S_wdup(const std::u16string &s) {
  SE_WCHAR *out = static_cast<SE_WCHAR *>(malloc((s.size() + 1) * 2));
  if (!out) return nullptr;
  memcpy(out, s.c_str(), (s.size() + 1) * 2);
  return out;
}

// One allocation: the pointers (an even number), then the records.
int S_make_list(const std::vector<ListRecord> &records, SE_DBTUNE_KEYWORD_INFO ***list,
                int32_t *count) {
  // The pointer count is rounded up to an even number so that the records after it start on an
  // even pointer boundary. With three records and 8-byte pointers there are four slots, and the
  // records begin at byte 32.
  size_t n = records.size();
  size_t slots = n + (n % 2);
  char *block = static_cast<char *>(
      calloc(1, slots * sizeof(void *) + n * sizeof(SE_DBTUNE_KEYWORD_INFO) + 1));
  if (!block) return SE_TEXT_ALLOC_FAILED;
  auto **out = reinterpret_cast<SE_DBTUNE_KEYWORD_INFO **>(block);
  auto *recs = reinterpret_cast<SE_DBTUNE_KEYWORD_INFO *>(block + slots * sizeof(void *));
  for (size_t i = 0; i < n; i++) {
    out[i] = &recs[i];
    db_wcopy(recs[i].keyword, DBTUNE_NAME_UNITS, records[i].keyword.c_str());
    recs[i].params = static_cast<SE_DBTUNE_PARAM *>(
        calloc(records[i].params.size() + 1, sizeof(SE_DBTUNE_PARAM)));
    bool ok = recs[i].params != nullptr;
    for (size_t j = 0; ok && j < records[i].params.size(); j++) {
      SE_DBTUNE_PARAM &p = recs[i].params[j];
      db_wcopy(p.name, DBTUNE_NAME_UNITS, records[i].params[j].first.c_str());
      p.config_string = S_wdup(records[i].params[j].second);
      ok = p.config_string != nullptr;
      // Counted only once the text is in place, so the release of a half-built list does not go
      // past the entries that were filled.
      if (ok) recs[i].param_count++;
    }
    if (!ok) {
      // The outputs are assigned only at the very end, so after this release the caller's list is
      // still what it was before the call.
      SES_dbtunekeywordinfo_free_list(out, static_cast<LONG>(n));
      return SE_OUT_OF_MEMORY;
    }
  }
  *list = out;
  *count = static_cast<int32_t>(n);
  return SE_SUCCESS;
}

// Column buffers for one fetch. The values alone take about 640 KB (40 rows of 16002 bytes), so
// the vector, and the struct with it, live on the heap.
struct ListArrays {
  char16_t keywords[kListRows][32];
  char16_t names[kListRows][32];
  sb2 ind[kListRows];
  ub2 len[kListRows];
  std::vector<char16_t> values =
      std::vector<char16_t>(static_cast<size_t>(kListRows) * kValueUnits);
};

int S_fetch_list(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, ListArrays *a,
                 std::vector<ListRecord> *out) {
  int rc = db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN);
  while (rc == 0) {
    // rows_processed runs on over the whole cursor, so the rows of this fetch are the difference.
    // With 95 rows the fetches give 40, 40 and 15, the last one together with the no-data code;
    // its rows must still be taken before the loop ends.
    int32_t before = sda->rows_processed;
    rc = db_sda_fetch(sda, kListRows);
    if (rc != 0 && rc != DB_ORA_NO_DATA) break;
    int n = static_cast<int>(sda->rows_processed - before);
    for (int i = 0; i < n; i++) {
      // A new record starts when the keyword differs from the previous row's. This needs equal
      // keywords to be adjacent, which the query ensures by its ORDER BY or by selecting a single
      // keyword.
      if (out->empty() || SES_wstrcasecmp(out->back().keyword.c_str(), a->keywords[i]) != 0)
        out->push_back(ListRecord{a->keywords[i], {}});
      // The indicator is -1 for NULL, which becomes an empty text. Otherwise the length is in
      // bytes and is halved to units, so 24 bytes give 12. The buffer is not terminated, so the
      // length alone sets the end.
      size_t units = a->ind[i] == -1 ? 0 : a->len[i] / 2;
      if (units > 8000) units = 8000;
      out->back().params.emplace_back(
          a->names[i], std::u16string(&a->values[static_cast<size_t>(i) * kValueUnits], units));
    }
    if (rc == DB_ORA_NO_DATA || n == 0) return SE_SUCCESS;
  }
  // Positive codes are Oracle errors and are recorded on the connection before being mapped;
  // negative ones are already status codes and pass through.
  if (rc > 0) {
    dberr(conn, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  return rc;
}

// The row list (S_dbtuneTab_get_list).
int S_get_list(DB_ConnectionRecord *conn, const SE_WCHAR *keyword, const SE_WCHAR *parameter,
               SE_DBTUNE_KEYWORD_INFO ***list, int32_t *count) {
  bool by_keyword = keyword && keyword[0];
  // A parameter name counts only together with a keyword; given alone, it is ignored and the whole
  // table is listed.
  bool by_param = by_keyword && parameter && parameter[0];
  std::u16string key = by_keyword ? S_dbtune_upper(conn, keyword) : u"";
  std::u16string name = by_param ? S_dbtune_upper(conn, parameter) : u"";
  std::u16string sql =
      by_param ? db_wformat(
                     "SELECT keyword, parameter_name, config_string FROM   %U.dbtune WHERE  "
                     "keyword = :keyword  AND parameter_name = :parameter_name",
                     conn->schema_owner)
      : by_keyword
          ? db_wformat(
                "SELECT keyword, parameter_name, config_string FROM   %U.dbtune WHERE  keyword = "
                ":keyword",
                conn->schema_owner)
          : db_wformat(
                "SELECT keyword, parameter_name, config_string FROM %U.dbtune order by keyword",
                conn->schema_owner);
  DB_ScopedSda sda(conn, 2, 3);
  int rc = db_sda_prepare_stmt(sda, sql.c_str());
  if (rc != SE_SUCCESS) return rc;
  auto a = std::make_unique<ListArrays>();
  if (by_keyword) rc = S_bind_text(sda, ":keyword", &key, SQLT_CHR, true);
  if (rc == 0 && by_param) rc = S_bind_text(sda, ":parameter_name", &name, SQLT_CHR, true);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 1, a->keywords, 64, SQLT_STR, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(sda, 2, a->names, 64, SQLT_STR, nullptr, nullptr, nullptr);
  // Defining the NCLOB column as SQLT_LNG makes OCI deliver its text into the buffer directly,
  // with no LOB locator to read through.
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 3, a->values.data(), kValueUnits * 2, SQLT_LNG, a->ind, a->len,
                              nullptr);
  if (rc > 0) {
    dberr(conn, db_sda_oci_error(sda));
    rc = SE_DB_IO_ERROR;
  }
  std::vector<ListRecord> records;
  if (rc == SE_SUCCESS) rc = S_fetch_list(conn, sda, a.get(), &records);
  // No rows is a success that leaves the outputs untouched, so callers must set them to null and
  // zero beforehand.
  if (rc != SE_SUCCESS || records.empty()) return rc;
  return S_make_list(records, list, count);
}

// ---- Files -------------------------------------------------------------------

// A dbtune file is named within QELHOME/etc: a plain file name, never a path
// that leads elsewhere.
bool S_is_plain_file_name(const SE_WCHAR *file) {
  std::u16string name = file ? file : u"";
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c < 0x20) return false;
  return true;
}

std::u16string S_etc_path(const char *home, const SE_WCHAR *file) {
  return db_wformat("%s%s%s%s%U", home ? home : "", "/", "etc", "/", file);
}

// Chooses between QELHOME/etc and QELHOME/DatabaseSupport/Oracle by reading the file for trial.
// Only an unreadable file moves the search on: one with a syntax error in etc is still chosen, so
// its error is reported and not hidden by the second file. If neither can be read, the etc path is
// returned and the caller's own read fails on it.
std::u16string S_load_path(const SE_WCHAR *file) {
  const char *home = SES_getenv("QELHOME");
  std::u16string first = S_etc_path(home, file);
  if (!home) return first;
  std::u16string second = db_wformat("%s%sDatabaseSupport%sOracle%s%U", home, "/", "/", "/", file);
  for (const std::u16string *p : {&first, &second}) {
    SE_DBTUNE_KEYWORD_INFO **list = nullptr;
    LONG count = 0;
    if (SES_dbtuneinfo_read_file(p->c_str(), &list, &count, nullptr, 0) !=
        SE_DBTUNE_FILE_UNREADABLE) {
      SES_dbtunekeywordinfo_free_list(list, count);
      return *p;
    }
  }
  return first;
}

// Puts the file name and line into the connection's error record as well as the log, with the
// database error set to 0 because no statement failed.
int S_refuse_file(DB_ConnectionRecord *conn, const SE_WCHAR *file, int rc, LONG line) {
  conn->xerr.status = rc;
  conn->xerr.dbms_error = 0;
  std::u16string message =
      db_wformat("dbtune file %U: syntax error at line %d", file, static_cast<int>(line));
  db_wcopy(conn->xerr.message, DB_ERROR_MESSAGE_UNITS, message.c_str());
  SES_print_qelerr(db_conn_log(conn), 0, "%U\n", message.c_str());
  return rc;
}

// Reads the file for a load; a file that cannot be read gives no records.
int S_read_dbtune_file(DB_ConnectionRecord *conn, const SE_WCHAR *file,
                       SE_DBTUNE_KEYWORD_INFO ***list, LONG *count) {
  LONG line = 0;
  std::u16string path = S_load_path(file);
  int rc = SES_dbtuneinfo_read_file(path.c_str(), list, count, &line, 0);
  // A syntax error is the one failure that stops the load. Other read failures are logged and end
  // in success, after which the built-in keywords are still written.
  if (rc == SE_DBTUNE_FILE_SYNTAX) return S_refuse_file(conn, file, rc, line);
  if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 1,
                     "Warning: Unable to read dbtune data file \"%U\" for insert. Inserting "
                     "default values (ret = %d)\n",
                     file, rc);
  return SE_SUCCESS;
}

int S_load_records(DB_ConnectionRecord *conn, SE_DBTUNE_KEYWORD_INFO **list, LONG count,
                   SE_DBTUNE_ERROR_INFO *error) {
  std::vector<SE_DBTUNE_KEYWORD_INFO> records;
  for (LONG i = 0; i < count; i++)
    records.push_back(*list[i]);  // shallow: the list keeps ownership
  // The custom flag is 0, so built-in keywords absent from the file are added. With no records a
  // null pointer and a count of 0 are passed, which the insert accepts.
  return DB_dbtune_insert(conn, records.empty() ? nullptr : records.data(),
                          static_cast<int32_t>(count), 0, error);
}

// The truncate of an import; 942 (no table) is answered with creation.
int S_truncate_or_create(DB_ConnectionRecord *conn) {
  CallBinds b;
  int rc = SE_SUCCESS;
  {  // freed before a missing table is made
    DB_ScopedSda sda(conn, 2);
    rc = S_prepare_block(conn, sda, "truncate_dbtune", "DB_instance_import_dbtune");
    if (rc != SE_SUCCESS) return rc;
    rc = S_run_status(sda, nullptr, &b);
  }
  if (rc != 0) return rc;
  const DB_PackageOutcome &o = b.outcome;
  // The block reports a missing table in its outcome and not as a failed execute, with either
  // sign. The recorded error is cleared because the creation below answers it.
  if (o.sql_code == DB_ORA_NO_TABLE || o.sql_code == -DB_ORA_NO_TABLE) {
    DB_instance_clear_xerr(conn);
    auto *config = static_cast<SYS_TAB_CONFIG *>(calloc(1, sizeof(SYS_TAB_CONFIG)));
    if (!config) return SE_OUT_OF_MEMORY;
    // A failure to read the storage settings is only logged; the creation goes on with the
    // structure, which was zeroed on allocation, and its result decides the return value.
    rc = DB_read_system_tab_storage_config(conn, u"DATA_DICTIONARY", config);
    if (rc != SE_SUCCESS)
      SES_print_qelerr(db_conn_log(conn), 1, " DB_read_system_tab_storage_config ERROR: %d\n", rc);
    rc = DB_instance_dbtune_table_create(conn, config);
    free(config);
    return rc;
  }
  if (o.sql_code == 0) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0, "Error: Could not truncate DBTUNE Table: %d\n",
                   o.sql_code);
  return db_plsql_call_status(conn, o.sql_code, o.error_string,
                              u"Error executing stored procedure dbtune_util.truncate_dbtune");
}

// ---- Upgrade --------------------------------------------------------------------

int S_convert_config_column(DB_ConnectionRecord *conn) {
  const SE_WCHAR *o = conn->schema_owner;
  int rc = db_execute_ddlsql(
      conn,
      db_wformat(" ALTER TABLE %U.dbtune ADD              (config_string_tmp  NCLOB NULL)", o)
          .c_str(),
      0, DB_EXEC_RESET);
  // The temporary column may remain from a conversion that did not finish; it is then reused, and
  // the update below fills it again from config_string.
  if (rc != 0 && rc != DB_ORA_COLUMN_EXISTS) return rc;
  rc = db_execute_ddlsql(
      conn,
      db_wformat("UPDATE %U.dbtune set config_string_tmp =              config_string", o).c_str(),
      0, DB_EXEC_RESET);
  // The old column is dropped only after its contents were copied, and the rename comes only after
  // the drop frees the name. Each step depends on the previous one, so the first failure ends the
  // chain.
  if (rc == 0)
    rc = db_execute_ddlsql(conn,
                           db_wformat(" ALTER TABLE %U.dbtune DROP (config_string)", o).c_str(), 0,
                           DB_EXEC_RESET);
  if (rc == 0)
    rc = db_execute_ddlsql(
        conn,
        db_wformat(
            " ALTER TABLE %U.dbtune RENAME COLUMN              config_string_tmp TO config_string",
            o)
            .c_str(),
        0, DB_EXEC_COMMIT);
  if (rc == 0) DB_instance_clear_xerr(conn);
  return rc;
}

// The built-in keywords present in the table, their rows marked present.
int S_mark_present_rows(DB_ConnectionRecord *conn, KeywordSet *set, SE_DBTUNE_ERROR_INFO *error,
                        bool *present) {
  SE_DBTUNE_KEYWORD_INFO **list = nullptr;
  int32_t count = 0;
  int rc = S_get_list(conn, nullptr, nullptr, &list, &count);
  for (int32_t i = 0; rc == SE_SUCCESS && i < count; i++) {
    const DbtuneBuiltinKeyword *k = S_builtin_keyword(list[i]->keyword);
    if (!k) continue;
    // The keyword entry points into the built-in array, so the pointer difference is its position,
    // the same number that the upgrade's loop counts with.
    present[k - kDbtuneDefaultKeywords] = true;
    int at = S_add_keyword(set, list[i]->keyword);
    if (at < 0) {
      rc = at;
      break;
    }
    // Marking a parameter as set, without loading its text, is enough to keep its row from being
    // rewritten. If a keyword has rows for all but two of its built-in parameters, the write below
    // adds just those two with their defaults. Names the parameter table does not know are passed
    // over.
    for (LONG j = 0; j < list[i]->param_count; j++)
      if (DBTUNE_PARAM_INFO *p = S_find_dbtune_param(set->params[at], list[i]->params[j].name))
        p->value_set = 1;
    rc = S_write_keyword(conn, list[i]->keyword, true, false, set, error, true);
  }
  SES_dbtunekeywordinfo_free_list(list, count);
  return rc;
}

}  // namespace

// ---- Exported operations -------------------------------------------------------------

extern "C" int DB_instance_dbtune_table_exists(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  std::u16string table = db_wformat("%U.dbtune", conn->schema_owner);
  int rc = db_table_exists(conn, "config_string", table.c_str());
  if (rc != SE_SUCCESS) return rc;
  DB_COLUMN_PARAMS column{};
  {  // freed before the column's conversion below
    DB_ScopedSda sda(conn);
    std::u16string sql = db_wformat("SELECT config_string FROM %U.dbtune", conn->schema_owner);
    // The describe needs only the column's type, so the statement is prepared but no rows are
    // fetched.
    rc = db_sda_prepare_stmt(sda, sql.c_str());
    if (rc == SE_SUCCESS) rc = db_sda_describe_params(sda, &column, 1);
  }
  if (rc == DB_ORA_NO_TABLE) return SE_TABLE_NOEXIST;
  if (rc != 0) {
    int mapped = db_oracle_to_qel_error(conn, rc);
    if (mapped != 0) return mapped;
  }
  if (column.data_type == kClobType) return SE_SUCCESS;
  return S_convert_config_column(conn);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_dbtune_table_create(DB_ConnectionRecord *conn,
                                               const SYS_TAB_CONFIG *config) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  std::u16string sql = db_wformat(
      "CREATE TABLE %U.dbtune (keyword NVARCHAR2(32) NOT NULL, parameter_name NVARCHAR2(32) NOT "
      "NULL, config_string  "
      "NCLOB NULL, CONSTRAINT dbtune_uk UNIQUE (keyword,parameter_name) USING INDEX %U) %U",
      conn->schema_owner, db_sys_tab_clause(config, SYS_TAB_B_INDEX_USER, kSysClauseI1),
      db_sys_tab_clause(config, SYS_TAB_B_STORAGE, kSysClauseT1));
  int rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_RESET);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "DB_instance_dbtune_table_create()::\n\t Error creating dbtune table: %d\n",
                     rc);
    return rc;
  }
  rc = db_execute_ddlsql(
      conn, db_wformat("GRANT SELECT ON %U.dbtune TO PUBLIC", conn->schema_owner).c_str(), 1,
      DB_EXEC_COMMIT);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "DB_instance_dbtune_table_create()::\n\t Error GRANT permission on dbtune "
                     "table to PUBLIC: %d\n",
                     rc);
    // A table without the public grant is not left behind, so that a later creation does not meet
    // an existing one. The grant's error is what gets returned; the drop's own result is not
    // looked at.
    db_execute_ddlsql(conn, db_wformat("DROP TABLE %U.dbtune", conn->schema_owner).c_str(), 1,
                      DB_EXEC_RESET);
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_dbtune_get_list(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                                  const SE_WCHAR *parameter, SE_DBTUNE_KEYWORD_INFO ***list,
                                  int32_t *count) try {
  if (!conn || !list || !count) return SE_INVALID_POINTER;
  *list = nullptr;
  *count = 0;
  DB_instance_clear_xerr(conn);
  // Exceptions from the strings and vectors are turned into a status here, since they must not
  // leave a function with C linkage; the outer handler catches what is thrown outside this block.
  try {
    return S_get_list(conn, keyword, parameter, list, count);
  } catch (...) {
    return SE_OUT_OF_MEMORY;
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_dbtune_get_keywords(DB_ConnectionRecord *conn, SE_WCHAR ***keywords,
                                      int32_t *count) try {
  if (!conn || !keywords || !count) return SE_INVALID_POINTER;
  *keywords = nullptr;
  *count = 0;
  DB_instance_clear_xerr(conn);
  DB_ScopedSda sda(conn, 0, 1);
  std::u16string sql = db_wformat("SELECT UNIQUE keyword FROM %U.dbtune", conn->schema_owner);
  int rc = db_sda_prepare_stmt(sda, sql.c_str());
  if (rc != SE_SUCCESS) return rc;
  char16_t rows[kKeywordRows][32];
  rc = db_sda_define_by_pos(sda, 1, rows, 64, SQLT_STR, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN);
  // Names are collected as separate allocations, and the caller ends up owning both them and the
  // array.
  std::vector<SE_WCHAR *> names;
  while (rc == 0) {
    int32_t before = sda->rows_processed;
    rc = db_sda_fetch(sda, kKeywordRows);
    if (rc != 0 && rc != DB_ORA_NO_DATA) break;
    for (int32_t i = 0; i < sda->rows_processed - before; i++) names.push_back(S_wdup(rows[i]));
    if (rc == DB_ORA_NO_DATA || sda->rows_processed == before) break;
  }
  int status = rc == 0 || rc == DB_ORA_NO_DATA ? SE_SUCCESS : SE_DB_IO_ERROR;
  if (status != SE_SUCCESS && rc > 0) dberr(conn, db_sda_oci_error(sda));
  *keywords = static_cast<SE_WCHAR **>(calloc(names.size() + 1, sizeof(SE_WCHAR *)));
  if (!*keywords) {
    for (SE_WCHAR *n : names) free(n);
    return SE_OUT_OF_MEMORY;
  }
  for (SE_WCHAR *n : names) {
    // A name that could not be copied is skipped and turns the result into out of memory; the
    // count covers only the names that are really there.
    if (!n)
      status = SE_OUT_OF_MEMORY;
    else
      (*keywords)[(*count)++] = n;
  }
  return status;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_dbtune_insert(DB_ConnectionRecord *conn, SE_DBTUNE_KEYWORD_INFO *records,
                                int32_t n, int custom, SE_DBTUNE_ERROR_INFO *error) try {
  if (!conn || (n > 0 && !records)) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  try {
    KeywordSet set;
    // Missing parameters are worth a warning only when the caller gave records. A load of nothing
    // but built-in keywords fills everything from defaults and logs none.
    bool warn = records != nullptr && n > 0;
    for (int32_t i = 0; i < n; i++) {
      int rc = S_copy_record(conn, &set, records[i], error);
      // Each record is written before the next is copied. A repeated keyword is therefore written
      // again with the merged values, and its existing rows go through the update.
      if (rc == SE_SUCCESS)
        rc = S_write_keyword(conn, records[i].keyword, false, custom != 0, &set, error, warn);
      if (rc != SE_SUCCESS) return rc;
    }
    for (int k = 0; !custom && k < DBTUNE_BUILTIN_KEYWORD_COUNT; k++) {
      std::u16string name = db_wformat("%s", kDbtuneDefaultKeywords[k].name);
      // Must be asked before S_add_keyword, after which the name would always be found. Known
      // keywords came from the records, and their missing parameters were already filled in when
      // they were written.
      bool known = set.find(name.c_str()) >= 0;
      int at = S_add_keyword(&set, name.c_str());
      if (at < 0) return at;
      if (known) continue;
      int rc = S_write_keyword(conn, name.c_str(), false, false, &set, error, warn);
      if (rc != SE_SUCCESS) return rc;
    }
    // The single commit for all keywords; the early returns above leave without it.
    return db_commit_ddlsql(conn);
  } catch (...) {
    return SE_OUT_OF_MEMORY;
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_dbtune_delete_data(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                                     const SE_WCHAR *parameter) try {
  if (!conn) return SE_INVALID_POINTER;
  // A keyword is required, so an empty one cannot reach the delete procedure as a NULL key.
  if (!keyword || !keyword[0]) return SE_INVALID_PARAM_VALUE;
  DB_instance_clear_xerr(conn);
  CallBinds b;
  int rc = SE_SUCCESS;
  {  // freed before the outcome is read
    DB_ScopedSda sda(conn, 4);
    rc = S_prepare_block(conn, sda, "delete_dbtune (:key,:param_name)", "DB_dbtune_delete_data");
    if (rc != SE_SUCCESS) return rc;
    b.key = S_dbtune_upper(conn, keyword);
    b.name = parameter && parameter[0] ? S_dbtune_upper(conn, parameter) : u"";
    rc = S_run_status(sda, S_bind_delete, &b);
  }
  if (rc != 0) return rc;
  // 100 is the SQLCODE of PL/SQL's NO_DATA_FOUND. It is reported as a status of its own with no
  // database error, so that callers can tell it from a real failure.
  if (b.outcome.sql_code == 100) {
    conn->xerr.status = SE_NO_ROW_DELETED;
    conn->xerr.dbms_error = 0;
    std::u16string message = db_wformat(
        "Error executing stored procedure %U.dbtune_util.delete_dbtune", conn->schema_owner);
    db_wcopy(conn->xerr.message, DB_ERROR_MESSAGE_UNITS, message.c_str());
    return SE_NO_ROW_DELETED;
  }
  return S_call_status(conn, &b, "delete_dbtune");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_load_dbtune_table(DB_ConnectionRecord *conn, const SE_WCHAR *file,
                                             SE_DBTUNE_ERROR_INFO *error) try {
  if (!conn || !file) return SE_INVALID_POINTER;
  if (!S_is_plain_file_name(file)) return SE_INVALID_PARAM_VALUE;
  SE_DBTUNE_KEYWORD_INFO **list = nullptr;
  LONG count = 0;
  int rc = S_read_dbtune_file(conn, file, &list, &count);
  if (rc == SE_SUCCESS) rc = S_load_records(conn, list, count, error);
  SES_dbtunekeywordinfo_free_list(list, count);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_import_dbtune(DB_ConnectionRecord *conn, const SE_WCHAR *file,
                                         SE_DBTUNE_ERROR_INFO *error) try {
  if (!conn || !file) return SE_INVALID_POINTER;
  if (!S_is_plain_file_name(file)) return SE_INVALID_PARAM_VALUE;
  DB_instance_clear_xerr(conn);
  // The file is read first: a file that does not parse leaves the table as it was.
  SE_DBTUNE_KEYWORD_INFO **list = nullptr;
  LONG count = 0;
  int rc = S_read_dbtune_file(conn, file, &list, &count);
  // The table is emptied only after the parse has succeeded. A file that cannot be read does not
  // stop the import, so the table is then emptied and refilled from the built-in keywords.
  if (rc == SE_SUCCESS) rc = S_truncate_or_create(conn);
  if (rc == SE_SUCCESS) {
    rc = S_load_records(conn, list, count, error);
    // A load can also fail while a record is being copied, where no rollback takes place. This one
    // removes the rows that earlier records had written.
    if (rc != SE_SUCCESS) db_transaction_rollback(conn);
  }
  SES_dbtunekeywordinfo_free_list(list, count);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_export_dbtune(DB_ConnectionRecord *conn, const SE_WCHAR *file) try {
  if (!conn || !file) return SE_INVALID_POINTER;
  if (!S_is_plain_file_name(file)) return SE_INVALID_PARAM_VALUE;
  SE_DBTUNE_KEYWORD_INFO **list = nullptr;
  int32_t count = 0;
  int rc = DB_dbtune_get_list(conn, nullptr, nullptr, &list, &count);
  // An empty table ends here with success and no file is written.
  if (rc != SE_SUCCESS || count < 1) return rc;
  const char *home = SES_getenv("QELHOME");
  if (!home) {
    fprintf(stderr, "WARNING: QELHOME environment variable not found.\n");
    SES_dbtunekeywordinfo_free_list(list, count);
    return SE_NO_QELHOME;
  }
  std::u16string path = S_etc_path(home, file);
  rc = SES_dbtuneinfo_write_file(path.c_str(), list, count);
  SES_dbtunekeywordinfo_free_list(list, count);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_dbtune_table_migrate(DB_ConnectionRecord *conn, void *,
                                       SE_DBTUNE_ERROR_INFO *error) try {
  if (!conn) return SE_INVALID_POINTER;
  // Comes first because it also converts an older column, and the statements below work on the
  // converted config_string.
  int rc = DB_instance_dbtune_table_exists(conn);
  if (rc != SE_SUCCESS) return rc;
  const SE_WCHAR *o = conn->schema_owner;
  // Removes rows of retired names before the present rows are marked, so they do not take part in
  // the fill. The percent signs of the LIKE patterns are passed as arguments, since the formatter
  // would read them as conversions in the text itself.
  db_execute_ddlsql(
      conn,
      db_wformat(
          "DELETE FROM %U.dbtune WHERE parameter_name LIKE 'XML_TAGS_%s' OR parameter_name = "
          "'SDO_VERIFY' OR parameter_name = 'SDO_LAYER_GTYPE' OR keyword LIKE  'ZUL_METADATA%s'",
          o, "%", "%")
          .c_str(),
      1, DB_EXEC_RESET);
  try {
    KeywordSet set;
    bool present[DBTUNE_BUILTIN_KEYWORD_COUNT] = {};
    rc = S_mark_present_rows(conn, &set, error, present);
    // Keywords without a single row in the table are added whole from their defaults; those marked
    // present had their gaps filled by S_mark_present_rows.
    for (int k = 0; rc == SE_SUCCESS && k < DBTUNE_BUILTIN_KEYWORD_COUNT; k++) {
      if (present[k]) continue;
      std::u16string name = db_wformat("%s", kDbtuneDefaultKeywords[k].name);
      int at = S_add_keyword(&set, name.c_str());
      rc = at < 0 ? at : S_write_keyword(conn, name.c_str(), true, false, &set, error, true);
    }
    if (rc != SE_SUCCESS) return rc;
  } catch (...) {
    return SE_OUT_OF_MEMORY;
  }
  rc = db_execute_ddlsql(
      conn,
      db_wformat(
          "UPDATE %U.dbtune SET config_string = 'BLOB' WHERE keyword = 'DATA_DICTIONARY' and "
          "parameter_name = 'ATTRIBUTE_BINARY'",
          o)
          .c_str(),
      1, DB_EXEC_RESET);
  if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0,
                     "DB_dbtune_table_migrate ()::\n\t Warning: Unable to update ATTRIBUTE_BINARY "
                     "value for 'DATA_DICTIONARY' to BLOB: %d\n",
                     rc);
  // Committed even when the update above failed: that is only a warning and the filled-in rows
  // should stand. Its code is still returned, so a nonzero result here does not mean the upgrade
  // was undone.
  db_commit_ddlsql(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
