// Reading DBTUNE keywords from the table into the connection's three
// keyword records (layers, log files, rasters), the system-table storage
// configuration and the compress rollback segment. The catalogue and the
// record operations are dbtune_catalogue.cpp; the table itself, its lists
// and dbtune files are dbtune_table.cpp.
//
// A record's `keyword` names what it holds, so a second read of the same
// keyword costs nothing; every other read resets and refills the arrays.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "dbtune_internal.h"
#include "instance_internal.h"
#include "qel_dbtune_file.h"
#include "qel_env.h"
#include "qel_memory.h"
#include "qel_string.h"

namespace {

// Longest value kept, in UTF-16 units. The main reader's slots hold 8001 units, so a terminator
// written at index 8000 still lands inside the slot; raise this only together with value_units.
constexpr size_t kMaxValueUnits = 8000;

// The two forms of the keyword read: the main one upper-cases values in the
// database and reads them as long text; the fallback keeps their case.
struct ReaderShape {
  // Rows per fetch; may not exceed 100, the fixed length of the arrays in ReadArrays.
  int rows;
  // Units in one value slot, terminator included; the define doubles it to get bytes.
  int value_units;
  ub2 value_type;
  const char *value_column;
  bool history_rule;
};
const ReaderShape kMainReader = {40, 8001, SQLT_LNG, "UPPER(config_string)", true};
const ReaderShape kFallbackReader = {100, 2048, SQLT_STR, "config_string", false};

// State of one read attempt. The binds are given the buffers of sought and fallback themselves, so
// neither string may change between binding and executing.
struct KeywordRead {
  DB_ConnectionRecord *conn;
  const ReaderShape *shape;
  std::u16string sought;    // the keyword whose own rows are wanted
  std::u16string fallback;  // the default keyword
  DBTUNE_KEYWORD_INFO *record;
};

// Fetch buffers for one read. Names hold 31 units plus a terminator, which is why the defines pass
// 64 bytes. The destructor frees the value slots on every way out, so the object must outlive the
// statement that fetches into it.
struct ReadArrays {
  char16_t keywords[100][32];
  char16_t names[100][32];
  sb2 value_ind[100];
  ub2 value_len[100];
  SE_WCHAR **values = nullptr;
  ~ReadArrays() { SES_free_wstring_array(values); }
};

// "<name>_ARCHIVE" when that keyword has rows (history registrations).
int S_apply_history_rule(DB_ConnectionRecord *conn, std::u16string *name) {
  // The suffix has 8 units and a keyword at most 31, so 23 + 8 = 31 still fits while a name of 24
  // or more is left as it is.
  if (name->size() >= 24) return SE_SUCCESS;
  std::u16string archive = *name + u"_ARCHIVE";
  int32_t count = 0;
  int rc = S_count_query(
      conn,
      db_wformat("SELECT COUNT(*) FROM %U.DBTUNE WHERE KEYWORD = :object_name", conn->schema_owner),
      archive.c_str(), true, &count);
  if (rc != SE_SUCCESS) return rc;
  if (count > 0) *name = archive;
  return SE_SUCCESS;
}

// Picks one of three statements, and S_bind_and_define has to bind exactly the placeholders that
// the chosen text contains. Neither keyword form without ORDER BY depends on row order, because
// S_take_row sorts the rows by their keyword.
std::u16string S_keyword_sql(const KeywordRead &r, bool empty_keyword) {
  const char *column = r.shape->value_column;
  const SE_WCHAR *owner = r.conn->schema_owner;
  if (empty_keyword)
    return db_wformat(
        "SELECT keyword, parameter_name, %s FROM %U.dbtune where keyword = :default_keyword ORDER "
        "BY parameter_name",
        column, owner);
  // Asking for the default keyword by name needs one placeholder only; its rows are then the
  // keyword's own rows, not defaults.
  if (SES_wstrcasecmp(r.sought.c_str(), r.fallback.c_str()) == 0)
    return db_wformat(
        "SELECT keyword, parameter_name, %s FROM %U.dbtune where keyword = :upper_lyr_keyword",
        column, owner);
  return db_wformat(
      "SELECT keyword, parameter_name, %s FROM %U.dbtune where keyword = :upper_lyr_keyword  OR "
      "keyword = :default_keyword",
      column, owner);
}

int S_bind_and_define(KeywordRead &r, DB_SDA_DEF *sda, ReadArrays *a, bool empty_keyword) {
  int rc = 0;
  // Repeats the comparison made in S_keyword_sql so that both agree: an empty keyword binds
  // :default_keyword alone, the default keyword given by name binds :upper_lyr_keyword alone, and
  // any other keyword binds both.
  bool same = SES_wstrcasecmp(r.sought.c_str(), r.fallback.c_str()) == 0;
  if (!empty_keyword)
    rc = db_sda_bind_by_name(sda, ":upper_lyr_keyword", r.sought.data(),
                             static_cast<sb4>(r.sought.size() * 2), SQLT_CHR, nullptr, nullptr);
  if (rc == 0 && (empty_keyword || !same))
    rc = db_sda_bind_by_name(sda, ":default_keyword", r.fallback.data(),
                             static_cast<sb4>(r.fallback.size() * 2), SQLT_CHR, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 1, a->keywords, 64, SQLT_STR, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(sda, 2, a->names, 64, SQLT_STR, nullptr, nullptr, nullptr);
  // Only the address of the first slot is passed, while S_take_row later reads values[i]; the
  // slots must therefore lie in one block, value_units apart.
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 3, a->values[0], r.shape->value_units * 2, r.shape->value_type,
                              a->value_ind, a->value_len, nullptr);
  return rc;
}

void S_warn_unknown(DB_ConnectionRecord *conn, const SE_WCHAR *keyword, const SE_WCHAR *name,
                    const SE_WCHAR *value) {
  SES_print_qelerr(db_conn_log(conn), 0,
                   "Warning: Invalid dbtune Parameter found in dbtune table:\n\tConfig keyword: "
                   "%U\n\tParameter name: %U\n",
                   keyword, name);
  SES_print_qelerr(db_conn_log(conn), 0, "\tConfig String : %U\n", value);
}

// One fetched row into the record; 0 or a status that ends the read.
int S_take_row(KeywordRead &r, ReadArrays *a, int i) {
  SE_WCHAR *value = a->values[i];
  // An indicator of -1 marks a database NULL, which is stored as an empty string because the
  // slot's contents are not meaningful then.
  if (a->value_ind[i] == -1) {
    value[0] = 0;
  } else {
    // Long values are ended here from their byte length: 36 bytes are 18 units, so the terminator
    // goes to value[18]. The string form arrives terminated and is measured instead.
    size_t units = r.shape->value_type == SQLT_LNG ? a->value_len[i] / 2 : SES_wstrlen(value);
    value[units < kMaxValueUnits ? units : kMaxValueUnits] = 0;
  }
  // Decides where the row goes: the sought keyword fills the parameters' values, the default
  // keyword fills their default values. One own row is enough to mark the record as loaded and
  // name it.
  bool own = SES_wstrcasecmp(a->keywords[i], r.sought.c_str()) == 0;
  if (own) {
    r.record->loaded = 1;
    db_wcopy(r.record->keyword, DBTUNE_NAME_UNITS, r.sought.c_str());
  }
  int rc =
      S_set_config_str(own ? 0 : 1, a->keywords[i], a->names[i], value, r.record->params, nullptr);
  // A name missing from the catalogue costs only that row: it is logged and the read goes on.
  // Other failures, such as -12, end the read.
  if (rc == SE_DBTUNE_UNKNOWN_PARAMETER) {
    S_warn_unknown(r.conn, a->keywords[i], a->names[i], value);
    return SE_SUCCESS;
  }
  return rc;
}

int S_fetch_rows(KeywordRead &r, DB_SDA_DEF *sda, ReadArrays *a, int *rows_read) {
  int rc = db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN);
  while (rc == 0) {
    // rows_processed counts over the whole statement, so the batch size is the difference. With 90
    // rows and batches of 40, before is 0, 40 and 80, and n is 40, 40 and 10.
    int32_t before = sda->rows_processed;
    rc = db_sda_fetch(sda, r.shape->rows);
    // The end-of-data status can come with a last partial batch, so it must not leave the loop
    // before those rows are taken.
    if (rc != 0 && rc != DB_ORA_NO_DATA) break;
    int n = static_cast<int>(sda->rows_processed - before);
    for (int i = 0; i < n; i++) {
      int taken = S_take_row(r, a, i);
      if (taken != SE_SUCCESS) return taken;
    }
    *rows_read += n;
    if (rc == DB_ORA_NO_DATA || n == 0) return SE_SUCCESS;
  }
  return rc;
}

// One keyword read from the table (S_dbtuneTab_get_keywordInfo and, with
// the fallback shape, S_dbtuneTab_get_keywordInfo_varchar).
int S_read_keyword(KeywordRead &r, const SE_Registration *registration, const SE_WCHAR *keyword) {
  bool empty_keyword = !keyword[0];
  // An empty keyword means the default keyword, whose rows then count as own rows and set loaded.
  r.sought = empty_keyword ? r.fallback : S_dbtune_upper(r.conn, keyword);
  if (!empty_keyword && r.shape->history_rule && registration &&
      (registration->object_flags & DB_REG_HISTORY_TABLE)) {
    int rc = S_apply_history_rule(r.conn, &r.sought);
    if (rc != SE_SUCCESS) return rc;
  }
  ReadArrays a;
  int rc = SES_allocate_wstring_array(&a.values, r.shape->rows, r.shape->value_units);
  if (rc != 0) return rc;
  DB_SDA_DEF sda;
  db_sda_init(r.conn, &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = 3;
  std::u16string sql = S_keyword_sql(r, empty_keyword);
  rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS) rc = S_bind_and_define(r, &sda, &a, empty_keyword);
  // Resets the arrays to the catalogue before any row is stored, so that nothing from the keyword
  // read before survives in the record.
  if (rc == SE_SUCCESS) rc = S_init_dbtune(&r.record->params, &r.record->param_index);
  int rows_read = 0;
  if (rc == SE_SUCCESS) rc = S_fetch_rows(r, &sda, &a, &rows_read);
  // Positive codes come from the database and are reported through the statement's error handle,
  // hence before db_sda_free; the negative SE codes pass through unchanged.
  if (rc > 0) {
    dberr(r.conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  // Only default rows were found. The record takes the default keyword's name but loaded stays 0,
  // which is how the entry points below notice that the requested keyword has no rows.
  if (rc == SE_SUCCESS && rows_read > 0 && !r.record->loaded)
    db_wcopy(r.record->keyword, DBTUNE_NAME_UNITS, r.fallback.c_str());
  return rc;
}

// Reads into record with the main reader, then the fallback reader.
int S_read_with_fallback(DB_ConnectionRecord *conn, const SE_Registration *registration,
                         const SE_WCHAR *keyword, const char16_t *default_keyword,
                         DBTUNE_KEYWORD_INFO *record) {
  record->loaded = 0;
  record->keyword[0] = 0;
  KeywordRead r{conn, &kMainReader, {}, default_keyword, record};
  if (S_read_keyword(r, registration, keyword) == SE_SUCCESS) return SE_SUCCESS;
  // The failed attempt may already have named the record and set loaded from rows it took, so both
  // are cleared before the second attempt.
  record->loaded = 0;
  record->keyword[0] = 0;
  KeywordRead again{conn, &kFallbackReader, {}, default_keyword, record};
  return S_read_keyword(again, registration, keyword);
}

// True when the record already has its arrays and carries this name, compared without regard to
// case; the entry points then skip the database.
bool S_holds(const DBTUNE_KEYWORD_INFO *record, const SE_WCHAR *name) {
  return record->params && record->param_index && SES_wstrcasecmp(record->keyword, name) == 0;
}

void S_copy_sys_tab_clauses(const DBTUNE_KEYWORD_INFO *record, SYS_TAB_CONFIG *config) {
  // Entry i supplies config->clause[i], so the order matters and is not numeric: slot 1 gets id 11
  // and slot 2 gets id 9.
  static const int32_t kIds[SYS_TAB_CLAUSE_COUNT] = {8,   11,  9,   148, 149, 146, 147,
                                                     150, 151, 152, 153, 140, 141};
  config->format = 100;
  for (int i = 0; i < SYS_TAB_CLAUSE_COUNT; i++)
    db_wcopy(config->clause[i], SYS_TAB_CLAUSE_UNITS, db_get_dbtune_str_param(record, kIds[i]));
}

// Used when the table does not exist. With QELHOME set to /opt/q the path becomes
// /opt/q/etc/dbtune.qel; without the variable the result is SE_TABLE_NOEXIST.
int S_sys_tab_config_from_file(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                               SYS_TAB_CONFIG *config) {
  const char *home = SES_getenv("QELHOME");
  if (!home) {
    fprintf(stderr, "WARNING: QELHOME environment variable not found.\n");
    return SE_TABLE_NOEXIST;
  }
  std::u16string path = db_wformat("%s%s%s%s%s", home, "/", "etc", "/", "dbtune.qel");
  int rc = SES_dbtuneFile_read_sysconfig(keyword, path.c_str(), config);
  if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 1,
                     "WARNING: (%d) Unable to read system table storage config from %U\n", rc,
                     path.c_str());
  return rc;
}

}  // namespace

// Hands out the connection's own layer record, which the caller must not free and which the next
// read of another keyword overwrites. *out is set before the read, so it points there even on
// failure. A missing keyword still gives SE_SUCCESS, with loaded at 0 to tell.
extern "C" int db_read_layer_config(DB_ConnectionRecord *conn, const SE_Registration *registration,
                                    const SE_WCHAR *keyword, DBTUNE_KEYWORD_INFO **out) try {
  if (!conn || !keyword || !out) return SE_INVALID_POINTER;
  DBTUNE_KEYWORD_INFO *record = &conn->layer_config;
  *out = record;
  bool history = registration && (registration->object_flags & DB_REG_HISTORY_TABLE);
  // The name the record would carry if the history rule applied, under the same limit of 24 units.
  // When the archive keyword has no rows the record bears the plain name, so this test misses and
  // the table is read again.
  std::u16string name = keyword;
  if (history && name.find(u"_ARCHIVE") == std::u16string::npos && name.size() < 24)
    name += u"_ARCHIVE";
  if (S_holds(record, name.c_str()) || (!history && !keyword[0] && S_holds(record, u"DEFAULTS"))) {
    record->loaded = 1;
    return SE_SUCCESS;
  }
  return S_read_with_fallback(conn, registration, keyword, u"DEFAULTS", record);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_read_logfile_config(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                                      DBTUNE_KEYWORD_INFO **out) try {
  if (!conn || !keyword || !out) return SE_INVALID_POINTER;
  DBTUNE_KEYWORD_INFO *record = &conn->logfile_config;
  *out = record;
  if (S_holds(record, keyword)) {
    record->loaded = 1;
    return SE_SUCCESS;
  }
  int rc = S_read_with_fallback(conn, nullptr, keyword, u"LOGFILE_DEFAULTS", record);
  // For log files the default rows are a full answer: a record named LOGFILE_DEFAULTS counts as
  // loaded even though the requested keyword had no rows.
  if (!record->loaded && SES_wstrcmp(record->keyword, u"LOGFILE_DEFAULTS") == 0) record->loaded = 1;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_read_raster_config(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                                     DBTUNE_KEYWORD_INFO **out) try {
  if (!keyword) return SE_INVALID_POINTER;
  if (!conn || !out) return SE_INVALID_POINTER;
  DBTUNE_KEYWORD_INFO *record = &conn->raster_config;
  *out = record;
  if (S_holds(record, keyword)) {
    record->loaded = 1;
    return SE_SUCCESS;
  }
  int rc = S_read_with_fallback(conn, nullptr, keyword, u"DEFAULTS", record);
  if (rc != SE_SUCCESS) return rc;
  // Unlike the other two readers, a raster keyword without rows of its own is reported as an
  // error, even when default rows were found.
  return record->loaded ? SE_SUCCESS : SE_RASTER_DBTUNE_EMPTY;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_read_system_tab_storage_config(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                                                 SYS_TAB_CONFIG *config) try {
  if (!conn || !keyword || !config) return SE_INVALID_POINTER;
  memset(config, 0, sizeof *config);
  int rc = DB_instance_dbtune_table_exists(conn);
  // SE_INVALID_COLUMN_TYPE also means that the table is there, so it is read as usual; only
  // SE_TABLE_NOEXIST leads to the file.
  if (rc == SE_SUCCESS || rc == SE_INVALID_COLUMN_TYPE) {
    DBTUNE_KEYWORD_INFO *record = nullptr;
    // Goes through the connection's layer record, so this call replaces the layer keyword held
    // there.
    rc = db_read_layer_config(conn, nullptr, keyword, &record);
    if (rc != SE_SUCCESS) return rc;
    // Without own rows the configuration stays all zero and the call still succeeds.
    if (record->loaded) S_copy_sys_tab_clauses(record, config);
    return SE_SUCCESS;
  }
  if (rc == SE_TABLE_NOEXIST) return S_sys_tab_config_from_file(conn, keyword, config);
  SES_print_qelerr(db_conn_log(conn), 0,
                   "DB_read_system_tab_storage_config() ERROR: Reading dbtune table (%d)\n", rc);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_read_compress_config(DB_ConnectionRecord *conn, DB_COMPRESS_CONFIG *config) try {
  if (!conn || !config) return SE_INVALID_POINTER;
  memset(config, 0, sizeof *config);
  int rc = DB_instance_dbtune_table_exists(conn);
  if (rc != SE_SUCCESS) return rc;
  SE_DBTUNE_KEYWORD_INFO **list = nullptr;
  int32_t count = 0;
  rc = DB_dbtune_get_list(conn, u"DEFAULTS", u"COMPRESS_ROLLBACK_SEGMENT", &list, &count);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(
        db_conn_log(conn), 0,
        "db_read_compress_config ()                             Parameter read ERROR: %d\n", rc);
    return rc;
  }
  // An absent parameter is not an error: config->set stays 0. The last list entry is used, and
  // within it a later match overwrites an earlier one.
  if (count > 0) {
    const SE_DBTUNE_KEYWORD_INFO *last = list[count - 1];
    for (int32_t i = 0; i < last->param_count; i++) {
      if (SES_wstrcasecmp(last->params[i].name, u"COMPRESS_ROLLBACK_SEGMENT") != 0) continue;
      db_wcopy(config->rollback_segment, 32, last->params[i].config_string);
      config->set = 1;
    }
  }
  SES_dbtunekeywordinfo_free_list(list, count);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
