// Sequences of the shared instance state: create (readable by PUBLIC, through
// a temporary procedure in the owner's schema when the caller is not the
// owner), drop, existence, current and next value, increment, reset, and the
// names of the per-layer, per-registration and per-raster-column sequences.
// Handing ids out of them in blocks is the id-range module's.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_string.h"
#include "shared_state_internal.h"

// Turns sequence requests into Oracle SQL, runs it on the caller's connection and maps the outcome
// to SE_ status codes. Creation runs in a fixed order: statement text, DDL, then the grant to
// PUBLIC, so a name that is already taken is never granted again. Reads of the current and next
// value share one query path, and only the current value may fall back to the data dictionary.
// Values travel as 64-bit numbers until a range check narrows them. The naming functions at the
// end produce the owner-qualified names that the other entry points take. Exceptions stop at the
// extern "C" boundary.
int S_sequence_id(uint32_t value, int32_t *id) {
  if (value > uint32_t(INT32_MAX)) return SE_VALUE_TOO_LARGE;
  *id = int32_t(value);
  return SE_SUCCESS;
}

// Counts the ids that remain in a block after its first one, id. With increment 16 and id 100 the
// block is 100 to 115, so 15 remain.
uint32_t S_block_left(int32_t id, int32_t increment) {
  // An increment of 1 gives blocks of a single id, and nothing can follow INT32_MAX, so both leave
  // 0.
  if (increment <= 1 || id >= INT32_MAX) return 0;
  // The block is cut off at INT32_MAX: id 2147483644 with increment 16 leaves 3, not 15. The
  // arithmetic is 64-bit because INT32_MAX minus a negative id would overflow 32 bits.
  return uint32_t(std::min<int64_t>(int64_t(increment) - 1, int64_t(INT32_MAX) - id));
}

namespace {

// A sequence name taken apart. Callers zero it before the split, and an empty owner afterwards
// means the name carried none, which they treat as the current user's schema.
struct S_NameParts {
  SE_WCHAR database[DB_OWNER_NAME_UNITS];
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR sequence[DB_TABLE_NAME_UNITS];
};

void S_split(DB_ConnectionRecord *conn, const SE_WCHAR *name, S_NameParts *parts) {
  DB_table_parse_name(conn, name, parts->database, parts->owner, parts->sequence);
}

// Appends the CREATE SEQUENCE statement to s piece by piece. The first failing append sets rc and
// the later ones are skipped, so the caller gets the first error and must not run the partial
// text.
int S_create_text(DB_ConnectionRecord *conn, DB_SQLstring *s, const SE_WCHAR *name, uint32_t start,
                  int32_t increment, uint32_t maxvalue, int32_t cycle, int32_t cache) {
  char num[32];
  int rc = db_SQLstring_concat(s, "CREATE SEQUENCE ");
  if (rc == 0) rc = db_SQLstring_concatW(s, name);
  if (rc == 0) rc = db_SQLstring_concat(s, " ");
  if (rc == 0) rc = db_SQLstring_eol(s);
  snprintf(num, sizeof num, "INCREMENT BY %d ", increment);
  if (rc == 0) rc = db_SQLstring_concat(s, num);
  if (rc == 0) rc = db_SQLstring_eol(s);
  snprintf(num, sizeof num, "START WITH %u ", start);
  if (rc == 0) rc = db_SQLstring_concat(s, num);
  if (rc == 0) rc = db_SQLstring_eol(s);
  // DBS_NO_MAXVALUE leaves the clause out, so Oracle's own upper limit applies.
  if (maxvalue != DBS_NO_MAXVALUE) {
    snprintf(num, sizeof num, "MAXVALUE %u ", maxvalue);
    if (rc == 0) rc = db_SQLstring_concat(s, num);
    if (rc == 0) rc = db_SQLstring_eol(s);
  }
  if (rc == 0) rc = db_SQLstring_concat(s, cycle ? "CYCLE " : "NOCYCLE ");
  // The cache argument has three meanings: DBS_NOCACHE writes NOCACHE, DBS_NO_CACHE_CLAUSE writes
  // nothing and leaves Oracle's default, and other values are written as the number of ids to
  // cache.
  if (cache == DBS_NOCACHE) {
    if (rc == 0) rc = db_SQLstring_concat(s, "NOCACHE ");
  } else if (cache != DBS_NO_CACHE_CLAUSE) {
    snprintf(num, sizeof num, "CACHE %d ", cache);
    if (rc == 0) rc = db_SQLstring_concat(s, num);
  }
  (void)conn;
  return rc;
}

// PUBLIC may read the sequence: a direct grant by its owner, else through
// a procedure made, run and dropped in the owner's schema.
int S_grant_public(DB_ConnectionRecord *conn, const SE_WCHAR *name) {
  S_NameParts parts{};
  S_split(conn, name, &parts);
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2] = {0};
  DB_instance_get_current_user(conn, user);
  if (parts.owner[0] == 0 || SES_wstrcmp(parts.owner, user) == 0)
    return db_execute_ddlsql(conn, S_sql(conn, "GRANT SELECT ON %U TO PUBLIC", name), 1,
                             DB_EXEC_RESET);
  // An Oracle procedure runs with its owner's rights unless declared otherwise, so the grant
  // inside counts as the owner's. The sequence is unqualified there because it resolves in the
  // owner's schema.
  int rc = db_execute_ddlsql(
      conn,
      S_sql(conn,
            "CREATE PROCEDURE %U.gs2p_%U IS BEGIN /* Korvex plsql */ EXECUTE IMMEDIATE "
            "'GRANT SELECT ON %U TO PUBLIC'; END;",
            parts.owner, parts.sequence, parts.sequence),
      1, DB_EXEC_RESET);
  if (rc != SE_SUCCESS) return rc;
  rc = db_execute_ddlsql(
      conn, S_sql(conn, "BEGIN /* Korvex plsql */ %U.gs2p_%U; END;", parts.owner, parts.sequence),
      1, DB_EXEC_RESET);
  // The drop is tried even when the run failed, so the helper procedure does not stay behind in
  // the owner's schema. The run's error takes precedence over the drop's.
  int dropped =
      db_execute_ddlsql(conn, S_sql(conn, "DROP PROCEDURE %U.gs2p_%U", parts.owner, parts.sequence),
                        1, DB_EXEC_RESET);
  return rc != SE_SUCCESS ? rc : dropped;
}

// A sequence's value as the 32-bit id it hands out: one past them (or
// below 0) is refused (-41), never cut to its low bits.
int S_id_value(int64_t v, uint32_t *value) {
  // Without this test 4294967296 would be narrowed to 0 and look like a valid id.
  if (v < 0 || v > int64_t(UINT32_MAX)) return SE_VALUE_TOO_LARGE;
  *value = static_cast<uint32_t>(v);
  return SE_SUCCESS;
}

// The dictionary's last number of a sequence; 0, -900, -41 or -51.

int S_last_number(DB_ConnectionRecord *conn, const SE_WCHAR *name, uint32_t *value) {
  S_NameParts parts{};
  S_split(conn, name, &parts);
  // The dictionary stores owner names without quotes, so a delimited owner would match no row.
  db_strip_delimiters(parts.owner);
  if (parts.owner[0] == 0) DB_instance_get_current_user(conn, parts.owner);
  int64_t v = 0;
  int rc = S_query_int(conn,
                       u"SELECT last_number FROM   all_sequences WHERE  sequence_owner = :owner "
                       u"AND sequence_name = :sequence",
                       {{":owner", parts.owner}, {":sequence", parts.sequence}}, &v, nullptr,
                       {DB_ORA_NO_DATA, DB_ORA_NULL_FETCHED});
  if (rc == DB_ORA_NO_DATA || rc == DB_ORA_NULL_FETCHED) return SE_SEQUENCE_NOEXIST;
  if (rc == 0) return S_id_value(v, value);
  return S_query_status(rc);
}

// Runs a one-value query on a sequence; fmt must hold exactly one %U, for the name. *value is
// zeroed first and stays 0 on errors found here, so callers must test the status and not the
// value.
int S_value(DB_ConnectionRecord *conn, const char *fmt, const SE_WCHAR *name, uint32_t *value,
            bool fallback) {
  if (!conn || !name || !value) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  *value = 0;
  int64_t v = 0;
  int rc = S_query_int(conn, S_sql(conn, fmt, name), {}, &v, nullptr,
                       {DB_ORA_NO_SEQUENCE, DB_ORA_CURRVAL_UNDEFINED});
  if (rc == 0) return S_id_value(v, value);
  // Oracle defines CURRVAL in a session only after that session has called NEXTVAL. The sequence
  // does exist then, so the dictionary's last_number answers instead; with caching it can lie
  // ahead of the ids really handed out.
  if (rc == DB_ORA_CURRVAL_UNDEFINED && fallback) return S_last_number(conn, name, value);
  if (rc == DB_ORA_NO_SEQUENCE) return SE_SEQUENCE_NOEXIST;
  return S_query_status(rc);
}

}  // namespace

extern "C" int DBS_sequence_create(DB_ConnectionRecord *conn, const SE_WCHAR *name, uint32_t start,
                                   int32_t increment, uint32_t maxvalue, int32_t cycle,
                                   int32_t cache) try {
  if (!conn || !name) return SE_INVALID_POINTER;
  DB_SQLstring *s = nullptr;
  int rc = db_get_SQLstring(conn, &s);
  if (rc != SE_SUCCESS) return rc;
  rc = S_create_text(conn, s, name, start, increment, maxvalue, cycle, cache);
  if (rc == SE_SUCCESS) {
    rc = db_execute_ddlsql(conn, s->text, 0, DB_EXEC_RESET);
    if (rc == SE_TABLE_NOEXIST || rc == DB_ORA_NAME_IN_USE) {
      rc = SE_SEQUENCE_EXISTS;
    } else if (rc != SE_SUCCESS) {
      // The statement is logged before the string is released, since s->text belongs to it.
      SES_print_qelerr(conn->errlog, 0, "SQL: <%U>\n", s->text);
      rc = SE_DB_IO_ERROR;
    }
  }
  db_release_SQLstring(conn, s);
  // If the grant fails its error is returned but the sequence remains, so a second create would
  // report SE_SEQUENCE_EXISTS.
  return rc == SE_SUCCESS ? S_grant_public(conn, name) : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_sequence_delete(DB_ConnectionRecord *conn, const SE_WCHAR *name) try {
  if (!conn || !name) return SE_INVALID_POINTER;
  int rc = db_execute_ddlsql(conn, S_sql(conn, "DROP SEQUENCE %U", name), 0, DB_EXEC_RESET);
  if (rc == SE_SUCCESS) return SE_SUCCESS;
  // A missing sequence is reported as SE_TABLE_NOEXIST, not SE_SEQUENCE_NOEXIST.
  // DBS_sequence_reset and SM_shared_registration_clear test for this code to carry on, so
  // changing it would break them.
  if (rc == DB_ORA_NO_SEQUENCE) return SE_TABLE_NOEXIST;
  if (rc == DB_ORA_INSUFFICIENT_PRIVILEGES) return SE_NO_PERMISSIONS;
  return SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Probes with CURRVAL because, unlike NEXTVAL, it uses up no id.
extern "C" int DBS_sequence_exists(DB_ConnectionRecord *conn, const SE_WCHAR *name) try {
  if (!conn || !name) return SE_INVALID_POINTER;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  int rc = db_sda_prepare_stmt(&sda, S_sql(conn, "SELECT %U.currval FROM dual", name));
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  // The Oracle code is copied out before the statement that holds it is freed.
  int ora = rc == SE_SUCCESS ? 0 : sda.ora_status;
  db_sda_free(&sda);
  // An undefined CURRVAL also proves that the sequence exists. The error is then cleared from the
  // connection, as it was an answer and not a failure; other errors are left in place for the
  // caller.
  if (rc == SE_SUCCESS || ora == DB_ORA_CURRVAL_UNDEFINED) {
    db_clear_qel_error(conn);
    return SE_SUCCESS;
  }
  if (ora == DB_ORA_NO_SEQUENCE) {
    db_clear_qel_error(conn);
    return SE_SEQUENCE_NOEXIST;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_sequence_get_currval(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                        uint32_t *value) try {
  return S_value(conn, "SELECT %U.CURRVAL FROM dual", name, value, true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Each successful query uses up an id, even when the value is then refused as too large. No
// dictionary fallback is allowed, since last_number reserves nothing for the caller.
extern "C" int DBS_sequence_get_nextval(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                        uint32_t *value) try {
  return S_value(conn, "SELECT %U.NEXTVAL FROM dual", name, value, false);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_sequence_get_increment(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                          int32_t *increment) try {
  if (!conn || !name || !increment) return SE_INVALID_POINTER;
  *increment = 0;
  S_NameParts parts{};
  S_split(conn, name, &parts);
  db_strip_delimiters(parts.owner);
  if (parts.owner[0] == 0) DB_instance_get_current_user(conn, parts.owner);
  int64_t v = 0;
  bool is_null = false;
  // Kept prepared on the connection: the id ranges read it for every
  // registration they serve.
  int rc = S_query_int(conn, &conn->sequence_increment_slot,
                       u"SELECT  /* VANU DAD_9 */ increment_by FROM   all_sequences WHERE  "
                       u"sequence_owner = :owner AND sequence_name = :sequence",
                       {{":owner", parts.owner}, {":sequence", parts.sequence}}, &v, &is_null,
                       {DB_ORA_NO_DATA, DB_ORA_NULL_FETCHED});
  if (rc == DB_ORA_NO_DATA || rc == DB_ORA_NULL_FETCHED || (rc == 0 && is_null))
    return SE_SEQUENCE_NOEXIST;
  // Oracle numbers can exceed 32 bits, so an increment out of range is refused and *increment
  // stays 0.
  if (rc == 0 && (v > INT32_MAX || v < INT32_MIN)) return SE_VALUE_TOO_LARGE;
  if (rc == 0) *increment = static_cast<int32_t>(v);
  return S_query_status(rc);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_sequence_set_increment(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                          int32_t increment) try {
  int32_t now = 0;
  int rc = DBS_sequence_get_increment(conn, name, &now);
  // An equal increment skips the ALTER, which as DDL would commit the caller's open transaction in
  // Oracle.
  if (rc == SE_SUCCESS && now == increment) return SE_SUCCESS;
  // Increment 1 also adds NOCACHE. A later change to 16, say, names no cache clause, so the
  // sequence then keeps NOCACHE.
  return db_execute_ddlsql(conn,
                           S_sql(conn, "ALTER SEQUENCE %U INCREMENT BY %d%s", name, increment,
                                 increment == 1 ? " NOCACHE" : ""),
                           1, DB_EXEC_RESET);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Drops and recreates the sequence, so numbering restarts at start; a missing one is simply
// created. Dropping loses the grants, and the create restores only the one to PUBLIC. If the
// create fails, the old sequence is already gone.
extern "C" int DBS_sequence_reset(DB_ConnectionRecord *conn, const SE_WCHAR *name, uint32_t start,
                                  int32_t increment, uint32_t maxvalue, int32_t cycle,
                                  int32_t cache) try {
  int rc = DBS_sequence_delete(conn, name);
  if (rc != SE_SUCCESS && rc != SE_TABLE_NOEXIST) return rc;
  return DBS_sequence_create(conn, name, start, increment, maxvalue, cycle, cache);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Owner GIS and layer 12 give GIS.I12. The buffer out needs room for DB_TABLE_NAME_UNITS * 2
// units.
extern "C" void DBS_layer_make_sequence_name(DB_ConnectionRecord *, const SE_LayerRecord *layer,
                                             SE_WCHAR *out) try {
  SES_wsnprintf(out, DB_TABLE_NAME_UNITS * 2, "%U.I%u", layer->owner,
                static_cast<unsigned>(layer->layer_id));
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// The R prefix keeps registration 12 (GIS.R12) apart from layer 12 of the same owner. The name
// follows from owner and id alone, so a table rename does not affect it.
extern "C" void DBS_registered_table_make_sequence_name(DB_ConnectionRecord *,
                                                        const SE_Registration *registration,
                                                        SE_WCHAR *out) try {
  SES_wsnprintf(out, DB_TABLE_NAME_UNITS * 2, "%U.R%u", registration->owner,
                static_cast<unsigned>(registration->registration_id));
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void DBS_rastercolumn_make_sequence_name(DB_ConnectionRecord *,
                                                    const SE_RasterColumnRecord *column,
                                                    int32_t kind, SE_WCHAR *out, void *,
                                                    void *) try {
  // An unknown kind leaves an empty name, which callers can tell from a real one. Kind 1 with
  // column id 7 gives owner.QEL_RID_7, and kind 2 gives owner.QEL_BID_7.
  out[0] = 0;
  if (kind != 1 && kind != 2) return;
  SES_wsnprintf(out, DB_TABLE_NAME_UNITS * 2, kind == 1 ? "%U.QEL_RID_%u" : "%U.QEL_BID_%u",
                column->owner, static_cast<unsigned>(column->rastercolumn_id));
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}
