// The four row-buffer pools as the statement caches open and release them:
// zero-filled heads when the connection opens, and at close every node with
// the arrays, Oracle objects and LOB locators it owns. Claiming and filling
// nodes belongs to the stream paths that use them.
#include <cstdlib>

#include "db_row_buffers.h"
#include "db_sdo_geometry.h"
#include "instance_internal.h"
#include "row_buffers.h"

namespace {

template <typename T>
void S_free_array(T *&p) {
  free(p);
  p = nullptr;
}

void S_free_objects(DB_ConnectionRecord *conn, void **objects, int32_t rows) {
  DB_OCI_SESSION_Record &s = conn->primary_session;
  for (int32_t i = 0; objects && i < rows; i++)
    if (objects[i] && s.envhp) OCIObjectFree(s.envhp, s.errhp, objects[i], OCI_OBJECTFREE_FORCE);
  free(objects);
}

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

int S_row_buffers_create(DB_ConnectionRecord *conn) {
  conn->row_buffer_flags = DB_ROW_BUFFERS_OPEN_FLAGS;
  conn->attribute_buffers = static_cast<DB_AttributeBuffer *>(calloc(1, sizeof(DB_AttributeBuffer)));
  conn->feature_buffers = static_cast<DB_FeatureBuffer *>(calloc(1, sizeof(DB_FeatureBuffer)));
  conn->spatial_index_buffers =
      static_cast<DB_SpatialIndexBuffer *>(calloc(1, sizeof(DB_SpatialIndexBuffer)));
  conn->spatial_buffers = static_cast<DB_SpatialBuffer *>(calloc(1, sizeof(DB_SpatialBuffer)));
  bool ok = conn->attribute_buffers && conn->feature_buffers && conn->spatial_index_buffers &&
            conn->spatial_buffers;
  return ok ? SE_SUCCESS : SE_OUT_OF_MEMORY;
}

int S_attribute_buffers_free(DB_ConnectionRecord *conn) {
  int count = 0;
  for (DB_AttributeBuffer *n = conn->attribute_buffers, *next; n; n = next, count++) {
    next = n->next;
    free(n->buffer);
    free(n);
  }
  conn->attribute_buffers = nullptr;
  return count;
}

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
