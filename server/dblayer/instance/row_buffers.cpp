// The four row-buffer pools of a connection: zero-filled heads when the
// connection opens, nodes initialised for the stream that first needs them,
// claimed by one stream or cached cursor at a time and pointed at by the
// stream's working fields, and at close freed with the arrays, Oracle
// objects and LOB locators they own. What the arrays hold is the query and
// write paths' business.
//
// Invariants:
//   1. A node is never freed or shrunk while the connection is open.
//   2. A claimed node (in_use) belongs to exactly one stream or cursor node.
//   3. A node is handed only to a stream whose rows and sizes it can hold;
//      a smaller free node is passed over and a fitting one appended.
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_row_buffers.h"
#include "db_sdo_geometry.h"
#include "db_st_geometry.h"
#include "instance_internal.h"
#include "row_buffers.h"

namespace {

// Clearing the pointer after the free lets the same field go through a later release or through
// S_alloc, which frees whatever the field still holds, without a double free.
template <typename T>
void S_free_array(T *&p) {
  free(p);
  p = nullptr;
}

// Frees the Oracle objects entry by entry and then the array that pointed at them. Null entries
// are skipped, so an array filled only part of the way before a failure can be passed with its
// full row count. The pointer comes in by value: a caller that keeps its node has to clear its own
// field afterwards.
void S_free_objects(DB_ConnectionRecord *conn, void **objects, int32_t rows) {
  DB_OCI_SESSION_Record &s = conn->primary_session;
  // The force flag frees an object even when it is still pinned or marked changed. Without an
  // environment handle the objects are left alone and just the pointer array is released.
  for (int32_t i = 0; objects && i < rows; i++)
    if (objects[i] && s.envhp) OCIObjectFree(s.envhp, s.errhp, objects[i], OCI_OBJECTFREE_FORCE);
  free(objects);
}

// Undoes S_init_st_arrays. A node without ST_GEOMETRY arrays has st_rows at 0 and null pointers,
// so the loops do nothing and the frees take null. The descriptors and piece buffers have to go
// before the arrays that hold their addresses.
void S_free_st_arrays(DB_ConnectionRecord *conn, DB_FeatureBuffer *f) {
  int32_t rows = f->st_rows;
  for (int32_t i = 0; f->st_points_locators && i < rows; i++)
    if (f->st_points_locators[i]) OCIDescriptorFree(f->st_points_locators[i], OCI_DTYPE_LOB);
  S_free_array(f->st_points_locators);
  for (int32_t i = 0; f->st_piece_buffers && i < rows; i++) free(f->st_piece_buffers[i]);
  S_free_array(f->st_piece_buffers);
  S_free_objects(conn, f->st_objects, rows);
  f->st_objects = nullptr;
  S_free_array(f->st_object_indicators);  // the indicators live in the objects
  // Fetch entries 15 to 18 and bind entry 14 point into their users' arrays.
  for (int i = 0; i < DB_ST_GROUP_ARRAYS; i++) {
    // The skipped indices must agree with kStFetchBorrowed and kStBindBorrowed, which keep
    // S_init_st_groups from allocating these entries. Freeing one here would release memory that
    // belongs to somebody else.
    if (i < 15 || i > 18) S_free_array(f->st_fetch_group[i]);
    if (i != 14) S_free_array(f->st_bind_group[i]);
  }
  S_free_array(f->st_work_1);
  S_free_array(f->st_work_2);
  S_free_array(f->st_work_3);
  S_free_array(f->st_work_4);
  S_free_array(f->st_work_5);
  S_free_array(f->st_work_6);
  S_free_array(f->st_piece_sizes);
  S_free_array(f->st_piece_offsets);
  S_free_array(f->st_piece_flags);
  S_free_array(f->st_piece_done);
  S_free_array(f->st_object_work);
  S_free_array(f->st_object_work_2);
}

// Releases what the node owns before the node itself. It works on a bare zero-filled head as well
// as on a partly initialised node, because each unset pointer is null.
void S_free_feature_node(DB_ConnectionRecord *conn, DB_FeatureBuffer *f) {
  S_free_array(f->row_block);
  S_free_array(f->points_buffer);
  S_free_array(f->points_indicators);
  S_free_array(f->feature_indicators);
  S_free_array(f->points_lengths);
  S_free_array(f->points_rcodes);
  S_free_array(f->anno_indicators);
  S_free_array(f->fid_list);
  S_free_array(f->envelopes);
  S_free_array(f->ordered_fids);
  S_free_array(f->sort_positions);
  S_free_st_arrays(conn, f);
  free(f);
}

// The object arrays are walked over s->rows, which S_init_spatial sets before it creates the first
// object, so a node whose setup stopped halfway is released too. The fields are not cleared, as
// the node goes at the end.
void S_free_spatial_node(DB_ConnectionRecord *conn, DB_SpatialBuffer *s) {
  S_free_objects(conn, s->geometries, s->rows);
  S_free_objects(conn, s->elem_infos, s->rows);
  S_free_objects(conn, s->ordinates, s->rows);
  S_free_objects(conn, s->points, s->rows);
  free(s->geometry_indicators);  // the indicator structures live in the objects
  free(s->point_indicators);
  free(s->elem_info_indicators);
  free(s->ordinate_indicators);
  if (s->shape_record) sdoGEOMETRY_Free(s->shape_record);
  free(s->sdo_work_1);
  free(s->sdo_work_2);
  free(s->sdo_work_3);
  free(s->sdo_work_4);
  free(s->sdo_work_5);
  free(s->fid_list);
  free(s->envelopes);
  free(s->sort_positions);
  free(s->sdo_work_6);
  free(s->sdo_work_7);
  free(s);
}

}  // namespace

// Creates one zeroed head for each pool without sizing anything, since row counts are not known
// until a stream asks. A size of zero is what S_empty later reads as "not initialised".
int S_row_buffers_create(DB_ConnectionRecord *conn) {
  conn->row_buffer_flags = DB_ROW_BUFFERS_OPEN_FLAGS;
  conn->attribute_buffers =
      static_cast<DB_AttributeBuffer *>(calloc(1, sizeof(DB_AttributeBuffer)));
  conn->feature_buffers = static_cast<DB_FeatureBuffer *>(calloc(1, sizeof(DB_FeatureBuffer)));
  conn->spatial_index_buffers =
      static_cast<DB_SpatialIndexBuffer *>(calloc(1, sizeof(DB_SpatialIndexBuffer)));
  conn->spatial_buffers = static_cast<DB_SpatialBuffer *>(calloc(1, sizeof(DB_SpatialBuffer)));
  // All four allocations are tried before the check, so on failure the connection may hold some
  // heads and nulls for the rest. The free functions below accept a null head.
  bool ok = conn->attribute_buffers && conn->feature_buffers && conn->spatial_index_buffers &&
            conn->spatial_buffers;
  return ok ? SE_SUCCESS : SE_OUT_OF_MEMORY;
}

// Returns how many nodes were released, claimed or not, unlike S_feature_buffers_free, which
// returns how many were still claimed.
int S_attribute_buffers_free(DB_ConnectionRecord *conn) {
  int count = 0;
  for (DB_AttributeBuffer *n = conn->attribute_buffers, *next; n; n = next, count++) {
    // The link must be read before the node is freed; the loop step then moves on through this
    // copy.
    next = n->next;
    free(n->buffer);
    free(n);
  }
  conn->attribute_buffers = nullptr;
  return count;
}

// Returns the number of nodes still marked in_use. Those are freed like the others, so no stream
// may use its working fields after this.
int S_feature_buffers_free(DB_ConnectionRecord *conn) {
  int in_use = 0;
  for (DB_FeatureBuffer *n = conn->feature_buffers, *next; n; n = next) {
    next = n->next;
    if (n->in_use) in_use++;
    S_free_feature_node(conn, n);
  }
  conn->feature_buffers = nullptr;
  return in_use;
}

int S_spatial_index_buffers_free(DB_ConnectionRecord *conn) {
  int count = 0;
  for (DB_SpatialIndexBuffer *n = conn->spatial_index_buffers, *next; n; n = next, count++) {
    next = n->next;
    free(n->buffer);
    free(n);
  }
  conn->spatial_index_buffers = nullptr;
  return count;
}

// Must run while the session's environment and error handles are still valid, because the SDO
// objects are given back through them. The result counts the nodes that were still claimed.
int S_spatial_buffers_free(DB_ConnectionRecord *conn) {
  int in_use = 0;
  for (DB_SpatialBuffer *n = conn->spatial_buffers, *next; n; n = next) {
    next = n->next;
    if (n->in_use) in_use++;
    S_free_spatial_node(conn, n);
  }
  conn->spatial_buffers = nullptr;
  return in_use;
}

/* ---- Sizes and node initialisation ---------------------------------------- */

namespace {

// Sizes in bytes for one row. For 100 rows the feature row block takes 60200 bytes, and the points
// buffer must have at least 1600.
constexpr int32_t kFeatureRowBytes = 602, kIndexRowBytes = 148, kMinPointsPerRow = 16;
constexpr int32_t kSdoWorkRowBytes = 192;
constexpr int32_t kFeatureStorages =
    DB_STORAGE_QELBINARY | DB_STORAGE_OGCWKB | DB_STORAGE_ST_GEOMETRY | DB_STORAGE_QELLOB;
constexpr int32_t kSdoStorages = DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_SDO_TOPO_GEOMETRY;

// An array size of zero or less counts as one row, which keeps the divisions by the row count in
// S_init_feature and S_point_feature away from zero.
int32_t S_rows(const DB_StreamRecord *s) {
  return s->stream_settings.array_size > 0 ? s->stream_settings.array_size : 1;
}

// True when the layer has at least one of the given storage bits. A stream without a layer gives
// false and therefore takes the plain feature path.
bool S_layer_keeps(const DB_StreamRecord *s, int32_t storages) {
  return s->layer && (s->layer->eflags & storages);
}

// Replaces an array by a zero-filled one; the old contents are lost. A count of zero still
// allocates one element, so a null result means failure and not an empty request. The element size
// is passed where it differs from the pointer's type, as with the 32-byte envelopes.
template <typename T>
bool S_alloc(T *&p, size_t count, size_t element = sizeof(T)) {
  free(p);
  p = static_cast<T *>(calloc(count ? count : 1, element));
  return p != nullptr;
}

int S_init_attribute(DB_StreamRecord *s, DB_AttributeBuffer *a) {
  a->size = s->stream_settings.attribute_buffer_size;
  return S_alloc(a->buffer, a->size > 0 ? a->size : 1, 1) ? SE_SUCCESS : SE_OUT_OF_MEMORY;
}

int S_init_st_arrays(DB_StreamRecord *s, DB_FeatureBuffer *f);

// Sizes the node from the stream's row count and points buffer size. With 100 rows and 100000
// bytes, the row block gets 60200 bytes and each row 1000 bytes of points.
int S_init_feature(DB_StreamRecord *s, DB_FeatureBuffer *f) {
  int32_t n = S_rows(s), shape = s->stream_settings.points_buffer_size;
  // Checked before the node is touched, so a refused size leaves it as it was and S_empty still
  // recognises a fresh one.
  int rc = db_buffer_feature_params(n, shape, nullptr);
  if (rc != SE_SUCCESS) return rc;
  f->row_block_size = kFeatureRowBytes * n;
  f->points_buffer_size = shape;
  f->points_row_size = shape / n;
  bool ok = S_alloc(f->row_block, f->row_block_size, 1) && S_alloc(f->points_buffer, shape, 1) &&
            S_alloc(f->points_indicators, n) && S_alloc(f->feature_indicators, n) &&
            S_alloc(f->points_lengths, n) && S_alloc(f->points_rcodes, n) &&
            S_alloc(f->anno_indicators, n) && S_alloc(f->fid_list, n) &&
            S_alloc(f->envelopes, n, 32) && S_alloc(f->ordered_fids, n) &&
            S_alloc(f->sort_positions, n);
  if (!ok) return SE_OUT_OF_MEMORY;
  // A node set up for another storage goes without the ST_GEOMETRY arrays; S_claim_kinds adds them
  // when a stream on such a layer takes the node.
  return S_layer_keeps(s, DB_STORAGE_ST_GEOMETRY) ? S_init_st_arrays(s, f) : SE_SUCCESS;
}

int S_init_spatial_index(DB_StreamRecord *s, DB_SpatialIndexBuffer *x) {
  x->size = db_buffer_spatial_index_bytes(S_rows(s));
  x->in_use = 0;
  return S_alloc(x->buffer, x->size, 1) ? SE_SUCCESS : SE_OUT_OF_MEMORY;
}

// n instances of one type, with their indicator structures. A type that
// cannot be described is -51, its Oracle error recorded on the connection.
int S_new_objects(DB_ConnectionRecord *c, const SE_WCHAR *type, OCITypeCode code, int32_t n,
                  OCIType **tdo, void **&objects, void **&indicators) {
  int rc = db_oci_get_tdo(c, type, tdo);
  // A positive code is an Oracle error number and is turned into the library's own I/O error; a
  // negative one is already a library status and passes through.
  if (rc != SE_SUCCESS) return rc > 0 ? SE_DB_IO_ERROR : rc;
  // Both arrays start zeroed, so if a later step fails the entries not yet made are null and
  // S_free_objects passes over them.
  if (!S_alloc(objects, n) || !S_alloc(indicators, n)) return SE_OUT_OF_MEMORY;
  for (int32_t i = 0; i < n; i++) {
    if ((rc = db_oci_new_object(c, *tdo, code, &objects[i])) != SE_SUCCESS) return rc;
    // The indicator structure belongs to its object. The node owns just the array of pointers to
    // it, which is why the release frees the indicator array and not its entries.
    if ((rc = db_oci_type_get_ind(c, objects[i], &indicators[i])) != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
}

// Element sizes of the 28 entries of the ST_GEOMETRY fetch and bind groups;
// 0 for the entries their users point at their own arrays.
constexpr size_t kStGroupBytes[DB_ST_GROUP_ARRAYS] = {8, 8, 8, 8, 8, 8, 8, 8, 2, 4, 8, 8, 4, 4};
// S_free_st_arrays names the same entries by number. A change here has to be made there as well,
// or an allocated entry would leak or a borrowed one be freed.
constexpr int kStFetchBorrowed[] = {15, 16, 17, 18};
constexpr int kStBindBorrowed = 14;

// n piece buffers for piecewise points writes, one row each.
bool S_init_st_pieces(DB_FeatureBuffer *f, int32_t n) {
  if (f->st_piece_buffers) return true;
  if (!S_alloc(f->st_piece_buffers, n) || !S_alloc(f->st_piece_sizes, n) ||
      !S_alloc(f->st_piece_offsets, n) || !S_alloc(f->st_piece_flags, n) ||
      !S_alloc(f->st_piece_done, n))
    return false;
  for (int32_t i = 0; i < n; i++) {
    if (!(f->st_piece_buffers[i] = calloc(1, f->points_row_size > 0 ? f->points_row_size : 1)))
      return false;
    // Each piece starts out as one whole points row; the offsets and done marks keep the zeros
    // from S_alloc.
    f->st_piece_sizes[i] = f->points_row_size;
    f->st_piece_flags[i] = 1;
  }
  return true;
}

bool S_init_st_groups(DB_FeatureBuffer *f, int32_t n) {
  for (int i = 0; i < DB_ST_GROUP_ARRAYS; i++) {
    bool fetch_borrowed = false;
    for (int b : kStFetchBorrowed) fetch_borrowed |= i == b;
    // An entry whose size is 0 in the table gets 8 bytes a row if it is allocated at all. For 100
    // rows, fetch entry 13 takes 400 bytes, and entry 14, which is borrowed in the bind group
    // alone, takes 800.
    size_t bytes = kStGroupBytes[i] ? kStGroupBytes[i] : 8;
    if (!fetch_borrowed && !S_alloc(f->st_fetch_group[i], n, bytes)) return false;
    if (i != kStBindBorrowed && !S_alloc(f->st_bind_group[i], n, bytes)) return false;
  }
  return true;
}

// n ST_GEOMETRY instances of the connection's ST_Geometry owner, each
// with its points locator, made not null.
int S_init_st_objects(DB_ConnectionRecord *c, DB_FeatureBuffer *f, int32_t n) {
  std::u16string type = db_st_type_name(c, "ST_GEOMETRY");
  boolean on = TRUE, off = FALSE;
  // This attribute makes OCI create new objects as not null. It sits on the environment, not on
  // one call, so it is switched on just for the objects made here.
  db_oci_global_set_attr(c, OCI_HTYPE_ENV, &on, 0, OCI_ATTR_OBJECT_NEWNOTNULL);
  int rc = S_new_objects(c, type.c_str(), OCI_TYPECODE_OBJECT, n, &f->st_type, f->st_objects,
                         f->st_object_indicators);
  for (int32_t i = 0; rc == SE_SUCCESS && i < n; i++)
    rc = db_oci_LOB_alloc_descriptor(c, &static_cast<DB_StgeomObject *>(f->st_objects[i])->points);
  // A failure above merely sets rc and ends the loop, so control still comes here and the
  // environment goes back to its usual setting before the error is returned.
  db_oci_global_set_attr(c, OCI_HTYPE_ENV, &off, 0, OCI_ATTR_OBJECT_NEWNOTNULL);
  return rc;
}

// The ST_GEOMETRY arrays of a feature buffer for n rows.
int S_init_st_arrays(DB_StreamRecord *s, DB_FeatureBuffer *f) {
  DB_ConnectionRecord *c = s->connection;
  int32_t n = S_rows(s);
  // st_work_4 doubles as the sign that a node has ST_GEOMETRY arrays: S_fits and S_claim_kinds
  // test it, so it must stay null on a node made for another storage.
  if (!S_alloc(f->st_work_1, n) || !S_alloc(f->st_work_2, n) || !S_alloc(f->st_work_3, n) ||
      !S_alloc(f->st_work_4, n) || !S_init_st_pieces(f, n))
    return SE_OUT_OF_MEMORY;
  if (!S_alloc(f->st_points_locators, n)) return SE_OUT_OF_MEMORY;
  f->st_rows = static_cast<int16_t>(n);  // the release walks what is made from here on
  int rc = SE_SUCCESS;
  for (int32_t i = 0; rc == SE_SUCCESS && i < n; i++)
    rc = db_oci_LOB_alloc_descriptor(c, &f->st_points_locators[i]);
  // The objects come after the fetch locators and carry locators of their own: a node of 100 rows
  // allocates 100 descriptors for st_points_locators and another 100 inside the objects.
  if (rc == SE_SUCCESS) rc = S_init_st_objects(c, f, n);
  if (rc != SE_SUCCESS) return rc;
  if (!S_alloc(f->st_object_work, n) || !S_alloc(f->st_object_work_2, n) ||
      !S_init_st_groups(f, n) || !S_alloc(f->st_work_5, n) || !S_alloc(f->st_work_6, n))
    return SE_OUT_OF_MEMORY;
  return SE_SUCCESS;
}

// Builds the four sets of Oracle objects, the shape record and the per-row work arrays for one
// stream's row count.
int S_init_spatial(DB_StreamRecord *s, DB_SpatialBuffer *g) {
  DB_ConnectionRecord *c = s->connection;
  int32_t n = S_rows(s);
  // Set ahead of the first object because S_free_spatial_node walks this many entries, including
  // after a failure further down.
  g->rows = n;
  int rc = S_new_objects(c, TOWSTR(c, "MDSYS.SDO_GEOMETRY", 2), OCI_TYPECODE_OBJECT, n,
                         &g->geometry_type, g->geometries, g->geometry_indicators);
  if (rc != SE_SUCCESS) return rc;
  // A shape record from an earlier attempt is kept, as it does not depend on the row count.
  if (!g->shape_record && !(g->shape_record = sdoGEOMETRY_Construct())) return SE_OUT_OF_MEMORY;
  if (!S_alloc(g->sdo_work_1, n) || !S_alloc(g->sdo_work_2, n) || !S_alloc(g->sdo_work_3, n) ||
      !S_alloc(g->sdo_work_4, n) || !S_alloc(g->sdo_work_5, n))
    return SE_OUT_OF_MEMORY;
  if ((rc = S_new_objects(c, TOWSTR(c, "MDSYS.SDO_POINT_TYPE", 3), OCI_TYPECODE_OBJECT, n,
                          &g->point_type, g->points, g->point_indicators)) != SE_SUCCESS ||
      (rc = S_new_objects(c, TOWSTR(c, "MDSYS.SDO_ELEM_INFO_ARRAY", 3), OCI_TYPECODE_VARRAY, n,
                          &g->elem_info_type, g->elem_infos, g->elem_info_indicators)) !=
          SE_SUCCESS ||
      (rc = S_new_objects(c, TOWSTR(c, "MDSYS.SDO_ORDINATE_ARRAY", 5), OCI_TYPECODE_VARRAY, n,
                          &g->ordinate_type, g->ordinates, g->ordinate_indicators)) != SE_SUCCESS)
    return rc;
  if (!S_alloc(g->fid_list, n) || !S_alloc(g->envelopes, n, 32) || !S_alloc(g->sort_positions, n) ||
      !S_alloc(g->sdo_work_6, n, kSdoWorkRowBytes) || !S_alloc(g->sdo_work_7, n))
    return SE_OUT_OF_MEMORY;
  s->sdo_rows = n;
  g->in_use = 0;
  // Set last on purpose. S_empty and S_fits look at ready_rows, so a node whose setup failed
  // partway still counts as uninitialised and is not handed out as ready.
  g->ready_rows = n;
  return SE_SUCCESS;
}

}  // namespace

// Refuses a row count below one and a points buffer with less than 16 bytes a row, both with the
// same status. For 100 rows, 1600 bytes pass and 1599 do not. The output may be null and is left
// unwritten on failure.
extern "C" int db_buffer_feature_params(int32_t rows, int32_t shape_bytes,
                                        int32_t *points_row_size) try {
  if (rows <= 0 || shape_bytes < kMinPointsPerRow * rows) return SE_SHAPE_BUFFER_TOO_SMALL;
  if (points_row_size) *points_row_size = shape_bytes / rows;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int32_t db_buffer_spatial_index_bytes(int32_t rows) try {
  // Rounds up to a multiple of 8: one row needs 148 bytes and gets 152, two rows need 296 and get
  // exactly that, three need 444 and get 448.
  return (kIndexRowBytes * rows + 7) / 8 * 8;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Initialises one node, with the first matching kind deciding how the untyped pointer is cast, so
// the node must come from the pool that the kind names. The combined feature and index kind sets
// up just the feature node; the index node needs a call of its own.
extern "C" int db_cache_init_buffers(DB_ConnectionRecord *conn, DB_StreamRecord *s, void *node,
                                     int32_t kind) try {
  if (!conn || !s || !node) return SE_INVALID_POINTER;
  if (kind & BUFFER_ATTRIBUTE) return S_init_attribute(s, static_cast<DB_AttributeBuffer *>(node));
  if (kind & (BUFFER_FEATURE | BUFFER_FEATURE_AND_INDEX | BUFFER_FEATURE_INSERT))
    return S_init_feature(s, static_cast<DB_FeatureBuffer *>(node));
  if (kind & BUFFER_SPATIAL_INDEX)
    return S_init_spatial_index(s, static_cast<DB_SpatialIndexBuffer *>(node));
  if (kind & BUFFER_SPATIAL) return S_init_spatial(s, static_cast<DB_SpatialBuffer *>(node));
  return SE_INVALID_PARAM_VALUE;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_buffer_attr_initialize(DB_ConnectionRecord *conn, DB_StreamRecord *s) try {
  if (!conn || !s || !conn->attribute_buffers) return SE_INVALID_POINTER;
  int rc = SE_SUCCESS;
  // A head that already has a size is kept even if this stream needs more; the fit is tested when
  // a stream claims it. The flag bit below is cleared in both cases.
  if (conn->attribute_buffers->size == 0)
    rc = db_cache_init_buffers(conn, s, conn->attribute_buffers, BUFFER_ATTRIBUTE);
  if (rc == SE_SUCCESS) conn->row_buffer_flags &= ~0x2;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_buffer_spatial_initialize(DB_ConnectionRecord *conn, DB_StreamRecord *s) try {
  if (!conn || !s || !conn->spatial_buffers || !conn->feature_buffers) return SE_INVALID_POINTER;
  // SDO layers prepare the head of the spatial pool; other layers prepare the feature head and
  // then the spatial-index head.
  if (S_layer_keeps(s, kSdoStorages)) {
    int rc = SE_SUCCESS;
    if (conn->spatial_buffers->ready_rows == 0)
      rc = db_cache_init_buffers(conn, s, conn->spatial_buffers, BUFFER_SPATIAL);
    if (rc == SE_SUCCESS) conn->row_buffer_flags &= ~0x10;
    return rc;
  }
  if (conn->feature_buffers->row_block_size != 0) return SE_SUCCESS;
  int rc = db_cache_init_buffers(conn, s, conn->feature_buffers, BUFFER_FEATURE);
  // A null spatial-index head is not tested at the top of the function; db_cache_init_buffers
  // answers it with SE_INVALID_POINTER.
  if (rc == SE_SUCCESS)
    rc = db_cache_init_buffers(conn, s, conn->spatial_index_buffers, BUFFER_SPATIAL_INDEX);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

/* ---- Claims --------------------------------------------------------------- */

namespace {

bool S_fits(const DB_StreamRecord *s, const DB_AttributeBuffer *a) {
  return a->size > 0 && a->size >= s->stream_settings.attribute_buffer_size;
}
// The row block has a fixed size per row, so comparing its bytes compares the row counts that the
// other per-row arrays were made for. A node for 100 rows holds 60200 bytes and takes a stream of
// 50 rows, while 200 rows would need 120400.
bool S_fits(const DB_StreamRecord *s, const DB_FeatureBuffer *f) {
  // Missing ST_GEOMETRY arrays do not rule a node out, because S_claim_kinds makes them to the
  // stream's size after the claim. Existing ones must already cover its rows.
  bool st_rows =
      !S_layer_keeps(s, DB_STORAGE_ST_GEOMETRY) || !f->st_work_4 || f->st_rows >= S_rows(s);
  return f->row_block_size >= kFeatureRowBytes * S_rows(s) &&
         f->points_buffer_size >= s->stream_settings.points_buffer_size && st_rows;
}
bool S_fits(const DB_StreamRecord *s, const DB_SpatialIndexBuffer *x) {
  return x->size > 0 && x->size >= db_buffer_spatial_index_bytes(S_rows(s));
}
bool S_fits(const DB_StreamRecord *s, const DB_SpatialBuffer *g) {
  return g->ready_rows >= S_rows(s);
}

// These rest on calloc: a new node has zero in its size field until db_cache_init_buffers has
// worked on it.
bool S_empty(const DB_AttributeBuffer *a) { return a->size == 0; }
bool S_empty(const DB_FeatureBuffer *f) { return f->row_block_size == 0; }
bool S_empty(const DB_SpatialIndexBuffer *x) { return x->size == 0; }
bool S_empty(const DB_SpatialBuffer *g) { return g->ready_rows == 0; }

// The first free node of a pool that can hold the stream's rows (a head
// not yet initialised is initialised for it); at the end of the list a new
// node initialised for the stream. Null with *rc set on failure (an
// appended node stays in the pool).
template <typename Node>
Node *S_claim(DB_StreamRecord *s, Node *head, int32_t kind, int *rc) {
  // Ends up at the tail of the list, where a new node is attached when no free one fits.
  Node *last = nullptr;
  for (Node *n = head; n; last = n, n = n->next) {
    if (n->in_use) continue;
    // Tested before the fit, since an uninitialised node can be made to any size. If its setup
    // fails the search stops here and does not try the nodes behind it.
    if (S_empty(n)) {
      *rc = db_cache_init_buffers(s->connection, s, n, kind);
      return *rc == SE_SUCCESS ? n : nullptr;
    }
    // The node is returned without being marked. The S_point functions set in_use, so the caller
    // has to run one of them before anything else claims from the same pool.
    if (S_fits(s, n)) return n;
  }
  *rc = SE_INVALID_POINTER;
  // No tail means the pool has no head at all, which is reported as an invalid pointer.
  if (!last) return nullptr;
  Node *fresh = static_cast<Node *>(calloc(1, sizeof(Node)));
  *rc = SE_OUT_OF_MEMORY;
  if (!fresh) return nullptr;
  // Linked in before it is initialised, so that the pool's free function at close also finds it
  // when the setup fails.
  last->next = fresh;
  *rc = db_cache_init_buffers(s->connection, s, fresh, kind);
  return *rc == SE_SUCCESS ? fresh : nullptr;
}

// The capacity is the node's own size, which can be larger than the stream's setting when a bigger
// free node was claimed.
void S_point_attribute(DB_StreamRecord *s, DB_AttributeBuffer *a) {
  s->attribute_base = s->attribute_cursor = static_cast<char *>(a->buffer);
  s->attribute_capacity = a->size;
  s->attribute_buffer_node = a;
  a->in_use = 1;
}

// The stream's feature working fields over a node; the node's row sizes
// follow the stream that holds it (the node was chosen to fit).
void S_point_feature(DB_StreamRecord *s, DB_FeatureBuffer *f) {
  int32_t n = S_rows(s);
  // Recomputed because the node may have been made for other settings. A node of 100000 bytes for
  // 100 rows, now held by a stream of 50 rows and 80000 bytes, goes from 1000 to 1600 bytes a row.
  f->points_row_size = s->stream_settings.points_buffer_size / n;
  s->feature_block = s->feature_block_cursor = static_cast<char *>(f->row_block);
  s->points_buffer = s->points_cursor = static_cast<char *>(f->points_buffer);
  s->points_row_size = f->points_row_size;
  s->points_buffer_size = s->stream_settings.points_buffer_size;
  s->points_indicators = f->points_indicators;
  s->feature_indicators = f->feature_indicators;
  s->points_lengths = reinterpret_cast<uint16_t *>(f->points_lengths);
  s->points_rcodes = reinterpret_cast<uint16_t *>(f->points_rcodes);
  s->anno_indicators = f->anno_indicators;
  s->fid_list = f->fid_list;
  s->envelopes = f->envelopes;
  s->ordered_fids = f->ordered_fids;
  s->sort_positions = f->sort_positions;
  if (S_layer_keeps(s, DB_STORAGE_ST_GEOMETRY)) {
    void *work[4] = {f->st_work_1, f->st_work_2, f->st_work_3, f->st_work_4};
    memcpy(s->st_work, work, sizeof work);
    s->st_fetch_group = f->st_fetch_group;
    s->st_bind_group = f->st_bind_group;
  }
  // This field holds a feature node here and a spatial node in S_point_spatial. It has no type
  // tag: readers pick the cast from the layer's storage flags, so the layer must not change
  // storage while a node is held.
  s->spatial_buffer_node = f;
  f->in_use = 1;
}

void S_point_spatial_index(DB_StreamRecord *s, DB_SpatialIndexBuffer *x) {
  s->spatial_index_rows = x->buffer;
  s->spatial_index_buffer_node = x;
  x->in_use = 1;
}

void S_point_spatial(DB_StreamRecord *s, DB_SpatialBuffer *g) {
  // The types follow the order of the first four object arrays below: geometry, element info,
  // ordinates, point. Users index both by position, so the two lists must stay in step.
  OCIType *types[4] = {g->geometry_type, g->elem_info_type, g->ordinate_type, g->point_type};
  void **arrays[5] = {g->geometries, g->elem_infos, g->ordinates, g->points,
                      g->geometry_indicators};
  // sdo_work_5 is left out, so positions 4 and 5 of the stream's array are sdo_work_6 and
  // sdo_work_7.
  void *work[6] = {g->sdo_work_1, g->sdo_work_2, g->sdo_work_3,
                   g->sdo_work_4, g->sdo_work_6, g->sdo_work_7};
  memcpy(s->sdo_types, types, sizeof types);
  for (int i = 0; i < 5; i++) {
    s->sdo_arrays[i] = arrays[i];
    s->sdo_first[i] = arrays[i] ? arrays[i][0] : nullptr;
  }
  memcpy(s->sdo_work, work, sizeof work);
  s->sdo_shape = g->shape_record;
  // This is the node's row count, which can exceed the stream's own array size when a larger node
  // was claimed.
  s->sdo_rows = g->rows;
  s->fid_list = g->fid_list;
  s->envelopes = g->envelopes;
  s->sort_positions = g->sort_positions;
  s->spatial_buffer_node = g;
  g->in_use = 1;
}

constexpr int32_t kFeatureKinds = BUFFER_FEATURE | BUFFER_FEATURE_AND_INDEX | BUFFER_FEATURE_INSERT;

// Claims each requested kind in turn and points the stream at it. A failure returns at once; kinds
// claimed before it stay marked and recorded in the stream.
int S_claim_kinds(DB_StreamRecord *s, int32_t kind) {
  DB_ConnectionRecord *c = s->connection;
  int rc = SE_SUCCESS;
  if (kind & BUFFER_ATTRIBUTE) {
    DB_AttributeBuffer *a = S_claim(s, c->attribute_buffers, BUFFER_ATTRIBUTE, &rc);
    if (!a) return rc;
    S_point_attribute(s, a);
  }
  if (kind & kFeatureKinds) {
    DB_FeatureBuffer *f = S_claim(s, c->feature_buffers, BUFFER_FEATURE, &rc);
    if (!f) return rc;
    // A buffer made for another storage gets its ST_GEOMETRY arrays now.
    if (S_layer_keeps(s, DB_STORAGE_ST_GEOMETRY) && !f->st_work_4 &&
        (rc = S_init_st_arrays(s, f)) != SE_SUCCESS)
      return rc;
    S_point_feature(s, f);
  }
  // The combined kind passes both this test and the feature test above, so one request yields a
  // feature node and an index node.
  if (kind & (BUFFER_SPATIAL_INDEX | BUFFER_FEATURE_AND_INDEX)) {
    DB_SpatialIndexBuffer *x = S_claim(s, c->spatial_index_buffers, BUFFER_SPATIAL_INDEX, &rc);
    if (!x) return rc;
    S_point_spatial_index(s, x);
  }
  if (kind & BUFFER_SPATIAL) {
    DB_SpatialBuffer *g = S_claim(s, c->spatial_buffers, BUFFER_SPATIAL, &rc);
    if (!g) return rc;
    S_point_spatial(s, g);
  }
  return SE_SUCCESS;
}

}  // namespace

// Claims afresh and does not look at what the stream already holds. A stream that may keep its
// nodes goes through db_buffer_set_array_ptrs instead.
extern "C" int db_cache_set_buffer_ptrs(DB_StreamRecord *s, int32_t kind) try {
  if (!s || !s->connection) return SE_INVALID_POINTER;
  return S_claim_kinds(s, kind);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Points the stream at the buffers it already holds where they still fit its current settings, and
// collects the kinds that do not fit into one claim made at the end.
extern "C" int db_buffer_set_array_ptrs(DB_StreamRecord *s, int32_t kind) try {
  if (!s || !s->connection) return SE_INVALID_POINTER;
  int32_t claim = 0;
  if (kind & BUFFER_ATTRIBUTE) {
    auto *a = static_cast<DB_AttributeBuffer *>(s->attribute_buffer_node);
    if (a && S_fits(s, a))
      S_point_attribute(s, a);
    else
      claim |= BUFFER_ATTRIBUTE;
  }
  // Decides what spatial_buffer_node points at. For the kind that does not match the layer the
  // node is taken as null, so it is not read through the wrong type.
  bool sdo = S_layer_keeps(s, kSdoStorages);
  if (kind & (BUFFER_FEATURE | BUFFER_FEATURE_AND_INDEX)) {
    auto *f = sdo ? nullptr : static_cast<DB_FeatureBuffer *>(s->spatial_buffer_node);
    auto *x = static_cast<DB_SpatialIndexBuffer *>(s->spatial_index_buffer_node);
    bool with_index = kind & BUFFER_FEATURE_AND_INDEX;
    // When the index is wanted too, one misfit sends both nodes back, and the pair is claimed
    // again together.
    if (!f || !S_fits(s, f) || (with_index && (!x || !S_fits(s, x)))) {
      // A held buffer too small for the stream goes back; fitting ones are claimed.
      if (f) f->in_use = 0;
      if (x && with_index) x->in_use = 0;
      claim |= BUFFER_FEATURE_AND_INDEX;
    } else {
      // Fitting the node is not enough: a setting of 1000 bytes for 100 rows fits any large node
      // but is below the minimum of 16 bytes a row.
      int rc = db_buffer_feature_params(S_rows(s), s->stream_settings.points_buffer_size, nullptr);
      if (rc != SE_SUCCESS) return rc;
      S_point_feature(s, f);
      if (kind & BUFFER_FEATURE_AND_INDEX) {
        s->spatial_index_rows = x->buffer;
        memset(s->spatial_search_counters, 0, sizeof s->spatial_search_counters);
      }
    }
  }
  // The combined kind has dealt with the index above; without the second test it would be looked
  // at twice.
  if ((kind & BUFFER_SPATIAL_INDEX) && !(kind & BUFFER_FEATURE_AND_INDEX)) {
    auto *x = static_cast<DB_SpatialIndexBuffer *>(s->spatial_index_buffer_node);
    if (x && S_fits(s, x))
      s->spatial_index_rows = x->buffer;
    else
      claim |= BUFFER_SPATIAL_INDEX;
  }
  if (kind & BUFFER_SPATIAL) {
    auto *g = sdo ? static_cast<DB_SpatialBuffer *>(s->spatial_buffer_node) : nullptr;
    if (g && S_fits(s, g)) {
      S_point_spatial(s, g);
    } else {
      if (g) g->in_use = 0;
      claim |= BUFFER_SPATIAL;
    }
  }
  // Runs after the misfits were given back, so the pool search sees those nodes as free again.
  // With nothing to claim, the pools are not searched.
  return claim ? db_cache_set_buffer_ptrs(s, claim) : SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Returns the stream's spatial nodes to their pools; memory and contents stay for the next
// claimant. The layer's storage tells which type the node has, so this must run while s->layer is
// still set. The working pointers are not cleared, and the stream must not use them until buffers
// are set again.
extern "C" void db_buffer_deactivate(DB_StreamRecord *s) try {
  if (!s || !s->layer) return;
  if (s->layer->eflags & kFeatureStorages) {
    if (auto *f = static_cast<DB_FeatureBuffer *>(s->spatial_buffer_node)) f->in_use = 0;
    if (auto *x = static_cast<DB_SpatialIndexBuffer *>(s->spatial_index_buffer_node)) x->in_use = 0;
  } else if (auto *g = static_cast<DB_SpatialBuffer *>(s->spatial_buffer_node)) {
    g->in_use = 0;
  }
  // With the node pointers cleared, a second call cannot release a node that another stream has
  // claimed in the meantime.
  s->spatial_buffer_node = nullptr;
  s->spatial_index_buffer_node = nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// Gives the buffers back, then frees the stream and clears the caller's pointer. A null or already
// cleared pointer is accepted.
extern "C" void db_stream_discard(DB_StreamRecord **stream) try {
  if (!stream || !*stream) return;
  DB_StreamRecord *s = *stream;
  *stream = nullptr;
  // Has to come before the layer is cleared below, since db_buffer_deactivate does nothing for a
  // stream without one.
  db_buffer_deactivate(s);
  s->layer = nullptr;
  DB_stream_free(s);
  free(s);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Claims the stream's spatial (SDO layers) or feature and spatial-index
// buffers, and an attribute buffer when it fetches attributes; the claims
// in the three outputs.
int S_claim_node_buffers(DB_StreamRecord *s, void **attribute, void **spatial, void **index) {
  bool sdo = S_layer_keeps(s, kSdoStorages);
  int rc = db_cache_set_buffer_ptrs(s, sdo ? BUFFER_SPATIAL : BUFFER_FEATURE_AND_INDEX);
  // On this failure the three outputs are left unwritten. If the attribute claim further down
  // fails, the spatial and index outputs are already set and their nodes remain claimed.
  if (rc != SE_SUCCESS) return rc;
  *spatial = s->spatial_buffer_node;
  *index = sdo ? nullptr : s->spatial_index_buffer_node;
  *attribute = nullptr;
  if (s->fetches_attributes) {
    if ((rc = db_cache_set_buffer_ptrs(s, BUFFER_ATTRIBUTE)) != SE_SUCCESS) return rc;
    *attribute = s->attribute_buffer_node;
  }
  return SE_SUCCESS;
}

}  // namespace

// Records the stream's claims in the cursor node, so the node can find its buffers again later.
// They remain marked in_use, which keeps other streams from taking them.
int S_set_buffer_info(DB_StreamRecord *s, DB_SpatialCursorNode *node) {
  node->buffers_attached = 0;
  return S_claim_node_buffers(s, &node->attribute_buffer, &node->spatial_buffer,
                              &node->spatial_index_buffer);
}

// Does for a difference cursor what S_set_buffer_info does for a spatial one, with the same
// outputs on success and failure.
int S_diff_set_buffer_info(DB_StreamRecord *s, DB_DiffCursorNode *node) {
  node->buffers_attached = 0;
  return S_claim_node_buffers(s, &node->attribute_buffer, &node->spatial_buffer,
                              &node->spatial_index_buffer);
}
