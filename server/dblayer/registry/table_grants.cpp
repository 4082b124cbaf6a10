// Privileges on plain tables: the mask a user holds on a table, GRANT and
// REVOKE of the four data privileges (SELECT 2, UPDATE 4, INSERT 8, DELETE
// 16) with the interpretation of their Oracle errors, the privileges one
// grantee was granted, the copy of a table's grants onto a companion table,
// and the per-grantee list of who holds what.
// Not here: the privileges of a layer's tables (layers), the ANY TABLE
// privileges of a session (db_get_access_info_table).
//
// Invariants:
//   1. Tables and grantees reach GRANT and REVOKE only through
//      db_table_quoted_name and db_quote_identifier; privilege words only
//      from the fixed word table or, when copied, as the catalogue gives
//      them and made of letters and blanks alone.
//   2. Catalogue queries bind every name; none is formatted into the text.
//   3. Grants to copy are read whole before the first GRANT runs (DDL ends
//      an open fetch).
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {
// Oracle error numbers with no DB_ORA_ constant here. db_execute_permission_stmt turns 1917 into
// SE_INVALID_USER and 1927 into SE_NOT_GRANTED.
constexpr int kNoGrantee = 1917;
constexpr int kNotGranted = 1927;

// Rows for each array fetch, not a limit on the result: S_read_grants repeats the fetch until the
// data ends.
constexpr int kGrantRows = 100;
constexpr int kGrantedRows = 12;
constexpr int kGranteeUnits = 33;
constexpr int kPrivilegeUnits = 43;
// Room for "YES" and its terminator.
constexpr int kGrantableUnits = 4;

// The privilege words by bit.
struct S_Privilege {
  int32_t bit;
  const char *word;
};
// The null word ends the loops of S_word and S_bit, so new entries go before it.
const S_Privilege kPrivilegeWords[] = {{DB_PRIV_SELECT, "SELECT"},
                                       {DB_PRIV_UPDATE, "UPDATE"},
                                       {DB_PRIV_INSERT, "INSERT"},
                                       {DB_PRIV_DELETE, "DELETE"},
                                       {0, nullptr}};
// The order of the words in a GRANT and in a REVOKE.
const int32_t kGrantOrder[] = {DB_PRIV_UPDATE, DB_PRIV_INSERT, DB_PRIV_DELETE, DB_PRIV_SELECT, 0};
// The final 0 stops S_words. For SELECT and INSERT (mask 2 + 8 = 10) the revoke order gives
// "SELECT, INSERT" and the grant order "INSERT, SELECT".
const int32_t kRevokeOrder[] = {DB_PRIV_SELECT, DB_PRIV_UPDATE, DB_PRIV_INSERT, DB_PRIV_DELETE, 0};

const char *S_word(int32_t bit) {
  for (const S_Privilege *p = kPrivilegeWords; p->word; p++)
    if (p->bit == bit) return p->word;
  return nullptr;
}

// The bit of a privilege word; 0 for any other privilege.
int32_t S_bit(const SE_WCHAR *word) {
  // The match is exact. A privilege outside the table, such as REFERENCES, yields 0, so OR-ing the
  // result into a mask changes nothing.
  for (const S_Privilege *p = kPrivilegeWords; p->word; p++)
    if (SES_wa_strcmp(word, p->word) == 0) return p->bit;
  return 0;
}

// "UPDATE, INSERT" and so on for the bits of mask in order.
std::u16string S_words(int32_t mask, const int32_t *order) {
  // Bits that order does not list are dropped, and a mask without listed bits gives an empty text.
  // The GRANT and REVOKE builders therefore test the mask before they ask for words.
  std::u16string text;
  for (const int32_t *bit = order; *bit; bit++) {
    if (!(mask & *bit)) continue;
    if (!text.empty()) text += u", ";
    text += db_wformat("%s", S_word(*bit));
  }
  return text;
}

// A grantee as a statement names it: PUBLIC as the keyword, any other name
// upper-cased unless in double quotes; -66 for a name that is none.
int S_grantee_text(const SE_WCHAR *grantee, std::u16string *out) {
  // The comparison ignores case, so "public" also becomes the keyword and skips the identifier
  // rules below.
  if (SES_wa_strcasecmp(grantee, "PUBLIC") == 0) return *out = u"PUBLIC", SE_SUCCESS;
  return db_column_quoted_name(grantee, out);
}

// A name the catalogue gave back, as a statement names it: the catalogue
// stores names as they are spelt, so the name is written quoted (a point
// or lower case in it is part of the name); -66 for one no statement can
// name.
int S_stored_grantee_text(const SE_WCHAR *grantee, std::u16string *out) {
  // Exact comparison, unlike S_grantee_text: a catalogue name spelt Public is not the keyword and
  // gets quoted like any other name.
  if (SES_wstrcmp(grantee, u"PUBLIC") == 0) return *out = u"PUBLIC", SE_SUCCESS;
  // A grantee fetched into kGranteeUnits has at most 32 units; two quotes and the terminator bring
  // that to 35, which fits the 36 here.
  SE_WCHAR quoted[kGranteeUnits + 3];
  const std::u16string spelt = u"\"" + std::u16string(grantee) + u"\"";
  if (db_quote_identifier(spelt.c_str(), quoted, sizeof quoted / sizeof quoted[0]) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  *out = quoted;
  return SE_SUCCESS;
}

// Owner (default_owner when none) and table of "[owner.]table" as the
// catalogue stores them, without double quotes; false when it does not parse.
bool S_stored_parts(DB_ConnectionRecord *conn, const SE_WCHAR *name, const SE_WCHAR *default_owner,
                    SE_WCHAR *owner, SE_WCHAR *table) {
  std::u16string o, t;
  if (!db_table_stored_parts(conn, name, &o, &t)) return false;
  // The default owner may arrive in double quotes, for example from the caller's grantor argument,
  // so it is stripped. A parsed owner is already in stored form.
  if (o.empty()) {
    db_wcopy(owner, DB_OWNER_NAME_UNITS, default_owner);
    db_strip_delimiters(owner);
  } else {
    db_wcopy(owner, DB_OWNER_NAME_UNITS, o.c_str());
  }
  db_wcopy(table, DB_TABLE_NAME_UNITS, t.c_str());
  // With no owner in the name and an empty default there is nothing to look up, so this counts as
  // a parse failure.
  return owner[0] != 0;
}

}  // namespace

extern "C" int db_execute_permission_stmt(DB_ConnectionRecord *conn, const SE_WCHAR *sql,
                                          int32_t ignore) try {
  if (!conn || !sql) return SE_INVALID_POINTER;
  int ora = db_execute_ddlsql(conn, sql, 0, DB_EXEC_PLAIN);
  // With ignore set, every failure of the statement is reported as success, negative statuses
  // included, and nothing is recorded in xerr here.
  if (ora == 0 || ignore) return SE_SUCCESS;
  switch (ora) {
    case DB_ORA_NO_TABLE:
      return SE_TABLE_NOEXIST;
    case DB_ORA_INSUFFICIENT_PRIVILEGES:
      return SE_NO_PERMISSIONS;
    // Passed on as the raw Oracle number because its meaning depends on the caller:
    // db_table_grant_access may treat it as success, while db_table_revoke_access reports
    // SE_NOT_GRANTED.
    case DB_ORA_GRANT_TO_SELF:
      return DB_ORA_GRANT_TO_SELF;
    case kNoGrantee:
      return SE_INVALID_USER;
    case kNotGranted:
      return SE_NOT_GRANTED;
    default:
      // Negative values are already status codes of this library; only positive ones are Oracle
      // errors to be recorded in xerr.
      if (ora < 0) return ora;
      conn->xerr.status = SE_DB_IO_ERROR;
      conn->xerr.dbms_error = ora;
      return SE_DB_IO_ERROR;
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

/* ---- Catalogue count and permissions ---------------------------------------- */

namespace {

// Bind record of the catalogue-count slot.
struct S_CatalogCount {
  // Filled by the define when the row is fetched; the two names after it are the bind inputs.
  int32_t count;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR table[DB_TABLE_NAME_UNITS];
};

int S_get_permissions(DB_ConnectionRecord *conn, const SE_WCHAR *user, const SE_WCHAR *table,
                      int32_t *mask) {
  if (!conn || !user || !table || !mask) return SE_INVALID_POINTER;
  *mask = 0;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  db_parse_table_name(conn, table, user, nullptr, owner, name);
  if (!name[0]) return SE_INVALID_PARAM_VALUE;
  // An owner holds every privilege without any grant being recorded, so the catalogue is asked
  // only whether the table exists. Other users go through db_get_access_info_table.
  if (SES_wstrcmp(owner, user) == 0) {
    int32_t count = 0;
    int rc = db_table_all_catalog_count(conn, owner, name, &count);
    if (rc != SE_SUCCESS) return rc;
    if (count < 1) return SE_TABLE_NOEXIST;
    *mask = DB_PRIV_ALL;
    return SE_SUCCESS;
  }
  int rc = db_get_access_info_table(conn, nullptr, table, mask);
  // Holding nothing is an answer, not an error: SE_NO_PERMISSIONS becomes success, and the caller
  // reads the result from the mask.
  return rc == SE_NO_PERMISSIONS ? SE_SUCCESS : rc;
}

}  // namespace

// Counts the catalogue entries for one owner and table through a cursor slot kept on the
// connection. The names are compared as stored: quotes are stripped from the owner only and
// nothing is upper-cased here, so callers pass names already in stored spelling.
extern "C" int db_table_all_catalog_count(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                          const SE_WCHAR *table, int32_t *count) try {
  if (!conn || !owner || !table || !count) return SE_INVALID_POINTER;
  *count = 0;
  DB_ConnectionCursor *slot = &conn->all_catalog_count_slot;
  int rc = db_cache_slot_prepare(
      conn, slot, sizeof(S_CatalogCount),
      u"SELECT count(*) FROM ALL_CATALOG WHERE owner = :owner AND table_name = :table_name", 1, 2);
  if (rc != SE_SUCCESS) return rc;
  // The names and the count live in the slot's own buffer rather than on the stack, because the
  // statement refers to them by address and the slot outlasts this call.
  S_CatalogCount *b = static_cast<S_CatalogCount *>(slot->bind_buffer);
  db_wcopy(b->owner, DB_OWNER_NAME_UNITS, owner);
  db_strip_delimiters(b->owner);
  db_wcopy(b->table, DB_TABLE_NAME_UNITS, table);
  b->count = 0;
  if (db_sda_define_by_pos(&slot->sda, 1, &b->count, 4, SQLT_INT, nullptr, nullptr, nullptr) != 0 ||
      db_bind_wtext(&slot->sda, ":owner", b->owner) != 0 ||
      db_bind_wtext(&slot->sda, ":table_name", b->table) != 0) {
    dberr(conn, db_sda_oci_error(&slot->sda));
    return SE_DB_IO_ERROR;
  }
  rc = db_sda_execute_and_fetch(&slot->sda, 1);
  // count(*) returns a row even when nothing matches, so a missing table normally shows as a count
  // of 0. An end-of-data result is accepted and also read as 0.
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
    if (rc > 0) dberr(conn, db_sda_oci_error(&slot->sda));
    return SE_DB_IO_ERROR;
  }
  *count = rc == SE_SUCCESS ? b->count : 0;
  // The count has already been copied out, so nothing here depends on the slot once the cursor
  // limit has been checked.
  DB_ConnectionCursor *ref = slot;
  db_cache_check_max_cursors(conn, &ref);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_table_get_permissions(DB_ConnectionRecord *conn, const SE_WCHAR *user,
                                        const SE_WCHAR *table, int32_t *mask) try {
  return S_get_permissions(conn, user, table, mask);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Gives the same result as DB_table_get_permissions; both entry points share S_get_permissions, so
// a change there reaches callers of either.
extern "C" int DB_table_get_grantee_permissions(DB_ConnectionRecord *conn, const SE_WCHAR *user,
                                                const SE_WCHAR *table, int32_t *mask) try {
  return S_get_permissions(conn, user, table, mask);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

/* ---- GRANT and REVOKE ----------------------------------------------------------- */

extern "C" int db_table_grant_access(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t mask,
                                     int32_t with_grant, const SE_WCHAR *grantee) try {
  if (!conn || !table || !grantee) return SE_INVALID_POINTER;
  // Without one of the data privileges the word list would be empty and the GRANT malformed, so
  // such a mask succeeds without running a statement.
  if (!(mask & DB_PRIV_ALL)) return SE_SUCCESS;
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  std::u16string to;
  int rc = db_table_quoted_name(conn, table, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = S_grantee_text(grantee, &to)) != SE_SUCCESS) return rc;
  std::u16string sql =
      db_wformat("GRANT %U ON %U to %U", S_words(mask, kGrantOrder).c_str(), quoted, to.c_str());
  if (with_grant) sql += u" WITH GRANT OPTION";
  rc = db_execute_permission_stmt(conn, sql.c_str(), 0);
  // Oracle refuses a grant to oneself. If the grantee is the connected user, the refusal counts as
  // success; otherwise the caller learns that nothing was granted.
  if (rc != DB_ORA_GRANT_TO_SELF) return rc;
  return SES_wstrcasecmp(grantee, conn->user_name) == 0 ? SE_SUCCESS : SE_NOT_GRANTED;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_table_grant_access(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t mask,
                                     int32_t with_grant, const SE_WCHAR *grantee) try {
  // A writer must also be able to read: UPDATE alone (4) becomes UPDATE and SELECT (6).
  // db_table_grant_access grants exactly the mask it gets, so callers who want this rule must come
  // through here.
  if (mask & (DB_PRIV_UPDATE | DB_PRIV_INSERT | DB_PRIV_DELETE)) mask |= DB_PRIV_SELECT;
  return db_table_grant_access(conn, table, mask, with_grant, grantee);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_revoke_access(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                      int32_t mask, const SE_WCHAR *grantee) try {
  if (!conn || !table || !grantee) return SE_INVALID_POINTER;
  if (!(mask & DB_PRIV_ALL)) return SE_SUCCESS;
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  std::u16string from;
  int rc = db_table_quoted_name(conn, table, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = S_grantee_text(grantee, &from)) != SE_SUCCESS) return rc;
  // ALL also withdraws object privileges outside the four, such as REFERENCES, whereas a partial
  // mask withdraws only the words it names.
  std::u16string sql = (mask & DB_PRIV_ALL) == DB_PRIV_ALL
                           ? db_wformat("REVOKE ALL ON %U from %U", quoted, from.c_str())
                           : db_wformat("REVOKE %U ON %U from %U",
                                        S_words(mask, kRevokeOrder).c_str(), quoted, from.c_str());
  rc = db_execute_permission_stmt(conn, sql.c_str(), 0);
  // A privilege that was never granted is already absent, so the revoke has reached its goal and
  // succeeds.
  if (rc == SE_NOT_GRANTED) return SE_SUCCESS;
  return rc == DB_ORA_GRANT_TO_SELF ? SE_NOT_GRANTED : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The counterpart of the widening in DB_table_grant_access: it reads what the grantee holds first,
// so that SELECT is not taken from someone who keeps a write privilege. An error from that lookup
// returns before any REVOKE runs.
extern "C" int DB_table_revoke_access(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                      int32_t mask, const SE_WCHAR *grantee) try {
  if (!conn || !table || !grantee) return SE_INVALID_POINTER;
  if (mask == 0) return SE_SUCCESS;
  // the privileges held on the table named, read as SQL writes it ("Gsq"
  // is not the table GSQ)
  int32_t held = 0;
  int rc = db_table_get_granted_permissions(conn, grantee, table, &held);
  if (rc != SE_SUCCESS) return rc;
  const int32_t writes = DB_PRIV_UPDATE | DB_PRIV_INSERT | DB_PRIV_DELETE;
  // The second test finds write privileges that remain after this revoke. Held SELECT and UPDATE
  // (6) with mask SELECT (2) leaves UPDATE (4), so SELECT is dropped and the mask becomes 0. With
  // mask 6 nothing remains, and both are revoked.
  if ((mask & DB_PRIV_SELECT) && (held & writes & ~mask)) mask &= ~DB_PRIV_SELECT;
  // Reached when SELECT was the only request and a remaining write privilege protects it. The
  // separate status tells the caller that the grantee can still read.
  if (mask == 0) return SE_NOTHING_TO_REVOKE;
  return db_table_revoke_access(conn, table, mask, grantee);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

struct S_GrantedRows {
  SE_WCHAR privilege[kGrantedRows][kPrivilegeUnits];
};

}  // namespace

// Builds the mask from grants recorded under the grantee's own name; what it receives through a
// role or PUBLIC is not included. The owner needs no grants and gets the full mask once the table
// is found in the catalogue.
extern "C" int db_table_get_granted_permissions(DB_ConnectionRecord *conn, const SE_WCHAR *grantee,
                                                const SE_WCHAR *table, int32_t *mask) try {
  if (!conn || !grantee || !table || !mask) return SE_INVALID_POINTER;
  *mask = 0;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  if (!S_stored_parts(conn, table, conn->user_name, owner, name)) return SE_INVALID_PARAM_VALUE;
  if (SES_wstrcmp(grantee, owner) == 0) {
    int32_t count = 0;
    int rc = db_table_all_catalog_count(conn, owner, name, &count);
    if (rc != SE_SUCCESS) return rc;
    if (count < 1) return SE_TABLE_NOEXIST;
    *mask = DB_PRIV_ALL;
    return SE_SUCCESS;
  }
  SE_WCHAR who[kGranteeUnits];
  db_wcopy(who, kGranteeUnits, grantee);
  // A quoted name keeps its case and loses its quotes, while a plain one is folded as Oracle
  // stores it: "Gis" in quotes is looked up as Gis, but gis without them as GIS.
  if (who[0] == u'"')
    db_strip_delimiters(who);
  else
    UPPERCASE(conn, who, kGranteeUnits);
  S_GrantedRows rows{};
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 3;
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(&sda,
                               u"SELECT DISTINCT PRIVILEGE FROM ALL_TAB_PRIVS_MADE WHERE GRANTEE = "
                               u":grantee AND OWNER = :owner AND TABLE_NAME = :table_name");
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  // The chain stops at the first failing call and reduces its result to 0 or 1. The 1 only marks
  // failure; the actual Oracle error is taken from the SDA below.
  rc = db_bind_wtext(&sda, ":grantee", who) || db_bind_wtext(&sda, ":owner", owner) ||
       db_bind_wtext(&sda, ":table_name", name) ||
       db_sda_define_array_by_pos(&sda, 1, rows.privilege, sizeof rows.privilege[0], SQLT_STR,
                                  nullptr, nullptr, sizeof rows.privilege[0], nullptr);
  if (rc == 0) rc = db_sda_execute_and_fetch(&sda, kGrantedRows);
  // Asking for 12 rows when fewer exist ends in DB_ORA_NO_DATA although the rows were delivered,
  // so that code counts as success and rows_processed tells how many to read.
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
    if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  for (int i = 0; i < sda.rows_processed && i < kGrantedRows; i++)
    *mask |= S_bit(rows.privilege[i]);
  db_sda_free(&sda);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

/* ---- Reading grants: duplication and the grant list --------------------------- */

namespace {

// One grant row: grantee, privilege, whether it may be passed on.
struct S_Grant {
  std::u16string grantee, privilege;
  bool grantable;
};

// One array per selected column, each filled by an array fetch of up to 100 rows. At about 16 KB
// it is allocated on the heap by S_read_grants.
struct S_GrantArrays {
  SE_WCHAR grantee[kGrantRows][kGranteeUnits];
  SE_WCHAR privilege[kGrantRows][kPrivilegeUnits];
  SE_WCHAR grantable[kGrantRows][kGrantableUnits];
  sb2 grantable_ind[kGrantRows];
};

// Runs a query of grantee, privilege and grantable with up to two text
// binds (":b1", ":b2"; null: none) and reads every row. 0, a failed
// prepare's status, -51 with the Oracle error recorded, -12.
int S_read_grants(DB_ConnectionRecord *conn, const SE_WCHAR *sql, SE_WCHAR *b1, SE_WCHAR *b2,
                  std::vector<S_Grant> *out) {
  auto rows = std::make_unique<S_GrantArrays>();
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  // The bind count comes from the non-null arguments, so the SQL text must contain exactly the
  // matching placeholders.
  sda.nbind_cols = (b1 ? 1 : 0) + (b2 ? 1 : 0);
  sda.ndfn_cols = 3;
  int rc = db_sda_prepare_stmt(&sda, sql);
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  rc = (b1 && db_bind_wtext(&sda, ":b1", b1)) || (b2 && db_bind_wtext(&sda, ":b2", b2)) ||
       db_sda_define_array_by_pos(&sda, 1, rows->grantee, sizeof rows->grantee[0], SQLT_STR,
                                  nullptr, nullptr, sizeof rows->grantee[0], nullptr) ||
       db_sda_define_array_by_pos(&sda, 2, rows->privilege, sizeof rows->privilege[0], SQLT_STR,
                                  nullptr, nullptr, sizeof rows->privilege[0], nullptr) ||
       db_sda_define_array_by_pos(&sda, 3, rows->grantable, sizeof rows->grantable[0], SQLT_STR,
                                  rows->grantable_ind, nullptr, sizeof rows->grantable[0], nullptr);
  if (rc != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  // Executes without fetching (0 rows), so that every row arrives through the loop below.
  rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  int seen = 0;
  while (rc == SE_SUCCESS) {
    // rows_processed is a running total while the arrays are refilled from index 0. With 250
    // grants the totals are 100, 200 and 250, so the passes copy 100, 100 and 50 rows. The last
    // one returns DB_ORA_NO_DATA, and its rows are still copied before the loop ends.
    rc = db_sda_fetch(&sda, kGrantRows);
    if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) break;
    for (int i = 0; i < sda.rows_processed - seen; i++)
      out->push_back(
          {rows->grantee[i], rows->privilege[i],
           rows->grantable_ind[i] != -1 && SES_wa_strcasecmp(rows->grantable[i], "YES") == 0});
    seen = sda.rows_processed;
  }
  if (rc > 0 && rc != DB_ORA_NO_DATA) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  if (rc == DB_ORA_NO_DATA) return SE_SUCCESS;
  // The loop ends only on a code other than success, so what arrives here is a failure. Rows read
  // before it stay in out, and callers must not use them.
  return rc < 0 ? rc : SE_DB_IO_ERROR;
}

// A privilege copied from the catalogue: capital letters and blanks only.
bool S_is_privilege_word(const std::u16string &word) {
  // These words go into the GRANT text unquoted, so anything else is refused. ON COMMIT REFRESH
  // passes; an empty word or one with a comma or quote does not.
  if (word.empty()) return false;
  for (char16_t ch : word)
    if (!(ch == u' ' || (ch >= u'A' && ch <= u'Z'))) return false;
  return true;
}

bool S_has(const std::vector<std::u16string> &list, const char16_t *word) {
  for (const std::u16string &item : list)
    if (item == word) return true;
  return false;
}

std::u16string S_join(const std::vector<std::u16string> &list) {
  std::u16string text;
  for (const std::u16string &item : list) text += (text.empty() ? u"" : u",") + item;
  return text;
}

// The two GRANTs of one grantee on target: what it holds WITH GRANT
// OPTION, then the rest (UPDATE widened to INSERT and DELETE on request).
int S_flush_grantee(DB_ConnectionRecord *conn, const SE_WCHAR *target, const std::u16string &who,
                    const std::vector<std::u16string> &grantable, std::vector<std::u16string> plain,
                    int32_t widen_update) {
  std::u16string grantee;
  int rc = S_stored_grantee_text(who.c_str(), &grantee);
  if (rc != SE_SUCCESS) return rc;
  // Grantable privileges need their own statement because WITH GRANT OPTION applies to the whole
  // privilege list. DDL commits itself, so this GRANT stays in place even if the second one fails.
  if (!grantable.empty() &&
      db_execute_ddlsql(conn,
                        db_wformat("GRANT %U ON %U TO %U WITH GRANT OPTION",
                                   S_join(grantable).c_str(), target, grantee.c_str())
                            .c_str(),
                        0, DB_EXEC_RESET) != 0)
    return SE_DB_IO_ERROR;
  if (plain.empty()) return SE_SUCCESS;
  // Only UPDATE held without the grant option triggers the widening. SELECT,UPDATE becomes
  // SELECT,UPDATE,INSERT,DELETE; the S_has tests keep a word from appearing twice. plain is a
  // copy, so the caller's list is unchanged.
  if (widen_update && S_has(plain, u"UPDATE")) {
    if (!S_has(plain, u"INSERT")) plain.push_back(u"INSERT");
    if (!S_has(plain, u"DELETE")) plain.push_back(u"DELETE");
  }
  std::u16string sql =
      db_wformat("GRANT %U ON %U TO %U", S_join(plain).c_str(), target, grantee.c_str());
  return db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_RESET) == 0 ? SE_SUCCESS : SE_DB_IO_ERROR;
}

// Copies the grants read by sql (binds b1, b2) onto target, grantee by
// grantee.
int S_copy_grants(DB_ConnectionRecord *conn, const SE_WCHAR *sql, SE_WCHAR *b1, SE_WCHAR *b2,
                  const SE_WCHAR *target, int32_t widen_update) {
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  int rc = db_table_quoted_name(conn, target, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  std::vector<S_Grant> grants;
  if ((rc = S_read_grants(conn, sql, b1, b2, &grants)) != SE_SUCCESS) return rc;
  std::u16string current;
  std::vector<std::u16string> grantable, plain;
  // Runs one step past the end so that the last grantee is flushed too. For rows A, A, B, step 0
  // starts A, step 2 flushes A and starts B, and step 3 flushes B and stops. This relies on the
  // query's ORDER BY grantee; unsorted rows would split a grantee over several GRANTs.
  for (size_t i = 0; i <= grants.size(); i++) {
    if (i == grants.size() || grants[i].grantee != current) {
      if (!current.empty() && (rc = S_flush_grantee(conn, quoted, current, grantable, plain,
                                                    widen_update)) != SE_SUCCESS)
        return rc;
      if (i == grants.size()) break;
      current = grants[i].grantee;
      grantable.clear();
      plain.clear();
    }
    // A skipped privilege does not stop the copy: the grantee still receives the rest, and no
    // GRANT runs if both lists stay empty.
    if (!S_is_privilege_word(grants[i].privilege)) continue;
    (grants[i].grantable ? grantable : plain).push_back(grants[i].privilege);
  }
  return SE_SUCCESS;
}

}  // namespace

extern "C" int db_table_duplicate_grants(DB_ConnectionRecord *conn, const SE_WCHAR *source,
                                         const SE_WCHAR *target, int32_t widen_update) try {
  if (!conn || !source || !target) return SE_INVALID_POINTER;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], table[DB_TABLE_NAME_UNITS];
  if (!S_stored_parts(conn, source, conn->user_name, owner, table)) return SE_INVALID_PARAM_VALUE;
  // The view covers objects owned by the connected user, so only the table name is bound and the
  // owner part of source merely has to parse.
  return S_copy_grants(conn,
                       u"SELECT DISTINCT grantee,privilege,grantable FROM user_tab_privs_made "
                       u"WHERE table_name = :b1 ORDER BY grantee",
                       table, nullptr, target, widen_update);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_duplicate_grants_by_schema(DB_ConnectionRecord *conn,
                                                   const SE_WCHAR *grantor, const SE_WCHAR *source,
                                                   const SE_WCHAR *target,
                                                   int32_t widen_update) try {
  if (!conn || !grantor || !source || !target) return SE_INVALID_POINTER;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], table[DB_TABLE_NAME_UNITS];
  if (!S_stored_parts(conn, source, grantor, owner, table)) return SE_INVALID_PARAM_VALUE;
  SE_WCHAR who[DB_OWNER_NAME_UNITS];
  db_wcopy(who, DB_OWNER_NAME_UNITS, grantor);
  if (who[0] == u'"')
    db_strip_delimiters(who);
  else
    UPPERCASE(conn, who, DB_OWNER_NAME_UNITS);
  // Selects by grantor: grants on the table made by another user are not copied. DISTINCT still
  // returns a privilege twice if it exists both with and without the grant option.
  return S_copy_grants(conn,
                       u"SELECT DISTINCT grantee,privilege,grantable FROM all_tab_privs WHERE "
                       u"grantor = :b1 and table_name = :b2 ORDER BY grantee",
                       who, table, target, widen_update);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_table_duplicate_privileges(DB_ConnectionRecord *conn, const SE_WCHAR *grantor,
                                             const SE_WCHAR *source, int32_t count,
                                             const SE_WCHAR *const *targets) try {
  // Targets are handled in order and the first failure ends the loop, leaving the grants of
  // earlier targets in place. A count of 0 succeeds without looking at the other arguments.
  for (int32_t i = 0; i < count; i++) {
    int rc = db_table_duplicate_grants_by_schema(conn, grantor, source, targets[i], 0);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Adds one grant row to the list: a new record for a new grantee.
int S_add_grant_to_list(const SE_WCHAR *grantee, const SE_WCHAR *privilege, bool grantable,
                        SE_GrantInfo **list, int32_t *count) {
  // Compares with the last record only, so rows must arrive grouped by grantee; a grantee that
  // came back later would get a second record.
  if (*count == 0 || SES_wstrcmp((*list)[*count - 1].grantee, grantee) != 0) {
    void *grown = realloc(*list, (static_cast<size_t>(*count) + 1) * sizeof(SE_GrantInfo));
    // A failed realloc leaves the old block valid and *list still pointing to it, so the caller
    // can free it.
    if (!grown) return SE_OUT_OF_MEMORY;
    *list = static_cast<SE_GrantInfo *>(grown);
    SE_GrantInfo *r = &(*list)[(*count)++];
    memset(r, 0, sizeof *r);
    db_wcopy(r->grantee, DB_GRANTEE_UNITS, grantee);
  }
  // Grantable and plain privileges go into separate masks. A privilege outside the four adds no
  // bit, so a grantee holding only such privileges is listed with both masks 0.
  SE_GrantInfo *last = &(*list)[*count - 1];
  (grantable ? last->grantable_privileges : last->privileges) |= S_bit(privilege);
  return SE_SUCCESS;
}

}  // namespace

// Folds the grants of one grantor on a table into one record per grantee. On success the caller
// owns the list, which comes from realloc and is released with free; it is null with count 0 when
// there are no grants.
extern "C" int DB_table_get_grantinfo_list(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                           const SE_WCHAR *table, SE_GrantInfo **list,
                                           int32_t *count) try {
  if (!conn || !owner || !table || !list || !count) return SE_INVALID_POINTER;
  *list = nullptr;
  *count = 0;
  SE_WCHAR who[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  db_wcopy(who, DB_OWNER_NAME_UNITS, owner);
  db_wcopy(name, DB_TABLE_NAME_UNITS, table);
  UPPERCASE(conn, who, DB_OWNER_NAME_UNITS);
  UPPERCASE(conn, name, DB_TABLE_NAME_UNITS);
  std::vector<S_Grant> grants;
  int rc = S_read_grants(conn,
                         u"SELECT DISTINCT grantee,privilege,grantable FROM all_tab_privs WHERE "
                         u"grantor = :b1 and table_name = :b2 ORDER BY grantee",
                         who, name, &grants);
  if (rc != SE_SUCCESS) return rc < 0 && rc != SE_OUT_OF_MEMORY ? SE_DB_IO_ERROR : rc;
  // No rows can mean a table without grants or no table at all. The existence check decides which
  // status the caller sees, with the list left empty either way.
  if (grants.empty()) {
    std::u16string qualified;
    if (db_quote_table_name(who, name, &qualified) != SE_SUCCESS) return SE_TABLE_NOEXIST;
    return db_table_exists(conn, "*", qualified.c_str());
  }
  // Names that need quotes are stored with them, so a caller can reuse them in a statement. Equal
  // names are quoted alike, so the grouping in S_add_grant_to_list still holds.
  for (const S_Grant &g : grants) {
    std::u16string grantee = db_username_needs_quotes(g.grantee.c_str())
                                 ? db_wformat("\"%U\"", g.grantee.c_str())
                                 : g.grantee;
    rc = S_add_grant_to_list(grantee.c_str(), g.privilege.c_str(), g.grantable, list, count);
    if (rc != SE_SUCCESS) {
      // The caller gets either the complete list or none, so the records built so far are released
      // and both outputs reset.
      free(*list);
      *list = nullptr;
      *count = 0;
      return rc;
    }
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
