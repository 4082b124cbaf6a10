// The cases of the life-cycle suite and the parts of a run every table
// mode shares: the rows inserted, the attribute queries (where and ORDER
// BY, a log file, a keyset), the updates and deletes, the end of the layer
// and of the registration, and the checks that nothing is left behind.
#include "lifecycle_case.h"

#include <algorithm>
#include <cstring>

#include "db_layers.h"
#include "db_logfile.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_write.h"
#include "db_xml.h"
#include "qel_status.h"
#include "qel_string.h"

namespace lifecycle {
namespace {

// The three lists are indexed by the values of Storage, Mode and Extra, so their order must follow
// the enumerators. The constructor joins one entry of each into the table name: Storage::St,
// Mode::ArchiveTable and Extra::Raster give LC_ST_AH_RA.
constexpr const char *kShort[] = {"BIN", "LOB", "WKB", "ST", "SDO"};
constexpr const char *kModeShort[] = {"PL", "MV", "AR", "AH"};
constexpr const char *kExtraShort[] = {"NO", "XO", "XT", "RA", "LR", "AN"};

template <typename E>
int S_index(E e) {
  return static_cast<int>(e);
}

}  // namespace

// Indexed by the enumerator, like mode_name and extra_name. The texts go into case_name and into
// the key run hands to first_case_of, so two enumerators sharing a text would be taken for one
// kind.
const char *storage_name(Storage s) {
  static const char *const k[] = {"QelBinary", "QelLob", "OgcWkb", "StGeometry", "SdoGeometry"};
  return k[S_index(s)];
}
const char *mode_name(Mode m) {
  static const char *const k[] = {"Plain", "Multiversioned", "ArchivingInRows",
                                  "ArchivingHistoryTable"};
  return k[S_index(m)];
}
const char *extra_name(Extra e) {
  static const char *const k[] = {"NoExtra", "XmlOwnStorage", "XmlType",
                                  "Raster",  "LongRaw",       "AnnotationCad"};
  return k[S_index(e)];
}
const char *check_name(Check c) {
  static const char *const k[] = {"create",
                                  "insert",
                                  "where and ORDER BY",
                                  "log file",
                                  "log file with ORDER BY in the where text",
                                  "keyset",
                                  "window search",
                                  "window search without attribute condition",
                                  "shape filter search",
                                  "shape filter without window",
                                  "shape update",
                                  "attribute update",
                                  "extra column update",
                                  "delete",
                                  "edits in versions",
                                  "searches in a version",
                                  "the versions' conflict",
                                  "save to base",
                                  "make state base",
                                  "delete states",
                                  "archive",
                                  "the history at the archive passes' moments",
                                  "end of archiving",
                                  "drop",
                                  "leftovers"};
  // Holds the list to one text per enumerator, which works as long as Leftovers stays the last
  // Check. It catches a missing text but not two that are swapped.
  static_assert(sizeof k / sizeof k[0] == size_t(Check::Leftovers) + 1);
  return k[S_index(c)];
}

// The row count is added only when the case sets its own, so a Lob, Plain, XmlType case with
// features 500 becomes QelLob_Plain_XmlType_500Rows, and with 0 it ends at XmlType.
std::string case_name(const Case &c) {
  return std::string(storage_name(c.storage)) + "_" + mode_name(c.mode) + "_" +
         extra_name(c.extra) + (c.features ? "_" + std::to_string(c.features) + "Rows" : "");
}

// The generator's seed depends on the run's seed and the combination alone, so a case starts from
// the same seed whichever cases ran before it. With seed 1, St, ArchiveTable and Raster give 131 +
// 51 + 21 + 3 = 206. The features count enters neither the seed nor the table name.
Lifecycle::Lifecycle(Host &host, const Case &c)
    : host_(host),
      conn_(host.conn()),
      c_(c),
      gen_(options().seed * 131 + uint32_t(S_index(c.storage)) * 17 +
           uint32_t(S_index(c.mode)) * 7 + uint32_t(S_index(c.extra))) {
  table_ = u"LC_" + u16(kShort[S_index(c.storage)]) + u"_" + u16(kModeShort[S_index(c.mode)]) +
           u"_" + u16(kExtraShort[S_index(c.extra)]);
}

// The loop ends because release takes the stream out of streams_. It finds work here when run was
// left before its own release loop.
Lifecycle::~Lifecycle() {
  while (!streams_.empty()) release(streams_.back());
  KvrCoordRefFree(cref_);
}

// Asking has a side effect: a match is noted in *awaited_ as left out. So ask only where a true
// answer really skips the check, and not before run has set awaited_.
bool Lifecycle::awaiting(Check c) {
  for (const Awaiting &a : c_.awaiting)
    if (a.check == c) {
      std::string note = std::string(check_name(c)) + ": " + a.fault;
      // A check can be asked about more than once in a run; its note is listed once.
      if (std::find(awaited_->begin(), awaited_->end(), note) == awaited_->end())
        awaited_->push_back(note);
      return true;
    }
  return false;
}

bool Lifecycle::keeps_bytes() const {
  return c_.storage == Storage::Binary || c_.storage == Storage::Lob || c_.storage == Storage::St;
}

// Not the same set as keeps_bytes: Wkb is in this one only, St in that one only, so neither can
// stand in for the other.
bool Lifecycle::feature_table() const {
  return c_.storage == Storage::Binary || c_.storage == Storage::Lob || c_.storage == Storage::Wkb;
}

// The run: every step, each stopping the case when it breaks what the
// later ones build on.
void Lifecycle::run(std::vector<std::string> *awaited) {
  // Set before the first awaiting call, which writes through this pointer.
  awaited_ = awaited;
  if (awaiting(Check::Create)) return;
  // Both baselines are taken before create makes anything; taken later, they would count the
  // case's own objects and statements as having been there before.
  objects_before_ = objects();
  held_before_ = held();
  // The kinds of case whose first run on the connection prepares the
  // statements it keeps for good: a storage and table mode, and within one
  // a LONG RAW column (the history's first fill of one prepares statements
  // the connection keeps), own-storage XML columns (the first deleted log of
  // their documents prepares the connection's kept delete of log-file rows)
  // and a raster column (the first one of a multiversioned table prepares a
  // kept statement, whatever ran before it).
  const Extra kind =
      c_.extra == Extra::LongRaw || c_.extra == Extra::XmlOwn || c_.extra == Extra::Raster
          ? c_.extra
          : Extra::None;
  // XmlType and AnnotationCad cases count as NoExtra here, since kind folds them into None. A
  // Binary, Plain, AnnotationCad case therefore asks for QelBinary_Plain_NoExtra and is not the
  // first if the case without an extra column ran earlier.
  kind_seen_ = !host_.first_case_of(std::string(storage_name(c_.storage)) + "_" +
                                    mode_name(c_.mode) + "_" + extra_name(kind));
  bool made = create();
  // A refusal during creation ends the case here, with the leftovers still checked. If create
  // succeeds although a refusal is required, the steps run and the same expectation is judged
  // after them.
  if (c_.refused && !made) {
    EXPECT_TRUE(refusal_seen_) << "the combination must be refused with " << c_.refused;
    drop();
    leftovers();
    return;
  }
  // Creation failed without a refusal being required: what was made is dropped, but leftovers are
  // not judged after a half-finished creation.
  if (!made || ::testing::Test::HasFatalFailure()) {
    while (!streams_.empty()) release(streams_.back());
    drop();
    return;
  }
  // The order matters: each step works on the rows and the model the one before left behind. The
  // steps return nothing, so they stop the run through a fatal failure or stopped_; a failed
  // EXPECT lets the next step run, and drop and leftovers follow in either case.
  for (auto step : {&Lifecycle::insert, &Lifecycle::query, &Lifecycle::search, &Lifecycle::update,
                    &Lifecycle::remove, &Lifecycle::versions, &Lifecycle::archive}) {
    (this->*step)();
    if (::testing::Test::HasFatalFailure() || stopped_) break;
  }
  // A step that stopped early leaves its stream open: the host closes its
  // streams before it removes what they read.
  while (!streams_.empty()) release(streams_.back());
  if (c_.refused) {
    EXPECT_TRUE(refusal_seen_) << "the combination must be refused with " << c_.refused;
  }
  drop();
  leftovers();
}

// The shape kinds cycle; the fourth row is the big one.
ShapeKind Lifecycle::kind_of(int32_t i) const {
  static const ShapeKind kCycle[] = {
      ShapeKind::Point,      ShapeKind::Line,      ShapeKind::Polygon,      ShapeKind::Holed,
      ShapeKind::Multipoint, ShapeKind::Multiline, ShapeKind::Multipolygon, ShapeKind::Arc,
      ShapeKind::Nil,        ShapeKind::Null};
  // i counts from 0, so this takes the place of Holed in the first round, and Holed first appears
  // at i = 13. A run of fewer than four rows has no big shape.
  if (i == 3) return ShapeKind::Big;
  ShapeKind k = kCycle[i % (sizeof kCycle / sizeof kCycle[0])];
  if (k == ShapeKind::Arc && !rules_.arcs) k = ShapeKind::Line;
  return k;
}

// Ids come from next_id_, which starts at 1 and rises with each row made, so an id is not given
// out again after its row is deleted.
Row Lifecycle::new_row(ShapeKind k) {
  Feature f;
  int32_t id = next_id_++;
  Row r = gen_.row(id, k, rules_, &f);
  EXPECT_TRUE(k == ShapeKind::Null || !r.shape.null)
      << "the generator's " << kind_name(k) << " shape";
  // Rows whose id divides by 5 keep a null extra value, which gives update_extra a row without one
  // once five rows exist. The 1 passed to the generator marks the first value; update_extra passes
  // 2 for the replacement.
  if (extra_type() && id % 5 != 0) {
    r.extra_null = false;
    r.extra = extra_type() == DB_COLTYPE_XML ? gen_.document(id, 1) : gen_.binary(id, 1);
  }
  return r;
}

void Lifecycle::insert() {
  if (awaiting(Check::Insert)) {
    // Without rows the later steps have nothing to work on, so run goes straight to the drop.
    stopped_ = true;
    return;
  }
  std::vector<Row> rows;
  for (int i = 0; i < features(); i++) rows.push_back(new_row(kind_of(i)));
  // The pointers are taken only after rows is complete, since push_back may move its elements.
  // insert_rows gets pointers because a row's raster id and bands are written back into it.
  std::vector<Row *> ptrs;
  for (Row &r : rows) ptrs.push_back(&r);
  insert_rows(ptrs, 0);
  // A fatal failure inside insert_rows returns from that method only, so it has to be asked for
  // here before the model is compared.
  if (::testing::Test::HasFatalFailure()) return;
  expect_rows(model_, "after the array insert");
  expect_no_orphans("after the array insert");
  take_moment();
}

// Attribute queries: a where clause with ORDER BY, a log file's rows, a
// log file with the ORDER BY in the where text, a keyset's rows.
void Lifecycle::query() {
  querytest::Description d;
  for (const SE_WCHAR *c : column_names(true, true)) d.columns.push_back(c);
  d.tables = {table_};
  d.query_type = current_rows();
  std::vector<int32_t> want_order;
  Rows want;
  for (const auto &[id, r] : model_)
    if (r.code >= 50) want[id] = r, want_order.push_back(id);
  // The same order as ORDER BY NAME, OBJECTID below. The id breaks ties between equal names, so
  // exactly one sequence is right. Names compare by UTF-16 code unit, and the database's sort has
  // to agree with that.
  std::sort(want_order.begin(), want_order.end(), [&](int32_t a, int32_t b) {
    const Row &x = model_.at(a), &y = model_.at(b);
    return x.name != y.name ? x.name < y.name : a < b;
  });
  int rc = 0;
  if (!awaiting(Check::QueryWhere)) {
    d.where = u"CODE >= 50";
    d.by_clause = u"ORDER BY NAME, OBJECTID";
    std::vector<int32_t> order;
    FetchOptions o;
    o.order = &order;
    Rows got = fetch(d, o, &rc);
    EXPECT_EQ(rc, 0) << "where and ORDER BY: " << fetch_error_;
    if (rc == 0) {
      expect_same(want, got, "where and ORDER BY");
      // Rows is keyed by id and says nothing about sequence, so the order is compared on its own.
      EXPECT_EQ(order, want_order) << "the ORDER BY";
    }
  }
  // A log file of every third row.
  SE_LogFile log{};
  std::u16string name = std::u16string(kOwner) + u".LC_LOG_" + num(reg_.registration_id);
  db_wcopy(log.name, DB_LOG_NAME_UNITS, name.c_str());
  db_wcopy(log.table_name, DB_LOG_NAME_UNITS, qualified().c_str());
  log.registration = reg_;
  log.registration_id = reg_.registration_id;
  log.flags = SE_LOG_ROWID_LOG;
  std::vector<int32_t> ids;
  Rows logged;
  for (const auto &[id, r] : model_)
    if (id % 3 == 0) ids.push_back(id), logged[id] = r;
  // Decides for the log file's creation, both queries through it and its deletion. It turns false
  // when a creation step fails, so the later blocks do not read a log that is not there.
  bool have_log = !awaiting(Check::QueryLog);
  if (have_log) {
    int32_t fd = 0;
    rc = DB_log_create(conn_, &log);
    EXPECT_EQ(rc, 0) << "DB_log_create " << host_.xerr();
    // Each call runs only if the one before succeeded, so rc still holds the first failure when it
    // is checked after the close.
    if (rc == 0) rc = DB_log_open(conn_, &log, 1, &fd);
    if (rc == 0) rc = DB_log_add_id_list(conn_, fd, ids.data(), int32_t(ids.size()));
    if (rc == 0) rc = DB_log_close(conn_, fd);
    EXPECT_EQ(rc, 0) << "the log's ids " << host_.xerr();
    have_log = rc == 0;
  }
  if (have_log) {
    // The description is reused from the query above; with the where text emptied, the log alone
    // selects the rows (ids 3, 6, 9 and so on).
    d.where.clear();
    d.by_clause = u"ORDER BY OBJECTID";
    FetchOptions o;
    o.log = &log;
    Rows got = fetch(d, o, &rc);
    EXPECT_EQ(rc, 0) << "a log file's rows: " << fetch_error_;
    if (rc == 0) expect_same(logged, got, "a log file's rows");
  }
  if (have_log && !awaiting(Check::QueryLogOrder)) {
    // The ORDER BY travels in the where text, so by_clause must be empty or the statement would be
    // given two. The condition is meant to hold for every logged row, which rests on the generated
    // codes not being negative. Only the rows are compared here, not their order.
    d.where = u"CODE >= 0 ORDER BY NAME";
    d.by_clause.clear();
    FetchOptions o;
    o.log = &log;
    Rows got = fetch(d, o, &rc);
    EXPECT_EQ(rc, 0) << "a log file with ORDER BY in the where text: " << fetch_error_;
    if (rc == 0) expect_same(logged, got, "a log file with ORDER BY in the where text");
  }
  if (have_log) {
    EXPECT_EQ(DB_log_delete(conn_, log.name), 0) << host_.xerr();
  }
  if (!awaiting(Check::QueryKeyset)) {
    SE_WCHAR keysets[228] = {};
    rc = DB_keysettable_create(conn_, keysets);
    EXPECT_EQ(rc, 0) << "DB_keysettable_create " << host_.xerr();
    int32_t keyset_id = 0;
    if (rc == 0) rc = DB_keysettable_get_keyset_id(conn_, &keyset_id);
    Rows keyed;
    // Picks ids 1, 5, 9 and so on, a different set from the log's. After a failed insert the
    // remaining ones are skipped and rc keeps that failure for the check below.
    for (const auto &[id, r] : model_)
      if (id % 4 == 1) {
        keyed[id] = r;
        if (rc == 0)
          rc = db_execute_ddlsql(
              conn_,
              (u"INSERT INTO " + std::u16string(keysets) + u" (keyset_id, long_val) VALUES (" +
               num(keyset_id) + u", " + num(id) + u")")
                  .c_str(),
              1, DB_EXEC_COMMIT);
      }
    EXPECT_EQ(rc, 0) << "the keyset's rows " << host_.xerr();
    SE_KeysetRecord keyset{};
    keyset.keyset_id = keyset_id;
    db_wcopy(keyset.key_column, SE_KEYSET_NAME_UNITS, (table_ + u".OBJECTID").c_str());
    db_wcopy(keyset.table_name, SE_KEYSET_NAME_UNITS, table_.c_str());
    d.where.clear();
    d.by_clause = u"ORDER BY OBJECTID";
    if (rc == 0) {
      FetchOptions o;
      o.keyset = &keyset;
      Rows got = fetch(d, o, &rc);
      EXPECT_EQ(rc, 0) << "a keyset's rows: " << fetch_error_;
      if (rc == 0) expect_same(keyed, got, "a keyset's rows");
    }
    DB_keysettable_delete_keyset(conn_, keyset_id);
  }
}

void Lifecycle::update() {
  // The attribute update takes the last row of the model through rbegin, which an empty map does
  // not have.
  if (model_.empty()) return;
  // New shapes for two rows by where clause: one with a shape, one without.
  std::vector<int32_t> targets;
  // Takes the first row with a shape, then the first null-shaped row with a higher id; a
  // null-shaped row before it is passed over. If there is none, one row is updated.
  for (const auto &[id, r] : model_)
    if ((targets.empty() && !r.shape.null) || (targets.size() == 1 && r.shape.null))
      targets.push_back(id);
  if (!targets.empty()) {
    Feature f;
    ASSERT_TRUE(gen_.shape(ShapeKind::Polygon, rules_, &f));
    Shape s = shape_of(f, "updated polygon");
    DB_StreamRecord *st = stream(10);
    const SE_WCHAR *names[] = {u"SHAPE"};
    // Relies on the order column_defs returns: SHAPE at index 4, and NAME and CODE at 1 and 2 for
    // the attribute update below. Moving a column there means changing these indexes.
    SE_COLUMN_DEFW defs[] = {column_defs(true, false)[4]};
    std::u16string where = u"OBJECTID IN (" + num(targets[0]) +
                           (targets.size() > 1 ? u", " + num(targets[1]) : u"") + u")";
    int rc = DB_stream_init_update_table(st, &reg_, table_.c_str(), 1, names,
                                         SES_wstrdup(where.c_str()));
    if (rc == 0) rc = DB_stream_init_update_buffer(st, 1, defs);
    void *values[] = {&f};
    // The indicator 2 goes with a value that is given; update_extra uses 1 to set a column to
    // null.
    int16_t ind[] = {2};
    if (rc == 0) rc = DB_stream_execute_update_table(st, ind, values, 0);
    EXPECT_EQ(rc, 0) << "shape update: " << Host::xerr(st);
    EXPECT_EQ(db_transaction_commit(conn_), 0);
    release(st);
    // The model follows only when the update succeeded. Both rows take the same shape, as one
    // statement wrote it to them.
    if (rc == 0)
      for (int32_t id : targets) model_[id].shape = s;
    expect_rows(model_, "after the shape update");
    expect_no_orphans("after the shape update");
  }
  // Attributes of one row by its row id.
  {
    int32_t id = model_.rbegin()->first;
    DB_StreamRecord *st = stream(10);
    const SE_WCHAR *names[] = {u"NAME", u"CODE"};
    std::vector<SE_COLUMN_DEFW> all = column_defs(false, false);
    SE_COLUMN_DEFW defs[] = {all[1], all[2]};
    int rc = DB_stream_init_set_row(st, &reg_, id, 2, names);
    if (rc == 0) rc = DB_stream_init_update_buffer(st, 2, defs);
    std::u16string name = u"renamed";
    int32_t code = 4242;
    void *values[] = {name.data(), &code};
    int16_t ind[] = {2, 2};
    if (rc == 0) rc = DB_stream_execute_update_table(st, ind, values, 0);
    EXPECT_EQ(rc, 0) << "attribute update of row " << id << ": " << Host::xerr(st);
    EXPECT_EQ(db_transaction_commit(conn_), 0);
    release(st);
    if (rc == 0) model_[id].name = name, model_[id].code = code;
    expect_rows(model_, "after the attribute update");
  }
  update_extra();
  take_moment();
}

// The extra column of two rows by where clause: a row with a value gets
// a new one (a raster column: none, its raster given up), a row without
// one gets one.
void Lifecycle::update_extra() {
  if (!extra_type()) return;
  // 0 means no such row was found, which works because ids start at 1.
  int32_t with = 0, without = 0;
  for (const auto &[id, r] : model_) {
    if (!r.extra_null && !with) with = id;
    if (r.extra_null && !without) without = id;
  }
  for (int32_t id : {with, without}) {
    if (!id) continue;
    Row &r = model_[id];
    // Only a raster column with a value is set to null; an XML or binary column with a value gets
    // a second one. A row without a value gets one whatever the type.
    bool to_null = !r.extra_null && extra_type() == DB_COLTYPE_RASTER;
    std::string value = extra_type() == DB_COLTYPE_XML ? gen_.document(id, 2) : gen_.binary(id, 2);
    SE_XmlValue xml{0, int32_t(value.size()), reinterpret_cast<unsigned char *>(value.data())};
    SE_RasterAttrRecord raster{};
    // A scratch row, so that add_raster's id and bands reach the model only after the update has
    // succeeded.
    Row made;  // the new raster with its tile
    made.extra = value;
    DB_LobValue lob{};
    lob.length = int32_t(value.size());
    // The XML and binary records point into value rather than holding a copy, so value must live
    // unchanged until the update has been executed.
    lob.data = reinterpret_cast<unsigned char *>(value.data());
    void *v = &lob;
    if (extra_type() == DB_COLTYPE_XML) v = &xml;
    if (extra_type() == DB_COLTYPE_RASTER) {
      if (!to_null) add_raster(&made);
      raster.raster_id = made.raster;
      v = &raster;
    }
    DB_StreamRecord *st = stream(10);
    std::u16string column = extra_column();
    const SE_WCHAR *names[] = {column.c_str()};
    SE_COLUMN_DEFW defs[] = {column_defs(false, true).back()};
    std::u16string where = u"OBJECTID = " + num(id);
    int rc = DB_stream_init_update_table(st, &reg_, table_.c_str(), 1, names,
                                         SES_wstrdup(where.c_str()));
    if (rc == 0) rc = DB_stream_init_update_buffer(st, 1, defs);
    void *values[] = {v};
    int16_t ind[] = {int16_t(to_null ? 1 : 2)};
    if (rc == 0) rc = DB_stream_execute_update_table(st, ind, values, 0);
    // The tile follows the row's update on the same stream and is committed with it. made.raster
    // stays 0 when the column is set to null or is no raster column, and then there is no tile.
    if (rc == 0 && made.raster) write_tile(st, made);
    EXPECT_EQ(rc, 0) << "update of " << utf8(column) << " of row " << id << ": " << Host::xerr(st);
    EXPECT_EQ(db_transaction_commit(conn_), 0);
    release(st);
    if (rc != 0) continue;
    r.extra_null = to_null;
    r.extra = to_null ? std::string() : value;
    r.raster = to_null ? 0 : made.raster;
    r.bands = to_null ? std::string() : made.bands;
  }
  expect_rows(model_, "after the update of the extra column");
  expect_no_orphans("after the update of the extra column", true);
}

void Lifecycle::remove() {
  // With at least three rows, one or more are left after the two deleted by id for the delete by
  // where clause to judge.
  if (awaiting(Check::Delete) || model_.size() < 3) return;
  std::vector<int32_t> ids = {model_.begin()->first, std::next(model_.begin())->first};
  DB_StreamRecord *s = stream(10);
  int rc = DB_stream_delete_by_ids(s, &reg_, ids.data(), int32_t(ids.size()));
  EXPECT_EQ(rc, 0) << "delete by ids: " << Host::xerr(s);
  if (rc == 0)
    for (int32_t id : ids) model_.erase(id);
  rc = DB_stream_delete_where(s, table_.c_str(), u"CODE < 10");
  // No row may have a code below 10, or those that did may just have gone by id, so this status is
  // a right answer too.
  EXPECT_TRUE(rc == 0 || rc == SE_NO_ROW_DELETED) << "delete by where: " << Host::xerr(s);
  // The model drops its rows below 10 for either status. If the library reports none deleted
  // although some were there, they turn up as surplus rows in expect_rows.
  if (rc == 0 || rc == SE_NO_ROW_DELETED)
    for (auto it = model_.begin(); it != model_.end();)
      it = it->second.code < 10 ? model_.erase(it) : std::next(it);
  EXPECT_EQ(db_transaction_commit(conn_), 0);
  release(s);
  expect_rows(model_, "after the deletes");
  expect_no_orphans("after the deletes");
  take_moment();
}

}  // namespace lifecycle
