/* db_values.h -- Oracle value formats and bind arrays: the 7-byte DATE, the
 * 11-byte TIMESTAMP and VARNUM conversions, integer bind arrays with their
 * ":s<n>" placeholder names, the IN-list rewrites and the LOB bind records.
 *
 * DATE bytes: century + 100, year in century + 100, month, day, hour + 1,
 * minute + 1, second + 1. TIMESTAMP: a DATE and the nanoseconds as a
 * big-endian 32-bit integer. VARNUM: a length byte, the exponent byte and
 * base-100 digits (negative values end with byte 102).
 */
#ifndef DB_VALUES_H
#define DB_VALUES_H

#include <stdint.h>
#include <time.h>

#include "db_connection.h"
#include "db_lob.h"
#include "db_stream.h"
#include "qel_types.h"

#define DB_DATE_BYTES 7
#define DB_TIMESTAMP_BYTES 11
#define DB_VARNUM_BYTES 22    /* room for any VARNUM; 64-bit values need 12 */
#define DB_BIND_NAME_BYTES 10 /* one ":s<n>" name */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Dates and numbers ----------------------------------------------------- */

/* DATE to struct tm (zeroed first; tm_wday and tm_yday computed, tm_isdst
 * -1) and back. */
void db_dbms_to_qel_date(const unsigned char *date, struct tm *out);
void db_qel_date_to_dbms(const struct tm *tm, unsigned char *date);
/* OLE date to TIMESTAMP (milliseconds in the fraction). 0, or the host's
 * status for a date it cannot split (the TIMESTAMP is then zeroed). */
int db_OleDate_to_dbms_timestamp(double ole_date, unsigned char *timestamp);
/* 64-bit integer to VARNUM (at most 12 bytes written); always 1. */
int db_int64_to_varnumber(int64_t value, unsigned char *varnum);
/* The integer part of a VARNUM, truncated toward zero: 1 with *out set, or
 * 0 with *out 0 when it does not fit 64 bits or the VARNUM is malformed. */
int db_varnumber_to_int64(const unsigned char *varnum, int64_t *out);

/* ---- Integer bind arrays --------------------------------------------------- */

/* One value per comma-separated item of list (atoll / atoi of each item)
 * and one ":s<n>" name per value, numbered from 1. 0, -1 for a null list,
 * -12 (nothing kept). Free with the matching free function. */
int db_gen_int64_bind_array(const char *list, int32_t *count, int64_t **values, char ***names);
void db_free_int64_bind_array(int64_t *values, char **names, int32_t count);
int db_gen_integer_bind_array(const char *list, int32_t *count, int32_t **values, char ***names);
/* Frees *values (and clears it), each name and the name array. */
void db_free_integer_bind_array(int32_t **values, char **names, int32_t count);

/* Rewrites "<column> IN (<numbers>)" of a where clause into ":s1,:s2,..."
 * placeholders. With no such list: 0, *count 0, nothing allocated, *where_out
 * null. Otherwise the values, names and the new clause (malloc'd) go to the
 * caller, who frees them (db_free_integer_bind_array, free). 0 or -12. */
int db_gen_bind_string(const SE_WCHAR *where, const SE_WCHAR *column, int32_t *count,
                       int32_t **values, char ***names, SE_WCHAR **where_out);
/* The same list rewritten as a subquery over the collection bind ":numtab"
 * of type <schema owner>.QELNumTab; binding the values is the caller's. 0,
 * -12, or -66 when the schema owner is not a usable identifier. */
int db_gen_multiset_bind_string(DB_StreamRecord *stream, const SE_WCHAR *where,
                                const SE_WCHAR *column, int32_t *count, int32_t **values,
                                char ***names, SE_WCHAR **where_out);

/* ---- LOB bind records ------------------------------------------------------- */

/* Clears the record (position -1) and initialises its two descriptors. */
void db_LOB_initialize(DB_ConnectionRecord *conn, DB_LOB_DEF *lob);
/* Row texts and `rows` empty locators; the locator allocation's status, or
 * -12 (nothing kept). */
int db_LOB_alloc_bind_arrays(DB_ConnectionRecord *conn, DB_LOB_DEF *lob, int32_t rows);
/* Frees the rows, descriptors, locators and work buffers; the locator
 * release's status. */
int db_LOB_free_bind_arrays(DB_LOB_DEF *lob, int32_t rows);
void db_BLOBTYPE_initialize(BLOBTYPE *blob);
/* Frees the LOB records' arrays and the record's arrays; all fields zero. */
void db_BLOBTYPE_free(BLOBTYPE *blob);

#ifdef __cplusplus
}
#endif

#endif /* DB_VALUES_H */
