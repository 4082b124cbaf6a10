// Private to the raster subsystem: the raster state a stream carries for
// tile writes, tile and pixel queries and the band lists of fetched rows.
// The stream holds it through raster_state; db_free_raster_handle frees it.
//
// Invariants:
//   1. A tile array's columns lie in its own buffer, laid out for capacity
//      rows; rows are kept at (count modulo capacity).
//   2. Tile queries and pixel queries share raster_sda[0] and the query
//      array; the stream runs one kind at a time (query_kind says which the
//      descriptor holds, query_text the text it was made from, which names
//      the tables of the raster column it reads).
//   3. The stream owns the constraint it was given and frees it (its band
//      array too) when another is set or the state is released.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "db_ora_errors.h"
#include "db_raster_records.h"
#include "qel_raster.h"
#include "raster_internal.h"

// Descriptors of the stream's raster_sda.
enum DB_RasterSda {
  kSdaTileQuery = 0,
  kSdaRasterId = 1,
  kSdaTileInsert = 2,
  kSdaTileArrayInsert = 3,
  kSdaConflictTile = 4,
};

// An array of tile rows inside one buffer (queries and array inserts).
struct DB_TileArray {
  int32_t tile_size = 0;  // bytes of the largest tile a slot holds
  int32_t slot_size = 0;  // bytes of one data slot
  int32_t capacity = 0;   // rows per fetch or insert
  int32_t fetched = 0;    // the statement's cumulative row count
  int32_t current = 0;    // rows handed out (queries) or buffered (inserts)
  int32_t end = 0;        // last Oracle status of the fetch (DB_ORA_NO_DATA at the end)
  std::vector<unsigned char> buffer;
  int32_t *band_ids = nullptr;
  int32_t *levels = nullptr;
  int32_t *rows = nullptr;
  int32_t *columns = nullptr;
  int32_t *band_types = nullptr;
  int32_t *cells = nullptr;
  uint16_t *lengths = nullptr;
  unsigned char *slots = nullptr;
  void reset_counters() { fetched = current = end = 0; }
};

enum DB_TileQueryKind { kNoTileQuery = 0, kTileQuery = 1, kPixelQuery = 2, kGeorPixelQuery = 3 };

struct DB_RasterStreamState {
  // Tile writes: the table the tile statements were made for (the block
  // table, or a GeoRaster column's raster data table) and the scalar binds
  // of one tile.
  std::u16string block_table;
  int32_t tile_band = 0, tile_row = 0, tile_column = 0, tile_level = 0, tile_raster = 0;
  DB_TileArray insert;
  // Tile queries: the generated text, the constraint and offsets, the
  // raster being read; pixel queries: band, level and window.
  std::u16string query_text;
  SE_RasterConstraintRecord *constraint = nullptr;
  int32_t x_offset = 0, y_offset = 0;
  int32_t current_raster_id = 0;
  int32_t query_kind = kNoTileQuery;
  // The pixel query runs on a pooled session (asked pooled when made).
  bool query_pooled = false;
  // The tile query's binds point at the constraint held now (its
  // initialisation succeeded since the constraint was set).
  bool tile_query_bound = false;
  int32_t pixel_band = 0, pixel_level = 0;
  int32_t pixel_minx = 0, pixel_maxx = 0, pixel_miny = 0, pixel_maxy = 0;
  std::vector<int32_t> st_band_ids;  // the band ids an ST_Raster tile query binds
  DB_TileArray query;
  // Band lists of the fetched rows, by row of the current batch: the band
  // statement (native) or the metadata statement (GeoRaster), prepared once
  // for its text with its keys bound, and the metadata statement's result
  // arrays.
  DB_SDA_DEF band_sda{};
  std::u16string band_text;  // the text band_sda is made from; empty: none
  std::vector<int32_t> band_keys;
  std::vector<int32_t> meta_nodes, meta_ids;
  std::vector<SE_WCHAR> meta_values;
  std::vector<sb2> meta_value_inds;
  std::vector<std::vector<SE_RasterBandRecord>> row_bands;
  bool batch_read = false;  // row_bands hold the batch of batch_stamp
  int32_t batch_stamp = 0;  // the stream's cumulative row count at the batch
  // Object values (ST_RASTER, SDO_GEORASTER): the one value a write binds
  // with its indicator structure, the fetch array of a query (one object
  // a row) and the row values ST_Raster values of kinds 3 and 4 carry;
  // all of the type value_type names (db_raster_value_tdo).
  OCIType *value_tdo = nullptr;
  std::u16string value_type;
  void *write_value = nullptr, *write_ind = nullptr;
  int32_t write_type = 0;
  sb2 write_type_ind = -1, write_content_ind = -1, write_bands_ind = -1;
  void *write_bands_ind_ref = nullptr;  // &write_bands_ind, as the object bind takes it
  std::vector<void *> fetch_values, fetch_inds;
  std::vector<SerializedObject> row_objects;
  std::vector<SePixelBlock> row_pixels;
  std::vector<unsigned char> content;  // the LOB read buffer
  // The content bound for the row being written (values of kinds 3 and 4):
  // the 4-byte little-endian length of the serialized form, then the form.
  std::vector<unsigned char> write_content;
  // GeoRaster: the XML context of the write value's documents, and the
  // raster data table of each fetched row's value.
  void *xml_context = nullptr;
  std::vector<std::u16string> row_tables;
  // The form (plain, plain by a row's value, or versioned), table, raster
  // column and where clause the raster-id lookup was prepared for, the
  // row value the plain lookup binds, and the versioned lookup's bound
  // values.
  std::u16string lookup_key;
  int32_t lookup_row_value = 0;
  int32_t lf_data_id = 0;
  std::vector<int32_t> lookup_values;
  // Releases the object instances (the connection is still open).
  void release_objects(DB_ConnectionRecord *conn);
  ~DB_RasterStreamState();
};

// The stream's raster state, made on first use.
DB_RasterStreamState &db_raster_state(DB_StreamRecord *stream);
// The stream's raster buffer size in bytes (its last setting).
int32_t db_raster_buffer_size(const DB_StreamRecord *stream);
// Lays array out for capacity rows of row_size bytes in a buffer of four
// times the stream's raster buffer size; -294 when one row is larger than
// the raster buffer size (a query's rows) or, with whole_buffer, than the
// whole array buffer (the tile insert's rows).
void db_tile_array_init(DB_StreamRecord *stream, DB_TileArray &array, int32_t row_size,
                        bool whole_buffer = false);
// The stream's object type for raster values of the type named, described
// once; the objects made for another type (the stream was set up again for
// a column of another storage) are released first.
OCIType *db_raster_value_tdo(DB_StreamRecord *stream, const std::u16string &type_name);
// Grows the stream's fetch array of object values of type tdo to the rows a
// fetch reads (at least min_rows).
void db_raster_init_fetch_array(DB_StreamRecord *stream, OCIType *tdo, int32_t min_rows);
// Runs the prepared raster-id lookup c for at most two rows: -235 when it
// selects none, -83 (the error printed) when more than one; a lookup that
// is not checked for a second row (unique false) runs for one row.
void db_raster_execute_lookup(QelCursor &c, bool unique = true);
// A malloc'd copy of list into *bands (null for an empty list) and its size
// into *count; the caller frees.
void db_raster_copy_bands(const std::vector<SE_RasterBandRecord> &list, int32_t *count,
                          SE_RasterBandRecord **bands);
// The sorted distinct raster ids above 0 of ids.
std::vector<int32_t> db_raster_distinct_ids(const std::vector<int32_t> &ids);
// Each fetched row's band list (by its raster id in ids) from bands.
void db_raster_assign_row_bands(DB_RasterStreamState &st, const std::vector<int32_t> &ids,
                                const std::map<int32_t, std::vector<SE_RasterBandRecord>> &bands);
// Row's band list (none for a row outside the batch) into the host's raster
// value v, growing its list, with raster_id as its ids.
void db_raster_set_value_bands(const DB_RasterStreamState &st, int32_t row, int32_t raster_id,
                               SE_RasterAttrRecord *v);
// ST_Raster values (raster_st_values.cpp): the bands of one QEL.ST_RASTER
// object (empty for a NULL value or band list; raster_id 0 in pixel mode),
// and the bands, raster id and NULL-ness of the value fetched at slot,
// whose content (value kinds 3 and 4) is kept as the row's object or
// pixel block.
void db_raster_st_bands(DB_StreamRecord *s, void *object, void *indicator, int32_t *raster_id,
                        std::vector<SE_RasterBandRecord> *bands);
void db_raster_st_row(DB_StreamRecord *s, int32_t slot, std::vector<SE_RasterBandRecord> *bands,
                      int32_t *raster_id, bool *is_null);
// GeoRaster values (raster_georaster_read.cpp): the fetched value at slot turned
// into the host's raster value (bands from its metadata), and the fetch
// array of SDO_GEORASTER objects defined at position.
void db_raster_geor_row_bands(DB_StreamRecord *s, int32_t slot, SE_RasterAttrRecord *v,
                              int16_t *indicator);
void db_raster_geor_define(DB_StreamRecord *s, DB_SDA_DEF *sda, int32_t position);
// The raster data table (as the value names it) of the fetched row whose
// raster is raster_id; null when no fetched row holds it.
const std::u16string *db_raster_geor_row_table(DB_StreamRecord *s, int32_t raster_id);
// The raster id and bands of the one row the prepared raster-id lookup c
// selects (-235 none, -83 more than one unless unique is false; a NULL
// value: 0 and no bands; raster_georaster_lookup.cpp).
void db_raster_geor_lookup(DB_StreamRecord *s, QelCursor &c, int32_t *raster_id, int32_t *count,
                           SE_RasterBandRecord **bands, bool unique = true);
// The stream's raster column record, without coordinate reference.
SE_RasterColumnRecord db_raster_stream_column(DB_StreamRecord *stream);
// As db_raster_entry, recording a QelOCIError against the stream.
template <class Body>
int db_raster_stream_entry(DB_StreamRecord *stream, const char *operation, Body &&body) {
  try {
    if (!stream || !stream->connection) throw int(SE_INVALID_POINTER);
    body();
    return SE_SUCCESS;
  } catch (const QelOCIError &e) {
    db_stream_err(stream, e.error);
    std::string where = std::string(operation) + "()";
    e.printError(where.c_str());
    return e.code;
  } catch (int status) {
    return status;
  }
}
