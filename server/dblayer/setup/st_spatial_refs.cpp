// The default spatial references of the ST_Geometry schema: one for every
// coordinate system of ST_COORDINATE_SYSTEMS from 2000 to 300000 (srid the
// system's id), the Unknown_CoordSys reference at 300000 and the default
// srid 0 (geographic WGS 1984), which also goes into the repository's own
// SPATIAL_REFERENCES. Users' references then start above 300000. Also the
// trigger switch the callers put around the defaults (with the srid
// trigger disabled the bound srids reach the table unchanged).
//
// Invariants:
//   1. Every default goes in through st_spref_util of the ST_Geometry owner.
//   2. The defaults commit once, after the Unknown_CoordSys reference; a
//      failure before leaves the rows so far in the open transaction.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_setup.h"
#include "db_shared_state.h"
#include "kro.h"
#include "kvr_coordref.h"
#include "qel_coordref.h"
#include "qel_log.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace setup {
namespace {

// Both bounds are inclusive in the selects below. kUnknownSrid is at once the upper bound, the
// srid of the Unknown_CoordSys reference and the mark above which the sequence restarts.
constexpr int32_t kFirstDefaultSrid = 2000;
constexpr int32_t kUnknownSrid = 300000;
constexpr int32_t kDefaultOptions = 0x90080;
// The minimum lies above the maximum, so an extent made of these two holds no point. References
// keep it unless real bounds are set, as S_upgrade_add_srid0 does.
constexpr double kEmptyMin = 9.999e35;
constexpr double kEmptyMax = -9.999e35;
// Sizes the arrays of CrefRows and is also the row count asked of each fetch; the two must stay
// equal, or a fetch would write past the arrays.
constexpr int kFetchRows = 100;
// Oracle's number for a trigger that does not exist; db_trigger_enable hands it back unlogged.
constexpr int kTriggerMissing = 4080;
// Used for reporting the outcome of an insert; the statement executed is the block prepared
// beforehand.
constexpr const char *kInsertProcedure = "QEL.spref_util.insert_spatial_ref";

// The binds of the insert block, one set reused for every row.
struct SprefBinds {
  int32_t srid = 0;
  int32_t cs_id = 0;
  // The binds point into these strings' buffers, and an assignment may move a buffer. The block is
  // therefore bound anew at each execution, after the texts are set.
  std::u16string sr_name, cs_name, cs_type, organization, definition, description;
  double falsex = 0, falsey = 0, xyunits = 0, falsez = 0, zunits = 0, falsem = 0, munits = 0;
  double min_x = kEmptyMin, max_x = kEmptyMax, min_y = kEmptyMin, max_y = kEmptyMax;
  double min_z = kEmptyMin, max_z = kEmptyMax, min_m = kEmptyMin, max_m = kEmptyMax;
  int32_t org_coordsys_id = 0;
  // An indicator of -1 makes Oracle take the bind as NULL, so the 0 in org_coordsys_id is not what
  // reaches the procedure.
  sb2 org_coordsys_ind = -1;
  int32_t srid_out = 0;
  DB_PackageOutcome outcome{};
};

// Binds the string's own buffer with its length in bytes, two for each UTF-16 unit: "UNKNOWN" has
// 7 units and is bound with 14 bytes. The string must stay alive and unchanged until the block has
// been executed.
int S_bind_text(DB_SDA_DEF *sda, const char *name, std::u16string *text) {
  return db_sda_bind_by_name(sda, name, text->data(), static_cast<sb4>(text->size() * 2), SQLT_CHR,
                             nullptr, nullptr);
}

int S_bind_double(DB_SDA_DEF *sda, const char *name, double *value) {
  return db_sda_bind_by_name(sda, name, value, 8, SQLT_FLT, nullptr, nullptr);
}

// Every bind of the insert block, ":srid_out" only when the block hands the
// row's srid back.
int S_bind_all(DB_SDA_DEF *sda, SprefBinds *b, bool srid_out) {
  // Pairs a placeholder with its field, so the fifteen doubles share one loop. A name must match
  // the placeholder in the insert block exactly, or the bind fails.
  struct NamedDouble {
    const char *name;
    double *value;
  };
  const NamedDouble doubles[] = {
      {":falsex", &b->falsex}, {":falsey", &b->falsey}, {":xyunits", &b->xyunits},
      {":falsez", &b->falsez}, {":zunits", &b->zunits}, {":falsem", &b->falsem},
      {":munits", &b->munits}, {":min_x", &b->min_x},   {":max_x", &b->max_x},
      {":min_y", &b->min_y},   {":max_y", &b->max_y},   {":min_z", &b->min_z},
      {":max_z", &b->max_z},   {":min_m", &b->min_m},   {":max_m", &b->max_m}};
  // From here on each bind runs only while rc is still 0, so the first failure is the one
  // returned.
  int rc = db_sda_bind_by_name(sda, ":srid", &b->srid, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_bind_by_name(sda, ":cs_id", &b->cs_id, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = S_bind_text(sda, ":sr_name", &b->sr_name);
  if (rc == 0) rc = S_bind_text(sda, ":cs_name", &b->cs_name);
  if (rc == 0) rc = S_bind_text(sda, ":cs_type", &b->cs_type);
  if (rc == 0) rc = S_bind_text(sda, ":organization", &b->organization);
  if (rc == 0) rc = S_bind_text(sda, ":definition", &b->definition);
  if (rc == 0) rc = S_bind_text(sda, ":description", &b->description);
  for (const NamedDouble &d : doubles)
    if (rc == 0) rc = S_bind_double(sda, d.name, d.value);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":org_coordsys_id", &b->org_coordsys_id, 4, SQLT_INT,
                             &b->org_coordsys_ind, nullptr);
  // Oracle refuses a bind name that the statement lacks, so srid_out has to agree with the flag
  // given to db_stgeom_spref_insert_block when the block was built.
  if (rc == 0 && srid_out)
    rc = db_sda_bind_by_name(sda, ":srid_out", &b->srid_out, 4, SQLT_INT, nullptr, nullptr);
  return rc;
}

// The two wrappers give S_bind_all the signature that db_package_execute expects of its bind
// callback; the void pointer is the SprefBinds passed along with it.
int S_bind_defaults(DB_SDA_DEF *sda, void *binds) {
  return S_bind_all(sda, static_cast<SprefBinds *>(binds), false);
}

int S_bind_with_srid_out(DB_SDA_DEF *sda, void *binds) {
  return S_bind_all(sda, static_cast<SprefBinds *>(binds), true);
}

// The offsets and units of a coordinate reference into the binds.
void S_take_offsets(SprefBinds *b, const KvrCoordRefRecord *c) {
  // Only offsets and units are copied; the extent in the binds keeps its empty defaults.
  b->falsex = c->falsex;
  b->falsey = c->falsey;
  b->xyunits = c->xyunits;
  b->falsez = c->falsez;
  b->zunits = c->zunits;
  b->falsem = c->falsem;
  b->munits = c->munits;
}

// One execution of a prepared insert block: 0, -51 (Oracle error
// recorded) or the package's mapped code with its text as the extended
// error's second text.
int S_execute_insert(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, SprefBinds *b, bool srid_out,
                     const char *procedure) {
  int rc = db_package_execute(sda, srid_out ? S_bind_with_srid_out : S_bind_defaults, b,
                              DB_EXEC_PLAIN, &b->outcome);
  // The first level of failure is the execution: a positive value is an Oracle error number and
  // becomes SE_DB_IO_ERROR, a negative one is already a status. A block that ran can still carry
  // an error caught by the package, which is read from the outcome next.
  if (rc != 0) return rc > 0 ? SE_DB_IO_ERROR : rc;
  return db_package_outcome_status(conn, &b->outcome, procedure);
}

// The Unknown_CoordSys reference (srid 300000) on the prepared block; a
// failure is only logged.
void S_st_spref_add_default(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, KvrCoordRefRecord *c) {
  c->srid = kUnknownSrid;
  // strncpy fills the rest of the range with zeros, so nothing remains of a longer definition from
  // the last coordinate system. The final byte is outside the range and is already zero.
  strncpy(c->description, "UNKNOWN", KVR_DESCRIPTION_SIZE - 1);
  c->falsex = c->falsey = -450359962737.05;
  c->xyunits = 10000;
  c->falsez = c->falsem = 0;
  c->zunits = c->munits = 1;
  SprefBinds b;
  // As with the other defaults, the reference and its coordinate system share one id.
  b.srid = b.cs_id = kUnknownSrid;
  b.sr_name = b.cs_name = u"Unknown_CoordSys";
  b.cs_type = u"UNSPECIFIED";
  b.organization = u"VANU";
  b.definition = u"UNKNOWN";
  b.description = u"Korvex SpRef";
  S_take_offsets(&b, c);
  // The recorded error is cleared because the caller commits and reports success regardless; a
  // stale error would otherwise stay on the connection.
  if (db_package_execute(sda, S_bind_defaults, &b, DB_EXEC_PLAIN, &b.outcome) != 0) {
    DB_instance_clear_xerr(conn);
    return;
  }
  // The block ran but the package reported an error: the text goes to the log and the rows
  // inserted before are still committed.
  if (b.outcome.sql_code != 0) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "In S_st_spref_add_default(), Error executing stored procedure "
                     "QEL.spref_util.insert_spatial_ref (%U)\n",
                     b.outcome.error_string);
  }
}

// The rows of the coordinate-system select, fetched in arrays (texts come
// as UTF-16 on the connection's environment).
struct CrefRows {
  int32_t id[kFetchRows];
  SE_WCHAR definition[kFetchRows][2048];
  SE_WCHAR name[kFetchRows][128];
  SE_WCHAR type[kFetchRows][128];
  SE_WCHAR organization[kFetchRows][128];
  SE_WCHAR description[kFetchRows][256];
  // One row of indicators and lengths per column, in select order. An array define needs the
  // values of one column side by side, hence the column index comes first.
  sb2 ind[6][kFetchRows];
  ub2 len[6][kFetchRows];
};

// Turns one fetched column into a string. A NULL column gives an empty text. The length is in
// bytes, so 14 means 7 units; it is capped at the array's capacity, and the text is then cut at
// the first zero unit.
std::u16string S_fetched_text(const SE_WCHAR *text, sb2 ind, ub2 len, size_t capacity) {
  if (ind == -1) return std::u16string();
  size_t units = std::min<size_t>(len / 2, capacity);
  std::u16string out(text, units);
  size_t nul = out.find(u'\0');
  if (nul != std::u16string::npos) out.resize(nul);
  return out;
}

// The defaults' work: the select, one insert per usable row, the
// Unknown_CoordSys reference and the commit.
int S_install_defaults(DB_ConnectionRecord *conn, KvrCoordRefRecord *c) {
  std::u16string select = db_wformat(
      "SELECT ID,DEFINITION,NAME,TYPE,ORGANIZATION,DESCRIPTION FROM %U.ST_COORDINATE_SYSTEMS "
      "WHERE ID >= :min_id AND ID <= :max_id",
      db_st_type_owner(conn));
  std::u16string block = db_stgeom_spref_insert_block(conn, false);
  DB_SDA_DEF sel, ins;
  db_sda_init(conn, &sel);
  db_sda_init(conn, &ins);
  sel.nbind_cols = 2;
  sel.ndfn_cols = 6;
  ins.nbind_cols = 27;
  bool prepared = false;
  // Held on the heap for its size: the definitions alone take 100 x 2048 x 2 = 409600 bytes.
  auto rows = std::make_unique<CrefRows>();
  int32_t min_id = kFirstDefaultSrid, max_id = kUnknownSrid;
  int rc = db_sda_prepare_stmt(&sel, select.c_str());
  if (rc != 0) {
    db_sda_free(&sel);
    return rc;
  }
  CrefRows &r = *rows;
  // orc collects the result of binds and defines apart from rc: a positive value is an Oracle
  // error number and is recorded below, and in either case the caller gets SE_DB_IO_ERROR.
  int orc = db_sda_bind_by_name(&sel, ":min_id", &min_id, 4, SQLT_INT, nullptr, nullptr);
  if (orc == 0) orc = db_sda_bind_by_name(&sel, ":max_id", &max_id, 4, SQLT_INT, nullptr, nullptr);
  if (orc == 0) orc = db_sda_define_by_pos(&sel, 1, r.id, 4, SQLT_INT, r.ind[0], r.len[0], nullptr);
  if (orc == 0)
    orc = db_sda_define_by_pos(&sel, 2, r.definition, 4096, SQLT_STR, r.ind[1], r.len[1], nullptr);
  // Name, type and organization have the same shape and are defined in one loop as columns 3 to 5.
  // Column n uses row n - 1 of ind and len, so i = 0 is column 3 with ind[2].
  SE_WCHAR(*texts[])[128] = {r.name, r.type, r.organization};
  for (int i = 0; i < 3 && orc == 0; i++)
    orc = db_sda_define_by_pos(&sel, 3 + i, texts[i], 256, SQLT_STR, r.ind[2 + i], r.len[2 + i],
                               nullptr);
  if (orc == 0)
    orc = db_sda_define_by_pos(&sel, 6, r.description, 512, SQLT_STR, r.ind[5], r.len[5], nullptr);
  if (orc != 0) {
    if (orc > 0) dberr(conn, db_sda_oci_error(&sel));
    db_sda_free(&sel);
    return SE_DB_IO_ERROR;
  }
  bool first = true, done = false;
  SprefBinds b;
  while (!done) {
    // Filling all bytes with -1 sets each two-byte indicator to -1, so an entry that a fetch
    // leaves alone reads as NULL. The texts are zeroed so that no tail of the preceding array
    // shows behind a shorter value.
    memset(r.ind, -1, sizeof r.ind);
    memset(r.definition, 0, sizeof r.definition);
    memset(r.name, 0, sizeof r.name);
    memset(r.type, 0, sizeof r.type);
    memset(r.organization, 0, sizeof r.organization);
    memset(r.description, 0, sizeof r.description);
    // rows_processed counts over the whole query, so the size of one array is the difference. For
    // 250 rows the third fetch starts with before = 200 and ends at 250, which leaves 50 rows to
    // handle.
    int before = first ? 0 : sel.rows_processed;
    // The first array comes with the execution (failures recorded there),
    // later ones from fetches (Oracle error numbers, recorded here).
    int frc = first ? db_sda_execute_and_fetch(&sel, kFetchRows) : db_sda_fetch(&sel, kFetchRows);
    first = false;
    // No-data can arrive together with a last, partly filled array. It therefore only ends the
    // outer loop, and the rows just fetched are still inserted below.
    if (frc == DB_ORA_NO_DATA) {
      done = true;
    } else if (frc != 0) {
      if (frc > 0) dberr(conn, db_sda_oci_error(&sel));
      rc = SE_DB_IO_ERROR;
      break;
    }
    int fetched = sel.rows_processed - before;
    for (int i = 0; i < fetched && rc == 0; i++) {
      // One record c serves all rows: its srid and description are the input from which the
      // default offsets and units are worked out.
      c->srid = r.id[i];
      std::string def =
          narrow(S_fetched_text(r.definition[i], r.ind[1][i], r.len[1][i], 2048).c_str());
      strncpy(c->description, def.c_str(), KVR_DESCRIPTION_SIZE - 1);
      // strncpy writes no terminator when the definition is too long. Only this copy is cut;
      // b.definition below is taken from the full def.
      c->description[KVR_DESCRIPTION_SIZE - 1] = 0;
      // The record is shared between rows, so flags with bit 0x2 set, for example 3, are put back
      // to 1 before the next computation.
      if (c->flags & 0x2) c->flags = 1;
      // A coordinate system without derivable offsets is passed over and gets no reference; it
      // does not fail the installation.
      if (SES_coordref_get_default_offsets_units(r.id[i], kDefaultOptions, c) != 0) continue;
      // Prepared at the first usable row and then executed again for each later one.
      if (!prepared) {
        rc = db_sda_prepare_stmt(&ins, block.c_str());
        if (rc != 0) break;
        prepared = true;
      }
      // Starts from fresh binds, so neither the outcome nor a text of the previous row carries
      // over.
      b = SprefBinds();
      b.srid = b.cs_id = r.id[i];
      b.sr_name = b.cs_name = S_fetched_text(r.name[i], r.ind[2][i], r.len[2][i], 128);
      b.cs_type = S_fetched_text(r.type[i], r.ind[3][i], r.len[3][i], 128);
      b.organization = S_fetched_text(r.organization[i], r.ind[4][i], r.len[4][i], 128);
      b.definition = widen(def);
      b.description = S_fetched_text(r.description[i], r.ind[5][i], r.len[5][i], 256);
      S_take_offsets(&b, c);
      rc = S_execute_insert(conn, &ins, &b, false, kInsertProcedure);
    }
    // An insert that failed also ends the outer loop and skips the commit, since the code after
    // the loop requires rc to be 0.
    if (rc != 0) break;
  }
  db_sda_free(&sel);
  if (rc == 0) {
    // No coordinate system in range leaves the block unprepared: it is
    // prepared here so that the Unknown_CoordSys reference still goes in.
    if (!prepared) rc = db_sda_prepare_stmt(&ins, block.c_str());
    if (rc == 0) {
      prepared = true;
      S_st_spref_add_default(conn, &ins, c);
      db_transaction_commit(conn);
    }
  }
  db_sda_free(&ins);
  return rc;
}

// One integer of a query into *out; 0, the prepare's code or -51.
int S_select_int(DB_ConnectionRecord *conn, const std::u16string &sql, int32_t *out) {
  *out = 0;
  // *out is already 0 at this point, so a query that finds no row and leaves it untouched reads as
  // 0.
  return db_execute_select_int(conn, sql.c_str(), out);
}

}  // namespace
}  // namespace setup

using namespace setup;

// Answers 1 only when the count succeeds and finds no reference from 2000 to 300000; a single one
// is enough for 0. A null connection or a failing query also gives 0, so a check that could not be
// made does not set off an installation.
extern "C" int db_st_spref_upgrade_required(DB_ConnectionRecord *conn) try {
  if (!conn) return 0;
  DB_instance_clear_xerr(conn);
  std::u16string sql = db_wformat(
      "select count(*) from %U.ST_SPATIAL_REFERENCES where srid >= :min_id and srid <= :max_id",
      db_st_type_owner(conn));
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = 1;
  if (db_sda_prepare_stmt(&sda, sql.c_str()) != 0) {
    db_sda_free(&sda);
    return 0;
  }
  int32_t min_id = kFirstDefaultSrid, max_id = kUnknownSrid, count = 0;
  int rc = db_sda_bind_by_name(&sda, ":min_id", &min_id, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_bind_by_name(&sda, ":max_id", &max_id, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, &count, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc != 0) {
    if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return 0;
  }
  rc = db_sda_execute_and_fetch(&sda, 1);
  db_sda_free(&sda);
  if (rc != 0) return 0;
  return count <= 0 ? 1 : 0;
} catch (...) {
  // The status is dropped on purpose: a nonzero value would read as "upgrade required".
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

extern "C" int db_st_spref_sequence_reset(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  std::u16string name = db_wformat("%U.ST_SPREF_SEQ", db_st_type_owner(conn));
  uint32_t value = 0;
  int rc = DBS_sequence_get_currval(conn, name.c_str(), &value);
  if (rc != 0) return rc;
  // The sequence is only moved forward. At 1 it restarts at 300001, at 350000 it stays, because
  // moving it back would hand out srids already in use.
  if (value >= static_cast<uint32_t>(kUnknownSrid)) return 0;
  return DBS_sequence_reset(conn, name.c_str(), kUnknownSrid + 1, 1, DBS_NO_MAXVALUE, 0, 1);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_st_spref_install_defaults(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  KvrCoordRef cref = nullptr;
  int rc = KvrCoordRefCreate(&cref);
  if (rc != 0) return rc;
  // The buffer has the size that the strncpy calls on description count on, and its zeroed last
  // byte ends the string from the start.
  cref->description = static_cast<char *>(calloc(1, KVR_DESCRIPTION_SIZE));
  if (!cref->description) {
    KvrCoordRefFree(cref);
    return SE_OUT_OF_MEMORY;
  }
  rc = S_install_defaults(conn, cref);
  KvrCoordRefFree(cref);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The trigger's name becomes part of the statement, since DDL takes no binds. Oracle commits the
// open transaction with any DDL, so a call in the middle of uncommitted work makes that work
// permanent.
extern "C" int db_trigger_enable(DB_ConnectionRecord *conn, const SE_WCHAR *trigger,
                                 int enable) try {
  if (!conn || !trigger) return SE_INVALID_POINTER;
  std::u16string sql =
      db_wformat(enable ? "ALTER TRIGGER %U ENABLE" : "ALTER TRIGGER %U DISABLE", trigger);
  int rc = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_RESET);
  // A missing trigger is returned as Oracle's own number, neither logged nor turned into
  // SE_DB_IO_ERROR, so the caller can decide whether it matters.
  if (rc == 0 || rc == kTriggerMissing) return rc;
  SES_print_qelerr(db_conn_log(conn), 1, "db_trigger_enable Execute Error (%d).\n", rc);
  conn->xerr.dbms_error = rc;
  return SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Adds srid 0 in steps: look for it in the ST_Geometry table, insert the reference, renumber the
// new row to 0, then add it to the repository's table if that table exists. Each step needs the
// one before, and the first failure is returned.
int setup::S_upgrade_add_srid0(DB_ConnectionRecord *conn) {
  if (!conn) return SE_INVALID_POINTER;
  const SE_WCHAR *owner = db_st_type_owner(conn);
  int32_t found = 0;
  int rc = S_select_int(
      conn, db_wformat("select 1 from %U.st_spatial_references where srid = 0", owner), &found);
  if (rc != 0) return rc;
  if (found != 0) return 0;
  // Built with true, so the block hands back the srid the row received; the update below needs it
  // to find the row.
  std::u16string block = db_stgeom_spref_insert_block(conn, true);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 27;
  rc = db_sda_prepare_stmt(&sda, block.c_str());
  if (rc != 0) {
    db_sda_free(&sda);
    return rc;
  }
  SprefBinds b;
  char definition[KVR_DESCRIPTION_SIZE] = {0}, name[256] = {0};
  // Definition and name come from the coordinate system 4326. If the factory returns null, both
  // buffers stay empty and the insert goes on with empty texts.
  if (kro_geogcs gcs = kro_factory_geogcs(4326)) {
    kro_geogcs_to_string(gcs, definition, sizeof definition);
    kro_geogcs_name(gcs, name, sizeof name);
    kro_geogcs_del(gcs);
  }
  b.srid = 0;
  b.sr_name = u"GCS_WGS_1984";
  b.falsex = b.falsey = -400;
  b.xyunits = 1000000000;
  b.falsez = b.falsem = -100000;
  b.zunits = b.munits = 10000;
  // Unlike the other defaults this reference has real bounds, the full range of longitude and
  // latitude in degrees.
  b.min_x = -180;
  b.max_x = 180;
  b.min_y = -90;
  b.max_y = 90;
  b.min_z = b.max_z = b.min_m = b.max_m = 0;
  b.cs_id = 4326;
  b.cs_name = b.organization = widen(name);
  b.cs_type = u"GEOGRAPHIC";
  b.definition = widen(definition);
  b.description = u"Default Spatial Reference SRID 0";
  // The name is built from the actual owner and serves the error report of S_execute_insert.
  std::string procedure = narrow(owner) + ".spref_util.insert_spatial_ref";
  rc = S_execute_insert(conn, &sda, &b, true, procedure.c_str());
  db_sda_free(&sda);
  if (rc != 0) return rc;
  // The srid trigger gave the row a sequence srid: it becomes 0.
  rc = db_execute_ddlsql(
      conn,
      db_wformat("update %U.st_spatial_references set srid = 0 where srid = %d", owner, b.srid_out)
          .c_str(),
      1, DB_EXEC_PLAIN);
  if (rc != 0) return rc;
  SE_WCHAR table[DB_TABLE_NAME_UNITS * 2] = {};  // owner.table
  db_make_srid_table_name(conn, table);
  rc = db_table_exists(conn, "*", table);
  // Without a repository table there is nothing more to add: the error recorded by the lookup is
  // cleared and the call succeeds.
  if (rc == SE_TABLE_NOEXIST) {
    DB_instance_clear_xerr(conn);
    return 0;
  }
  if (rc != 0) return rc;
  // A repository that has srid 0 already keeps it (a rerun after a failed
  // installation would otherwise stop on the duplicate).
  rc = S_select_int(conn, db_wformat("select count(*) from %U where srid = 0", table), &found);
  if (rc != 0) return rc;
  return found > 0 ? 0 : db_spref_add_srid0(conn);
}
