// Auto-increment columns and columns added from a full description. An
// auto-increment column is three objects named after the table's object id
// N and owned by the table's owner: the sequence SEQ_<N> (no cache, so ids
// come one by one and in order), the BEFORE INSERT trigger BIFER_<N> that
// fills the column from it when the new value is NULL, and the column
// comment that marks the column for later describes.
// States: off -> on (the sequence starts after the largest value present)
// -> reset (sequence again at 1) -> off (trigger and sequence dropped,
// comment blanked). A missing trigger or sequence never fails a switch-off.
// Not here: the describe that finds the column again (column_metadata.cpp).
#include <cstdlib>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

// Largest signed 32-bit value, handed to each sequence this file creates; it fits because
// S_plain_integer accepts only 32-bit integer columns.
constexpr uint32_t kMaxId = 2147483647u;
// ORA-04080, the trigger does not exist. The drop treats it as already done, and the reset as a
// table without an auto-increment column.
constexpr int kNoTrigger = 4080;
// Compared with dbms_release to choose the trigger body: from Oracle 11 on, PL/SQL may assign
// NEXTVAL directly, while older servers need a SELECT from DUAL.
constexpr int32_t kRelease11 = 15;

// The quoted owner and table of "[owner.]table" (the current user by
// default) with the table's object id. -37 (ORA-942, ORA-4043) or -51 with
// the error recorded; -66 for a name that is none.
struct S_Table {
  // owner and table hold the bare names, qowner and qtable the same names after quoting. The SQL
  // in this file is built from the quoted pair.
  std::u16string owner, table, qowner, qtable;
  // Filled by the describe in S_table. The names of the sequence and the trigger derive from it,
  // so it means nothing until S_table has returned SE_SUCCESS.
  int32_t object_id = 0;
};

// Works in four steps: split the name, supply the owner, quote both parts, then describe the table
// to learn its object id. Every later name depends on that id, so callers give up on any status
// but SE_SUCCESS.
int S_table(DB_ConnectionRecord *conn, const SE_WCHAR *name, S_Table *t) {
  if (!db_table_stored_parts(conn, name, &t->owner, &t->table)) return SE_INVALID_PARAM_VALUE;
  if (t->owner.empty()) {
    SE_WCHAR user[DB_OWNER_NAME_UNITS];
    DB_instance_get_current_user(conn, user);
    t->owner = user;
  }
  SE_WCHAR q[DB_TABLE_NAME_UNITS + 3];
  if (db_quote_identifier(t->owner.c_str(), q, DB_TABLE_NAME_UNITS + 3))
    return SE_INVALID_PARAM_VALUE;
  // The buffer q serves both names, so the quoted owner must be copied out before the second call
  // overwrites it.
  t->qowner = q;
  if (db_quote_identifier(t->table.c_str(), q, DB_TABLE_NAME_UNITS + 3))
    return SE_INVALID_PARAM_VALUE;
  t->qtable = q;
  // The describe reads the names as SQL writes them: quoted, "Gsq" is not
  // the table GSQ (whose object id would name the sequence and trigger).
  DB_COLUMN_PARAMS *cols = nullptr;
  int32_t count = 0, is_view = 0;
  if (db_oci_describe_all_columns(conn, t->qowner.c_str(), t->qtable.c_str(), &cols, &count,
                                  &is_view, &t->object_id) == SE_SUCCESS) {
    // The describe hands over an allocated column array that nobody needs here; just the object id
    // is kept.
    free(cols);
    return SE_SUCCESS;
  }
  // The describe failed, and this second probe finds out why. A missing table keeps its own
  // status, and whatever else the probe answers becomes SE_DB_IO_ERROR.
  int rc =
      db_oci_verify_table_existence(conn, t->qowner.c_str(), t->qtable.c_str(), nullptr, nullptr);
  return rc == SE_TABLE_NOEXIST ? rc : SE_DB_IO_ERROR;
}

// Only the first letter of fmt counts: "SEQ" gives the sequence name and "BIFER" the trigger name.
// For object id 4711 these are SEQ_4711 and BIFER_4711.
std::u16string S_name(const char *fmt, int32_t id) {
  SE_WCHAR out[DB_COLUMN_NAME_UNITS];
  if (fmt[0] == 'S')
    db_make_auto_incr_sequence_name(id, out);
  else
    db_make_auto_incr_trigger_name(id, out);
  return out;
}

// A DDL statement whose Oracle error the caller switches on (0 success).
int S_ddl(DB_ConnectionRecord *conn, const std::u16string &sql, int mode = DB_EXEC_PLAIN) {
  // The third argument is 0 here, and callers compare the result with Oracle error numbers. Calls
  // that pass 1 yield SE_ codes that are returned as they are, so the two kinds of result must not
  // be mixed.
  return db_execute_ddlsql(conn, sql.c_str(), 0, mode);
}

// Quotes the column itself, because S_Table carries quoted forms of the owner and table only.
// Callers pass the plain column name.
int S_comment(DB_ConnectionRecord *conn, const S_Table &t, const SE_WCHAR *column, bool on) {
  std::u16string qcolumn;
  if (db_column_quoted_name(column, &qcolumn) != SE_SUCCESS) return SE_INVALID_PARAM_VALUE;
  return db_table_add_auto_increment_comment(conn, t.qowner.c_str(), t.qtable.c_str(),
                                             qcolumn.c_str(), on);
}

// Drops trigger and sequence of an object id (the owner quoted); 0 also
// when either is gone.
int S_drop_objects(DB_ConnectionRecord *conn, const std::u16string &qowner, int32_t object_id) {
  // The trigger goes first because its body uses the sequence. In the other order, a failure in
  // between would leave a trigger that breaks inserts with a NULL id.
  int ora = S_ddl(conn, u"drop trigger " + qowner + u"." + S_name("BIFER", object_id));
  if (ora == DB_ORA_INSUFFICIENT_PRIVILEGES) return SE_NO_PERMISSIONS;
  // A missing trigger does not end the work, since a sequence of the same object id may still be
  // there and has to go too.
  if (ora != 0 && ora != kNoTrigger) return SE_DB_IO_ERROR;
  ora = S_ddl(conn, u"drop sequence " + qowner + u"." + S_name("SEQ", object_id));
  if (ora == DB_ORA_INSUFFICIENT_PRIVILEGES) return SE_NO_PERMISSIONS;
  return ora == 0 || ora == DB_ORA_NO_SEQUENCE ? SE_SUCCESS : SE_DB_IO_ERROR;
}

// Without system tables there can be no registration, so the lookup is skipped. Both callers
// refuse a registered table with SE_NO_AUXILIARY_OBJECT; the record read into reg is dropped.
bool S_is_registered(DB_ConnectionRecord *conn, const S_Table &t) {
  if (!conn->system_tables_present) return false;
  SE_Registration reg{};  // the table as SQL writes it, read back as stored
  return DBS_registration_get_by_name(conn, (t.qowner + u"." + t.qtable).c_str(), &reg) ==
         SE_SUCCESS;
}

// A default is ruled out because Oracle would put it into an omitted column before the trigger
// looks, so the trigger would not see NULL and would draw no id. A null pointer and an empty text
// both count as no default.
bool S_plain_integer(const SE_DBMS_Column &c) {
  return c.qel_type == DB_COLTYPE_INT32 && c.decimal_digits == 0 && !c.nullable &&
         (!c.default_text || !c.default_text[0]);
}

// Finds the first id to hand out for a column that may already hold values. On failure *start
// keeps what the caller put there.
int S_max_value(DB_ConnectionRecord *conn, const S_Table &t, const SE_WCHAR *column,
                uint32_t *start) {
  SE_WCHAR qualified[2 * DB_TABLE_NAME_UNITS];
  db_wcopy(qualified, 2 * DB_TABLE_NAME_UNITS, (t.qowner + u"." + t.qtable).c_str());
  std::u16string qcolumn;
  if (db_column_quoted_name(column, &qcolumn) != SE_SUCCESS) return SE_INVALID_PARAM_VALUE;
  int32_t max = 0;
  int rc = DBS_table_get_max_id(conn, qualified, qcolumn.c_str(), &max);
  // A largest value of 41 gives 42. A maximum of 0 or below, as with only negative ids, gives 1,
  // so the sequence starts at a positive number.
  if (rc == SE_SUCCESS) *start = static_cast<uint32_t>(max > 0 ? max : 0) + 1;
  return rc;
}

}  // namespace

// Joins owner and sequence with a dot as they come, so the owner must already be quoted. The
// function-level catch turns a C++ exception, such as a failed string allocation, into a status
// before it can cross the C interface.
extern "C" int db_create_auto_increment_sequence(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                                 const SE_WCHAR *sequence, uint32_t start) try {
  if (!conn || !owner || !sequence) return SE_INVALID_POINTER;
  std::u16string name = std::u16string(owner) + u"." + sequence;
  return DBS_sequence_create(conn, name.c_str(), start, 1, kMaxId, 0, DBS_NOCACHE);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The names go into the statement unchanged and must arrive quoted where they need it. OR REPLACE
// lets a leftover trigger of the same name be overwritten instead of failing the call.
extern "C" int db_create_auto_increment_trigger(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                                const SE_WCHAR *table, const SE_WCHAR *column,
                                                const SE_WCHAR *sequence,
                                                const SE_WCHAR *trigger) try {
  if (!conn || !owner || !table || !column || !sequence || !trigger) return SE_INVALID_POINTER;
  // Both bodies act only on a NULL id, so an explicit value in the insert is kept and uses up no
  // sequence number. The order of the arguments differs: the direct form names the column twice
  // before the sequence, the SELECT form names it again after it.
  std::u16string sql =
      conn->dbms_release >= kRelease11
          ? db_wformat(
                "CREATE OR REPLACE TRIGGER %U.%U BEFORE INSERT ON %U.%U FOR EACH ROW "
                "DECLARE BEGIN IF :NEW.%U IS NULL THEN :NEW.%U := %U.%U.NEXTVAL; END IF; "
                "EXCEPTION WHEN OTHERS THEN RAISE; END;",
                owner, trigger, owner, table, column, column, owner, sequence)
          : db_wformat(
                "CREATE OR REPLACE TRIGGER %U.%U BEFORE INSERT ON %U.%U FOR EACH ROW "
                "DECLARE BEGIN IF :NEW.%U IS NULL THEN SELECT %U.%U.NEXTVAL INTO :NEW.%U "
                "FROM DUAL; END IF; EXCEPTION WHEN OTHERS THEN RAISE; END;",
                owner, trigger, owner, table, column, owner, sequence, column);
  return db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_COMMIT);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_add_auto_increment_comment(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                                   const SE_WCHAR *table, const SE_WCHAR *column,
                                                   int32_t on) try {
  if (!conn || !owner || !table || !column) return SE_INVALID_POINTER;
  // COMMENT ON replaces the whole text, so switching on overwrites a comment the column had, and
  // switching off leaves a single blank in place of the marker.
  std::u16string sql = db_wformat(on ? "COMMENT ON COLUMN %U.%U.%U IS 'VANU auto-incrementing' "
                                     : "COMMENT ON COLUMN %U.%U.%U IS ' ' ",
                                  owner, table, column);
  return db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_PLAIN);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Builds the three objects in order of dependence: the sequence, the trigger that reads it, then
// the comment. The marker comes last, so a column is not announced as auto-incrementing before its
// trigger exists.
extern "C" int db_table_create_auto_incrementer(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                                const SE_WCHAR *column, uint32_t start) try {
  if (!conn || !table || !column) return SE_INVALID_POINTER;
  S_Table t;
  int rc = S_table(conn, table, &t);
  if (rc != SE_SUCCESS) return rc;
  std::u16string qcolumn;
  if (db_column_quoted_name(column, &qcolumn) != SE_SUCCESS) return SE_INVALID_PARAM_VALUE;
  // Both names come from one object id, which is how the drop, the reset and the next-id call find
  // the objects again without storing their names anywhere.
  std::u16string sequence = S_name("SEQ", t.object_id), trigger = S_name("BIFER", t.object_id);
  if ((rc = db_create_auto_increment_sequence(conn, t.qowner.c_str(), sequence.c_str(), start)) !=
      SE_SUCCESS)
    return rc;
  if ((rc = db_create_auto_increment_trigger(conn, t.qowner.c_str(), t.qtable.c_str(),
                                             qcolumn.c_str(), sequence.c_str(), trigger.c_str())) !=
      SE_SUCCESS)
    return rc;
  return S_comment(conn, t, column, true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Looks up the names and drops the objects in one go. Just the trigger and the sequence are
// removed; the column comment stays as it is.
extern "C" int db_table_delete_auto_incrementer(DB_ConnectionRecord *conn,
                                                const SE_WCHAR *table) try {
  if (!conn || !table) return SE_INVALID_POINTER;
  DB_AutoIncrementer objects;
  int rc = db_table_auto_incrementer_of(conn, table, &objects);
  return rc == SE_SUCCESS ? db_table_auto_incrementer_drop(conn, objects) : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The lookup half of the removal. It needs the table to exist, and it fills *out only on success.
int db_table_auto_incrementer_of(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                 DB_AutoIncrementer *out) try {
  if (!conn || !table || !out) return SE_INVALID_POINTER;
  S_Table t;
  int rc = S_table(conn, table, &t);
  if (rc != SE_SUCCESS) return rc;
  out->qowner = t.qowner;
  out->object_id = t.object_id;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The drop half works from the saved owner and object id and does not look at the table, so it can
// run after the table itself can no longer be described.
int db_table_auto_incrementer_drop(DB_ConnectionRecord *conn,
                                   const DB_AutoIncrementer &objects) try {
  if (!conn) return SE_INVALID_POINTER;
  return S_drop_objects(conn, objects.qowner, objects.object_id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_is_empty(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                 int32_t *empty) try {
  if (!conn || !table || !empty) return SE_INVALID_POINTER;
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  int rc = db_table_quoted_name(conn, table, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  // The query stops at the first row, so its cost does not depend on counting the table. One row
  // returned means not empty; *empty is written only when the read succeeded.
  DB_RegistryRows rows;
  rc = db_registry_read_rows(conn, db_wformat("select 1 from %U where rownum = 1", quoted), {4},
                             &rows);
  if (rc != SE_SUCCESS) return rc;
  *empty = rows.rows.empty();
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_add_aincr_column(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                         const SE_DBMS_Column *c) try {
  if (!conn || !table || !c) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  S_Table t;
  int rc = S_table(conn, table, &t);
  if (rc != SE_SUCCESS) return rc;
  // The refusals come before the first ALTER, because Oracle commits DDL at once and a column
  // added too early could not be rolled back.
  if (S_is_registered(conn, t)) return SE_NO_AUXILIARY_OBJECT;
  if (!S_plain_integer(*c)) return SE_INVALID_COLUMN_TYPE;
  // Emptiness decides both how the column is added and where the sequence starts.
  int32_t empty = 0;
  if ((rc = db_table_is_empty(conn, table, &empty)) != SE_SUCCESS) return rc;
  std::u16string q = t.qowner + u"." + t.qtable, col;
  if (db_column_quoted_name(c->name, &col) != SE_SUCCESS) return SE_INVALID_PARAM_VALUE;
  std::vector<std::u16string> steps;
  // Oracle refuses to add a NOT NULL column without a default to a table with rows. So the column
  // is first added nullable, then numbered by rownum, then tightened; three rows get 1, 2 and 3.
  if (empty)
    steps = {u"alter table " + q + u" ADD " + col + u" integer not null unique using index"};
  else
    steps = {u"alter table " + q + u" add " + col + u" integer unique using index",
             u"update " + q + u" set " + col + u" = rownum",
             u"alter table " + q + u" modify (" + col + u" not null)"};
  for (const auto &sql : steps) {
    // The steps build on each other, so the first error ends the loop. The result is a raw Oracle
    // number and is translated below.
    int ora = S_ddl(conn, sql, DB_EXEC_RESET);
    if (ora == DB_ORA_INSUFFICIENT_PRIVILEGES) return SE_NO_PERMISSIONS;
    if (ora != 0) return SE_DB_IO_ERROR;
  }
  // An empty table starts at 1. Otherwise the numbering just done is read back: three rows give a
  // maximum of 3 and a start of 4.
  uint32_t start = 1;
  if (!empty && (rc = S_max_value(conn, t, c->name, &start)) != SE_SUCCESS) return rc;
  return db_table_create_auto_incrementer(conn, table, c->name, start);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_table_add_column_with_metadata(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                                 const SE_DBMS_Column *c) try {
  if (!conn || !table || !c) return SE_INVALID_POINTER;
  // Clears the error kept on the connection, so that one found there afterwards comes from this
  // call.
  DB_instance_clear_xerr(conn);
  // Auto-increment columns take their own route, which uses only the name and the plain-integer
  // test of the description and builds its own SQL.
  if (c->auto_increment) return db_table_add_aincr_column(conn, table, c);
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS], type[64];
  int rc = db_table_quoted_name(conn, table, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  std::u16string col;
  if (db_column_quoted_name(c->name, &col) != SE_SUCCESS) return SE_INVALID_PARAM_VALUE;
  int32_t st = 0;
  // Yields the type text and sets st for a type whose POINTS attribute is a LOB; st is used
  // further down for the storage clause.
  rc = S_column_md_to_def_string(conn, c, "DB_table_add_column_with_metadata", type, 64, nullptr,
                                 &st, nullptr);
  if (rc != SE_SUCCESS) return rc;
  std::u16string sql = db_wformat("ALTER TABLE %U ADD ", quoted) + col + type;
  // The expression is the host's description of the column.
  if (c->default_text && c->default_text[0])
    sql += (c->is_virtual ? u" GENERATED ALWAYS AS (" : u" DEFAULT ") +
           std::u16string(c->default_text) + (c->is_virtual ? u")" : u"");
  // The order of the clauses matters to Oracle: the default or the generated expression first,
  // then the constraints, then LOB storage. A default text of 0 on a unique column that is not
  // nullable adds " DEFAULT 0 NOT NULL UNIQUE".
  if (!c->nullable) sql += u" NOT NULL";
  if (c->is_unique) sql += u" UNIQUE";
  if (st) sql += u" LOB (" + col + u".POINTS) STORE AS (CACHE)";
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  rc = db_sda_prepare_stmt(&sda, sql.c_str());
  // A failed prepare keeps its own status and skips this block. After a failed execute rc is still
  // SE_SUCCESS, so both branches below must set it.
  if (rc == SE_SUCCESS && db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN) != SE_SUCCESS) {
    ErrorVector v = db_sda_oci_error(&sda);
    // A missing table is an ordinary answer with its own status, so it is neither logged nor
    // recorded on the connection.
    if (v.code == DB_ORA_NO_TABLE) {
      rc = SE_TABLE_NOEXIST;
    } else {
      SES_print_qelerr(db_conn_log(conn), 0,
                       "DB_table_add_column_with_metadata() Execute Error (%d)\nSQL \"%U\"\n",
                       v.code, sql.c_str());
      dberr(conn, v);
      dberr_append_msg(conn, table);
      rc = SE_DB_IO_ERROR;
    }
  }
  // The failures above set rc instead of returning, so that the statement is released here in each
  // case.
  db_sda_free(&sda);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_table_alter_column_with_metadata(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                                   const SE_DBMS_Column *old_column,
                                                   const SE_DBMS_Column *new_column) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  if (!table || !old_column || !new_column) return SE_INVALID_POINTER;
  // The one change accepted is from auto-increment to not auto-increment. Any other pair of
  // descriptions is refused before the database is touched.
  if (!old_column->auto_increment || new_column->auto_increment) return SE_REGISTERED_COLUMN_CHANGE;
  S_Table t;
  int rc = S_table(conn, table, &t);
  if (rc != SE_SUCCESS) return rc;
  // The status of the drop is what the caller gets; the result of blanking the comment is ignored.
  rc = S_drop_objects(conn, t.qowner, t.object_id);
  S_comment(conn, t, new_column->name, false);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_table_set_autoincrement(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                          const SE_WCHAR *column, int32_t on) try {
  if (!conn || !table || !column) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  S_Table t;
  int rc = S_table(conn, table, &t);
  if (rc != SE_SUCCESS) return rc;
  // Switching off does not ask for the column's type or keys; the objects are found through the
  // table's object id alone.
  if (!on) {
    rc = S_drop_objects(conn, t.qowner, t.object_id);
    S_comment(conn, t, column, false);
    return rc;
  }
  SE_DBMS_Table md{};
  if ((rc = DB_table_get_dbms_metadata(conn, nullptr, table, DB_TABLE_MD_ALL, &md)) != SE_SUCCESS) {
    DB_table_free_dbms_metadata(&md);
    return rc;
  }
  const SE_DBMS_Column *c = md.column_count > 0 ? &md.columns[0] : nullptr;
  for (int32_t i = 0; i < md.column_count; i++)
    if (SES_wstrcasecmp(md.columns[i].name, column) == 0) c = &md.columns[i];
  // A key counts as unique for this column only when it is the whole key: with a key on (A, B),
  // values of A alone may repeat. Testing pk_count first also keeps pk_columns[0] from being read
  // when there is no key.
  bool single_key = c && md.pk_count == 1 && SES_wstrcasecmp(md.pk_columns[0], c->name) == 0;
  if (!c || !S_plain_integer(*c) || !(c->is_unique || single_key)) {
    DB_table_free_dbms_metadata(&md);
    return SE_INVALID_COLUMN_TYPE;
  }
  // c points into md, so the name has to be copied before the metadata is freed. The stored
  // spelling is used from here on, not the caller's.
  std::u16string name = c->name;
  DB_table_free_dbms_metadata(&md);
  if (S_is_registered(conn, t)) return SE_NO_AUXILIARY_OBJECT;
  uint32_t start = 1;
  // The table may already have rows, so the sequence begins above them: a largest id of 500 gives
  // 501.
  if ((rc = S_max_value(conn, t, name.c_str(), &start)) != SE_SUCCESS) return rc;
  return db_table_create_auto_incrementer(conn, table, name.c_str(), start);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_table_reset_autoincrement(DB_ConnectionRecord *conn, const SE_WCHAR *table) try {
  if (!conn || !table) return SE_INVALID_POINTER;
  S_Table t;
  int rc = S_table(conn, table, &t);
  if (rc != SE_SUCCESS) return rc;
  std::u16string trigger = t.qowner + u"." + S_name("BIFER", t.object_id);
  std::u16string sequence = S_name("SEQ", t.object_id);
  // Disabling the trigger first keeps it from reaching for the sequence while that is gone. It
  // also serves as the test whether the table has an auto-increment column at all.
  int ora = S_ddl(conn, u"alter trigger " + trigger + u" disable");
  if (ora == kNoTrigger) return SE_SUCCESS;  // no auto-increment column
  if (ora == DB_ORA_INSUFFICIENT_PRIVILEGES) return SE_NO_PERMISSIONS;
  if (ora != 0) return SE_DB_IO_ERROR;
  rc = db_execute_ddlsql(conn, (u"drop sequence " + t.qowner + u"." + sequence).c_str(), 1,
                         DB_EXEC_PLAIN);
  if (rc == SE_TABLE_NOEXIST) return SE_SUCCESS;
  // The new sequence starts at 1 whatever ids the table holds; unlike switching on, the reset does
  // not read the largest value.
  if ((rc = db_create_auto_increment_sequence(conn, t.qowner.c_str(), sequence.c_str(), 1)) !=
      SE_SUCCESS)
    return rc;
  // Dropping the sequence made the dependent trigger invalid. Compiling binds it to the new
  // sequence, and it is enabled only after that has worked.
  if ((rc = db_execute_ddlsql(conn, (u"alter trigger " + trigger + u" compile").c_str(), 1,
                              DB_EXEC_PLAIN)) != SE_SUCCESS)
    return rc;
  return db_execute_ddlsql(conn, (u"alter trigger " + trigger + u" enable").c_str(), 1,
                           DB_EXEC_PLAIN);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Each successful call draws a number from the sequence, so the value is used up even if no row is
// inserted with it; Oracle does not give it back on rollback.
extern "C" int DB_table_get_next_aincr_id(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                          uint32_t *value) try {
  if (!conn || !table || !value) return SE_INVALID_POINTER;
  S_Table t;
  int rc = S_table(conn, table, &t);
  if (rc != SE_SUCCESS) return rc;
  std::u16string name = t.qowner + u"." + S_name("SEQ", t.object_id);
  rc = DBS_sequence_get_nextval(conn, name.c_str(), value);
  // No sequence for this object id means the table has no auto-increment column, so the status is
  // turned into one that says so.
  return rc == SE_SEQUENCE_NOEXIST ? SE_NO_AUTO_INCREMENT : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Removes the helper objects of a column but not the column itself. A name that is not found, or a
// column that is not auto-incrementing, is a success with nothing done.
extern "C" int db_table_drop_aincr_col(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                       const SE_WCHAR *column) try {
  if (!conn || !table || !column) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  SE_DBMS_Table md{};
  int rc = DB_table_get_dbms_metadata(conn, nullptr, table, DB_TABLE_MD_ALL, &md);
  bool is_auto = false;
  // The test of rc in the loop condition keeps a failed describe from being searched, and lets one
  // free below serve both outcomes.
  for (int32_t i = 0; rc == SE_SUCCESS && i < md.column_count; i++)
    if (SES_wstrcasecmp(md.columns[i].name, column) == 0)
      is_auto = md.columns[i].qel_type == DB_COLTYPE_INT32 && md.columns[i].auto_increment;
  DB_table_free_dbms_metadata(&md);
  if (rc != SE_SUCCESS) return rc;
  return is_auto ? db_table_delete_auto_incrementer(conn, table) : SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
