/* system_table_ddl.h -- what the creators of the repository's system tables
 * share inside the instance subsystem (C++ only): the fixed storage
 * clauses, the choice between a configured and a fixed clause, the grant
 * to the master schema, and single statements with one bound value.
 */
#ifndef SYSTEM_TABLE_DDL_H
#define SYSTEM_TABLE_DDL_H

#include <string>

#include "db_dbtune.h"
#include "instance_internal.h"

/* The fixed clauses used when no storage configuration applies. */
extern const SE_WCHAR kSysClauseT1[]; /* table, most system tables */
extern const SE_WCHAR kSysClauseI1[]; /* key index, most system tables */
extern const SE_WCHAR kSysClauseT2[];
extern const SE_WCHAR kSysClauseI2[];
extern const SE_WCHAR kSysClauseT3[];
extern const SE_WCHAR kSysClauseI3[];
extern const SE_WCHAR kSysClauseM[];
extern const SE_WCHAR kSysClauseL1[];
extern const SE_WCHAR kSysClauseL2[];
extern const SE_WCHAR kSysClauseL3[];
extern const SE_WCHAR kSysClauseN1[];
extern const SE_WCHAR kSysClauseN2[];
extern const SE_WCHAR kSysClauseS1[];

/* A table layout or index statement (ASCII) with every "%I" replaced by
 * the index clause. */
std::u16string db_sys_with_index_clause(const char *text, const SE_WCHAR *index_clause);

/* For a schema owner other than QEL: SELECT, INSERT, UPDATE and DELETE on
 * "<owner>.<table>" to QEL, without grant option. 0 or the grant's status. */
int db_grant_to_master(DB_ConnectionRecord *conn, const SE_WCHAR *table);

/* Runs one statement whose placeholders are all named ":name" (values
 * bound as text, null for none) in plain mode. 0 or the host status of the
 * execution table (the Oracle error recorded). */
int db_bound_ddl(DB_ConnectionRecord *conn, const std::u16string &sql, const SE_WCHAR *value);

/* Gives every state its lineage_name (the smallest lineage holding it)
 * once STATE_LINEAGES is filled, and STATES its unique constraint. 0 or
 * the first failing statement's status. */
int S_upgrade_states_table(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);

#endif /* SYSTEM_TABLE_DDL_H */
