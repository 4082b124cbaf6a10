// The raster column catalogue: rows of RASTER_COLUMNS written only through
// the rastercolumns_util package and read with plain SELECTs joined to the
// spatial references, through the connection's raster column cache; the
// list of visible raster columns, the storage views' ids, and the stream's
// raster column set-up. The storage objects are raster_storage.cpp, their
// upkeep raster_upkeep.cpp, the rows raster_rows.cpp.
//
// Invariants:
//   1. Every catalogue write is one anonymous block whose package error
//      comes back in :sql_code; -20998..-20001 become the code plus 20000,
//      anything else -51 with the Oracle number (db_package_run).
//   2. A read works on a copy of the caller's record and copies it back
//      only when complete; the caller's coordinate reference is filled, or
//      its pointer cleared when the raster column has no srid.
//   3. Permissions are computed on every read, never stored.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "kvr_coordref.h"
#include "qel_convert.h"
#include "qel_string.h"
#include "raster_internal.h"

namespace {

// Both the number of elements in a fetch buffer and the number of rows asked for per fetch. The
// two must stay equal, because S_get_list finds a row's slot as its number modulo this value and
// S_view_ids takes a shorter batch as the end.
constexpr int32_t kRowsPerFetch = 100;
// Counts wide units in the fetch buffer for srtext and bytes in the narrow text of a coordinate
// reference, so one constant sizes both sides of the conversion in S_take_row.
constexpr int32_t kTextBytes = 1024;

// ---- Shared statement helpers ---------------------------------------------

SE_WCHAR *S_u(std::u16string &s) { return reinterpret_cast<SE_WCHAR *>(s.data()); }

std::u16string S_catalogue(DB_ConnectionRecord *conn) {
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS + 8] = {0};
  db_make_rascol_table_name(conn, name);
  return name;
}

// ---- Package calls -------------------------------------------------------------

struct TextBind {
  // The text is borrowed, not copied: the string given to set() must outlive the statement that
  // binds it. Null and empty both become u"" with indicator -1, so the database receives NULL; a
  // value never set is NULL too.
  const SE_WCHAR *text = u"";
  sb2 ind = -1;
  void set(const SE_WCHAR *t) {
    text = t ? t : u"";
    ind = text[0] ? 0 : -1;
  }
  // Binds the addresses of the text and of ind, so the object must stay where it is from here
  // until the statement has run. The length is in bytes without the terminator: "ROADS" is bound
  // as 10 bytes.
  int bind(DB_SDA_DEF *sda, const char *name) {
    return db_sda_bind_by_name(sda, name, const_cast<SE_WCHAR *>(text),
                               static_cast<sb4>(2 * SES_wstrlen(text)), SQLT_CHR, &ind, nullptr);
  }
};

// One set of values serves every block in these calls: S_bind_def picks the ones the statement
// names, and the rest are ignored. srid goes out as NULL until srid_ind is set to 0, so whoever
// fills srid must set both.
struct DefBinds {
  int32_t id = 0, cdate = 0, minimum_id = 0, base_id = 0, mask = 0, srid = 0;
  sb2 srid_ind = -1;
  TextBind description, database, owner, table, column, keyword, name;
};

int S_int(DB_SDA_DEF *sda, const char *name, int32_t *v, sb2 *ind = nullptr) {
  return db_sda_bind_by_name(sda, name, v, 4, SQLT_INT, ind, nullptr);
}

// Binds each placeholder of the block that the statement holds.
int S_bind_def(DB_SDA_DEF *sda, void *context) {
  auto *b = static_cast<DefBinds *>(context);
  const SE_WCHAR *text = sda->sql_text;
  // A plain substring search over the whole statement. A new placeholder must therefore not begin
  // with the name of an existing one: a block holding only a placeholder named :owner_id would
  // also be taken to hold :owner, which it does not have.
  auto has = [text](const char16_t *name) {
    return std::u16string_view(reinterpret_cast<const char16_t *>(text)).find(name) !=
           std::u16string_view::npos;
  };
  // The first bind that fails stops the chain, and its status is what the caller gets.
  int rc = 0;
  if (has(u":rastercolumn_id")) rc = S_int(sda, ":rastercolumn_id", &b->id);
  // The closing parenthesis is part of the search, so this placeholder is found only as the last
  // argument of a call, as in the rename block.
  if (rc == 0 && has(u":id)")) rc = S_int(sda, ":id", &b->id);
  if (rc == 0 && has(u":description")) rc = b->description.bind(sda, ":description");
  if (rc == 0 && has(u":database_name")) rc = b->database.bind(sda, ":database_name");
  if (rc == 0 && has(u":owner")) rc = b->owner.bind(sda, ":owner");
  if (rc == 0 && has(u":table_name")) rc = b->table.bind(sda, ":table_name");
  if (rc == 0 && has(u":raster_column")) rc = b->column.bind(sda, ":raster_column");
  if (rc == 0 && has(u":cdate")) rc = S_int(sda, ":cdate", &b->cdate);
  if (rc == 0 && has(u":config_keyword")) rc = b->keyword.bind(sda, ":config_keyword");
  if (rc == 0 && has(u":minimum_id")) rc = S_int(sda, ":minimum_id", &b->minimum_id);
  if (rc == 0 && has(u":base_id")) rc = S_int(sda, ":base_id", &b->base_id);
  if (rc == 0 && has(u":rmask")) rc = S_int(sda, ":rmask", &b->mask);
  if (rc == 0 && has(u":srid")) rc = S_int(sda, ":srid", &b->srid, &b->srid_ind);
  // :srtext and :name share the name member. No block here uses both; one that did would send the
  // same text twice.
  if (rc == 0 && has(u":srtext")) rc = b->name.bind(sda, ":srtext");
  if (rc == 0 && has(u":name")) rc = b->name.bind(sda, ":name");
  return rc;
}

// Runs one rastercolumns_util block ("%U" the schema owner) reported under
// method; throws a non-zero status.
void S_call(DB_ConnectionRecord *conn, const char *body, const char *method, DefBinds *binds) {
  // The same owner is put in for each %U of the body, whether the body names it once or, with a
  // record declaration, twice.
  std::u16string block = db_package_block(body, conn->schema_owner);
  std::u16string message =
      db_wformat("Error executing %U.rastercolumns_util.%s", conn->schema_owner, method);
  // The block runs before this returns, so binds, and the strings it points to, may be locals of
  // the caller.
  db_raster_check(db_package_run(conn, reinterpret_cast<const SE_WCHAR *>(block.c_str()),
                                 reinterpret_cast<const SE_WCHAR *>(message.c_str()), S_bind_def,
                                 binds, 24, DB_EXEC_NROWS));
}

// The texts point into r, which must stay alive until S_call returns. The database name is sent as
// NULL whatever r holds, cdate stays 0 for the insert to fill, and srid stays NULL because each
// caller settles the spatial reference itself.
DefBinds S_binds_of(const SE_RasterColumnRecord *r) {
  DefBinds b;
  b.id = r->rastercolumn_id;
  b.description.set(r->description);
  b.database.set(u"");
  b.owner.set(r->owner);
  b.table.set(r->table_name);
  b.column.set(r->column_name);
  b.keyword.set(r->config_keyword);
  b.minimum_id = r->minimum_id;
  b.base_id = r->base_rastercolumn_id;
  b.mask = r->rastercolumn_mask;
  return b;
}

// Gets the srid that db_sp_get_srid reports for the reference; a failure is thrown, so no block
// runs with a half-known srid.
int32_t S_get_srid(DB_ConnectionRecord *conn, KvrCoordRefRecord *coordref) {
  int32_t srid = 0;
  db_raster_check(db_sp_get_srid(conn, coordref, &srid, -1, nullptr));
  return srid;
}

// Whether the record's spatial reference serves another raster column or
// a layer.
bool S_coordref_in_use(DB_ConnectionRecord *conn, int32_t id) {
  std::u16string r = S_catalogue(conn);
  SE_WCHAR layers[DB_QUALIFIED_NAME_UNITS + 8] = {0};
  db_make_layer_table_name(conn, layers);
  // The first half pairs the raster columns on this srid with layers that use it as their main
  // srid, the second with layers that have it as secondary_srid. UNION and DISTINCT keep a column
  // or layer found by both halves from counting twice.
  std::u16string sql = db_wformat(
      "SELECT COUNT(DISTINCT rastercolumn_id) + COUNT(DISTINCT layer_id) FROM (SELECT "
      "a.rastercolumn_id, b.layer_id FROM %U a LEFT OUTER JOIN %U b ON a.srid = b.srid WHERE "
      "a.srid = (SELECT srid FROM %U WHERE rastercolumn_id = :rastercolumn_id) UNION SELECT "
      "a.rastercolumn_id, b.layer_id FROM %U a FULL OUTER JOIN %U b ON a.srid = b.secondary_srid "
      "WHERE a.srid = (SELECT srid FROM %U WHERE rastercolumn_id = :rastercolumn_id))",
      r.c_str(), layers, r.c_str(), r.c_str(), layers, r.c_str());
  QelCursor cursor(conn, 1, 1);
  cursor.prepare(reinterpret_cast<const SE_WCHAR *>(sql.c_str()));
  // The placeholder occurs twice in the text, but a bind by name covers both places.
  cursor.bind(":rastercolumn_id", &id, nullptr);
  int32_t count = 0;
  sb2 ind = 0;
  cursor.define(1, &count, &ind);
  // The outer joins leave layer_id NULL where no layer matches, and COUNT over such rows makes
  // Oracle report a warning, which is tolerated here rather than thrown.
  cursor.execute(1, DB_EXEC_NROWS, DB_ORA_NULL_IN_AGGREGATE);
  // The raster column itself counts as one, so only a total above 1 means someone else shares the
  // reference: the column and one layer give 1 + 1 = 2, the column alone gives 1.
  return ind == 0 && count > 1;
}

// ---- Reads -----------------------------------------------------------------------

// The fetch buffers of n catalogue rows, one array per column.
template <int N>
struct CatalogueRows {
  // Columns without an indicator array, such as the id, owner, table, column, cdate, base id and
  // mask, must not be NULL in the catalogue, since Oracle reports an error when it fetches NULL
  // without an indicator.
  int32_t id[N], cdate[N], minimum_id[N], base_id[N], mask[N], srid[N];
  SE_WCHAR description[N][DB_RASTER_DESCRIPTION_UNITS], database[N][DB_OWNER_NAME_UNITS];
  SE_WCHAR owner[N][DB_OWNER_NAME_UNITS], table[N][DB_TABLE_NAME_UNITS];
  SE_WCHAR column[N][DB_COLUMN_NAME_UNITS], keyword[N][DB_RASTER_CONFIG_UNITS];
  // With 100 rows this array alone takes 100 * 1024 * 2 = 204800 bytes, so the buffers belong on
  // the heap, where both readers put them.
  SE_WCHAR srtext[N][kTextBytes];
  double origin[7][N], tolerance[3][N];
  sb2 description_ind[N], database_ind[N], keyword_ind[N], minimum_ind[N], srid_ind[N];
  sb2 origin_ind[7][N], srtext_ind[N], tolerance_ind[3][N];
};

// The order of these 23 columns is fixed by the positions in S_define_rows; a column added or
// moved here must be moved there too. The left join keeps raster columns that have no spatial
// reference, with NULL in the joined fields.
const char kSelectList[] =
    "SELECT rastercolumn_id, a.description, database_name, owner, table_name, raster_column, "
    "cdate, config_keyword, minimum_id, base_rastercolumn_id, rastercolumn_mask, falsex, falsey, "
    "xyunits, falsez, zunits, falsem, munits, srtext, a.srid, xycluster_tol, zcluster_tol, "
    "mcluster_tol FROM %U a LEFT OUTER JOIN %U b ON a.srid = b.srid";

// The first %U is the catalogue and the second the spatial references. The condition is appended
// after formatting, so its text is not read as a format and must begin with a space.
std::u16string S_select(DB_ConnectionRecord *conn, const char *where) {
  SE_WCHAR srefs[DB_QUALIFIED_NAME_UNITS + 8] = {0};
  db_make_srid_table_name(conn, srefs);
  return db_wformat(kSelectList, S_catalogue(conn).c_str(), srefs) +
         reinterpret_cast<const char16_t *>(QelString(where).c_str());
}

template <int N>
void S_define_rows(QelCursor &c, CatalogueRows<N> &r) {
  // Each element is a terminated string of units wide characters, terminator included; the size in
  // bytes is also the step from one row's element to the next, so units must equal the array's
  // declared width.
  auto text = [&c](int pos, void *buf, int units, sb2 *ind) {
    c.define(pos, buf, 2 * units, SQLT_STR, ind, nullptr, nullptr);
  };
  c.define(1, r.id, 4, SQLT_INT, nullptr, nullptr, nullptr);
  text(2, r.description, DB_RASTER_DESCRIPTION_UNITS, r.description_ind);
  text(3, r.database, DB_OWNER_NAME_UNITS, r.database_ind);
  text(4, r.owner, DB_OWNER_NAME_UNITS, nullptr);
  text(5, r.table, DB_TABLE_NAME_UNITS, nullptr);
  text(6, r.column, DB_COLUMN_NAME_UNITS, nullptr);
  c.define(7, r.cdate, 4, SQLT_INT, nullptr, nullptr, nullptr);
  text(8, r.keyword, DB_RASTER_CONFIG_UNITS, r.keyword_ind);
  c.define(9, r.minimum_id, 4, SQLT_INT, r.minimum_ind, nullptr, nullptr);
  c.define(10, r.base_id, 4, SQLT_INT, nullptr, nullptr, nullptr);
  c.define(11, r.mask, 4, SQLT_INT, nullptr, nullptr, nullptr);
  // Positions 12 to 18 are falsex, falsey, xyunits, falsez, zunits, falsem and munits, in the
  // order that the fields table of S_take_row expects.
  for (int i = 0; i < 7; i++)
    c.define(12 + i, r.origin[i], 8, SQLT_FLT, r.origin_ind[i], nullptr, nullptr);
  text(19, r.srtext, kTextBytes, r.srtext_ind);
  c.define(20, r.srid, 4, SQLT_INT, r.srid_ind, nullptr, nullptr);
  // Positions 21 to 23 hold the xy, z and m cluster tolerances as indexes 0, 1 and 2.
  for (int i = 0; i < 3; i++)
    c.define(21 + i, r.tolerance[i], 8, SQLT_FLT, r.tolerance_ind[i], nullptr, nullptr);
}

// Permissions of the connection's user on owner.table (both as stored):
// all for the user's own tables; a lookup failure other than -51 counts as
// none. The lookup is given the table as SQL writes it ("OWNER.Gs q" would
// name the table GS Q).
int32_t S_permissions(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table) {
  // The names are compared as stored, case included, so the user's own tables need no access
  // lookup.
  if (SES_wstrcmp(owner, conn->user_name) == 0) return DB_PRIV_ALL;
  std::u16string name;
  // A name that cannot be quoted grants nothing; it does not fail the read.
  if (db_quote_table_name(owner, table, &name) != SE_SUCCESS) return 0;
  int32_t mask = 0;
  int rc = db_get_access_info_table(conn, nullptr, name.c_str(), &mask);
  // Thrown so that a database failure ends the read instead of passing for a lack of permission.
  if (rc == SE_DB_IO_ERROR) throw rc;
  return rc == SE_SUCCESS ? mask : 0;
}

// Row i of the buffers into out (its coordref filled, or cleared when the
// row has no spatial reference).
template <int N>
void S_take_row(DB_ConnectionRecord *conn, const CatalogueRows<N> &r, int i,
                SE_RasterColumnRecord *out) {
  // A non-zero indicator selects the default throughout: empty text, 0.0 for a number of the
  // reference, 1 for the minimum id.
  out->rastercolumn_id = r.id[i];
  db_wcopy(out->description, DB_RASTER_DESCRIPTION_UNITS,
           r.description_ind[i] ? u"" : r.description[i]);
  db_wcopy(out->database_name, DB_OWNER_NAME_UNITS, r.database_ind[i] ? u"" : r.database[i]);
  db_wcopy(out->owner, DB_OWNER_NAME_UNITS, r.owner[i]);
  db_wcopy(out->table_name, DB_TABLE_NAME_UNITS, r.table[i]);
  db_wcopy(out->column_name, DB_COLUMN_NAME_UNITS, r.column[i]);
  out->cdate = r.cdate[i];
  db_wcopy(out->config_keyword, DB_RASTER_CONFIG_UNITS, r.keyword_ind[i] ? u"" : r.keyword[i]);
  out->minimum_id = r.minimum_ind[i] ? 1 : r.minimum_id[i];
  out->base_rastercolumn_id = r.base_id[i];
  out->rastercolumn_mask = r.mask[i];
  // Must follow the copies of owner and table name, because it reads them from out.
  out->permissions = S_permissions(conn, out->owner, out->table_name);
  KvrCoordRefRecord *cr = out->coordref;
  if (!cr) return;
  // Only the pointer in out is cleared; the record it pointed to is left unwritten and still
  // belongs to whoever supplied it.
  if (r.srid_ind[i]) {
    out->coordref = nullptr;
    return;
  }
  double *fields[7] = {&cr->falsex, &cr->falsey, &cr->xyunits, &cr->falsez,
                       &cr->zunits, &cr->falsem, &cr->munits};
  for (int k = 0; k < 7; k++) *fields[k] = r.origin_ind[k][i] ? 0.0 : r.origin[k][i];
  cr->srid = r.srid[i];
  cr->xycluster_tol = r.tolerance_ind[0][i] ? 0.0 : r.tolerance[0][i];
  cr->zcluster_tol = r.tolerance_ind[1][i] ? 0.0 : r.tolerance[1][i];
  cr->mcluster_tol = r.tolerance_ind[2][i] ? 0.0 : r.tolerance[2][i];
  // The text is converted only when the reference brings a buffer, which must hold kTextBytes
  // bytes.
  if (cr->description)
    SES_ACharsFromWChars_n(cr->description, kTextBytes, r.srtext_ind[i] ? u"" : r.srtext[i], -1);
}

// The coordinate reference a read fills when the caller gave none.
struct OwnCoordRef {
  KvrCoordRefRecord coordref{};
  char text[kTextBytes] = {0};
  // description points into the object itself, so a copy of it would still write to the original's
  // text; use it in place.
  OwnCoordRef() { coordref.description = text; }
};

// Reads one row of the prepared statement into the caller's record through
// a copy, and caches it with tlm.
void S_read_one(DB_ConnectionRecord *conn, QelCursor &cursor, SE_RasterColumnRecord *out,
                uint32_t tlm) {
  auto rows = std::make_unique<CatalogueRows<1>>();
  S_define_rows(cursor, *rows);
  cursor.execute(1, DB_EXEC_NROWS);
  // No row fetched means no such raster column. The throw comes before anything is written to the
  // caller's record.
  if (db_sda_get_rpc(cursor.sda) < 1) throw int(SE_RASTER_COLUMN_NOEXIST);
  SE_RasterColumnRecord copy = *out;
  OwnCoordRef own;
  // Without a reference from the caller, the local one is lent to the copy, so that the row is
  // cached together with its spatial reference. It has to be detached again before the copy
  // reaches the caller, as it ends with this function.
  bool borrowed = copy.coordref == nullptr;
  if (borrowed) copy.coordref = &own.coordref;
  S_take_row(conn, *rows, 0, &copy);
  // A row that cannot be cached fails the read, and the caller's record stays as it was.
  if (db_rastercolumn_cache_add(conn, &copy, tlm) != SE_SUCCESS) throw int(SE_OUT_OF_MEMORY);
  if (borrowed) copy.coordref = nullptr;
  *out = copy;
}

void S_get_by_id(DB_ConnectionRecord *conn, int32_t id, SE_RasterColumnRecord *out) {
  if (!out) throw int(SE_INVALID_POINTER);
  uint32_t tlm = 0;
  // A result of 0 means the cache has filled out and no statement is needed. Otherwise tlm carries
  // the check's time value on to the cache entry that S_read_one adds.
  if (db_rastercolumn_cache_check(conn, id, nullptr, nullptr, nullptr, nullptr, out, &tlm) == 0)
    return;
  std::u16string sql = S_select(conn, " WHERE rastercolumn_id = :rastercolumn_id");
  QelCursor cursor(conn, 23, 1);
  cursor.prepare(reinterpret_cast<const SE_WCHAR *>(sql.c_str()));
  cursor.bind(":rastercolumn_id", &id, nullptr);
  S_read_one(conn, cursor, out, tlm);
}

// The raster column of a table named as SQL writes it: each part as the
// catalogue stores it (in double quotes as it stands, else upper-cased), so
// that "Gs q" finds the row of the table "Gs q", never that of "GS Q"; the
// column too ("Rast" is not RAST). A part too long for the record names no
// table or column.
void S_get_by_name(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column,
                   SE_RasterColumnRecord *out) {
  if (!table || !table[0] || !out) throw int(SE_INVALID_POINTER);
  SE_WCHAR database[DB_OWNER_NAME_UNITS] = {0}, owner[DB_OWNER_NAME_UNITS] = {0};
  SE_WCHAR name[DB_TABLE_NAME_UNITS] = {0}, col[DB_COLUMN_NAME_UNITS] = {0};
  std::u16string stored_owner, stored_table;
  // A table given without an owner is looked up under the connection's user.
  db_table_stored_parts(conn, table, conn->user_name, &stored_owner, &stored_table);
  // The limits include the terminator, so a name of exactly that many units does not fit. Refusing
  // it here keeps a shortened name from matching another table's row.
  if (stored_owner.size() >= DB_OWNER_NAME_UNITS || stored_table.size() >= DB_TABLE_NAME_UNITS)
    throw int(SE_RASTER_COLUMN_NOEXIST);
  db_wcopy(owner, DB_OWNER_NAME_UNITS, stored_owner.c_str());
  db_wcopy(name, DB_TABLE_NAME_UNITS, stored_table.c_str());
  if (column) {
    std::u16string stored_column = db_stored_name(conn, column);
    if (stored_column.size() >= DB_COLUMN_NAME_UNITS) throw int(SE_RASTER_COLUMN_NOEXIST);
    db_wcopy(col, DB_COLUMN_NAME_UNITS, stored_column.c_str());
  }
  uint32_t tlm = 0;
  // The lookup gets the stored forms of the names, the same ones the SELECT compares. A null
  // column asks for the table's raster column whatever its name.
  if (db_rastercolumn_cache_check(conn, 0, database, owner, name, column ? col : nullptr, out,
                                  &tlm) == 0)
    return;
  std::u16string sql =
      S_select(conn, column ? " WHERE owner = :owner AND table_name = :table_name "
                              "AND raster_column = :raster_column"
                            : " WHERE owner = :owner AND table_name = :table_name");
  QelCursor cursor(conn, 23, 3);
  cursor.prepare(reinterpret_cast<const SE_WCHAR *>(sql.c_str()));
  cursor.bind(":owner", owner, nullptr);
  cursor.bind(":table_name", name, nullptr);
  // Bound only when the condition holds the placeholder, that is, when a column was given.
  if (column) cursor.bind(":raster_column", col, nullptr);
  S_read_one(conn, cursor, out, tlm);
}

// One kept entry of the list: a record with its own coordinate reference.
struct ListEntry {
  SE_RasterColumnRecord record;
  KvrCoordRefRecord coordref;
  char text[kTextBytes];
};

// The raster columns whose tables the user may select from, in id order,
// as one block the caller frees: records, then coordinate references, then
// texts.
void S_get_list(DB_ConnectionRecord *conn, SE_RasterColumnRecord **list, int32_t *count) {
  // Both outputs are set to empty before any statement runs, so a failure later on leaves the
  // caller a null list and a count of 0.
  if (!list || !count) throw int(SE_INVALID_POINTER);
  *list = nullptr;
  *count = 0;
  std::u16string sql = S_select(conn, " ORDER BY rastercolumn_id");
  QelCursor cursor(conn, 23, 0);
  cursor.prepare(reinterpret_cast<const SE_WCHAR *>(sql.c_str()));
  auto rows = std::make_unique<CatalogueRows<kRowsPerFetch>>();
  S_define_rows(cursor, *rows);
  // Entries are held by pointer because each record points at the reference and text in its own
  // entry; growing the vector then moves only the pointers.
  std::vector<std::unique_ptr<ListEntry>> kept;
  int32_t handed = 0;
  cursor.execute(kRowsPerFetch, DB_EXEC_NROWS);
  for (;;) {
    // The count is cumulative over the fetches. With 250 rows it reads 100, 200 and 250, and
    // handed runs on from one batch to the next: row 200 lies in slot 200 % 100 = 0, row 249 in
    // slot 49.
    int32_t total = db_sda_get_rpc(cursor.sda);
    for (; handed < total; handed++) {
      auto e = std::make_unique<ListEntry>();
      std::memset(e.get(), 0, sizeof(ListEntry));
      e->record.coordref = &e->coordref;
      e->coordref.description = e->text;
      S_take_row(conn, *rows, handed % kRowsPerFetch, &e->record);
      // Bit 2 is the select permission. The entry of a table without it is freed at the end of
      // this pass.
      if (e->record.permissions & 2) kept.push_back(std::move(e));
    }
    // A non-zero status after a fetch means the rows have run out, but the batch it came with has
    // already been taken above.
    if (cursor.sda->ora_status != 0) break;
    cursor.fetch(kRowsPerFetch);
    // When the row count is an exact multiple of the batch, the last fetch brings nothing new, and
    // an unchanged total ends the loop.
    if (db_sda_get_rpc(cursor.sda) == total) break;
  }
  size_t n = kept.size();
  if (n == 0) return;
  // One allocation, so a single free releases the whole list and no entry may be freed by itself.
  // For three entries the references start after three records and the texts after three
  // references, with the last text 2048 bytes into them.
  size_t bytes = n * (sizeof(SE_RasterColumnRecord) + sizeof(KvrCoordRefRecord) + kTextBytes);
  auto *block = static_cast<unsigned char *>(calloc(1, bytes));
  if (!block) throw int(SE_OUT_OF_MEMORY);
  auto *records = reinterpret_cast<SE_RasterColumnRecord *>(block);
  auto *crs = reinterpret_cast<KvrCoordRefRecord *>(block + n * sizeof(SE_RasterColumnRecord));
  char *texts = reinterpret_cast<char *>(crs + n);
  for (size_t i = 0; i < n; i++) {
    records[i] = kept[i]->record;
    // S_take_row cleared the pointer of a raster column without a srid; its share of the block
    // stays zeroed.
    if (!records[i].coordref) continue;
    crs[i] = kept[i]->coordref;
    std::memcpy(texts + i * kTextBytes, kept[i]->text, kTextBytes);
    // The copied structures still point into the kept entries, which end with this function, so
    // both pointers are turned to the block.
    crs[i].description = texts + i * kTextBytes;
    records[i].coordref = &crs[i];
  }
  *list = records;
  *count = int32_t(n);
}

void S_view_ids(DB_ConnectionRecord *conn, int32_t base, int32_t *count, int32_t **ids) {
  if (!count || !ids) throw int(SE_INVALID_POINTER);
  *count = 0;
  *ids = nullptr;
  std::u16string sql = S_catalogue(conn);
  sql = u"SELECT rastercolumn_id FROM " + sql + u" WHERE base_rastercolumn_id = :base_id";
  QelCursor cursor(conn, 1, 1);
  cursor.prepare(reinterpret_cast<const SE_WCHAR *>(sql.c_str()));
  cursor.bind(":base_id", &base, nullptr);
  int32_t batch[kRowsPerFetch] = {0};
  cursor.define(1, batch, 4, SQLT_INT, nullptr, nullptr, nullptr);
  cursor.execute(kRowsPerFetch, DB_EXEC_NROWS);
  for (;;) {
    int32_t total = db_sda_get_rpc(cursor.sda);
    // *count holds the ids taken so far, so the difference is the size of the current batch. For
    // 230 ids the totals 100, 200 and 230 give batches of 100, 100 and 30.
    int32_t fresh = total - *count;
    if (fresh > 0) {
      // Grown into a separate pointer: if realloc fails, *ids still names the old array with its
      // *count ids, and nothing is lost.
      auto *grown = static_cast<int32_t *>(realloc(*ids, sizeof(int32_t) * size_t(total)));
      if (!grown) throw int(SE_OUT_OF_MEMORY);
      std::memcpy(grown + *count, batch, sizeof(int32_t) * size_t(fresh));
      *ids = grown;
      *count = total;
    }
    // A short batch is the last one. Exactly 200 ids may need a third fetch, whose batch of 0 ends
    // the loop.
    if (fresh < kRowsPerFetch || cursor.sda->ora_status != 0) break;
    cursor.fetch(kRowsPerFetch);
  }
}

}  // namespace

// ---- Helpers of the subsystem -------------------------------------------------

int db_raster_exec(DB_ConnectionRecord *conn, const std::u16string &sql, int32_t tolerated,
                   int32_t mode) {
  QelCursor cursor(conn);
  cursor.prepare(reinterpret_cast<const SE_WCHAR *>(sql.c_str()));
  cursor.execute(1, mode, tolerated);
  // The caller gets the cursor's status back, so it can tell a plain success from an error it
  // asked to have tolerated.
  return cursor.sda->ora_status;
}

// Joins prefix and id and qualifies the result with the owner, each part quoted as SQL needs it:
// prefix QEL_BND_ with id 7 names the table QEL_BND_7 of that owner.
std::u16string db_raster_object_name(const SE_WCHAR *owner, const char *prefix, int32_t id) {
  std::u16string table = db_wformat("%s%d", prefix, id), out;
  db_raster_check(
      db_quote_table_name(owner, reinterpret_cast<const SE_WCHAR *>(table.c_str()), &out));
  return out;
}

// Takes the names as the catalogue stores them, so a mixed-case table keeps its case in the SQL
// text.
std::u16string db_raster_user_table(const SE_RasterColumnRecord *r) {
  std::u16string out;
  db_raster_check(db_quote_table_name(r->owner, r->table_name, &out));
  return out;
}

std::u16string db_raster_name_sql(const SE_WCHAR *name) {
  // The four extra units leave room for the quotes around the name.
  SE_WCHAR out[DB_COLUMN_NAME_UNITS + 4] = {0};
  db_raster_check(db_quote_identifier(name, out, DB_COLUMN_NAME_UNITS + 4));
  return reinterpret_cast<const char16_t *>(out);
}

SE_RasterColumnRecord db_raster_column_load(DB_ConnectionRecord *conn, int32_t id) {
  // The record starts zeroed, without a coordinate reference, so a catalogue read gives it back
  // without one. A caller that needs the spatial reference must use the get_info functions with
  // its own.
  SE_RasterColumnRecord r{};
  db_raster_check(DB_rastercolumn_get_info_by_id(conn, nullptr, id, &r));
  return r;
}

SE_RasterColumnRecord db_raster_column_load(DB_ConnectionRecord *conn, const SE_WCHAR *table) {
  SE_RasterColumnRecord r{};
  db_raster_check(DB_rastercolumn_get_info_by_name(conn, nullptr, table, nullptr, nullptr, &r));
  return r;
}

SE_RasterColumnRecord db_raster_column_load(DB_ConnectionRecord *conn, const SE_Registration *reg) {
  if (!reg) throw int(SE_INVALID_POINTER);
  // The registration holds stored names, while the lookup by name expects a table as SQL writes
  // it. Quoting keeps a stored "Gs q" from being upper-cased on the way.
  std::u16string table;
  db_raster_check(db_quote_table_name(reg->owner, reg->table_name, &table));
  return db_raster_column_load(conn, reinterpret_cast<const SE_WCHAR *>(table.c_str()));
}

int32_t db_raster_value_kind(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r) {
  // Without the host's callback the kind is 0.
  if (!conn || !r || !conn->host_block.raster_value_kind_cb) return 0;
  return conn->host_block.raster_value_kind_cb(conn->host_block.host_context, r);
}

int32_t db_raster_now() { return int32_t(time(nullptr)); }

// ---- Exported operations ---------------------------------------------------------

extern "C" {

// The creation date is the time of the call, not the one in r. Errors thrown inside the body
// become the status returned by the entry wrapper; the outer catch turns anything that still
// escapes into SE_FAILURE.
int DB_sp_rastercolumn_def_insert(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r) try {
  return db_raster_entry_for(conn, __func__, r, [&] {
    DefBinds b = S_binds_of(r);
    b.cdate = db_raster_now();
    // Without a reference the srid indicator stays -1 and the new row gets a NULL srid.
    if (r->coordref) {
      b.srid = S_get_srid(conn, r->coordref);
      b.srid_ind = 0;
    }
    S_call(conn,
           "DECLARE r %U.rastercolumns_util.rastercolumn_record_t; BEGIN r.rastercolumn_id := "
           ":rastercolumn_id; r.description := :description; r.database_name := :database_name; "
           "r.owner := :owner; r.table_name := :table_name; r.raster_column := :raster_column; "
           "r.cdate := :cdate; r.config_keyword := :config_keyword; r.minimum_id := :minimum_id; "
           "r.base_rastercolumn_id := :base_id; r.rastercolumn_mask := :rmask; r.srid := :srid; "
           "%U.rastercolumns_util.insert_rastercolumn (r);",
           "dbRasterColumn::insertDef()", &b);
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_sp_rastercolumn_def_delete(DB_ConnectionRecord *conn, int32_t id) try {
  return db_raster_entry(conn, __func__, [&] {
    // Dropped before the row is deleted, so that even if the block fails, the next read of this id
    // goes to the catalogue and not to the old entry.
    db_rastercolumn_cache_delete(conn, nullptr, id);
    DefBinds b;
    b.id = id;
    S_call(conn, "BEGIN %U.rastercolumns_util.delete_rastercolumn (:rastercolumn_id);",
           "dbRasterColumn::deleteDef()", &b);
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_sp_rastercolumn_def_update(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r) try {
  return db_raster_entry_for(conn, __func__, r, [&] {
    DefBinds b = S_binds_of(r);
    const char *method = "dbRasterColumn::updateDef()";
    // Owner, table and column name are filled in b but do not occur in this block, so they are not
    // bound and this call leaves them out.
    S_call(conn,
           "DECLARE r %U.rastercolumns_util.rastercolumn_record_t; BEGIN r.rastercolumn_id := "
           ":rastercolumn_id; r.description := :description; r.config_keyword := :config_keyword; "
           "r.minimum_id := :minimum_id; r.rastercolumn_mask := :rmask; "
           "%U.rastercolumns_util.update_rastercolumn (r);",
           method, &b);
    if (!r->coordref) return;
    // A shared reference is not edited, as that would change the others' too: the raster column is
    // moved to the srid found for the given reference. Only a reference it has to itself has its
    // text rewritten in place.
    if (S_coordref_in_use(conn, r->rastercolumn_id)) {
      b.srid = S_get_srid(conn, r->coordref);
      b.srid_ind = 0;
      S_call(conn,
             "BEGIN %U.rastercolumns_util.update_rastercolumn_srid (:rastercolumn_id, :srid);",
             method, &b);
      return;
    }
    // Must live until S_call returns, because b.name only points to it. A null description becomes
    // an empty text and is sent as NULL.
    std::u16string text(kTextBytes, u'\0');
    SES_WCharsFromAChars(S_u(text), r->coordref->description ? r->coordref->description : "", -1);
    b.name.set(S_u(text));
    S_call(conn,
           "BEGIN %U.rastercolumns_util.update_spatial_references (:rastercolumn_id, :srtext);",
           method, &b);
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sp_rastercolumn_def_update(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *r) try {
  return db_raster_entry_for(conn, __func__, r, [&] {
    DefBinds b = S_binds_of(r);
    // Unlike DB_sp_rastercolumn_def_update, this can change the column's name, and it leaves out
    // the configuration keyword, the minimum id and the spatial reference.
    S_call(conn,
           "DECLARE r %U.rastercolumns_util.rastercolumn_record_t; BEGIN r.rastercolumn_id := "
           ":rastercolumn_id; r.description := :description; r.raster_column := :raster_column; "
           "r.rastercolumn_mask := :rmask; %U.rastercolumns_util.update_rastercolumn (r, 1);",
           "dbRasterColumn::updateDefMigration()", &b);
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_sp_rastercolumn_def_rename(DB_ConnectionRecord *conn, int32_t id, const SE_WCHAR *name) try {
  return db_raster_entry_for(conn, __func__, name, [&] {
    // Only the id and the new name are set; the name is sent as given, with no change of case.
    DefBinds b;
    b.id = id;
    b.name.set(name);
    S_call(conn, "BEGIN %U.rastercolumns_util.rename_rastercolumn (:name, :id);",
           "dbRasterColumn::renameDef()", &b);
  });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rastercolumn_grant_qel_privileges(DB_ConnectionRecord *) { return SE_SUCCESS; }

int DB_rastercolumn_get_info_by_id(DB_ConnectionRecord *conn, void *, int32_t id,
                                   SE_RasterColumnRecord *out) try {
  return db_raster_entry(conn, __func__, [&] { S_get_by_id(conn, id, out); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The two unnamed pointers are ignored. A null column accepts whichever raster column the table
// has.
int DB_rastercolumn_get_info_by_name(DB_ConnectionRecord *conn, void *, const SE_WCHAR *table,
                                     const SE_WCHAR *column, void *,
                                     SE_RasterColumnRecord *out) try {
  return db_raster_entry(conn, __func__, [&] { S_get_by_name(conn, table, column, out); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_rastercolumn_get_info_list(DB_ConnectionRecord *conn, SE_RasterColumnRecord **list,
                                  int32_t *count) try {
  return db_raster_entry(conn, __func__, [&] { S_get_list(conn, list, count); });
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_view_rastercolumn_get_ids(DB_ConnectionRecord *conn, int32_t base_id, int32_t *count,
                                 int32_t **ids) try {
  int rc = db_raster_entry(conn, __func__, [&] { S_view_ids(conn, base_id, count, ids); });
  if (rc != SE_SUCCESS && ids && count) {
    free(*ids);
    *ids = nullptr;
    *count = 0;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

uint32_t db_rastercolumn_get_TLM(DB_ConnectionRecord *conn) try {
  // The host's change time wins when it offers one; otherwise the current time is used, and 0 is
  // returned only if an exception is caught.
  if (conn && conn->host_block.raster_change_time_cb)
    return conn->host_block.raster_change_time_cb(conn->host_block.host_context);
  return uint32_t(time(nullptr));
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

void db_get_rastercolumn_cache_handle(DB_ConnectionRecord *conn, DB_RasterColumnCache ***out) {
  // Hands out the address of the connection's own pointer, so the caller can replace the cache as
  // well as read it. With a null connection *out is left untouched.
  if (conn && out) *out = &conn->rastercolumn_cache;
}

void db_get_rastercolumn_free_handle(DB_ConnectionRecord *conn, DB_RasterColumnCache ***out) {
  if (conn && out) *out = &conn->rastercolumn_free;
}

int db_raster_column_init(DB_StreamRecord *stream, int32_t ncolumns, SE_WCHAR **columns,
                          int32_t ntables, SE_WCHAR **tables, int32_t privileges) try {
  if (!stream) return SE_INVALID_POINTER;
  // Clears what an earlier set-up of the same stream left behind; index -1 and id 0 stand for no
  // raster column.
  stream->raster_owner[0] = stream->raster_table[0] = stream->raster_column[0] = 0;
  stream->rastercolumn_id = 0;
  stream->raster_column_index = -1;
  stream->raster_tile_bytes = 0;
  stream->raster_commit_bytes = DB_RASTER_COMMIT_BYTES;
  stream->raster_storage_kind = 0;
  DB_ConnectionRecord *conn = stream->connection;
  DB_RegistrationCallback lookup = conn ? conn->host_block.host_registration_cb : nullptr;
  // Without tables, or without a host lookup to ask, the stream simply has no raster column, which
  // is a success.
  if (ntables <= 0 || !lookup) return SE_SUCCESS;
  int matched = 0;
  for (int32_t t = 0; t < ntables; t++) {
    // A table not registered (-220) holds no raster column; a look-up that
    // fails otherwise is the answer, where the query would go without it.
    SE_Registration reg{};
    int lookup_rc = lookup(conn->host_block.host_context, tables[t], &reg);
    if (lookup_rc != SE_SUCCESS && !db_registration_absent(lookup_rc)) return lookup_rc;
    // Any lookup error left at this point means the table is not registered. A registered table
    // without the raster flag is skipped too, which saves the catalogue read.
    if (lookup_rc != 0 || !(reg.object_flags & DB_REG_HAS_RASTER)) continue;
    SE_RasterColumnRecord r{};
    int rc = DB_rastercolumn_get_info_by_name(conn, nullptr, tables[t], nullptr, nullptr, &r);
    if (rc != SE_SUCCESS) return rc;
    // Stored before the column search, because db_is_raster_column is given the stream and a
    // column name, not the record r.
    db_wcopy(stream->raster_owner, DB_OWNER_NAME_UNITS, r.owner);
    db_wcopy(stream->raster_table, DB_TABLE_NAME_UNITS, r.table_name);
    db_wcopy(stream->raster_column, DB_COLUMN_NAME_UNITS, r.column_name);
    int32_t position = -1;
    // Takes the first requested column that is "*" or names the raster column; its zero-based
    // place becomes raster_column_index.
    for (int32_t c = 0; c < ncolumns && position < 0; c++)
      if (SES_wstrcmp(columns[c], u"*") == 0 || db_is_raster_column(stream, columns[c]))
        position = c;
    stream->raster_value_kind = db_raster_value_kind(conn, &r);
    if (position < 0) {
      stream->raster_owner[0] = stream->raster_table[0] = stream->raster_column[0] = 0;
      int32_t kind = db_raster_kind(&r);
      if (kind >= DB_RASTER_KIND_GEORASTER) stream->raster_storage_kind = kind;
      continue;
    }
    // One bit in common is enough: permissions 3 satisfy a request for 2, permissions 1 do not.
    if (!(r.permissions & privileges)) return SE_NO_PERMISSIONS;
    stream->rastercolumn_id = r.rastercolumn_id;
    stream->raster_column_index = position;
    stream->raster_storage_kind = db_raster_kind(&r);
    // A stream carries one raster column at most. Selecting "*" from two joined raster tables
    // matches both and ends here on the second.
    if (++matched > 1) return SE_TWO_RASTER_TABLES;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
