// What the creators of the system tables share: the fixed storage clauses,
// the rule that picks a configured clause over a fixed one, the grant of a
// system table to the master schema QEL, and one-shot statements with a
// bound value. The creators themselves live with their tables.
#include "system_table_ddl.h"

#include "qel_string.h"

// Supplies the text pieces and small statement runners from which system tables are built. A
// creator picks a clause with db_sys_tab_clause, puts the index clause into its layout text, runs
// the result, and then grants the table to QEL. The clauses begin with a space so that they can be
// appended directly to a statement.
const SE_WCHAR kSysClauseT1[] =
    u" PCTFREE 5 PCTUSED 90 INITRANS 1 STORAGE (FREELISTS 4 INITIAL 40K NEXT 40K MINEXTENTS 1 "
    u"MAXEXTENTS 200 PCTINCREASE 0)";
// Has no PCTUSED, unlike the table clause above, because Oracle does not accept it for an index.
const SE_WCHAR kSysClauseI1[] =
    u" PCTFREE 5 INITRANS 2 STORAGE (FREELISTS 4 INITIAL 40K NEXT 40K MINEXTENTS 1 MAXEXTENTS 200 "
    u"PCTINCREASE 0) ";
const SE_WCHAR kSysClauseT2[] =
    u" INITRANS 4 STORAGE (FREELISTS 4 INITIAL 256K NEXT 128K MINEXTENTS 1 MAXEXTENTS 200)";
const SE_WCHAR kSysClauseI2[] =
    u" INITRANS 4 STORAGE (FREELISTS 4 INITIAL 128K NEXT 128K MINEXTENTS 1 MAXEXTENTS 200)";
const SE_WCHAR kSysClauseT3[] =
    u" INITRANS 4 STORAGE (FREELISTS 4 INITIAL 1M NEXT 128K MINEXTENTS 1 MAXEXTENTS 200)";
const SE_WCHAR kSysClauseI3[] =
    u" INITRANS 5 STORAGE (FREELISTS 4 INITIAL 128K NEXT 128K MINEXTENTS 1 MAXEXTENTS 200)";
const SE_WCHAR kSysClauseM[] =
    u" INITRANS 4 STORAGE (FREELISTS 4 INITIAL 2M NEXT 1M MINEXTENTS 1 MAXEXTENTS 200)";
const SE_WCHAR kSysClauseL1[] =
    u" PCTFREE 5 INITRANS 4 STORAGE (FREELISTS 4 INITIAL 7M NEXT 1M MINEXTENTS 1 MAXEXTENTS 200)";
const SE_WCHAR kSysClauseL2[] =
    u" PCTFREE 10 INITRANS 4 STORAGE (FREELISTS 4 INITIAL 5M NEXT 1M MINEXTENTS 1 MAXEXTENTS 200)";
const SE_WCHAR kSysClauseL3[] =
    u" PCTFREE 5 INITRANS 4 STORAGE (FREELISTS 4 INITIAL 10M NEXT 4M MINEXTENTS 1 MAXEXTENTS 200)";
// Without a STORAGE part the extent sizes come from the tablespace. PCTFREE 0 reserves no room in
// a block for rows that grow later.
const SE_WCHAR kSysClauseN1[] = u" PCTFREE 0 INITRANS 4";
const SE_WCHAR kSysClauseN2[] = u" PCTFREE 0 INITRANS 4 NOLOGGING";
const SE_WCHAR kSysClauseS1[] =
    u" PCTFREE 5 INITRANS 4 STORAGE (FREELISTS 4 INITIAL 40K NEXT 40K MINEXTENTS 1 MAXEXTENTS 200 "
    u"PCTINCREASE 0)";

// An empty configured clause counts as not set and gives the fixed one. The result is borrowed
// from config or from the caller, not copied.
const SE_WCHAR *db_sys_tab_clause(const SYS_TAB_CONFIG *config, int member, const SE_WCHAR *fixed) {
  if (!config || config->format < 100 || member < 0 || member >= SYS_TAB_CLAUSE_COUNT) return fixed;
  return config->clause[member][0] ? config->clause[member] : fixed;
}

std::u16string db_sys_with_index_clause(const char *text, const SE_WCHAR *index_clause) {
  std::u16string out;
  for (const char *p = text; *p; p++) {
    if (p[0] == '%' && p[1] == 'I') {
      out += index_clause;
      p++;
    } else {
      // Going through unsigned char keeps a byte above 127 from being sign-extended: 0xE9 becomes
      // 0x00E9, not 0xFFE9. A '%' not followed by 'I' is copied as it stands.
      out += static_cast<char16_t>(static_cast<unsigned char>(*p));
    }
  }
  return out;
}

int db_grant_to_master(DB_ConnectionRecord *conn, const SE_WCHAR *table) {
  // The owner already has all rights on its own tables, and Oracle rejects a grant to oneself.
  if (SES_wstrcasecmp(conn->schema_owner, u"QEL") == 0) return SE_SUCCESS;
  std::u16string sql =
      db_wformat("GRANT SELECT, INSERT, UPDATE, DELETE ON %U.%U TO QEL", conn->schema_owner, table);
  return db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_PLAIN);
}

int db_bound_ddl(DB_ConnectionRecord *conn, const std::u16string &sql, const SE_WCHAR *value) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  // One bind is enough however often ":name" occurs, because binding by name covers each
  // occurrence in an SQL statement.
  sda.nbind_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  // A null value is bound as NULL through the indicator, with an empty string as a valid address.
  // Otherwise the length counts the terminator: "ABC" gives (3 + 1) * 2 = 8 bytes.
  sb2 indicator = value ? 0 : -1;
  if (rc == SE_SUCCESS)
    rc = db_sda_bind_by_name(&sda, ":name", const_cast<SE_WCHAR *>(value ? value : u""),
                             static_cast<sb4>(((value ? SES_wstrlen(value) : 0) + 1) * 2), SQLT_STR,
                             &indicator, nullptr);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  // A positive status is an Oracle error and is recorded while sda still exists; other statuses
  // pass through unchanged.
  if (rc > 0) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  conn->ddl_rows_processed = static_cast<int32_t>(sda.rows_processed);
  db_sda_free(&sda);
  return rc;
}
