/* access_internal.h -- helpers shared by the modules of the access
 * foundation and not called from outside it (C++ only).
 */
#ifndef ACCESS_INTERNAL_H
#define ACCESS_INTERNAL_H

#include <string>

#include "db_access.h"
#include "db_ora_errors.h"
#include "qel_log.h"
#include "qel_status.h"

/* Normalises the return of an OCI call made with the descriptor's error
 * handle (S_get_error_code) or the connection's (S_get_session_error_code)
 * into an Oracle error number, kept in sda->ora_status: 99, DB_ORA_NO_DATA, -3123,
 * -2, or the number read from the handle (24345 becomes 1406). */
int S_get_error_code(DB_SDA_DEF *sda, sword oci_status);
int S_get_session_error_code(DB_SDA_DEF *sda, sword oci_status);

/* Frees a session record's session, server, service context, error and
 * environment handles, in that order, and clears the fields. */
void S_free_handles(DB_OCI_SESSION_Record *rec);

/* OCIBreak and OCIReset on the primary session; failures logged. */
void S_oci_break_and_reset(DB_ConnectionRecord *conn);

/* True when sda is an initialised descriptor ("SdA" marker). */
bool db_sda_is_initialised(const DB_SDA_DEF *sda);

/* A copy of an SQL text fit for a log or a trace table: the secret after
 * IDENTIFIED BY (and after REPLACE in the same clause) is masked. */
std::u16string db_sql_text_for_log(const SE_WCHAR *sql);

/* UTF-8 bytes of `units` UTF-16 units (a pair 4, a lone surrogate 3): the
 * measure of Oracle's 30-byte identifier limit. */
size_t db_utf8_length(const SE_WCHAR *text, size_t units);

/* True when an owner and a table name (either may be null) are within the
 * host's limits (DB_OWNER_NAME_UNITS, DB_TABLE_NAME_UNITS, terminator
 * included): what a name maker checks before it formats. */
bool db_name_parts_fit(const SE_WCHAR *owner, const SE_WCHAR *table);

/* The proxy record whose connection id is qel_id, or null. */
DB_OCI_SESSION_Record *S_proxy_find_by_id(DB_ConnectionRecord *conn, int32_t qel_id);

#endif /* ACCESS_INTERNAL_H */
