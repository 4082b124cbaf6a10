/* db_objects.h -- the thin layer through which the library creates, reads
 * and frees Oracle objects, numbers, collections and LOBs over the OCI
 * handles of a connection's primary session record.
 *
 * Every operation takes the connection (or a statement descriptor, whose
 * connection is used) and uses that connection's environment, service
 * context and error handle. Results are OCI statuses (0 success) unless a
 * comment says otherwise; an "Oracle error number" result is read from the
 * connection's error handle. Only the type look-ups and the type-state
 * queries record their failures in the connection's extended error.
 * Not here: statement binds and defines of objects (db_access.h), XML DB
 * contexts and XMLType columns (the platform offers no XML DB context).
 */
#ifndef DB_OBJECTS_H
#define DB_OBJECTS_H

#include "db_connection.h"
#include "db_sda.h"
#include "db_stream.h"
#include "oci.h"
#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Host column types that select how LOB data is read and written. */
#define DB_LOB_COLTYPE_BLOB 6
#define DB_LOB_COLTYPE_CLOB 13
#define DB_LOB_COLTYPE_NCLOB 15

/* Results of db_oci_get_geom_info beside 0 and OCI statuses. */
#define DB_GEOM_IS_NULL (-999)
#define DB_GEOM_IS_EMPTY (-998)

/* The SDO_GEOMETRY object as the Oracle client lays it out, and its
 * indicator structure (an OCIInd per attribute, the point's own structure
 * inline). */
typedef struct DB_SdoPoint {
  OCINumber x, y, z;
} DB_SdoPoint;
typedef struct DB_SdoGeometry {
  OCINumber sdo_gtype;
  OCINumber sdo_srid;
  DB_SdoPoint sdo_point;
  OCIArray *sdo_elem_info;
  OCIArray *sdo_ordinates;
} DB_SdoGeometry;
typedef struct DB_SdoPointInd {
  OCIInd _atomic, x, y, z;
} DB_SdoPointInd;
typedef struct DB_SdoGeometryInd {
  OCIInd _atomic;
  OCIInd sdo_gtype;
  OCIInd sdo_srid;
  DB_SdoPointInd sdo_point;
  OCIInd sdo_elem_info;
  OCIInd sdo_ordinates;
} DB_SdoGeometryInd;

/* What db_oci_get_geom_info writes of the SDO_GEOMETRY reader's working
 * record: the fetched value and its indicator, the element-info and
 * ordinate counts, the point-only flag and the srid of the in-memory
 * record. */
struct sdoGEOMETRY;
typedef struct DB_SdoReadContext {
  DB_SdoGeometry *value;
  DB_SdoGeometryInd *indicator;
  int32_t element_count;
  int32_t ordinate_count;
  int32_t point_only;
  struct sdoGEOMETRY *geometry; /* its srid is set; may be null */
} DB_SdoReadContext;

/* ---- Types ---------------------------------------------------------------- */

/* Describes the type named by type_name ("OWNER.NAME" or "NAME", UTF-16)
 * and pins its descriptor into *tdo (valid while the connection's
 * environment lives). 0, or the Oracle error number (recorded). */
int db_oci_get_tdo(DB_ConnectionRecord *conn, const SE_WCHAR *type_name, OCIType **tdo);
/* 0 when the type exists; -1015 when the describe fails with ORA-04043 or
 * ORA-00942; another describe failure's OCI status. */
int db_oci_verify_object_existence(DB_ConnectionRecord *conn, const SE_WCHAR *type_name);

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

/* ---- Objects -------------------------------------------------------------- */

/* A new instance of tdo (typecode OCI_TYPECODE_OBJECT, or 247 VARRAY / 248
 * TABLE for collections) in *instance_out; freed with db_oci_free_object. */
int db_oci_new_object(DB_ConnectionRecord *conn, OCIType *tdo, OCITypeCode typecode,
                      void **instance_out);
int db_oci_free_object(DB_ConnectionRecord *conn, void *instance);
/* 0, or the Oracle error number (logged at level 0, not recorded). */
int db_oci_unpin_object(DB_ConnectionRecord *conn, void *instance);
int db_oci_type_get_ind(DB_ConnectionRecord *conn, void *instance, void **indicator_out);
/* OCIAttrSet on the environment (handle type 1), service context (3),
 * server (8) or session (9); any other handle type does nothing: 0. */
int db_oci_global_set_attr(DB_ConnectionRecord *conn, int32_t handle_type, void *value, ub4 length,
                           ub4 attribute);

/* ---- Numbers: "is_signed" non-zero selects signed conversion ------------- */

int db_oci_NUMBER_from_int(DB_ConnectionRecord *conn, int32_t value, int32_t is_signed,
                           OCINumber *number_out);
int db_oci_NUMBER_from_int64(DB_ConnectionRecord *conn, int64_t value, int32_t is_signed,
                             OCINumber *number_out);
int db_oci_NUMBER_to_int(DB_ConnectionRecord *conn, const OCINumber *number, int32_t is_signed,
                         int32_t *int_out);
int db_oci_NUMBER_from_float(DB_ConnectionRecord *conn, float value, OCINumber *number_out);
int db_oci_NUMBER_to_float(DB_ConnectionRecord *conn, const OCINumber *number, float *float_out);
int db_oci_NUMBER_from_double(DB_ConnectionRecord *conn, double value, OCINumber *number_out);
int db_oci_NUMBER_to_double(DB_ConnectionRecord *conn, const OCINumber *number, double *double_out);

/* ---- Strings -------------------------------------------------------------- */

/* Copies the UTF-16 text of ocistring, terminated, into dst; the caller
 * gives room for OCIStringSize / 2 + 1 units. 0, or -65 for null arguments. */
int db_oci_STRING_to_text(DB_ConnectionRecord *conn, SE_WCHAR *dst, const OCIString *ocistring);
/* Assigns the terminated UTF-16 text to *ocistring (made when null). */
int db_oci_STRING_from_text(DB_ConnectionRecord *conn, const SE_WCHAR *text, OCIString **ocistring);

/* ---- Collections ---------------------------------------------------------- */

/* Append a copy of element (not null); the Oracle error number on failure
 * (not recorded). */
int db_oci_append_column_to_type(DB_ConnectionRecord *conn, const void *element,
                                 OCIColl *collection);
/* Append a NULL element (element gives the slot's type only). */
int db_oci_append_null_to_type(DB_ConnectionRecord *conn, const void *element, OCIColl *collection);
/* Append a string element (element is the OCIString*); the OCI status. */
int db_oci_append_str_column_to_type(DB_ConnectionRecord *conn, const void *element,
                                     OCIColl *collection);
/* Append count values in order as signed NUMBERs; stops at the first
 * failure and returns it; 0 for count < 1. */
int db_oci_collection_append_int_array(DB_ConnectionRecord *conn, const int32_t *values,
                                       int32_t count, OCIColl *collection);
int db_oci_collection_append_double_array(DB_ConnectionRecord *conn, const double *values,
                                          int32_t count, OCIColl *collection);
/* Empties the collection. */
int db_oci_trim_elements(DB_ConnectionRecord *conn, OCIColl *collection);
int db_oci_get_collection_size(DB_ConnectionRecord *conn, const OCIColl *collection, sb4 *size_out);
/* Element index (0-based); *is_null_out 1 when its indicator is NULL. */
int db_oci_get_element(DB_ConnectionRecord *conn, const OCIColl *collection, sb4 index,
                       boolean *exists_out, void **element_out, int32_t *is_null_out);
int db_oci_get_element_array(DB_ConnectionRecord *conn, const OCIColl *collection, sb4 index,
                             boolean *exists_out, void **elements_out, void **indicators_out,
                             uword *count_inout);

/* Binds the count ids as a collection of the connection's number-table type
 * (numtab_tdo) to ":numtab"; the collection is the stream's multiset_object
 * until db_oci_free_multiset. 0, -65 without a type, or the failure. */
int db_sda_array_bind_multiset(DB_StreamRecord *stream, DB_SDA_DEF *sda, int32_t count,
                               const int32_t *ids);
void db_oci_free_multiset(DB_StreamRecord *stream);

/* ---- SDO_GEOMETRY header -------------------------------------------------- */

/* Reads the header of a fetched SDO_GEOMETRY into context: 0, -999 for a
 * NULL geometry, -998 for one with neither elements nor point, or the OCI
 * status of a failed size read. */
int db_oci_get_geom_info(DB_ConnectionRecord *conn, DB_SdoReadContext *context,
                         DB_SdoGeometry *value, DB_SdoGeometryInd *indicator);
/* 1 when the atomic indicator is NULL, else 0. */
int db_oci_geom_is_null(const DB_SdoGeometryInd *indicator);

/* ---- LOB locators --------------------------------------------------------- */

/* A new locator marked empty; freed with db_oci_LOB_free_descriptor. */
int db_oci_LOB_alloc_descriptor(DB_ConnectionRecord *conn, OCILobLocator **locator_out);
/* An array of count empty locators (malloc'd); -12 when the array cannot
 * be had; stops at the first failure; nothing for count < 1. */
int db_oci_LOB_alloc_descriptors(DB_ConnectionRecord *conn, OCILobLocator ***out, int32_t count);
/* Mark the first count locators empty; stop at the first failure. */
int db_oci_LOB_set_descriptors(DB_ConnectionRecord *conn, OCILobLocator **array, int32_t count);
int db_oci_LOB_initialize_descriptors(DB_ConnectionRecord *conn, OCILobLocator **array,
                                      int32_t count);
int db_oci_set_empty_lob(DB_ConnectionRecord *conn, OCILobLocator *locator);
/* -65 for a null argument; clears *locator on success. */
int db_oci_LOB_free_descriptor(OCILobLocator **locator);
/* 0 for a null array; the first failure keeps the array. */
int db_oci_LOB_free_descriptors(OCILobLocator **locators, int32_t count);
int db_oci_LOB_get_length(DB_ConnectionRecord *conn, OCILobLocator *locator, ub4 *length_out);
int db_oci_LOB_copy(DB_ConnectionRecord *conn, OCILobLocator *src, OCILobLocator *dst, ub4 amount,
                    ub4 src_offset, ub4 dst_offset);
int db_oci_LOB_locator_assign(DB_ConnectionRecord *conn, const OCILobLocator *src,
                              OCILobLocator **dst_inout);
/* lob_type OCI_TEMP_BLOB or OCI_TEMP_CLOB; session duration, no cache. */
int db_sda_LOB_create_temp(DB_SDA_DEF *sda, OCILobLocator *locator, ub1 lob_type);
int db_sda_LOB_free_temp(DB_SDA_DEF *sda, OCILobLocator *locator);
/* Frees the LOB only when it is temporary. */
int db_oci_LOB_free_temp(DB_ConnectionRecord *conn, OCILobLocator *locator);

/* ---- LOB data: column_type 13 CLOB, 15 NCLOB (UTF-16), else bytes --------- */

/* One piece: *amount_inout characters (CLOB) or bytes in; bytes read out.
 * 0 or the Oracle error number. */
int db_sda_LOB_read(DB_SDA_DEF *sda, OCILobLocator *locator, void *buffer, ub4 buflen, ub4 offset,
                    ub4 *amount_inout, int32_t column_type);
/* Polling read from offset (1: first piece; other: next piece): 99 while
 * pieces remain, 0 with the last one; *amount_inout (characters for
 * character LOBs, else bytes; 0 all) in, bytes read out. A failed piece
 * returns its Oracle error number with amount 0: never the end of the LOB. */
int db_sda_LOB_read2(DB_SDA_DEF *sda, OCILobLocator *locator, void *buffer, oraub8 buflen,
                     oraub8 offset, oraub8 *amount_inout, int32_t column_type);
/* OCILobArrayRead with the column type's character set pair; OCI status. */
int db_sda_LOB_Array_read(DB_SDA_DEF *sda, ub4 *iterations, OCILobLocator **locators,
                          oraub8 *byte_amounts, oraub8 *char_amounts, oraub8 *offsets,
                          void **buffers, oraub8 *buffer_lengths, ub1 piece, int32_t column_type);
/* One-piece write of buflen bytes at offset (characters for character
 * LOBs); *amount_inout in and out as OCILobWrite takes and reports it
 * (characters for character LOBs, never doubled). 0 or the Oracle error
 * number. */
int db_sda_LOB_write(DB_SDA_DEF *sda, OCILobLocator *locator, void *buffer, ub4 buflen, ub4 offset,
                     ub4 *amount_inout, int32_t column_type);

#ifdef __cplusplus
}
#endif

#endif /* DB_OBJECTS_H */
