/* db_dbms.h -- what the host and the library ask about the DBMS: its name,
 * SQL function names, reserved words, qualification rules, identifier
 * rules and case conversion, and the database release index.
 */
#ifndef DB_DBMS_H
#define DB_DBMS_H

#include <stdint.h>

#include "db_connection.h"
#include "qel_types.h"

#define DB_FUNCTION_NAME_COUNT 66
#define DB_RESERVED_WORD_COUNT 115
#define DB_DBMS_NAME_BYTES 64 /* each name of the two lists, in bytes */
#define DB_DBMS_PROPERTIES 0x77006F
#define DB_QUALIFY_RULES 53
#define DB_INVALID_IDENTIFIER (-322)
/* Release indexes: 13 is Oracle 10.1, 15 is 11.1. */
#define DB_RELEASE_COUNT 17

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Names and properties (0 unless said) --------------------------------- */

/* "Oracle" into the 8-bit buffer. */
int DB_dbms_get_name(char *out);
/* *count := 66 and *names := 66 allocated 64-byte UTF-16 names indexed by
 * the host's function id (the caller frees each and the array). -66 for a
 * null names place (the count is still set); -12 (count 0, nothing kept). */
int DB_dbms_get_function_name(int32_t *count, SE_WCHAR ***names);
/* The same for the 115 reserved words; -66 when either place is null. */
int DB_dbms_get_reserved_keyword_list(int32_t *count, SE_WCHAR ***words);
/* *rules := 53, separators " .."; -66 for a null argument. */
int DB_dbms_get_qualify_rules(int32_t *rules, SE_WCHAR *separators);
/* "NLS_LANG" into the 8-bit buffer. */
int DB_dbms_get_nlsenv(char *out);
int DB_dbms_is_case_sensitive(DB_ConnectionRecord *conn);
int32_t DB_dbms_get_properties(void);
int DB_connection_get_properties(DB_ConnectionRecord *conn, int32_t *properties);
/* Compares two identifiers as this DBMS does (ignoring case). */
int db_compare_wnames(DB_ConnectionRecord *conn, const SE_WCHAR *a, const SE_WCHAR *b);
/* 1 when the upper-case form of the name is one of the reserved words. */
int db_dbms_is_reserved_word(const SE_WCHAR *name);

/* Case conversion in place over at most max units (<= 0: the whole text)
 * under the connection's case_locale; returns the text. */
SE_WCHAR *UPPERCASE(DB_ConnectionRecord *conn, SE_WCHAR *text, int32_t max);
SE_WCHAR *LOWERCASE(DB_ConnectionRecord *conn, SE_WCHAR *text, int32_t max);

/* ---- Checks ------------------------------------------------------------------ */

/* 0 when the name is a valid identifier (or null or empty), -322 when not:
 * also for more than three dot-separated parts, an empty part, or a part
 * over Oracle's 30 bytes (UTF-8). */
int DB_check_identifier(DB_ConnectionRecord *conn, const SE_WCHAR *name);
/* The release index (1 to 17) whose version text starts the given one; 0
 * when none does. */
int32_t db_dbms_release_index(const SE_WCHAR *version);
/* Reads the database version (dbms_utility.db_version) into *release. 0, or
 * -51 (Oracle failure in the connection's xerr, or an unknown version,
 * logged). */
int db_get_dbms_release(DB_ConnectionRecord *conn, int32_t *release);

#ifdef __cplusplus
}
#endif

#endif /* DB_DBMS_H */
