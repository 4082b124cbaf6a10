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

/* Records the vector in the connection as dberr does, without its log
 * line: for an Oracle error the caller expects and answers itself. */
void db_record_error_unlogged(DB_ConnectionRecord *conn, ErrorVector vector);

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

extern "C" {

// ---- Repository package calls
/* Zeroes the outcome and binds both outputs; 0 or the bind's status. */
int db_package_outcome_bind(DB_SDA_DEF *sda, DB_PackageOutcome *out);

// ---- Describe
/* The LOB and LONG RAW columns of a table, for the count caller
 * definitions: marks LONG RAW BLOB definitions, counts CLOB and BLOB
 * columns and, when there are some, gives blob one initialised LOB record
 * per definition. An OCI status or -12. */
int db_oci_describe_blob_types(DB_ConnectionRecord *conn, BLOBTYPE *blob, const SE_WCHAR *owner,
                               const SE_WCHAR *table, const SE_COLUMN_DEFW *defs, int32_t count);

// ---- Names
/* 1 when column and attribute are the same non-empty name. */
int db_column_is_shape_attribute(DB_ConnectionRecord *conn, void *unused, const SE_WCHAR *column,
                                 const SE_WCHAR *attribute);

// ---- Names and properties (0 unless said)
/* 1 when the upper-case form of the name is one of the reserved words. */
int db_dbms_is_reserved_word(const SE_WCHAR *name);

// ---- Checks
/* The release index (1 to 17) whose version text starts the given one; 0
 * when none does. */
int32_t db_dbms_release_index(const SE_WCHAR *version);
//
/* Switches the session's SQL trace on (1) or off (0); failures are only
 * logged. Always 0. */
int db_analyze_sql(DB_ConnectionRecord *conn, int on);

// ---- Identifier text
/* Doubles every single quote in place, for use inside a string literal; the
 * buffer must have room for the added quotes. Returns the argument. */
SE_WCHAR *db_sql_embed_quotes(SE_WCHAR *text);

// ---- Types
/* Type-state queries: 0, or the Oracle error number (recorded). */
int db_oci_type_exists(DB_ConnectionRecord *conn, void *instance, int32_t *flag_out);
int db_oci_type_is_dirty(DB_ConnectionRecord *conn, void *instance, int32_t *flag_out);
int db_oci_type_is_locked(DB_ConnectionRecord *conn, void *instance, int32_t *flag_out);
/* Reads property 1, 4, 5, 6 or 7 (any other returns 0 at once); the value
 * is not returned. 0 or the Oracle error number (recorded). */
int db_oci_type_get_property(DB_ConnectionRecord *conn, void *instance, int32_t property,
                             const SE_WCHAR *name);
/* Logs the instance's state at level 1 and reads its properties; 0. */
int db_oci_type_diagnostics(DB_ConnectionRecord *conn, void *instance, const SE_WCHAR *name);

// ---- Collections
/* Append a string element (element is the OCIString*); the OCI status. */
int db_oci_append_str_column_to_type(DB_ConnectionRecord *conn, const void *element,
                                     OCIColl *collection);

// ---- SDO_GEOMETRY header
/* 1 when the atomic indicator is NULL, else 0. */
int db_oci_geom_is_null(const DB_SdoGeometryInd *indicator);

// ---- String pools
/* *out := the connection's SQL text buffer pool. */
void db_get_string_pool_handle(DB_ConnectionRecord *conn, DB_SQLstringPoolNode **out);
//
/* The release a slot holds; null when empty or out of range. */
DB_StreamRelease db_stream_release_of(DB_StreamReleaseSlot slot);
/* Clears the miscellaneous cursor's in-use flag and buffer of *place. */
void db_stream_misc_cursors_init(DB_StreamRecord **place);
/* When the cursor is in use: clears the flag, frees the buffer and the
 * cursor's descriptor. */
void db_stream_misc_cursors_free(DB_StreamRecord *stream);
/* Frees the text of each of the connection's stream SQL text buffers that
 * is set up, then sets each up empty (owned, growable, pretty when
 * QELPRETTYSQL is defined). Called by every stream init and close; the
 * instance close calls it too, and what is left to free then is nothing. */
void db_stream_sql_buffers_reset(DB_ConnectionRecord *conn);

// ---- Integer bind arrays
/* The same list rewritten as a subquery over the collection bind ":numtab"
 * of type <schema owner>.QELNumTab; binding the values is the caller's. 0,
 * -12, or -66 when the schema owner is not a usable identifier. */
int db_gen_multiset_bind_string(DB_StreamRecord *stream, const SE_WCHAR *where,
                                const SE_WCHAR *column, int32_t *count, int32_t **values,
                                char ***names, SE_WCHAR **where_out);

}  // extern "C"

/* Operations of this subsystem that no other subsystem calls, with the
 * same C linkage as the public ones (db_access.h). */
#ifdef __cplusplus
extern "C" {
#endif

/* Formats a failure for the host into *info_out (allocated when null; the
 * caller frees it). A buffer the caller gives must hold 512 units; the text
 * is cut to it. 0, -65 or -13. */
int db_dberr_alloc_write_to_infoMsg(DB_ConnectionRecord *conn, int status, const SE_WCHAR *prefix,
                                    const SE_WCHAR *text, SE_WCHAR **info_out);

void db_make_svr_config_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);

void db_make_qel_logfiles_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                     SE_WCHAR *out);

void db_make_block_index_name(int32_t raster_column_id, SE_WCHAR *out);

int db_oci_NUMBER_from_float(DB_ConnectionRecord *conn, float value, OCINumber *number_out);

int db_oci_NUMBER_to_float(DB_ConnectionRecord *conn, const OCINumber *number, float *float_out);

/* Copies the UTF-16 text of ocistring, terminated, into dst; the caller
 * gives room for OCIStringSize / 2 + 1 units. 0, or -65 for null arguments. */
int db_oci_STRING_to_text(DB_ConnectionRecord *conn, SE_WCHAR *dst, const OCIString *ocistring);

/* Assigns the terminated UTF-16 text to *ocistring (made when null). */
int db_oci_STRING_from_text(DB_ConnectionRecord *conn, const SE_WCHAR *text, OCIString **ocistring);

/* Append the pieces up to a null pointer, then the end of line; the first
 * failing append's status stops the line. */
int db_SQLstring_addline(DB_SQLstring *str, ...);
int db_SQLstring_addlineW(DB_SQLstring *str, ...);

#ifdef __cplusplus
}
#endif

#endif /* ACCESS_INTERNAL_H */
