// The reads of a case, through query streams as the server makes them:
// every column of the rows a description selects (as a version selection
// sees them, restricted to a log file's ids when given), turned back into
// model rows, and the comparison of a table's rows with the model.
#include <cmath>
#include <cstring>
#include <sstream>

#include "db_raster.h"
#include "db_raster_records.h"
#include "db_write.h"
#include "db_xml_records.h"
#include "lifecycle_case.h"
#include "qel_deflate.h"
#include "qel_status.h"
#include "qel_varint.h"

namespace lifecycle {
namespace {

constexpr int32_t kInlineBlob = 60000;
constexpr int32_t kTileBytes = 4096;  // the largest tile the suite writes, and more

// A stored XML value as the host reads it: the 8-byte header, then the
// document, deflated unless the header says otherwise.
std::string S_document(const SE_XmlValue &v) {
  if (!v.data || v.length < 8) return "<none>";
  LONG length = 0;
  SES_decode_varLONG(v.data, &length);
  if (v.data[5] & 0x02)
    return std::string(reinterpret_cast<const char *>(v.data) + 8, size_t(length));
  SES_DeflateState *z = nullptr;
  if (SES_inflate_init(&z) != 0) return "<no inflate>";
  std::string out(size_t(length) + 16, '\0');
  size_t got = 0;
  int rc = SES_inflate(z, v.data + 8, size_t(v.length - 8),
                       reinterpret_cast<unsigned char *>(out.data()), out.size(), &got);
  SES_inflate_end(z);
  return rc == 0 ? out.substr(0, got) : "<bad deflate>";
}

// The host's buffers of one fetched row, laid out from the described columns.
struct Buffers {
  std::vector<void *> values;
  std::vector<int16_t> ind;
  std::vector<std::vector<char>> store;
  std::vector<DB_BlobValue> blobs;
  std::vector<SE_XmlValue> xml;
  std::vector<SE_RasterAttrRecord> rasters;
  Feature shape;
  explicit Buffers(int16_t n, const SE_COLUMN_DEFW *defs)
      : values(size_t(n)),
        ind(size_t(n)),
        store(size_t(n)),
        blobs(size_t(n)),
        xml(size_t(n)),
        rasters(size_t(n)) {
    for (int16_t i = 0; i < n; i++) {
      switch (defs[i].qel_type) {
        case DB_COLTYPE_SHAPE:
          values[size_t(i)] = &shape;
          break;
        case DB_COLTYPE_XML:
          values[size_t(i)] = &xml[size_t(i)];
          break;
        case DB_COLTYPE_RASTER:
          values[size_t(i)] = &rasters[size_t(i)];
          break;
        case DB_COLTYPE_BLOB:
          store[size_t(i)].assign(kInlineBlob, 0);
          blobs[size_t(i)].data = store[size_t(i)].data();
          values[size_t(i)] = &blobs[size_t(i)];
          break;
        default:
          store[size_t(i)].assign(size_t(defs[i].size + 2) * 2 + 64, 0);
          values[size_t(i)] = store[size_t(i)].data();
      }
    }
  }
  ~Buffers() {
    for (SE_RasterAttrRecord &r : rasters) free(r.bands);
  }
};

std::string S_u8(const std::u16string &s) { return utf8(s); }

// Bytes for a message: their count, and a text (a document, a note of
// the tile query) itself.
std::string S_bytes(const std::string &b) {
  std::string out = std::to_string(b.size()) + " bytes";
  if (!b.empty() && b[0] == '<') out += " " + b.substr(0, 120);
  return out;
}

// The statement a failed query stream ran, for the message.
std::string S_statement(const DB_StreamRecord *s) {
  const SE_WCHAR *sql = s->main_sda.sql_text;
  return sql ? "\n  statement: " + utf8(sql).substr(0, 3000) : std::string();
}

// The level-0 tiles of a fetched raster as the stream's tile query hands
// them out: the bytes of the one tile each raster of the suite has, with
// any other tile's place written out. The query is made at the first
// raster fetched.
std::string S_tiles(DB_StreamRecord *s, int32_t raster_id, bool *ready) {
  if (!*ready) {
    auto *c =
        static_cast<SE_RasterConstraintRecord *>(calloc(1, sizeof(SE_RasterConstraintRecord)));
    c->order = DB_TILE_ORDER_BY_ROW;
    if (DB_stream_set_raster_constraint(s, c, 0, 0, kTileBytes) != 0 ||
        DB_stream_init_raster_query(s) != 0)
      return "<no tile query: " + Host::xerr(s) + ">";
    *ready = true;
  }
  std::string out;
  SE_RasterTileRecord t{};
  int rc;
  while ((rc = DB_stream_fetch_tile(s, raster_id, &t)) == 0) {
    if (t.level != 0 || t.row != 0 || t.column != 0)
      out += "<tile " + std::to_string(t.level) + "/" + std::to_string(t.row) + "/" +
             std::to_string(t.column) + ">";
    out.append(reinterpret_cast<const char *>(t.data), size_t(t.length));
  }
  if (rc != SE_FINISHED) out += "<tile query: " + Host::xerr(s) + ">";
  return out;
}

}  // namespace

Rows Lifecycle::fetch(const querytest::Description &d_in, const FetchOptions &o, int *rc) {
  querytest::Description d = d_in;
  Rows rows;
  Host::HeldRegistrations held(host_);
  DB_StreamRecord *s = stream(7);
  if (!s) {
    *rc = SE_FAILURE;
    return rows;
  }
  SE_QueryInfo *info = d.info();
  info->keyset = o.keyset;
  std::vector<DB_ParameterType> types(o.moments.size(), DB_ParameterType{DB_COLTYPE_DATE, 0});
  std::vector<DB_ParameterValue> params(o.moments.size());
  std::vector<double> moments = o.moments;
  std::vector<int16_t> indicators(o.moments.size(), 0);
  for (size_t i = 0; i < moments.size(); i++)
    params[i].value = &moments[i], params[i].indicator = &indicators[i];
  if (!moments.empty())
    DB_stream_set_parameter_info(s, int16_t(moments.size()), types.data(), params.data());
  *rc = DB_stream_init_query_layer(s, info, o.sel, o.log, o.log ? layer_ : nullptr);
  int16_t n = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  if (*rc == 0) *rc = DB_stream_describe_sql(s, o.reg ? o.reg : &reg_, &n, &defs, nullptr, nullptr);
  if (*rc != 0) {
    fetch_error_ = Host::xerr(s) + S_statement(s);
    release(s);
    return rows;
  }
  if (*rc == 0 && (o.window || o.filters))
    *rc = DB_stream_set_spatial_constraints(s, int16_t(o.filters ? o.filters->size() : 0),
                                            o.filters ? o.filters->data() : nullptr, o.window, 0);
  if (*rc != 0) {
    fetch_error_ = Host::xerr(s) + S_statement(s);
    s->column_defs = nullptr;
    free(defs);
    release(s);
    return rows;
  }
  Buffers b(n, defs);
  bool tiles_ready = false;
  *rc = DB_stream_execute_query(s, 0, 0, nullptr, b.values.data());
  while (*rc == 0) {
    *rc = DB_stream_fetch_row(s, 0, b.values.data(), b.ind.data(), nullptr, nullptr);
    if (*rc != 0) break;
    Row r;
    for (int16_t i = 0; i < n; i++) {
      std::u16string name(defs[i].name);
      bool null = b.ind[size_t(i)] == 1;
      void *v = b.values[size_t(i)];
      if (name == u"OBJECTID")
        std::memcpy(&r.id, v, 4);
      else if (name == u"NAME")
        r.name = null ? u"<null>" : static_cast<const char16_t *>(v);
      else if (name == u"CODE")
        std::memcpy(&r.code, v, 4);
      else if (name == u"VAL")
        std::memcpy(&r.val, v, 8);
      else if (name == u"SHAPE") {
        if (!null) {
          if (!b.shape.compressed) SES_feature_compress(&b.shape, rules_.eflags);
          r.shape = shape_of(b.shape, "fetched");
        }
      } else if (defs[i].qel_type == DB_COLTYPE_XML) {
        r.extra_null = null;
        if (!null) r.extra = S_document(b.xml[size_t(i)]);
      } else if (defs[i].qel_type == DB_COLTYPE_RASTER) {
        r.extra_null = null;
        if (!null) {
          const SE_RasterAttrRecord &v = b.rasters[size_t(i)];
          r.raster = v.raster_id;
          r.bands = band_text(v.band_count, v.bands);
          r.extra = S_tiles(s, v.raster_id, &tiles_ready);
        }
      } else if (defs[i].qel_type == DB_COLTYPE_BLOB) {
        r.extra_null = null;
        if (!null)
          r.extra.assign(static_cast<const char *>(b.blobs[size_t(i)].data),
                         size_t(b.blobs[size_t(i)].length));
      }
    }
    // Filters without a window keep a failing shape's row and mark it
    // with feature id -1, and hand a NULL shape out as it is: the host
    // leaves both out (a NULL the model does not hold is a fault).
    if (o.filters && !o.window && (r.shape.null || b.shape.fid == -1)) {
      auto m = model_.find(r.id);
      if (r.shape.null && m != model_.end() && !m->second.shape.null &&
          !(c_.storage == Storage::St && m->second.shape.entity == 0))
        ADD_FAILURE() << "filters without window: row " << r.id << " handed out without its "
                      << m->second.shape.kind << " shape";
      continue;
    }
    if (o.order) o.order->push_back(r.id);
    if (rows.count(r.id)) ADD_FAILURE() << "row " << r.id << " handed out twice";
    rows[r.id] = r;
  }
  if (*rc == SE_FINISHED) *rc = 0;
  if (*rc != 0) fetch_error_ = Host::xerr(s) + S_statement(s);
  s->column_defs = nullptr;  // the described columns are the host's
  free(defs);
  release(s);
  return rows;
}

// Every column of the table's rows against the model.
void Lifecycle::expect_rows(const Rows &want, const char *when, DB_StateSelect *sel) {
  querytest::Description d;
  for (const SE_WCHAR *c : column_names(true, true)) d.columns.push_back(c);
  d.tables = {table_};
  d.by_clause = u"ORDER BY OBJECTID";
  d.query_type = current_rows();
  int rc = 0;
  FetchOptions o;
  o.sel = sel;
  Rows got = fetch(d, o, &rc);
  ASSERT_EQ(rc, 0) << when << ": query of every row: " << fetch_error_;
  expect_same(want, got, when);
}

void Lifecycle::expect_same(const Rows &want, const Rows &got, const char *when) {
  std::ostringstream missing, extra;
  for (const auto &[id, r] : want)
    if (!got.count(id)) missing << " " << id;
  for (const auto &[id, r] : got)
    if (!want.count(id)) extra << " " << id;
  EXPECT_TRUE(missing.str().empty() && extra.str().empty())
      << when << ": rows missing:" << missing.str() << "; rows not expected:" << extra.str();
  int reported = 0;
  for (const auto &[id, w] : want) {
    auto it = got.find(id);
    if (it == got.end() || reported > 5) continue;
    const Row &g = it->second;
    std::ostringstream diff;
    if (g.name != w.name) diff << " NAME " << S_u8(g.name) << " (want " << S_u8(w.name) << ")";
    if (g.code != w.code) diff << " CODE " << g.code << " (want " << w.code << ")";
    if (std::fabs(g.val - w.val) > 1e-6) diff << " VAL " << g.val << " (want " << w.val << ")";
    // An ST_GEOMETRY value of a nil shape reads back as a NULL shape.
    bool nil_as_null = c_.storage == Storage::St && !w.shape.null && w.shape.entity == 0;
    if (g.shape.null != w.shape.null && !(nil_as_null && g.shape.null)) {
      diff << " SHAPE " << (g.shape.null ? "NULL" : "given") << " (want " << w.shape.kind << ")";
    } else if (!w.shape.null && !g.shape.null) {
      Feature f;
      SES_comp_feature_alloc_by_size(&f, rules_.eflags, int32_t(g.shape.bytes.size()));
      std::memcpy(f.compressed, g.shape.bytes.data(), g.shape.bytes.size());
      std::string sd = shape_difference(w.shape, f, keeps_bytes(), rules_);
      if (!sd.empty()) diff << " SHAPE " << sd;
    }
    if (extra_type() && g.extra_null != w.extra_null) {
      diff << " " << S_u8(extra_column()) << (g.extra_null ? " NULL" : " given");
    } else if (extra_type() == DB_COLTYPE_RASTER && !w.extra_null) {
      if (g.raster != w.raster) diff << " RASTER " << g.raster << " (want " << w.raster << ")";
      if (g.bands != w.bands) diff << " RASTER bands " << g.bands << " (want " << w.bands << ")";
      if (g.extra != w.extra)
        diff << " RASTER tiles " << S_bytes(g.extra) << " (want " << S_bytes(w.extra) << ")";
    } else if (extra_type() && g.extra != w.extra) {
      diff << " " << S_u8(extra_column()) << " " << S_bytes(g.extra) << " (want "
           << S_bytes(w.extra) << ")";
    }
    if (!diff.str().empty()) {
      ADD_FAILURE() << when << ": row " << id << diff.str();
      reported++;
    }
  }
}

}  // namespace lifecycle
