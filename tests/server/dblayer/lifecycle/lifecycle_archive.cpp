// The history of a case's table. A table that archives in its own rows is
// read at the moments taken after each edit step (every row current then,
// and the objects inserted, updated and deleted between two moments); a
// versioned table with a history table gets that table as the server
// makes it (created, registered with a row-id column of its own, given
// the layer, raster and XML column of the table, filled from the base state),
// an archive pass of each state before it reaches the base (the history
// read back at each pass's moment through its own registration), and at
// the end of archiving rows that keep features of their own.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "db_archive.h"
#include "db_layers.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "db_xml.h"
#include "lifecycle_case.h"
#include "qel_date.h"
#include "qel_status.h"
#include "qel_string.h"

namespace lifecycle {
namespace {

constexpr const char16_t *kFrom = u"GDB_FROM_DATE";
constexpr const char16_t *kTo = u"GDB_TO_DATE";
constexpr const char16_t *kHistoryRowId = u"GDB_ARCHIVE_OID";
constexpr const char16_t *kOpen = u"TO_DATE('9999-12-31 23:59:59','YYYY-MM-DD HH24:MI:SS')";

std::set<int32_t> S_ids(int32_t n, const int32_t *ids) {
  std::set<int32_t> out;
  for (int32_t i = 0; ids && i < n; i++) out.insert(ids[i]);
  return out;
}

std::string S_text(const std::set<int32_t> &ids) {
  std::string s;
  for (int32_t id : ids) s += (s.empty() ? "" : ",") + std::to_string(id);
  return s;
}

bool S_same_row(const Row &a, const Row &b) {
  return a.name == b.name && a.code == b.code && a.val == b.val && a.shape.null == b.shape.null &&
         a.shape.bytes == b.shape.bytes && a.extra_null == b.extra_null && a.extra == b.extra &&
         a.raster == b.raster;
}

}  // namespace

// A moment after the edits so far and before the next ones: the server's
// moment once every transaction that holds the table has ended, with the
// clock moved on before the next stream reads its own.
void Lifecycle::take_moment() {
  if (c_.mode != Mode::ArchiveRows) return;
  const SE_WCHAR *tables[] = {table_.c_str()};
  double moment = 0;
  usleep(3000);
  int rc = DB_archive_differences_init(conn_, 1, tables, &moment);
  EXPECT_EQ(rc, 0) << "the moment " << host_.xerr();
  usleep(3000);
  if (rc == 0) moments_.emplace_back(moment, model_);
}

// The rows current at each moment, and the objects changed between two.
void Lifecycle::archive() {
  if (c_.mode == Mode::ArchiveTable) expect_history("at the end of the versions");
  if (c_.mode == Mode::ArchiveTable
          ? history_.empty() || awaiting(Check::Archive) || awaiting(Check::HistoryMoments)
          : c_.mode != Mode::ArchiveRows || awaiting(Check::Archive))
    return;
  // A table archiving in its own rows is read at its moments; a history
  // table at the moments of the archive passes, by its own registration.
  const bool history = c_.mode == Mode::ArchiveTable;
  querytest::Description d;
  for (const SE_WCHAR *c : column_names(true, true)) d.columns.push_back(c);
  d.tables = {history ? history_ : table_};
  d.where = history ? std::u16string(kFrom) + u" <= ? AND " + kTo + u" > ?"
                    : u"ROZ_FROM_DATE <= ? AND ROZ_TO_DATE > ?";
  d.by_clause = u"ORDER BY OBJECTID";
  d.query_type = 8;
  for (size_t i = 0; i < moments_.size(); i++) {
    int rc = 0;
    FetchOptions o;
    o.moments = {moments_[i].first, moments_[i].first};
    if (history) o.reg = &hreg_;
    Rows got = fetch(d, o, &rc);
    std::string when = (history ? "the history rows of archive pass " : "the rows of moment ") +
                       std::to_string(i + 1);
    EXPECT_EQ(rc, 0) << when << ": " << fetch_error_;
    // A closed version keeps a copy of its raster under an id of its own.
    Rows want = moments_[i].second;
    for (Rows *rows : {&want, &got})
      for (auto &[id, r] : *rows) r.raster = 0;
    if (rc == 0) expect_same(want, got, when.c_str());
  }
  if (history) return;
  for (size_t i = 1; i < moments_.size(); i++) {
    const Rows &before = moments_[i - 1].second, &after = moments_[i].second;
    std::set<int32_t> inserted, updated, deleted;
    for (const auto &[id, r] : after)
      if (!before.count(id))
        inserted.insert(id);
      else if (!S_same_row(before.at(id), r))
        updated.insert(id);
    for (const auto &[id, r] : before)
      if (!after.count(id)) deleted.insert(id);
    DB_StreamRecord *s = stream(10);
    int32_t ni = 0, nu = 0, nd = 0;
    int32_t *ins = nullptr, *upd = nullptr, *del = nullptr;
    int rc = DB_stream_query_archive_differences(
        s, &reg_, 0, moments_[i - 1].first, moments_[i].first, &ni, &ins, &nu, &upd, &nd, &del);
    EXPECT_EQ(rc, 0) << "differences " << i << "-" << i + 1 << ": " << Host::xerr(s);
    if (rc == 0) {
      EXPECT_EQ(S_text(S_ids(ni, ins)), S_text(inserted))
          << "inserted between moments " << i << " and " << i + 1;
      EXPECT_EQ(S_text(S_ids(nu, upd)), S_text(updated))
          << "updated between moments " << i << " and " << i + 1;
      EXPECT_EQ(S_text(S_ids(nd, del)), S_text(deleted))
          << "deleted between moments " << i << " and " << i + 1;
    }
    release(s);
  }
}

// The history table of the versioned table, filled with the base state's
// rows: created by the archiving subsystem, registered with a row-id
// column of its own, given a layer like the table's and, for a raster
// case, a raster column, and then initialised.
bool Lifecycle::start_history() {
  if (c_.mode != Mode::ArchiveTable || history_started_) return true;
  history_ = table_ + u"_H";
  int rc = DB_archive_create_history(conn_, &reg_, history_.c_str(), kFrom, kTo, 0);
  if (!ok(rc, "DB_archive_create_history")) return false;
  hreg_ = SE_Registration{};
  hreg_.object_flags = DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM | DB_REG_HISTORY_TABLE;
  std::vector<SE_COLUMN_DEFW> columns = column_defs(false, c_.extra == Extra::LongRaw);
  columns[0].row_id_type = DB_ROWID_NONE;
  for (const char16_t *date : {kFrom, kTo}) {
    SE_COLUMN_DEFW c{};
    db_wcopy(c.name, DB_COLUMN_NAME_CAPACITY, date);
    c.qel_type = DB_COLTYPE_DATE;
    columns.push_back(c);
  }
  SE_COLUMN_DEFW oid{};
  db_wcopy(oid.name, DB_COLUMN_NAME_CAPACITY, kHistoryRowId);
  oid.qel_type = DB_COLTYPE_INT32;
  oid.row_id_type = DB_ROWID_SERVER;
  columns.push_back(oid);
  if (!register_table(history_, &hreg_, kHistoryRowId, columns)) return false;
  if (layer_ && !make_layer(history_, &hreg_, &history_layer_id_, &history_layer_, true))
    return false;
  if (c_.extra == Extra::Raster && !make_raster_column(history_, &hreg_, &history_raster_id_))
    return false;
  if ((c_.extra == Extra::XmlOwn || c_.extra == Extra::XmlType) && !make_history_xml_column())
    return false;
  SE_ArchiveInfo info{};
  db_wcopy(info.history_table, DB_ARCHIVE_TABLE_UNITS,
           (std::u16string(kOwner) + u"." + history_).c_str());
  db_wcopy(info.from_date_column, DB_COLUMN_NAME_UNITS, kFrom);
  db_wcopy(info.to_date_column, DB_COLUMN_NAME_UNITS, kTo);
  // The archiving table's columns in table order, as the server knows
  // them from the table's description.
  std::vector<SE_COLUMN_DEFW> archiving;
  std::string names = host_.list(u"SELECT column_name FROM user_tab_columns WHERE table_name = '" +
                                 table_ + u"' ORDER BY column_id");
  for (size_t at = 0; at <= names.size();) {
    size_t end = std::min(names.find(',', at), names.size());
    SE_COLUMN_DEFW c{};
    db_wcopy(c.name, DB_COLUMN_NAME_CAPACITY, u16(names.substr(at, end - at)).c_str());
    archiving.push_back(c);
    at = end + 1;
  }
  reg_.object_flags |= DB_REG_ARCHIVING;
  rc = DB_sp_registry_def_update(conn_, &reg_);
  if (!ok(rc, "DB_sp_registry_def_update")) return false;
  rc = DB_archive_init_history(conn_, int32_t(archiving.size()), archiving.data(), &reg_, &hreg_,
                               &info, 0);
  if (!ok(rc, "DB_archive_init_history")) {
    // Archiving never began: the archiving flag goes again.
    reg_.object_flags &= ~DB_REG_ARCHIVING;
    EXPECT_EQ(DB_sp_registry_def_update(conn_, &reg_), 0) << host_.xerr();
    return false;
  }
  EXPECT_EQ(db_transaction_commit(conn_), 0);
  host_.touch();
  history_started_ = true;
  expect_history("after the history's first fill");
  if (layer_) expect_history_layer();
  return true;
}

// The history's XML column of the table's kind on the DOC column the
// history table already has, as the host registers it before the first
// fill: an own-storage column with documents of its own; an XMLType
// column (its values travel in the rows) only in the registration.
bool Lifecycle::make_history_xml_column() {
  hreg_.object_flags |= DB_REG_HAS_XML;
  if (c_.extra == Extra::XmlType) {
    hreg_.object_flags |= DB_REG_HAS_XMLTYPE;
    return ok(DB_sp_registry_def_update(conn_, &hreg_), "DB_sp_registry_def_update");
  }
  SE_XmlColumnInfo info{};
  db_wcopy(info.table_name, 226, (std::u16string(kOwner) + u"." + history_).c_str());
  db_wcopy(info.column_name, 32, u"DOC");
  info.xflags = XFLAG_QEL_XML;
  info.minimum_id = 1;
  int rc = DB_xmlcolumn_create(conn_, &info, &hreg_);
  if (!ok(rc, "DB_xmlcolumn_create of the history")) return false;
  history_xml_column_id_ = info.column_id;
  return ok(DB_sp_registry_def_update(conn_, &hreg_), "DB_sp_registry_def_update");
}

// The history layer after the first fill: an ST_GEOMETRY layer has the
// table's envelope, a feature-table one keeps its own; a spatial-type layer's shape
// column is linked to it; every feature of a feature-table layer (on a grid
// of its own) has grid rows.
void Lifecycle::expect_history_layer() {
  const std::u16string id = num(history_layer_id_);
  // An SDO_GEOMETRY layer keeps its extent and index in its own metadata.
  if (c_.storage != Storage::Sdo) {
    std::string envelope = c_.storage == Storage::St ? "0,0,1000,1000" : "0,0,1,1";
    EXPECT_EQ(host_.list(u"SELECT minx || ',' || miny || ',' || maxx || ',' || maxy FROM "
                         u"qel.layers WHERE layer_id = " +
                         id),
              envelope)
        << "the history layer's envelope";
    EXPECT_EQ(host_.count(u"SELECT gsize1 FROM qel.layers WHERE layer_id = " + id), 350);
  }
  if (!feature_table()) {
    EXPECT_EQ(host_.count(u"SELECT object_id FROM qel.column_registry WHERE table_name = '" +
                          history_ + u"' AND column_name = 'SHAPE'"),
              history_layer_id_)
        << "the history's shape column linked to its layer";
    return;
  }
  std::u16string f = u"F" + id, s = u"S" + id;
  EXPECT_EQ(host_.count(u"SELECT COUNT(*) FROM " + f + u" WHERE numofpts > 0 AND fid NOT IN " +
                        u"(SELECT sp_fid FROM " + s + u")"),
            0)
      << "history features without grid rows";
}

// The archive pass of a state's edits since the base state, made before
// they reach the base.
void Lifecycle::archive_pass(int64_t state) {
  if (!history_started_) return;
  SE_StateRecord rec{};
  ASSERT_EQ(DB_state_get_by_id(conn_, state, 1, &rec), 0) << host_.xerr();
  DB_ListSubquery q[3] = {};
  int rc = 0;
  for (int i = 0; i < 3 && rc == 0; i++) {
    q[i].suffix = char('1' + i);
    q[i].bind = 1;
    rc = DB_state_partial_lineage_subquery(conn_, &rec, 0, &q[i]);
  }
  std::free(rec.lineage);
  EXPECT_EQ(rc, 0) << "the archive pass's subqueries " << host_.xerr();
  // Seconds since 1970, one more for each pass.
  int64_t when = int64_t(::time(nullptr)) + ++archive_passes_;
  if (rc == 0) rc = DB_registered_table_archive_table(conn_, &reg_, when, q);
  EXPECT_EQ(rc, 0) << "the archive pass of state " << state << ": " << host_.xerr();
  EXPECT_EQ(db_transaction_commit(conn_), 0);
  for (DB_ListSubquery &s : q) std::free(s.text);
  // From the pass's moment on the history shows the state's rows.
  time_t at = time_t(when);
  struct tm local {};
  SES_localtime(&at, &local);
  if (rc == 0) moments_.emplace_back(SES_OleDateFromTm(&local, 0), states_[state]);
}

// The history's open rows are the table's rows (their attributes and
// shape values), each under a row id of its own; closed rows end after
// they begin.
void Lifecycle::expect_history(const char *when) {
  if (!history_started_ || awaiting(Check::Archive)) return;
  std::string want;
  for (const auto &[id, r] : model_)
    want += (want.empty() ? "" : ",") + std::to_string(id) + ":" + utf8(r.name) + ":" +
            std::to_string(r.code);
  std::u16string open = u" FROM " + history_ + u" WHERE " + kTo + u" = " + kOpen;
  EXPECT_EQ(
      host_.list(u"SELECT objectid || ':' || name || ':' || code" + open + u" ORDER BY objectid"),
      want)
      << when << ": the history's open rows";
  EXPECT_EQ(host_.count(u"SELECT COUNT(*) FROM " + history_ + u" WHERE " + kTo + u" < " + kFrom), 0)
      << when << ": history rows that end before they begin";
  EXPECT_EQ(host_.count(u"SELECT COUNT(*) - COUNT(DISTINCT " + std::u16string(kHistoryRowId) +
                        u") FROM " + history_),
            0)
      << when << ": history rows sharing a row id";
  if (history_layer_ && feature_table()) {
    std::u16string f = u"F" + num(history_layer_id_);
    EXPECT_EQ(host_.count(u"SELECT COUNT(*) FROM " + history_ +
                          u" WHERE shape IS NOT NULL AND shape NOT IN "
                          u"(SELECT fid FROM " +
                          f + u")"),
              0)
        << when << ": history rows naming a feature the history layer lacks";
  }
  expect_no_history_orphans(when);
}

// The end of archiving: the archives row goes; the history's rows get
// features of their own.
void Lifecycle::end_history() {
  if (!history_started_) return;
  history_started_ = false;
  EXPECT_EQ(DB_archive_delete(conn_, reg_.registration_id, &hreg_, 0), 0) << host_.xerr();
  EXPECT_EQ(db_transaction_commit(conn_), 0);
  if (history_layer_ && feature_table() && !awaiting(Check::HistoryEnd)) {
    EXPECT_EQ(host_.count(u"SELECT COUNT(*) FROM (SELECT shape FROM " + history_ +
                          u" WHERE shape IS NOT NULL GROUP BY shape HAVING COUNT(*) > 1) g"),
              0)
        << "history rows sharing a feature after the end of archiving";
  }
  expect_no_history_orphans("at the end of archiving");
  reg_.object_flags &= ~DB_REG_ARCHIVING;
  EXPECT_EQ(DB_sp_registry_def_update(conn_, &reg_), 0) << host_.xerr();
  host_.touch();
}

// The history table goes as any table of the case.
void Lifecycle::drop_history() {
  if (history_.empty()) return;
  drop_xml_column(std::u16string(kOwner) + u"." + history_, hreg_);
  drop_table(history_, &hreg_, history_layer_id_, &history_layer_, history_raster_id_,
             {u"OBJECTID", u"NAME", u"CODE", u"VAL", u"SHAPE", u"RASTER", u"RAWDATA", kFrom, kTo,
              kHistoryRowId});
  history_.clear();
}

}  // namespace lifecycle
