// ST_Raster values (QEL.ST_RASTER objects) of streams: the one value a
// write binds (band definitions as one object; auxiliary objects and pixel
// data of value kinds 3 and 4 as the pieces of the type's constructor),
// refilled for every row, and the fetch array of a query with the bands
// each fetched value carries. GeoRaster values are raster_georaster_*.cpp;
// the band lists of native rasters raster_band_query.cpp.
//
// Invariants:
//   1. The write value and its indicator structure stay where the statement
//      bound them for the stream's life; each row only rewrites them.
//   2. The fetch array holds one object a row of the stream's array fetch,
//      defined once; the stream's raster state frees them.
#include <cstring>

#include "db_guard.h"
#include "qel_status.h"
#include "raster_internal.h"
#include "raster_st.h"
#include "raster_stream.h"

namespace {

// A zeroed indicator structure therefore reads as all present, which S_band_element relies on.
constexpr sb2 kNull = -1, kPresent = 0;

bool S_st(const DB_StreamRecord *s) {
  return s && s->raster_storage_kind == DB_RASTER_KIND_ST_RASTER;
}

// These kinds bind nothing in S_bind. S_prepare binds their pieces anew for every row instead.
bool S_value_form(const DB_StreamRecord *s) {
  return s->raster_value_kind == 3 || s->raster_value_kind == 4;
}

OCIType *S_tdo(DB_StreamRecord *s, DB_RasterStreamState &) {
  return db_raster_value_tdo(s, db_st_type_name(s->connection, "ST_RASTER"));
}

// One band as an element of QEL.ST_RASTERBAND_LIST (all present).
void S_band_element(QelOCI &oci, const SE_RasterBandRecord &b, ST_RASTERBAND_TYPE *e,
                    ST_RASTERBAND_ind *ind) {
  // Zero is kPresent, so this one call marks the band, its nested extent and origin, and every
  // number as present. That holds only because all fourteen numbers are filled below.
  std::memset(ind, 0, sizeof *ind);
  // The caller passes an uninitialised element, so eight integers here and six doubles below must
  // cover every field of ST_RASTERBAND_TYPE. A field added to the type needs a line here and its
  // mirror in db_raster_st_bands.
  const std::pair<OCINumber *, int32_t> ints[] = {{&e->rasterband_id, b.rasterband_id},
                                                  {&e->sequence_nbr, b.sequence_nbr},
                                                  {&e->types, b.band_types},
                                                  {&e->width, b.band_width},
                                                  {&e->height, b.band_height},
                                                  {&e->block_width, b.block_width},
                                                  {&e->block_height, b.block_height},
                                                  {&e->flags, b.band_flags}};
  for (const auto &i : ints) oci.numberFromInt(i.first, i.second, false);
  const std::pair<OCINumber *, double> reals[] = {{&e->extent.minx, b.eminx},
                                                  {&e->extent.miny, b.eminy},
                                                  {&e->extent.maxx, b.emaxx},
                                                  {&e->extent.maxy, b.emaxy},
                                                  {&e->block_origin.x, b.block_origin_x},
                                                  {&e->block_origin.y, b.block_origin_y}};
  for (const auto &r : reals) oci.numberFromDouble(r.first, r.second);
}

// The list belongs to the write value and is reused from row to row, so it is trimmed before
// filling. Without that, a row of two bands after a row of three would be written with five. A row
// without bands leaves the list empty, not NULL.
void S_fill_bands(QelOCI &oci, OCIColl *list, const SE_RasterAttrRecord *v) {
  oci.collTrim(list);
  for (int32_t i = 0; v->bands && i < v->band_count; i++) {
    ST_RASTERBAND_TYPE e;
    ST_RASTERBAND_ind ind;
    S_band_element(oci, v->bands[i], &e, &ind);
    oci.collAppend(list, &e, &ind);
  }
}

// The write value's image for band definitions: raster id, kind -1,
// rastercolumnID property and bands; the rest NULL.
void S_fill_value(DB_StreamRecord *s, DB_RasterStreamState &st, const SE_RasterAttrRecord *v) {
  QelOCI oci(s->connection);
  auto *o = static_cast<ST_RASTER_TYPE *>(st.write_value);
  auto *ind = static_cast<ST_RASTER_ind *>(st.write_ind);
  // The first band, when there is one, supplies the raster id and the raster column id. Otherwise
  // they come from the attribute record and the stream.
  const SE_RasterBandRecord *first = v->band_count > 0 && v->bands ? v->bands : nullptr;
  oci.numberFromInt(&o->raster_id, first ? first->raster_id : v->raster_id, true);
  oci.numberFromInt(&o->raster_type, -1, true);
  // The atomic indicator must be set back here for each row, because S_prepare leaves it NULL
  // after a NULL raster and the next row uses the same structure.
  ind->atomic = ind->raster_id = ind->raster_type = kPresent;
  // A NULL atomic indicator makes the whole nested object NULL, so the four coordinates and their
  // own indicators need no values.
  ind->extent.atomic = kNull;
  ind->description = ind->cdate = ind->mdate = ind->srid = kNull;
  ind->content = kNull;
  ind->pixels.atomic = kNull;
  // The one property, its name written into the element's own string.
  oci.collTrim(o->properties);
  // The element is appended with a null name pointer and its name marked NULL. The name is filled
  // in afterwards, inside the collection.
  SE_RASTERPROPERTY_TYPE p{};
  SE_RASTERPROPERTY_ind pind{kPresent, kNull, kPresent, kNull};
  oci.numberFromInt(&p.value, first ? first->rastercolumn_id : s->rastercolumn_id, true);
  oci.collAppend(o->properties, &p, &pind);
  void *elem = nullptr, *eind = nullptr;
  // Index 0 is the element just appended, since the collection was trimmed first. The name's
  // indicator turns present only once the string has been assigned.
  if (oci.collGetElem(o->properties, 0, &elem, &eind) && elem && eind) {
    oci.stringAssign(&static_cast<SE_RASTERPROPERTY_TYPE *>(elem)->name, u"rastercolumnID");
    static_cast<SE_RASTERPROPERTY_ind *>(eind)->name = kPresent;
  }
  ind->properties = kPresent;
  S_fill_bands(oci, o->rasterband_list, v);
  ind->rasterband_list = kPresent;
}

// Makes the object on the first call and returns at once on later ones, so the bound value stays
// the same for all rows. The indicator structure is obtained from the object and is not freed
// separately in release_objects.
void S_make_write_value(DB_StreamRecord *s, DB_RasterStreamState &st) {
  if (st.write_value) return;
  QelOCI oci(s->connection);
  st.write_value = oci.objectNew(OCI_TYPECODE_OBJECT, S_tdo(s, st));
  db_raster_check(db_oci_type_get_ind(s->connection, st.write_value, &st.write_ind));
}

// Binds the reusable object once, before any row has data; S_prepare later rewrites its contents
// in place. Streams of another storage kind and value kinds 3 and 4 pass through without a bind or
// an error.
void S_bind(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *name) {
  if (!S_st(s) || S_value_form(s)) return;
  if (!sda || !name) throw int(SE_INVALID_POINTER);
  DB_RasterStreamState &st = db_raster_state(s);
  S_make_write_value(s, st);
  QelCursor c(sda);
  // The bind takes the addresses of the two pointers in the stream's state, so those members must
  // keep their place while the statement uses them.
  c.bind(name, S_tdo(s, st), &st.write_value, &st.write_ind);
}

// Values of kinds 3 and 4: ":stType", ":stContent" (and ":stBandList" for
// pixel data) bound for the row.
void S_bind_pieces(DB_StreamRecord *s, DB_RasterStreamState &st, const SE_RasterAttrRecord *v,
                   DB_SDA_DEF *sda, bool is_null) {
  bool pixels = s->raster_value_kind == 4;
  QelCursor c(sda);
  st.write_type = s->raster_value_kind;
  // A NULL type is what marks the whole raster as NULL for these kinds: db_raster_st_row tests the
  // raster type's indicator, not just the atomic one.
  st.write_type_ind = is_null ? kNull : kPresent;
  c.bind(":stType", &st.write_type, 4, SQLT_INT, &st.write_type_ind, nullptr);
  const SerializedObject *content = nullptr;
  if (!is_null && v) {
    if (pixels && v->pixel_block)
      content = &static_cast<const SePixelBlock *>(v->pixel_block)->serialized;
    else if (!pixels)
      content = static_cast<const SerializedObject *>(v->serialized_object);
  }
  // Content is NULL for a NULL raster, and for kind 3 when there is no serialized object. A pixel
  // value without a block is bound as present with zero bytes.
  st.write_content_ind = is_null || (!pixels && !content) ? kNull : kPresent;
  // Stored behind its length, where the reads take it from.
  st.write_content.clear();
  if (content) {
    // The length goes in front as four bytes, lowest first. For 300 bytes of content the prefix is
    // 44, 1, 0, 0 and 304 bytes are bound.
    uint32_t n = uint32_t(content->length());
    for (int i = 0; i < 4; i++)
      st.write_content.push_back(static_cast<unsigned char>(n >> (8 * i)));
    st.write_content.insert(st.write_content.end(), content->data(), content->data() + n);
  }
  // An empty vector may return a null data pointer, so a static byte gives the bind a real address
  // to go with the size of zero.
  static unsigned char kEmpty[1];
  void *bytes = st.write_content.empty() ? kEmpty : st.write_content.data();
  // Filling the vector can move its storage, so the address from the row before may no longer
  // hold. This is why the content is bound again for each row.
  c.bind(":stContent", bytes, int32_t(st.write_content.size()), SQLT_LBI, &st.write_content_ind,
         nullptr);
  if (!pixels) return;
  // Only the object's band list is used here, as the collection to bind; its other attributes are
  // not filled.
  S_make_write_value(s, st);
  auto *o = static_cast<ST_RASTER_TYPE *>(st.write_value);
  QelOCI oci(s->connection);
  // For a NULL row the list keeps its earlier bands, and the indicators set below mark it NULL.
  if (!is_null && v) S_fill_bands(oci, o->rasterband_list, v);
  st.write_bands_ind = is_null ? kNull : kPresent;
  OCIType *list = oci.getTDO(db_st_type_name(s->connection, "ST_RASTERBAND_LIST").c_str());
  static_cast<ST_RASTER_ind *>(st.write_ind)->rasterband_list = st.write_bands_ind;
  // The bind wants the address of an indicator pointer. That pointer is kept in the state, because
  // a local one would be gone by the time the statement runs.
  st.write_bands_ind_ref = &st.write_bands_ind;
  c.bind(":stBandList", list, reinterpret_cast<void **>(&o->rasterband_list),
         &st.write_bands_ind_ref);
}

// Called for each row before it is written. Kinds 3 and 4 need the cursor because they bind here;
// the object form only rewrites what S_bind bound and ignores the cursor.
void S_prepare(DB_StreamRecord *s, const SE_RasterAttrRecord *v, DB_SDA_DEF *sda, bool is_null) {
  if (!S_st(s)) return;
  DB_RasterStreamState &st = db_raster_state(s);
  if (S_value_form(s)) {
    if (!sda) throw int(SE_INVALID_POINTER);
    return S_bind_pieces(s, st, v, sda, is_null);
  }
  S_make_write_value(s, st);
  // A NULL raster is written NULL, not as the row before's value.
  if (is_null || !v) {
    static_cast<ST_RASTER_ind *>(st.write_ind)->atomic = kNull;
    return;
  }
  S_fill_value(s, st, v);
}

void S_init_array(DB_StreamRecord *s) {
  if (!S_st(s)) return;
  db_raster_init_fetch_array(s, S_tdo(s, db_raster_state(s)), 1);
}

// Reads a LOB whole into the state's buffer.
const std::vector<unsigned char> &S_read_lob(DB_StreamRecord *s, OCILobLocator *lob) {
  // The returned reference is to the state's one buffer, which the next read overwrites, so a
  // caller must take what it needs before reading another LOB.
  DB_RasterStreamState &st = db_raster_state(s);
  QelOCI oci(s->connection);
  st.content.assign(61440, 0);
  size_t got = 0;
  for (;;) {
    oraub8 n = oci.blobRead(lob, got, st.content.data() + got, st.content.size() - got);
    got += size_t(n);
    // A read that leaves room in the buffer ends the loop; a full buffer is doubled and read on. A
    // LOB of 100000 bytes fills 61440, grows the buffer to 122880, then reads the remaining 38560
    // and stops. One of exactly 61440 bytes needs a second read that returns nothing.
    if (n == 0 || got < st.content.size()) break;
    st.content.resize(st.content.size() * 2);
  }
  st.content.resize(got);
  return st.content;
}

}  // namespace

// Turns a fetched object back into band records, the reverse of S_band_element. The outputs are
// reset first, so a NULL object gives id 0 and no bands, while a NULL band list still gives the
// raster id.
void db_raster_st_bands(DB_StreamRecord *s, void *object, void *indicator, int32_t *raster_id,
                        std::vector<SE_RasterBandRecord> *bands) {
  bands->clear();
  *raster_id = 0;
  auto *o = static_cast<ST_RASTER_TYPE *>(object);
  auto *ind = static_cast<ST_RASTER_ind *>(indicator);
  if (!o || !ind || ind->atomic == kNull) return;
  QelOCI oci(s->connection);
  if (ind->raster_id != kNull) oci.numberToInt(&o->raster_id, raster_id, true);
  bool pixels = s->raster_value_kind == 4;
  if (ind->rasterband_list == kNull || !o->rasterband_list) return;
  int32_t n = oci.collSize(o->rasterband_list);
  for (int32_t i = 0; i < n; i++) {
    void *elem = nullptr, *eind = nullptr;
    // An element that cannot be had is skipped, so the result may hold fewer bands than the
    // collection's size.
    if (!oci.collGetElem(o->rasterband_list, i, &elem, &eind) || !elem) continue;
    const auto *e = static_cast<const ST_RASTERBAND_TYPE *>(elem);
    SE_RasterBandRecord b{};
    const std::pair<const OCINumber *, int32_t *> ints[] = {{&e->rasterband_id, &b.rasterband_id},
                                                            {&e->sequence_nbr, &b.sequence_nbr},
                                                            {&e->types, &b.band_types},
                                                            {&e->width, &b.band_width},
                                                            {&e->height, &b.band_height},
                                                            {&e->block_width, &b.block_width},
                                                            {&e->block_height, &b.block_height},
                                                            {&e->flags, &b.band_flags}};
    for (const auto &f : ints) oci.numberToInt(f.first, f.second, false);
    const std::pair<const OCINumber *, double *> reals[] = {
        {&e->extent.minx, &b.eminx},
        {&e->extent.miny, &b.eminy},
        {&e->extent.maxx, &b.emaxx},
        {&e->extent.maxy, &b.emaxy},
        {&e->block_origin.x, &b.block_origin_x},
        {&e->block_origin.y, &b.block_origin_y}};
    for (const auto &f : reals) oci.numberToDouble(f.first, f.second);
    b.cdate = 1;
    // Bands of pixel values carry raster id 0, even when the object's own id was read into the
    // output.
    b.raster_id = pixels ? 0 : *raster_id;
    // The band element has no column id, so it is taken from the stream.
    b.rastercolumn_id = s->rastercolumn_id;
    bands->push_back(b);
  }
}

// Reads one row of the fetched batch, with the slot counted from 0. The outputs start as a NULL
// row, so a slot outside the array or a NULL object needs only an early return.
void db_raster_st_row(DB_StreamRecord *s, int32_t slot, std::vector<SE_RasterBandRecord> *bands,
                      int32_t *raster_id, bool *is_null) {
  DB_RasterStreamState &st = db_raster_state(s);
  *is_null = true;
  bands->clear();
  *raster_id = 0;
  if (slot < 0 || size_t(slot) >= st.fetch_values.size()) return;
  auto *o = static_cast<ST_RASTER_TYPE *>(st.fetch_values[size_t(slot)]);
  auto *ind = static_cast<ST_RASTER_ind *>(st.fetch_inds[size_t(slot)]);
  if (!o || !ind || ind->atomic == kNull) return;
  int32_t v = s->raster_value_kind;
  // A NULL raster of kinds 3 and 4 is written as a value without a type.
  if ((v == 3 || v == 4) && ind->raster_type == kNull) return;
  *is_null = false;
  // These vectors only grow, and both are sized before a reference to an element is taken below,
  // since resizing may move the elements.
  if (st.row_objects.size() <= size_t(slot)) st.row_objects.resize(size_t(slot) + 1);
  if (st.row_pixels.size() <= size_t(slot)) st.row_pixels.resize(size_t(slot) + 1);
  // The slot's content is this row's own: empty when the row has none,
  // never what an earlier batch left in the slot.
  if (v == 3 || v == 4) {
    SerializedObject &target =
        v == 3 ? st.row_objects[size_t(slot)] : st.row_pixels[size_t(slot)].serialized;
    target.set(nullptr, 0);
    if (ind->content != kNull && o->content) {
      const std::vector<unsigned char> &bytes = S_read_lob(s, o->content);
      int32_t n = int32_t(bytes.size());
      // Skips the four length bytes that S_bind_pieces wrote: a LOB of 304 bytes yields 300. With
      // four bytes or fewer the slot stays empty.
      if (n > 4) target.set(bytes.data() + 4, n - 4);
    }
  }
  // Kind 3 is written without a band list, so its bands stay empty and its raster id 0.
  if (v != 3) db_raster_st_bands(s, o, ind, raster_id, bands);
}

// Without a connection nothing is freed and the pointers are kept. Otherwise they are cleared
// after freeing, so a second call does not free the same objects again.
void DB_RasterStreamState::release_objects(DB_ConnectionRecord *conn) {
  if (!conn) return;
  for (void *o : fetch_values) db_oci_free_object(conn, o);
  fetch_values.clear();
  fetch_inds.clear();
  if (write_value) db_oci_free_object(conn, write_value);
  write_value = write_ind = nullptr;
  if (xml_context) db_oci_xml_free(xml_context);
  xml_context = nullptr;
}

extern "C" {

// The value argument is ignored because the bind concerns only the object's address; the row's
// data arrives through db_st_raster_prepare_metadata.
int db_bind_st_raster_column(DB_StreamRecord *stream, DB_SDA_DEF *sda, const char *name,
                             const void *value) try {
  (void)value;
  return db_raster_stream_entry(stream, __func__, [&] { S_bind(stream, sda, name); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// No object made (-999) is out of memory, not recorded.
int db_st_raster_prepare_metadata(DB_StreamRecord *stream, const SE_RasterAttrRecord *value,
                                  DB_SDA_DEF *sda, int32_t is_null) try {
  return db_raster_stream_entry(stream, "db_st_raster_prepare_metadata ", [&] {
    try {
      S_prepare(stream, value, sda, is_null != 0);
    } catch (const QelOCIError &e) {
      if (e.code == SE_SDO_GEOMETRY_NULL) throw int(SE_OUT_OF_MEMORY);
      throw;
    }
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_init_st_raster_array(DB_StreamRecord *stream) try {
  return db_raster_stream_entry(stream, __func__, [&] { S_init_array(stream); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Positions count from 1, so 0 is refused. GeoRaster streams go to their own define, and other
// kinds without an object column are an error.
int db_raster_define_object_column(DB_StreamRecord *stream, DB_SDA_DEF *sda, int32_t position) try {
  return db_raster_stream_entry(stream, __func__, [&] {
    if (!sda || position < 1) throw int(SE_INVALID_POINTER);
    if (stream->raster_storage_kind == DB_RASTER_KIND_GEORASTER)
      return db_raster_geor_define(stream, sda, position);
    if (!S_st(stream)) throw int(SE_INVALID_PARAM_VALUE);  // no object column
    // Must come before the define, which takes the addresses of the arrays made here. Those arrays
    // must not be resized while fetches write to them, and db_raster_st_row reads the same entries
    // by slot.
    S_init_array(stream);
    DB_RasterStreamState &st = db_raster_state(stream);
    db_raster_check(db_sda_define_object_by_pos(
        sda, ub4(position), st.value_tdo, st.fetch_values.data(), SQLT_NTY, st.fetch_inds.data()));
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
