// The writes of a case, through streams as the server makes them: array
// inserts of the generated rows (with the extra column's value: an XML
// document under a document id of the host, a raster with its band and
// tile, LONG RAW bytes), updates of shapes, attributes and the extra column
// by where clause and by row id, and deletes by ids and by where clause;
// the model follows each write.
#include <cstring>

#include "db_archive.h"
#include "db_raster.h"
#include "db_write.h"
#include "db_xml_records.h"
#include "lifecycle_case.h"
#include "qel_status.h"
#include "qel_string.h"

namespace lifecycle {
namespace {

// The host's value of the extra column of one row, kept alive with it.
struct ExtraValue {
  SE_XmlValue xml{};
  SE_RasterAttrRecord raster{};
  DB_LobValue lob{};
};

}  // namespace

DB_StreamRecord *Lifecycle::stream(int32_t rows) {
  DB_StreamSettings settings{};
  settings.array_size = rows;
  settings.attribute_buffer_size = 1 << 16;
  settings.points_buffer_size = 1 << 16;
  settings.setting_10 = 1 << 17;  // raster tile buffer
  DB_StreamRecord *s = nullptr;
  EXPECT_EQ(DB_stream_init(&s, conn_, nullptr, &settings), 0);
  if (!s) return s;
  streams_.push_back(s);
  // The edits of a table that keeps its history in its own rows happen at
  // the moment the server reads for them.
  if (reg_.object_flags & DB_REG_ARCHIVING) {
    double julian = 0;
    struct tm local {};
    EXPECT_EQ(DB_stream_get_archive_time(s, table_.c_str(), &julian, &local), 0) << Host::xerr(s);
    EXPECT_EQ(DB_stream_set_archive_time(s, julian), 0) << Host::xerr(s);
  }
  return s;
}

void Lifecycle::release(DB_StreamRecord *s) {
  if (!s) return;
  for (auto it = streams_.begin(); it != streams_.end(); ++it)
    if (*it == s) {
      streams_.erase(it);
      break;
    }
  DB_stream_free(s);
  free(s);
}

std::vector<const SE_WCHAR *> Lifecycle::column_names(bool with_shape, bool with_extra) const {
  std::vector<const SE_WCHAR *> names = {u"OBJECTID", u"NAME", u"CODE", u"VAL"};
  if (with_shape) names.push_back(u"SHAPE");
  if (with_extra && extra_type()) {
    static const char16_t *const kExtra[] = {u"DOC", u"RASTER", u"RAWDATA"};
    names.push_back(extra_type() == DB_COLTYPE_XML      ? kExtra[0]
                    : extra_type() == DB_COLTYPE_RASTER ? kExtra[1]
                                                        : kExtra[2]);
  }
  return names;
}

// The value slots of one row in the order of column_names(true, with_extra).
void Lifecycle::set_values(Row &r, std::vector<void *> &values, std::vector<int16_t> &ind,
                           Feature *shape, bool with_extra, std::vector<std::u16string> &keep,
                           std::vector<int32_t> &ints, std::vector<double> &reals,
                           void *extra_value) {
  keep.assign(1, r.name);
  ints = {r.id, r.code};
  reals = {r.val};
  values = {&ints[0], keep[0].data(), &ints[1], &reals[0], shape};
  ind = {2, 2, 2, 2, int16_t(r.shape.null ? 1 : 2)};
  if (with_extra && extra_type()) {
    values.push_back(extra_value);
    ind.push_back(int16_t(r.extra_null ? 1 : 2));
  }
}

// Rows through one array-insert stream (state 0: the base table; else the
// state's adds table); the model takes them.
void Lifecycle::insert_rows(const std::vector<Row *> &rows, int64_t state) {
  DB_StreamRecord *s = stream(50);
  ASSERT_NE(s, nullptr);
  std::vector<const SE_WCHAR *> names = column_names(true, true);
  std::vector<SE_COLUMN_DEFW> defs = column_defs(true, true);
  ASSERT_EQ(DB_stream_init_insert_table(s, table_.c_str(), &reg_, state, int16_t(names.size()),
                                        names.data(), nullptr),
            0)
      << Host::xerr(s);
  ASSERT_EQ(DB_stream_init_array_insert(s, int16_t(defs.size()), defs.data(), 1), 0)
      << Host::xerr(s);
  for (Row *r : rows) {
    Feature shape;
    if (!r->shape.null) {
      ASSERT_EQ(
          SES_comp_feature_alloc_by_size(&shape, rules_.eflags, int32_t(r->shape.bytes.size())), 0);
      std::memcpy(shape.compressed, r->shape.bytes.data(), r->shape.bytes.size());
      SES_FEATURE_LAYER fl{rules_.eflags, rules_.cref, nullptr};
      ASSERT_EQ(SES_feature_uncompress(1, &shape, &fl), 0);
    }
    ExtraValue ev;
    void *extra = nullptr;
    if (c_.extra == Extra::XmlOwn || c_.extra == Extra::XmlType) {
      ev.xml.doc_id = r->extra_null ? 0 : host_.next_doc_id(reg_.registration_id, u"DOC");
      ev.xml.length = int32_t(r->extra.size());
      ev.xml.data = reinterpret_cast<unsigned char *>(r->extra.data());
      extra = &ev.xml;
    } else if (c_.extra == Extra::Raster) {
      if (!r->extra_null) {
        add_raster(r);
        ev.raster.raster_id = r->raster;
      }
      extra = &ev.raster;
    } else if (c_.extra == Extra::LongRaw) {
      ev.lob.length = int32_t(r->extra.size());
      ev.lob.data = reinterpret_cast<unsigned char *>(r->extra.data());
      extra = &ev.lob;
    }
    std::vector<void *> values;
    std::vector<int16_t> ind;
    std::vector<std::u16string> keep;
    std::vector<int32_t> ints;
    std::vector<double> reals;
    set_values(*r, values, ind, &shape, true, keep, ints, reals, extra);
    int rc = DB_stream_execute_insert_table(s, ind.data(), values.data(), 1, 0);
    ASSERT_EQ(rc, 0) << "row " << r->id << " (" << r->shape.kind << "): " << Host::xerr(s);
    if (c_.extra == Extra::Raster && !r->extra_null) write_tile(s, *r);
    model_for(state)[r->id] = *r;
  }
  ASSERT_EQ(DB_stream_flush_buffered_inserts(s), 0) << Host::xerr(s);
  ASSERT_EQ(db_transaction_commit(conn_), 0) << host_.xerr();
  release(s);
}

}  // namespace lifecycle
