// The table modes of a case: versioning turned on and off, archiving in
// the table's own rows, archiving into a history table filled from the
// states; and the steps only they have: edits in states and versions, a
// conflict, reconcile, save to base and make-state-base; archive moments
// and differences.
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "db_archive.h"
#include "db_conn.h"
#include "db_instance_fixture.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "db_write.h"
#include "lifecycle_case.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_varint.h"

namespace lifecycle {
namespace {

// A state record with its lineage list (freed with it).
struct State : SE_StateRecord {
  State() : SE_StateRecord{} {}
  ~State() { std::free(lineage); }
  State(const State &) = delete;
  State &operator=(const State &) = delete;
};

// A new open edit state under parent: its lineage list is the parent's
// followed by the parent. 0 or the status.
int S_new_state(DB_ConnectionRecord *conn, int64_t parent, int64_t *state) {
  State base;
  int rc = DB_state_get_by_id(conn, parent, 1, &base);
  if (rc != 0) return rc;
  std::vector<unsigned char> ids(size_t(base.lineage_count + 1) * 10 + 16), buffer(ids.size() + 8);
  unsigned char *end = ids.data();
  LONG length = 0;
  const unsigned char *p = base.lineage ? SES_decode_varLONG(base.lineage, &length) : nullptr;
  for (int i = 0; p && i < base.lineage_count; i++) {
    SE_INT64 id = 0;
    p = SES_decode_varINT64(p, &id);
    end = SES_encode_varINT64(end, id);
  }
  end = SES_encode_varINT64(end, parent);
  unsigned char *list = SES_encode_varLONG(buffer.data(), static_cast<LONG>(end - ids.data()));
  std::memcpy(list, ids.data(), size_t(end - ids.data()));
  std::free(base.lineage);
  base.lineage = nullptr;
  SE_StateRecord rec = base;
  rec.lineage = buffer.data();
  rec.lineage_count++;
  int64_t lineage = 0;
  int when = 0;
  return DB_sp_states_new_edit(conn, &rec, state, &lineage, &when);
}

}  // namespace

// The version selection of one state over the case's table: the state's
// lineage text made by the library, the table's columns as its view lists
// them.
struct Lifecycle::Selection {
  std::vector<const SE_WCHAR *> columns;
  DB_StateSelectTable entry{};
  DB_StateSelect select{};
  SE_WCHAR *lineage = nullptr;
  SE_WCHAR *difference = nullptr;
  SE_WCHAR *source_sub = nullptr;
  SE_WCHAR *difference_sub = nullptr;
  ~Selection() {
    for (SE_WCHAR *t : {lineage, difference, source_sub, difference_sub}) std::free(t);
  }
};

std::unique_ptr<Lifecycle::Selection> Lifecycle::selection(int64_t state, int64_t difference,
                                                           int32_t filter) {
  auto s = std::make_unique<Selection>();
  s->columns = column_names(true, true);
  s->entry.table_name = table_.c_str();
  s->entry.registration_id = reg_.registration_id;
  s->entry.rowid_column = u"OBJECTID";
  s->entry.columns = s->columns.data();
  s->entry.ncolumns = int16_t(s->columns.size());
  s->entry.alias_text = u"V";
  State rec;
  EXPECT_EQ(DB_state_get_by_id(conn_, state, 1, &rec), 0) << host_.xerr();
  EXPECT_EQ(DB_state_lineage_string(conn_, &rec, nullptr, nullptr, &s->lineage, 1, 0, 4), 0)
      << host_.xerr();
  s->select.filter_type = filter;
  s->select.source_state_id = state;
  s->select.source_lineage_name = rec.lineage_name;
  s->select.source_lineage_text = s->lineage;
  if (filter != DB_FILTER_STANDARD) {
    State other;
    EXPECT_EQ(DB_state_get_by_id(conn_, difference, 1, &other), 0) << host_.xerr();
    EXPECT_EQ(DB_state_lineage_string(conn_, &other, nullptr, nullptr, &s->difference, 1, 1, 5), 0)
        << host_.xerr();
    s->select.difference_state_id = difference;
    s->select.difference_lineage_name = other.lineage_name;
    s->select.difference_lineage_text = s->difference;
    // Each side's states since the two parted, with the values written in.
    int64_t common = 0;
    EXPECT_EQ(DB_state_sublineage_string(conn_, &other, &rec, nullptr, nullptr, &common,
                                         &s->difference_sub, nullptr, 1),
              0)
        << host_.xerr();
    EXPECT_EQ(DB_state_sublineage_string(conn_, &rec, &other, nullptr, nullptr, &common,
                                         &s->source_sub, nullptr, 1),
              0)
        << host_.xerr();
    s->select.source_sublineage_text = s->source_sub;
    s->select.difference_sublineage_text = s->difference_sub;
  }
  s->select.tables = &s->entry;
  s->select.table_count = 1;
  return s;
}

// A raster column's trigger is gone while the table is versioned (a base
// row that leaves the table gives up a raster the rows of states may still
// name) and back once it is plain again. It goes whatever became of the
// grants on the layer's companions: an SDO_GEOMETRY layer's adds table has
// a spatial index whose index table the data owner cannot grant on.
// Read in a session of its own: the host's connection runs exactly the
// statements it ran before.
void Lifecycle::expect_raster_trigger(bool present, const char *when) {
  if (c_.extra != Extra::Raster) return;
  dbtest::Conn other(kOwner, instancetest::password_of(kOwner));
  ASSERT_TRUE(other.ok()) << other.why();
  EXPECT_EQ(dbtest::query_int(other.get(),
                              u"SELECT COUNT(*) FROM user_triggers WHERE "
                              u"trigger_name = 'RASTER_LAYER_" +
                                  u16(std::to_string(rastercolumn_id_)) + u"'"),
            present ? 1 : 0)
      << when;
}

bool Lifecycle::enable_mode() {
  int rc = 0;
  if (c_.mode == Mode::Versioned || c_.mode == Mode::ArchiveTable) {
    rc = DB_registered_table_multiversion(conn_, &reg_, 1);
    if (!c_.refused) ok(rc, "DB_registered_table_multiversion");
    if (rc == 0) {
      reg_.object_flags |= DB_REG_MULTIVERSION;
      rc = DB_sp_registry_def_update(conn_, &reg_);
      ok(rc, "DB_sp_registry_def_update");
      expect_raster_trigger(false, "versioned");
    }
  } else if (c_.mode == Mode::ArchiveRows) {
    rc = DB_archive_create_history(conn_, &reg_, u"", u"", u"", 0);
    if (!c_.refused) ok(rc, "DB_archive_create_history");
    if (rc == 0) {
      reg_.object_flags |= DB_REG_ARCHIVING;
      rc = DB_sp_registry_def_update(conn_, &reg_);
      ok(rc, "DB_sp_registry_def_update");
    }
  }
  host_.touch();
  return rc == 0;
}

void Lifecycle::disable_mode() {
  if (reg_.object_flags & DB_REG_MULTIVERSION) {
    EXPECT_EQ(DB_registered_table_multiversion(conn_, &reg_, 0), 0) << host_.xerr();
    expect_raster_trigger(true, "plain again");
    reg_.object_flags &= ~DB_REG_MULTIVERSION;
    EXPECT_EQ(DB_sp_registry_def_update(conn_, &reg_), 0) << host_.xerr();
  }
  if (reg_.object_flags & DB_REG_ARCHIVING) {
    SE_Registration none{};
    EXPECT_EQ(DB_archive_delete(conn_, reg_.registration_id, &none, 0), 0) << host_.xerr();
    reg_.object_flags &= ~DB_REG_ARCHIVING;
    EXPECT_EQ(DB_sp_registry_def_update(conn_, &reg_), 0) << host_.xerr();
  }
  host_.touch();
}

// A row of the model in a state updated with new values and, when given,
// a new shape, through a versioned update stream.
void Lifecycle::update_in_state(int64_t state, int32_t id, const std::u16string &name,
                                Feature *shape) {
  Rows &m = model_for(state);
  ASSERT_TRUE(m.count(id)) << "row " << id << " in state " << state;
  auto sel = selection(state);
  std::vector<SE_COLUMN_DEFW> all = column_defs(true, false);
  std::vector<SE_COLUMN_DEFW> defs = {all[1], all[2]};
  if (shape) defs.push_back(all[4]);
  DB_StreamRecord *s = stream(10);
  int rc = DB_stream_set_row_state_init(s, &reg_, int16_t(defs.size()), defs.data(), id);
  int32_t code = 7000 + int32_t(state % 1000);
  std::u16string text = name;
  void *values[] = {text.data(), &code, shape};
  int16_t ind[] = {2, 2, 2};
  if (rc == 0) rc = DB_stream_execute_update_state(s, &reg_, &sel->select, ind, values, 0);
  EXPECT_EQ(rc, 0) << "update of row " << id << " in state " << state << ": " << Host::xerr(s);
  release(s);
  if (rc != 0) return;
  m[id].name = name;
  m[id].code = code;
  if (shape) m[id].shape = shape_of(*shape, "updated in a state");
}

void Lifecycle::delete_in_state(int64_t state, int32_t id) {
  auto sel = selection(state);
  DB_StreamRecord *s = stream(10);
  int rc = DB_stream_delete_state_by_ids(s, &reg_, &id, 1, &sel->select);
  EXPECT_EQ(rc, 0) << "delete of row " << id << " in state " << state << ": " << Host::xerr(s);
  release(s);
  if (rc == 0) model_for(state).erase(id);
}

// Two versions edit the table in states of their own, both changing one
// row (the conflict, which difference queries show); the first is saved to
// the base table, the second reconciled onto the base (its changes copied
// into a new state under the base, the second version's edits winning the
// conflict) and that state made the base. Every view is checked against
// the model on the way.
void Lifecycle::versions() {
  if (c_.mode != Mode::Versioned && c_.mode != Mode::ArchiveTable) return;
  if (awaiting(Check::Versions) || model_.size() < 4) return;
  if (!start_history()) {
    stopped_ = true;
    return;
  }
  int64_t a = 0, b = 0;
  ASSERT_EQ(S_new_state(conn_, 0, &a), 0) << "state A: " << host_.xerr();
  ASSERT_EQ(S_new_state(conn_, 0, &b), 0) << "state B: " << host_.xerr();
  states_[a] = model_;
  states_[b] = model_;
  // The edits: rows the two versions both change, and rows of their own.
  auto it = model_.begin();
  int32_t conflict = it->first, only_a = (++it)->first, only_b = (++it)->first,
          gone_a = (++it)->first;
  Feature fa, fb;
  ASSERT_TRUE(gen_.shape(ShapeKind::Polygon, rules_, &fa));
  ASSERT_TRUE(gen_.shape(ShapeKind::Multipoint, rules_, &fb));
  update_in_state(a, conflict, u"edited in A", &fa);
  update_in_state(a, only_a, u"only A", nullptr);
  delete_in_state(a, gone_a);
  Row added = new_row(ShapeKind::Holed);
  insert_rows({&added}, a);
  update_in_state(b, conflict, u"edited in B", &fb);
  update_in_state(b, only_b, u"only B", nullptr);
  for (int64_t s : {a, b}) {
    State rec;
    rec.state_id = s;
    EXPECT_EQ(DB_registered_table_mark_modified(conn_, &reg_, &rec), 0) << host_.xerr();
  }
  EXPECT_EQ(db_transaction_commit(conn_), 0);
  if (::testing::Test::HasFatalFailure()) return;
  expect_rows(model_, "DEFAULT while the versions edit");
  expect_rows(states_[a], "version A", &selection(a)->select);
  expect_rows(states_[b], "version B", &selection(b)->select);
  // Searches in a version find what the same searches find in its rows.
  if (!awaiting(Check::VersionSearch))
    search_rows(states_[a], &selection(a)->select, "version A, ");
  // The versions of the two states (their edits need none).
  SE_VersionRecord parent{}, va{}, vb{};
  ASSERT_EQ(DB_version_get_by_name(conn_, conn_->schema_owner, u"DEFAULT", &parent), 0)
      << host_.xerr();
  SE_WCHAR name_a[SE_VERSION_NAME_UNITS] = {}, name_b[SE_VERSION_NAME_UNITS] = {};
  for (auto [v, state, name, out] :
       {std::make_tuple(&va, a, u"LC_A", name_a), std::make_tuple(&vb, b, u"LC_B", name_b)}) {
    std::u16string n = std::u16string(name) + u"_" + num(reg_.registration_id);
    db_wcopy(v->name, SE_VERSION_NAME_UNITS, n.c_str());
    db_wcopy(v->parent_name, SE_VERSION_NAME_UNITS, u"DEFAULT");
    db_wcopy(v->parent_owner, SE_VERSION_OWNER_UNITS, parent.owner);
    db_wcopy(v->owner, SE_VERSION_OWNER_UNITS, conn_->user_name);
    v->parent_version_id = parent.version_id;
    v->status = 1;
    v->state_id = state;
    ASSERT_EQ(DB_sp_versions_def_insert(conn_, v, 1, out, 0), 0)
        << "version " << utf8(n) << ": " << host_.xerr();
    db_wcopy(v->name, SE_VERSION_NAME_UNITS, out);
  }
  expect_no_orphans("after the edits in two states");
  // The conflict: the row both versions updated since they parted.
  if (!awaiting(Check::Conflict)) {
    auto both = selection(b, a, DB_FILTER_UPDATE_UPDATE);
    querytest::Description d;
    for (const SE_WCHAR *c : column_names(true, true)) d.columns.push_back(c);
    d.tables = {table_};
    d.by_clause = u"ORDER BY OBJECTID";
    int rc = 0;
    FetchOptions o;
    o.sel = &both->select;
    Rows got = fetch(d, o, &rc);
    EXPECT_EQ(rc, 0) << "the rows both versions updated: " << fetch_error_;
    Rows want;
    want[conflict] = states_[b].at(conflict);
    if (rc == 0) expect_same(want, got, "the rows both versions updated");
  }
  // A is saved to the base table; DEFAULT shows its edits.
  if (!awaiting(Check::SaveToBase)) {
    State rec;
    ASSERT_EQ(DB_state_get_by_id(conn_, a, 1, &rec), 0);
    DB_ListSubquery lineage{};
    lineage.suffix = '1';
    lineage.bind = 1;
    ASSERT_EQ(DB_state_lineage_subquery(conn_, &rec, &lineage), 0) << host_.xerr();
    archive_pass(a);
    // The states whose edits are saved: A's lineage above the base.
    std::u16string saved = num(a);
    int rc = DB_registered_table_save_to_base(conn_, &reg_, a, 0, &lineage, saved.c_str(), nullptr);
    std::free(lineage.text);
    ok(rc, "save to base:");
    EXPECT_EQ(db_transaction_commit(conn_), 0);
    if (rc == 0) model_ = states_[a];
    expect_rows(model_, "DEFAULT after A was saved to the base");
    expect_history("after A was saved to the base");
    expect_no_orphans("after A was saved to the base");
  }
  // B still sees its own edits over the base rows it did not change.
  Rows b_view = model_;
  for (int32_t id : {conflict, only_b}) b_view[id] = states_[b].at(id);
  expect_rows(b_view, "version B after A was saved", &selection(b)->select);
  // Reconcile B onto the base: its changes copied into a new state under
  // the base; B's edit of the conflicting row wins.
  int64_t r = 0;
  ASSERT_EQ(S_new_state(conn_, 0, &r), 0) << "the reconcile state: " << host_.xerr();
  {
    std::u16string list2 = num(b);
    int rc = DB_registered_table_copy_changes(conn_, &reg_, r, nullptr, u"0", list2.c_str(), u"0");
    ok(rc, "copy of B's changes:");
    State rec;
    rec.state_id = r;
    EXPECT_EQ(DB_registered_table_mark_modified(conn_, &reg_, &rec), 0) << host_.xerr();
    EXPECT_EQ(db_transaction_commit(conn_), 0);
  }
  states_[r] = b_view;
  expect_rows(states_[r], "the reconciled state", &selection(r)->select);
  EXPECT_EQ(DB_sp_versions_def_change_state(conn_, &vb, r, 0), 0) << host_.xerr();
  // The versions' old states go with their delta rows.
  for (int64_t s : {a, b}) {
    EXPECT_EQ(DB_registered_table_remove_state(conn_, &reg_, s), 0)
        << "remove state " << s << ": " << host_.xerr();
    EXPECT_EQ(db_transaction_commit(conn_), 0);
  }
  EXPECT_EQ(DB_sp_versions_def_delete(conn_, conn_->user_name, name_a), 0) << host_.xerr();
  expect_rows(model_, "DEFAULT after A's state was removed");
  expect_no_orphans("after the states of A and B were removed");
  // The reconciled state becomes the base (or, while that waits for a
  // fix, is removed with its rows).
  bool made_base = false;
  if (!awaiting(Check::MakeStateBase)) {
    std::u16string id = num(r);
    archive_pass(r);
    int rc = DB_registered_table_make_state_base(conn_, &reg_, r, 0, id.c_str(), id.c_str());
    ok(rc, "make state base:");
    EXPECT_EQ(db_transaction_commit(conn_), 0);
    made_base = rc == 0;
    if (made_base) model_ = states_[r];
    expect_rows(model_, "DEFAULT after the reconciled state became the base");
    expect_rows(model_, "version B after its state became the base", &selection(r)->select);
    expect_history("after the reconciled state became the base");
    expect_no_orphans("after the reconciled state became the base");
  }
  EXPECT_EQ(DB_sp_versions_def_delete(conn_, conn_->user_name, name_b), 0) << host_.xerr();
  if (!made_base) {
    EXPECT_EQ(DB_registered_table_remove_state(conn_, &reg_, r), 0)
        << "remove state " << r << ": " << host_.xerr();
    EXPECT_EQ(db_transaction_commit(conn_), 0);
  }
  int32_t has = -1;
  EXPECT_EQ(DB_registered_table_has_delta_rows(conn_, &reg_, &has), 0);
  EXPECT_EQ(has, 0) << "delta rows left at the end of the versions";
  expect_rows(model_, "DEFAULT at the end of the versions");
  expect_no_orphans("at the end of the versions");
  if (!awaiting(Check::DeleteStates)) {
    int64_t states[] = {a, b, r};
    EXPECT_EQ(DB_sp_states_def_delete(conn_, states, 3), 0) << host_.xerr();
  }
  states_.clear();
}

}  // namespace lifecycle
