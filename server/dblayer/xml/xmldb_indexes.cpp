// Native XMLType columns, their database objects: XMLIndex and Oracle Text
// indexes, the row trigger that validates new documents against the
// column's XML schema (and reading that schema back from the trigger),
// the alteration of a column's index, and the removal of a column with
// its domain indexes and validation trigger. Values of XMLType columns and the query filter are
// xmldb_values.cpp; the XMLType table cache xmldb_tables.cpp.
//
// Invariants:
//   1. Table, trigger and index names are handled as stored (the
//      registration's and the dictionary's spelling) and reach SQL through
//      the quoting pair, so that "Gsq" is never read as GSQ; a column name
//      reaches DDL only when it reads as an SQL name as it is
//      (db_is_sql_name); a schema URL and the message reach it only as
//      quoted literals.
//   2. A column's validation trigger is named after its table, a number
//      and "_IU"; its indexes after the registration id and that number.
//      The number is the column's position when made, or the next one no
//      object of the schema bears yet, so that two columns never share a
//      name; the names stay as made. An index made again later (an
//      alteration, normal mode) takes the column's position, or the next
//      number no index bears. Objects are found again through the
//      dictionary by their column (indexes) or trigger body, never by
//      name, so removing, altering or reloading a column touches its own
//      trigger and indexes only, never another column's.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_memory.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_internal.h"

namespace {

using Text = std::u16string;
constexpr int kMaxXmlIndexes = 100;
constexpr int kTriggerBodyBytes = 8000;

const SE_WCHAR *S_w(const Text &t) { return reinterpret_cast<const SE_WCHAR *>(t.c_str()); }

bool S_sql_name(const SE_WCHAR *name, int parts) {
  return name && name[0] && db_is_sql_name(name, SES_wstrlen(name), parts);
}

int S_ddl(DB_ConnectionRecord *conn, const Text &sql) {
  return db_execute_ddlsql(conn, S_w(sql), 1, DB_EXEC_RESET);
}

// A domain index of a column: its name and its index type (XMLINDEX or
// CONTEXT).
struct DomainIndex {
  Text name;
  Text type;
};

// The domain indexes of owner.table (both as stored) that index column (a
// name as SQL writes it), in the order the dictionary lists them. 0, a
// prepare's status, or -51 recorded.
int S_domain_indexes(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                     const SE_WCHAR *column, std::vector<DomainIndex> *found) {
  Text column_owner, column_table, stored_column;
  db_xml_stored_column(conn, column, &column_owner, &column_table, &stored_column);
  Text sql = db_wformat(
      "Select i.INDEX_NAME, i.ITYP_NAME From USER_INDEXES i, USER_IND_COLUMNS c Where "
      "i.TABLE_NAME = %U And i.TABLE_OWNER = %U And i.INDEX_TYPE LIKE %s And "
      "c.INDEX_NAME = i.INDEX_NAME And c.TABLE_NAME = i.TABLE_NAME And c.COLUMN_NAME = %U",
      S_w(db_sql_literal(table)), S_w(db_sql_literal(owner)), "'%DOMAIN%'",
      S_w(db_sql_literal(S_w(stored_column))));
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 2;
  struct Rows {
    std::vector<DomainIndex> *found;
    SE_WCHAR name[33], type[33];
    sb2 name_ind, type_ind;
    ub2 name_len, type_len;
  } rows{found, {0}, {0}, 0, 0, 0, 0};
  int rc = db_sda_prepare_stmt(&sda, S_w(sql));
  if (rc == SE_SUCCESS && (db_sda_define_by_pos(&sda, 1, rows.name, sizeof rows.name, SQLT_STR,
                                                &rows.name_ind, &rows.name_len, nullptr) != 0 ||
                           db_sda_define_by_pos(&sda, 2, rows.type, sizeof rows.type, SQLT_STR,
                                                &rows.type_ind, &rows.type_len, nullptr) != 0)) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  if (rc == SE_SUCCESS)
    rc = db_xml_fetch_each(
        conn, &sda,
        [](void *c) {
          auto *r = static_cast<Rows *>(c);
          r->found->push_back({Text(r->name), r->type_ind == -1 ? Text() : Text(r->type)});
          return true;
        },
        &rows);
  db_sda_free(&sda);
  return rc;
}

bool S_of_kind(const DomainIndex &index, int32_t kind) {
  return SES_wa_strcasecmp(S_w(index.type), kind == 1 ? "XMLINDEX" : "CONTEXT") == 0;
}

// The tables that hold an XMLType column of a registration: the table
// itself and, when multiversioned, its adds table (short names), with the
// prefix of their index names.
struct ColumnTable {
  Text name;
  const char *prefix;
};

std::vector<ColumnTable> S_column_tables(const SE_Registration *reg) {
  std::vector<ColumnTable> tables{{Text(reg->table_name), "b"}};
  if (reg->object_flags & DB_REG_MULTIVERSION) {
    SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS];
    db_make_adds_table_name(reg->registration_id, nullptr, adds);
    tables.push_back({Text(adds), "a"});
  }
  return tables;
}

Text S_index_name(const char *prefix, int32_t kind, int32_t registration_id, int32_t number) {
  return db_wformat("%s_xml_idx%d_%d_%d", prefix, kind, registration_id, number);
}

// A column's validation trigger as stored: its table's stored name, the
// number and "_IU" ("Gsq1_IU" of "Gsq" is not GSQ1_IU of GSQ).
Text S_trigger_name(const SE_WCHAR *table, int32_t number) {
  return db_wformat("%U%d_IU", table, number);
}

// Empties the connection's XMLType table cache when it describes the
// registration's table, whose columns have just changed: a later look-up
// describes the table again.
void S_forget_described(DB_ConnectionRecord *conn, const SE_Registration *reg) {
  int32_t cached = -1;
  db_xmldb_scan_table_cache(conn, reg->table_name, reg->owner, &cached);
  if (cached >= 0) db_free_xmldb_table_cache(conn->xmldb_table_cache);
}

// The number that names a column's indexes (and, with triggers, its
// validation trigger) on the tables: the first from `from` on that no
// object of the user's schema bears in any of those names. 0 or the
// dictionary read's status.
int S_free_number(DB_ConnectionRecord *conn, int32_t registration_id,
                  const std::vector<ColumnTable> &tables, bool triggers, int32_t from,
                  int32_t *number) {
  constexpr int32_t kTries = 1000;
  for (int32_t n = from; n < from + kTries; n++) {
    Text names;
    for (const ColumnTable &t : tables) {
      // The index names are written plain: stored upper-cased.
      for (int32_t kind = 1; kind <= 2; kind++) {
        const Text index = S_index_name(t.prefix, kind, registration_id, n);
        names += db_sql_literal(S_w(db_sql_part_stored(S_w(index), index.size()))) + u", ";
      }
      if (triggers) names += db_sql_literal(S_w(S_trigger_name(S_w(t.name), n))) + u", ";
    }
    names.resize(names.size() - 2);
    int32_t taken = 0;
    int rc = db_execute_select_int(
        conn, S_w(u"SELECT COUNT(*) FROM USER_OBJECTS WHERE OBJECT_NAME IN (" + names + u")"),
        &taken);
    if (rc != SE_SUCCESS) return rc;
    if (taken == 0) {
      *number = n;
      return SE_SUCCESS;
    }
  }
  return SE_FAILURE;
}

// Which indexes an XMLType column is to have: none without an index
// record; with one, the XMLIndex and the Oracle Text index as its keyword's
// XMLDB index settings say (the XMLIndex alone without a keyword). 0 or
// the keyword read's status.
int S_wanted_kinds(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info, bool wanted[3]) {
  wanted[1] = wanted[2] = false;
  if (!info->index_info) return SE_SUCCESS;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  int rc = db_xml_keyword(conn, info->config_keyword, &kw);
  if (rc != SE_SUCCESS) return rc;
  wanted[1] = true;
  if (kw) {
    const SE_WCHAR *tag = db_get_dbtune_str_param(kw, 144);
    const SE_WCHAR *text = db_get_dbtune_str_param(kw, 143);
    wanted[1] = tag && SES_wa_strcasecmp(tag, "YES") == 0;
    wanted[2] = text && SES_wa_strcasecmp(text, "YES") == 0;
  }
  return SE_SUCCESS;
}

// The reads of a trigger body's tokens and their trace.
int S_read_token(DB_ConnectionRecord *conn, const char **cursor, std::string *token) {
  SES_print_qelerr(db_conn_log(conn), 1, "\nTRIGGERS_BODY ptr2 = %s\n", *cursor ? *cursor : "");
  int32_t length = 0;
  if (db_xmldb_next_token(cursor, &length) != SE_SUCCESS) return SE_FAILURE;
  token->assign(*cursor, size_t(length));
  *cursor += length;
  return SE_SUCCESS;
}

// The schema URL of the isSchemaValid call on column in a trigger body,
// empty when the body's last ":NEW." reference is no such call. 0 or -1.
int S_schema_of_body(DB_ConnectionRecord *conn, const std::string &body, const SE_WCHAR *column,
                     std::string *url) {
  size_t at = body.rfind(":NEW.");
  if (at == std::string::npos) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 1, "\nTRIGGERS_BODY ptr1 = %s\n",
                   body.c_str() + body.find(':'));
  const char *cursor = body.c_str() + at;
  std::string token, name, function;
  // :NEW . column . function (
  if (S_read_token(conn, &cursor, &token) != 0 || S_read_token(conn, &cursor, &token) != 0 ||
      token != "." || S_read_token(conn, &cursor, &name) != 0 ||
      S_read_token(conn, &cursor, &token) != 0 || token != "." ||
      S_read_token(conn, &cursor, &function) != 0 || S_read_token(conn, &cursor, &token) != 0)
    return cursor ? SE_SUCCESS : SE_FAILURE;
  SES_print_qelerr(db_conn_log(conn), 1, "\nColumn_name = %s\n", name.c_str());
  SES_print_qelerr(db_conn_log(conn), 1, "\nFunc_nname = %s\n", function.c_str());
  if (token != "(") return SE_SUCCESS;
  const char *open = strchr(cursor, '\'');
  const char *close = open ? strchr(open + 1, '\'') : nullptr;
  if (!close) return SE_SUCCESS;
  std::string found(open + 1, size_t(close - open - 1));
  SES_print_qelerr(db_conn_log(conn), 1, "\nSch_name = %s\n", found.c_str());
  if (SES_wa_strcasecmp(column, name.c_str()) == 0 &&
      SES_wa_strcasecmp(u"isSchemaValid", function.c_str()) == 0)
    *url = found;
  return SE_SUCCESS;
}

// A trigger that validates one column's documents against a schema.
struct ValidationTrigger {
  Text name;
  std::string url;
};

// The triggers that sql (trigger name, trigger body) lists and whose body
// validates column, in the order listed; all of them, or the first only.
// 0, -1 when a body could not be read and no trigger matched, a prepare's
// status, or -51 recorded.
int S_validation_triggers(DB_ConnectionRecord *conn, const Text &sql, const SE_WCHAR *column,
                          bool first_only, std::vector<ValidationTrigger> *found) {
  struct Rows {
    DB_ConnectionRecord *conn;
    const SE_WCHAR *column;
    bool first_only;
    std::vector<ValidationTrigger> *found;
    SE_WCHAR name[129];
    std::vector<char> body;
    sb2 name_ind, body_ind;
    ub2 name_len, body_len;
    bool unreadable;
  } rows{conn, column, first_only, found, {0},  std::vector<char>(kTriggerBodyBytes + 1, 0),
         0,    0,      0,          0,     false};
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 2;
  int rc = db_sda_prepare_stmt(&sda, S_w(sql));
  if (rc == SE_SUCCESS &&
      (db_sda_define_by_pos(&sda, 1, rows.name, sizeof rows.name, SQLT_STR, &rows.name_ind,
                            &rows.name_len, nullptr) != 0 ||
       db_sda_define_by_pos(&sda, 2, rows.body.data(), kTriggerBodyBytes, SQLT_LNG, &rows.body_ind,
                            &rows.body_len, nullptr) != 0)) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  if (rc == SE_SUCCESS)
    rc = db_xml_fetch_each(
        conn, &sda,
        [](void *c) {
          auto *r = static_cast<Rows *>(c);
          if (r->body_ind == -1 || r->body_len == 0) return true;
          // The LONG arrives as UTF-16 text of body_len bytes; its last
          // character goes.
          Text wide(reinterpret_cast<const char16_t *>(r->body.data()), r->body_len / 2);
          if (!wide.empty()) wide.pop_back();
          SES_print_qelerr(db_conn_log(r->conn), 1, "TRIGGERS_BODY = %U\n", S_w(wide));
          std::string narrow = TOASTR(r->conn, S_w(wide), 2);
          std::string url;
          if (S_schema_of_body(r->conn, narrow, r->column, &url) != SE_SUCCESS)
            r->unreadable = true;
          if (url.empty()) return true;
          r->found->push_back({Text(r->name), url});
          return !r->first_only;
        },
        &rows);
  db_sda_free(&sda);
  if (rc == SE_SUCCESS && found->empty() && rows.unreadable) rc = SE_FAILURE;
  return rc;
}

}  // namespace

int db_xml_fetch_each(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, bool (*row)(void *context),
                      void *context) {
  for (bool first = true;; first = false) {
    int frc = first ? db_sda_execute_and_fetch(sda, 1) : db_sda_fetch(sda, 1);
    if (frc == DB_ORA_NO_DATA) return SE_SUCCESS;
    if (frc != 0) {
      dberr(conn, db_sda_oci_error(sda));
      return SE_DB_IO_ERROR;
    }
    if (!row(context)) return SE_SUCCESS;
  }
}

int db_xmldb_next_token(const char **cursor, int32_t *length) {
  *length = 0;
  const char *p = *cursor;
  if (!p) return SE_FAILURE;
  while (*p && static_cast<signed char>(*p) < '!') p++;
  *cursor = p;
  if (!*p) return SE_SUCCESS;
  auto is_blank = [](char c) { return static_cast<signed char>(c) < '!'; };
  const char *q = p + 1;
  if (*p == '(' || *p == ')' || *p == '.') {
    // one character
  } else if (*p == '+' || *p == '-' || (*p >= '0' && *p <= '9')) {
    for (; *q; q++) {
      if (*q == '+' || *q == '-') {
        *cursor = nullptr;
        return SE_FAILURE;
      }
      if (!((*q >= '0' && *q <= '9') || *q == '.')) break;
    }
  } else {
    while (*q && !is_blank(*q) && *q != '(' && *q != ')' && *q != '.') q++;
  }
  *length = int32_t(q - p);
  return SE_SUCCESS;
}

int db_xmldb_alter_index(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *column,
                         const SE_XmlIndexInfo *) {
  SE_Registration reg{};
  int rc = db_registration_get_by_name(conn, column->table_name, &reg);
  if (rc != SE_SUCCESS) return rc;
  int32_t position = 0;
  if ((rc = db_col_pos_xmldb(conn, column->table_name, column->column_name, &position)) !=
      SE_SUCCESS)
    return rc;
  // The column's own XMLIndexes: another XMLType column of the table keeps
  // its index whatever this column's record says.
  std::vector<DomainIndex> own;
  if ((rc = S_domain_indexes(conn, reg.owner, reg.table_name, column->column_name, &own)) !=
      SE_SUCCESS)
    return rc;
  std::vector<Text> xml_indexes;
  for (const DomainIndex &i : own)
    if (S_of_kind(i, 1)) xml_indexes.push_back(i.name);
  if (xml_indexes.empty()) {
    const std::vector<ColumnTable> tables{{Text(reg.table_name), "b"}};
    int32_t number = 0;
    if ((rc = S_free_number(conn, reg.registration_id, tables, false, position, &number)) !=
        SE_SUCCESS)
      return rc;
    SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
    if ((rc = db_xml_table_sql(reg.owner, reg.table_name, table)) != SE_SUCCESS) return rc;
    return db_xmldb_index_create(conn, table, column->column_name,
                                 S_w(S_index_name("b", 1, reg.registration_id, number)), nullptr,
                                 1);
  }
  if (column->index_info) return SE_SUCCESS;
  for (size_t i = 0; i < xml_indexes.size() && rc == SE_SUCCESS; i++)
    if (!db_sql_identifier(S_w(xml_indexes[i])).empty())
      rc = S_ddl(conn, u"DROP INDEX " + db_sql_identifier(S_w(xml_indexes[i])));
  return rc;
}

int db_xmldb_set_mode(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *column, bool load) {
  SE_Registration reg{};
  int rc = db_registration_get_by_name(conn, column->table_name, &reg);
  if (rc != SE_SUCCESS) return rc;
  if (!S_sql_name(column->column_name, 1)) return SE_INVALID_PARAM_VALUE;
  bool wanted[3] = {false, false, false};
  if (!load && (rc = S_wanted_kinds(conn, column, wanted)) != SE_SUCCESS) return rc;
  const std::vector<ColumnTable> tables = S_column_tables(&reg);
  int32_t number = -1;
  for (const ColumnTable &t : tables) {
    std::vector<DomainIndex> own;
    if ((rc = S_domain_indexes(conn, reg.owner, S_w(t.name), column->column_name, &own)) !=
        SE_SUCCESS)
      return rc;
    if (load) {
      for (const DomainIndex &i : own)
        if (!db_sql_identifier(S_w(i.name)).empty() &&
            (rc = S_ddl(conn, u"DROP INDEX " + db_sql_identifier(S_w(i.name)))) != SE_SUCCESS)
          return rc;
      continue;
    }
    SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
    if ((rc = db_xml_table_sql(reg.owner, S_w(t.name), table)) != SE_SUCCESS) return rc;
    for (int32_t kind = 1; kind <= 2; kind++) {
      bool present = false;
      for (const DomainIndex &i : own) present = present || S_of_kind(i, kind);
      if (!wanted[kind] || present) continue;
      if (number < 0) {
        int32_t position = 0;
        if ((rc = db_col_pos_xmldb(conn, column->table_name, column->column_name, &position)) !=
                SE_SUCCESS ||
            (rc = S_free_number(conn, reg.registration_id, tables, false, position, &number)) !=
                SE_SUCCESS)
          return rc;
      }
      if ((rc =
               db_xmldb_index_create(conn, table, column->column_name,
                                     S_w(S_index_name(t.prefix, kind, reg.registration_id, number)),
                                     nullptr, kind)) != SE_SUCCESS)
        return rc;
    }
  }
  return SE_SUCCESS;
}

extern "C" {

int db_xmldb_index_create(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column,
                          const SE_WCHAR *index, void *, int32_t kind) try {
  if (!conn || !table || !column || !index) return SE_INVALID_POINTER;
  const char *form = kind == 1   ? "CREATE INDEX %U ON %U (%U) INDEXTYPE IS XDB.XMLINDEX "
                     : kind == 2 ? "CREATE INDEX %U ON %U (%U) INDEXTYPE IS CTXSYS.CONTEXT "
                                 : nullptr;
  if (!form || !S_sql_name(index, 2) || !S_sql_name(table, 2) || !S_sql_name(column, 1))
    return SE_INVALID_PARAM_VALUE;
  return S_ddl(conn, db_wformat(form, index, table, column));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xmldb_xmlindex_get_list(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t *count,
                               SE_WCHAR ***names) try {
  if (!conn || !table || !count || !names) return SE_INVALID_POINTER;
  *count = 0;
  *names = nullptr;
  DB_instance_clear_xerr(conn);
  Text owner, name;
  db_xml_stored_table(conn, table, &owner, &name);
  Text sql = db_wformat(
      "SELECT INDEX_NAME FROM USER_XML_INDEXES WHERE TABLE_NAME = %U AND TABLE_OWNER = %U",
      S_w(db_sql_literal(S_w(name))), S_w(db_sql_literal(S_w(owner))));
  SE_WCHAR(*rows)[30] = static_cast<SE_WCHAR(*)[30]>(calloc(kMaxXmlIndexes, sizeof *rows));
  if (!rows) return SE_OUT_OF_MEMORY;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, S_w(sql));
  if (rc == SE_SUCCESS) {
    int frc = db_sda_define_array_by_pos(&sda, 1, rows[0], sizeof rows[0], SQLT_STR, nullptr,
                                         nullptr, ub4(sizeof rows[0]), nullptr);
    if (frc == 0) frc = db_sda_execute_and_fetch(&sda, kMaxXmlIndexes);
    if (frc != 0 && frc != DB_ORA_NO_DATA) {
      dberr(conn, db_sda_oci_error(&sda));
      rc = SE_DB_IO_ERROR;
    }
  }
  int32_t n = rc == SE_SUCCESS ? int32_t(sda.rows_processed) : 0;
  db_sda_free(&sda);
  if (n > 0 && (rc = SES_allocate_wstring_array(names, n, 30)) == SE_SUCCESS) {
    for (int32_t i = 0; i < n; i++) db_wcopy((*names)[i], 30, rows[i]);
    *count = n;
  }
  free(rows);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xmldb_schema_validate(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                             const SE_WCHAR *column, const SE_WCHAR *url, int32_t position) try {
  if (!conn || !table || !column || !url) return SE_INVALID_POINTER;
  const Text trigger = db_sql_identifier(S_w(S_trigger_name(table, position)));
  const Text on = db_sql_identifier(table);
  if (trigger.empty() || on.empty() || !S_sql_name(column, 1)) return SE_INVALID_PARAM_VALUE;
  Text message = db_wformat("Fail to validate XML document against %U schema.", url);
  Text sql = db_wformat(
      "CREATE OR REPLACE TRIGGER %U BEFORE INSERT OR UPDATE ON %U FOR EACH ROW DECLARE "
      "INVALID_SEQ EXCEPTION; BEGIN    IF :NEW.%U IS NOT NULL THEN        IF "
      ":NEW.%U.isSchemaValid(%U) != 1 THEN          RAISE INVALID_SEQ;        END IF;    END IF;  "
      "  EXCEPTION WHEN INVALID_SEQ THEN    RAISE_APPLICATION_ERROR (-20000,%U); END;",
      S_w(trigger), S_w(on), column, column, S_w(db_sql_literal(url)),
      S_w(db_sql_literal(S_w(message))));
  return S_ddl(conn, sql);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xmldb_get_schema(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column,
                        SE_WCHAR **schema) try {
  if (!conn || !table || !column || !schema) return SE_INVALID_POINTER;
  *schema = TOWSTR(conn, "", 1);
  // Every trigger of the table is looked at: a table may hold one
  // validation trigger per XMLType column, and other triggers besides.
  // The owner is part of the key: another user's table of the same name
  // has triggers of its own.
  // Owner and table as the dictionary holds them ("Gsq" in double quotes
  // is not GSQ).
  Text owner, name;
  db_table_stored_parts(conn, table, &owner, &name);
  if (name.empty()) return SE_INVALID_PARAM_VALUE;
  Text owner_test = !owner.empty() ? db_wformat("TABLE_OWNER = %U", S_w(db_sql_literal(S_w(owner))))
                                   : u"TABLE_OWNER = USER";
  Text sql = db_wformat(
      "SELECT TRIGGER_NAME, TRIGGER_BODY FROM ALL_TRIGGERS where %U AND table_name = %U "
      "ORDER BY TRIGGER_NAME",
      S_w(owner_test), S_w(db_sql_literal(S_w(name))));
  std::vector<ValidationTrigger> found;
  int rc = S_validation_triggers(conn, sql, column, true, &found);
  if (rc == SE_SUCCESS && !found.empty()) *schema = TOWSTR(conn, found[0].url.c_str(), 1);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xmldb_column_create(DB_ConnectionRecord *conn, SE_XmlColumnInfo *info,
                           const SE_Registration *reg) try {
  if (!conn || !info || !reg) return SE_INVALID_POINTER;
  bool wanted[3] = {false, false, false};
  int rc = S_wanted_kinds(conn, info, wanted);
  if (rc != SE_SUCCESS) return rc;
  UPPERCASE(conn, info->column_name, 32);
  if (!S_sql_name(info->column_name, 1)) return SE_INVALID_PARAM_VALUE;
  // The table and, when multiversioned, its adds table, each owner-qualified
  // and written as SQL from their stored names.
  const std::vector<ColumnTable> short_names = S_column_tables(reg);
  std::vector<std::vector<SE_WCHAR>> tables;
  for (const ColumnTable &t : short_names) {
    tables.emplace_back(DB_QUALIFIED_NAME_UNITS, SE_WCHAR(0));
    if ((rc = db_xml_table_sql(reg->owner, S_w(t.name), tables.back().data())) != SE_SUCCESS)
      return rc;
  }
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  if ((rc = DB_table_describe_from_dbms(conn, tables[0].data(), nullptr, &count, &defs)) !=
      SE_SUCCESS)
    return rc;
  int32_t position = count + 1;
  for (int16_t i = 0; i < count; i++)
    if (SES_wstrcmp(defs[i].name, info->column_name) == 0) {
      position = i;
      if (defs[i].qel_type != DB_COLTYPE_INT32) rc = SE_INVALID_COLUMN_TYPE;
    }
  free(defs);
  if (rc != SE_SUCCESS) return rc;
  // The column is added again at the end, where another XMLType column
  // may have left objects named after the same position.
  int32_t number = position;
  if ((info->index_info || info->xml_schema[0]) &&
      (rc = S_free_number(conn, reg->registration_id, short_names, true, position, &number)) !=
          SE_SUCCESS)
    return rc;
  for (const std::vector<SE_WCHAR> &t : tables) {
    if (position <= count)
      rc = S_ddl(conn, db_wformat("ALTER TABLE %U DROP COLUMN %U", t.data(), info->column_name));
    if (rc == SE_SUCCESS)
      rc = S_ddl(conn, db_wformat("ALTER TABLE %U ADD (%U XMLTYPE) XMLTYPE COLUMN \"%U\" STORE "
                                  "AS %U XML",
                                  t.data(), info->column_name, info->column_name, u"BINARY"));
    if (rc != SE_SUCCESS) return SE_DB_IO_ERROR;
  }
  for (size_t k = 0; info->index_info && k < tables.size(); k++) {
    for (int32_t kind = 1; kind <= 2; kind++) {
      if (!wanted[kind]) continue;
      Text name = S_index_name(short_names[k].prefix, kind, reg->registration_id, number);
      if (db_xmldb_index_create(conn, tables[k].data(), info->column_name, S_w(name), nullptr,
                                kind) != SE_SUCCESS)
        return SE_DB_IO_ERROR;
    }
  }
  for (size_t k = 0; info->xml_schema[0] && k < tables.size(); k++) {
    if ((rc = db_xmldb_schema_validate(conn, S_w(short_names[k].name), info->column_name,
                                       info->xml_schema, number)) != SE_SUCCESS)
      return rc;
  }
  S_forget_described(conn, reg);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xmldb_column_index_delete(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                 const SE_WCHAR *table, const SE_WCHAR *column) try {
  if (!conn || !owner || !table || !column) return SE_INVALID_POINTER;
  SE_WCHAR sql_table[DB_QUALIFIED_NAME_UNITS];
  if (db_xml_table_sql(u"", table, sql_table) != SE_SUCCESS || !S_sql_name(column, 1))
    return SE_INVALID_PARAM_VALUE;
  // The column's validation triggers and its own indexes (another
  // column's stay) are read first and dropped only once the column is
  // gone: a column drop refused leaves the column with all of them.
  Text sql = db_wformat(
      "SELECT TRIGGER_NAME, TRIGGER_BODY FROM USER_TRIGGERS WHERE TABLE_NAME = %U AND "
      "TABLE_OWNER = %U ORDER BY TRIGGER_NAME",
      S_w(db_sql_literal(table)), S_w(db_sql_literal(owner)));
  std::vector<ValidationTrigger> triggers;
  int rc = S_validation_triggers(conn, sql, column, false, &triggers);
  // A body that cannot be read is no trigger of this column.
  if (rc != SE_SUCCESS && rc != SE_FAILURE) return rc;
  std::vector<DomainIndex> own;
  if ((rc = S_domain_indexes(conn, owner, table, column, &own)) != SE_SUCCESS) return rc;
  if ((rc = S_ddl(conn, db_wformat("ALTER TABLE %U DROP COLUMN %U", sql_table, column))) !=
      SE_SUCCESS)
    return rc;
  // Left behind, a validation trigger would refuse every later insert and
  // update of the table.
  for (const ValidationTrigger &t : triggers) {
    const Text trigger = db_sql_identifier(S_w(t.name));
    if (trigger.empty()) continue;
    int drc = S_ddl(conn, u"DROP TRIGGER " + trigger);
    if (drc != SE_SUCCESS) rc = drc;
  }
  // The column's drop may have taken its indexes with it.
  for (const DomainIndex &index : own) {
    const Text dropped = db_sql_identifier(S_w(index.name));
    if (dropped.empty()) continue;
    int32_t left = 0;
    int drc = db_execute_select_int(conn,
                                    S_w(u"SELECT COUNT(*) FROM USER_INDEXES WHERE INDEX_NAME = " +
                                        db_sql_literal(S_w(index.name))),
                                    &left);
    if (drc == SE_SUCCESS && left > 0) drc = S_ddl(conn, u"DROP INDEX " + dropped);
    if (drc != SE_SUCCESS) rc = drc;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xmldb_column_delete(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info,
                           const SE_Registration *reg) try {
  if (!conn || !info || !reg) return SE_INVALID_POINTER;
  int rc = db_xmldb_column_index_delete(conn, reg->owner, reg->table_name, info->column_name);
  // The column may be gone even when a step after its drop failed.
  S_forget_described(conn, reg);
  if (rc != SE_SUCCESS || !(reg->object_flags & DB_REG_MULTIVERSION)) return rc;
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS];
  db_make_adds_table_name(reg->registration_id, nullptr, adds);
  return db_xmldb_column_index_delete(conn, reg->owner, adds, info->column_name);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
