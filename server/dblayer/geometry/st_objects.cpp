// Fetched ST_GEOMETRY objects of tables that are not registered layers: a
// row's attributes into the stream's value slot and, in system units, into
// its current feature, with the stream layer's coordinate reference fixed
// by the first row's ST srid (or the host's reference set on the stream);
// the name of a column's ST spatial-index table; and the facts of a table's
// ST_GEOMETRY column about to become a layer (grid sizes, spatial
// reference and envelope from its spatial index).
// Not here: the classification of a fetched object (st_value.cpp), reading
// its points (st_fetch.cpp).
#include <cstdlib>
#include <cstring>

#include "db_guard.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_registry.h"
#include "geometry_internal.h"
#include "kro.h"
#include "kvr_coordref.h"
#include "qel_log.h"
#include "qel_status.h"
#include "st_internal.h"

// Reads ST_GEOMETRY objects and their catalogue entries for tables outside the layer registry. On
// the fetch path, an object's numbers go into the stream's value slot in plane units, the first
// row's srid settles the layer's coordinate reference, and that reference then converts the
// envelope into the feature's system units; later rows must carry the same srid. On the
// registration path, a chain of catalogue queries fills a layer record with grid sizes, a
// repository reference and an envelope, where a missing row at one step means defaults rather than
// an error.
extern "C" int S_convert_ordinate_to_system(const KvrCoordRefRecord *c, double value, int64_t *out,
                                            int axis);

namespace {

using namespace stgeom;

constexpr size_t kTextBytes = 1024;

// Gives the reference its own copy of text in a buffer of at least 1024
// bytes; -12 when it cannot be had.
int S_set_text(KvrCoordRefRecord *r, const char *text) {
  // The new buffer is filled before the old one is freed, so a failed allocation keeps the old
  // text, and text may even point into the description being replaced.
  size_t n = strlen(text) + 1;
  char *buf = static_cast<char *>(calloc(1, n > kTextBytes ? n : kTextBytes));
  if (!buf) return SE_OUT_OF_MEMORY;
  memcpy(buf, text, n);
  free(r->description);
  r->description = buf;
  return 0;
}

// Positive codes are shape errors and get translated. Zero and negative codes are already in the
// caller's terms and pass through, so helpers can be chained without mapping twice.
int S_mapped(int rc) { return rc > 0 ? SES_map_shape_error_to_qel(rc) : rc; }

// The layer's reference from the ST spatial reference of srid: the
// coordinate system of its cs_id when there is one, else its definition
// (unknown when that does not parse), with its offsets and units.
int S_reference_from_srid(DB_StreamRecord *s, KvrCoordRefRecord *r, int32_t srid) {
  int32_t cs_id = 0;
  double v[7] = {};
  char definition[2048] = {};
  int rc = db_stgeom_get_cref_properties_by_srid(s->connection, srid, &cs_id, v, definition);
  // The failure was recorded on the connection, but callers of a fetch look at the stream, so it
  // is copied there.
  if (rc == SE_DB_IO_ERROR) db_copy_dberrno_to_stream(s->connection, s);
  if (rc != 0) return rc;
  // A cs_id the factory does not know also gives null and falls through to the definition text.
  kro_coordsys cs = cs_id > 0 ? kro_factory_coordsys(cs_id) : nullptr;
  if (cs) {
    char text[4096] = {};
    kro_coordsys_to_string(cs, text, sizeof text);
    // The coordinate system is released whether or not it was accepted, and the text is attached
    // only after success.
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
  // The seven values are used in three groups: v[0] to v[2] for x and y, v[3] and v[4] for z, v[5]
  // and v[6] for m. The first failure skips the rest.
  if (rc == 0) rc = S_mapped(KvrCoordRefSetXY(r, v[0], v[1], v[2]));
  if (rc == 0) rc = S_mapped(KvrCoordRefSetZ(r, v[3], v[4]));
  if (rc == 0) rc = S_mapped(KvrCoordRefSetM(r, v[5], v[6]));
  return rc;
}

// Fixes the layer's reference from the first row (srid -1 until then).
int S_fix_reference(DB_StreamRecord *s, int32_t srid) {
  KvrCoordRefRecord *r = s->layer->coordref;
  // Once fixed, the reference is only compared. If the first row had srid 4326, later rows with
  // 4326 pass and one with 3857 gives SE_SRID_MISMATCH.
  if (r->srid != -1) return r->srid == srid ? 0 : SE_SRID_MISMATCH;
  int rc = 0;
  // A reference set on the stream wins over the database: its values are used without a lookup,
  // although the row's srid is still the one recorded.
  if (s->coordref) {
    rc = S_mapped(KvrCoordRefDuplicate(s->coordref, r));
    // The description is given to the layer as a separate copy, so the two references do not share
    // one buffer.
    if (rc == 0 && s->coordref->description && s->coordref->description[0])
      rc = S_set_text(r, s->coordref->description);
  } else {
    rc = S_reference_from_srid(s, r, srid);
  }
  // Set last, so a failed attempt leaves srid at -1 and the next row tries again.
  if (rc == 0) r->srid = srid;
  return rc;
}

}  // namespace

// Unpacks one fetched object. The value slot gets every number before the srid is examined, so it
// is filled even when this returns an srid or conversion error. The feature receives only its
// envelope and ranges here, not its entity or point count.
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
  // Entity and point count fall back to 0 when null, which keeps a previous row's values from
  // showing through.
  v.entity = v.numpts = 0;
  if (i->numpts == 0) db_oci_NUMBER_to_int(c, &o->numpts, 1, &v.numpts);
  if (i->entity == 0) db_oci_NUMBER_to_int(c, &o->entity, 1, &v.entity);
  const OCINumber *num[] = {&o->minx, &o->miny, &o->maxx, &o->maxy, &o->minz,
                            &o->maxz, &o->minm, &o->maxm, &o->area, &o->len};
  OCIInd *ind[] = {&i->minx, &i->miny, &i->maxx, &i->maxy, &i->minz,
                   &i->maxz, &i->minm, &i->maxm, &i->area, &i->len};
  double *out[] = {&v.minx, &v.miny, &v.maxx, &v.maxy, &v.minz,
                   &v.maxz, &v.minm, &v.maxm, &v.area, &v.len};
  // A null attribute reads as 0.0 in the value slot; the indicator remains the only way to tell it
  // from a real zero.
  for (int k = 0; k < 10; k++) {
    *out[k] = 0.0;
    if (*ind[k] == 0) db_oci_NUMBER_to_double(c, num[k], out[k]);
  }
  // Both bounds must be -1 for measures to count as absent; a range of -1 to 5 is kept. Changing
  // the indicators as well makes the conversion loop below skip them.
  if (v.minm == -1.0 && v.maxm == -1.0) {  // measures stored as absent
    v.minm = v.maxm = 0.0;
    i->minm = i->maxm = -1;
  }
  // A row without an srid is refused even if its shape is empty, because the reference cannot be
  // settled or checked without one.
  if (i->srid != 0) return SE_NO_AUTHORITY_SRID;
  db_oci_NUMBER_to_int(c, &o->srid, 1, &v.srid);
  // Must come before the conversions, which depend on the offsets and units of the reference it
  // fixes.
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
  // An ordinate with a null indicator leaves the feature's field as it was, so a caller that
  // reuses the feature must not take minz or minm as fresh on a layer without them.
  for (auto &o2 : ords)
    if (o2.ind == 0 && (rc = S_convert_ordinate_to_system(r, o2.value, o2.to, o2.axis)) != 0)
      return S_mapped(rc);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// A lighter form of db_stgeom_get_udt_type_columns: it refills the value slot straight from the
// numbers without looking at indicators, and touches neither the srid, the reference nor the
// feature. The row's numbers should therefore hold values, as a null is not turned into 0 here.
extern "C" void db_stgeom_set_type_columns(DB_StreamRecord *s, COMPRESSED_FEATURE *,
                                           int32_t row) try {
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

// Builds the name from the geom_id in the type owner's catalogue: owner GIS with geom_id 42 gives
// GIS.S42_IDX$. The out buffer must have room for the whole name and its terminator, since the
// copy is sized by the name and not by the buffer.
extern "C" int db_stgeom_get_spix_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                             const SE_WCHAR *table, SE_WCHAR *out) try {
  if (!conn || !owner || !table || !out) return SE_INVALID_POINTER;
  std::u16string sql = db_wformat(
      "SELECT geom_id FROM %U.st_geometry_columns WHERE owner = :owner AND table_name = :tab",
      db_st_type_owner(conn));
  // Local copies give the binds writable memory that lives until the execute below.
  std::u16string o = owner, t = table;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = 1;
  int32_t geom_id = 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0) {
    // Lengths are in bytes and include the terminator: a three-letter owner takes (3 + 1) * 2 = 8.
    rc = db_sda_bind_by_name(&sda, ":owner", o.data(), sb4((o.size() + 1) * 2), SQLT_STR, nullptr,
                             nullptr);
    if (rc == 0)
      rc = db_sda_bind_by_name(&sda, ":tab", t.data(), sb4((t.size() + 1) * 2), SQLT_STR, nullptr,
                               nullptr);
    if (rc == 0)
      rc = db_sda_define_by_pos(&sda, 1, &geom_id, 4, SQLT_INT, nullptr, nullptr, nullptr);
    // Only positive codes are driver errors that still need recording; a negative one goes to the
    // caller unchanged.
    if (rc > 0) {
      SES_print_qelerr(db_conn_log(conn), 0, "db_stgeom_get_spix_table_name Define Error (%d)\n",
                       rc);
      rc = record_failure(&sda);
    } else if (rc == 0) {
      rc = db_sda_execute_and_fetch(&sda, 1);
      // No row means the table has no entry among the ST geometry columns, which is reported apart
      // from a failed query.
      if (rc == DB_ORA_NO_DATA) {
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

// Appends the entity, numpts and points attributes to the stream's SQL text, starting a text if
// there is none. The query must give its table the alias st_, the caller supplies any separator
// before this list, and the defines have to follow the same order. Without a text buffer it
// returns silently and adds nothing.
extern "C" void db_stgeom_gen_select_cols(DB_StreamRecord *s) try {
  if (!s || !s->layer || !s->connection) return;
  if (!s->sql_string && db_get_SQLstring(s->connection, &s->sql_string) != 0) return;
  const SE_WCHAR *c = s->layer->spatial_column;
  std::u16string cols = db_wformat("st_.%U.entity,st_.%U.numpts,st_.%U.points", c, c, c);
  db_SQLstring_concatW(s->sql_string, cols.c_str());
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

namespace {
// Layer flags a spatial reference with object flags brings along.
constexpr int32_t kEflagReferenceObjectFlags = 0x80;
constexpr int32_t kLayerMaskClearedByObjectFlags = 0x4;

// One row of a catalogue query: setup binds and defines. 0; kNoRow for no
// row and for a failed fetch (logged with fetch_message at level 0, the
// execute having recorded it on the connection); -51 for a failed prepare,
// bind or define (logged).
template <class Setup>
int S_one_row(DB_ConnectionRecord *conn, const std::u16string &sql, int nbinds, int ndefines,
              Setup setup, const char *fetch_message) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = nbinds;
  sda.ndfn_cols = ndefines;
  // The setup function runs only on a prepared statement. What it binds or defines must outlive
  // this call, which is why the callers capture their own locals by reference.
  int rc = db_sda_prepare_stmt(&sda, sql.c_str()) == 0 ? setup(&sda) : SE_DB_IO_ERROR;
  if (rc > 0) {
    // The message is fetched while the statement still exists; db_sda_free follows on all paths.
    ErrorVector e = db_sda_oci_error(&sda);
    SES_print_qelerr(db_conn_log(conn), 0, "Error bind/define (%d)\nMsg: %s\n", e.code,
                     TOASTR(conn, e.message, 1));
    rc = SE_DB_IO_ERROR;
  } else if (rc == 0) {
    rc = db_sda_execute_and_fetch(&sda, 1);
    // A catalogue that cannot be read is treated like one with no entry, so callers see one code
    // for both and go on with defaults. The message must contain exactly one %d, for the status.
    if (rc != 0 && rc != DB_ORA_NO_DATA) {
      SES_print_qelerr(db_conn_log(conn), 0, fetch_message, sda.ora_status);
      rc = DB_ORA_NO_DATA;
    }
  }
  db_sda_free(&sda);
  return rc;
}

int S_bind_names(DB_SDA_DEF *sda, std::u16string *owner, std::u16string *table) {
  // The strings are passed by pointer because the bind keeps their addresses until the execute; a
  // temporary would be gone by then.
  int rc = db_sda_bind_by_name(sda, ":owner", owner->data(), sb4((owner->size() + 1) * 2), SQLT_STR,
                               nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":tab", table->data(), sb4((table->size() + 1) * 2), SQLT_STR,
                             nullptr, nullptr);
  return rc;
}

// The layer's envelope and z range from the column's spatial index (an
// empty envelope without one).
int S_copy_envelope(DB_ConnectionRecord *conn, SE_LayerRecord *layer) {
  KvrShapeEnvelope env{};
  double minz = 0, maxz = 0;
  int rc = db_get_envelope_by_spix(conn, &env, &minz, &maxz, layer);
  // The layer keeps its former envelope when the lookup fails, as nothing is assigned before this
  // check.
  if (rc != 0) return rc;
  layer->minx = env.minx, layer->miny = env.miny, layer->maxx = env.maxx, layer->maxy = env.maxy;
  layer->minz = minz, layer->maxz = maxz;
  return 0;
}

// The repository reference of srid over the layer's: its values, handles
// and text are taken over whole.
int S_take_reference(DB_ConnectionRecord *conn, SE_LayerRecord *layer, int32_t srid) {
  SE_SpatialRefRecord sr{};
  int rc = DB_spatial_ref_get_info(conn, srid, &sr);
  // A lookup that succeeds without a reference returns 0 and leaves the layer's own in place.
  if (rc != 0 || !sr.coordref) {
    if (sr.coordref) KvrCoordRefFree(sr.coordref);
    return rc;
  }
  if (!layer->coordref) rc = S_mapped(KvrCoordRefCreate(&layer->coordref));
  if (rc == 0) {
    // The text is moved, not copied. Both description pointers are cleared before the duplicate,
    // so the buffer has exactly one owner when the source reference is freed, and the old layer
    // text is not left dangling.
    char *text = sr.coordref->description;
    sr.coordref->description = nullptr;
    free(layer->coordref->description);
    layer->coordref->description = nullptr;
    rc = S_mapped(KvrCoordRefDuplicate(sr.coordref, layer->coordref));
    // Attached even when the duplicate failed, since the buffer no longer belongs to the source
    // and would otherwise leak.
    layer->coordref->description = text;
  }
  KvrCoordRefFree(sr.coordref);
  if (rc == 0 && layer->coordref->object_flags != 0) {
    layer->eflags |= kEflagReferenceObjectFlags;
    layer->layer_mask &= ~kLayerMaskClearedByObjectFlags;
  }
  return rc;
}

}  // namespace

// Each step narrows what is known: column type, spatial index, grid and ST srid, then the
// repository srid. A missing answer ends or skips a step without an error, while a failed prepare,
// bind or define returns SE_DB_IO_ERROR.
extern "C" int db_stgeom_get_external_layer_info(DB_ConnectionRecord *conn,
                                                 SE_LayerRecord *layer) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  SE_WCHAR column[DB_QUALIFIED_NAME_UNITS] = {};
  std::u16string table;
  // Quoted names are for the SQL text only. The catalogue queries further down bind the plain
  // names, because there they are compared as data.
  int rc = db_quote_identifier(layer->spatial_column, column, DB_QUALIFIED_NAME_UNITS);
  if (rc == 0) rc = db_quote_table_name(layer->owner, layer->table_name, &table);
  if (rc != 0) return rc;
  // A column without the type's attributes is no ST_GEOMETRY column.
  std::u16string sql = db_wformat("select a.%U.numpts from %U a where rownum = 1", column,
                                  reinterpret_cast<const SE_WCHAR *>(table.c_str()));
  DB_SDA_DEF probe;
  db_sda_init(conn, &probe);
  // The outcome is saved so that the probe can be freed once, ahead of both returns below.
  bool prepared = db_sda_prepare_stmt(&probe, sql.c_str()) == 0;
  rc = prepared ? db_sda_execute_stmt(&probe, 0, OCI_DEFAULT) : SE_DB_IO_ERROR;
  db_sda_free(&probe);
  if (!prepared) return SE_DB_IO_ERROR;
  // Returns success with the layer untouched. Other execute errors do not stop here; the catalogue
  // queries decide.
  if (rc == SE_ATTR_NOEXIST) return 0;

  std::u16string owner = layer->owner, name = layer->table_name;
  // Used only to tell whether an index exists; the name itself goes into no later query.
  SE_WCHAR index_name[160] = {};
  rc = S_one_row(
      conn,
      u"select index_name from ALL_INDEXES where owner = :owner and table_name = :tab and "
      u"ityp_name = 'ST_SPATIAL_INDEX'",
      2, 1,
      [&](DB_SDA_DEF *sda) {
        int r = S_bind_names(sda, &owner, &name);
        return r ? r
                 : db_sda_define_by_pos(sda, 1, index_name, sizeof index_name, SQLT_STR, nullptr,
                                        nullptr, nullptr);
      },
      "db_stgeom_get_external_layer_info OCI Execute error (%d).\n");
  if (rc == SE_DB_IO_ERROR) return rc;
  if (rc != 0 || !index_name[0]) return S_copy_envelope(conn, layer);  // no index: empty

  double grid[3] = {0, 0, 0};
  int32_t st_srid = 0;
  int16_t ind[4] = {};
  rc = S_one_row(
      conn,
      db_wformat("select a.grid.grid1, a.grid.grid2, a.grid.grid3, a.srid from "
                 "%U.st_geometry_index a where owner = :owner and table_name = :tab",
                 db_st_type_owner(conn)),
      2, 4,
      [&](DB_SDA_DEF *sda) {
        int r = S_bind_names(sda, &owner, &name);
        for (ub4 i = 0; r == 0 && i < 3; i++)
          r = db_sda_define_by_pos(sda, i + 1, &grid[i], 8, SQLT_FLT, &ind[i], nullptr, nullptr);
        return r ? r
                 : db_sda_define_by_pos(sda, 4, &st_srid, 4, SQLT_INT, &ind[3], nullptr, nullptr);
      },
      "db_stgeom_get_external_layer_properties OCI Execute error (%d).\n");
  if (rc == SE_DB_IO_ERROR) return rc;
  // Without a row, or for a null column, a grid level becomes 0, which the test below reads as no
  // grid.
  for (int i = 0; i < 3; i++)
    if (rc != 0 || ind[i] != 0) grid[i] = 0;
  if (rc != 0 || ind[3] != 0) st_srid = 0;
  // A grid size already on the layer wins, and the three levels are taken together. A catalogue
  // grid of 100, 0, 0 is adopted when gsize1 is 0 and ignored when gsize1 is 50.
  if (grid[0] != 0.0 && layer->gsize1 == 0.0) {
    layer->gsize1 = grid[0], layer->gsize2 = grid[1], layer->gsize3 = grid[2];
  }

  int32_t srid = 0;
  // The ST srid and the repository srid are separate numberings, so one is looked up from the
  // other. For instance, ST srid 4326 may be stored as repository srid 7, and 7 is what the
  // layer's reference is compared with.
  if (st_srid > 0) {
    rc = S_one_row(
        conn,
        db_wformat("SELECT srid FROM %U.spatial_references WHERE auth_name = 'ST_GEOMETRY' AND "
                   "auth_srid = :st_srid",
                   conn->schema_owner),
        1, 1,
        [&](DB_SDA_DEF *sda) {
          int r = db_sda_bind_by_name(sda, ":st_srid", &st_srid, 4, SQLT_INT, nullptr, nullptr);
          return r ? r
                   : db_sda_define_by_pos(sda, 1, &srid, 4, SQLT_INT, nullptr, nullptr, nullptr);
        },
        "db_stgeom_get_external_layer_info OCI Execute error (%d).\n");
    if (rc == SE_DB_IO_ERROR) return rc;
    // No matching repository row leaves srid at 0, and the layer keeps the reference it came with.
    if (rc != 0) srid = 0;
  }
  // A layer that already has this reference skips the reload, which would replace its values and
  // text.
  if (srid != 0 && (!layer->coordref || srid != layer->coordref->srid) &&
      (rc = S_take_reference(conn, layer, srid)) != 0)
    return rc;
  // Runs last, so the layer passed to the envelope lookup already carries the grid and reference
  // settled above.
  return S_copy_envelope(conn, layer);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
