/* registry_internal.h -- helpers shared by the modules of the table
 * registry and not called from outside it (C++ only): the outcome binds of
 * a repository package call and their mapping to a host status.
 */
#ifndef REGISTRY_INTERNAL_H
#define REGISTRY_INTERNAL_H

#include "db_access.h"

/* The ":sql_code" and ":error_string" outputs of a repository package
 * block, zeroed by db_package_outcome_bind. */
struct DB_PackageOutcome {
  int32_t sql_code;
  SE_WCHAR error_string[512];
  ub2 error_length;
};

/* Zeroes the outcome and binds both outputs; 0 or the bind's status. */
int db_package_outcome_bind(DB_SDA_DEF *sda, DB_PackageOutcome *out);

/* The status of a block that ran cleanly: 0 for :sql_code 0, else the
 * package mapping with "Error executing stored procedure <procedure>" and
 * the error string as second text in the connection's extended error. */
int db_package_outcome_status(DB_ConnectionRecord *conn, DB_PackageOutcome *out,
                              const char *procedure);

/* A block of the repository form around call_text (its "%U" is the schema
 * owner): prepared, executed once with the outcome bound, freed. -51 with
 * the Oracle error for a failing bind or execute; the outcome's status. */
int db_package_run(DB_ConnectionRecord *conn, const SE_WCHAR *block, const char *procedure,
                   int (*bind)(DB_SDA_DEF *sda, void *context), void *context);

#endif /* REGISTRY_INTERNAL_H */
