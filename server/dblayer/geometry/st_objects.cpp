// Fetched ST_GEOMETRY objects of tables that are not registered layers: a
// row's attributes into the stream's value slot and, in system units, into
// its current feature, with the stream layer's coordinate reference fixed
// by the first row's ST srid (or the host's reference set on the stream);
// and the name of a column's ST spatial-index table.
// Not here: the classification of a fetched object (st_value.cpp), reading
// its points (st_fetch.cpp).
#include <cstdlib>
#include <cstring>

#include "db_guard.h"
#include "db_layers.h"
#include "kro.h"
#include "kvr_coordref.h"
#include "qel_log.h"
#include "qel_status.h"
#include "st_internal.h"

extern "C" int S_convert_ordinate_to_system(const KvrCoordRefRecord *c, double value,
                                            int64_t *out, int axis);

namespace {

using namespace stgeom;

constexpr size_t kTextBytes = 1024;

// Gives the reference its own copy of text in a buffer of at least 1024
// bytes; -12 when it cannot be had.
int S_set_text(KvrCoordRefRecord *r, const char *text) {
  size_t n = strlen(text) + 1;
  char *buf = static_cast<char *>(calloc(1, n > kTextBytes ? n : kTextBytes));
  if (!buf) return SE_OUT_OF_MEMORY;
  memcpy(buf, text, n);
  free(r->description);
  r->description = buf;
  return 0;
}

int S_mapped(int rc) { return rc > 0 ? SES_map_shape_error_to_qel(rc) : rc; }

// The layer's reference from the ST spatial reference of srid: the
// coordinate system of its cs_id when there is one, else its definition
// (unknown when that does not parse), with its offsets and units.
int S_reference_from_srid(DB_StreamRecord *s, KvrCoordRefRecord *r, int32_t srid) {
  int32_t cs_id = 0;
  double v[7] = {};
  char definition[2048] = {};
  int rc = db_stgeom_get_cref_properties_by_srid(s->connection, srid, &cs_id, v, definition);
  if (rc == SE_DB_IO_ERROR) db_copy_dberrno_to_stream(s->connection, s);
  if (rc != 0) return rc;
  kro_coordsys cs = cs_id > 0 ? kro_factory_coordsys(cs_id) : nullptr;
  if (cs) {
    char text[4096] = {};
    kro_coordsys_to_string(cs, text, sizeof text);
    rc = S_mapped(KvrCoordRefSetCoordSys(r, cs));
    kro_coordsys_del(cs);
    if (rc == 0) rc = S_set_text(r, text);
  } else if (kro_coordsys parsed = kro_coordsys_from_string(definition)) {
    rc = S_set_text(r, definition);
    if (rc == 0) rc = S_mapped(KvrCoordRefSetCoordSys(r, parsed));
    kro_coordsys_del(parsed);
  } else {
    rc = db_set_unknown_coordref(r);
  }
  if (rc == 0) rc = S_mapped(KvrCoordRefSetXY(r, v[0], v[1], v[2]));
  if (rc == 0) rc = S_mapped(KvrCoordRefSetZ(r, v[3], v[4]));
  if (rc == 0) rc = S_mapped(KvrCoordRefSetM(r, v[5], v[6]));
  return rc;
}

// Fixes the layer's reference from the first row (srid -1 until then).
int S_fix_reference(DB_StreamRecord *s, int32_t srid) {
  KvrCoordRefRecord *r = s->layer->coordref;
  if (r->srid != -1) return r->srid == srid ? 0 : -138;
  int rc = 0;
  if (s->coordref) {
    rc = S_mapped(KvrCoordRefDuplicate(s->coordref, r));
    if (rc == 0 && s->coordref->description && s->coordref->description[0])
      rc = S_set_text(r, s->coordref->description);
  } else {
    rc = S_reference_from_srid(s, r, srid);
  }
  if (rc == 0) r->srid = srid;
  return rc;
}

}  // namespace

extern "C" int db_stgeom_get_udt_type_columns(DB_StreamRecord *s, COMPRESSED_FEATURE *f,
                                              int32_t row) try {
  if (!s || !s->st_state || !f || !s->layer || !s->layer->coordref || row < 0 ||
      size_t(row) >= s->st_state->objects.size())
    return SE_INVALID_POINTER;
  DB_StgeomStreamState *st = s->st_state;
  auto *o = static_cast<DB_StgeomObject *>(st->objects[size_t(row)]);
  auto *i = static_cast<DB_StgeomObjectInd *>(st->object_inds[size_t(row)]);
  DB_ConnectionRecord *c = s->connection;
  DB_StgeomValue &v = st->value;
  v.entity = v.numpts = 0;
  if (i->numpts == 0) db_oci_NUMBER_to_int(c, &o->numpts, 1, &v.numpts);
  if (i->entity == 0) db_oci_NUMBER_to_int(c, &o->entity, 1, &v.entity);
  const OCINumber *num[] = {&o->minx, &o->miny, &o->maxx, &o->maxy, &o->minz,
                            &o->maxz, &o->minm, &o->maxm, &o->area, &o->len};
  OCIInd *ind[] = {&i->minx, &i->miny, &i->maxx, &i->maxy, &i->minz,
                   &i->maxz, &i->minm, &i->maxm, &i->area, &i->len};
  double *out[] = {&v.minx, &v.miny, &v.maxx, &v.maxy, &v.minz,
                   &v.maxz, &v.minm, &v.maxm, &v.area, &v.len};
  for (int k = 0; k < 10; k++) {
    *out[k] = 0.0;
    if (*ind[k] == 0) db_oci_NUMBER_to_double(c, num[k], out[k]);
  }
  if (v.minm == -1.0 && v.maxm == -1.0) {  // measures stored as absent
    v.minm = v.maxm = 0.0;
    i->minm = i->maxm = -1;
  }
  if (i->srid != 0) return -142;
  db_oci_NUMBER_to_int(c, &o->srid, 1, &v.srid);
  int rc = S_fix_reference(s, v.srid);
  if (rc != 0) return rc;
  const KvrCoordRefRecord *r = s->layer->coordref;
  struct {
    OCIInd ind;
    double value;
    int64_t *to;
    int axis;
  } ords[] = {{i->minx, v.minx, &f->minx, 1}, {i->maxx, v.maxx, &f->maxx, 1},
              {i->miny, v.miny, &f->miny, 2}, {i->maxy, v.maxy, &f->maxy, 2},
              {i->minz, v.minz, &f->minz, 3}, {i->maxz, v.maxz, &f->maxz, 3},
              {i->minm, v.minm, &f->minm, 4}, {i->maxm, v.maxm, &f->maxm, 4}};
  for (auto &o2 : ords)
    if (o2.ind == 0 && (rc = S_convert_ordinate_to_system(r, o2.value, o2.to, o2.axis)) != 0)
      return S_mapped(rc);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_stgeom_set_type_columns(DB_StreamRecord *s, COMPRESSED_FEATURE *, int32_t row) try {
  if (!s || !s->st_state || row < 0 || size_t(row) >= s->st_state->objects.size()) return;
  DB_StgeomStreamState *st = s->st_state;
  auto *o = static_cast<DB_StgeomObject *>(st->objects[size_t(row)]);
  DB_ConnectionRecord *c = s->connection;
  DB_StgeomValue &v = st->value;
  db_oci_NUMBER_to_int(c, &o->entity, 1, &v.entity);
  db_oci_NUMBER_to_int(c, &o->numpts, 1, &v.numpts);
  const OCINumber *num[] = {&o->minx, &o->miny, &o->maxx, &o->maxy, &o->minz,
                            &o->maxz, &o->minm, &o->maxm, &o->area, &o->len};
  double *out[] = {&v.minx, &v.miny, &v.maxx, &v.maxy, &v.minz,
                   &v.maxz, &v.minm, &v.maxm, &v.area, &v.len};
  for (int k = 0; k < 10; k++) db_oci_NUMBER_to_double(c, num[k], out[k]);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_stgeom_get_spix_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                             const SE_WCHAR *table, SE_WCHAR *out) try {
  if (!conn || !owner || !table || !out) return SE_INVALID_POINTER;
  std::u16string sql = db_wformat(
      "SELECT geom_id FROM %U.st_geometry_columns WHERE owner = :owner AND table_name = :tab",
      st_owner(conn));
  std::u16string o = owner, t = table;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = 1;
  int32_t geom_id = 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0) {
    rc = db_sda_bind_by_name(&sda, ":owner", o.data(), sb4((o.size() + 1) * 2), SQLT_STR, nullptr,
                             nullptr);
    if (rc == 0)
      rc = db_sda_bind_by_name(&sda, ":tab", t.data(), sb4((t.size() + 1) * 2), SQLT_STR,
                               nullptr, nullptr);
    if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, &geom_id, 4, SQLT_INT, nullptr, nullptr, nullptr);
    if (rc > 0) {
      SES_print_qelerr(db_conn_log(conn), 0, "db_stgeom_get_spix_table_name Define Error (%d)\n",
                       rc);
      rc = record_failure(&sda);
    } else if (rc == 0) {
      rc = db_sda_execute_and_fetch(&sda, 1);
      if (rc == 1403) {
        rc = SE_TABLE_NOEXIST;
      } else if (rc != 0) {
        SES_print_qelerr(db_conn_log(conn), 1, "db_stgeom_get_spix_table_name: (%d)\n",
                         sda.ora_status);
        rc = SE_DB_IO_ERROR;
      }
    }
  }
  db_sda_free(&sda);
  if (rc != 0) return rc;
  std::u16string name = db_wformat("%U.S%d_IDX$", owner, geom_id);
  db_wcopy(out, name.size() + 1, name.c_str());
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
