// Private to the raster subsystem: the failure rule of its exported
// operations, the names of a raster column's storage objects, and the
// statement helpers its modules share. Operations throw an int status or
// let a QelOCIError pass; db_raster_entry turns both into a status.
#pragma once

#include <functional>
#include <string>

#include "db_access.h"
#include "db_ora_errors.h"
#include "db_raster.h"
#include "qel_status.h"

// Runs body; 0, an int it threw, or for a QelOCIError the error's status
// after recording it as the connection's extended error and logging it
// with "<operation>()". Anything else passes on to the entry guard.
template <class Body>
int db_raster_entry(DB_ConnectionRecord *conn, const char *operation, Body &&body) {
  try {
    body();
    return SE_SUCCESS;
  } catch (const QelOCIError &e) {
    dberr(conn, e.error);
    std::string where = std::string(operation) + "()";
    e.printError(where.c_str());
    return e.code;
  } catch (int status) {
    return status;
  }
}

// db_raster_entry for an operation whose record must be given (-65).
template <class Body>
int db_raster_entry_for(DB_ConnectionRecord *conn, const char *operation, const void *record,
                        Body &&body) {
  return db_raster_entry(conn, operation, [&] {
    if (!record) throw int(SE_INVALID_POINTER);
    body();
  });
}

// Throws status when it is not 0.
inline void db_raster_check(int status) {
  if (status != SE_SUCCESS) throw status;
}

// The storage kind of a record.
inline int32_t db_raster_kind(const SE_RasterColumnRecord *r) {
  return DB_RASTER_KIND(r->rastercolumn_mask);
}
inline bool db_raster_is_native(const SE_RasterColumnRecord *r) {
  return db_raster_kind(r) <= DB_RASTER_KIND_BLOB;
}

// The one statement of a step on a cursor of its own; tolerated is an
// Oracle error that does not stop it. Returns the Oracle status left by
// the execution (0, DB_ORA_NO_DATA or the tolerated number).
int db_raster_exec(DB_ConnectionRecord *conn, const std::u16string &sql, int32_t tolerated = 0,
                   int32_t mode = DB_EXEC_NROWS);

// "<owner>.<prefix><id>" of a raster column's storage object, the owner
// quoted when it needs it ("QEL_RAS_", "QEL_BND_", "QEL_AUX_", "QEL_BLK_",
// "QEL_RDT_"); throws -66 for an owner that is no name.
std::u16string db_raster_object_name(const SE_WCHAR *owner, const char *prefix, int32_t id);
// "<owner>.<table>" of the record's user table, each part quoted when it
// needs it; throws -66.
std::u16string db_raster_user_table(const SE_RasterColumnRecord *r);
// One name as SQL text (quoted when it needs it); throws -66.
std::u16string db_raster_name_sql(const SE_WCHAR *name);
// The record's raster column name as SQL text; throws -66.
inline std::u16string db_raster_column_sql(const SE_RasterColumnRecord *r) {
  return db_raster_name_sql(r->column_name);
}
// The raster column record of id, without coordinate reference; throws
// the read's status.
SE_RasterColumnRecord db_raster_column_load(DB_ConnectionRecord *conn, int32_t id);
// The raster column of a qualified table (first one), without coordinate
// reference; throws the read's status.
SE_RasterColumnRecord db_raster_column_load(DB_ConnectionRecord *conn, const SE_WCHAR *table);
// The raster column of a registration's table, named by its stored owner
// and table (which may hold lower case); throws -65 for no registration,
// else the read's status.
SE_RasterColumnRecord db_raster_column_load(DB_ConnectionRecord *conn, const SE_Registration *reg);
// The host's value kind of a raster column (3 auxiliary object, 4 pixel
// data, any other value band definitions): the connection's host callback,
// 0 when the host gives none.
int32_t db_raster_value_kind(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r);
// The current time in seconds.
int32_t db_raster_now();
// A GeoRaster raster's colour map (type 3) or statistics of layer band
// (type 2), kept in its metadata document: read into a malloc'd block,
// or written (a negative length removes it); -210 for another type, -235
// for no raster, -311 for missing statistics, -312 for a colour map of
// more than 512 entries.
void db_geor_get_serialized_object(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r,
                                   int32_t raster_id, int32_t band, int32_t type, void **data,
                                   int32_t *length);
void db_geor_set_serialized_object(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r,
                                   int32_t raster_id, int32_t band, int32_t type, const void *data,
                                   int32_t length, bool commit);
// "SELECT <the band table's columns in record order> FROM ".
extern const char16_t db_raster_band_columns[];
// Defines the columns of a prepared band select, executes it and hands
// each fetched row to take (the host's fields cleared, a NULL name empty,
// rastercolumn_id set).
void db_raster_fetch_bands(QelCursor &c, int32_t column,
                           const std::function<void(const SE_RasterBandRecord &)> &take);

extern "C" {

// ---- Catalogue (raster_columns.cpp)
/* Addresses of the heads of the connection's cache and free lists. */
void db_get_rastercolumn_cache_handle(DB_ConnectionRecord *conn,
                                      struct DB_RasterColumnCache ***out);
void db_get_rastercolumn_free_handle(DB_ConnectionRecord *conn, struct DB_RasterColumnCache ***out);

// ---- Rasters, bands and auxiliary objects (raster_rows.cpp)
/* A copy of a raster of a BLOB raster column under a new raster id into
 * *copy, each band under a new band id with its auxiliary objects and
 * tiles (ids from the column's id sequences); nothing committed. The
 * copy's raster row is marked unreferenced until the caller's row names it
 * (the caller takes the mark back), so a copy that fails half-way or is
 * never attached goes with the next purge. -83 for another storage kind;
 * -51 with the Oracle error recorded; the id sequence's status. */
int db_raster_copy(DB_ConnectionRecord *conn, int32_t rastercolumn_id, int32_t raster_id,
                   int32_t *copy);
/* Deleted-raster logs: each makes target a new temporary row-id log of
 * table (flags 0x2 and 0x8), opens it empty, writes into it the raster
 * ids of the registration's table's raster column (the raster column read
 * by the registration's owner and table), and closes it; the record is
 * the caller's. From the rows of state_id whose row ids are in source: */
int db_raster_create_deleted_logfile(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                     const SE_WCHAR *table, const struct SE_LogFile *source,
                                     int64_t state_id, struct SE_LogFile *target);
/* From the base rows the deletes table deleted in deleted_at_states and
 * the adds rows of adds_states (the log's table is adds): */
int db_raster_create_deleted_logfile_by_query(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                              const SE_WCHAR *adds, const SE_WCHAR *deletes,
                                              const SE_WCHAR *deleted_at_states,
                                              const SE_WCHAR *adds_states,
                                              struct SE_LogFile *target);

// ---- ST_Raster values (raster_st_values.cpp)
/* The stream's fetch array of QEL.ST_RASTER values, one a row; nothing for
 * another storage kind. */
int db_init_st_raster_array(DB_StreamRecord *stream);

// ---- GeoRaster values (raster_georaster_read.cpp)
/* The stream's fetch array of SDO_GEORASTER values, one a row. */
int db_init_georaster_array(DB_StreamRecord *stream);

// ---- Raster ids of stream rows and the stream's raster state (raster_stream.cpp)
/* Releases the stream's raster statements and buffers, releases the
 * connection's pooled sessions (closing those idle too long) and resets
 * the stream's raster column. */
void db_free_raster_handle(DB_StreamRecord *stream, int release_all);

}  // extern "C"

/* Operations of this subsystem that no other subsystem calls, with the
 * same C linkage as the public ones (db_raster.h). */
#ifdef __cplusplus
extern "C" {
#endif

int db_geor_prepare_metadata(DB_StreamRecord *stream, const SE_RasterAttrRecord *value);

#ifdef __cplusplus
}
#endif
