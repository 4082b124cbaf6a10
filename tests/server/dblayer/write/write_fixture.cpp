// The stream-write tests' set-up (see the header).
#include "write_fixture.h"

#include <strings.h>

#include "db_access.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_query.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "kvr.h"
#include "qel_string.h"
#include "shape_cases.h"

namespace writetest {

// Builds the tables, records and streams the stream-write tests run on, and reads results back as
// short strings to compare. The registration and column builders return zeroed records with a few
// fields set, which the insert streams and the versioned set-up pass to the library. WriteTest's
// helpers create a layer or stream first and then push rows through it; VersionedWriteTest::SetUp
// starts from layer_rows and turns T11 versioned, after which selection() supplies the state that
// view() and fid_of() read. A failed ASSERT leaves only the helper it stands in, so layer_rows and
// SetUp test HasFatalFailure before going on.
SE_Registration registration(int32_t id, const std::u16string &owner, const std::u16string &table,
                             int32_t object_flags) {
  SE_Registration r{};
  memcpy(r.marker, "ReG", 4);
  r.registration_id = id;
  SES_wstrncpy(r.owner, owner.c_str(), DB_OWNER_NAME_UNITS - 1);
  SES_wstrncpy(r.table_name, table.c_str(), DB_TABLE_NAME_UNITS - 1);
  SES_wstrcpy(r.rowid_column, u"ID");
  r.object_flags = object_flags;
  r.permissions = -1;
  return r;
}

SE_COLUMN_DEFW column(const std::u16string &name, int32_t type, int32_t size) {
  SE_COLUMN_DEFW d{};
  // d starts zeroed and the copy stops one unit short of the capacity, so a long name is cut and
  // still ends in a zero.
  SES_wstrncpy(d.name, name.c_str(), DB_COLUMN_NAME_CAPACITY - 1);
  d.qel_type = type;
  d.size = size;
  d.nullable = 1;
  d.row_id_type = DB_ROWID_NONE;
  return d;
}

void WriteTest::square(geomtest::Feature &f, int32_t id, double x) {
  ASSERT_EQ(KvrsShapeInit(&f, layer(id)->coordref), 0);
  // Five points, the last repeating the first to close the ring: x = 11 gives (11,10), (11,11),
  // (12,11), (12,10), (11,10).
  const auto ring = shapecases::P({x, 10, x, 11, x + 1, 11, x + 1, 10, x, 10});
  ASSERT_EQ(KvrShapeGeneratePolygon(&f, 5, 1, nullptr, ring.data(), nullptr, nullptr), 0);
  ASSERT_EQ(SES_feature_compress(&f, layer(id)->eflags), 0);
}

// The cases run over the same five shapes, so their strings differ only by what the layer stores.
// Row 2, which has an annotation, reads "2:v:label 2" on an annotation layer but "2:v:" on a
// CAD-only one, and mask 0x80 turns the plain shape of row 1 from "-" to "v".
const std::vector<AnnoLayerCase> &anno_layer_cases() {
  static const std::vector<AnnoLayerCase> cases = {
      {"annotation", SES_EFLAG_ANNO, 0, "1:-:,2:v:label 2,3:v:,4:v:label 4,5:-:"},
      {"CAD", SES_EFLAG_CAD, 0, "1:-:,2:v:,3:v:,4:v:,5:-:"},
      {"annotation and CAD", SES_EFLAG_ANNO | SES_EFLAG_CAD, 0,
       "1:-:,2:v:label 2,3:v:,4:v:label 4,5:-:"},
      {"option bit 0x80", SES_EFLAG_ANNO | SES_EFLAG_CAD, 0x80,
       "1:v:,2:v:label 2,3:v:,4:v:label 4,5:-:"},
  };
  return cases;
}

void WriteTest::make_anno_layer(int32_t id, int32_t eflags, int32_t mask) {
  const std::u16string n = S16(id);
  repotest::exec(conn(), u"CREATE TABLE t" + n + u" (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  // The unquoted name in the CREATE TABLE is folded to upper case by the server, so the layer row
  // has to name the table with a capital T.
  insert_layer_row(id, u"T" + n, DB_STORAGE_SDO_GEOMETRY | 0x1e | eflags);
  repotest::exec(conn(),
                 u"UPDATE layers SET layer_mask = " + S16(mask) + u" WHERE layer_id = " + n);
  // The layer's record as the table set-up cached it lacks the mask the
  // statement above wrote (within the same second the cache is current):
  // the entry goes, the cache stays.
  db_remove_cached_layer(conn(), id);
  ASSERT_EQ(DB_layer_add_anno_column(conn(), id), 0) << repotest::utf8(conn()->xerr.message);
}

// The features are held by unique_ptr, so a returned pointer stays good while keep grows. The kind
// also sets the position: kind 3 is the square from x = 13 to 14.
geomtest::Feature *WriteTest::anno_shape(std::vector<std::unique_ptr<geomtest::Feature>> *keep,
                                         int32_t id, int kind) {
  static const unsigned char kCad[] = {0xAC, 0xDB, 0x91, 0x3A, 7, 8, 9};  // the host's own
  // Returns before anything is added to keep, so keep can hold fewer entries than there are rows.
  if (kind == 5) return nullptr;
  keep->push_back(std::make_unique<geomtest::Feature>());
  geomtest::Feature *f = keep->back().get();
  square(*f, id, 10 + kind);
  if (kind == 2 || kind == 4) {
    SE_ANNO anno{};
    SES_wstrcpy(anno.text, (u"label " + S16(kind)).c_str());
    anno.x = 10 + kind;
    anno.height = 1;
    EXPECT_EQ(SES_anno_copy(&anno, f), 0);
  }
  if (kind == 3 || kind == 4) {
    EXPECT_EQ(SES_comp_feature_set_cad(f, kCad, sizeof kCad), 0);
  }
  // square() compressed the shape before the annotation and CAD bytes were attached, so it is
  // compressed again with them in place.
  EXPECT_EQ(SES_feature_compress(f, layer(id)->eflags), 0);
  return f;
}

// The server treats an empty string as NULL and drops it when concatenating, so a row without text
// ends in a bare colon, as in "1:-:".
std::string WriteTest::anno_values(const std::u16string &table, bool bytes) {
  const std::u16string value =
      bytes ? u"NVL(rawtohex(se_anno_cad_data), '-')" : u"NVL2(se_anno_cad_data, 'v', '-')";
  return repotest::query_list(conn(), u"SELECT id || ':' || " + value +
                                          u" || ':' || NVL(se_anno_text, '') FROM " + table +
                                          u" ORDER BY id");
}

unsigned char bind_form(DB_SDA_DEF *sda, const char *name) {
  for (int32_t i = 0; i < sda->bind_slots; i++) {
    // Names compare without regard to case, and a slot whose handle is still null is passed over
    // rather than queried.
    if (strcasecmp(sda->bind_names[i], name) != 0 || !sda->bind_handles[i]) continue;
    ub1 form = 255;
    if (OCIAttrGet(sda->bind_handles[i], OCI_HTYPE_BIND, &form, nullptr, OCI_ATTR_CHARSET_FORM,
                   sda->errhp) != OCI_SUCCESS)
      return 255;
    return form;
  }
  return 255;
}

DB_StreamRecord *WriteTest::id_name_inserter(const SE_Registration &reg,
                                             const std::u16string &table, int64_t state,
                                             int32_t name_units) {
  static const SE_WCHAR *const names[] = {u"ID", u"NAME"};
  // A deque's emplace_back leaves references to its earlier elements valid, so streams opened
  // before keep their definitions when another is added. A vector could move them.
  std::array<SE_COLUMN_DEFW, 2> &defs = id_name_defs_.emplace_back(std::array<SE_COLUMN_DEFW, 2>{
      column(u"ID", DB_COLTYPE_INT32), column(u"NAME", DB_COLTYPE_NSTRING, name_units)});
  DB_StreamRecord *s = plain_stream();
  int rc = DB_stream_init_insert_table(s, table.c_str(), &reg, state, 2, names, nullptr);
  // Runs only when the table step succeeded, so rc and the message reported below belong to the
  // first step that failed.
  if (rc == 0) rc = DB_stream_init_array_insert(s, 2, defs.data(), 0);
  EXPECT_EQ(rc, 0) << repotest::utf8(s->extended_error.message);
  return rc == 0 ? s : nullptr;
}

int WriteTest::insert_id_name(DB_StreamRecord *s, int32_t id, const std::u16string &name,
                              int32_t log_fd) {
  // row owns the integer and the text that its values point at, so it has to stay in scope until
  // the execute returns.
  Row row(2);
  row.set_int(0, id);
  row.set_text(1, name);
  int rc = DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 0, log_fd);
  EXPECT_EQ(rc, 0) << id << " " << repotest::utf8(s->extended_error.message);
  return rc;
}

// Both branches must leave table T<id> and its layer ready, because the insert stream below is the
// same for either. With n = 0 the stream is prepared and no row is written.
void WriteTest::layer_rows(int32_t id, int n, bool by_layer_operations) {
  if (by_layer_operations) {
    create_layer(id, DB_STORAGE_QELBINARY | 0x1e, 100);
    if (HasFatalFailure()) return;
    // The cascade trigger and the shape index, as a layer's table gets them.
    ASSERT_EQ(DB_layer_alter_user_table(conn(), layer(id), nullptr), 0)
        << repotest::utf8(conn()->xerr.message);
  } else {
    make_layer(id, DB_STORAGE_QELBINARY | 0x1e, 100);
  }
  SE_Registration reg = registration(id, owner(), u"T" + S16(id), DB_REG_HAS_LAYER);
  const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
  // The stream refers to these definitions while it runs; they are local, and so is every execute
  // on s, which is not handed out.
  SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32), column(u"SHAPE", DB_COLTYPE_SHAPE)};
  DB_StreamRecord *s = open_stream(id);
  ASSERT_EQ(DB_stream_init_insert_table(s, (u"T" + S16(id)).c_str(), &reg, 0, 2, names, nullptr),
            0);
  ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 0), 0);
  for (int i = 1; i <= n; i++) {
    geomtest::Feature f;
    // Row i gets the square from x = 10 + i to 11 + i, so row 1 spans 11 to 12 and neighbouring
    // rows share an edge.
    square(f, id, 10 + i);
    Row row(2);
    row.set_int(0, i);
    row.set_value(1, &f);
    ASSERT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 0, 0), 0)
        << repotest::utf8(s->extended_error.message);
  }
}

// The order matters: rows are written while T11 is still a plain table, then columns are added,
// and versioning comes last. base_rows_, extra_columns_ and attribute_binary_ are read here, so a
// derived test has to set them before this runs.
void VersionedWriteTest::SetUp() {
  WriteTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  layer_rows(11, base_rows_, true);
  if (HasFatalFailure()) return;
  repotest::exec(conn(), u"ALTER TABLE t11 ADD (name VARCHAR2(10))");
  // The insert stream wrote only ID and SHAPE, so the new column is NULL until this fills it: row
  // 3 becomes "n3".
  repotest::exec(conn(), u"UPDATE t11 SET name = 'n' || id");
  // A11 and D11 as turning versioning on makes them (the cascade trigger
  // goes with it), over the built-in storage configuration.
  SE_DBTUNE_ERROR_INFO error{};
  ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0)
      << repotest::utf8(conn()->xerr.message);
  ASSERT_EQ(DB_dbtune_insert(conn(), nullptr, 0, 0, &error), 0)
      << repotest::utf8(conn()->xerr.message);
  SE_Registration plain = registration(11, owner(), u"T11", DB_REG_HAS_LAYER);
  if (!attribute_binary_.empty()) {
    const std::u16string name = u"ATTRIBUTE_BINARY", keyword = u"T11_ATTRIBUTES";
    SE_DBTUNE_PARAM param{};
    // std::copy writes no terminator; the zeroed struct supplies it, here and for the keyword.
    std::copy(name.begin(), name.end(), param.name);
    param.config_string = attribute_binary_.data();
    SE_DBTUNE_KEYWORD_INFO info{};
    std::copy(keyword.begin(), keyword.end(), info.keyword);
    info.param_count = 1;
    info.params = &param;
    ASSERT_EQ(DB_dbtune_insert(conn(), &info, 1, 1, &error), 0)
        << repotest::utf8(conn()->xerr.message);
    // Ties the columns added below to the keyword just inserted. Only plain carries it; the
    // registration from reg() has no keyword set.
    std::copy(keyword.begin(), keyword.end(), plain.config_keyword);
  }
  for (const SE_COLUMN_DEFW &c : extra_columns_)
    ASSERT_EQ(DB_table_add_column(conn(), u"T11", &c, &plain), 0)
        << repotest::utf8(conn()->xerr.message);
  SE_Registration r = reg();
  ASSERT_EQ(DB_registered_table_multiversion(conn(), &r, 1), 0)
      << repotest::utf8(conn()->xerr.message);
  repotest::exec(conn(), u"CREATE TABLE state_lineages (lineage_name INTEGER, lineage_id INTEGER)");
  repotest::exec(conn(), u"INSERT INTO state_lineages VALUES (1, 0)");
  repotest::exec(conn(), u"INSERT INTO state_lineages VALUES (1, 5)");
  repotest::exec(conn(), u"INSERT INTO state_lineages VALUES (2, 0)");
  repotest::exec(conn(), u"INSERT INTO state_lineages VALUES (2, 6)");
}

SE_Registration VersionedWriteTest::reg() const {
  return registration(11, owner(), u"T11", DB_REG_HAS_LAYER | DB_REG_MULTIVERSION);
}

// out only points at entry and at the text in lineage, so both must outlive it and lineage must
// not change meanwhile.
void select_state(int64_t state, const DB_StateSelectTable *entry, std::u16string *lineage,
                  DB_StateSelect *out) {
  *out = DB_StateSelect{};
  out->filter_type = 2;
  out->source_state_id = state;
  // Name and text must agree with the state_lineages rows: state 5 gives 1 and "0,5", state 6
  // gives 2 and "0,6".
  out->source_lineage_name = state == 5 ? 1 : 2;
  *lineage = u"0," + S16(state);
  out->source_lineage_text = lineage->c_str();
  out->tables = const_cast<DB_StateSelectTable *>(entry);
  out->table_count = 1;
}

// Each call refills the same members, so an earlier returned pointer then describes the newest
// state. The column list is static because entry_ keeps a pointer to it.
DB_StateSelect *VersionedWriteTest::selection(int64_t state) {
  static const SE_WCHAR *const kColumns[] = {u"ID", u"NAME", u"SHAPE"};
  entry_ = DB_StateSelectTable{u"T11", 11, u"ID", kColumns, 3, 0, u" v"};
  select_state(state, &entry_, &lineage_, &select_);
  return &select_;
}

// On the LONG RAW path fid_sql is evaluated again after the new row exists, so it must still name
// the source row then; a MAX(fid) subquery would pick the copy if new_fid is the highest.
void copy_feature(DB_ConnectionRecord *conn, const std::u16string &fid_sql, int32_t new_fid) {
  const bool long_raw =
      repotest::query(conn,
                      u"SELECT data_type FROM user_tab_columns WHERE "
                      u"table_name = 'F11' AND column_name = 'POINTS'") == "LONG RAW";
  const std::u16string from = u" FROM f11 WHERE fid = (" + fid_sql + u")";
  repotest::exec(conn, u"INSERT INTO f11 SELECT " + S16(new_fid) +
                           u", numofpts, entity, eminx, eminy, emaxx, emaxy, eminz, emaxz, "
                           u"min_measure, max_measure, area, len, " +
                           (long_raw ? u"HEXTORAW(NULL)" : u"points") + from);
  if (!long_raw) return;
  DB_SDA_DEF select;
  db_sda_init(conn, &select);
  select.ndfn_cols = 2;
  // Pairs the source's points with the new id as a constant, which directs the value to the row
  // just inserted with NULL points.
  const std::u16string sql = u"SELECT points, " + S16(new_fid) + from;
  ASSERT_EQ(db_sda_prepare_stmt(&select, sql.c_str()), 0);
  ASSERT_EQ(db_copy_longraw_values(conn, &select, u"f11", u"points", u"fid", nullptr), 0)
      << repotest::utf8(conn->xerr.message);
}

std::string longraw_pic(DB_ConnectionRecord *conn, const std::u16string &table,
                        const std::u16string &where) {
  // NULL is settled by a count first, so that it can be told apart from a value of zero bytes.
  if (repotest::query(
          conn, u"SELECT COUNT(*) FROM " + table + u" WHERE " + where + u" AND pic IS NULL") == "1")
    return "null";
  // Room for the 18 characters of a ROWID and a terminator; the define below is given the size in
  // bytes.
  SE_WCHAR rowid[19] = {};
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  const std::u16string sql = u"SELECT ROWID FROM " + table + u" WHERE " + where;
  if (db_sda_prepare_stmt(&sda, sql.c_str()) != 0 ||
      db_sda_define_by_pos(&sda, 1, rowid, sizeof rowid, SQLT_STR, nullptr, nullptr, nullptr) !=
          0 ||
      db_sda_execute_and_fetch(&sda, 1) != 0)
    rowid[0] = 0;
  db_sda_free(&sda);
  SE_COLUMN_DEFW pic = column(u"PIC", DB_COLTYPE_BLOB);
  int32_t length = 0, capacity = 0;
  void *buffer = nullptr;
  const int rc =
      db_fetch_truncated_longraw(conn, &pic, table.c_str(), rowid, &length, &capacity, &buffer);
  // The length builds the string, since the bytes may contain zeros.
  std::string out = rc == 0 ? std::string(static_cast<char *>(buffer), size_t(length))
                            : "failed " + std::to_string(rc);
  std::free(buffer);
  return out;
}

std::string VersionedWriteTest::view(int64_t state) {
  SE_WCHAR *clause = nullptr;
  EXPECT_EQ(
      db_make_version_from_item(conn(), selection(state), u"T11", owner().c_str(), 0, 0, &clause),
      0);
  std::u16string sql =
      u"SELECT id || ':' || name FROM " + std::u16string(clause ? clause : u"") + u" ORDER BY id";
  // The clause is allocated by the call and owned here; sql already holds a copy. A null clause
  // becomes empty text above, as a string cannot be built from null.
  free(clause);
  return repotest::query_list(conn(), sql);
}

int32_t VersionedWriteTest::fid_of(int64_t state, int32_t id) {
  SE_WCHAR *clause = nullptr;
  EXPECT_EQ(
      db_make_version_from_item(conn(), selection(state), u"T11", owner().c_str(), 0, 0, &clause),
      0);
  std::u16string sql =
      u"SELECT shape FROM " + std::u16string(clause ? clause : u"") + u" WHERE id = " + S16(id);
  free(clause);
  std::string fid = repotest::query(conn(), sql);
  // -1 stands for an empty result, such as a row the state does not see.
  return fid.empty() ? -1 : std::stoi(fid);
}

std::string VersionedWriteTest::counts() {
  return std::to_string(count_of(u"FROM a11")) + "/" + std::to_string(count_of(u"FROM d11")) + "/" +
         std::to_string(count_of(u"FROM f11"));
}

void WriteTest::start_logs() {
  repotest::exec(conn(),
                 u"CREATE TABLE dbtune (keyword NVARCHAR2(32), parameter_name NVARCHAR2(32), "
                 u"config_string NVARCHAR2(2000))");
  // Saved before the overwrite, as end_logs needs the original; each start needs its matching end.
  logs_user_ = conn()->user_name;
  db_wcopy(conn()->user_name, 66, owner().c_str());
  ASSERT_EQ(DB_log_init(conn()), SE_SUCCESS);
}

void WriteTest::end_logs() {
  // The logs are closed while the connection still carries the owner's name they were started
  // under, and only then is the user put back.
  DB_log_end(conn());
  db_wcopy(conn()->user_name, 66, logs_user_.c_str());
}

}  // namespace writetest
